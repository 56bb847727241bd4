// ImageCache fetching and decoding 500 grayscale pictures of 512 x 512 from a loopback server,
// against the raw limit measured in the same run: a client of libcurl's multi interface alone,
// the same URLs and the same number of transfers in flight, TurboJPEG decoding each body on the
// thread pool as soon as it is complete, no cache. Then the 500-image CT series of a real
// mirelo-server against the same files from the bench's own server. Also prints the bytes held
// per cached picture, and what the focus of the cache buys a viewer opened in the middle of a
// series: the time until the 10 images after the current one are ready, with the focus set
// against first-asked order. In diagnostic quality, 500 CT slices as DICOM objects through the
// cache against a raw limit of libcurl and DCMTK, and the bytes held per slice against its stored
// values. Figures are medians of 7 rounds; the spread goes to stderr.
// Run it under `taskset -c 0,1` for the figures of a two-core device (bench.sh does both).
#include "DicomFixture.h"
#include "LoopbackHttpServer.h"
#include "Measure.h"
#include "PhantomPainter.h"
#include "UrlSigner.h"

#include "utils/ImageCache.h"
#include "utils/Network.h"

#include <curl/curl.h>
#include <turbojpeg.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QUrlQuery>
#include <QtConcurrent>

#include <dcmtk/config/osconfig.h>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcistrmb.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <deque>
#include <mutex>
#include <vector>

using namespace mirelo;
using namespace testing;
using namespace Qt::StringLiterals;

