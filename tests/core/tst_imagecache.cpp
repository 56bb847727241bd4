// ImageCache against a loopback picture server and the sample files: hits, failures, refused
// addresses, bounds by entries and bytes, pinning, concurrency and cancellation.
#include "fixtures/LoopbackHttpServer.h"

#include "utils/AppPaths.h"
#include "utils/ImageCache.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QSignalSpy>
#include <QTest>

using namespace mirelo;
using namespace testing;
using namespace Qt::StringLiterals;

namespace {
constexpr int kWait = 10000;

QByteArray encoded(const QImage &image, const char *format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QImage grayPicture(int w, int h, int seed) {
    QImage img(w, h, QImage::Format_Grayscale8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.scanLine(y)[x] = uchar((x * 3 + y * 5 + seed * 17) & 0xff);
    return img;
}
} // namespace

class TestImageCache : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void fetchThenHit();
    void failures_data();
    void failures();
    void refusedAddresses_data();
    void refusedAddresses();
    void sampleFile();
    void leastRecentlyUsedGoesFirst();
    void boundedByBytes();
    void heldPicturesStay();
    void fetchesConcurrently();
    void cancelAll();
    void focusOrder_data();
    void focusOrder();
    void fetchesFollowTheFocus_data();
    void fetchesFollowTheFocus();
    void refocusWhileFetching();

private:
    QString url(const QString &path) const { return m_server.baseUrl() + path; }
    ImageRequestPtr fetch(ImageCache &cache, const QString &path) {
        ImageRequestPtr r = cache.request(url(path));
        if (!QTest::qWaitFor([&] { return !r->isPending(); }, kWait))
            qWarning("no outcome for %s", qPrintable(path));
        return r;
    }
    LoopbackHttpServer m_server;
    QByteArray m_grayJpeg;
};

void TestImageCache::initTestCase() {
    m_grayJpeg = encoded(grayPicture(64, 48, 1), "JPG");
    const QByteArray rgbPng = encoded(QImage(32, 32, QImage::Format_RGB32), "PNG");
    m_server.setHandler([this, rgbPng](const HttpRequest &r) {
        HttpAnswer a;
        a.contentType = "image/jpeg";
        const QByteArray path = r.target;
        if (path.startsWith("/gray")) {
            // /grayN.jpg: a different picture per N
            a.body = encoded(grayPicture(64, 48, path.mid(5).toInt()), "JPG");
        } else if (path == "/rgb.png") {
            a.body = rgbPng;
            a.contentType = "image/png";
        } else if (path == "/truncated.jpg") {
            a.body = m_grayJpeg.left(m_grayJpeg.size() * 2 / 3);
        } else if (path == "/cut.jpg") {
            a.body = m_grayJpeg;
            a.behaviour = HttpAnswer::CutBody;
        } else if (path == "/text") {
            a.body = "<html>not a picture</html>";
            a.contentType = "text/html";
        } else if (path == "/slow.jpg") {
            a.behaviour = HttpAnswer::NoAnswer;
        } else {
            a.status = 404;
            a.reason = "Not Found";
        }
        return a;
    });
    QVERIFY(m_server.start());
}

void TestImageCache::fetchThenHit() {
    ImageCache cache;
    m_server.clearRequests();
    ImageRequestPtr first = cache.request(url(u"/gray1.jpg"_s));
    QVERIFY(first->isPending());
    QSignalSpy done(first.data(), &ImageRequest::completed);
    QVERIFY(done.wait(kWait));
    QVERIFY(first->isComplete());
    QCOMPARE(first->image().format(), QImage::Format_Grayscale8); // one byte a pixel
    QCOMPARE(first->image().size(), QSize(64, 48));

    const ImageRequestPtr hit = cache.request(url(u"/gray1.jpg"_s));
    QVERIFY(hit->isComplete()); // complete at once
    QCOMPARE(hit->image(), first->image());
    QCOMPARE(m_server.countRequests("/gray1.jpg"), 1);

    const ImageRequestPtr png = fetch(cache, u"/rgb.png"_s);
    QVERIFY(png->isComplete());
    QCOMPARE(cache.count(), 2);
}

void TestImageCache::failures_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("error");
    QTest::newRow("HTTP 404") << u"/missing.jpg"_s << u"HTTP 404"_s;
    QTest::newRow("HTML page instead of a picture") << u"/text"_s << u"not an image"_s;
    QTest::newRow("truncated JPEG") << u"/truncated.jpg"_s << u"truncated"_s;
    QTest::newRow("body cut off by the server") << u"/cut.jpg"_s << QString();
}

