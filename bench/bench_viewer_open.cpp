// Opening a 500-image series in the series viewer against a loopback image server:
//   - the first image is shown before the rest of the series has arrived;
//   - the whole series arrives within about 1.2 times a plain client that GETs the same URLs
//     with the same concurrency and decodes them on all cores without any cache;
//   - once the series is cached the process holds about 1.05 times the decoded pixel bytes of
//     anonymous memory beyond what it held before the viewer opened (1.11 of its whole resident
//     size, which also counts the library code a first viewer pages in), and popping the viewer
//     gives them back.
#include "BenchFixtures.h"

#include "components/CachedPicture.h"
#include "components/ZoomableImage.h"
#include "shell/DeviceInfo.h"
#include "shell/Transition.h"
#include "shell/ViewNavigator.h"
#include "utils/AppPaths.h"
#include "utils/ImageCache.h"
#include "utils/Network.h"
#include "valueObjects/AppSettings.h"
#include "valueObjects/CustomContext.h"
#include "valueObjects/CustomDataForView.h"
#include "views/SerieContainerView.h"

#include <QApplication>
#include <QFutureWatcher>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTemporaryDir>
#include <QtConcurrent>

#include <deque>

#include <malloc.h>

using namespace mirelo;
using namespace bench;

namespace {

const int kImages = bench::sized(500, 20);
const int kRounds = bench::rounds(7);

// The plain client: concurrent GETs, each answer decoded on the thread pool. Returns ms.
double plainFetch(const QString &root, int concurrency) {
    QNetworkAccessManager manager;
    std::deque<int> queue;
    for (int n = 0; n < kImages; ++n)
        queue.push_back(n);
    int running = 0, decoded = 0, failed = 0;
    std::function<void()> pump = [&] {
        while (running < concurrency && !queue.empty()) {
            const int n = queue.front();
            queue.pop_front();
            ++running;
            QNetworkReply *reply = manager.get(Network::request(QUrl(root + imagePath(n))));
            QObject::connect(reply, &QNetworkReply::finished, &manager, [&, reply] {
                reply->deleteLater();
                --running;
                const QByteArray data = reply->readAll();
                auto *watcher = new QFutureWatcher<QImage>(&manager);
                QObject::connect(watcher, &QFutureWatcher<QImage>::finished, &manager, [&, watcher] {
                    watcher->deleteLater();
                    watcher->result().isNull() ? ++failed : ++decoded;
                });
                watcher->setFuture(QtConcurrent::run([data] { return QImage::fromData(data); }));
                pump();
            });
        }
    };
    QElapsedTimer timer;
    timer.start();
    pump();
    spinUntil([&] { return decoded + failed == kImages; }, 120000);
    const double ms = timer.nsecsElapsed() / 1e6;
    if (failed)
        std::fprintf(stderr, "plain client: %d failures\n", failed);
    return ms;
}

// The viewer's cache on its own: every URL asked for at once, until all are complete. Returns ms.
double cacheFetch(const QString &root) {
    ImageCache cache;
    cache.setMaxEntries(kImages);
    std::vector<ImageRequestPtr> requests;
    QElapsedTimer timer;
    timer.start();
    for (int n = 0; n < kImages; ++n)
        requests.push_back(cache.request(root + imagePath(n)));
    spinUntil(
        [&] {
            return std::all_of(requests.begin(), requests.end(),
                               [](const auto &r) { return !r->isPending(); });
        },
        120000);
    return timer.nsecsElapsed() / 1e6;
}

struct Opening {
    double firstMs = 0;
    double fullMs = 0;
    int remainingAtFirst = 0;
    qint64 pixelBytes = 0;
    bool ok = false;
};

QVariant payload(const ExamenPtr &exam, const QString &root) {
    auto context = CustomContext::create(0, true, root);
    context->set__nbPopsToGetBackToBoard(1);
    return QVariant::fromValue<RecordPtr>(CustomDataForView::create(exam, context));
}

// Pushes a viewer on the series and waits for it; the viewer is left on the stack.
Opening openViewer(ViewNavigator &nav, const ExamenPtr &exam, const QString &root) {
    Opening o;
    auto *viewer = new SerieContainerView;
    QElapsedTimer timer;
    bool first = false;
    QObject::connect(viewer->image(), &ZoomableImage::ready, viewer, [&] {
        if (first)
            return;
        first = true;
        o.firstMs = timer.nsecsElapsed() / 1e6;
        o.remainingAtFirst = viewer->state().nbImagesRemaining;
    });
    timer.start();
    nav.pushView(viewer, payload(exam, root));
    o.ok = spinUntil([viewer] { return viewer->state().nbImagesRemaining == 0; }, 120000) && first;
    o.fullMs = timer.nsecsElapsed() / 1e6;
    for (int n = 0; n < kImages; ++n)
        o.pixelBytes += viewer->imageCache()->request(root + imagePath(n))->image().sizeInBytes();
    return o;
}

// The memory figures, then the time ones.
int run() {
    ImageServer server(jpeg(syntheticSlice(512)));
    const ExamenPtr exam = seriesExam(kImages);
    auto *first = new View;
    first->setObjectName(QStringLiteral("VIEW_Board"));
    ViewNavigator nav(first);
    nav.resize(DeviceInfo::current().logicalSize());
    nav.setActive(true);
    nav.show();
    spinUntil([] { return false; }, 200); // let the window settle before the first figure

    // Memory first, before any other picture has been decoded in this process.
    // The figures count anonymous memory (heap and private mappings): the first opening of a
    // viewer also pages in the code of the libraries it uses (about 8 MB of TLS, text shaping,
    // widgets), which is shared and is not memory the series holds; the whole resident size is
    // printed too.
    const qint64 before = anonymousResidentBytes(), rssBefore = residentBytes();
    Opening o = openViewer(nav, exam, server.baseUrl());
    if (!o.ok) {
        std::fprintf(stderr, "the series did not arrive\n");
        return 1;
    }
    const qint64 cached = anonymousResidentBytes(), rssCached = residentBytes();
    QPointer<View> viewer = nav.activeView();
    nav.popView();
    spinUntil([&viewer] { return viewer.isNull(); }, 5000);
    spinUntil([] { return false; }, 100);
    const qint64 afterPop = anonymousResidentBytes();
    // The allocator may keep freed pages for later; handing them back shows what is really free.
    malloc_trim(0);
    const qint64 afterTrim = anonymousResidentBytes();
    const double mb = 1024.0 * 1024.0;
    result("viewer_memory_cached", (cached - before) / mb, "MB", o.pixelBytes / mb);
    result("viewer_memory_cached_whole_resident_size", (rssCached - rssBefore) / mb, "MB", o.pixelBytes / mb);
    result("viewer_memory_after_pop", std::max<qint64>(0, afterPop - before) / mb, "MB", o.pixelBytes / mb);
    result("viewer_memory_after_pop_trimmed", std::max<qint64>(0, afterTrim - before) / mb, "MB",
           o.pixelBytes / mb);

    // Time: the plain client and the viewer in turn, medians of a few rounds.
    std::vector<double> plain, full, firsts, cacheOnly;
    int remainingAtFirst = kImages;
    plainFetch(server.baseUrl(), ImageCache::kDefaultMaxConcurrentFetches); // warm-up
    for (int round = 0; round < kRounds; ++round) {
        plain.push_back(plainFetch(server.baseUrl(), ImageCache::kDefaultMaxConcurrentFetches));
        cacheOnly.push_back(cacheFetch(server.baseUrl()));
        const Opening r = openViewer(nav, exam, server.baseUrl());
        if (!r.ok) {
            std::fprintf(stderr, "the series did not arrive\n");
            return 1;
        }
        full.push_back(r.fullMs);
        firsts.push_back(r.firstMs);
        remainingAtFirst = std::min(remainingAtFirst, r.remainingAtFirst);
        QPointer<View> v = nav.activeView();
        nav.popView();
        spinUntil([&v] { return v.isNull(); }, 5000);
    }
    result("viewer_open_full_series", percentile(full, 0.5), "ms", percentile(plain, 0.5));
    // The share of the cache itself in the figure above, against the same plain client.
    result("viewer_open_cache_alone", percentile(cacheOnly, 0.5), "ms", percentile(plain, 0.5));
    result("viewer_open_first_image", percentile(firsts, 0.5), "ms", percentile(full, 0.5));
    result("viewer_open_images_pending_at_first_image", remainingAtFirst, "images", kImages);
    return remainingAtFirst > 0 || bench::smoke() ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
    return viewerBenchMain(argc, argv, run);
}
