#include "valueObjects/Criteria.h"

namespace mirelo {

using namespace Qt::StringLiterals;

const RecordDescriptor &Criteria::staticDescriptor() {
    static const RecordDescriptor descriptor(u"Criteria"_s,
                                             {
                                                 {u"_patientName"_s, FieldKind::Text, {}},
                                                 {u"_patientBirthDate"_s, FieldKind::DateTime, {}},
                                                 {u"_patientBirthDateAsString"_s, FieldKind::Text, {}},
                                                 {u"_patientBirthDateChecked"_s, FieldKind::Flag, {}},
                                                 {u"_studyDateStart"_s, FieldKind::DateTime, {}},
                                                 {u"_studyDateStartAsString"_s, FieldKind::Text, {}},
                                                 {u"_studyDateStartChecked"_s, FieldKind::Flag, {}},
                                                 {u"_studyDateEnd"_s, FieldKind::DateTime, {}},
                                                 {u"_studyDateEndAsString"_s, FieldKind::Text, {}},
                                                 {u"_studyDateEndChecked"_s, FieldKind::Flag, {}},
                                                 {u"_studyNumber"_s, FieldKind::Text, {}},
                                                 {u"_studyModality"_s, FieldKind::Text, {}},
                                                 {u"_modeRecherche"_s, FieldKind::Text, {}},
                                                 {u"_refreshSearch"_s, FieldKind::Flag, {}},
                                             },
                                             [] { return RecordPtr(new Criteria); });
    return descriptor;
}

Criteria::Criteria()
    : Record(staticDescriptor()) {
    // Texts start empty rather than absent, dates at the moment of creation.
    const QDateTime now = QDateTime::currentDateTime();
    for (int i : {_patientName_index(), _patientBirthDateAsString_index(), _studyDateStartAsString_index(),
                  _studyDateEndAsString_index(), _studyNumber_index(), _studyModality_index(),
                  _modeRecherche_index()})
        initAt(i, QVariant(u""_s));
    for (int i : {_patientBirthDate_index(), _studyDateStart_index(), _studyDateEnd_index()})
        initAt(i, QVariant(now));
}

} // namespace mirelo