void TestImageCache::failures() {
    QFETCH(QString, path);
    QFETCH(QString, error);
    ImageCache cache;
    ImageRequestPtr r = cache.request(url(path));
    QSignalSpy failed(r.data(), &ImageRequest::failed);
    QVERIFY(failed.wait(kWait));
    QVERIFY(r->isFailed());
    QVERIFY(!r->isComplete());
    QVERIFY(r->image().isNull());
    QVERIFY2(r->errorString().contains(error), qPrintable(r->errorString()));
    QCOMPARE(failed.first().first().toString(), r->errorString());
    QCOMPARE(cache.count(), 0); // failures are not cached
}

void TestImageCache::refusedAddresses_data() {
    QTest::addColumn<QString>("address");
    QTest::newRow("ftp") << u"ftp://127.0.0.1/a.jpg"_s;
    QTest::newRow("data URL") << u"data:image/png;base64,iVBORw0KGgo="_s;
    QTest::newRow("resource") << u"qrc:/a.png"_s;
    QTest::newRow("leaves the samples folder") << u"samples/../tst_imagecache"_s;
    QTest::newRow("leaves it further") << u"samples/divers/../../../etc/passwd"_s;
    QTest::newRow("absolute path elsewhere") << u"/etc/hostname"_s;
    QTest::newRow("file URL elsewhere") << u"file:///etc/hostname"_s;
    QTest::newRow("missing sample") << u"samples/none.jpg"_s;
    QTest::newRow("http without host") << u"http:///a.jpg"_s;
    QTest::newRow("bare name") << u"a.jpg"_s;
}

void TestImageCache::refusedAddresses() {
    QFETCH(QString, address);
    ImageCache cache;
    const ImageRequestPtr r = cache.request(address);
    QVERIFY(r->isFailed());
    QVERIFY(!r->errorString().isEmpty());
    QCOMPARE(cache.pendingCount(), 0);
}

void TestImageCache::sampleFile() {
    const QString samples = AppPaths::samplesDir();
    QDirIterator it(samples, {u"*.jpg"_s}, QDir::Files, QDirIterator::Subdirectories);
    if (!it.hasNext())
        QSKIP("the sample pictures are not generated");
    const QString relative = u"samples/"_s + QDir(samples).relativeFilePath(it.next());
    ImageCache cache;
    ImageRequestPtr r = cache.request(relative);
    QVERIFY(r->isPending());
    QSignalSpy done(r.data(), &ImageRequest::completed);
    QVERIFY(done.wait(kWait));
    QVERIFY(!r->image().isNull());
    QVERIFY(cache.request(relative)->isComplete());
}

void TestImageCache::leastRecentlyUsedGoesFirst() {
    ImageCache cache;
    cache.setMaxEntries(3);
    fetch(cache, u"/gray11.jpg"_s);
    fetch(cache, u"/gray12.jpg"_s);
    fetch(cache, u"/gray13.jpg"_s);
    QVERIFY(cache.request(url(u"/gray11.jpg"_s))->isComplete()); // used again: now the most recent
    QTRY_VERIFY_WITH_TIMEOUT(cache.count() == 3, kWait);
    fetch(cache, u"/gray14.jpg"_s);
    QTRY_COMPARE_WITH_TIMEOUT(cache.count(), 3, kWait);
    QVERIFY(cache.contains(url(u"/gray11.jpg"_s)));
    QVERIFY(!cache.contains(url(u"/gray12.jpg"_s)));
    QVERIFY(cache.contains(url(u"/gray13.jpg"_s)));
    QVERIFY(cache.contains(url(u"/gray14.jpg"_s)));
}

void TestImageCache::boundedByBytes() {
    ImageCache cache;
    const qint64 one = grayPicture(64, 48, 0).sizeInBytes();
    cache.setMaxBytes(one * 5 / 2 + 1024);
    for (int i = 20; i < 26; ++i)
        fetch(cache, u"/gray%1.jpg"_s.arg(i));
    QTRY_COMPARE_WITH_TIMEOUT(cache.count(), 2, kWait);
    QVERIFY(cache.bytes() <= cache.maxBytes());
    QVERIFY(cache.contains(url(u"/gray25.jpg"_s)));
}

