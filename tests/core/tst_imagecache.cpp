// ImageCache against a loopback picture server and the sample files: hits, failures, refused
// addresses, bounds by entries and bytes, pinning, concurrency and cancellation.
#include "Cleanup.h"
#include "LoopbackHttpServer.h"
#include "NginxProcess.h"
#include "TestCertificates.h"

#include "images/ImageTransport.h"
#include "utils/AppPaths.h"
#include "utils/ImageCache.h"
#include "utils/Network.h"
#include "valueObjects/ImageResu.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <cstdlib>
#include <cstring>
#include <mutex>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <optional>

using namespace mirelo;
using namespace ::testing;
using mirelo::testing::NginxProcess;
using namespace Qt::StringLiterals;

namespace {
// Milliseconds. It is an upper limit: the waits return as soon as their condition holds, so a
// passing test does not spend it.
constexpr int kWait = 10000;

// Encodes into memory. The result of save() is not looked at: a format Qt cannot write leaves the
// array empty, and the GIF answer below checks for that.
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

// Noise: a JPEG of about a byte a pixel.
QImage noisePicture(int w, int h) {
    QImage img(w, h, QImage::Format_Grayscale8);
    QRandomGenerator rng(7);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.scanLine(y)[x] = uchar(rng.bounded(256));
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
    void processBudgetTakesCoveredPicturesFirst();
    void fetchesConcurrently();
    void cancelAll();
    void focusOrder_data();
    void focusOrder();
    void fetchesFollowTheFocus_data();
    void fetchesFollowTheFocus();
    void refocusWhileFetching();
    void transportRefusals_data();
    void transportRefusals();
    void looseCharactersAreEncoded();
    void rootAndPathJoinAsUrlParts_data();
    void rootAndPathJoinAsUrlParts();
    void sizeBoundWhileArriving_data();
    void sizeBoundWhileArriving();
    void tricklingServerTimesOut();
    void waitingForAConnectionIsNoTimeOut();
    void trickleAboveTheMinimumRateMeetsItsDeadline();
    void sixTricklingPicturesLetOthersPass();
    void freedPicturesStayInTheHeap();
    void seriesLargerThanTheCacheScrubsThroughAWindow();
    void http2StreamsCutWithTheirConnectionFail();
    void cleanup();

private:
    bool makeCertificates();
    QString tlsUrl(const LoopbackHttpServer &server, const QString &path) const {
        return u"https://127.0.0.1:%1%2"_s.arg(server.serverPort()).arg(path);
    }
    QString url(const QString &path) const { return m_server.baseUrl() + path; }
    // Runs the event loop until the request has an outcome, good or bad. A time-out is just a
    // warning, so callers that need the picture check isComplete(). Dropping the returned pointer
    // lets go of the picture, and the eviction tests depend on that: a picture that is still held
    // is not evicted.
    ImageRequestPtr fetch(ImageCache &cache, const QString &path) {
        ImageRequestPtr r = cache.request(url(path));
        if (!QTest::qWaitFor([&] { return !r->isPending(); }, kWait))
            qWarning("no outcome for %s", qPrintable(path));
        return r;
    }
    LoopbackHttpServer m_server;
    QByteArray m_grayJpeg;
    // TLS peers: a certificate of the trusted test CA for 127.0.0.1, one for another host name,
    // and a self-signed one.
    TestCertificates m_certs;
    // Loaded once here but not trusted by itself; transportRefusals() hands it to Network before
    // it fetches.
    QList<QSslCertificate> m_ca;
    // These stay closed when the certificates cannot be made, and transportRefusals() reads that
    // from isListening().
    LoopbackHttpServer m_tls, m_tlsWrongHost, m_tlsSelfSigned;
};

// Runs once before the other tests. The handlers capture this and read m_grayJpeg at answer time,
// so the picture has to be ready before a server starts.
void TestImageCache::initTestCase() {
    m_grayJpeg = encoded(grayPicture(64, 48, 1), "JPG");
    const QByteArray rgbPng = encoded(QImage(32, 32, QImage::Format_RGB32), "PNG");
    m_server.setHandler([this, rgbPng](const HttpRequest &r) {
        HttpAnswer a;
        a.contentType = "image/jpeg";
        // The target is the path as it came over the wire, still percent-encoded. The "/go/" and
        // "/a%20b" branches depend on that.
        const QByteArray path = r.target;
        if (path.startsWith("/gray")) {
            // /grayN.jpg: a different picture per N
            a.body = encoded(grayPicture(64, 48, path.mid(5).toInt()), "JPG");
        } else if (path == "/rgb.png") {
            a.body = rgbPng;
            a.contentType = "image/png";
        } else if (path == "/truncated.jpg") {
            // The transfer itself ends normally with two thirds of the JPEG, so the decoder has to
            // notice the loss. "/cut.jpg" instead breaks off the transfer of a complete picture.
            a.body = m_grayJpeg.left(m_grayJpeg.size() * 2 / 3);
        } else if (path == "/cut.jpg") {
            a.body = m_grayJpeg;
            a.behaviour = HttpAnswer::CutBody;
        } else if (path == "/text") {
            a.body = "<html>not a picture</html>";
            a.contentType = "text/html";
        } else if (path == "/slow.jpg") {
            a.behaviour = HttpAnswer::NoAnswer;
        } else if (path == "/drawing.svg") {
            // The content has to decide: this is no JPEG whatever its label says, and failures()
            // expects it to be refused by kind before anything is drawn from it.
            a.body = "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
                     "width='8' height='8'><image xlink:href='/etc/hostname' width='8' height='8'/></svg>";
            a.contentType = "image/jpeg"; // the server's word counts for nothing
        } else if (path == "/anim.gif") {
            a.body = encoded(grayPicture(8, 8, 1), "GIF");
            // Qt reads GIF but has no writer for it, so encoded() comes back empty and a minimal
            // body with the GIF signature steps in. The length is passed because the bytes contain
            // zeros, where a plain C string would end.
            if (a.body.isEmpty())
                a.body = QByteArray("GIF89a\x08\x00\x08\x00\x00\x00\x00;", 14);
        } else if (path.startsWith("/go/")) {
            // /go/<n>/<target>: a 302 to target (an absolute address or a path), n hops away
            a.status = 302;
            a.reason = "Found";
            // For "/go/2//gray3.jpg" the rest is "2//gray3.jpg", so n is 2 and the target is
            // "/gray3.jpg", its own slash included.
            const QByteArray rest = path.mid(4);
            const int n = rest.left(rest.indexOf('/')).toInt();
            const QByteArray target = rest.mid(rest.indexOf('/') + 1);
            // Counts down one hop per answer: "/go/2//gray3.jpg" leads to "/go/1//gray3.jpg", and
            // that to "/gray3.jpg". The target is decoded on the last hop alone, since until then
            // an absolute address has to travel as part of a path.
            const QByteArray next = n > 1 ? "/go/" + QByteArray::number(n - 1) + '/' + target
                                          : QByteArray::fromPercentEncoding(target);
            a.headers.append({"Location", next});
        } else if (path.startsWith("/a%20b")) {
            // Reached when the client has sent the space as %20, as looseCharactersAreEncoded()
            // expects.
            a.body = m_grayJpeg;
        } else {
            a.status = 404;
            a.reason = "Not Found";
        }
        return a;
    });
    // A failure here ends the run: Qt Test calls no test function after a failed initTestCase().
    QVERIFY(m_server.start());
    // Missing certificates are no failure. The TLS servers are then left closed, and the tests
    // that do not need them still run.
    if (makeCertificates()) {
        for (LoopbackHttpServer *tls : {&m_tls, &m_tlsWrongHost, &m_tlsSelfSigned}) {
            tls->setHandler([this](const HttpRequest &r) {
                // The same pictures as the plain server, redirects included.
                HttpAnswer a;
                a.contentType = "image/jpeg";
                if (r.target == "/gray1.jpg") {
                    a.body = m_grayJpeg;
                } else if (r.target.startsWith("/go/")) {
                    a.status = 302;
                    a.reason = "Found";
                    // Cuts off "/go/<n>/" by looking for the slash after the number. The count is
                    // ignored here: one answer leads straight to the decoded target.
                    a.headers.append({"Location", QByteArray::fromPercentEncoding(
                                                      r.target.mid(r.target.indexOf('/', 4) + 1))});
                } else {
                    a.status = 404;
                    a.reason = "Not Found";
                }
                return a;
            });
            QVERIFY(tls->start());
        }
    }
}

void TestImageCache::cleanup() {
    restoreNetworkDefaults();
    ImageCache::setPictureDeadline(ImageCache::kDefaultPictureDeadlineMs,
                                   ImageCache::kDefaultPictureDeadlineRate);
}

// Gives true when the CA, the three server certificates and the setup of the three servers have
// all worked. The servers are not started here; initTestCase() does that once this has succeeded.
bool TestImageCache::makeCertificates() {
    if (!m_certs.isValid() || !TestCertificates::opensslAvailable())
        return false;
    // The order matters: the CA comes first because the good certificate is signed by it, and ||
    // stops at the first step that fails.
    if (!m_certs.makeCa() || !m_certs.make(u"good"_s, TestCertificates::SignedByCa) ||
        !m_certs.make(u"wronghost"_s, TestCertificates::WrongHost) ||
        !m_certs.make(u"selfsigned"_s, TestCertificates::SelfSigned))
        return false;
    m_ca = QSslCertificate::fromPath(m_certs.caPath());
    return !m_ca.isEmpty() && m_certs.serveWith(m_tls, u"good"_s) &&
           m_certs.serveWith(m_tlsWrongHost, u"wronghost"_s) &&
           m_certs.serveWith(m_tlsSelfSigned, u"selfsigned"_s);
}

void TestImageCache::fetchThenHit() {
    ImageCache cache;
    // The record is shared with other tests, and the count of "/gray1.jpg" below has to start from
    // zero.
    m_server.clearRequests();
    ImageRequestPtr first = cache.request(url(u"/gray1.jpg"_s));
    QVERIFY(first->isPending());
    // The spy is connected before the event loop runs again, so the completion cannot slip past
    // it.
    QSignalSpy done(first.data(), &ImageRequest::completed);
    QVERIFY(done.wait(kWait));
    QVERIFY(first->isComplete());
    QCOMPARE(first->image().format(), QImage::Format_Grayscale8); // one byte a pixel
    QCOMPARE(first->image().size(), QSize(64, 48));

    // The event loop does not run between this request and the check, so a hit has to be complete
    // when request() returns.
    const ImageRequestPtr hit = cache.request(url(u"/gray1.jpg"_s));
    QVERIFY(hit->isComplete()); // complete at once
    QCOMPARE(hit->image(), first->image());
    // Proves that the second picture came from the cache: the server was asked once for two
    // requests.
    QCOMPARE(m_server.countRequests("/gray1.jpg"), 1);

    const ImageRequestPtr png = fetch(cache, u"/rgb.png"_s);
    QVERIFY(png->isComplete());
    QCOMPARE(cache.count(), 2);
}

void TestImageCache::failures_data() {
    // The second column is a part of the expected message, not the whole of it. The row without a
    // text accepts whatever message comes, so it checks just that the fetch fails.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("error");
    QTest::newRow("HTTP 404") << u"/missing.jpg"_s << u"HTTP 404"_s;
    QTest::newRow("HTML page instead of a picture") << u"/text"_s << u"not an image"_s;
    QTest::newRow("truncated JPEG") << u"/truncated.jpg"_s << u"truncated"_s;
    QTest::newRow("body cut off by the server") << u"/cut.jpg"_s << QString();
    QTest::newRow("SVG sent as a JPEG") << u"/drawing.svg"_s << u"only JPEG and PNG"_s;
    QTest::newRow("GIF picture") << u"/anim.gif"_s << u"only JPEG and PNG"_s;
}

void TestImageCache::failures() {
    QFETCH(QString, path);
    QFETCH(QString, error);
    ImageCache cache;
    ImageRequestPtr r = cache.request(url(path));
    // Connecting after request() is early enough because these addresses are well formed: the
    // failure comes from the answer or its decoding, and so from the event loop.
    QSignalSpy failed(r.data(), &ImageRequest::failed);
    QVERIFY(failed.wait(kWait));
    QVERIFY(r->isFailed());
    QVERIFY(!r->isComplete());
    QVERIFY(r->image().isNull());
    QVERIFY2(r->errorString().contains(error), qPrintable(r->errorString()));
    // The signal carries the same text that the request keeps, so a listener and a later reader
    // see one message.
    QCOMPARE(failed.first().first().toString(), r->errorString());
    QCOMPARE(cache.count(), 0); // failures are not cached
}

void TestImageCache::refusedAddresses_data() {
    QTest::addColumn<QString>("address");
    QTest::newRow("ftp") << u"ftp://127.0.0.1/a.jpg"_s;
    QTest::newRow("data URL") << u"data:image/png;base64,iVBORw0KGgo="_s;
    QTest::newRow("resource") << u"qrc:/a.png"_s;
    // The address starts with the right folder but resolves to a place beside it, so checking the
    // prefix alone would let it through.
    QTest::newRow("leaves the samples folder") << u"samples/../tst_imagecache"_s;
    QTest::newRow("leaves it further") << u"samples/divers/../../../etc/passwd"_s;
    QTest::newRow("absolute path elsewhere") << u"/etc/hostname"_s;
    QTest::newRow("file URL elsewhere") << u"file:///etc/hostname"_s;
    // Inside the folder, but no such file exists: this too has to fail at once rather than after a
    // read.
    QTest::newRow("missing sample") << u"samples/none.jpg"_s;
    QTest::newRow("http without host") << u"http:///a.jpg"_s;
    QTest::newRow("bare name") << u"a.jpg"_s;
}

void TestImageCache::refusedAddresses() {
    QFETCH(QString, address);
    ImageCache cache;
    const ImageRequestPtr r = cache.request(address);
    // No event loop has run, so the refusal has to come from request() itself, without a transfer
    // being started or queued.
    QVERIFY(r->isFailed());
    QVERIFY(!r->errorString().isEmpty());
    QCOMPARE(cache.pendingCount(), 0);
}

void TestImageCache::sampleFile() {
    const QString samples = AppPaths::samplesDir();
    QDirIterator it(samples, {u"*.jpg"_s}, QDir::Files, QDirIterator::Subdirectories);
    if (!it.hasNext())
        QSKIP("the sample pictures are not generated");
    // Rebuilds the "samples/..." form in which the cache takes sample pictures; the iterator gives
    // full paths.
    const QString relative = u"samples/"_s + QDir(samples).relativeFilePath(it.next());
    ImageCache cache;
    ImageRequestPtr r = cache.request(relative);
    // A local file is loaded asynchronously as well, so a caller can treat both kinds of address
    // alike.
    QVERIFY(r->isPending());
    QSignalSpy done(r.data(), &ImageRequest::completed);
    QVERIFY(done.wait(kWait));
    QVERIFY(!r->image().isNull());
    QVERIFY(cache.request(relative)->isComplete());
}

void TestImageCache::leastRecentlyUsedGoesFirst() {
    ImageCache cache;
    cache.setMaxEntries(3);
    // The returned pointers are dropped at once, so no picture here is held and age alone decides
    // what goes.
    fetch(cache, u"/gray11.jpg"_s);
    fetch(cache, u"/gray12.jpg"_s);
    fetch(cache, u"/gray13.jpg"_s);
    // The order from oldest to newest is now 12, 13, 11. The fourth picture therefore pushes out
    // 12; without this use it would be 11.
    QVERIFY(cache.request(url(u"/gray11.jpg"_s))->isComplete()); // used again: now the most recent
    QTRY_VERIFY_WITH_TIMEOUT(cache.count() == 3, kWait);
    fetch(cache, u"/gray14.jpg"_s);
    // Retried rather than compared once, which leaves room for an eviction that happens when the
    // event loop runs.
    QTRY_COMPARE_WITH_TIMEOUT(cache.count(), 3, kWait);
    QVERIFY(cache.contains(url(u"/gray11.jpg"_s)));
    QVERIFY(!cache.contains(url(u"/gray12.jpg"_s)));
    QVERIFY(cache.contains(url(u"/gray13.jpg"_s)));
    QVERIFY(cache.contains(url(u"/gray14.jpg"_s)));
}

void TestImageCache::boundedByBytes() {
    ImageCache cache;
    const qint64 one = grayPicture(64, 48, 0).sizeInBytes();
    // One picture takes 64 x 48 = 3072 bytes, so the bound is 7680 + 1024 = 8704. Two pictures
    // take 6144 and fit; three would take 9216. The extra 1024 leaves some room if an entry is
    // counted with more than its pixels.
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
    // A bound gives way to pictures in use: evicting one that is on screen would not free its
    // memory while the request still holds it.
    QCOMPARE(cache.count(), 2); // over its bound, but both are held
    shown.reset();
    // Letting go is enough to trigger the eviction; no further request is made.
    QTRY_COMPARE_WITH_TIMEOUT(cache.count(), 1, kWait);
    QVERIFY(cache.contains(url(u"/gray32.jpg"_s)));
}

// Two screens' caches under one budget of five pictures: the covered screen's pictures go first,
// except the one a request still holds; the screen in view keeps its own.
void TestImageCache::processBudgetTakesCoveredPicturesFirst() {
    // The budget is shared by the caches of the process. The guard puts it back even when a
    // QVERIFY leaves the function early, so later tests keep the default.
    const auto restore = qScopeGuard([] { ImageCache::setProcessBudget(ImageCache::kDefaultProcessBudget); });
    ImageCache covered, shown;
    ImageRequestPtr held = fetch(covered, u"/gray41.jpg"_s);
    for (int i = 42; i < 45; ++i)
        fetch(covered, u"/gray%1.jpg"_s.arg(i));
    QTRY_COMPARE_WITH_TIMEOUT(covered.count(), 4, kWait);
    // Measured from the cache instead of computed, so that it matches what the cache itself counts
    // for a picture.
    const qint64 one = covered.bytes() / 4;
    // Room for five and a half pictures: five fit and a sixth does not, and the half keeps small
    // differences in size from changing that.
    ImageCache::setProcessBudget(one * 5 + one / 2);
    covered.setCovered(true);
    // Being covered costs nothing by itself; pictures go when the budget is exceeded, and four of
    // five are in use.
    QCOMPARE(covered.count(), 4); // still within the budget
    // The first of these fills the budget at 4 + 1. The other three each push out one covered
    // picture that is not held, which ends at 1 + 4.
    for (int i = 51; i < 55; ++i)
        QVERIFY(fetch(shown, u"/gray%1.jpg"_s.arg(i))->isComplete());
    QTRY_COMPARE_WITH_TIMEOUT(shown.count(), 4, kWait);
    QCOMPARE(covered.count(), 1);
    QVERIFY(covered.contains(url(u"/gray41.jpg"_s))); // held by a request
    QVERIFY(ImageCache::processBytes() <= ImageCache::processBudget());
    // Let go, the covered screen's last picture is the next to go.
    held.reset();
    // This would make 1 + 5 = 6 pictures. Number 41 is no longer held, so it goes and the screen
    // in view keeps its five.
    QVERIFY(fetch(shown, u"/gray55.jpg"_s)->isComplete());
    QCOMPARE(covered.count(), 0);
    QCOMPARE(shown.count(), 5);
    // Nothing covered left to give: the screen in view gives its least recently used.
    QVERIFY(fetch(shown, u"/gray56.jpg"_s)->isComplete());
    QTRY_COMPARE_WITH_TIMEOUT(shown.count(), 5, kWait);
    // Number 51 was fetched first and not used since, so it is the least recently used of the six.
    QVERIFY(!shown.contains(url(u"/gray51.jpg"_s)));
    QVERIFY(shown.contains(url(u"/gray56.jpg"_s)));
}

void TestImageCache::fetchesConcurrently() {
    // A server of its own, so that the connection count is not mixed with the fetches of other
    // tests.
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
    // Pending includes requests that still wait for a free slot: 24 are counted though fewer may
    // run at a time.
    QCOMPARE(cache.pendingCount(), 24);
    QTRY_VERIFY_WITH_TIMEOUT(
        std::all_of(all.cbegin(), all.cend(), [](const auto &r) { return r->isComplete(); }), kWait);
    // A single connection would mean that the fetches ran one after another; the next check holds
    // the other side, the limit on concurrent fetches.
    QVERIFY2(server.connectionCount() > 1, "the fetches share one connection");
    QVERIFY(server.connectionCount() <= ImageCache::kDefaultMaxConcurrentFetches);
    QCOMPARE(cache.count(), 24);
}

void TestImageCache::cancelAll() {
    ImageCache cache;
    ImageRequestPtr slow = cache.request(url(u"/slow.jpg"_s));
    QVERIFY(slow->isPending());
    // Waits until the request has reached the server, so that a running transfer is cancelled and
    // not one still in the queue.
    QTRY_VERIFY_WITH_TIMEOUT(m_server.countRequests("/slow.jpg") >= 1, kWait);
    cache.cancelAll();
    // Checked without running the event loop: cancelAll() has to settle its requests before it
    // returns.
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
    // Ahead follows the direction: from 4 come 3 and 2, then 5 behind. The rest alternates
    // outwards from the window, 1, 6, 0, 7.
    QTest::newRow("backward in the middle") << 8 << 4 << -1 << QList<int>{4, 3, 2, 5, 1, 6, 0, 7};
    QTest::newRow("still counts as forward") << 5 << 1 << 0 << QList<int>{1, 2, 3, 0, 4};
    QTest::newRow("first image, nothing behind") << 5 << 0 << 1 << QList<int>{0, 1, 2, 3, 4};
    // Nothing lies ahead, so the window gives 3 behind and the rest follows on that side alone.
    QTest::newRow("last image, forward") << 5 << 4 << 1 << QList<int>{4, 3, 2, 1, 0};
    QTest::newRow("near the end, window cut") << 6 << 4 << 1 << QList<int>{4, 5, 3, 2, 1, 0};
    // Index 9 of a series of 3 becomes 2, the last image, and the order goes on from there.
    QTest::newRow("index past the end is clamped") << 3 << 9 << -1 << QList<int>{2, 1, 0};
    QTest::newRow("single image") << 1 << 0 << 1 << QList<int>{0};
    QTest::newRow("empty series") << 0 << 0 << 1 << QList<int>{};
}

void TestImageCache::focusOrder() {
    QFETCH(int, count);
    QFETCH(int, current);
    QFETCH(int, direction);
    QFETCH(QList<int>, expected);
    // The function is static and works on plain numbers, so the order is tested without a server;
    // fetchesFollowTheFocus() checks that the cache follows it.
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
    // The addresses contain the port, so this is called after the server has started.
    QStringList urls(int count) const {
        QStringList out;
        for (int i = 0; i < count; ++i)
            out << server.baseUrl() + u"/%1"_s.arg(i);
        return out;
    }
    // Turns the recorded paths back into indices, "/7" into 7, so that they compare directly with
    // what focusOrder() returns.
    QList<int> order() const {
        QList<int> out;
        for (const HttpRequest &r : server.requests())
            out << r.target.mid(1).toInt();
        return out;
    }
};

// The list keeps its requests alive, and with them their pictures, until the test ends.
QList<ImageRequestPtr> requestAll(ImageCache &cache, const QStringList &urls) {
    QList<ImageRequestPtr> all;
    for (const QString &u : urls)
        all << cache.request(u);
    return all;
}

// A failed request counts as done as well. The tests then compare the paths and counts, so a
// failure does not just run into the time-out.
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
    // Picture 4 first, then 5, 6, 7 ahead and 3, 2 behind, then 8, 1, 9, 0 alternating. That 0
    // comes last, though it was requested first, shows that request() queues and does not start
    // the fetch at once.
    QTest::newRow("scrolling forward from 4") << 4 << 1 << false << QList<int>{4, 5, 6, 7, 3, 2, 8, 1, 9, 0};
    QTest::newRow("scrolling backward from 6")
        << 6 << -1 << false << QList<int>{6, 5, 4, 3, 7, 8, 2, 9, 1, 0};
    // The focus has to be remembered for addresses the cache has not been asked for yet. Ahead of
    // 8 there is just 9, so the order soon turns to what lies behind.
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
    // With two or more fetches at a time, the order of arrival at the server would depend on
    // timing.
    cache.setMaxConcurrentFetches(1);
    cache.setFocusWindow(3, 2);
    const QStringList urls = s.urls(10);
    // Focus and requests both come before the event loop runs, so either order has to lead to a
    // queue sorted by the focus.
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
    // Moves the focus in the middle of the download, at a fixed point: when picture 5 is done.
    // This runs inside the completion signal, so setFocus() must cope with being called from
    // there.
    connect(all.at(5).data(), &ImageRequest::completed, &cache, [&] { cache.setFocus(urls, 20, -1); });
    QTRY_VERIFY_WITH_TIMEOUT(allDone(all) && !stray->isPending(), kWait);

