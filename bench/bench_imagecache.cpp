// ImageCache fetching and decoding 500 grayscale pictures of 512 x 512 from a loopback server,
// against a baseline in the same run that GETs the same URLs with the same concurrency and
// decodes them on all cores without the cache. Also prints the bytes held per cached picture,
// and what the focus of the cache buys a viewer opened in the middle of a series: the time until
// the 10 images after the current one are ready, with the focus set against first-asked order.
#include "fixtures/LoopbackHttpServer.h"

#include "services/soap/ReplyCheck.h"
#include "utils/ImageCache.h"
#include "utils/Network.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent>

#include <algorithm>
#include <cstdio>
#include <deque>

using namespace mirelo;
using namespace testing;
using namespace Qt::StringLiterals;

namespace {
constexpr int kImages = 500;
constexpr int kSide = 512;

QByteArray grayJpeg(int seed) {
    QImage img(kSide, kSide, QImage::Format_Grayscale8);
    for (int y = 0; y < kSide; ++y) {
        uchar *line = img.scanLine(y);
        for (int x = 0; x < kSide; ++x)
            line[x] = uchar(
                ((x - kSide / 2) * (x - kSide / 2) + (y - kSide / 2) * (y - kSide / 2) + seed * 97) >> 6);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "JPG", 90);
    return bytes;
}

// The reference: same GETs, same number in flight, decoding on the pool, no cache. It keeps the
// pictures it decoded, as the cache does, so that both pay for holding 500 pictures in memory
// and the ratio shows what the cache itself costs.
double baseline(const QStringList &urls, int concurrency) {
    QElapsedTimer t;
    t.start();
    QEventLoop loop;
    QList<QImage> kept;
    kept.reserve(urls.size());
    std::deque<QString> queue(urls.cbegin(), urls.cend());
    int inFlight = 0, decoded = 0;
    std::function<void()> pump = [&] {
        while (inFlight < concurrency && !queue.empty()) {
            const QString url = queue.front();
            queue.pop_front();
            ++inFlight;
            QNetworkReply *reply = Network::manager()->get(Network::request(QUrl(url)));
            QObject::connect(reply, &QNetworkReply::finished, &loop, [&, reply] {
                reply->deleteLater();
                --inFlight;
                const QByteArray data = reply->readAll();
                auto *w = new QFutureWatcher<QImage>(&loop);
                QObject::connect(w, &QFutureWatcher<QImage>::finished, &loop, [&, w] {
                    w->deleteLater();
                    if (w->result().isNull())
                        std::abort();
                    kept.append(w->result());
                    if (++decoded == int(urls.size()))
                        loop.quit();
                });
                w->setFuture(QtConcurrent::run([data] { return QImage::fromData(data); }));
                pump();
            });
        }
    };
    pump();
    loop.exec();
    return t.nsecsElapsed() / 1e6;
}

double withCache(const QStringList &urls, qint64 *bytesPerImage) {
    QElapsedTimer t;
    t.start();
    QEventLoop loop;
    ImageCache cache;
    cache.setMaxEntries(kImages);
    QList<ImageRequestPtr> requests;
    int done = 0;
    for (const QString &url : urls) {
        ImageRequestPtr r = cache.request(url);
        QObject::connect(r.data(), &ImageRequest::completed, &loop, [&] {
            if (++done == int(urls.size()))
                loop.quit();
        });
        QObject::connect(r.data(), &ImageRequest::failed, &loop, [](const QString &e) {
            fprintf(stderr, "failed: %s\n", qPrintable(e));
            std::abort();
        });
        requests << r;
    }
    loop.exec();
    const double ms = t.nsecsElapsed() / 1e6;
    if (requests.first()->image().format() != QImage::Format_Grayscale8)
        std::abort();
    *bytesPerImage = cache.bytes() / qMax(1, cache.count());
    return ms;
}
// Answers GET /.../N with picture N after a fixed delay per response, without blocking: the
// answers of the connections overlap, as on a server whose disk or database takes its time.
class DelayingServer : public QTcpServer {
public:
    DelayingServer(const QList<QByteArray> *pictures, int delayMs)
        : m_pictures(pictures)
        , m_delayMs(delayMs) {}

protected:
    void incomingConnection(qintptr descriptor) override {
        auto *socket = new QTcpSocket(this);
        socket->setSocketDescriptor(descriptor);
        auto *buffer = new QByteArray;
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            buffer->append(socket->readAll());
            qsizetype end;
            while ((end = buffer->indexOf("\r\n\r\n")) >= 0) {
                const QByteArray line = buffer->left(buffer->indexOf("\r\n"));
                buffer->remove(0, end + 4);
                const QByteArray path = line.split(' ').value(1);
                const int n = path.mid(path.lastIndexOf('/') + 1).toInt();
                const QByteArray body = m_pictures->at(n % m_pictures->size());
                QPointer<QTcpSocket> guard(socket);
                QTimer::singleShot(m_delayMs, Qt::PreciseTimer, socket, [guard, body] {
                    if (!guard)
                        return;
                    guard->write("HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                                 QByteArray::number(body.size()) + "\r\n\r\n" + body);
                });
            }
        });
        connect(socket, &QTcpSocket::disconnected, socket, [socket, buffer] {
            delete buffer;
            socket->deleteLater();
        });
    }

private:
    const QList<QByteArray> *m_pictures;
    int m_delayMs;
};

