/*
 * Turns the raw bytes of a request head into an HttpHead, or into a refusal at the first check
 * that fails. parseHttpHead walks the lines once, keeping the request line aside and copying the
 * headers, then judges the request line, the target and finally the headers that settle the body's
 * length and the connection's fate. It leaves the path to canonicalPath, whose null result becomes
 * a 400. loggedPath stands apart: it reads the request line by itself, with looser rules, so that
 * a head the parser refuses can still be named in the log.
 */
#include "HttpHead.h"

#include <algorithm>

namespace mirelo::server {

namespace {

// Spelled-out ranges do not depend on the locale, and a byte above 0x7f, negative where char is
// signed, simply matches none of them.
bool isTokenChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

// Characters a path segment carries as they are; every other byte is percent-encoded.
bool isPathChar(uchar c) {
    // "/" belongs to the set, so an encoded slash cannot survive the round trip in canonicalPath;
    // "%" does not, so a path with an escape always takes the slower way there.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           QByteArrayView("-._~!$&'()*+,;=:@/").contains(char(c));
}

// Lower-case digits are decoded too, but canonicalPath then refuses them: "%c3" is encoded again
// as "%C3", which differs from what was sent.
int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

Error refusal(int status, const char *text) {
    return makeError(status, QString::fromLatin1(text));
}

// The first header of that name wins. A missing header and an empty one look the same to callers
// that test isEmpty().
QByteArray headerValue(const QList<std::pair<QByteArray, QByteArray>> &headers, const QByteArray &name) {
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return QByteArray();
}

} // namespace

QString HttpHead::canonicalPath(const QByteArray &rawPath) {
    if (!rawPath.startsWith('/'))
        return QString();
    // Most paths hold no escape: plain ASCII, canonical as they are unless a segment is a dot one.
    if (std::all_of(rawPath.cbegin(), rawPath.cend(), [](char c) { return isPathChar(uchar(c)); })) {
        const QByteArrayView raw(rawPath);
        // The bound is <= so that a last segment starting at the very end is visited too: "/a/"
        // gives "", "a" and "" (start 0, 1, 3), then start becomes 4 and the loop ends.
        for (qsizetype start = 0; start <= raw.size();) {
            qsizetype end = raw.indexOf('/', start);
            if (end < 0)
                end = raw.size();
            const QByteArrayView segment = raw.sliced(start, end - start);
            if (segment == "." || segment == "..")
                return QString();
            start = end + 1;
        }
        return QString::fromLatin1(rawPath);
    }
    QByteArray decoded;
    decoded.reserve(rawPath.size());
    for (qsizetype i = 0; i < rawPath.size(); ++i) {
        const char c = rawPath.at(i);
        if (c != '%') {
            decoded += c;
            continue;
        }
        // Both digits must lie inside the path: a "%" or "%4" at its end is refused before at()
        // could read past it.
        if (i + 2 >= rawPath.size())
            return QString();
        const int hi = hexValue(rawPath.at(i + 1)), lo = hexValue(rawPath.at(i + 2));
        if (hi < 0 || lo < 0)
            return QString();
        decoded += char(hi * 16 + lo);
        i += 2;
    }
    // Encode it again the one canonical way: the raw form must be exactly that.
    QByteArray again;
    for (const char c : std::as_const(decoded)) {
        // Without the unsigned form, a byte such as 0xC3 could be negative and the shift below
        // would index before the digit table.
        const uchar u = uchar(c);
        // Control characters need their own test, since "%0A" comes back as "%0A" and would pass
        // the comparison.
        if (u < 0x20 || u == 0x7f)
            return QString();
        if (isPathChar(u)) {
            again += c;
        } else {
            again += '%';
            again += "0123456789ABCDEF"[u >> 4];
            again += "0123456789ABCDEF"[u & 15];
        }
    }
    // "/%41" decodes to "/A" and is encoded again as "/A", so it is refused; "/%20" comes back
    // unchanged and passes. One resource thus has one spelling.
    if (again != rawPath)
        return QString();
    // fromUtf8 puts U+FFFD in place of invalid bytes, so converting back gives other bytes than
    // those decoded.
    const QString path = QString::fromUtf8(decoded);
    if (path.toUtf8() != decoded) // not UTF-8
        return QString();
    // Encoded dots have already failed the round trip; this catches plain ones in a path that
    // holds an escape elsewhere, such as "/%20/..".
    for (const QStringView segment : QStringView(path).split(u'/'))
        if (segment == u"." || segment == u"..")
            return QString();
    return path;
}

QByteArray HttpHead::loggedPath(const QByteArray &head) {
    const qsizetype eol = head.indexOf('\n');
    const QByteArrayView line = (eol < 0 ? QByteArrayView(head) : QByteArrayView(head).first(eol)).trimmed();
    // Exactly three parts separated by single spaces: the target is the middle one.
    const qsizetype first = line.indexOf(' ');
    // With no space at all both positions are -1, so the second > first test below fails and
    // nothing is sliced.
    const qsizetype second = first < 0 ? -1 : line.indexOf(' ', first + 1);
    const bool three = second > first && line.indexOf(' ', second + 1) < 0;
    // The cut to 512 bytes comes before the copy, so a huge target costs no more than that.
    QByteArray out = three ? line.sliced(first + 1, second - first - 1)
                                 .first(std::min<qsizetype>(second - first - 1, 512))
                                 .toByteArray()
                           : QByteArray();
    if (const qsizetype question = out.indexOf('?'); question >= 0)
        out.truncate(question);
    // The query is already gone, so a "?" in the result stands for a byte outside printable ASCII.
    // This keeps control characters out of the log line.
    for (char &c : out)
        if (uchar(c) < 0x21 || uchar(c) > 0x7e)
            c = '?';
    return out.isEmpty() ? QByteArray("-") : out;
}

Result<HttpHead> parseHttpHead(const QByteArray &bytes, qint64 maxBodyBytes) {
    HttpHead head;
    // Lines and parts are views into the head: only what is kept is copied.
    const QByteArrayView all(bytes);
    QByteArrayView requestLine;
    // The last line is the one without a newline, and its CR is optional. Empty input gives one
    // empty request line, refused further down.
    for (qsizetype start = 0, i = 0;; ++i) {
        const qsizetype newline = all.indexOf('\n', start);
        const bool last = newline < 0;
        QByteArrayView line = all.sliced(start, (last ? all.size() : newline) - start);
        // Lines end with CRLF: a bare LF, or a CR inside a line, is refused.
        if (!last && !line.endsWith('\r'))
            return refusal(400, "The request head has a line without CRLF.");
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.contains('\r') || line.contains('\0'))
            return refusal(400, "The request head holds a stray control character.");
        if (i == 0) {
            requestLine = line;
        } else {
            if (line.startsWith(' ') || line.startsWith('\t'))
                return refusal(400, "Folded header lines are not accepted.");
            // No colon (-1) and a leading colon (0) both leave the name empty. A space before the
            // colon fails as well, since it is no token character, and so does an empty line.
            const qsizetype colon = line.indexOf(':');
            const QByteArrayView name = colon > 0 ? line.first(colon) : QByteArrayView();
            if (name.isEmpty() || !std::all_of(name.cbegin(), name.cend(), isTokenChar))
                return refusal(400, "A header line is malformed.");
            head.headers.emplaceBack(name.toByteArray(), line.sliced(colon + 1).trimmed().toByteArray());
            // Tested at each line rather than after the loop, so that the list stops growing at
            // the first header over the limit.
            if (head.headers.size() > HttpHead::kMaxHeaderLines)
                return refusal(431, "The request has too many header lines.");
        }
        if (last)
            break;
        start = newline + 1;
    }
    // Three parts separated by single spaces.
    const qsizetype space1 = requestLine.indexOf(' ');
    const qsizetype space2 = space1 < 0 ? -1 : requestLine.indexOf(' ', space1 + 1);
    const QByteArrayView method = space1 < 0 ? QByteArrayView() : requestLine.first(space1);
    if (space2 < 0 || requestLine.indexOf(' ', space2 + 1) >= 0 || method.isEmpty() ||
        !std::all_of(method.cbegin(), method.cend(), [](char c) { return c >= 'A' && c <= 'Z'; }))
        return refusal(400, "The request line is malformed.");
    static const QByteArray kGet = QByteArrayLiteral("GET");
    head.method = method == "GET" ? kGet : method.toByteArray();
    const QByteArrayView version = requestLine.sliced(space2 + 1);
    if (version != "HTTP/1.1" && version != "HTTP/1.0")
        return refusal(505, "Only HTTP/1.1 and HTTP/1.0 are spoken here.");
    // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the target is the 2 bytes from 4 on.
    const QByteArrayView target = requestLine.sliced(space1 + 1, space2 - space1 - 1);
    const qsizetype question = target.indexOf('?');
    head.rawPath = (question < 0 ? target : target.first(question)).toByteArray();
    head.rawQuery = question < 0 ? QString() : QString::fromLatin1(target.sliced(question + 1));
    // "#" is looked for in the query only: in the path it is not a plain character, so
    // canonicalPath refuses it.
    if (head.rawQuery.contains(u'#') || std::any_of(target.cbegin(), target.cend(), [](char c) {
            return uchar(c) <= 0x20 || uchar(c) >= 0x7f;
        }))
        return refusal(400, "The request target is malformed.");
    head.path = HttpHead::canonicalPath(head.rawPath);
    if (head.path.isNull())
        return refusal(400, "The request path is not in its canonical form.");

