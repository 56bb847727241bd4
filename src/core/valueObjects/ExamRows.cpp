#include "valueObjects/ExamRows.h"

#include "utils/LocalizedStrings.h"
#include "valueObjects/PatientMed.h"
#include "valueObjects/RecordPrefetch.h"

#include <QHash>
#include <QLocale>
#include <QStringBuilder>

namespace mirelo {

using namespace Qt::StringLiterals;

QList<ExamForListPtr> ExamRows::build(const QList<ExamenMedPtr> &exams) {
    const QLocale locale(LocalizedStrings::localeChain().value(0, u"en_US"_s));
    const QString shortDate = LocalizedStrings::shortDateWithFullYear(locale);
    const QString born = LocalizedStrings::text("LABEL_BORN") + u' ';
    const QString num = LocalizedStrings::text("LABEL_NUM") + u' ';
    const QString images = u' ' + LocalizedStrings::text("LABEL_IMAGES");
    const QString unknown = LocalizedStrings::text("LABEL_UNKNOWN");
    // The locale reads the date format anew for every date: each day met is written once, and
    // so is each birth-date text and each image count; rows that show the same text share it.
    const auto memo = [](QHash<qint64, QString> &texts, qint64 key, const auto &make) -> QString {
        auto it = texts.constFind(key);
        if (it == texts.cend())
            it = texts.insert(key, make());
        return it.value();
    };
    // An invalid date is the Julian day QDate gives it, so it has a key of its own.
    QHash<qint64, QString> days, bornTexts, counts;
    const auto day = [&](const QDate &date) {
        return memo(days, date.toJulianDay(), [&] { return locale.toString(date, shortDate); });
    };
    const auto bornText = [&](const QDate &date) {
        return memo(bornTexts, date.toJulianDay(), [&] { return QString(born % day(date)); });
    };
    const auto countText = [&](int count) {
        return memo(counts, count, [&] { return QString(QString::number(count) % images); });
    };
    // A row is new and nobody watches it: the values an exam already holds in their stored
    // form are copied as they are, the composed texts stored as built.
    const auto copy = [](ExamForList &row, int to, const Record *from, int index) {
        row.storeBuilt(to, from ? from->valueAt(index) : QVariant());
    };
    QList<ExamForListPtr> rows;
    rows.reserve(exams.size());
    for (qsizetype i = 0; i < exams.size(); ++i) {
        RecordPrefetch::ahead(exams, i);
        const ExamenMedPtr &exam = exams.at(i);
        if (!exam)
            continue;
        auto row = ExamForList::create();
        const PatientMedPtr patient = exam->m_Patient();
        const QDateTime birth = patient ? patient->m_dDateDeNaissance() : QDateTime();
        copy(*row, ExamForList::_patientNom_index(), patient.get(), PatientMed::m_sNomComplet_index());
        row->storeBuilt(ExamForList::_patientDateNaissance_index(), QVariant(bornText(birth.date())));
        copy(*row, ExamForList::_patientDateNaissanceSource_index(), patient.get(),
             PatientMed::m_dDateDeNaissance_index());
        const OptText number = exam->m_sNumeroExamen();
        row->storeBuilt(
            ExamForList::_examenNumero_index(),
            QVariant(QString(num % QStringView(number == u"null"_s ? unknown : number.value_or(QString())))));
        copy(*row, ExamForList::_examenNumeroSource_index(), exam.get(), ExamenMed::m_sNumeroExamen_index());
        copy(*row, ExamForList::_examenModalite_index(), exam.get(), ExamenMed::m_sNomModalite_index());
        row->storeBuilt(ExamForList::_examenNbImages_index(), QVariant(countText(exam->m_nNbImages())));
        row->storeBuilt(ExamForList::_examenDate_index(), QVariant(day(exam->m_dDateExamen().date())));
        copy(*row, ExamForList::_examenId_index(), exam.get(), ExamenMed::m_sID_index());
        rows.append(row);
    }
    return rows;
}

} // namespace mirelo
