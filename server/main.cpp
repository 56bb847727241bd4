// mirelo-server: the reference image server. `init DIR` writes a demo data set, `serve DIR`
// serves it over HTTP (or HTTPS with a certificate and key) on loopback unless told otherwise.
#include "DemoDataSet.h"
#include "ImageServer.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>

#include <cstdio>

#include <sys/resource.h>

using namespace Qt::StringLiterals;
using namespace mirelo::server;

namespace {

// The usage on stderr with status 2 for a wrong command line; on stdout with status 0 when asked
// for (--help, -h).
int usage(FILE *to = stderr) {
    std::fprintf(to,
                 "usage: mirelo-server init DIR\n"
                 "       mirelo-server serve DIR [--listen ADDRESS:PORT] [--tls-cert FILE --tls-key FILE]\n"
                 "                               [--trusted-proxy ADDRESS]...\n"
                 "ADDRESS:PORT defaults to 127.0.0.1:8080; port 0 picks a free port. The first line\n"
                 "printed by serve is the bound address, for example: listening http://127.0.0.1:8080\n"
                 "--trusted-proxy: a load balancer in front of the server; its requests are taken as\n"
                 "from the client that X-Forwarded-For names, over the scheme of X-Forwarded-Proto\n"
                 "       mirelo-server --help   prints this text\n");
    return to == stderr ? 2 : 0;
}

// Every client holds a file descriptor: take what the system allows (up to a sane bound).
void raiseFileLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return;
    const rlim_t wanted =
        limit.rlim_max == RLIM_INFINITY ? rlim_t(65536) : std::min<rlim_t>(limit.rlim_max, 65536);
    if (limit.rlim_cur < wanted) {
        limit.rlim_cur = wanted;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

int fail(const QString &message) {
    std::fprintf(stderr, "mirelo-server: %s\n", qPrintable(message));
    return 1;
}

QByteArray readFile(const QString &path, QString *error) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = u"cannot read "_s + path;
        return QByteArray();
    }
    return f.read(1 << 20);
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"mirelo-server"_s);
    const QStringList args = app.arguments();
    for (const QString &a : args.mid(1))
        if (a == u"--help" || a == u"-h")
            return usage(stdout);
    if (args.size() < 3)
        return usage();
    const QString command = args.at(1), dir = args.at(2);
    if (dir.startsWith(u'-')) // an option where the folder goes: never a folder named after it
        return usage();

    if (command == u"init") {
        if (args.size() != 3)
            return usage();
        QTextStream out(stdout);
        const QString error = DemoDataSet::create(dir, out);
        return error.isEmpty() ? 0 : fail(error);
    }
    if (command != u"serve")
        return usage();

    QString listen = u"127.0.0.1:8080"_s, certFile, keyFile;
    QList<QHostAddress> trustedProxies;
    for (int i = 3; i < args.size(); ++i) {
        const QString &a = args.at(i);
        if (i + 1 >= args.size())
            return usage();
        if (a == u"--listen")
            listen = args.at(++i);
        else if (a == u"--tls-cert")
            certFile = args.at(++i);
        else if (a == u"--tls-key")
            keyFile = args.at(++i);
        else if (a == u"--trusted-proxy") {
            const QHostAddress proxy(args.at(++i));
            if (proxy.isNull())
                return fail(u"--trusted-proxy wants an IP address, got "_s + args.at(i));
            trustedProxies.append(proxy);
        } else
            return usage();
    }
    if (certFile.isEmpty() != keyFile.isEmpty())
        return fail(u"--tls-cert and --tls-key go together"_s);
    if (!QFileInfo(dir + u"/mirelo.sqlite"_s).isFile())
        return fail(dir +
                    u" holds no complete data set (no mirelo.sqlite); create it with: mirelo-server init "_s +
                    dir);
    // The data folder and its store are the owner's only, whatever made them.
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile::setPermissions(dir + u"/mirelo.sqlite"_s, QFile::ReadOwner | QFile::WriteOwner);

    const qsizetype colon = listen.lastIndexOf(u':');
    bool portOk = false;
    const uint port = colon > 0 ? listen.mid(colon + 1).toUInt(&portOk) : 0;
    QString host = colon > 0 ? listen.left(colon) : QString();
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
    const QHostAddress address(host == u"localhost" ? u"127.0.0.1"_s : host);
    if (!portOk || port > 65535 || address.isNull())
        return fail(u"--listen wants ADDRESS:PORT, for example 127.0.0.1:8080, got "_s + listen);

    std::optional<QSslConfiguration> tls;
    if (!certFile.isEmpty()) {
        QString error;
        const QByteArray certPem = readFile(certFile, &error);
        const QByteArray keyPem = error.isEmpty() ? readFile(keyFile, &error) : QByteArray();
        if (!error.isEmpty())
            return fail(error);
        const QList<QSslCertificate> chain = QSslCertificate::fromData(certPem, QSsl::Pem);
        QSslKey key(keyPem, QSsl::Rsa, QSsl::Pem);
        if (key.isNull())
            key = QSslKey(keyPem, QSsl::Ec, QSsl::Pem);
        if (chain.isEmpty() || key.isNull())
            return fail(u"cannot read the certificate or the key (PEM expected)"_s);
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificateChain(chain);
        config.setPrivateKey(key);
        // Clients are asked for no certificate of their own: the server side of a TLS socket only
        // queries one by default and never requires it.
        tls = config;
    }

    raiseFileLimit();
    ImageServer server(dir);
    server.setTrustedProxies(trustedProxies);
    QString error = server.prepare();
    if (!error.isEmpty())
        return fail(error);
    const quint16 bound = server.start(address, quint16(port), tls ? &*tls : nullptr, &error);
    if (bound == 0)
        return fail(u"cannot listen on "_s + listen + u": "_s + error);
    const QString shownHost = address.protocol() == QAbstractSocket::IPv6Protocol
                                  ? u'[' + address.toString() + u']'
                                  : address.toString();
    std::printf("listening %s://%s:%u\n", tls ? "https" : "http", qPrintable(shownHost), unsigned(bound));
    std::fflush(stdout);
    return app.exec();
}
