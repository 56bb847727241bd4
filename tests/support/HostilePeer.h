// HostilePeer: the loopback server as a hostile or broken image server: its handler scripts
// raw answers (redirects, lying lengths, bodies that trickle a byte at a time, bodies without
// end, answers held back), and what it leaves unanswered gets the services' single-document
// descriptions, or a 404 page. Every request is recorded.
#pragma once

#include "SoapTestServer.h"

namespace testing {

class HostilePeer : public LoopbackHttpServer {
public:
    explicit HostilePeer(QObject *parent = nullptr)
        : LoopbackHttpServer(parent) {}

    int posts() const { return countMethod("POST"); }

    // The single-document description of a service ("connexion" or "medecin") for this peer.
    QByteArray description(const QString &service) const {
        QByteArray doc = fixture(QStringLiteral("wsdl/%1-single.wsdl").arg(service));
        doc.replace("{{BASE}}", baseUrl().toUtf8());
        return doc;
    }

protected:
    HttpAnswer fallback(const HttpRequest &req) override {
        if (req.method == "GET" && req.target == "/ServiceConnexion.svc?wsdl")
            return HttpAnswer::xml(description(QStringLiteral("connexion")));
        if (req.method == "GET" && req.target == "/ServiceMedecin.svc?wsdl")
            return HttpAnswer::xml(description(QStringLiteral("medecin")));
        return HttpAnswer::xml("<html>not found</html>", 404);
    }
};

} // namespace testing
