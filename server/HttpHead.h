// parseHttpHead: the HTTP/1.1 request head parser of the server, pure (bytes in, a head or the
// refusal out, no socket): the request line and the header lines before the blank line, with
// CRLF line ends only, no folded or malformed header lines, at most 100 of them, a canonical
// target, one Content-Length and no transfer coding. HttpConnection reads the bytes, bounds
// their size and time, and answers a refusal with the error's code as the status.
#pragma once

#include "utils/Result.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <utility>

namespace mirelo::server {

struct HttpHead {
    static constexpr int kMaxHeaderLines = 100;

    QByteArray method;
    QByteArray rawPath; // the target's path as sent
    QString path;       // decoded once, canonical
    QString rawQuery;   // as sent, without the "?"
    QList<std::pair<QByteArray, QByteArray>> headers;
    qint64 bodyLength = 0;
    bool closeAfter = false;      // the client asked to close after the answer
    bool expectsContinue = false; // Expect: 100-continue

    // Canonical decoding of a request target's path: the decoded path, or a null string when
    // the raw form is not the canonical encoding of it (encoded unreserved characters or
    // slashes, lower-case escapes, bad escapes, control characters, NUL).
    static QString canonicalPath(const QByteArray &rawPath);
    // The path of the request line of a head as the access log shows it (printable ASCII), or
    // "-" when the line names none.
    static QByteArray loggedPath(const QByteArray &head);
};

// head: the bytes before the blank line that ends the head. A refusal's error code is the HTTP
// status to answer (400, 411, 413, 417, 431, 505), its message the text of the answer.
Result<HttpHead> parseHttpHead(const QByteArray &head, qint64 maxBodyBytes);

} // namespace mirelo::server
