#include "services/soap/PendingCall.h"

namespace mirelo {

namespace {
// A child of the owner that holds a handle: it goes when the call settles, or with the owner.
class CallHolder : public QObject {
public:
    CallHolder(PendingCallPtr call, QObject *owner)
        : QObject(owner)
        , m_call(std::move(call)) {
        connect(m_call.data(), &PendingCall::finished, this, &QObject::deleteLater);
    }

private:
    PendingCallPtr m_call;
};
} // namespace

PendingCall::PendingCall(QString operation)
    : m_operation(std::move(operation)) {}

void PendingCall::keep(const PendingCallPtr &call, QObject *owner) {
    if (!call || !owner || call->isFinished())
        return;
    new CallHolder(call, owner);
}

void PendingCall::finishWithResult(const RecordPtr &record) {
    if (m_finished)
        return;
    m_finished = true;
    m_result = record;
    emit finished(QPrivateSignal());
}

void PendingCall::finishWithFault(const Fault &fault) {
    if (m_finished)
        return;
    m_finished = true;
    m_fault = fault;
    emit finished(QPrivateSignal());
}

} // namespace mirelo
