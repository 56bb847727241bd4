#include "services/soap/WebService.h"

#include "services/soap/ReplyCheck.h"
#include "services/soap/SoapAnswerDecoder.h"
#include "services/soap/WsdlLoader.h"
#include "utils/Network.h"

#include <QFutureWatcher>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

namespace mirelo {

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcSoap, "mirelo.soap")

WebService::WebService(QString serviceName, QString portName, QObject *parent)
    : QObject(parent)
    , m_serviceName(std::move(serviceName))
    , m_portName(std::move(portName)) {}

WebService::~WebService() {
    m_closing = true;
    delete m_loader;
    const Fault closed{FaultCodes::Request,
                       u"the %1 proxy was closed before the answer came"_s.arg(m_serviceName)};
    // Taken out first: a handle dropped while these settle finds nothing left to abort.
    const auto inFlight = std::exchange(m_inFlight, {});
    const auto waiting = std::exchange(m_waiting, {});
    const auto decoding = std::exchange(m_decoding, {});
    for (auto it = inFlight.cbegin(); it != inFlight.cend(); ++it) {
        it.key()->disconnect(this);
        it.key()->abort();
        it.key()->deleteLater();
        if (const PendingCallPtr h = it.value().handle.toStrongRef())
            h->finishWithFault(closed);
    }
    for (const Call &c : waiting)
        if (const PendingCallPtr h = c.call.handle.toStrongRef())
            h->finishWithFault(closed);
    for (const Watched &w : decoding)
        if (const PendingCallPtr h = w.handle.toStrongRef())
            h->finishWithFault(closed);
}

void WebService::setWsdl(const QString &address) {
    if (address == m_wsdl)
        return;
    m_wsdl = address;
    m_description.reset();
    if (m_loader) {
        m_loader->deleteLater();
        m_loader = nullptr;
    }
    if (!m_waiting.isEmpty())
        loadDescription();
}

void WebService::releaseWhenIdle() {
    m_released = true;
    settled();
}

void WebService::declareOperation(const QString &name, const QString &resultEntity) {
    m_resultKinds.insert(name, resultEntity);
}

PendingCallPtr WebService::call(const QString &operation, QList<SoapArgument> arguments) {
    // The last handle dropped before the call settles aborts it.
    PendingCallPtr handle(new PendingCall(operation), [proxy = QPointer<WebService>(this)](PendingCall *c) {
        if (proxy)
            proxy->abandon(c);
        c->deleteLater();
    });
    qCDebug(lcSoap) << m_serviceName << "call" << operation;
    Call c{{handle, handle.data()}, operation, std::move(arguments)};
    if (m_description) {
        send(c);
    } else {
        m_waiting.append(std::move(c));
        if (!m_loader)
            loadDescription();
    }
    return handle;
}

void WebService::loadDescription() {
    ++m_descriptionLoads;
    auto *loader = new WsdlLoader(m_serviceName, m_portName, this);
    m_loader = loader;
    loader->start(QUrl(m_wsdl), [this, loader](const ServiceDescription *description, const Fault &fault) {
        loader->deleteLater();
        if (m_loader != loader)
            return;
        m_loader = nullptr;
        const QList<Call> waiting = std::exchange(m_waiting, {});
        if (!description) {
            // The next call tries the load again.
            qCInfo(lcSoap) << m_serviceName << "description failed:" << fault.faultCode;
            for (const Call &c : waiting)
                fail(c.call, fault);
            return;
        }
        m_description = std::make_unique<ServiceDescription>(*description);
        for (const Call &c : waiting)
            send(c);
    });
}

void WebService::send(const Call &c) {
    if (c.call.handle.isNull())
        return; // dropped meanwhile
    const QString &opName = c.operation;
    const auto op = m_description->operations.constFind(opName);
    const RecordDescriptor *kind = RecordDescriptor::byEntity(m_resultKinds.value(opName));
    QString problem;
    Result<QByteArray> envelope = QByteArray();
    if (op == m_description->operations.cend()) {
        problem = u"the service description has no document/literal operation %1"_s.arg(opName);
    } else if (!kind) {
        problem = u"the operation %1 has no declared result kind"_s.arg(opName);
    } else {
        envelope = SoapEnvelope::write(*m_description, *op, c.arguments);
        if (!envelope)
            problem = u"the request %1 cannot be written: %2"_s.arg(opName, envelope.error());
    }
    if (!problem.isEmpty()) {
        // Reported from the event loop, never inside call().
        const Fault f{FaultCodes::Description, problem};
        m_waiting.append(c); // counts as in flight until reported
        QMetaObject::invokeMethod(
            this,
            [this, w = c.call, f] {
                if (m_waiting.removeIf([&](const Call &waiting) { return waiting.call.id == w.id; }) > 0)
                    fail(w, f);
            },
            Qt::QueuedConnection);
        return;
    }
    QNetworkRequest request = Network::request(m_description->endpoint);
    request.setHeader(QNetworkRequest::ContentTypeHeader, u"text/xml; charset=utf-8"_s);
    request.setRawHeader("SOAPAction", '"' + op->soapAction.toUtf8() + '"');
    // A redirect of a call would carry its body, password included, to wherever it points.
    ReplyCheck::forbidRedirects(request);
    QNetworkReply *reply = Network::manager()->post(request, envelope.value());
    ReplyCheck::guard(reply, m_maxAnswerBytes);
    m_inFlight.insert(reply, c.call);
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onReplyFinished(reply); });
}

