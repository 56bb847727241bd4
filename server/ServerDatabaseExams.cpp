// The exam queries of ServerDatabase: the openings of exams, the exam search and the WADO
// look-ups. Each is prepared with bound values; the search's conditions are built here from the
// ExamFilter's parts, never from outside text.
#include "ServerDatabase.h"

#include <QSqlQuery>
#include <QVariant>

namespace mirelo::server {

using namespace Qt::StringLiterals;

namespace {

// Keeps SQL NULL apart from an empty text: NULL gives nullopt, while '' gives an optional that
// holds an empty string.
std::optional<QString> nullable(const QVariant &v) {
    return v.isNull() ? std::nullopt : std::optional<QString>(v.toString());
}

// Ends in WHERE, so a condition must follow at once; Conditions::text() never returns an empty
// one. The clauses of conditionsOf rely on the aliases e and p. The join is an inner one: an exam
// whose patient row does not exist is neither listed nor counted.
const QString kSearchFrom = u" FROM exams e JOIN patients p ON p.id = e.patient_id WHERE "_s;

// The bound conditions of a search, in the order of its parts.
struct Conditions {
    QStringList where;
    // One value for each ? of where, in the same order; both lists grow only through add().
    QVariantList values;

    // bound must hold as many values as clause has ? marks, since binding goes by position: one
    // too few would shift the values of the clauses that follow. A clause with an OR needs its own
    // parentheses, because text() joins the clauses with AND.
    void add(const QString &clause, const QVariantList &bound = {}) {
        where.append(clause);
        values += bound;
    }
    // Without conditions, "1 = 1" keeps the statement valid and lets all the joined rows through.
    QString text() const { return where.isEmpty() ? u"1 = 1"_s : where.join(u" AND "_s); }
    // Call it after prepare(). The values fill the ? marks from the first one on, so a statement
    // built around text() must have no other ? before it, unless its value was bound earlier.
    void bind(QSqlQuery &q) const {
        for (const QVariant &v : values)
            q.addBindValue(v);
    }
};

// An empty or false part of the filter adds no condition. With only patientId "P1" and
// availableOnly set, text() is "e.patient_id = ? AND e.non_dispo = 0" and values holds just "P1".
Conditions conditionsOf(const ExamFilter &f) {
    Conditions c;
    // Only the columns are lowered, so doctor must come in lower case already, as must number
    // below; modality must come in upper case. The value is bound twice because the clause has two
    // ? marks.
    if (!f.doctor.isEmpty())
        c.add(u"(lower(e.prescripteur) = ? OR lower(p.traitant) = ?)"_s, {f.doctor, f.doctor});
    if (!f.patientId.isEmpty())
        c.add(u"e.patient_id = ?"_s, {f.patientId});
    if (f.availableOnly)
        c.add(u"e.non_dispo = 0"_s);
    // nameLike is a whole LIKE pattern: its % and _ act as wildcards unless a backslash stands
    // before them.
    if (!f.nameLike.isEmpty())
        c.add(u"p.search_key LIKE ? ESCAPE '\\'"_s, {f.nameLike});
    // birthFrom alone decides whether the range applies, so birthTo must be set along with it.
    // BETWEEN includes both ends.
    if (!f.birthFrom.isEmpty())
        c.add(u"p.naissance BETWEEN ? AND ?"_s, {f.birthFrom, f.birthTo});
    // The first ten characters are the day of a date written year first: "2024-03-05 14:30" is
    // compared as "2024-03-05". The two bounds below compare as text and include their own day,
    // which gives the order of time only for that way of writing.
    if (!f.examDay.isEmpty())
        c.add(u"substr(e.date_examen, 1, 10) = ?"_s, {f.examDay});
    if (!f.examFrom.isEmpty())
        c.add(u"substr(e.date_examen, 1, 10) >= ?"_s, {f.examFrom});
    if (!f.examTo.isEmpty())
        c.add(u"substr(e.date_examen, 1, 10) <= ?"_s, {f.examTo});
    // In SQL, "= ?" never matches NULL, so exams without a number need a test of their own. It
    // wins over number when both are set.
    if (f.nullNumber)
        c.add(u"e.numero IS NULL"_s);
    else if (!f.number.isEmpty())
        c.add(u"lower(e.numero) = ?"_s, {f.number});
    if (!f.modality.isEmpty())
        c.add(u"upper(e.modalite) = ?"_s, {f.modality});
    // One search text serves for the code and the label: "3" finds statut 3 through the cast,
    // another text finds its label without regard to case. The cast is needed because PostgreSQL
    // does not compare an integer column with a text.
    if (!f.status.isEmpty())
        c.add(u"(CAST(e.statut AS TEXT) = ? OR lower(e.libelle_statut) = ?)"_s,
              {f.status, f.status.toLower()});
    return c;
}

} // namespace

// Three outcomes to tell apart: an error when the statement failed, an empty optional when no exam
// has that id, otherwise its two flags, where a number other than 0 means true.
Result<std::optional<ExamState>> ServerDatabase::examState(const QString &examId) {
    QSqlQuery q(m_db);
    q.prepare(u"SELECT non_dispo, anomalie FROM exams WHERE id = ?"_s);
    q.addBindValue(examId);
    if (!exec(q))
        return storeFailure(q);
    if (!q.next())
        return std::optional<ExamState>();
    return std::optional<ExamState>(
        ExamState{q.value(u"non_dispo"_s).toInt() != 0, q.value(u"anomalie"_s).toInt() != 0});
}

// Reads the exam together with its patient in one statement. As the join is an inner one, an exam
// without a patient row comes back as not found.
Result<std::optional<ExamRecordRow>> ServerDatabase::examRecord(const QString &examId) {
    QSqlQuery q(m_db);
    q.prepare(u"SELECT e.numero, e.date_examen, e.modalite, e.protocole, e.report_status, e.report, "
              "e.instance_uid, e.dossier, e.wado, p.nom, p.prenom, p.naissance, p.anonyme "
              "FROM exams e JOIN patients p ON p.id = e.patient_id WHERE e.id = ?"_s);
    q.addBindValue(examId);
    if (!exec(q))
        return storeFailure(q);
    if (!q.next())
        return std::optional<ExamRecordRow>();
    ExamRecordRow r;
    // The number and the report stay distinct from empty text when they are NULL; in the other
    // text columns NULL becomes an empty or null string, and in the numeric ones 0 or false.
    r.number = nullable(q.value(u"numero"_s));
    r.date = q.value(u"date_examen"_s).toString();
    r.modality = q.value(u"modalite"_s).toString();
    r.protocol = q.value(u"protocole"_s).toString();
    r.reportStatus = q.value(u"report_status"_s).toInt();
    r.report = nullable(q.value(u"report"_s));
    r.studyUid = q.value(u"instance_uid"_s).toString();
    r.folder = q.value(u"dossier"_s).toString();
    r.wado = q.value(u"wado"_s).toInt() != 0;
    r.family = q.value(u"nom"_s).toString();
    r.given = q.value(u"prenom"_s).toString();
    r.birth = q.value(u"naissance"_s).toString();
    r.anonymous = q.value(u"anonyme"_s).toInt() != 0;
    return std::optional<ExamRecordRow>(std::move(r));
}

// An unknown exam and an exam without series both give an empty list, not an error. Bookmarks
// series are included and carry their flag, unlike in the counts of listExams.
Result<QList<SeriesRow>> ServerDatabase::seriesOfExam(const QString &examId) {
    QSqlQuery q(m_db);
    q.prepare(u"SELECT id, numero, description, instance_uid, bookmarked FROM series WHERE exam_id = ? "
              "ORDER BY position"_s);
    q.addBindValue(examId);
    if (!exec(q))
        return storeFailure(q);
    QList<SeriesRow> out;
    while (q.next())
        out.append({q.value(u"id"_s).toString(), q.value(u"numero"_s).toString(),
                    q.value(u"description"_s).toString(), q.value(u"instance_uid"_s).toString(),
                    q.value(u"bookmarked"_s).toInt() != 0});
    return out;
}

Result<QList<ImageRow>> ServerDatabase::imagesOfSeries(const QString &seriesId) {
    QSqlQuery q(m_db);
    q.prepare(
        u"SELECT position, file, sop_uid, bookmarked FROM images WHERE series_id = ? ORDER BY position"_s);
    q.addBindValue(seriesId);
    if (!exec(q))
        return storeFailure(q);
    QList<ImageRow> out;
    while (q.next())
        out.append({q.value(u"position"_s).toInt(), q.value(u"file"_s).toString(),
                    q.value(u"sop_uid"_s).toString(), q.value(u"bookmarked"_s).toInt() != 0});
    return out;
}

// A bookmarks series can hold the same sop_uid, so s.bookmarked = 0 keeps it from being taken for
// the origin. The exam id confines the search to one exam.
Result<std::optional<QString>> ServerDatabase::originSeriesUid(const QString &sopUid, const QString &examId) {
    QSqlQuery q(m_db);
    q.prepare(u"SELECT s.instance_uid FROM images i JOIN series s ON s.id = i.series_id "
              "WHERE i.sop_uid = ? AND s.bookmarked = 0 AND s.exam_id = ?"_s);
    q.addBindValue(sopUid);
    q.addBindValue(examId);
    if (!exec(q))
        return storeFailure(q);
    return q.next() ? std::optional<QString>(q.value(u"instance_uid"_s).toString()) : std::nullopt;
}

Result<QStringList> ServerDatabase::examsOfPatient(const QString &patientId) {
    QSqlQuery q(m_db);
    q.prepare(u"SELECT id FROM exams WHERE patient_id = ? ORDER BY date_examen DESC"_s);
    q.addBindValue(patientId);
    if (!exec(q))
        return storeFailure(q);
    QStringList out;
    while (q.next())
        out.append(q.value(u"id"_s).toString());
    return out;
}

// A non-empty id decides alone: number is then ignored, even if no exam has that id. With id ""
// and number "AB12", the value bound is "ab12". Either clause has exactly one ?, so one bound
// value fits both.
Result<QList<ExamKeyRow>> ServerDatabase::examsNamed(const QString &id, const QString &number) {
    QSqlQuery q(m_db);
    q.prepare(u"SELECT e.id, e.numero, p.naissance FROM exams e JOIN patients p ON p.id = e.patient_id "
              "WHERE "_s +
              (id.isEmpty() ? u"lower(e.numero) = ?"_s : u"e.id = ?"_s));
    q.addBindValue(id.isEmpty() ? number.toLower() : id);
    if (!exec(q))
        return storeFailure(q);
    QList<ExamKeyRow> out;
    while (q.next())
        out.append({q.value(u"id"_s).toString(), nullable(q.value(u"numero"_s)),
                    q.value(u"naissance"_s).toString()});
    return out;
}

// An unknown exam and an exam whose message is NULL give the same empty optional.
Result<std::optional<QString>> ServerDatabase::examMessage(const QString &examId) {
    QSqlQuery q(m_db);
    q.prepare(u"SELECT message FROM exams WHERE id = ?"_s);
    q.addBindValue(examId);
    if (!exec(q))
        return storeFailure(q);
    return q.next() ? nullable(q.value(u"message"_s)) : std::nullopt;
}

// An unknown exam gives an empty string, not an error, so the caller must test for it.
Result<QString> ServerDatabase::patientOfExam(const QString &examId) {
    QSqlQuery q(m_db);
    q.prepare(u"SELECT patient_id FROM exams WHERE id = ?"_s);
    q.addBindValue(examId);
    if (!exec(q))
        return storeFailure(q);
    return q.next() ? q.value(0).toString() : QString();
}

// An aggregate without GROUP BY returns one row even when no exam matches; its value is then NULL,
// which nullable() turns into nullopt.
Result<std::optional<QString>> ServerDatabase::lastExamDay(const ExamFilter &filter) {
    const Conditions c = conditionsOf(filter);
    QSqlQuery q(m_db);
    q.prepare(u"SELECT max(substr(e.date_examen, 1, 10)) AS last_day"_s + kSearchFrom + c.text());
    c.bind(q);
    if (!exec(q))
        return storeFailure(q);
    return q.next() ? nullable(q.value(u"last_day"_s)) : std::nullopt;
}

// Uses the same conditions as listExams but no limit, so the total can exceed the number of rows
// listed.
Result<int> ServerDatabase::countExams(const ExamFilter &filter) {
    const Conditions c = conditionsOf(filter);
    QSqlQuery q(m_db);
    q.prepare(u"SELECT count(*) AS total"_s + kSearchFrom + c.text());
    c.bind(q);
    // count(*) yields a row even for zero exams, so a missing row is treated as a failure and not
    // as 0.
    if (!exec(q) || !q.next())
        return storeFailure(q);
    return q.value(u"total"_s).toInt();
}

// max must not be negative: SQLite takes a negative LIMIT as no limit, PostgreSQL refuses it.
Result<QList<ExamListRow>> ServerDatabase::listExams(const ExamFilter &filter, int max) {
    const Conditions c = conditionsOf(filter);
    QSqlQuery q(m_db);
    // The aliases exam_id and patient_id tell the two id columns apart when values are read by
    // name. Series and images are counted in subqueries, since joining them would repeat each exam
    // once per image. e.id settles the order of exams with equal dates, so that LIMIT cuts at the
    // same place each time.
    q.prepare(u"SELECT e.id AS exam_id, e.numero, e.date_examen, e.modalite, e.statut, e.libelle_statut, "
              "e.non_dispo, e.anomalie, e.libelle_anomalie, e.obsolete, e.prescripteur, p.traitant, "
              "p.id AS patient_id, p.nom, p.prenom, p.sexe, p.naissance, "
              "(SELECT count(*) FROM series s WHERE s.exam_id = e.id AND s.bookmarked = 0) AS series_count, "
              "(SELECT count(*) FROM images i JOIN series s ON s.id = i.series_id "
              " WHERE s.exam_id = e.id AND s.bookmarked = 0) AS image_count"_s +
              kSearchFrom + c.text() + u" ORDER BY e.date_examen DESC, e.id LIMIT "_s + QString::number(max));
    // The column list and the subqueries hold no ? of their own, so the filter's values start at
    // the first one.
    c.bind(q);
    if (!exec(q))
        return storeFailure(q);
    QList<ExamListRow> out;
    while (q.next()) {
        ExamListRow r;
        r.id = q.value(u"exam_id"_s).toString();
        r.number = nullable(q.value(u"numero"_s));
        r.date = q.value(u"date_examen"_s).toString();
        r.modality = q.value(u"modalite"_s).toString();
        r.status = q.value(u"statut"_s).toInt();
        r.statusLabel = q.value(u"libelle_statut"_s).toString();
        r.notAvailable = q.value(u"non_dispo"_s).toInt() != 0;
        r.anomaly = q.value(u"anomalie"_s).toInt() != 0;
        r.anomalyLabel = q.value(u"libelle_anomalie"_s).toString();
        r.obsolete = q.value(u"obsolete"_s).toInt() != 0;
        r.prescriber = q.value(u"prescripteur"_s).toString();
        r.attending = q.value(u"traitant"_s).toString();
        r.patientId = q.value(u"patient_id"_s).toString();
        r.family = q.value(u"nom"_s).toString();
        r.given = q.value(u"prenom"_s).toString();
        r.sex = q.value(u"sexe"_s).toString();
        r.birth = q.value(u"naissance"_s).toString();
        r.seriesCount = q.value(u"series_count"_s).toInt();
        r.imageCount = q.value(u"image_count"_s).toInt();
        out.append(std::move(r));
    }
    return out;
}

// The three UIDs must lie on one chain, the image in that series and the series in that study. A
// closed, unavailable or anomalous exam gives the same empty result as an unknown picture.
Result<QString> ServerDatabase::wadoFile(const QString &studyUid, const QString &seriesUid,
                                         const QString &objectUid) {
    QSqlQuery q(m_db);
    q.prepare(
        u"SELECT i.file FROM images i JOIN series s ON s.id = i.series_id JOIN exams e ON e.id = s.exam_id "
        "WHERE i.sop_uid = ? AND s.instance_uid = ? AND e.instance_uid = ? AND e.wado = 1 "
        "AND e.non_dispo = 0 AND e.anomalie = 0"_s);
    // Bound in the order of the ? marks, from object to study, which is the reverse of the
    // parameters.
    q.addBindValue(objectUid);
    q.addBindValue(seriesUid);
    q.addBindValue(studyUid);
    if (!exec(q))
        return storeFailure(q);
    return q.next() ? q.value(u"file"_s).toString() : QString();
}

} // namespace mirelo::server
