#include "services/soap/FaultText.h"

#include "utils/LocalizedStrings.h"

#include <QLoggingCategory>

namespace mirelo::FaultText {

namespace {
Q_LOGGING_CATEGORY(lcFault, "mirelo.soap.fault")
} // namespace

const char *catalogueKey(const QString &faultCode) {
    if (faultCode == FaultCodes::Request)
        return "FAULT_REQUEST";
    if (faultCode == FaultCodes::Timeout)
        return "FAULT_TIMEOUT";
    if (faultCode == FaultCodes::Description)
        return "FAULT_DESCRIPTION";
    if (faultCode == FaultCodes::Response)
        return "FAULT_RESPONSE";
    if (faultCode == FaultCodes::Handler)
        return "FAULT_HANDLER";
    return nullptr;
}

QString forUser(const Fault &fault) {
    const char *key = catalogueKey(fault.faultCode);
    if (!key)
        return fault.faultString;
    qCInfo(lcFault).noquote() << fault.faultCode << fault.faultString;
    const QString text = LocalizedStrings::text(key);
    // A catalogue without the key still says something.
    return text.isEmpty() ? fault.faultString : text;
}

} // namespace mirelo::FaultText
