// Exam list with 10,000 rows: how fast the rows are built from a search result, and how long the
// screen takes to show them, each against a bare loop that reads the same fields of the same
// records in the same run. Then the whole way from the answer's bytes to the painted list (SOAP
// decoding, rows, model, paint) against a bare QXmlStreamReader pass that collects the same
// texts into a QStringListModel shown by a plain QListView of the same size. Medians of 7; the
// last figure over 15 rounds that alternate the two sides, by the wall clock and by the thread's
// CPU time (bench/Measure.h; bench/instructions.sh counts its instructions).
#include "services/soap/SoapAnswerDecoder.h"
#include "utils/AppPaths.h"
#include "utils/LocalizedStrings.h"
#include "valueObjects/ExamenMed.h"
#include "valueObjects/PatientMed.h"
#include "valueObjects/ResuRechercheExamens.h"
#include "views/StudySearchView.h"

#include "Measure.h"
#include "SearchAnswer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QTextStream>
#include <QXmlStreamReader>

#include <algorithm>

using namespace mirelo;
using namespace Qt::StringLiterals;

namespace {

constexpr int kRows = 10000;
const int kRepeats = bench::rounds(7);

QList<ExamenMedPtr> makeExams() {
    QList<ExamenMedPtr> exams;
    exams.reserve(kRows);
    const QStringList modalities{u"CT"_s, u"MR"_s, u"CR"_s, u"US"_s};
    for (int i = 0; i < kRows; ++i) {
        auto patient = PatientMed::create();
        patient->set_m_sNomComplet(u"PATIENT%1 Prenom%2"_s.arg(i).arg(i % 97));
        patient->set_m_dDateDeNaissance(
            QDateTime(QDate(1930 + i % 80, 1 + i % 12, 1 + i % 28), QTime(12, 0)));
        auto e = ExamenMed::create();
        e->set_m_Patient(patient);
        e->set_m_sNumeroExamen(i % 50 == 0 ? u"null"_s : u"EX%1"_s.arg(i));
        e->set_m_sNomModalite(modalities.at(i % modalities.size()));
        e->set_m_nNbImages(i % 400);
        e->set_m_dDateExamen(QDateTime(QDate(2015, 1 + i % 12, 1 + i % 28), QTime(12, 0)));
        e->set_m_sID(u"id-%1"_s.arg(i));
        exams.append(e);
    }
    return exams;
}

// Reads every field that a row is made of, once per record, and keeps a checksum so that the
// loop cannot be dropped.
qint64 bareLoop(const QList<ExamenMedPtr> &exams) {
    qint64 sum = 0;
    for (const ExamenMedPtr &e : exams) {
        const PatientMedPtr p = e->m_Patient();
        sum += p->m_sNomComplet().value_or(QString()).size();
        sum += p->m_dDateDeNaissance().date().day();
        sum += e->m_sNumeroExamen().value_or(QString()).size();
        sum += e->m_sNomModalite().value_or(QString()).size();
        sum += e->m_nNbImages();
        sum += e->m_dDateExamen().date().month();
        sum += e->m_sID().value_or(QString()).size();
    }
    return sum;
}

// Median of kRepeats runs, in milliseconds; the spread goes to stderr.
double medianOf(const char *what, const std::function<void()> &work) {
    QList<double> ms;
    for (int r = 0; r < kRepeats; ++r) {
        QElapsedTimer t;
        t.start();
        work();
        ms << double(t.nsecsElapsed()) / 1e6;
    }
    std::sort(ms.begin(), ms.end());
    QTextStream(stderr) << "  " << what << ": " << QString::number(ms.first(), 'f', 1) << ".."
                        << QString::number(ms.last(), 'f', 1) << " ms over " << kRepeats << " runs"
                        << Qt::endl;
    return std::max(ms.at(ms.size() / 2), 1e-3);
}

// The bare way from the same bytes to a painted list: one reader pass keeping, per exam, the
// texts a row shows, in a string model behind a plain list view.
void bareParseAndPaint(const QByteArray &body, QStringListModel &model, QListView &view, qint64 *checksum) {
    QStringList rows;
    rows.reserve(kRows);
    QXmlStreamReader r(body);
    QString row;
    while (!r.atEnd()) {
        if (r.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QStringView name = r.name();
        if (name == u"ExamenMed") {
            if (!row.isEmpty())
                rows << row;
            row.clear();
        } else if (name == u"m_sNomComplet" || name == u"m_sNumeroExamen" || name == u"m_sNomModalite" ||
                   name == u"m_dDateExamen" || name == u"m_dDateDeNaissance" || name == u"m_nNbImages") {
            row += r.readElementText() + u' ';
        }
    }
    if (!row.isEmpty())
        rows << row;
    model.setStringList(rows);
    view.setModel(&model);
    *checksum += view.grab().width() + rows.size();
}

void result(const char *name, double value, const char *unit, double baseline) {
    QTextStream(stdout) << "RESULT " << name << " value=" << QString::number(value, 'f', 3) << ' ' << unit
                        << " baseline=" << QString::number(baseline, 'f', 3)
                        << " ratio=" << QString::number(value / baseline, 'f', 4) << Qt::endl;
}

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    QTemporaryDir dataDir;
    AppPaths::setDataDir(dataDir.path());
    LocalizedStrings::setLanguageIndex(0);

    const QList<ExamenMedPtr> exams = makeExams();
    qint64 checksum = 0;

    const double bareMs = medianOf("bare field loop", [&] { checksum += bareLoop(exams); });
    int built = 0;
    const double buildMs =
        medianOf("rows built", [&] { built = int(StudySearchView::createOptimizedList(exams).size()); });
    if (built != kRows)
        return 1;
    const double rowsPerSecond = kRows / (buildMs / 1000.0);
    const double bareRowsPerSecond = kRows / (bareMs / 1000.0);
    result("examlist_rows_built_per_second", rowsPerSecond, "rows/s", bareRowsPerSecond);

    // Showing the list: a search result of 10,000 exams handed to the screen, rows built, the
    // model filled and the visible rows painted.
    auto searchResult = ResuRechercheExamens::create();
    searchResult->set_m_CodeRet(u"RET_OK"_s);
    RecordSequence sequence(exams.cbegin(), exams.cend());
    searchResult->set_m_ListeExamens(sequence);
    StudySearchView view;
    view.resize(480, 800);
    view.show();
    QCoreApplication::processEvents();
    const double showMs = medianOf("list shown", [&] {
        view.onRechercherExamenResult(searchResult);
        QPixmap shot = view.grab();
        checksum += shot.width();
    });
    if (view.nbExam() != kRows)
        return 1;
    result("examlist_show_10000_rows", showMs, "ms", bareMs);

    // Scrolling to the end and painting again: independent of the row count with uniform rows.
    auto *list = view.findChild<QListView *>(u"ExamList"_s);
    const double scrollMs = medianOf("scrolled and painted", [&] {
        list->scrollToBottom();
        checksum += view.grab().height();
        list->scrollToTop();
    });
    result("examlist_scroll_repaint", scrollMs, "ms", bareMs);
    // From the answer's bytes to the painted list.
    const auto description = bench::medecinDescription();
    if (!description)
        return 1;
    const OperationInfo op = description->operations.value(u"RechercherExamens"_s);
    const QByteArray body = bench::searchAnswer(kRows);
    StudySearchView fromBytes;
    fromBytes.resize(480, 800);
    fromBytes.show();
    QCoreApplication::processEvents();
    QListView bareView;
    bareView.setUniformItemSizes(true); // as the exam list, whose rows are one height
    bareView.resize(480, 800);
    bareView.show();
    QCoreApplication::processEvents();
    QStringListModel bareModel;
    bench::compare(
        "examlist_answer_bytes_to_painted_10000", bench::rounds(15),
        [&] {
            const auto decoded =
                SoapAnswerDecoder::decode(body, *description, op, ResuRechercheExamens::staticDescriptor());
            const auto resu = recordCast<ResuRechercheExamens>(decoded.record);
            if (!resu)
                std::abort();
            fromBytes.onRechercherExamenResult(resu);
            checksum += fromBytes.grab().width();
        },
        [&] { bareParseAndPaint(body, bareModel, bareView, &checksum); });
    if (fromBytes.nbExam() != kRows || bareModel.rowCount() != kRows)
        return 1;
    QTextStream(stderr) << "checksum " << checksum << Qt::endl;
    return 0;
}
