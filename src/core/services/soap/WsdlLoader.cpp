/*
 * Starting from one address, fetches a document, hands it to the parser and requests the further
 * documents it refers to, until m_replies is empty; then the parser builds the description. m_seen
 * keeps an address from being requested twice, and m_finished makes the first outcome the final
 * one. Failures before the build go through fail(), which also stops the replies still running,
 * while the outcomes of the build call m_done directly.
 */
#include "services/soap/WsdlLoader.h"

#include "services/soap/ReplyCheck.h"
#include "utils/Network.h"

#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace mirelo {

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcWsdl, "mirelo.soap.wsdl")

WsdlLoader::WsdlLoader(QString serviceName, QString portName, QObject *parent)
    : QObject(parent)
    , m_serviceName(std::move(serviceName))
    , m_portName(std::move(portName)) {}

// Ends a load in progress without calling m_done. Each reply is disconnected before abort(), which
// emits finished() at once and would otherwise run onReplyFinished() on an object being destroyed.
WsdlLoader::~WsdlLoader() {
    m_finished = true;
    for (const QPointer<QNetworkReply> &r : std::as_const(m_replies)) {
        if (r) {
            r->disconnect(this);
            r->abort();
            r->deleteLater();
        }
    }
}

void WsdlLoader::start(const QUrl &wsdlUrl, Done done) {
    m_done = std::move(done);
    m_secure = wsdlUrl.scheme() == u"https"_s;
    m_origin = wsdlUrl;
    if (!wsdlUrl.isValid() || (wsdlUrl.scheme() != u"http"_s && wsdlUrl.scheme() != u"https"_s)) {
        // Reported from the event loop like every other outcome.
        const Fault f{FaultCodes::Request,
                      u"invalid service description address: %1"_s.arg(wsdlUrl.toDisplayString())};
        // The fault is captured by value because f is gone when the queued call runs; with this as
        // context, the call is dropped if the loader is destroyed first.
        QMetaObject::invokeMethod(
            this, [this, f] { fail(f); }, Qt::QueuedConnection);
        return;
    }
    fetch(wsdlUrl);
}

void WsdlLoader::fetch(const QUrl &url, int redirects) {
    // Documents may refer to each other, so a repeated reference (redirects is 0) is skipped: its
    // address was requested before. A redirect to an address already seen ends the load instead,
    // since following it could circle without end.
    if (m_seen.contains(url)) {
        if (redirects > 0)
            fail({FaultCodes::Description,
                  u"the service description redirects in a loop at %1"_s.arg(url.toDisplayString())});
        return;
    }
    // Redirect targets enter m_seen too, so each hop counts toward the limit: after 32 addresses,
    // the next new one fails.
    if (m_seen.size() >= kMaxDocuments) {
        fail({FaultCodes::Description,
              u"the service description has more than %1 documents"_s.arg(kMaxDocuments)});
        return;
    }
    m_seen.insert(url);
    qCDebug(lcWsdl) << "fetching" << url.toDisplayString();
    QNetworkRequest request = Network::request(url);
    ReplyCheck::forbidRedirects(request);
    QNetworkReply *reply = Network::manager()->get(request);
    ReplyCheck::guard(reply, kMaxDocumentBytes);
    m_replies.append(reply);
    m_redirects.insert(reply, redirects);
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onReplyFinished(reply); });
}

// Compares with the configured address, not with the document that made the reference. The default
// port is filled in on both sides, so an https address without a port equals the same one with
// port 443.
bool WsdlLoader::sameOrigin(const QUrl &url) const {
    const int defaultPort = url.scheme() == u"https"_s ? 443 : 80;
    return url.scheme() == m_origin.scheme() &&
           url.host().compare(m_origin.host(), Qt::CaseInsensitive) == 0 &&
           url.port(defaultPort) == m_origin.port(defaultPort);
}

bool WsdlLoader::followRedirect(QNetworkReply *reply) {
    const int redirects = m_redirects.value(reply);
    const QUrl from = reply->url();
    const QUrl to = from.resolved(reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl());
    if (!to.isValid() || to.isEmpty()) {
        fail({FaultCodes::Description, u"the service description at %1 redirects nowhere (%2)"_s.arg(
                                           from.toDisplayString(), ReplyCheck::httpStatusText(reply))});
        return false;
    }
    if (to.scheme() != from.scheme() || to.host() != from.host() || to.port() != from.port()) {
        fail({FaultCodes::Description,
              u"the service description at %1 redirects to %2, which is another server or scheme; "
              u"it is not followed"_s.arg(from.toDisplayString(), to.toDisplayString())});
        return false;
    }
    // The count starts at 0 for a fresh address and grows by one a hop: with a limit of 3, three
    // redirects are followed and the fourth fails.
    if (redirects >= kMaxRedirects) {
        fail({FaultCodes::Description,
              u"the service description at %1 redirects more than %2 times"_s.arg(from.toDisplayString())
                  .arg(kMaxRedirects)});
        return false;
    }
    qCDebug(lcWsdl) << "redirected to" << to.toDisplayString();
    fetch(to, redirects + 1);
    return !m_finished;
}