    const QList<int> got = s.order();
    // The 30 of the series and the stray one: a change of focus must neither repeat a fetch nor
    // lose one.
    QCOMPARE(got.size(), 31);
    QCOMPARE(got.last(), 99);
    // Number 20 leads the second focus and stands far back in the first, so its place marks the
    // switch. Zero would mean that 5 was not fetched before it, and -1 that 20 was not fetched at
    // all.
    const qsizetype switched = got.indexOf(20);
    QVERIFY(switched >= 1);
    // Before the switch: the start of the first focus (the fetch after 5 may already be running).
    const QList<int> first = ImageCache::focusOrder(30, 5, 1, 3, 2);
    // The first focus gives 5, 6, 7, 8, 4, 3 and so on. Usually one or two of these come before
    // the switch, and they have to be its first ones.
    QCOMPARE(got.first(switched), first.first(switched));
    // From the switch on: the second focus, less what was already fetched.
    QList<int> second;
    // The second focus gives 20, 19, 18, 17, 21, 22, 16 and so on; numbers fetched before the
    // switch are left out, as they must not be fetched again.
    for (int i : ImageCache::focusOrder(30, 20, -1, 3, 2)) {
        if (!got.first(switched).contains(i))
            second << i;
    }
    second << 99;
    QCOMPARE(got.mid(switched), second);
}

