// ImageTransport: the picture downloads of every ImageCache, on one libcurl multi handle driven
// by a network thread of its own. Connections are kept alive and shared by all caches (HTTP/2
// where the server offers it, at most six per host). Certificates are always verified against
// the system's authorities plus Network's extra ones, host names checked. Each transfer is bound
// in size while it arrives, in idle time and in rate, follows only a few redirects that stay on
// the same scheme, host and port, and ends with exactly one outcome.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

namespace mirelo {

class ImageTransport {
public:
    static constexpr int kMaxConnectionsPerHost = 6;
    static constexpr int kMaxRedirects = 3;
    // A transfer fails as timed out when fewer than kMinimumBytes arrived over the last
    // kMinimumRateWindowMs: a server that trickles a byte every few seconds never idles.
    static constexpr qint64 kMinimumBytes = 1024;
    static constexpr int kMinimumRateWindowMs = 60000;

    struct Options {
        QUrl url;
        QByteArray caBundle; // PEM authorities trusted for https
        int idleTimeoutMs = 900000;
        qint64 maxBytes = 64LL * 1024 * 1024;
        qint64 minimumBytes = kMinimumBytes;
        int minimumRateWindowMs = kMinimumRateWindowMs;
        // A deadline of the transfer's own, from the moment its request went out: deadlineMs,
        // plus the time its announced length takes at deadlineBytesPerSecond. A server that
        // trickles just above the minimum rate then holds a connection for a bounded time only.
        // 0 turns it off.
        int deadlineMs = 0;
        qint64 deadlineBytesPerSecond = 0;
    };
    struct Outcome {
        QByteArray body;
        int status = 0; // 0 when no HTTP answer came
        QString reason; // the status line's reason phrase
        QString error;  // empty on success (a 2xx status with its whole body)
        bool timedOut = false;
    };
    // Called once per transfer with its id, on the network thread: keep it short and thread-safe.
    using Done = std::function<void(quint64 id, Outcome &&)>;

    static ImageTransport &instance();

    // Starts a GET; returns its id. done is never called for a transfer cancelled before it ended.
    quint64 start(Options options, Done done);
    void cancel(quint64 id);

    // The authorities of Network (system plus extra), as one PEM bundle; UI thread only.
    static QByteArray trustedAuthorities();

    ImageTransport(const ImageTransport &) = delete;
    ImageTransport &operator=(const ImageTransport &) = delete;
    ~ImageTransport();

private:
    ImageTransport();
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace mirelo
