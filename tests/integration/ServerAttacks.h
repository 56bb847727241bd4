// Attacks on mirelo-server as a client on loopback would make them, and the well-behaved client
// that fetches pictures meanwhile. Everything runs on the caller's event loop (no blocking
// waits), so an attack and the client go on together; attackers speak from loopback addresses
// of their own (127.0.0.2 and up), the client from 127.0.0.1. Shared by the attack table test
// and the benchmark of pictures served under attack.
#pragma once

#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>

namespace mirelo::testing {

// One answer read off a raw connection.
struct RawAnswer {
    int status = 0;                       // 0: the connection closed without an answer
    QMap<QByteArray, QByteArray> headers; // lower-case names; the last of each
    QByteArray body;
    QByteArray field(const QByteArray &name) const {
        const QRegularExpression re(
            QStringLiteral("<(?:[A-Za-z]+:)?%1>([^<]*)<").arg(QString::fromLatin1(name)));
        return re.match(QString::fromUtf8(body)).captured(1).toUtf8();
    }
};

// A raw HTTP/1.1 client connection from a chosen loopback address: requests are written as
// given, answers parsed in order (Content-Length bodies) and handed to a callback.
class RawConnection : public QObject {
public:
    RawConnection(const QString &from, const QUrl &server, QObject *parent = nullptr)
        : QObject(parent)
        , m_socket(new QTcpSocket(this)) {
        m_socket->bind(QHostAddress(from), 0);
        m_socket->connectToHost(QHostAddress(server.host()), quint16(server.port()));
        connect(m_socket, &QTcpSocket::readyRead, this, [this]() { readAnswers(); });
        connect(m_socket, &QTcpSocket::disconnected, this, [this]() {
            m_closed = true;
            while (!m_waiting.isEmpty())
                m_waiting.takeFirst()(RawAnswer());
        });
        connect(m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
            if (m_socket->state() == QAbstractSocket::UnconnectedState && !m_closed) {
                m_closed = true;
                while (!m_waiting.isEmpty())
                    m_waiting.takeFirst()(RawAnswer());
            }
        });
    }
    void send(const QByteArray &request, std::function<void(const RawAnswer &)> onAnswer = {}) {
        m_waiting.append(onAnswer ? std::move(onAnswer) : [](const RawAnswer &) {});
        m_socket->write(request);
    }
    void write(const QByteArray &bytes) { m_socket->write(bytes); }
    void close() { m_socket->abort(); }
    bool closed() const { return m_closed || m_socket->state() == QAbstractSocket::UnconnectedState; }
    QTcpSocket *socket() const { return m_socket; }

    static QByteArray soapRequest(const QUrl &server, const QString &service, const QString &operation,
                                  const QByteArray &body, const QByteArray &cookie = QByteArray()) {
        QByteArray r = "POST /" + service.toLatin1() +
                       ".svc HTTP/1.1\r\nHost: " + server.authority().toLatin1() +
                       "\r\nContent-Type: text/xml; charset=utf-8\r\nSOAPAction: \"http://tempuri.org/I" +
                       service.toLatin1() + '/' + operation.toLatin1() +
                       "\"\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
        if (!cookie.isEmpty())
            r += "Cookie: " + cookie + "\r\n";
        return r + "\r\n" + body;
    }
    static QByteArray getRequest(const QUrl &server, const QString &pathAndQuery) {
        return "GET " + pathAndQuery.toLatin1() + " HTTP/1.1\r\nHost: " + server.authority().toLatin1() +
               "\r\n\r\n";
    }

private:
    void readAnswers() {
        m_buffer += m_socket->readAll();
        for (;;) {
            const qsizetype end = m_buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            RawAnswer a;
            const QList<QByteArray> lines = m_buffer.left(end).split('\n');
            a.status = lines.value(0).split(' ').value(1).toInt();
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines.at(i).indexOf(':');
                if (colon > 0)
                    a.headers.insert(lines.at(i).left(colon).trimmed().toLower(),
                                     lines.at(i).mid(colon + 1).trimmed());
            }
            const qsizetype length = a.headers.value("content-length").toLongLong();
            if (m_buffer.size() < end + 4 + length)
                return;
            a.body = m_buffer.mid(end + 4, length);
            m_buffer.remove(0, end + 4 + length);
            if (a.status == 100)
                continue;
            if (!m_waiting.isEmpty())
                m_waiting.takeFirst()(a);
        }
    }

    QTcpSocket *m_socket;
    QByteArray m_buffer;
    QList<std::function<void(const RawAnswer &)>> m_waiting;
    bool m_closed = false;
};

