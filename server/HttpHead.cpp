#include "HttpHead.h"

#include <algorithm>

namespace mirelo::server {

namespace {

bool isTokenChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

// Characters a path segment carries as they are; every other byte is percent-encoded.
bool isPathChar(uchar c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           QByteArrayView("-._~!$&'()*+,;=:@/").contains(char(c));
}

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
    QByteArray decoded;
    decoded.reserve(rawPath.size());
    for (qsizetype i = 0; i < rawPath.size(); ++i) {
        const char c = rawPath.at(i);
        if (c != '%') {
            decoded += c;
            continue;
        }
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
        const uchar u = uchar(c);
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
    if (again != rawPath)
        return QString();
    const QString path = QString::fromUtf8(decoded);
    if (path.toUtf8() != decoded) // not UTF-8
        return QString();
    for (const QStringView segment : QStringView(path).split(u'/'))
        if (segment == u"." || segment == u"..")
            return QString();
    return path;
}

QByteArray HttpHead::loggedPath(const QByteArray &head) {
    const qsizetype eol = head.indexOf('\n');
    const QList<QByteArray> parts = (eol < 0 ? head : head.left(eol)).trimmed().split(' ');
    QByteArray out = parts.size() == 3 ? parts.at(1).left(512) : QByteArray();
    if (const qsizetype question = out.indexOf('?'); question >= 0)
        out.truncate(question);
    for (char &c : out)
        if (uchar(c) < 0x21 || uchar(c) > 0x7e)
            c = '?';
    return out.isEmpty() ? QByteArray("-") : out;
}

Result<HttpHead> parseHttpHead(const QByteArray &bytes, qint64 maxBodyBytes) {
    HttpHead head;
    const QList<QByteArray> lines = bytes.split('\n');
    QList<QByteArray> parts;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QByteArray line = lines.at(i);
        // Lines end with CRLF: a bare LF, or a CR inside a line, is refused.
        if (i + 1 < lines.size() && !line.endsWith('\r'))
            return refusal(400, "The request head has a line without CRLF.");
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.contains('\r') || line.contains('\0'))
            return refusal(400, "The request head holds a stray control character.");
        if (i == 0) {
            parts = line.split(' ');
            continue;
        }
        if (line.startsWith(' ') || line.startsWith('\t'))
            return refusal(400, "Folded header lines are not accepted.");
        const qsizetype colon = line.indexOf(':');
        const QByteArray name = colon > 0 ? line.left(colon) : QByteArray();
        if (name.isEmpty() || !std::all_of(name.cbegin(), name.cend(), isTokenChar))
            return refusal(400, "A header line is malformed.");
        head.headers.emplaceBack(name, line.mid(colon + 1).trimmed());
        if (head.headers.size() > HttpHead::kMaxHeaderLines)
            return refusal(431, "The request has too many header lines.");
    }
    if (parts.size() != 3 || parts.at(0).isEmpty() ||
        !std::all_of(parts.at(0).cbegin(), parts.at(0).cend(), [](char c) { return c >= 'A' && c <= 'Z'; }))
        return refusal(400, "The request line is malformed.");
    head.method = parts.at(0);
    const QByteArray &version = parts.at(2);
    if (version != "HTTP/1.1" && version != "HTTP/1.0")
        return refusal(505, "Only HTTP/1.1 and HTTP/1.0 are spoken here.");
    const QByteArray target = parts.at(1);
    const qsizetype question = target.indexOf('?');
    head.rawPath = question < 0 ? target : target.left(question);
    head.rawQuery = question < 0 ? QString() : QString::fromLatin1(target.mid(question + 1));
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
            head.bodyLength = ok && value.size() <= 12 ? value.toLongLong(&ok) : -1;
            if (!ok || head.bodyLength < 0)
                return refusal(400, "The Content-Length is not a number.");
        } else if (name.compare("transfer-encoding", Qt::CaseInsensitive) == 0) {
            chunked = true;
        }
    }
    if (lengths > 1)
        return refusal(400, "The request has more than one Content-Length.");
    // Two Host headers name two servers: which one a proxy in front took is unknown.
    if (std::count_if(head.headers.cbegin(), head.headers.cend(),
                      [](const auto &h) { return h.first.compare("host", Qt::CaseInsensitive) == 0; }) > 1)
        return refusal(400, "The request has more than one Host header.");
    if (chunked)
        return lengths > 0 ? refusal(400, "The request has both a Content-Length and a transfer coding.")
                           : refusal(411, "Send the body with a Content-Length.");
    if (head.bodyLength > maxBodyBytes)
        return refusal(413, "The request is too large.");
    const QByteArray connection = headerValue(head.headers, "connection").toLower();
    head.closeAfter =
        version == "HTTP/1.0" ? !connection.contains("keep-alive") : connection.contains("close");
    const QByteArray expect = headerValue(head.headers, "expect").toLower();
    if (!expect.isEmpty()) {
        if (expect != "100-continue")
            return refusal(417, "Only 100-continue is understood.");
        head.expectsContinue = true;
    }
    return head;
}

} // namespace mirelo::server