// What the transport refuses, against loopback peers plain and TLS. The address is a template:
// {plain} and {tls}, {wronghost}, {selfsigned} stand for the ports of the four servers.
void TestImageCache::transportRefusals_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("timeoutMs"); // 0: the default idle time-out
    QTest::addColumn<QString>("error"); // empty: the picture arrives
    // Shows that the CA and the TLS server work, so that the refusals in the next two rows are due
    // to the certificates and not to the setup.
    QTest::newRow("trusted certificate (control)")
        << u"https://127.0.0.1:{tls}/gray1.jpg"_s << 0 << QString();
    QTest::newRow("self-signed certificate")
        << u"https://127.0.0.1:{selfsigned}/gray1.jpg"_s << 0 << u"certificate"_s;
    QTest::newRow("certificate for another host")
        << u"https://127.0.0.1:{wronghost}/gray1.jpg"_s << 0 << u"host name"_s;
    QTest::newRow("http to the https port") << u"http://127.0.0.1:{tls}/gray1.jpg"_s << 0 << u"failed"_s;
    QTest::newRow("https to the http port") << u"https://127.0.0.1:{plain}/gray1.jpg"_s << 0 << u"failed"_s;
    QTest::newRow("truncated body") << u"http://127.0.0.1:{plain}/cut.jpg"_s << 0 << u"cut off"_s;
    QTest::newRow("no answer: time-out") << u"http://127.0.0.1:{plain}/slow.jpg"_s << 400 << u"timed out"_s;
    // Two hops within one server are followed, so the redirect rows below fail for where they lead
    // and not for being redirects.
    QTest::newRow("redirect on the same server (control)")
        << u"http://127.0.0.1:{plain}/go/2//gray3.jpg"_s << 0 << QString();
    // The slashes are written as %2F to keep the target inside one path; the server decodes it
    // into a full http address for its Location header.
    QTest::newRow("redirect from https to http")
        << u"https://127.0.0.1:{tls}/go/1/http:%2F%2F127.0.0.1:{plain}%2Fgray1.jpg"_s << 0
        << u"another scheme"_s;
    QTest::newRow("redirect to another host")
        << u"http://127.0.0.1:{plain}/go/1/http:%2F%2Flocalhost:{plain}%2Fgray1.jpg"_s << 0
        << u"another scheme"_s;
    // Nothing has to listen on port 1: the expected text is that of a refused redirect, not of a
    // failed connection.
    QTest::newRow("redirect to another port")
        << u"http://127.0.0.1:{plain}/go/1/http:%2F%2F127.0.0.1:1%2Fgray1.jpg"_s << 0 << u"another scheme"_s;
    QTest::newRow("redirect to a file")
        << u"http://127.0.0.1:{plain}/go/1/file:%2F%2F%2Fetc%2Fhostname"_s << 0 << u"another scheme"_s;
    // Nine hops go past the limit, where the two of the control row do not.
    QTest::newRow("too many redirects")
        << u"http://127.0.0.1:{plain}/go/9//gray1.jpg"_s << 0 << u"too many"_s;
}

