// parseHttpHead: the request heads the server takes, and the status and text it refuses the
// others with, without a socket.
#include "HttpHead.h"

#include <QtTest>

using namespace mirelo::server;
using namespace Qt::StringLiterals;

// Qt Test runs each private slot as a test, and a slot whose name ends in _data fills the table
// that the slot of the same name is then run over, once per row. The accepted and refused tables
// go through parseHttpHead as a whole, while canonicalPaths and loggedPath call the HttpHead
// functions directly, so a broken path rule shows up apart from the rest of the parsing.
class TestHttpHead : public QObject {
    Q_OBJECT
private slots:
    void accepted_data();
    void accepted();
    void refused_data();
    void refused();
    void tooManyHeaderLines();
    void canonicalPaths_data();
    void canonicalPaths();
    void loggedPath_data();
    void loggedPath();
};

namespace {
// This is 1048576 bytes. The rows at the bound and one past it spell 1048576 and 1048577 out in
// their header text, so they have to change along with this constant.
constexpr qint64 kMaxBody = 1 << 20;
// A head as it arrives, without the blank line that ends it.
QByteArray head(const QByteArray &lines) {
    QByteArray out = lines;
    // Every LF becomes CRLF, so rows can be written with plain \n. A row that needs a bare LF has
    // to be built without this helper; a lone \r in the text is left as it is.
    out.replace("\n", "\r\n");
    return out;
}
} // namespace

// The values of a row must follow the order and the exact types of these columns, which is why
// plain numbers are wrapped in qint64.
void TestHttpHead::accepted_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("query");
    QTest::addColumn<qint64>("bodyLength");
    QTest::addColumn<bool>("closeAfter");
    QTest::addColumn<bool>("expectsContinue");
    QTest::newRow("a GET") << head("GET /images/X0001/S2/1.jpg HTTP/1.1\nHost: a") << "GET"_ba
                           << u"/images/X0001/S2/1.jpg"_s << QString() << qint64(0) << false << false;
    // The path and the query are treated differently: the path is decoded, while %2E stays as
    // three characters in rawQuery.
    QTest::newRow("a query kept as sent")
        << head("GET /wado?requestType=WADO&objectUID=1.2%2E3 HTTP/1.1\nHost: a") << "GET"_ba << u"/wado"_s
        << u"requestType=WADO&objectUID=1.2%2E3"_s << qint64(0) << false << false;
    QTest::newRow("an encoded space decoded once")
        << head("GET /images/a%20b.jpg HTTP/1.1") << "GET"_ba << u"/images/a b.jpg"_s << QString()
        << qint64(0) << false << false;
    // The two escaped bytes C3 A9 become the single character é, so escapes are decoded to bytes
    // first and read as UTF-8 afterwards.
    QTest::newRow("UTF-8 in the path") << head("GET /images/%C3%A9.jpg HTTP/1.1") << "GET"_ba
                                       << u"/images/é.jpg"_s << QString() << qint64(0) << false << false;
    QTest::newRow("a POST with its length")
        << head("POST /ServiceConnexion.svc HTTP/1.1\nContent-Type: text/xml\nContent-Length: 1234")
        << "POST"_ba << u"/ServiceConnexion.svc"_s << QString() << qint64(1234) << false << false;
    // The bound is inclusive: a length equal to kMaxBody passes, and the refused table holds the
    // length one byte larger.
    QTest::newRow("the length at the bound") << head("POST /s HTTP/1.1\nContent-Length: 1048576") << "POST"_ba
                                             << u"/s"_s << QString() << qint64(kMaxBody) << false << false;
    QTest::newRow("header names in any case, values trimmed")
        << head("POST /s HTTP/1.1\ncOnTeNt-LeNgTh:   7  ") << "POST"_ba << u"/s"_s << QString() << qint64(7)
        << false << false;
    QTest::newRow("close asked") << head("GET / HTTP/1.1\nConnection: close") << "GET"_ba << u"/"_s
                                 << QString() << qint64(0) << true << false;
    // Without a Connection header the version decides: 1.0 closes and 1.1 stays open. The rows on
    // either side show the header overriding each default.
    QTest::newRow("HTTP/1.0 closes by default")
        << head("GET / HTTP/1.0") << "GET"_ba << u"/"_s << QString() << qint64(0) << true << false;
    QTest::newRow("HTTP/1.0 kept alive") << head("GET / HTTP/1.0\nConnection: Keep-Alive") << "GET"_ba
                                         << u"/"_s << QString() << qint64(0) << false << false;
    QTest::newRow("100-continue") << head("POST /s HTTP/1.1\nContent-Length: 10\nExpect: 100-Continue")
                                  << "POST"_ba << u"/s"_s << QString() << qint64(10) << false << true;
}

