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
    // Items of one list field (exams of a search, images of a series, series of an exam) and
    // records of one answer: a real search holds at most a few thousand exams and a series a few
    // thousand images, while millions of empty rows fit in the byte bound of an answer.
    static constexpr int kMaxListItems = 100000;
    static constexpr int kMaxRecords = 400000;

    struct Answer {
        enum Kind { Result, ServerFault, Unreadable } kind = Unreadable;
        RecordPtr record; // Result
        Fault fault;      // ServerFault: the server's code and string; Unreadable: Client.Error.Response
    };

    // Safe on any thread: records belong to no thread, so the ones built here can be handed to
    // the UI thread as they are.
    static Answer decode(const QByteArray &body, const ServiceDescription &description,
                         const OperationInfo &operation, const RecordDescriptor &resultKind);
};

} // namespace mirelo