void TestImageCache::heldPicturesStay() {
    ImageCache cache;
    cache.setMaxEntries(1);
    ImageRequestPtr shown = fetch(cache, u"/gray31.jpg"_s);
    ImageRequestPtr next = fetch(cache, u"/gray32.jpg"_s);
    QVERIFY(shown->isComplete() && next->isComplete());
    QCOMPARE(cache.count(), 2); // over its bound, but both are held
    shown.reset();
    QTRY_COMPARE_WITH_TIMEOUT(cache.count(), 1, kWait);
    QVERIFY(cache.contains(url(u"/gray32.jpg"_s)));
}

void TestImageCache::fetchesConcurrently() {
    LoopbackHttpServer server;
    server.setHandler([](const HttpRequest &r) {
        HttpAnswer a;
        a.contentType = "image/jpeg";
        a.body = encoded(grayPicture(32, 32, r.target.mid(1).toInt()), "JPG");
        return a;
    });
    QVERIFY(server.start());
    ImageCache cache;
    QList<ImageRequestPtr> all;
    for (int i = 0; i < 24; ++i)
        all << cache.request(server.baseUrl() + u"/%1"_s.arg(i));
    QCOMPARE(cache.pendingCount(), 24);
    QTRY_VERIFY_WITH_TIMEOUT(
        std::all_of(all.cbegin(), all.cend(), [](const auto &r) { return r->isComplete(); }), kWait);
    QVERIFY2(server.connectionCount() > 1, "the fetches share one connection");
    QVERIFY(server.connectionCount() <= ImageCache::kDefaultMaxConcurrentFetches);
    QCOMPARE(cache.count(), 24);
}

void TestImageCache::cancelAll() {
    ImageCache cache;
    ImageRequestPtr slow = cache.request(url(u"/slow.jpg"_s));
    QVERIFY(slow->isPending());
    QTRY_VERIFY_WITH_TIMEOUT(m_server.countRequests("/slow.jpg") >= 1, kWait);
    cache.cancelAll();
    QVERIFY(slow->isFailed());
    QCOMPARE(cache.pendingCount(), 0);
}

// Orders as lists of indices; the windows are small so that a row reads at a glance.
void TestImageCache::focusOrder_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("direction");
    QTest::addColumn<QList<int>>("expected");
    // Windows: 2 ahead, 1 behind.
    QTest::newRow("forward in the middle") << 8 << 3 << 1 << QList<int>{3, 4, 5, 2, 6, 1, 7, 0};
    QTest::newRow("backward in the middle") << 8 << 4 << -1 << QList<int>{4, 3, 2, 5, 1, 6, 0, 7};
    QTest::newRow("still counts as forward") << 5 << 1 << 0 << QList<int>{1, 2, 3, 0, 4};
    QTest::newRow("first image, nothing behind") << 5 << 0 << 1 << QList<int>{0, 1, 2, 3, 4};
    QTest::newRow("last image, forward") << 5 << 4 << 1 << QList<int>{4, 3, 2, 1, 0};
    QTest::newRow("near the end, window cut") << 6 << 4 << 1 << QList<int>{4, 5, 3, 2, 1, 0};
    QTest::newRow("index past the end is clamped") << 3 << 9 << -1 << QList<int>{2, 1, 0};
    QTest::newRow("single image") << 1 << 0 << 1 << QList<int>{0};
    QTest::newRow("empty series") << 0 << 0 << 1 << QList<int>{};
}

void TestImageCache::focusOrder() {
    QFETCH(int, count);
    QFETCH(int, current);
    QFETCH(int, direction);
    QFETCH(QList<int>, expected);
    QCOMPARE(ImageCache::focusOrder(count, current, direction, 2, 1), expected);
}