void TestHttpHead::accepted() {
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QString, query);
    QFETCH(qint64, bodyLength);
    QFETCH(bool, closeAfter);
    QFETCH(bool, expectsContinue);
    const auto parsed = parseHttpHead(bytes, kMaxBody);
    // The reads through parsed-> below need a parsed head. On failure QVERIFY2 leaves the slot
    // here and prints the parser's own text.
    QVERIFY2(parsed.ok(), qPrintable(parsed.error()));
    QCOMPARE(parsed->method, method);
    QCOMPARE(parsed->path, path);
    QCOMPARE(parsed->rawQuery, query);
    QCOMPARE(parsed->bodyLength, bodyLength);
    QCOMPARE(parsed->closeAfter, closeAfter);
    QCOMPARE(parsed->expectsContinue, expectsContinue);
}

void TestHttpHead::refused_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");
    // Built without head(), which would turn the LF into CRLF and make the request a good one.
    QTest::newRow("a bare LF") << QByteArray("GET / HTTP/1.1\nHost: a") << 400
                               << u"The request head has a line without CRLF."_s;
    QTest::newRow("a CR inside a line") << head("GET / HTTP/1.1\nHost: a\rb") << 400
                                        << u"The request head holds a stray control character."_s;
    // The _ba suffix matters: with a plain literal, + '\0' would be pointer arithmetic by zero and
    // no NUL would be added.
    QTest::newRow("a NUL") << head("GET / HTTP/1.1\nHost: a"_ba + '\0') << 400
                           << u"The request head holds a stray control character."_s;
    QTest::newRow("a folded line") << head("GET / HTTP/1.1\nX-A: 1\n 2") << 400
                                   << u"Folded header lines are not accepted."_s;
    QTest::newRow("no colon") << head("GET / HTTP/1.1\nHost a") << 400 << u"A header line is malformed."_s;
    QTest::newRow("a space in the name")
        << head("GET / HTTP/1.1\nX A: 1") << 400 << u"A header line is malformed."_s;
    QTest::newRow("an empty name") << head("GET / HTTP/1.1\n: 1") << 400 << u"A header line is malformed."_s;
    QTest::newRow("an empty head") << QByteArray() << 400 << u"The request line is malformed."_s;
    QTest::newRow("two parts") << head("GET /") << 400 << u"The request line is malformed."_s;
    QTest::newRow("two spaces") << head("GET  / HTTP/1.1") << 400 << u"The request line is malformed."_s;
    QTest::newRow("a lower-case method")
        << head("get / HTTP/1.1") << 400 << u"The request line is malformed."_s;
    QTest::newRow("HTTP/2.0") << head("GET / HTTP/2.0") << 505
                              << u"Only HTTP/1.1 and HTTP/1.0 are spoken here."_s;
    QTest::newRow("a fragment") << head("GET /a?b#c HTTP/1.1") << 400
                                << u"The request target is malformed."_s;
    // The same two bytes are accepted when they come escaped as %C3%A9; sent raw they are refused
    // before the path is looked at.
    QTest::newRow("a byte above ASCII")
        << head("GET /\xc3\xa9 HTTP/1.1") << 400 << u"The request target is malformed."_s;
    QTest::newRow("a relative target")
        << head("GET images/1.jpg HTTP/1.1") << 400 << u"The request path is not in its canonical form."_s;
    // Decoded, this would be /images/../x, a path that climbs out of /images.
    QTest::newRow("an encoded dot-dot") << head("GET /images/%2e%2e/x HTTP/1.1") << 400
                                        << u"The request path is not in its canonical form."_s;
    QTest::newRow("a length that is no number")
        << head("POST /s HTTP/1.1\nContent-Length: 12a") << 400 << u"The Content-Length is not a number."_s;
    QTest::newRow("a negative length")
        << head("POST /s HTTP/1.1\nContent-Length: -1") << 400 << u"The Content-Length is not a number."_s;
    QTest::newRow("an empty length") << head("POST /s HTTP/1.1\nContent-Length:") << 400
                                     << u"The Content-Length is not a number."_s;
    // The value would fit a qint64 and is far above kMaxBody, yet the answer is 400 and not 413: a
    // number this long is refused as a number before it is compared with the bound.
    QTest::newRow("a length of 13 digits") << head("POST /s HTTP/1.1\nContent-Length: 1000000000000") << 400
                                           << u"The Content-Length is not a number."_s;
    // The two values agree and the request is still refused, so repeated lengths are not merged.
    QTest::newRow("two lengths") << head("POST /s HTTP/1.1\nContent-Length: 1\nContent-Length: 1") << 400
                                 << u"The request has more than one Content-Length."_s;
    // The pair gets 400, while chunked alone gets 411 in the next row, so the conflict has to be
    // noticed before the missing length is reported.
    QTest::newRow("a length and chunked")
        << head("POST /s HTTP/1.1\nContent-Length: 1\nTransfer-Encoding: chunked") << 400
        << u"The request has both a Content-Length and a transfer coding."_s;
    QTest::newRow("chunked alone") << head("POST /s HTTP/1.1\nTransfer-Encoding: chunked") << 411
                                   << u"Send the body with a Content-Length."_s;
    QTest::newRow("a byte past the bound")
        << head("POST /s HTTP/1.1\nContent-Length: 1048577") << 413 << u"The request is too large."_s;
    QTest::newRow("another expectation")
        << head("POST /s HTTP/1.1\nExpect: 200-ok") << 417 << u"Only 100-continue is understood."_s;
}

