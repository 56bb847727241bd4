// WebService: the base of the client-side proxies. Loads the service description once from the
// WSDL address before the first call (calls made meanwhile wait for it), writes each call as a
// SOAP 1.1 document/literal POST and decodes the answer into the operation's declared record.
// Every failure becomes a fault: first sent synchronously through faultOccurred (the proxy's
// fault listener), then settled on the call's handle. The proxy only watches its calls: one whose
// last handle is dropped is aborted (its request cancelled) and reported to no one.
#pragma once

#include "services/soap/Fault.h"
#include "services/soap/PendingCall.h"
#include "services/soap/ServiceDescription.h"
#include "services/soap/SoapAnswerDecoder.h"
#include "services/soap/SoapEnvelope.h"

#include <QHash>
#include <QObject>
#include <QPointer>

#include <memory>

class QNetworkReply;

namespace mirelo {

class WsdlLoader;

class WebService : public QObject {
    Q_OBJECT
public:
    // Largest answer read; beyond it the call fails (a search of 10,000 exams is about 25 MB).
    static constexpr qint64 kMaxAnswerBytes = 128 * 1024 * 1024;
    // Answers from this size on are decoded on the thread pool, not on the UI thread.
    static constexpr qint64 kDecodeInPlaceBytes = 256 * 1024;

    ~WebService() override;

    QString serviceName() const { return m_serviceName; }
    QString portName() const { return m_portName; }

    // Address of the service description; empty at creation. A new address drops a loaded
    // description, which is loaded again from it before the next call.
    QString wsdl() const { return m_wsdl; }
    void setWsdl(const QString &address);

    // Bound on the size of one answer; kMaxAnswerBytes unless changed (tests lower it).
    void setMaxAnswerBytes(qint64 bytes) { m_maxAnswerBytes = bytes; }

    bool isDescriptionLoaded() const { return bool(m_description); }
    // How many times a description load was started; tests check that it happens once.
    int descriptionLoads() const { return m_descriptionLoads; }
    int callsInFlight() const { return int(m_waiting.size() + m_inFlight.size() + m_decoding.size()); }

    // Deletes the proxy once its calls in flight have settled (at once when there are none).
    void releaseWhenIdle();

signals:
    void faultOccurred(const mirelo::FaultEvent &event);

protected:
    WebService(QString serviceName, QString portName, QObject *parent = nullptr);
    void declareOperation(const QString &name, const QString &resultEntity);
    // Starts a call; the arguments are named as the parameters of the operation.
    PendingCallPtr call(const QString &operation, QList<SoapArgument> arguments);

private:
    // A call the proxy watches: a weak handle to settle it, and its identity, which outlives the
    // handle (to find what to abort once the last handle is gone).
    struct Watched {
        QWeakPointer<PendingCall> handle;
        const PendingCall *id = nullptr;
    };
    struct Call {
        Watched call;
        QString operation;
        QList<SoapArgument> arguments;
    };
    void loadDescription();
    void send(const Call &call);
    void onReplyFinished(QNetworkReply *reply);
    void abandon(const PendingCall *id);
    void settleAnswer(const Watched &call, const SoapAnswerDecoder::Answer &answer,
                      const QString &statusFault);
    void fail(const Watched &call, const Fault &fault);
    void succeed(const Watched &call, const RecordPtr &record);
    void settled();

    QString m_serviceName;
    QString m_portName;
    QString m_wsdl;
    QHash<QString, QString> m_resultKinds;
    std::unique_ptr<ServiceDescription> m_description;
    QPointer<WsdlLoader> m_loader;
    QList<Call> m_waiting;
    QHash<QNetworkReply *, Watched> m_inFlight;
    QList<Watched> m_decoding; // answers being decoded on the pool
    qint64 m_maxAnswerBytes = kMaxAnswerBytes;
    int m_descriptionLoads = 0;
    bool m_released = false;
    bool m_closing = false;
};

} // namespace mirelo
