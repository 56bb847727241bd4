#include "services/soap/PendingCall.h"

namespace mirelo {

PendingCall::PendingCall(QString operation, QObject *parent)
    : QObject(parent)
    , m_operation(std::move(operation)) {}

void PendingCall::finishWithResult(const RecordPtr &record) {
    if (m_finished)
        return;
    m_finished = true;
    m_result = record;
    emit finished();
}

void PendingCall::finishWithFault(const Fault &fault) {
    if (m_finished)
        return;
    m_finished = true;
    m_fault = fault;
    emit finished();
}

} // namespace mirelo