namespace {
const int kImages = bench::sized(500, 40);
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

// Distinct CT slices of the chest phantom in Hounsfield units, as uncompressed DICOM objects.
QList<QByteArray> ctSlices(int count) {
    QList<QByteArray> out;
    for (int i = 0; i < count; ++i) {
        PhantomPainter::Picture picture;
        picture.anatomy = PhantomPainter::Anatomy::ThoraxCt;
        picture.width = picture.height = kSide;
        picture.slice = i;
        picture.sliceCount = count;
        mirelo::test::DicomFixture slice;
        slice.width = slice.height = kSide;
        for (qint16 v : PhantomPainter::drawHounsfield(picture))
            slice.values.append(v + 1024);
        out << slice.write();
        if (out.last().isEmpty())
            return {};
    }
    return out;
}

// TurboJPEG into a grayscale or RGB picture; a handle per pool thread.
QImage turboDecode(const QByteArray &data) {
    thread_local tjhandle handle = tjInitDecompress();
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    auto *bytes = reinterpret_cast<const unsigned char *>(data.constData());
    if (tjDecompressHeader3(handle, bytes, data.size(), &width, &height, &subsampling, &colorspace) != 0)
        return {};
    const bool gray = colorspace == TJCS_GRAY;
    QImage image(width, height, gray ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
    if (tjDecompress2(handle, bytes, data.size(), image.bits(), width, int(image.bytesPerLine()), height,
                      gray ? TJPF_GRAY : TJPF_BGRX, 0) != 0)
        return {};
    return image;
}

// The stored values of a DICOM object, by DCMTK alone: what any DCMTK client does at the least
// (read, take the pixel words) and keeps, two bytes a pixel.
QByteArray bareDicomValues(const QByteArray &body) {
    DcmInputBufferStream stream;
    stream.setBuffer(body.constData(), offile_off_t(body.size()));
    stream.setEos();
    DcmFileFormat file;
    file.transferInit();
    if (file.read(stream).bad())
        return {};
    file.transferEnd();
    const Uint16 *words = nullptr;
    unsigned long count = 0;
    if (file.getDataset()->findAndGetUint16Array(DCM_PixelData, words, &count).bad() || !words)
        return {};
    return QByteArray(reinterpret_cast<const char *>(words), qsizetype(count) * 2);
}

// The raw limit: libcurl's multi interface with at most `concurrency` transfers in flight and
// kept-alive connections, each body decoded on the pool as soon as it is complete (TurboJPEG for
// the pictures, DCMTK for the DICOM objects). It keeps what it decoded, as the cache does, so
// both pay for holding it in memory.
template<typename Decode> double rawLimit(const QStringList &urls, int concurrency, Decode decode) {
    static CURLM *multi = [concurrency] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        CURLM *m = curl_multi_init();
        curl_multi_setopt(m, CURLMOPT_MAX_HOST_CONNECTIONS, long(concurrency));
        return m;
    }();
    struct Transfer {
        CURL *easy = nullptr;
        QByteArray body;
        int index = 0;
    };
    auto onBody = +[](char *data, size_t size, size_t count, void *user) -> size_t {
        auto *tr = static_cast<Transfer *>(user);
        if (tr->body.isEmpty()) { // the whole body at once, as the transport does
            curl_off_t length = -1;
            curl_easy_getinfo(tr->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
            if (length > 0)
                tr->body.reserve(qsizetype(length));
        }
        tr->body.append(data, qsizetype(size * count));
        return size * count;
    };
    QElapsedTimer t;
    t.start();
    std::vector<decltype(decode(QByteArray()))> kept(urls.size());
    std::vector<QByteArray> encoded(urls.size());
    std::vector<Transfer> pool(concurrency);
    std::vector<Transfer *> free;
    for (Transfer &tr : pool) {
        tr.easy = curl_easy_init();
        free.push_back(&tr);
    }
    int next = 0, finished = 0;
    auto startOne = [&](Transfer *tr) {
        tr->index = next;
        tr->body.clear();
        encoded[next] = urls.at(next).toLatin1();
        curl_easy_setopt(tr->easy, CURLOPT_URL, encoded[next].constData());
        curl_easy_setopt(tr->easy, CURLOPT_WRITEFUNCTION, onBody);
        curl_easy_setopt(tr->easy, CURLOPT_WRITEDATA, tr);
        curl_easy_setopt(tr->easy, CURLOPT_PRIVATE, tr);
        curl_easy_setopt(tr->easy, CURLOPT_PROXY, "");
        curl_easy_setopt(tr->easy, CURLOPT_BUFFERSIZE, 128L * 1024); // the transport's buffer
        curl_multi_add_handle(multi, tr->easy);
        ++next;
    };
    while (!free.empty() && next < urls.size()) {
        startOne(free.back());
        free.pop_back();
    }
    std::atomic<int> decoded{0};
    while (finished < urls.size()) {
        int running = 0;
        curl_multi_perform(multi, &running);
        int left = 0;
        while (CURLMsg *msg = curl_multi_info_read(multi, &left)) {
            if (msg->msg != CURLMSG_DONE)
                continue;
            Transfer *tr = nullptr;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &tr);
            if (msg->data.result != CURLE_OK)
                std::abort();
            curl_multi_remove_handle(multi, tr->easy);
            ++finished;
            QThreadPool::globalInstance()->start(
                [&kept, &decoded, decode, index = tr->index, body = tr->body] {
                    kept[index] = decode(body);
                    if (kept[index].isNull())
                        std::abort();
                    ++decoded;
                });
            if (next < urls.size())
                startOne(tr);
        }
        if (finished < urls.size())
            curl_multi_poll(multi, nullptr, 0, 100, nullptr);
    }
    QThreadPool::globalInstance()->waitForDone();
    const double ms = t.nsecsElapsed() / 1e6;
    for (Transfer &tr : pool)
        curl_easy_cleanup(tr.easy);
    if (decoded.load() != int(urls.size()))
        std::abort();
    return ms;
}

double withCache(const QStringList &urls, qint64 *bytesPerImage) {
    QElapsedTimer t;
    t.start();
    QEventLoop loop;
    ImageCache cache;
    cache.setMaxEntries(kImages);
    cache.setMaxBytes(ImageCache::processBudget()); // 500 CT slices hold 256 MB of values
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
    // In diagnostic quality, the DICOM object; else the grey picture.
    if (ImageCache::diagnosticQuality() ? !requests.first()->slice()
                                        : requests.first()->image().format() != QImage::Format_Grayscale8)
        std::abort();
    if (bytesPerImage)
        *bytesPerImage = cache.bytes() / qMax(1, cache.count());
    return ms;
}
const int kRounds = bench::rounds(7);

double median(QList<double> v) {
    std::sort(v.begin(), v.end());
    return v.isEmpty()    ? 0
           : v.size() % 2 ? v.at(v.size() / 2)
                          : (v.at(v.size() / 2 - 1) + v.at(v.size() / 2)) / 2;
}

void report(const QString &name, const QList<double> &values, const QList<double> &baselines) {
    const double v = median(values), b = median(baselines);
    printf("RESULT %s value=%.1f ms baseline=%.1f ratio=%.3f\n", qPrintable(name), v, b, v / b);
    fprintf(stderr, "  %s: value %.1f..%.1f ms, baseline %.1f..%.1f ms over %d rounds\n", qPrintable(name),
            *std::min_element(values.cbegin(), values.cend()),
            *std::max_element(values.cbegin(), values.cend()),
            *std::min_element(baselines.cbegin(), baselines.cend()),
            *std::max_element(baselines.cbegin(), baselines.cend()), int(values.size()));
    fflush(stdout);
}

// Answers GET /.../N with picture N after a fixed delay per response, without blocking: the
// answers of the connections overlap, as on a server whose disk or database takes its time.
// A viewer opened on image `current` of a series of urls: every image asked for, first to last.
// Returns the time until the `wanted` images after the current one are complete, then lets the
// whole series finish so the next run starts on a quiet server.
double timeToNeighbours(const QStringList &urls, int current, int wanted, bool focus) {
    QElapsedTimer t;
    t.start();
    QEventLoop loop;
    ImageCache cache;
    // Room for the whole series and the headroom the cache keeps for its focus windows: with
    // the series filling it to the last entry, the pictures past the windows would wait for
    // the focus to come near them, and this viewer never scrolls.
    cache.setMaxEntries(int(urls.size()) * 2);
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
// Times the cache over the 500-image CT series of a demo data set served by mirelo-server (the
// executable beside this one), and over the same files served by a LoopbackHttpServer.
int realServerSeries(const std::function<void()> &settle) {
    const QString program = QCoreApplication::applicationDirPath() + u"/mirelo-server"_s;
    QTemporaryDir dir;
    QProcess init;
    init.start(program, {u"init"_s, dir.path()});
    if (!dir.isValid() || !init.waitForFinished(300000) || init.exitCode() != 0) {
        fprintf(stderr, "mirelo-server init failed\n");
        return 1;
    }
    // The series: the folder of the data set that holds the most pictures (500).
    const QDir images(dir.filePath(u"images"_s));
    QHash<QString, QStringList> byFolder;
    for (QDirIterator it(images.path(), {u"*.jpg"_s}, QDir::Files, QDirIterator::Subdirectories);
         it.hasNext();) {
        const QString file = it.next();
        byFolder[QFileInfo(file).path()] << images.relativeFilePath(file);
    }
    QStringList series;
    for (const QStringList &files : std::as_const(byFolder))
        if (files.size() > series.size())
            series = files;
    std::sort(series.begin(), series.end());
    series = series.mid(0, kImages);
    if (series.size() < kImages) {
        fprintf(stderr, "no series of %d pictures in the data set\n", kImages);
        return 1;
    }
    // The server serves the addresses it hands out at sign-in only, signed with the key of the
    // data set: signed here by the server's own signer with that key.
    mirelo::server::UrlSigner signer;
    if (const QString error = signer.load(dir.path()); !error.isEmpty()) {
        fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    auto signedPath = [&](const QString &path) { return signer.sign(path, now); };
    QProcess serve;
    serve.setProcessChannelMode(QProcess::SeparateChannels);
    // Its access log (a line per picture) goes to a file, as to a journal: read through a pipe it
    // would wake this process, whose event loop is the one measured, 500 times per series.
    serve.setStandardErrorFile(dir.filePath(u"server.log"_s));
    serve.start(program, {u"serve"_s, dir.path(), u"--listen"_s, u"127.0.0.1:0"_s});
    QString realBase;
    QElapsedTimer waited;
    waited.start();
    while (realBase.isEmpty() && waited.elapsed() < 30000 && serve.state() != QProcess::NotRunning) {
        serve.waitForReadyRead(1000);
        while (serve.canReadLine()) {
            const QString line = QString::fromUtf8(serve.readLine()).trimmed();
            if (line.startsWith(u"listening "_s))
                realBase = line.mid(10);
        }
    }
    auto stop = [&serve] {
        serve.terminate();
        if (!serve.waitForFinished(5000)) {
            serve.kill();
            serve.waitForFinished(5000);
        }
    };
    if (realBase.isEmpty()) {
        fprintf(stderr, "mirelo-server did not start\n");
        stop();
        return 1;
    }
    // The same bytes, by the same paths, from the bench's own server.
    QHash<QByteArray, QByteArray> files;
    for (const QString &relative : std::as_const(series)) {
        QFile f(images.filePath(relative));
        if (!f.open(QIODevice::ReadOnly))
            return 1;
        files.insert("/images/" + relative.toUtf8(), f.readAll());
    }
    ThreadedHttpServer own([&files](const HttpRequest &r) {
        const qsizetype query = r.target.indexOf('?');
        const QByteArray body =
            files.value(QByteArray::fromPercentEncoding(query < 0 ? r.target : r.target.left(query)));
        return body.isEmpty() ? HttpAnswer::notFound("image/jpeg")
                              : HttpAnswer{200, "OK", "image/jpeg", body};
    });
    const QString ownBase = own.baseUrl();
    auto urls = [&](const QString &base) {
        QStringList out;
        for (const QString &relative : std::as_const(series))
            out << base + signedPath(u"/images/"_s + relative);
        return out;
    };
    const int status = own.isListening() ? 0 : 1;
    if (own.isListening()) {
        withCache(urls(realBase), nullptr);
        withCache(urls(ownBase), nullptr);
        QList<double> real, mine;
        for (int round = 0; round < kRounds; ++round) {
            for (int step = 0; step < 2; ++step) {
                settle();
                if ((round + step) % 2 == 0)
                    mine << withCache(urls(ownBase), nullptr);
                else
                    real << withCache(urls(realBase), nullptr);
            }
        }
        report(u"imagecache_ct_series_500_mirelo_server_vs_bench_server_cores%1"_s.arg(
                   QThread::idealThreadCount()),
               real, mine);
    }
    stop();
    return status;
}
} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QList<QByteArray> pictures;
    for (int i = 0; i < 16; ++i)
        pictures << grayJpeg(i);
    const QList<QByteArray> slices = ctSlices(16);
    if (slices.isEmpty())
        return 1;

    // The server runs on a thread of its own, as a real server would not share our event loop.
    ThreadedHttpServer server([&pictures, &slices](const HttpRequest &r) {
        const QByteArray path = r.target;
        if (path.startsWith("/wado?")) {
            // /wado?...&objectUID=1.2.3.N...: CT slice N as DICOM when asked for, else a picture
            const QUrlQuery q(QString::fromLatin1(path.mid(6)));
            const int n = q.queryItemValue(u"objectUID"_s).section(u'.', -1).toInt();
            const bool dicom =
                q.queryItemValue(u"contentType"_s, QUrl::FullyDecoded) == u"application/dicom"_s;
            return dicom ? HttpAnswer{200, "OK", "application/dicom", slices.at(n % slices.size())}
                         : HttpAnswer{200, "OK", "image/jpeg", pictures.at(n % pictures.size())};
        }
        const int n = path.mid(path.lastIndexOf('/') + 1).toInt();
        return HttpAnswer{200, "OK", "image/jpeg", pictures.at(n % pictures.size())};
    });
    if (!server.isListening())
        return 1;
    const QString base = server.baseUrl();

    auto urls = [&](const char *run) {
        QStringList out;
        for (int i = 0; i < kImages; ++i)
            out << base + u"/%1/%2"_s.arg(QString::fromLatin1(run)).arg(i);
        return out;
    };
    const int concurrency = ImageCache::kDefaultMaxConcurrentFetches;
    const QString cores = QString::number(QThread::idealThreadCount());
    // Warm the connections once, then alternate the two, 7 rounds each, medians.
    rawLimit(urls("warm"), concurrency, turboDecode);
    withCache(urls("warm"), nullptr);
    QList<double> raw, cached;
    qint64 bytesPerImage = 0;
    // Whatever runs second must not pay for the clean-up of the first: let the pool and the
    // deferred deletions finish between runs, and swap the order every round.
    auto settle = [] {
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    };
    for (int round = 0; round < kRounds; ++round) {
        for (int step = 0; step < 2; ++step) {
            settle();
            if ((round + step) % 2 == 0)
                raw << rawLimit(urls("base"), concurrency, turboDecode);
            else
                cached << withCache(urls("cache"), &bytesPerImage);
        }
    }
    report(u"imagecache_fetch_500_gray_512_vs_raw_limit_cores%1"_s.arg(cores), cached, raw);
    const double pixels = double(kSide) * kSide;
    printf("RESULT imagecache_bytes_per_gray_512 value=%lld bytes baseline=%.0f ratio=%.3f\n",
           static_cast<long long>(bytesPerImage), pixels, bytesPerImage / pixels);

    // Diagnostic quality: 500 CT slices of 512 x 512, 12 bits in 16, as DICOM objects from the
    // WADO addresses a server hands out (asking for the JPEG), against the raw limit asking for
    // the objects themselves and keeping their values.
    auto wadoUrls = [&](const char *run, const char *contentType) {
        QStringList out;
        for (int i = 0; i < kImages; ++i)
            out << base + u"/wado?requestType=WADO&studyUID=1.2.%1&seriesUID=1.2.%1.1&objectUID=1.2.%1.1.%2"
                          "&contentType=%3"_s.arg(QString::fromLatin1(run))
                              .arg(i)
                              .arg(QString::fromLatin1(contentType));
        return out;
    };
    ImageCache::setDiagnosticQuality(true);
    rawLimit(wadoUrls("warm", "application/dicom"), concurrency, bareDicomValues);
    withCache(wadoUrls("warm", "image/jpeg"), nullptr);
    QList<double> rawDicom, cachedDicom;
    for (int round = 0; round < kRounds; ++round) {
        for (int step = 0; step < 2; ++step) {
            settle();
            if ((round + step) % 2 == 0)
                rawDicom << rawLimit(wadoUrls("base", "application/dicom"), concurrency, bareDicomValues);
            else
                cachedDicom << withCache(wadoUrls("cache", "image/jpeg"), &bytesPerImage);
        }
    }
    ImageCache::setDiagnosticQuality(false);
    report(u"imagecache_fetch_500_ct_dicom_512_vs_raw_limit_cores%1"_s.arg(cores), cachedDicom, rawDicom);
    printf("RESULT imagecache_bytes_per_ct_dicom_512 value=%lld bytes baseline=%.0f ratio=%.3f\n",
           static_cast<long long>(bytesPerImage), pixels * 2, bytesPerImage / (pixels * 2));
    fflush(stdout);

    // Priority: 500 images, a viewer opened on image 250, 3 ms per response on the server.
    ThreadedHttpServer slowServer([&pictures](const HttpRequest &r) {
        const int n = r.target.mid(r.target.lastIndexOf('/') + 1).toInt();
        HttpAnswer a{200, "OK", "image/jpeg", pictures.at(n % pictures.size())};
        a.delayMs = 3;
        return a;
    });
    if (!slowServer.isListening())
        return 1;
    const QString slowBase = slowServer.baseUrl();
    auto slowUrls = [&](const QString &run) {
        QStringList out;
        for (int i = 0; i < kImages; ++i)
            out << slowBase + u"/%1/%2"_s.arg(run).arg(i);
        return out;
    };
    const int kCurrent = kImages / 2, kWanted = 10;
    timeToNeighbours(slowUrls(u"warm"_s), kCurrent, kWanted, false);
    double bestPlain = 1e300, bestFocus = 1e300;
    for (int round = 0; round < bench::rounds(4); ++round) {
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

    // The CT series of a real mirelo-server, against the same files from the bench's own server.
    return realServerSeries(settle);
}