    // The body's length: one Content-Length, no transfer coding.
    int lengths = 0;
    bool chunked = false;
    for (const auto &[name, value] : std::as_const(head.headers)) {
        if (name.compare("content-length", Qt::CaseInsensitive) == 0) {
            ++lengths;
            bool ok = !value.isEmpty() &&
                      std::all_of(value.cbegin(), value.cend(), [](char c) { return c >= '0' && c <= '9'; });
            // Twelve digits at most always fit a qint64, so the conversion cannot overflow;
            // leading zeros count towards the twelve. Signs have already failed the digit test.
            head.bodyLength = ok && value.size() <= 12 ? value.toLongLong(&ok) : -1;
            if (!ok || head.bodyLength < 0)
                return refusal(400, "The Content-Length is not a number.");
        } else if (name.compare("transfer-encoding", Qt::CaseInsensitive) == 0) {
            // The value is not looked at: "identity" is refused like any other coding.
            chunked = true;
        }
    }
    // Two equal lengths are refused as well; until here bodyLength holds the last one read.
    if (lengths > 1)
        return refusal(400, "The request has more than one Content-Length.");
    // Two Host headers name two servers: which one a proxy in front took is unknown.
    if (std::count_if(head.headers.cbegin(), head.headers.cend(),
                      [](const auto &h) { return h.first.compare("host", Qt::CaseInsensitive) == 0; }) > 1)
        return refusal(400, "The request has more than one Host header.");
    if (chunked)
        return lengths > 0 ? refusal(400, "The request has both a Content-Length and a transfer coding.")
                           : refusal(411, "Send the body with a Content-Length.");
    // A length equal to the bound passes, and a request without Content-Length counts as having a
    // body of 0 bytes.
    if (head.bodyLength > maxBodyBytes)
        return refusal(413, "The request is too large.");
    // Lower-cased and searched as a substring, so "Keep-Alive, Upgrade" counts as keep-alive.
    // HTTP/1.0 closes unless asked to stay open, HTTP/1.1 the reverse.
    const QByteArray connection = headerValue(head.headers, "connection").toLower();
    head.closeAfter =
        version == "HTTP/1.0" ? !connection.contains("keep-alive") : connection.contains("close");
    const QByteArray expect = headerValue(head.headers, "expect").toLower();
    if (!expect.isEmpty()) {
        // Reached only once the length is accepted, so a client is never told to go on with a body
        // that is too large.
        if (expect != "100-continue")
            return refusal(417, "Only 100-continue is understood.");
        head.expectsContinue = true;
    }
    return head;
}

} // namespace mirelo::server
