// SoapAnswerDecoder: reads a SOAP 1.1 answer into the operation's declared result record, by
// element name through the record descriptors, or into the SOAP fault it carries. Nothing in the
// answer is trusted: any error yields an unreadable outcome with a text that says where it broke,
// never a half-filled record.
#pragma once

#include "services/soap/Fault.h"
#include "services/soap/ServiceDescription.h"
#include "valueObjects/Record.h"

#include <QByteArray>

namespace mirelo {

class SoapAnswerDecoder {
public:
    static constexpr int kMaxDepth = 32;

    struct Answer {
        enum Kind { Result, ServerFault, Unreadable } kind = Unreadable;
        RecordPtr record; // Result
        Fault fault;      // ServerFault: the server's code and string; Unreadable: Client.Error.Response
    };

    static Answer decode(const QByteArray &body, const ServiceDescription &description,
                         const OperationInfo &operation, const RecordDescriptor &resultKind);
};

} // namespace mirelo
