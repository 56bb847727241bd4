// FaultText: the text a user reads for a failed call. The client's own fault codes (Fault.h)
// get a readable text of the catalogue, in the current language; the technical fault string
// (addresses, Qt's network error) goes to the log instead. A SOAP fault of the server keeps the
// server's own text, which is meant for the user. The callers keep their rules around it (the
// "Request Time out" text of a time-out, the service-name prefix).
#pragma once

#include "services/soap/Fault.h"

namespace mirelo::FaultText {

// The catalogue key of a client fault code, or nullptr for a code of the server.
const char *catalogueKey(const QString &faultCode);
// What the user reads for this fault; logs the technical detail of a client fault.
QString forUser(const Fault &fault);

} // namespace mirelo::FaultText