// A viewer opened on image `current` of a series of urls: every image asked for, first to last.
// Returns the time until the `wanted` images after the current one are complete, then lets the
// whole series finish so the next run starts on a quiet server.
double timeToNeighbours(const QStringList &urls, int current, int wanted, bool focus) {
    QElapsedTimer t;
    t.start();
    QEventLoop loop;
    ImageCache cache;
    cache.setMaxEntries(int(urls.size()));
    if (focus)
        cache.setFocus(urls, current, +1);
    QList<ImageRequestPtr> requests;
    int neighboursLeft = wanted, left = int(urls.size());
    double neighboursMs = -1;
    for (int i = 0; i < urls.size(); ++i) {
        ImageRequestPtr r = cache.request(urls.at(i));
        const bool neighbour = i > current && i <= current + wanted;
        QObject::connect(r.data(), &ImageRequest::completed, &loop, [&, neighbour] {
            if (neighbour && --neighboursLeft == 0)
                neighboursMs = t.nsecsElapsed() / 1e6;
            if (--left == 0)
                loop.quit();
        });
        QObject::connect(r.data(), &ImageRequest::failed, &loop, [](const QString &e) {
            fprintf(stderr, "failed: %s\n", qPrintable(e));
            std::abort();
        });
        requests << r;
    }
    loop.exec();
    return neighboursMs;
}
} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QList<QByteArray> pictures;
    for (int i = 0; i < 16; ++i)
        pictures << grayJpeg(i);

    // The server runs on a thread of its own, as a real server would not share our event loop.
    QThread serverThread;
    auto *server = new LoopbackHttpServer;
    server->setHandler([&pictures](const HttpRequest &r) {
        HttpAnswer a;
        a.contentType = "image/jpeg";
        const QByteArray path = r.target;
        const int n = path.mid(path.lastIndexOf('/') + 1).toInt();
        a.body = pictures.at(n % pictures.size());
        return a;
    });
    server->moveToThread(&serverThread);
    serverThread.start();
    bool listening = false;
    QMetaObject::invokeMethod(
        server, [&] { listening = server->start(); }, Qt::BlockingQueuedConnection);
    if (!listening)
        return 1;
    const QString base = server->baseUrl();

    auto urls = [&](const char *run) {
        QStringList out;
        for (int i = 0; i < kImages; ++i)
            out << base + u"/%1/%2"_s.arg(QString::fromLatin1(run)).arg(i);
        return out;
    };
    const int concurrency = ImageCache::kDefaultMaxConcurrentFetches;
    // Warm the connections once, then alternate the two, keeping the best of ten each.
    baseline(urls("warm"), concurrency);
    double bestBase = 1e300, bestCache = 1e300;
    qint64 bytesPerImage = 0;
    // Whatever runs second must not pay for the clean-up of the first: let the pool and the
    // deferred deletions finish between runs, and swap the order every round.
    auto settle = [] {
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    };
    for (int round = 0; round < 10; ++round) {
        for (int step = 0; step < 2; ++step) {
            settle();
            if ((round + step) % 2 == 0)
                bestBase = std::min(bestBase, baseline(urls("base"), concurrency));
            else
                bestCache = std::min(bestCache, withCache(urls("cache"), &bytesPerImage));
        }
    }
    printf("RESULT imagecache_fetch_500_gray_512 value=%.1f ms baseline=%.1f ratio=%.2f\n", bestCache,
           bestBase, bestCache / bestBase);
    const double pixels = double(kSide) * kSide;
    printf("RESULT imagecache_bytes_per_gray_512 value=%lld bytes baseline=%.0f ratio=%.3f\n",
           static_cast<long long>(bytesPerImage), pixels, bytesPerImage / pixels);

    // Priority: 500 images, a viewer opened on image 250, 3 ms per response on the server.
    auto *slowServer = new DelayingServer(&pictures, 3);
    slowServer->moveToThread(&serverThread);
    QMetaObject::invokeMethod(
        slowServer, [&] { listening = slowServer->listen(QHostAddress::LocalHost, 0); },
        Qt::BlockingQueuedConnection);
    if (!listening)
        return 1;
    const QString slowBase = u"http://127.0.0.1:%1"_s.arg(slowServer->serverPort());
    auto slowUrls = [&](const QString &run) {
        QStringList out;
        for (int i = 0; i < kImages; ++i)
            out << slowBase + u"/%1/%2"_s.arg(run).arg(i);
        return out;
    };
    constexpr int kCurrent = kImages / 2, kWanted = 10;
    timeToNeighbours(slowUrls(u"warm"_s), kCurrent, kWanted, false);
    double bestPlain = 1e300, bestFocus = 1e300;
    for (int round = 0; round < 4; ++round) {
        for (int step = 0; step < 2; ++step) {
            settle();
            const bool focus = (round + step) % 2 == 1;
            const double ms =
                timeToNeighbours(slowUrls(u"r%1s%2"_s.arg(round).arg(step)), kCurrent, kWanted, focus);
            (focus ? bestFocus : bestPlain) = std::min(focus ? bestFocus : bestPlain, ms);
        }
    }
    printf("RESULT imagecache_next_10_ready_at_250_of_500 value=%.1f ms baseline=%.1f ratio=%.3f\n",
           bestFocus, bestPlain, bestFocus / bestPlain);

    QMetaObject::invokeMethod(
        server, [server] { delete server; }, Qt::BlockingQueuedConnection);
    QMetaObject::invokeMethod(
        slowServer, [slowServer] { delete slowServer; }, Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();
    return 0;
}
