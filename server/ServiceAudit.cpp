/*
 * Turns one service call into audit events, choosing what to read by the operation's name. The two
 * exam-opening sign-ins and the doctor's sign-in return early, and every other known operation is
 * recorded as a search. One base event is filled first with address, outcome and code, then
 * completed by the branch taken. Details of exams and patients come from the answer, and only when
 * its code is RET_OK. Nothing is stored here: the caller gets the list, in the order the events
 * happened.
 */
#include "ServiceAudit.h"

#include "SoapMessage.h"

#include "valueObjects/Examen.h"
#include "valueObjects/ExamenMed.h"
#include "valueObjects/PatientMed.h"
#include "valueObjects/RechercheMedecin.h"
#include "valueObjects/ResuRechercheExamens.h"
#include "valueObjects/RetourExamen.h"
#include "valueObjects/RetourMed.h"
#include "valueObjects/SerieImage.h"

#include <QJsonArray>
#include <QSet>

namespace mirelo::server {

using namespace Qt::StringLiterals;

namespace {

// An empty code counts as an error, not a refusal, because that is what eventsOf passes when there
// is no answer. Any code not named here falls through to "refused", so a new failure code of the
// server's own must be added above to be recorded as an error.
QString outcomeOf(const QString &code) {
    if (code == u"RET_OK")
        return u"granted"_s;
    if (code == u"RET_DB_CONNECT_ERR" || code.isEmpty())
        return u"error"_s;
    return u"refused"_s;
}

QString text(const OptText &t) {
    return t.value_or(QString());
}

// The exam an answer carries, as the trail keeps it: its series and their picture counts.
AuditEvent openedExam(const Examen &exam, const AuditEvent &signIn,
                      const std::function<QString(const QString &)> &patientOfExam) {
    AuditEvent e;
    e.action = u"open-exam"_s;
    e.outcome = u"granted"_s;
    e.actor = signIn.actor;
    e.actorKind = signIn.actorKind;
    e.address = signIn.address;
    e.exam = text(exam.m_sID());
    // The callback may be left empty, and calling an empty std::function throws, hence the test.
    e.patient = patientOfExam ? patientOfExam(e.exam) : QString();
    QJsonArray series;
    for (const auto &s : exam.m_ListeSeriesItems()) {
        // Null entries are skipped, so the array can be shorter than the exam's list.
        if (!s)
            continue;
        const auto images = s->m_ListeImages();
        series.append(QJsonObject{{u"series"_s, text(s->m_sId())},
                                  {u"uid"_s, text(s->m_sSeriesInstanceEuid())},
                                  {u"pictures"_s, images ? int(images->size()) : 0}});
    }
    // Only the presence of a report is kept, never its text.
    e.detail = QJsonObject{{u"series"_s, series},
                           {u"study_uid"_s, text(exam.m_sInstanceUid())},
                           {u"report"_s, exam.m_sContenuCompteRendu().has_value()}};
    return e;
}

} // namespace

QList<AuditEvent> ServiceAudit::eventsOf(const SoapRequest &request, const QHostAddress &peer,
                                         const Record *answer,
                                         const std::function<QString(const QString &)> &patientOfExam) {
    if (!request.operation)
        return {};
    const QString &op = request.operation->name;
    const QString code = answer ? answer->value(u"m_CodeRet").toString() : QString();
    AuditEvent e;
    e.address = peer.isNull() ? QString() : peer.toString();
    e.outcome = outcomeOf(code);
    // Without an answer the detail stays empty and the outcome alone tells of the error.
    if (code != u"RET_OK" && !code.isEmpty())
        e.detail = QJsonObject{{u"code"_s, code}};
    QList<AuditEvent> out;
    if (op == u"ConnexionPatient" || op == u"ConnexionExamen") {
        // The cast gives null both for a missing answer and for one of another type, so the single
        // test of result below covers the two.
        const auto *result = dynamic_cast<const RetourExamen *>(answer);
        if (op == u"ConnexionPatient") {
            e.action = u"sign-in"_s;
            // Lower case makes one actor of an identifier typed in different cases.
            e.actor = AuditTrail::typedIdentifier(request.text(u"sIdentifiant"_s)).toLower();
            e.actorKind = u"patient"_s;
        } else {
            e.action = u"exam-sign-in"_s;
            const QString id = request.text(u"sIdExamen"_s).trimmed();
            // The exam id wins; an id of spaces only is trimmed to nothing, and the exam number is
            // then taken.
            e.actor = AuditTrail::typedIdentifier(id.isEmpty() ? request.text(u"sNumeroExamen"_s) : id);
            e.actorKind = u"exam"_s;
        }
        // The sign-in goes first, and the exam event copies its actor and address, so e must be
        // complete by now.
        out.append(e);
        if (result && code == u"RET_OK" && result->m_Examen())
            out.append(openedExam(*result->m_Examen(), e, patientOfExam));
        return out;
    }
    if (op == u"ConnexionMedecin") {
        e.action = u"sign-in"_s;
        e.actor = AuditTrail::typedIdentifier(request.text(u"sIdentifiant"_s)).toLower();
        e.actorKind = request.flag(u"bRadiologue"_s) ? u"radiologue"_s : u"medecin"_s;
        out.append(e);
        return out;
    }
    // A search: who asked (as the session proved it when granted), what it listed.
    e.action = u"search"_s;
    const QString mode = request.text(u"modeRecherche"_s);
    if (mode == u"MODE_DOSSIER") {
        e.actor = AuditTrail::typedIdentifier(request.text(u"sInfosDossier"_s)).toLower();
        e.actorKind = u"dossier"_s;
    } else {
        const auto med = recordCast<RechercheMedecin>(request.record(u"infosMedecin"_s));
        // A request without the doctor's record still gives an event, with an empty actor.
        e.actor = med ? AuditTrail::typedIdentifier(text(med->m_sIdentifiant())).toLower() : QString();
        e.actorKind = mode == u"MODE_RADIOLOGUE" ? u"radiologue"_s : u"medecin"_s;
    }
    // Replacing the detail loses nothing here, since a code was put in it only when it was not
    // RET_OK.
    if (const auto *result = dynamic_cast<const ResuRechercheExamens *>(answer);
        result && code == u"RET_OK") {
        QJsonArray patients;
        QSet<QString> seen;
        const auto rows = result->m_ListeExamensItems();
        for (const auto &row : rows) {
            const auto patient = row ? row->m_Patient() : nullptr;
            const QString id = patient ? text(patient->m_sId()) : QString();
            // Each patient is listed once, in order of first appearance, while rows counts
            // everything: rows of patients A, B, A and one null row give rows 4 and patients A, B.
            if (!id.isEmpty() && !seen.contains(id)) {
                seen.insert(id);
                patients.append(id);
            }
        }
        e.detail = QJsonObject{{u"rows"_s, int(rows.size())}, {u"patients"_s, patients}};
    }
    out.append(e);
    return out;
}

} // namespace mirelo::server
