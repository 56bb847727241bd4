// WsdlLoader: fetches a service description and every document that it imports or includes
// (WCF serves "?wsdl" with its schemas as "?xsd=xsd0", "?xsd=xsd1", ...), then builds the
// description of one service and port. One load per loader; the outcome comes from the event loop.
#pragma once

#include "services/soap/Fault.h"
#include "services/soap/ServiceDescription.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUrl>

#include <functional>

class QNetworkReply;

namespace mirelo {

class WsdlLoader : public QObject {
    Q_OBJECT
public:
    // Bounds that keep a hostile or broken description from exhausting the client.
    static constexpr int kMaxDocuments = 32;
    static constexpr qint64 kMaxDocumentBytes = 8 * 1024 * 1024;
    // All the documents of one description together.
    static constexpr qint64 kMaxTotalBytes = 16 * 1024 * 1024;
    // Redirects followed for one document, each to the same scheme, host and port as the
    // address it redirects from (an https description never leads to http, nor elsewhere).
    static constexpr int kMaxRedirects = 3;

    using Done = std::function<void(const ServiceDescription *description, const Fault &fault)>;

    WsdlLoader(QString serviceName, QString portName, QObject *parent = nullptr);
    ~WsdlLoader() override;

    // Starts the load; done runs once, from a reply's completion, never inside start().
    void start(const QUrl &wsdlUrl, Done done);

private:
    void fetch(const QUrl &url, int redirects = 0);
    bool followRedirect(QNetworkReply *reply);
    bool sameOrigin(const QUrl &url) const;
    void onReplyFinished(QNetworkReply *reply);
    void fail(const Fault &fault);

    QString m_serviceName;
    QString m_portName;
    Done m_done;
    DescriptionParser m_parser;
    QSet<QUrl> m_seen;
    QList<QPointer<QNetworkReply>> m_replies;
    QHash<QNetworkReply *, int> m_redirects;
    qint64 m_totalBytes = 0;
    // Fetched over https: no part of it, nor its endpoint, may be reached over http.
    bool m_secure = false;
    // The address the person configured: every document and the endpoint must have its scheme,
    // host and port, since the calls carry the password wherever the endpoint points.
    QUrl m_origin;
    bool m_finished = false;
};

} // namespace mirelo
