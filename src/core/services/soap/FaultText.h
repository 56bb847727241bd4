// FaultText: the text a user reads for a failed call. The client's own fault codes (Fault.h)
// get a readable text of the catalogue, in the current language; the technical fault string
// (addresses, Qt's network error) goes to the log instead; a refused certificate keeps its
// technical reason after the readable text, since the user acts on it. A SOAP fault of the server keeps the
// server's own text, which is meant for the user. A call that the server answered with a result
// code other than "RET_OK" gets the catalogue's text for that code.
#pragma once

#include "services/soap/Fault.h"

#include <optional>

namespace mirelo::FaultText {

// The catalogue key of a client fault code, or nullptr for a code of the server.
const char *catalogueKey(const QString &faultCode);
// What the user reads for this fault; logs the technical detail of a client fault.
QString forUser(const Fault &fault);
// The text of an alert about this fault: "Request Time out" for a time-out (Fault::isTimeout),
// whatever the fault string says; forUser otherwise.
QString forAlert(const Fault &fault);
// The alert of a service fault handed on by a sign-in screen: the service's name, ": ", then
// forAlert ("ServiceMedecin: Request Time out").
QString forServiceAlert(const QString &serviceName, const Fault &fault);

// What the user reads for a result code other than "RET_OK" of a sign-in or a search. Only
// "RET_ERR" lets the server's message through, when it is there and not empty.
QString forResultCode(const QString &code, const std::optional<QString> &message = {});

} // namespace mirelo::FaultText
