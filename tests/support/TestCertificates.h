// TestCertificates: TLS certificates made by openssl in a temporary folder of their own, for a
// loopback server: a CA of this run, and server certificates for 127.0.0.1 that it signs, or that
// are wrong in one way (another host, self-signed, expired). Keys are EC P-256, valid two days.
// Each certificate `name` is the files <name>.pem and <name>.key; the CA is ca.pem.
#pragma once

#include "LoopbackHttpServer.h"

#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QStringList>
#include <QTemporaryDir>

namespace testing {

class TestCertificates {
public:
    enum Kind {
        SignedByCa, // for 127.0.0.1, signed by the CA
        WrongHost,  // for wrong.example, signed by the CA
        SelfSigned, // for 127.0.0.1, signed by itself
        Expired,    // for 127.0.0.1, signed by the CA, valid for a day years ago
    };

    // Whether openssl runs at all (scripts/setup.sh installs it).
    static bool opensslAvailable() {
        QProcess p;
        p.start(QStringLiteral("openssl"), {QStringLiteral("version")});
        return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    bool isValid() const { return m_dir.isValid(); }
    QString path(const QString &file) const { return m_dir.filePath(file); }
    QString caPath() const { return path(QStringLiteral("ca.pem")); }
    QString certPath(const QString &name) const { return path(name + QStringLiteral(".pem")); }
    QString keyPath(const QString &name) const { return path(name + QStringLiteral(".key")); }

    // The CA that signs the certificates below, trusted by the client for a test only.
    bool makeCa() {
        return openssl(
            QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + newKey() +
            QStringList{QStringLiteral("-keyout"), QStringLiteral("ca.key"), QStringLiteral("-out"),
                        QStringLiteral("ca.pem"), QStringLiteral("-days"), QStringLiteral("2"),
                        QStringLiteral("-subj"), QStringLiteral("/CN=Mirelo Test CA"),
                        QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"),
                        QStringLiteral("-addext"), QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")});
    }

    // A server certificate; all but SelfSigned need makeCa() first.
    bool make(const QString &name, Kind kind) {
        const bool wrongHost = kind == WrongHost;
        const QString subject =
            wrongHost ? QStringLiteral("/CN=wrong.example") : QStringLiteral("/CN=127.0.0.1");
        if (kind == SelfSigned)
            return openssl(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + newKey() +
                           QStringList{QStringLiteral("-keyout"), name + QStringLiteral(".key"),
                                       QStringLiteral("-out"), name + QStringLiteral(".pem"),
                                       QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                                       subject, QStringLiteral("-addext"),
                                       QStringLiteral("subjectAltName=IP:127.0.0.1")});
        const QString ext = name + QStringLiteral(".cnf");
        const QByteArray alt = wrongHost ? "DNS:wrong.example" : "IP:127.0.0.1";
        if (!write(ext,
                   "subjectAltName=" + alt + "\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n"))
            return false;
        if (!openssl(QStringList{QStringLiteral("req")} + newKey() +
                     QStringList{QStringLiteral("-keyout"), name + QStringLiteral(".key"),
                                 QStringLiteral("-out"), name + QStringLiteral(".csr"),
                                 QStringLiteral("-subj"), subject}))
            return false;
        if (kind == Expired) {
            // openssl ca is the one that takes explicit dates.
            return write(QStringLiteral("ca.cnf"),
                         "[ca]\ndefault_ca=test\n[test]\ndatabase=index.txt\nnew_certs_dir=.\n"
                         "serial=serial\ndefault_md=sha256\npolicy=any\nunique_subject=no\n"
                         "[any]\ncommonName=supplied\n") &&
                   (QFile::exists(path(QStringLiteral("index.txt"))) ||
                    write(QStringLiteral("index.txt"), "")) &&
                   (QFile::exists(path(QStringLiteral("serial"))) ||
                    write(QStringLiteral("serial"), "1000\n")) &&
                   openssl({QStringLiteral("ca"), QStringLiteral("-batch"), QStringLiteral("-notext"),
                            QStringLiteral("-config"), QStringLiteral("ca.cnf"), QStringLiteral("-cert"),
                            QStringLiteral("ca.pem"), QStringLiteral("-keyfile"), QStringLiteral("ca.key"),
                            QStringLiteral("-in"), name + QStringLiteral(".csr"), QStringLiteral("-out"),
                            name + QStringLiteral(".pem"), QStringLiteral("-startdate"),
                            QStringLiteral("20200101000000Z"), QStringLiteral("-enddate"),
                            QStringLiteral("20200102000000Z"), QStringLiteral("-extfile"), ext});
        }
        return openssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                        name + QStringLiteral(".csr"), QStringLiteral("-CA"), QStringLiteral("ca.pem"),
                        QStringLiteral("-CAkey"), QStringLiteral("ca.key"), QStringLiteral("-CAcreateserial"),
                        QStringLiteral("-out"), name + QStringLiteral(".pem"), QStringLiteral("-days"),
                        QStringLiteral("2"), QStringLiteral("-extfile"), ext});
    }

    // Gives a loopback server the certificate `name` and its key.
    bool serveWith(LoopbackHttpServer &server, const QString &name) const {
        QFile cert(certPath(name)), key(keyPath(name));
        if (!cert.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly))
            return false;
        const QSslCertificate c(&cert, QSsl::Pem);
        const QSslKey k(&key, QSsl::Ec, QSsl::Pem);
        if (c.isNull() || k.isNull())
            return false;
        server.setTls(c, k);
        return true;
    }

private:
    static QStringList newKey() {
        return {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    }
    bool openssl(const QStringList &args) const {
        QProcess p;
        p.setWorkingDirectory(m_dir.path());
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral("openssl"), args);
        const bool ok =
            p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        if (!ok)
            qWarning("openssl %s: %s", qPrintable(args.join(u' ')), p.readAll().constData());
        return ok;
    }
    bool write(const QString &name, const QByteArray &content) const {
        QFile f(path(name));
        return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
    }

    QTemporaryDir m_dir;
};

} // namespace testing