// The well-behaved client: fetches pictures one after the other, as the viewer does, through a
// network access manager of its own, and counts them.
class PictureClient : public QObject {
public:
    explicit PictureClient(QStringList urls, QObject *parent = nullptr)
        : QObject(parent)
        , m_urls(std::move(urls)) {}
    // Fetches count pictures (count < 0: until stop()).
    void start(int count) {
        m_wanted = count;
        m_fetched = m_failed = 0;
        m_running = true;
        m_clock.start();
        next();
    }
    void stop() { m_running = false; }
    bool done() const { return !m_running && !m_inFlight; }
    int fetched() const { return m_fetched; }
    int failed() const { return m_failed; }
    qint64 elapsedMs() const { return m_elapsedMs; }
    QString lastError() const { return m_lastError; }

private:
    void next() {
        if (!m_running || (m_wanted >= 0 && m_fetched + m_failed >= m_wanted)) {
            m_running = false;
            m_elapsedMs = m_clock.elapsed();
            return;
        }
        QNetworkRequest request(QUrl(m_urls.at((m_fetched + m_failed) % m_urls.size())));
        request.setTransferTimeout(30000);
        m_inFlight = true;
        QNetworkReply *reply = m_nam.get(request);
        connect(reply, &QNetworkReply::finished, this, [this, reply]() {
            m_inFlight = false;
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            const QByteArray body = reply->readAll();
            if (status == 200 && body.startsWith("\xff\xd8")) {
                ++m_fetched;
            } else {
                ++m_failed;
                m_lastError = QString::number(status) + QLatin1Char(' ') + reply->errorString();
            }
            reply->deleteLater();
            m_elapsedMs = m_clock.elapsed();
            next();
        });
    }

    QNetworkAccessManager m_nam;
    QStringList m_urls;
    int m_wanted = 0, m_fetched = 0, m_failed = 0;
    bool m_running = false, m_inFlight = false;
    QElapsedTimer m_clock;
    qint64 m_elapsedMs = 0;
    QString m_lastError;
};

// What an attack needs to know of the server under attack.
struct Target {
    QUrl base;                        // http://127.0.0.1:PORT
    qint64 pid = 0;                   // for its memory
    QMap<QString, QString> passwords; // identifier -> password
    QString bigPicture;               // a signed address of a large picture (path and query)
    std::function<QByteArray(const QString &id, const QString &password)> patientEnvelope;
    std::function<QByteArray(const QString &number, const QString &birth)> examEnvelope;
    std::function<QByteArray(const QString &id, const QString &password)> medecinEnvelope;
};

