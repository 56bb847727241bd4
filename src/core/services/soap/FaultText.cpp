#include "services/soap/FaultText.h"

#include "utils/LocalizedStrings.h"

#include <QLoggingCategory>

namespace mirelo::FaultText {

using namespace Qt::StringLiterals;

namespace {
Q_LOGGING_CATEGORY(lcFault, "mirelo.soap.fault")
} // namespace

const char *catalogueKey(const QString &faultCode) {
    if (faultCode == FaultCodes::Request)
        return "FAULT_REQUEST";
    if (faultCode == FaultCodes::Timeout)
        return "FAULT_TIMEOUT";
    if (faultCode == FaultCodes::Certificate)
        return "FAULT_CERTIFICATE";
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
    if (text.isEmpty())
        return fault.faultString;
    // Which certificate and why it is refused is what the user needs to act on (add the CA,
    // or notice an address that is not his server's): it follows the readable text.
    if (fault.faultCode == FaultCodes::Certificate && !fault.faultString.isEmpty())
        return text + u"\n("_s + fault.faultString + u')';
    return text;
}

QString forAlert(const Fault &fault) {
    return fault.isTimeout() ? u"Request Time out"_s : forUser(fault);
}

QString forServiceAlert(const QString &serviceName, const Fault &fault) {
    return serviceName + u": "_s + forAlert(fault);
}

QString forResultCode(const QString &code, const std::optional<QString> &message) {
    if (code == u"RET_WRONG_ID"_s)
        return LocalizedStrings::text("ERROR_WRONG_ID");
    if (code == u"RET_DB_CONNECT_ERR"_s)
        return LocalizedStrings::text("ERROR_DB_CONNECT");
    if (code == u"RET_EXAM_NON_DISPO"_s || code == u"RET_EXAM_ANOMALIE"_s)
        return LocalizedStrings::text("ERROR_EXAM_UNAVAILABLE");
    if (code == u"RET_ERR"_s && message && !message->isEmpty())
        return *message;
    return LocalizedStrings::text("ERROR_LOGIN_DEFAULT");
}

} // namespace mirelo::FaultText