void TestHttpHead::refused() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, status);
    QFETCH(QString, text);
    const auto parsed = parseHttpHead(bytes, kMaxBody);
    QVERIFY(!parsed.ok());
    // Status and text are both compared exactly, so rewording a refusal in the parser means
    // changing its row here.
    QCOMPARE(parsed.errorCode(), status);
    QCOMPARE(parsed.error(), text);
}

void TestHttpHead::tooManyHeaderLines() {
    QByteArray lines = "GET / HTTP/1.1";
    // Adds X-0 up to X-(kMaxHeaderLines - 1), exactly the permitted number of header lines. The
    // request line does not count towards the limit.
    for (int i = 0; i < HttpHead::kMaxHeaderLines; ++i)
        lines += "\nX-" + QByteArray::number(i) + ": v";
    QVERIFY(parseHttpHead(head(lines), kMaxBody).ok());
    // One line more than the head just accepted tips it over, which pins the limit from both
    // sides.
    const auto parsed = parseHttpHead(head(lines + "\nX-last: v"), kMaxBody);
    QCOMPARE(parsed.errorCode(), 431);
    QCOMPARE(parsed.error(), u"The request has too many header lines."_s);
}

void TestHttpHead::canonicalPaths_data() {
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QString>("path"); // null: refused
    QTest::newRow("plain") << "/images/a.jpg"_ba << u"/images/a.jpg"_s;
    QTest::newRow("sub-delimiters as they are") << "/a;b=c,d"_ba << u"/a;b=c,d"_s;
    // %69 is the letter i, which needs no escape. Refusing it leaves a path with one spelling, so
    // /%69mages cannot stand in for /images.
    QTest::newRow("an encoded unreserved letter") << "/%69mages"_ba << QString();
    // Decoding %2f would put a slash inside a segment and split it in two.
    QTest::newRow("an encoded slash") << "/a%2fb"_ba << QString();
    // The accepted table takes the same character as %C3%A9; only the case of the hex digits
    // differs.
    QTest::newRow("a lower-case escape") << "/a%c3%a9"_ba << QString();
    QTest::newRow("a cut escape") << "/a%4"_ba << QString();
    QTest::newRow("a bad escape") << "/a%zz"_ba << QString();
    QTest::newRow("an encoded NUL") << "/a%00"_ba << QString();
    // The escape itself is well formed, but the byte FF never occurs in UTF-8.
    QTest::newRow("not UTF-8") << "/a%FF"_ba << QString();
    QTest::newRow("a dot segment") << "/a/./b"_ba << QString();
    QTest::newRow("a dot-dot segment") << "/a/../b"_ba << QString();
    QTest::newRow("no leading slash") << "a"_ba << QString();
}

void TestHttpHead::canonicalPaths() {
    QFETCH(QByteArray, raw);
    QFETCH(QString, path);
    const QString got = HttpHead::canonicalPath(raw);
    // QString treats a null and an empty string as equal, so the comparison below alone would let
    // an empty result pass for a refusal.
    QCOMPARE(got.isNull(), path.isNull());
    QCOMPARE(got, path);
}

void TestHttpHead::loggedPath_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("logged");
    // The query, with its exp and sig values, stays out of the logged text.
    QTest::newRow("the path without the query")
        << head("GET /images/1.jpg?exp=1&sig=s HTTP/1.1") << "/images/1.jpg"_ba;
    // Each unprintable byte becomes one question mark, so 01 FF gives two. The function works on
    // raw bytes and still yields a path for a target holding bytes that parseHttpHead refuses.
    QTest::newRow("unprintable bytes masked") << head("GET /a\x01\xff HTTP/1.1") << "/a??"_ba;
    QTest::newRow("no request line") << QByteArray("garbage") << "-"_ba;
}

void TestHttpHead::loggedPath() {
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, logged);
    QCOMPARE(HttpHead::loggedPath(bytes), logged);
}

// Runs the slots under a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestHttpHead)
#include "tst_httphead.moc"
