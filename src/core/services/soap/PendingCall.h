// PendingCall: the handle of one service call in flight. It settles once, from the event loop
// (never inside the call that created it), with the decoded result record or with a fault.
#pragma once

#include "services/soap/Fault.h"
#include "valueObjects/Record.h"

#include <QObject>
#include <QSharedPointer>

namespace mirelo {

class PendingCall : public QObject {
    Q_OBJECT
public:
    explicit PendingCall(QString operation, QObject *parent = nullptr);

    QString operation() const { return m_operation; }
    bool isFinished() const { return m_finished; }
    bool isFault() const { return m_finished && !m_result; }
    // The decoded result record, of the operation's declared kind; null until finished or on a fault.
    RecordPtr result() const { return m_result; }
    Fault fault() const { return m_fault; }

    // Settles the call; a second settling is ignored. Used by WebService.
    void finishWithResult(const RecordPtr &record);
    void finishWithFault(const Fault &fault);

signals:
    // Sent once, when the outcome is known.
    void finished();

private:
    QString m_operation;
    RecordPtr m_result;
    Fault m_fault;
    bool m_finished = false;
};

// Handles are shared: the proxy holds one until the call settles, the promise another.
using PendingCallPtr = QSharedPointer<PendingCall>;

} // namespace mirelo