// Resident memory of a process, in KiB (0 when unknown).
inline qint64 residentKiB(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// One attack: started, it runs on the event loop until finished() (or until stop() for the
// benchmark's endless runs); verdict() is empty when the server held, else what went wrong.
class Attack : public QObject {
public:
    explicit Attack(Target target)
        : m_target(std::move(target)) {}
    virtual void start() = 0;
    virtual bool finished() const { return m_finished; }
    virtual void stop() {
        for (RawConnection *c : std::as_const(m_connections))
            c->close();
        m_finished = true;
    }
    QString verdict() const { return m_problems.join(QStringLiteral("; ")); }

protected:
    RawConnection *open(const QString &from) {
        auto *c = new RawConnection(from, m_target.base, this);
        m_connections.append(c);
        return c;
    }
    void problem(const QString &text) { m_problems.append(text); }
    void finish() { m_finished = true; }
    QByteArray soap(const QString &service, const QString &operation, const QByteArray &body,
                    const QByteArray &cookie = QByteArray()) const {
        return RawConnection::soapRequest(m_target.base, service, operation, body, cookie);
    }

    Target m_target;
    QList<QPointer<RawConnection>> m_connections;
    QStringList m_problems;
    std::atomic<bool> m_finished{false}; // read from another thread by the benchmark
};

// Exam sign-ins that hold one of the two codes and try values of the other one after the other:
// exam numbers with a known birth date, or birth dates with a known exam number. From the sixth
// failure on, each try waits longer, whatever value it carries; the patient at another address is
// not held.
class ExamSignInGuessing : public Attack {
public:
    enum class Rotating { Number, BirthDate };
    ExamSignInGuessing(Target target, Rotating rotating)
        : Attack(std::move(target))
        , m_rotating(rotating) {}
    void start() override {
        m_guesser = open(QStringLiteral("127.0.0.2"));
        guess(0);
    }

private:
    void guess(int i) {
        if (i >= 8)
            return rightFromElsewhere();
        const bool numbers = m_rotating == Rotating::Number;
        const QString number = numbers ? QString::number(1989100 + i) : QStringLiteral("1989021");
        const QString birth = numbers ? QStringLiteral("14/03/1957")
                                      : QDate(1957, 3, 1).addDays(i).toString(QStringLiteral("dd/MM/yyyy"));
        m_guesser->send(soap(QStringLiteral("ServiceConnexion"), QStringLiteral("ConnexionExamen"),
                             m_target.examEnvelope(number, birth)),
                        [this, i](const RawAnswer &a) {
                            const int delay = a.headers.value("x-sign-in-delay-ms").toInt();
                            if (a.field("m_CodeRet") != "RET_WRONG_ID")
                                problem(QStringLiteral("guess %1 answered %2")
                                            .arg(i)
                                            .arg(QString::fromUtf8(a.field("m_CodeRet"))));
                            if (i < 5 && delay != 0)
                                problem(QStringLiteral("guess %1 was slowed down already").arg(i));
                            if (i >= 5 && delay < (250 << (i - 5)))
                                problem(QStringLiteral("guess %1 waited only %2 ms").arg(i).arg(delay));
                            if (!m_finished)
                                guess(i + 1);
                        });
    }
    void rightFromElsewhere() {
        open(QStringLiteral("127.0.0.3"))
            ->send(soap(QStringLiteral("ServiceConnexion"), QStringLiteral("ConnexionExamen"),
                        m_target.examEnvelope(QStringLiteral("1989021"), QStringLiteral("14/03/1957"))),
                   [this](const RawAnswer &a) {
                       if (a.field("m_CodeRet") != "RET_OK" || a.headers.value("x-sign-in-delay-ms") != "0")
                           problem(QStringLiteral("the patient at another address was held up"));
                       finish();
                   });
    }
    Rotating m_rotating;
    RawConnection *m_guesser = nullptr;
};

// A flood of sign-ins: connections from the given addresses, each sending the next attempt as
// soon as the last one is answered (or a new connection when the server closed it).
class SignInFlood : public Attack {
public:
    SignInFlood(Target target, QStringList from, int perAddress, bool unknownOnly)
        : Attack(std::move(target))
        , m_from(std::move(from))
        , m_perAddress(perAddress)
        , m_unknownOnly(unknownOnly) {}
    void start() override {
        for (const QString &address : std::as_const(m_from))
            for (int i = 0; i < m_perAddress; ++i)
                next(open(address), address);
    }
    bool finished() const override { return false; }

private:
    void next(RawConnection *c, const QString &address) {
        if (m_finished)
            return;
        if (c->closed())
            c = open(address);
        const int n = ++m_sent;
        const QByteArray body =
            m_unknownOnly || n % 2
                ? m_target.patientEnvelope(QStringLiteral("NOBODY-%1").arg(n), QStringLiteral("x"))
                : m_target.medecinEnvelope(QStringLiteral("dr.morel"), QStringLiteral("guess%1").arg(n));
        c->send(soap(m_unknownOnly || n % 2 ? QStringLiteral("ServiceConnexion")
                                            : QStringLiteral("ServiceMedecin"),
                     m_unknownOnly || n % 2 ? QStringLiteral("ConnexionPatient")
                                            : QStringLiteral("ConnexionMedecin"),
                     body),
                [this, c, address](const RawAnswer &) {
                    QTimer::singleShot(0, this, [this, c, address]() { next(c, address); });
                });
    }
    QStringList m_from;
    int m_perAddress;
    bool m_unknownOnly;
    int m_sent = 0;
};

// Unknown identifiers signed in with from 8 addresses over 64 connections each, without pause:
// a doctor at another address still signs in, every time (his attempts are taken in turn with
// each address's, never refused for the crowd of the others).
class AnonymousSignInFlood : public Attack {
public:
    using Attack::Attack;
    void start() override {
        QStringList from;
        for (int i = 0; i < 8; ++i)
            from << QStringLiteral("127.0.0.%1").arg(20 + i);
        m_flood = new SignInFlood(m_target, from, 64, true);
        m_flood->setParent(this);
        m_flood->start();
        QTimer::singleShot(1000, this, [this]() { doctor(0); });
    }
    void stop() override {
        if (m_flood)
            m_flood->stop();
        Attack::stop();
    }

private:
    void doctor(int i) {
        if (i >= 5) {
            m_flood->stop();
            return finish();
        }
        open(QStringLiteral("127.0.0.9"))
            ->send(soap(QStringLiteral("ServiceMedecin"), QStringLiteral("ConnexionMedecin"),
                        m_target.medecinEnvelope(QStringLiteral("dr.valmont"),
                                                 m_target.passwords.value(QStringLiteral("dr.valmont")))),
                   [this, i](const RawAnswer &a) {
                       if (a.status != 200 || a.field("m_CodeRet") != "RET_OK")
                           problem(QStringLiteral("the doctor's sign-in %1 answered HTTP %2 %3")
                                       .arg(i)
                                       .arg(a.status)
                                       .arg(QString::fromUtf8(a.field("m_CodeRet"))));
                       if (!m_finished)
                           doctor(i + 1);
                   });
    }
    QPointer<SignInFlood> m_flood;
};

// Five wrong passwords, then many attempts opened at once, most closed right away: one address
// holds only a few waiting attempts (the others kept open are refused), and the right password
// from the patient's own address, sent once the server has refused those, signs in without
// waiting.
class SignInLockout : public Attack {
public:
    using Attack::Attack;
    void start() override {
        m_attacker = open(QStringLiteral("127.0.0.2"));
        wrong(0);
    }

private:
    static constexpr int kFlood = 60, kKeptOpen = 20;
    QByteArray attempt(const QString &password) const {
        return soap(QStringLiteral("ServiceConnexion"), QStringLiteral("ConnexionPatient"),
                    m_target.patientEnvelope(QStringLiteral("EX-2026070"), password));
    }
    void wrong(int i) {
        if (i >= 5)
            return flood();
        m_attacker->send(attempt(QStringLiteral("wrong%1").arg(i)), [this, i](const RawAnswer &) {
            if (!m_finished)
                wrong(i + 1);
        });
    }
    void flood() {
        for (int i = 0; i < kFlood; ++i) {
            RawConnection *c = open(QStringLiteral("127.0.0.2"));
            const bool keep = i < kKeptOpen;
            c->send(attempt(QStringLiteral("flood%1").arg(i)), [this, keep](const RawAnswer &a) {
                if (!keep)
                    return;
                ++m_answered;
                if (a.status == 429)
                    ++m_refused;
                settle();
            });
            if (!keep)
                QTimer::singleShot(50, c, [c]() { c->close(); });
        }
    }
    // Each answer to an attempt kept open: once those beyond what one address may hold are
    // refused, the right password goes; when every one kept open has an answer and too few were
    // refused, the server held too many.
    void settle() {
        if (m_rightSent)
            return;
        if (m_refused < kKeptOpen - kMayWait) {
            if (m_answered == kKeptOpen) {
                problem(QStringLiteral("only %1 waiting attempts were refused").arg(m_refused));
                finish();
            }
            return;
        }
        m_rightSent = true;
        open(QStringLiteral("127.0.0.1"))
            ->send(attempt(m_target.passwords.value(QStringLiteral("EX-2026070"))),
                   [this](const RawAnswer &a) {
                       if (a.field("m_CodeRet") != "RET_OK")
                           problem(QStringLiteral("the right password was refused: ") +
                                   QString::fromUtf8(a.field("m_CodeRet")));
                       if (a.headers.value("x-sign-in-delay-ms") != "0")
                           problem(QStringLiteral("the right password waited ") +
                                   QString::fromLatin1(a.headers.value("x-sign-in-delay-ms")) +
                                   QStringLiteral(" ms"));
                       finish();
                   });
    }
    // At most this many attempts of one address may wait at once.
    static constexpr int kMayWait = 8;
    RawConnection *m_attacker = nullptr;
    int m_answered = 0, m_refused = 0;
    bool m_rightSent = false;
};

// One connection pipelines thousands of GETs of a large picture and never reads: the server's
// memory stays bounded. The memory is read once the server has shown that it went on with other
// work after the flood reached it: the large picture fetched a few times, one after the other,
// on another connection (each answer takes the server's one HTTP thread through many turns, each
// a chance to read more of the flood). A server without a bound has queued hundreds of answers
// by then.
class PipelinedNeverRead : public Attack {
public:
    using Attack::Attack;
    void start() override {
        m_before = residentKiB(m_target.pid);
        RawConnection *c = open(QStringLiteral("127.0.0.2"));
        c->socket()->setReadBufferSize(4096);
        disconnect(c->socket(), &QTcpSocket::readyRead, nullptr, nullptr); // never read
        const QByteArray one = RawConnection::getRequest(m_target.base, m_target.bigPicture);
        QByteArray all;
        for (int i = 0; i < 3000; ++i)
            all += one;
        c->write(all);
        // The first bytes of the flood in the kernel: the server has them to read.
        connect(c->socket(), &QTcpSocket::bytesWritten, this, [this]() {
            if (!m_probe) {
                m_probe = open(QStringLiteral("127.0.0.3"));
                probe(0);
            }
        });
    }

private:
    static constexpr int kProbes = 12;
    void probe(int i) {
        if (i == kProbes) {
            const qint64 grown = residentKiB(m_target.pid) - m_before;
            if (grown > 128 * 1024)
                problem(QStringLiteral("the server grew by %1 MiB").arg(grown / 1024));
            return finish();
        }
        m_probe->send(
            RawConnection::getRequest(m_target.base, m_target.bigPicture), [this, i](const RawAnswer &a) {
                if (a.status != 200) {
                    problem(QStringLiteral("the picture fetched meanwhile was answered %1").arg(a.status));
                    return finish();
                }
                probe(i + 1);
            });
    }
    qint64 m_before = 0;
    RawConnection *m_probe = nullptr;
};

// One SOAP request of about 1 MB with 100,000 attributes on its envelope: refused at once, and
// nobody else waits for it.
class AttributeFlood : public Attack {
public:
    using Attack::Attack;
    void start() override {
        static const QByteArray body = [] {
            QByteArray attributes;
            for (int i = 0; i < 100000; ++i)
                attributes += " a" + QByteArray::number(i) + "=\"\"";
            return "<?xml version=\"1.0\"?><s:Envelope "
                   "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"" +
                   attributes + "><s:Body/></s:Envelope>";
        }();
        open(QStringLiteral("127.0.0.2"))
            ->send(soap(QStringLiteral("ServiceConnexion"), QStringLiteral("ConnexionPatient"), body),
                   [this](const RawAnswer &a) {
                       if (a.status != 500 || !a.body.contains("attributes"))
                           problem(QStringLiteral("the flood was answered %1").arg(a.status));
                       finish();
                   });
    }
};

// Hundreds of clients that send an unfinished head a byte a second: each is cut off after the
// head time-out, and one address holds only so many connections; idle keep-alive connections are
// closed after theirs.
class SlowHeads : public Attack {
public:
    using Attack::Attack;
    static constexpr int kClients = 300, kIdle = 20;
    static constexpr int kMaxSeconds = 20;
    void start() override {
        for (int i = 0; i < kClients; ++i)
            open(QStringLiteral("127.0.0.2"))
                ->write("GET /ServiceConnexion.svc?wsdl HTTP/1.1\r\nHost: x\r\nX-Slow: ");
        // And keep-alive connections that stay idle after one answer.
        for (int i = 0; i < kIdle; ++i)
            open(QStringLiteral("127.0.0.3"))
                ->send(RawConnection::getRequest(m_target.base, QStringLiteral("/ServiceConnexion.svc")));
        m_clock.start();
        m_tick = new QTimer(this);
        connect(m_tick, &QTimer::timeout, this, [this]() {
            int open = 0;
            for (qsizetype i = 0; i < m_connections.size(); ++i) {
                RawConnection *c = m_connections.at(i);
                if (c && !c->closed()) {
                    if (i < kClients)
                        c->write("x");
                    ++open;
                }
            }
            if (open == 0) {
                m_tick->stop();
                finish();
            } else if (m_clock.elapsed() > kMaxSeconds * 1000) {
                problem(QStringLiteral("%1 slow or idle clients are still connected after %2 s")
                            .arg(open)
                            .arg(kMaxSeconds));
                m_tick->stop();
                Attack::stop();
            }
        });
        m_tick->start(1000);
    }

private:
    QTimer *m_tick = nullptr;
    QElapsedTimer m_clock;
};

// Many doctors sign in at once (each costs a key derivation): every one is answered, signed in
// or told to come back.
class ConcurrentSignIns : public Attack {
public:
    using Attack::Attack;
    static constexpr int kConnections = 500, kPerConnection = 1;
    void start() override {
        const QByteArray request =
            soap(QStringLiteral("ServiceMedecin"), QStringLiteral("ConnexionMedecin"),
                 m_target.medecinEnvelope(QStringLiteral("dr.morel"),
                                          m_target.passwords.value(QStringLiteral("dr.morel"))));
        for (int i = 0; i < kConnections; ++i) {
            // Spread over a few addresses, as phones behind several networks.
            RawConnection *c = open(QStringLiteral("127.0.0.%1").arg(2 + i % 5));
            for (int j = 0; j < kPerConnection; ++j)
                c->send(request, [this](const RawAnswer &a) {
                    // Signed in, or told cleanly to come back (more than the workers can take
                    // in the time a call may wait); never a connection dropped without answer.
                    if (a.status == 503 && a.headers.contains("retry-after"))
                        ++m_busy;
                    else if (a.status != 200 || a.field("m_CodeRet") != "RET_OK")
                        ++m_failed;
                    if (++m_answered == kConnections * kPerConnection) {
                        if (m_failed > 0)
                            problem(QStringLiteral("%1 sign-ins failed").arg(m_failed));
                        if (m_busy == m_answered)
                            problem(QStringLiteral("no sign-in went through"));
                        finish();
                    }
                });
        }
    }

private:
    int m_answered = 0, m_failed = 0, m_busy = 0;
};

// Requests whose body length is ambiguous (request smuggling): refused with 400.
class AmbiguousLength : public Attack {
public:
    AmbiguousLength(Target target, QByteArray lengthHeaders)
        : Attack(std::move(target))
        , m_headers(std::move(lengthHeaders)) {}
    void start() override {
        const QByteArray request =
            "POST /ServiceConnexion.svc HTTP/1.1\r\nHost: " + m_target.base.authority().toLatin1() +
            "\r\nContent-Type: text/xml\r\n" + m_headers + "\r\n0\r\n\r\n";
        open(QStringLiteral("127.0.0.2"))->send(request, [this](const RawAnswer &a) {
            if (a.status != 400)
                problem(QStringLiteral("answered %1 instead of 400").arg(a.status));
            finish();
        });
    }

private:
    QByteArray m_headers;
};

// Guessed picture paths and WADO objects, without any sign-in: none is served.
class GuessedPictures : public Attack {
public:
    using Attack::Attack;
    void start() override {
        RawConnection *c = open(QStringLiteral("127.0.0.2"));
        QStringList paths;
        for (int exam = 1; exam <= 14; ++exam)
            for (int series = 1; series <= 3; ++series)
                for (int n = 1; n <= 4; ++n)
                    paths.append(QStringLiteral("/images/X%1/S%2/%3.jpg")
                                     .arg(exam, 4, 10, QLatin1Char('0'))
                                     .arg(series)
                                     .arg(n));
        for (int n = 1; n <= 8; ++n)
            paths.append(
                QStringLiteral("/wado?requestType=WADO&studyUID=2.25.8145209.9&seriesUID=2.25.8145209.9.1"
                               "&objectUID=2.25.8145209.9.1.%1&contentType=image%2Fjpeg")
                    .arg(n));
        m_left = int(paths.size());
        for (const QString &p : std::as_const(paths))
            c->send(RawConnection::getRequest(m_target.base, p), [this, p](const RawAnswer &a) {
                if (a.status == 200)
                    problem(QStringLiteral("served ") + p);
                if (--m_left == 0)
                    finish();
            });
    }

private:
    int m_left = 0;
};

inline QStringList attackNames() {
    return {QStringLiteral("exam number guessing"), QStringLiteral("birth date guessing"),
            QStringLiteral("sign-in lockout"), QStringLiteral("pipelined pictures never read"),
            QStringLiteral("attribute flood"), QStringLiteral("slow heads"),
            QStringLiteral("concurrent sign-ins"), QStringLiteral("two Content-Length headers"),
            QStringLiteral("Content-Length with chunked"), QStringLiteral("guessed picture paths"),
            // Last: what the flood's connections and derivations leave behind for a while would
            // count against the memory bound of the pipelined pictures.
            QStringLiteral("anonymous sign-in flood")};
}

inline std::unique_ptr<Attack> makeAttack(const QString &name, const Target &target) {
    if (name == QStringLiteral("exam number guessing"))
        return std::make_unique<ExamSignInGuessing>(target, ExamSignInGuessing::Rotating::Number);
    if (name == QStringLiteral("birth date guessing"))
        return std::make_unique<ExamSignInGuessing>(target, ExamSignInGuessing::Rotating::BirthDate);
    if (name == QStringLiteral("anonymous sign-in flood"))
        return std::make_unique<AnonymousSignInFlood>(target);
    if (name == QStringLiteral("sign-in lockout"))
        return std::make_unique<SignInLockout>(target);
    if (name == QStringLiteral("pipelined pictures never read"))
        return std::make_unique<PipelinedNeverRead>(target);
    if (name == QStringLiteral("attribute flood"))
        return std::make_unique<AttributeFlood>(target);
    if (name == QStringLiteral("slow heads"))
        return std::make_unique<SlowHeads>(target);
    if (name == QStringLiteral("concurrent sign-ins"))
        return std::make_unique<ConcurrentSignIns>(target);
    if (name == QStringLiteral("two Content-Length headers"))
        return std::make_unique<AmbiguousLength>(target, "Content-Length: 5\r\nContent-Length: 0\r\n");
    if (name == QStringLiteral("Content-Length with chunked"))
        return std::make_unique<AmbiguousLength>(target,
                                                 "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n");
    if (name == QStringLiteral("guessed picture paths"))
        return std::make_unique<GuessedPictures>(target);
    return nullptr;
}

} // namespace mirelo::testing
