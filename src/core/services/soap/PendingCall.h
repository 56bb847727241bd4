// PendingCall: the handle of one service call in flight. It settles once, from the event loop
// (never inside the call that created it), with the decoded result record or with a fault; only
// the proxy (WebService) settles it.
//
// Whoever waits for the outcome keeps a handle (PendingCallPtr), or lets keep() hold one for a
// QObject: a call whose last handle is dropped before it settles is aborted (its request is
// cancelled, nothing reports it), so a screen that closes takes its calls along.
#pragma once

#include "services/soap/Fault.h"
#include "valueObjects/Record.h"

#include <QObject>
#include <QSharedPointer>

namespace mirelo {

class PendingCall;
// Handles are shared: the caller holds one, the proxy only watches the call.
using PendingCallPtr = QSharedPointer<PendingCall>;

class PendingCall : public QObject {
    Q_OBJECT
public:
    QString operation() const { return m_operation; }
    bool isFinished() const { return m_finished; }
    bool isFault() const { return m_finished && !m_result; }
    // The decoded result record, of the operation's declared kind; null until finished or on a fault.
    RecordPtr result() const { return m_result; }
    Fault fault() const { return m_fault; }

    // Holds a handle of call for owner until the call settles or owner is destroyed, whichever
    // comes first (then the call is aborted unless another handle keeps it).
    static void keep(const PendingCallPtr &call, QObject *owner);

signals:
    // Sent once, when the outcome is known.
    void finished(QPrivateSignal);

private:
    friend class WebService;
    explicit PendingCall(QString operation);
    void finishWithResult(const RecordPtr &record);
    void finishWithFault(const Fault &fault);

    QString m_operation;
    RecordPtr m_result;
    Fault m_fault;
    bool m_finished = false;
};

} // namespace mirelo