void WebService::onReplyFinished(QNetworkReply *reply) {
    reply->deleteLater();
    const Watched call = m_inFlight.take(reply);
    const PendingCallPtr handle = call.handle.toStrongRef();
    if (!handle)
        return;
    const QString operation = handle->operation();
    if (const auto f = ReplyCheck::transportFault(reply)) {
        fail(call, *f);
        return;
    }
    if (ReplyCheck::isRedirect(reply)) {
        const QUrl to =
            reply->url().resolved(reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl());
        fail(call, {FaultCodes::Response,
                    u"%1 answered the call with a redirect (%2) to %3; a call follows no "
                    u"redirect"_s.arg(reply->url().toDisplayString(), ReplyCheck::httpStatusText(reply),
                                      to.toDisplayString())});
        return;
    }
    const RecordDescriptor *kind = RecordDescriptor::byEntity(m_resultKinds.value(operation));
    if (!m_description || !kind) {
        fail(call, {FaultCodes::Description, u"the service description was replaced during the call"_s});
        return;
    }
    const int status = ReplyCheck::httpStatus(reply);
    const QString statusFault =
        status < 200 || status > 299
            ? u"%1 from %2"_s.arg(ReplyCheck::httpStatusText(reply), reply->url().toDisplayString())
            : QString();
    const QByteArray body = ReplyCheck::body(reply);
    const OperationInfo op = m_description->operations.value(operation);
    if (body.size() < kDecodeInPlaceBytes) {
        settleAnswer(call, SoapAnswerDecoder::decode(body, *m_description, op, *kind), statusFault);
        return;
    }
    // A large answer is decoded on the pool so that the screens keep painting meanwhile; the
    // records, which belong to no thread, are handed to this one when it is done.
    m_decoding.append(call);
    const ServiceDescription description = *m_description;
    // The watcher is a child of this proxy: closed meanwhile, the proxy takes it along and the
    // outcome goes nowhere (the destructor has settled the handle already). A call dropped
    // meanwhile is no longer in m_decoding, and its outcome goes nowhere either.
    auto *watcher = new QFutureWatcher<SoapAnswerDecoder::Answer>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, call, statusFault] {
        watcher->deleteLater();
        if (m_decoding.removeIf([&](const Watched &w) { return w.id == call.id; }) == 0)
            return;
        SoapAnswerDecoder::Answer answer;
        try {
            answer = watcher->result();
        } catch (...) {
            // The decoding itself failed (memory): the call still ends, with a fault.
            answer.fault = {FaultCodes::Response, u"the answer could not be decoded"_s};
        }
        settleAnswer(call, answer, statusFault);
    });
    watcher->setFuture(QtConcurrent::run(
        [body, description, op, kind] { return SoapAnswerDecoder::decode(body, description, op, *kind); }));
}

void WebService::abandon(const PendingCall *id) {
    // The last handle is gone before the call settled: nobody waits for it any more.
    if (m_closing)
        return;
    m_waiting.removeIf([id](const Call &c) { return c.call.id == id; });
    m_decoding.removeIf([id](const Watched &w) { return w.id == id; });
    for (auto it = m_inFlight.begin(); it != m_inFlight.end(); ++it) {
        if (it.value().id != id)
            continue;
        QNetworkReply *reply = it.key();
        m_inFlight.erase(it);
        qCDebug(lcSoap) << m_serviceName << "call dropped by its caller, aborted";
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
        break;
    }
    settled();
}

void WebService::settleAnswer(const Watched &call, const SoapAnswerDecoder::Answer &answer,
                              const QString &statusFault) {
    if (answer.kind == SoapAnswerDecoder::Answer::ServerFault)
        fail(call, answer.fault); // also the SOAP fault of an HTTP 500 answer
    else if (!statusFault.isEmpty())
        fail(call, {FaultCodes::Request, statusFault});
    else if (answer.kind == SoapAnswerDecoder::Answer::Result)
        succeed(call, answer.record);
    else
        fail(call, answer.fault);
}

void WebService::fail(const Watched &call, const Fault &fault) {
    const PendingCallPtr handle = call.handle.toStrongRef();
    if (!handle)
        return; // dropped by its caller: reported to no one
    qCInfo(lcSoap) << m_serviceName << handle->operation() << "fault" << fault.faultCode;
    // The listener hears first, while the fault is delivered; the promise's handlers come later.
    emit faultOccurred(FaultEvent{fault});
    handle->finishWithFault(fault);
    settled();
}

void WebService::succeed(const Watched &call, const RecordPtr &record) {
    if (const PendingCallPtr handle = call.handle.toStrongRef())
        handle->finishWithResult(record);
    settled();
}

void WebService::settled() {
    if (m_released && m_waiting.isEmpty() && m_inFlight.isEmpty() && m_decoding.isEmpty() && !m_loader)
        deleteLater();
}

} // namespace mirelo