// Two pictures on their way over one HTTP/2 connection when the server goes: neither is taken
// for complete, each is judged on its own result and length.
void TestImageCache::http2StreamsCutWithTheirConnectionFail() {
    if (const QString why = NginxProcess::unavailable(); !why.isEmpty())
        QSKIP(qPrintable(why));
    if (!m_tls.isListening())
        QSKIP("openssl could not make the test certificates");
    QTemporaryDir site;
    QVERIFY(site.isValid());
    // JPEG pictures of 2 MB whose end marker lies where it belongs: only their length tells a
    // cut one. Served at 64 KB/s after the first 64 KB, so both are on their way when nginx goes.
    const QByteArray big = encoded(noisePicture(1400, 1400), "JPG");
    QVERIFY(big.size() > 1 << 20);
    for (const QString &name : {u"a.jpg"_s, u"b.jpg"_s, u"small.jpg"_s}) {
        QFile f(site.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(name == u"small.jpg"_s ? m_grayJpeg : big);
    }
    NginxProcess nginx;
    NginxProcess::Options options;
    options.listenParameters = u"ssl http2"_s;
    options.locations = u"        ssl_certificate %1;\n"
                        u"        ssl_certificate_key %2;\n"
                        u"        root %3;\n"
                        u"        location / { limit_rate_after 64k; limit_rate 64k; }\n"_s.arg(
                            m_certs.certPath(u"good"_s), m_certs.keyPath(u"good"_s), site.path());
    QString error;
    QVERIFY2(nginx.start(options, &error), qPrintable(error));
    Network::setExtraCaCertificates(m_ca);
    const QString root = u"https://127.0.0.1:%1/"_s.arg(nginx.port());
    ImageCache cache;
    // The connection first, with a picture that comes at once.
    const ImageRequestPtr small = cache.request(root + u"small.jpg"_s);
    QTRY_VERIFY_WITH_TIMEOUT(!small->isPending(), kWait);
    QVERIFY2(small->isComplete(), qPrintable(small->errorString()));
    if (!nginx.accessLog().contains(u"HTTP/2.0"_s))
        QSKIP("this nginx does not speak HTTP/2");
    const ImageRequestPtr a = cache.request(root + u"a.jpg"_s);
    const ImageRequestPtr b = cache.request(root + u"b.jpg"_s);
    // The two take half a minute; the server goes long before.
    QTest::qWait(1500);
    nginx.stop();
    QTRY_VERIFY_WITH_TIMEOUT(!a->isPending() && !b->isPending(), kWait);
    for (const ImageRequestPtr &r : {a, b}) {
        QVERIFY2(r->isFailed(), qPrintable(r->url() + u" came out complete"_s));
        QVERIFY2(!r->errorString().contains(u"not an image"_s), qPrintable(r->errorString()));
        QVERIFY2(r->errorString().contains(u"cut off"_s) || r->errorString().contains(u"failed"_s),
                 qPrintable(r->errorString()));
    }
    QCOMPARE(cache.count(), 1);
}

void TestImageCache::transportRefusals() {
    QFETCH(QString, address);
    QFETCH(int, timeoutMs);
    QFETCH(QString, error);
    // Skips the plain rows too, as the address may name a TLS port that does not exist.
    if (!m_tls.isListening())
        QSKIP("openssl could not make the test certificates");
    // The placeholder is replaced wherever it occurs, so {plain} inside an encoded redirect target
    // gets its port as well.
    address.replace(u"{plain}"_s, QString::number(m_server.serverPort()))
        .replace(u"{tls}"_s, QString::number(m_tls.serverPort()))
        .replace(u"{wronghost}"_s, QString::number(m_tlsWrongHost.serverPort()))
        .replace(u"{selfsigned}"_s, QString::number(m_tlsSelfSigned.serverPort()));
    // Makes the test CA trusted for this row. The self-signed certificate does not come from it
    // and stays refused.
    Network::setExtraCaCertificates(m_ca);
    if (timeoutMs > 0)
        Network::setTransferTimeout(timeoutMs);
    ImageCache cache;
    const ImageRequestPtr r = cache.request(address);
    QTRY_VERIFY_WITH_TIMEOUT(!r->isPending(), kWait);
    if (error.isEmpty()) {
        QVERIFY2(r->isComplete(), qPrintable(r->errorString()));
        QCOMPARE(r->image().size(), QSize(64, 48));
    } else {
        QVERIFY2(r->isFailed(), "refused transfer delivered a picture");
        QVERIFY2(r->errorString().contains(error, Qt::CaseInsensitive), qPrintable(r->errorString()));
        // A refused transfer must not leave an entry that a later request would take for a
        // picture.
        QCOMPARE(cache.count(), 0);
    }
}

// A server whose paths hold a space, "|" or "\\" still shows its pictures: the characters travel
// percent-encoded, as a browser sends them.
void TestImageCache::looseCharactersAreEncoded() {
    ImageCache cache;
    // The checks below look at the number of requests and at the first one, so the record has to
    // start empty.
    m_server.clearRequests();
    const ImageRequestPtr r = fetch(cache, u"/a b|c\\d.jpg"_s);
    QVERIFY2(r->isComplete(), qPrintable(r->errorString()));
    QCOMPARE(m_server.requests().size(), 1);
    // The space becomes %20, the bar %7C and the single backslash %5C, while the slash stays as it
    // is because it separates path parts.
    QCOMPARE(m_server.requests().first().target, QByteArray("/a%20b%7Cc%5Cd.jpg"));
    // Other schemes stay refused however they are written.
    QVERIFY(cache.request(u"ftp://127.0.0.1/a b.jpg"_s)->isFailed());
    QVERIFY(cache.request(u"file:///etc/host name"_s)->isFailed());
}

void TestImageCache::rootAndPathJoinAsUrlParts_data() {
    QTest::addColumn<QString>("root");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain path") << u"http://127.0.0.1:8080"_s << u"/images/a/1.jpg"_s
                                << u"http://127.0.0.1:8080/images/a/1.jpg"_s;
    QTest::newRow("user info and another host stay a path")
        << u"http://127.0.0.1:8080"_s << u"@127.0.0.2:9000/x.jpg"_s
        << u"http://127.0.0.1:8080/@127.0.0.2:9000/x.jpg"_s;
    // Resolved as a relative address, two leading slashes would introduce a new host; here they
    // stay at the start of the path.
    QTest::newRow("two slashes stay a path") << u"https://srv.example"_s << u"//evil.example/x.jpg"_s
                                             << u"https://srv.example//evil.example/x.jpg"_s;
    QTest::newRow("space and backslash encoded")
        << u"http://127.0.0.1:8080"_s << u"/a b\\c.jpg"_s << u"http://127.0.0.1:8080/a%20b%5Cc.jpg"_s;
    QTest::newRow("query kept, fragment dropped") << u"http://127.0.0.1:8080"_s << u"/wado?id=1&t=jpeg#x"_s
                                                  << u"http://127.0.0.1:8080/wado?id=1&t=jpeg"_s;
    // The path of the root is kept. Resolving "/1.jpg" against the root by the usual URL rules
    // would drop "/pacs".
    QTest::newRow("root with a path")
        << u"http://127.0.0.1:8080/pacs"_s << u"/1.jpg"_s << u"http://127.0.0.1:8080/pacs/1.jpg"_s;
    QTest::newRow("demo samples") << u"samples"_s << u"/knee/1.jpg"_s << u"samples/knee/1.jpg"_s;
}

void TestImageCache::rootAndPathJoinAsUrlParts() {
    QFETCH(QString, root);
    QFETCH(QString, path);
    QFETCH(QString, expected);
    const QString joined = ImageResu::joinRootAndPath(root, path);
    QCOMPARE(joined, expected);
    // The samples root has no scheme and so no host or port to compare.
    if (root.contains(u"://"_s)) {
        QCOMPARE(QUrl(joined).host(), QUrl(root).host());
        QCOMPARE(QUrl(joined).port(), QUrl(root).port());
    }
}

namespace {
// One transfer straight through the transport, waited for on this thread.
ImageTransport::Outcome transfer(const ImageTransport::Options &options) {
    // The callback may run on another thread than the waiting test, so the result is read and
    // written under the mutex.
    struct Shared {
        std::mutex mutex;
        std::optional<ImageTransport::Outcome> got;
    };
    auto shared = std::make_shared<Shared>(); // outlives a wait that gave up
    ImageTransport::instance().start(options, [shared](quint64, ImageTransport::Outcome &&o) {
        std::lock_guard lock(shared->mutex);
        shared->got = std::move(o);
    });
    // The lock is taken anew for each check and released in between; holding it through the wait
    // would keep the callback from storing its result.
    if (!QTest::qWaitFor(
            [&] {
                std::lock_guard lock(shared->mutex);
                return shared->got.has_value();
            },
            kWait))
        qWarning("the transfer had no outcome in time");
    std::lock_guard lock(shared->mutex);
    // A wait that gave up yields an outcome with an error text, so the caller's checks fail with a
    // readable message instead of reading an empty optional.
    return shared->got.value_or(ImageTransport::Outcome{{}, 0, {}, u"no outcome"_s, false});
}
} // namespace

// The bound counts bytes as they arrive: a body that announces more is refused from its head, one
// without a length is stopped at the bound, not read to its end.
void TestImageCache::sizeBoundWhileArriving_data() {
    // Passed as int because the enum is not declared as a meta-type; the handler casts it back.
    QTest::addColumn<int>("behaviour");
    QTest::addColumn<qint64>("announced");
    // Announces 2 to the power 30 bytes though the body has 200000. The shift is done in qint64,
    // which also gives the column its type.
    QTest::newRow("announced larger than the bound") << int(HttpAnswer::Trickle) << (qint64(1) << 30);
    QTest::newRow("no length, more than the bound") << int(HttpAnswer::NoLength) << qint64(-1);
}

void TestImageCache::sizeBoundWhileArriving() {
    QFETCH(int, behaviour);
    QFETCH(qint64, announced);
    LoopbackHttpServer server;
    server.setHandler([&](const HttpRequest &) {
        HttpAnswer a;
        a.contentType = "image/jpeg";
        a.behaviour = HttpAnswer::Behaviour(behaviour);
        a.body = QByteArray(200000, 'x');
        a.announcedLength = announced;
        return a;
    });
    QVERIFY(server.start());
    ImageTransport::Options options;
    options.url = QUrl(server.baseUrl() + u"/big.jpg"_s);
    // A quarter of the body, so without a length the bound is passed well before the end.
    options.maxBytes = 50000;
    QElapsedTimer clock;
    clock.start();
    const ImageTransport::Outcome o = transfer(options);
    QVERIFY2(o.error.contains(u"larger than"_s), qPrintable(o.error));
    // What arrived before the stop is not handed out, so a caller cannot take a part for the
    // picture.
    QVERIFY(o.body.isEmpty());
    // The trickling row would take 200000 x 100 ms to send its body.
    QVERIFY(clock.elapsed() < kWait);
}

// One byte every 100 ms never lets the idle time-out fire; the minimum rate does, with the
// time-out's text.
void TestImageCache::tricklingServerTimesOut() {
    LoopbackHttpServer server;
    server.setHandler([&](const HttpRequest &) {
        HttpAnswer a;
        a.contentType = "image/jpeg";
        a.behaviour = HttpAnswer::Trickle;
        a.body = m_grayJpeg;
        a.trickleMs = 100;
        return a;
    });
    QVERIFY(server.start());
    ImageTransport::Options options;
    options.url = QUrl(server.baseUrl() + u"/trickle.jpg"_s);
    options.idleTimeoutMs = 2000;
    // At a byte every 100 ms about 10 bytes arrive in the 1000 ms window, far below 1024, while
    // the idle limit of 2000 ms starts again with each byte.
    options.minimumBytes = 1024;
    options.minimumRateWindowMs = 1000;
    const ImageTransport::Outcome o = transfer(options);
    QVERIFY(o.timedOut);
    QVERIFY2(o.error.startsWith(u"Request Time out"_s), qPrintable(o.error));
    // The control: the same bound lets a server that sends at a normal pace through.
    options.url = QUrl(m_server.baseUrl() + u"/gray1.jpg"_s);
    // The options are the same but for the address, so the different outcome comes from the pace
    // of the server.
    const ImageTransport::Outcome fine = transfer(options);
    QVERIFY2(fine.error.isEmpty(), qPrintable(fine.error));
    QVERIFY(!ImageCache::decode(fine.body).image.isNull());
}

// A byte every 25 ms (40 B/s) passes a minimum rate of 1024 bytes a minute for ever; the
// transfer's own deadline, proportional to its announced size, ends it.
void TestImageCache::trickleAboveTheMinimumRateMeetsItsDeadline() {
    LoopbackHttpServer server;
    server.setHandler([&](const HttpRequest &) {
        HttpAnswer a;
        a.contentType = "image/jpeg";
        a.behaviour = HttpAnswer::Trickle;
        a.body = m_grayJpeg;
        a.trickleMs = 25;
        return a;
    });
    QVERIFY(server.start());
    ImageTransport::Options options;
    options.url = QUrl(server.baseUrl() + u"/trickle40.jpg"_s);
    options.minimumBytes = 1024;
    options.minimumRateWindowMs = 60000;
    options.deadlineMs = 600;
    options.deadlineBytesPerSecond = qint64(m_grayJpeg.size()) * 2; // half a second more for its size
    QElapsedTimer clock;
    clock.start();
    const ImageTransport::Outcome o = transfer(options);
    QVERIFY(o.timedOut);
    QVERIFY2(o.error.contains(u"did not arrive within 1.1 s"_s), qPrintable(o.error));
    QVERIFY(clock.elapsed() >= 1000);
    // The same deadline lets a picture that comes at a normal pace through.
    options.url = QUrl(m_server.baseUrl() + u"/gray1.jpg"_s);
    const ImageTransport::Outcome fine = transfer(options);
    QVERIFY2(fine.error.isEmpty(), qPrintable(fine.error));
}

// Six pictures trickling at 40 B/s took every fetch slot of a cache and held them: the seventh,
// from a healthy server, never started. Each picture's deadline frees the slots.
void TestImageCache::sixTricklingPicturesLetOthersPass() {
    LoopbackHttpServer server;
    server.setHandler([&](const HttpRequest &) {
        HttpAnswer a;
        a.contentType = "image/jpeg";
        a.behaviour = HttpAnswer::Trickle;
        a.body = m_grayJpeg;
        a.trickleMs = 25;
        return a;
    });
    QVERIFY(server.start());
    ImageCache::setPictureDeadline(800, 1 << 20);
    ImageCache cache;
    QList<ImageRequestPtr> slow;
    for (int i = 0; i < ImageCache::kDefaultMaxConcurrentFetches; ++i)
        slow << cache.request(server.baseUrl() + u"/trickle%1.jpg"_s.arg(i));
    QTest::qWait(100); // the six hold the slots
    const ImageRequestPtr healthy = cache.request(url(u"/gray7.jpg"_s));
    QTRY_VERIFY_WITH_TIMEOUT(healthy->isComplete(), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(
        std::all_of(slow.cbegin(), slow.cend(), [](const ImageRequestPtr &r) { return r->isFailed(); }),
        kWait);
    QVERIFY2(slow.first()->errorString().contains(u"did not arrive within"_s),
             qPrintable(slow.first()->errorString()));
}

// Freed picture buffers stayed in the allocator's heap (1.10 GB resident while the cache held
// 244 MB): once a cache exists, a buffer of a megabyte or more is a mapping of its own, however
// large the buffers freed before it.
void TestImageCache::freedPicturesStayInTheHeap() {
#if !defined(__GLIBC__) || defined(__SANITIZE_ADDRESS__)
    QSKIP("glibc's own allocator only");
#else
    ImageCache cache;
    // A large buffer freed: glibc's moving threshold would rise to its size.
    // Through volatile pointers: an optimizer may leave out a malloc whose memory nobody reads.
    void *volatile large = std::malloc(16 << 20);
    std::memset(large, 1, 1 << 20);
    std::free(large);
    const size_t before = mallinfo2().hblks;
    void *volatile picture = std::malloc(4 << 20);
    std::memset(picture, 1, 4096);
    const size_t during = mallinfo2().hblks;
    std::free(picture);
    QCOMPARE(during, before + 1);
    QCOMPARE(mallinfo2().hblks, before);
#endif
}

// A series of 100 pictures through a cache of 20, asked for in one go as the viewer does (it
// keeps the requests of the pictures not arrived yet): the whole series came and 80 of it went
// again at once; then the slices ahead of a scroll were not there. Now the cache holds the window
// around the focus, the rest waits, and moving the focus brings the window ahead.
void TestImageCache::seriesLargerThanTheCacheScrubsThroughAWindow() {
    ImageCache cache;
    cache.setMaxEntries(20);
    cache.setFocusWindow(6, 3);
    m_server.clearRequests();
    QStringList urls;
    for (int i = 0; i < 100; ++i)
        urls << url(u"/gray%1.jpg"_s.arg(1000 + i));
    QList<ImageRequestPtr> pending;
    for (const QString &u : urls)
        pending << cache.request(u);
    cache.setFocus(urls, 0, +1);
    auto settle = [&] {
        // Settled: nothing in flight, the requests that completed let go, as the viewer does.
        QTest::qWait(50); // the fetches start on a later turn
        QVERIFY(QTest::qWaitFor([&] { return cache.pendingCount() == cache.queuedUrls().size(); }, kWait));
        pending.removeIf([](const ImageRequestPtr &r) { return !r->isPending(); });
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    settle();
    QVERIFY(cache.count() <= 20);
    // The window and what the cache had room for, give or take the fetches under way.
    QVERIFY2(m_server.requests().size() <= 20 + ImageCache::kDefaultMaxConcurrentFetches,
             qPrintable(QString::number(m_server.requests().size())));
    QVERIFY(!pending.isEmpty()); // the rest waits for the focus
    for (int i = 0; i <= 6; ++i)
        QVERIFY2(cache.contains(urls.at(i)), qPrintable(QString::number(i)));
    // A scroll to the middle: the window ahead of it arrives.
    for (int at = 40; at <= 50; ++at)
        cache.setFocus(urls, at, +1);
    settle();
    QTRY_VERIFY_WITH_TIMEOUT(cache.contains(urls.at(56)), kWait);
    for (int i = 47; i <= 56; ++i)
        QVERIFY2(cache.contains(urls.at(i)), qPrintable(QString::number(i)));
    QVERIFY(cache.count() <= 20);
    // And back: the window behind the turn, then ahead the other way.
    cache.setFocus(urls, 30, -1);
    settle();
    QTRY_VERIFY_WITH_TIMEOUT(cache.contains(urls.at(24)), kWait);
    for (int i = 24; i <= 33; ++i)
        QVERIFY2(cache.contains(urls.at(i)), qPrintable(QString::number(i)));
    // No picture was fetched more than once on the way.
    QHash<QByteArray, int> counts;
    for (const HttpRequest &r : m_server.requests())
        ++counts[r.target];
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        QVERIFY2(it.value() == 1, it.key().constData());
}

// Twice as many transfers as connections to one slow host that sends steadily: the second half
// waits in the transport for a connection, longer than the idle and rate bounds, and must not
// fail for it.
void TestImageCache::waitingForAConnectionIsNoTimeOut() {
    LoopbackHttpServer server;
    server.setHandler([&](const HttpRequest &) {
        HttpAnswer a;
        a.contentType = "image/jpeg";
        a.body = QByteArray(12, 'x'); // 1.2 s at a byte every 100 ms
        a.behaviour = HttpAnswer::Trickle;
        a.trickleMs = 100;
        return a;
    });
    QVERIFY(server.start());
    ImageTransport::Options options;
    options.url = QUrl(server.baseUrl() + u"/slow-host.jpg"_s);
    options.idleTimeoutMs = 700;
    // One byte in 700 ms is enough, and a running transfer gets about seven. The bounds could
    // therefore be broken only by counting the time spent waiting for a connection, at least the
    // 1.2 s of the transfer before.
    options.minimumBytes = 1;
    options.minimumRateWindowMs = 700;
    struct Shared {
        std::mutex mutex;
        QStringList errors;
        int done = 0;
    };
    // The callbacks share ownership, so the counters outlive this function if the wait below gives
    // up while transfers still run.
    auto shared = std::make_shared<Shared>();
    const int count = 2 * ImageTransport::kMaxConnectionsPerHost;
    for (int i = 0; i < count; ++i) {
        ImageTransport::instance().start(options, [shared](quint64, ImageTransport::Outcome &&o) {
            std::lock_guard lock(shared->mutex);
            ++shared->done;
            if (!o.error.isEmpty())
                shared->errors << o.error;
        });
    }
    // The macro evaluates its expression again on each try, so the lambda is called, and the lock
    // taken and released, once per try.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            std::lock_guard lock(shared->mutex);
            return shared->done == count;
        }(),
        kWait);
    std::lock_guard lock(shared->mutex);
    QVERIFY2(shared->errors.isEmpty(), qPrintable(shared->errors.join(u'\n')));
    // Confirms that the second half really had to wait: more connections would let the test pass
    // without testing anything.
    QVERIFY(server.connectionCount() <= ImageTransport::kMaxConnectionsPerHost);
}

// Runs with a core application: images and network need an event loop but no display.
QTEST_GUILESS_MAIN(TestImageCache)
#include "tst_imagecache.moc"