namespace {
// A server that answers /N with a picture and records in which order the paths came; one fetch at
// a time on the client's side makes that order the cache's.
struct OrderServer {
    LoopbackHttpServer server;
    OrderServer() {
        server.setHandler([](const HttpRequest &r) {
            HttpAnswer a;
            a.contentType = "image/jpeg";
            a.body = encoded(grayPicture(16, 16, r.target.mid(1).toInt()), "JPG");
            return a;
        });
    }
    QStringList urls(int count) const {
        QStringList out;
        for (int i = 0; i < count; ++i)
            out << server.baseUrl() + u"/%1"_s.arg(i);
        return out;
    }
    QList<int> order() const {
        QList<int> out;
        for (const HttpRequest &r : server.requests())
            out << r.target.mid(1).toInt();
        return out;
    }
};

QList<ImageRequestPtr> requestAll(ImageCache &cache, const QStringList &urls) {
    QList<ImageRequestPtr> all;
    for (const QString &u : urls)
        all << cache.request(u);
    return all;
}

bool allDone(const QList<ImageRequestPtr> &all) {
    return std::all_of(all.cbegin(), all.cend(), [](const auto &r) { return !r->isPending(); });
}
} // namespace

void TestImageCache::fetchesFollowTheFocus_data() {
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("direction");
    QTest::addColumn<bool>("focusFirst");
    QTest::addColumn<QList<int>>("expected");
    // 10 pictures asked for first to last, as the viewer does; windows: 3 ahead, 2 behind.
    QTest::newRow("no focus: first asked, first fetched")
        << -1 << 0 << false << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    QTest::newRow("scrolling forward from 4") << 4 << 1 << false << QList<int>{4, 5, 6, 7, 3, 2, 8, 1, 9, 0};
    QTest::newRow("scrolling backward from 6")
        << 6 << -1 << false << QList<int>{6, 5, 4, 3, 7, 8, 2, 9, 1, 0};
    QTest::newRow("focus set before the requests")
        << 8 << 1 << true << QList<int>{8, 9, 7, 6, 5, 4, 3, 2, 1, 0};
}

void TestImageCache::fetchesFollowTheFocus() {
    QFETCH(int, current);
    QFETCH(int, direction);
    QFETCH(bool, focusFirst);
    QFETCH(QList<int>, expected);
    OrderServer s;
    QVERIFY(s.server.start());
    ImageCache cache;
    cache.setMaxConcurrentFetches(1);
    cache.setFocusWindow(3, 2);
    const QStringList urls = s.urls(10);
    if (current >= 0 && focusFirst)
        cache.setFocus(urls, current, direction);
    const QList<ImageRequestPtr> all = requestAll(cache, urls);
    if (current >= 0 && !focusFirst)
        cache.setFocus(urls, current, direction);
    QTRY_VERIFY_WITH_TIMEOUT(allDone(all), kWait);
    QCOMPARE(s.order(), expected);
    QCOMPARE(cache.count(), 10);
}

// The user scrubs while the series downloads: what is already fetched stays, the remaining
// fetches follow the new focus.
void TestImageCache::refocusWhileFetching() {
    OrderServer s;
    QVERIFY(s.server.start());
    ImageCache cache;
    cache.setMaxConcurrentFetches(1);
    cache.setFocusWindow(3, 2);
    const QStringList urls = s.urls(30);
    const QList<ImageRequestPtr> all = requestAll(cache, urls);
    cache.setFocus(urls, 5, 1);
    // Another picture the screen asks for later, outside the series: after the whole focus.
    const ImageRequestPtr stray = cache.request(s.server.baseUrl() + u"/99"_s);
    connect(all.at(5).data(), &ImageRequest::completed, &cache, [&] { cache.setFocus(urls, 20, -1); });
    QTRY_VERIFY_WITH_TIMEOUT(allDone(all) && !stray->isPending(), kWait);

    const QList<int> got = s.order();
    QCOMPARE(got.size(), 31);
    QCOMPARE(got.last(), 99);
    const qsizetype switched = got.indexOf(20);
    QVERIFY(switched >= 1);
    // Before the switch: the start of the first focus (the fetch after 5 may already be running).
    const QList<int> first = ImageCache::focusOrder(30, 5, 1, 3, 2);
    QCOMPARE(got.first(switched), first.first(switched));
    // From the switch on: the second focus, less what was already fetched.
    QList<int> second;
    for (int i : ImageCache::focusOrder(30, 20, -1, 3, 2)) {
        if (!got.first(switched).contains(i))
            second << i;
    }
    second << 99;
    QCOMPARE(got.mid(switched), second);
}

QTEST_GUILESS_MAIN(TestImageCache)
#include "tst_imagecache.moc"
