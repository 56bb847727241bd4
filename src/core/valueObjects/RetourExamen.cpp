/*
 * Describes the fields of a patient or exam sign-in result and passes the description to the base
 * class of each instance. The exam is a nested record of kind "Examen", while m_sPassword is
 * matched by RecordJson::isSecretField() through its name, so renaming it could end its masking.
 */
#include "valueObjects/RetourExamen.h"

namespace mirelo {

using namespace Qt::StringLiterals;

const RecordDescriptor &RetourExamen::staticDescriptor() {
    // The table is shared by the instances; its creator lambda runs after initialisation, since
    // the constructor calls staticDescriptor() again.
    static const RecordDescriptor descriptor(u"RetourExamen"_s,
                                             {
                                                 {u"m_CodeRet"_s, FieldKind::Text, {}},
                                                 {u"m_Examen"_s, FieldKind::Record, u"Examen"_s},
                                                 {u"m_bConnexionExamen"_s, FieldKind::Flag, {}},
                                                 {u"m_bExamenUniqueEnModeDossier"_s, FieldKind::Flag, {}},
                                                 {u"m_sExceptionMsg"_s, FieldKind::Text, {}},
                                                 {u"m_sIdentifiant"_s, FieldKind::Text, {}},
                                                 {u"m_sPassword"_s, FieldKind::Text, {}},
                                             },
                                             [] { return RecordPtr(RetourExamen::create()); });
    return descriptor;
}

RetourExamen::RetourExamen()
    : RecordOf(staticDescriptor()) {}

} // namespace mirelo