void WsdlLoader::onReplyFinished(QNetworkReply *reply) {
    // Deletion waits for the event loop, so the reply can still be read throughout this method. It
    // leaves m_replies now because an empty list is the sign that nothing is pending.
    reply->deleteLater();
    m_replies.removeAll(reply);
    if (m_finished)
        return;
    if (auto f = ReplyCheck::transportFault(reply)) {
        if (f->faultCode == FaultCodes::Response) // too large or cut off: still no description
            f->faultCode = FaultCodes::Request;
        f->faultString = u"the service description cannot be fetched: "_s + f->faultString;
        fail(*f);
        return;
    }
    // Has to come before the status check, which would refuse a 3xx answer. A followed redirect
    // has already put its new reply in m_replies.
    if (ReplyCheck::isRedirect(reply)) {
        if (followRedirect(reply))
            m_redirects.remove(reply);
        return;
    }
    m_redirects.remove(reply);
    const int status = ReplyCheck::httpStatus(reply);
    if (status < 200 || status > 299) {
        fail({FaultCodes::Request, u"the service description cannot be fetched from %1: %2"_s.arg(
                                       reply->url().toDisplayString(), ReplyCheck::httpStatusText(reply))});
        return;
    }
    const QByteArray document = ReplyCheck::body(reply);
    m_totalBytes += document.size();
    // Documents within their own limit can still add up to too much: with 6, 7 and 5 MB, the third
    // brings the sum to 18, over the 16 allowed.
    if (m_totalBytes > kMaxTotalBytes) {
        fail({FaultCodes::Description,
              u"the documents of the service description are larger than %1 MB together"_s.arg(
                  kMaxTotalBytes >> 20)});
        return;
    }
    auto refs = m_parser.addDocument(reply->url(), document);
    if (!refs) {
        fail({FaultCodes::Description, u"the service description cannot be read: "_s + refs.error()});
        return;
    }
    for (const QUrl &u : refs.value()) {
        if (u.scheme() != u"http"_s && u.scheme() != u"https"_s) {
            fail({FaultCodes::Description,
                  u"the service description refers to %1, which is not an HTTP address"_s.arg(
                      u.toDisplayString())});
            return;
        }
        if (m_secure && u.scheme() != u"https"_s) {
            // A part fetched in clear could be rewritten by anyone on the way.
            fail({FaultCodes::Description, u"the service description, fetched over https, refers to %1 over "
                                           u"http; it is not followed"_s.arg(u.toDisplayString())});
            return;
        }
        if (!sameOrigin(u)) {
            fail({FaultCodes::Description,
                  u"the service description refers to %1, which is not on the server %2; it is not followed"_s
                      .arg(u.toDisplayString(),
                           m_origin.adjusted(QUrl::RemovePath | QUrl::RemoveQuery).toDisplayString())});
            return;
        }
        fetch(u);
        if (m_finished)
            return;
    }
    if (!m_replies.isEmpty())
        return;
    // From here on fail() would return without reporting, which is why the outcomes below call
    // m_done themselves.
    m_finished = true;
    auto built = m_parser.build(m_serviceName, m_portName);
    if (!built) {
        m_done(nullptr,
               {FaultCodes::Description, u"the service description cannot be used: "_s + built.error()});
        return;
    }
    if (m_secure && built->endpoint.scheme() != u"https"_s) {
        // The calls would carry the password in clear although the server was reached over TLS.
        m_done(nullptr, {FaultCodes::Description,
                         u"the service description, fetched over https, names the endpoint %1 over http; "
                         u"no call is sent there"_s.arg(built->endpoint.toDisplayString())});
        return;
    }
    if (!sameOrigin(built->endpoint)) {
        // The calls, password included, would go to a server the person never named.
        m_done(nullptr, {FaultCodes::Description,
                         u"the service description names the endpoint %1, which is not on the server %2; no "
                         u"call is sent there"_s.arg(
                             built->endpoint.toDisplayString(),
                             m_origin.adjusted(QUrl::RemovePath | QUrl::RemoveQuery).toDisplayString())});
        return;
    }
    // The description lives in built, a local of this method, so the pointer is valid only during
    // the call.
    m_done(&built.value(), Fault{});
}

// Later failures are ignored, so m_done runs once. The replies are disconnected before abort(),
// whose finished() signal would otherwise re-enter onReplyFinished() and change m_replies during
// the loop.
void WsdlLoader::fail(const Fault &fault) {
    if (m_finished)
        return;
    m_finished = true;
    for (const QPointer<QNetworkReply> &r : std::as_const(m_replies)) {
        if (r) {
            r->disconnect(this);
            r->abort();
            r->deleteLater();
        }
    }
    m_replies.clear();
    m_redirects.clear();
    qCDebug(lcWsdl) << "description failed:" << fault.faultCode;
    m_done(nullptr, fault);
}

} // namespace mirelo
