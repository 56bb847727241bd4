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
    delete m_loader;
    const Fault closed{FaultCodes::Request,
                       u"the %1 proxy was closed before the answer came"_s.arg(m_serviceName)};
    for (auto it = m_inFlight.cbegin(); it != m_inFlight.cend(); ++it) {
        it.key()->disconnect(this);
        it.key()->abort();
        it.key()->deleteLater();
        it.value()->finishWithFault(closed);
    }
    for (const Call &c : std::as_const(m_waiting))
        c.handle->finishWithFault(closed);
    for (const PendingCallPtr &h : std::as_const(m_decoding))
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
    PendingCallPtr handle(new PendingCall(operation), &QObject::deleteLater);
    qCDebug(lcSoap) << m_serviceName << "call" << operation;
    Call c{handle, std::move(arguments)};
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
                fail(c.handle, fault);
            return;
        }
        m_description = std::make_unique<ServiceDescription>(*description);
        for (const Call &c : waiting)
            send(c);
    });
}

void WebService::send(const Call &c) {
    const QString opName = c.handle->operation();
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
            [this, h = c.handle, f] {
                m_waiting.removeIf([&](const Call &w) { return w.handle == h; });
                fail(h, f);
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
    m_inFlight.insert(reply, c.handle);
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onReplyFinished(reply); });
}

void WebService::onReplyFinished(QNetworkReply *reply) {
    reply->deleteLater();
    const PendingCallPtr handle = m_inFlight.take(reply);
    if (!handle)
        return;
    if (const auto f = ReplyCheck::transportFault(reply)) {
        fail(handle, *f);
        return;
    }
    if (ReplyCheck::isRedirect(reply)) {
        const QUrl to =
            reply->url().resolved(reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl());
        fail(handle, {FaultCodes::Response,
                      u"%1 answered the call with a redirect (%2) to %3; a call follows no "
                      u"redirect"_s.arg(reply->url().toDisplayString(), ReplyCheck::httpStatusText(reply),
                                        to.toDisplayString())});
        return;
    }
    const RecordDescriptor *kind = RecordDescriptor::byEntity(m_resultKinds.value(handle->operation()));
    if (!m_description || !kind) {
        fail(handle, {FaultCodes::Description, u"the service description was replaced during the call"_s});
        return;
    }
    const int status = ReplyCheck::httpStatus(reply);
    const QString statusFault =
        status < 200 || status > 299
            ? u"%1 from %2"_s.arg(ReplyCheck::httpStatusText(reply), reply->url().toDisplayString())
            : QString();
    const QByteArray body = ReplyCheck::body(reply);
    const OperationInfo op = m_description->operations.value(handle->operation());
    if (body.size() < kDecodeInPlaceBytes) {
        settleAnswer(handle, SoapAnswerDecoder::decode(body, *m_description, op, *kind), statusFault);
        return;
    }
    // A large answer is decoded on the pool so that the screens keep painting meanwhile; the
    // records are handed to this thread before anyone sees them.
    m_decoding.append(handle);
    QThread *home = thread();
    const ServiceDescription description = *m_description;
    // The watcher is a child of this proxy: closed meanwhile, the proxy takes it along and the
    // outcome goes nowhere (the destructor has settled the handle already).
    auto *watcher = new QFutureWatcher<SoapAnswerDecoder::Answer>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, handle, statusFault] {
        watcher->deleteLater();
        if (!m_decoding.removeOne(handle))
            return;
        SoapAnswerDecoder::Answer answer;
        try {
            answer = watcher->result();
        } catch (...) {
            // The decoding itself failed (memory): the call still ends, with a fault.
            answer.fault = {FaultCodes::Response, u"the answer could not be decoded"_s};
        }
        settleAnswer(handle, answer, statusFault);
    });
    watcher->setFuture(QtConcurrent::run([body, description, op, kind, home] {
        return SoapAnswerDecoder::decode(body, description, op, *kind, home);
    }));
}

void WebService::settleAnswer(const PendingCallPtr &handle, const SoapAnswerDecoder::Answer &answer,
                              const QString &statusFault) {
    if (answer.kind == SoapAnswerDecoder::Answer::ServerFault)
        fail(handle, answer.fault); // also the SOAP fault of an HTTP 500 answer
    else if (!statusFault.isEmpty())
        fail(handle, {FaultCodes::Request, statusFault});
    else if (answer.kind == SoapAnswerDecoder::Answer::Result)
        succeed(handle, answer.record);
    else
        fail(handle, answer.fault);
}

void WebService::fail(const PendingCallPtr &handle, const Fault &fault) {
    qCInfo(lcSoap) << m_serviceName << handle->operation() << "fault" << fault.faultCode;
    // The listener hears first, while the fault is delivered; the promise's handlers come later.
    emit faultOccurred(FaultEvent{fault});
    handle->finishWithFault(fault);
    settled();
}

void WebService::succeed(const PendingCallPtr &handle, const RecordPtr &record) {
    handle->finishWithResult(record);
    settled();
}

void WebService::settled() {
    if (m_released && m_waiting.isEmpty() && m_inFlight.isEmpty() && m_decoding.isEmpty() && !m_loader)
        deleteLater();
}

} // namespace mirelo
