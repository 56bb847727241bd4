// Scrubbing a series in the series viewer, on the 2048 x 1536 tablet profile.
// A series that fits (500 pictures of 512 x 512): with every picture in the viewer's cache, one
// slider move to a new image and the paint of the image area; median and 95th percentile against
// a bare QPainter draw of the same picture into the same rectangle.
// A series larger than the picture budget (500 of 2048 x 2048, 2 GB), with the application's own
// cache bounds: a steady scroll of 30 slices a second to the end and back, the viewer keeping a
// window of slices around the current one and fetching ahead in the direction of travel. Per
// slice already decoded when it is shown, the move and the paint against one 60 Hz frame; the
// share of slices that were not ready yet; the most fetches of any one picture over the whole
// back-and-forth (at most two: no refetch storm).
#include "BenchFixtures.h"

#include "components/CachedPicture.h"
#include "components/ImageArea.h"
#include "components/ZoomableImage.h"
#include "shell/DeviceInfo.h"
#include "shell/Transition.h"
#include "shell/ViewNavigator.h"
#include "utils/AppPaths.h"
#include "utils/ImageCache.h"
#include "valueObjects/AppSettings.h"
#include "valueObjects/CustomContext.h"
#include "valueObjects/CustomDataForView.h"
#include "views/ReportView.h"
#include "views/SerieContainerView.h"
#include "views/StudyBoardView.h"

#include <QApplication>
#include <QSlider>
#include <QTemporaryDir>

#include <atomic>
#include <memory>
#include <vector>

using namespace mirelo;
using namespace bench;

namespace {

const int kImages = bench::sized(500, 20);

bool runCase(int edge, const DeviceInfo &device) {
    ImageServer server(jpeg(syntheticSlice(edge)));
    const ExamenPtr exam = seriesExam(kImages);

    auto *first = new View;
    first->setObjectName(QStringLiteral("VIEW_Board"));
    ViewNavigator nav(first);
    nav.resize(device.logicalSize());
    nav.setActive(true);
    nav.show();
    auto *viewer = new SerieContainerView;
    // The whole series must fit: 500 pictures of 2048 x 2048 bytes are 2 GB.
    viewer->imageCache()->setMaxBytes(qint64(kImages + 10) * edge * edge + (64 << 20));
    viewer->imageCache()->setMaxEntries(kImages + 10);
    auto context = CustomContext::create(0, true, server.baseUrl());
    context->set__nbPopsToGetBackToBoard(1);
    nav.pushView(viewer, QVariant::fromValue<RecordPtr>(CustomDataForView::create(exam, context)));
    if (!spinUntil([viewer] { return viewer->state().nbImagesRemaining == 0 && viewer->state().positionOK; },
                   120000)) {
        std::fprintf(stderr, "series of %d px did not arrive (%d left)\n", edge,
                     viewer->state().nbImagesRemaining);
        return false;
    }
    if (viewer->imageCache()->count() != kImages) {
        std::fprintf(stderr, "cache holds %d of %d pictures\n", viewer->imageCache()->count(), kImages);
        return false;
    }

    QWidget *area = viewer->imageArea();
    QSlider *slider = viewer->findChild<QSlider *>(QStringLiteral("SLIDE_Image"));
    const double scale = device.scaleFactor();
    QImage target(int(area->width() * scale), int(area->height() * scale),
                  QImage::Format_ARGB32_Premultiplied);
    target.setDevicePixelRatio(scale);

    // The pictures as the cache holds them, for the baseline.
    std::vector<QImage> pictures;
    pictures.reserve(kImages);
    for (int n = 0; n < kImages; ++n)
        pictures.push_back(viewer->imageCache()->request(server.baseUrl() + imagePath(n))->image());

    std::vector<double> viewerMs, bareMs;
    QElapsedTimer timer;
    const QRectF object(QPointF(), QSizeF(area->size()));
    for (int round = 0; round < 2; ++round) {
        const bool measure = round == 1; // the first round warms caches and code paths
        for (int n = 1; n <= kImages; ++n) {
            const int k = n % kImages;
            timer.start();
            slider->setValue(k);
            {
                QPainter painter(&target);
                area->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
            }
            const double v = timer.nsecsElapsed() / 1e6;
            if (!viewer->image()->picture()->isReady() ||
                viewer->image()->source() != server.baseUrl() + imagePath(k)) {
                std::fprintf(stderr, "image %d was not shown from the cache\n", k);
                return false;
            }

            timer.start();
            {
                QPainter painter(&target);
                painter.setRenderHint(QPainter::SmoothPixmapTransform);
                painter.drawImage(CachedPicture::fittedRect(pictures[k].size(), object), pictures[k]);
            }
            const double b = timer.nsecsElapsed() / 1e6;
            if (measure) {
                viewerMs.push_back(v);
                bareMs.push_back(b);
            }
        }
    }
    const QByteArray tag = QByteArray::number(edge);
    result(("viewer_scrub_" + tag + "_median").constData(), percentile(viewerMs, 0.5), "ms",
           percentile(bareMs, 0.5));
    result(("viewer_scrub_" + tag + "_p95").constData(), percentile(viewerMs, 0.95), "ms",
           percentile(bareMs, 0.95));
    // One frame at 60 Hz, for reading the figures above.
    result(("viewer_scrub_" + tag + "_p95_vs_frame").constData(), percentile(viewerMs, 0.95), "ms",
           1000.0 / 60);
    return true;
}

// The series larger than the budget, scrolled at a steady pace both ways.
bool runWindowCase(int edge, const DeviceInfo &device) {
    constexpr int kSlicesPerSecond = 30;
    auto fetches = std::make_shared<std::vector<std::atomic<int>>>(kImages);
    ThreadedHttpServer server([body = jpeg(syntheticSlice(edge)), fetches](const HttpRequest &r) {
        if (r.method == "GET" && r.target.startsWith("/img/") && r.target.endsWith(".jpg")) {
            const int n = r.target.mid(5, r.target.size() - 9).toInt();
            if (n >= 0 && n < kImages)
                ++(*fetches)[size_t(n)];
            return HttpAnswer{200, "OK", "image/jpeg", body};
        }
        return HttpAnswer::notFound();
    });
    const ExamenPtr exam = seriesExam(kImages);
    auto *first = new View;
    first->setObjectName(QStringLiteral("VIEW_Board"));
    ViewNavigator nav(first);
    nav.resize(device.logicalSize());
    nav.setActive(true);
    nav.show();
    auto *viewer = new SerieContainerView;
    auto context = CustomContext::create(0, true, server.baseUrl());
    context->set__nbPopsToGetBackToBoard(1);
    nav.pushView(viewer, QVariant::fromValue<RecordPtr>(CustomDataForView::create(exam, context)));
    const QString firstUrl = server.baseUrl() + imagePath(0);
    // The window around the first slice, and nothing more while the cache is full.
    if (!spinUntil([viewer] { return viewer->state().positionOK && viewer->image()->picture()->isReady(); },
                   60000)) {
        std::fprintf(stderr, "the first slice of %d px did not arrive\n", edge);
        return false;
    }
    spinUntil(
        [viewer] {
            return viewer->imageCache()->pendingCount() == viewer->imageCache()->queuedUrls().size();
        },
        20000);
    const qint64 budget = ImageCache::processBudget();

    QWidget *area = viewer->imageArea();
    QSlider *slider = viewer->findChild<QSlider *>(QStringLiteral("SLIDE_Image"));
    const double scale = device.scaleFactor();
    QImage target(int(area->width() * scale), int(area->height() * scale),
                  QImage::Format_ARGB32_Premultiplied);
    target.setDevicePixelRatio(scale);
    std::vector<double> readyMs;
    int late = 0, shown = 0;
    qint64 mostBytes = 0;
    QElapsedTimer timer, pace;
    pace.start();
    const qint64 frameNs = 1000000000LL / kSlicesPerSecond;
    qint64 due = 0;
    auto show = [&](int k) {
        const bool ready = viewer->imageCache()->contains(server.baseUrl() + imagePath(k));
        timer.start();
        slider->setValue(k);
        {
            QPainter painter(&target);
            area->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
        }
        const double v = timer.nsecsElapsed() / 1e6;
        ++shown;
        if (ready && viewer->image()->picture()->isReady())
            readyMs.push_back(v);
        else
            ++late;
        mostBytes = std::max(mostBytes, ImageCache::processBytes());
        // The rest of the frame goes to the event loop: fetches, decodes, the window moving on.
        due += frameNs;
        while (pace.nsecsElapsed() < due) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    };
    for (int k = 1; k < kImages; ++k)
        show(k);
    for (int k = kImages - 2; k >= 0; --k)
        show(k);
    int most = 0;
    for (const std::atomic<int> &f : *fetches)
        most = std::max(most, f.load());
    const QByteArray tag = QByteArray::number(edge);
    result(("viewer_scroll30_" + tag + "_ready_median").constData(), percentile(readyMs, 0.5), "ms",
           1000.0 / 60);
    result(("viewer_scroll30_" + tag + "_ready_p95").constData(), percentile(readyMs, 0.95), "ms",
           1000.0 / 60);
    result(("viewer_scroll30_" + tag + "_not_ready_share").constData(), 100.0 * late / std::max(1, shown),
           "%", 0);
    result(("viewer_scroll30_" + tag + "_most_fetches_of_a_picture").constData(), most, "fetches", 2);
    result(("viewer_scroll30_" + tag + "_most_picture_bytes").constData(), mostBytes / 1048576.0, "MB",
           budget / 1048576.0);
    if (most > 2) {
        std::fprintf(stderr, "a picture was fetched %d times over one back-and-forth:", most);
        for (int n = 0; n < kImages; ++n)
            if ((*fetches)[size_t(n)] > 2)
                std::fprintf(stderr, " %d", n);
        std::fprintf(stderr, "\n");
    }
    // The fetch count is a figure to read against its aim of 2, not a verdict: it depends on how
    // the downloads and the decoders keep pace. Holding more than the budget is a fault.
    return mostBytes <= budget;
}

} // namespace

int main(int argc, char **argv) {
    return viewerBenchMain(argc, argv, [] {
        const DeviceInfo tablet = DeviceInfo::current();
        bool ok = runCase(512, tablet);
        // The quick mode checks the case that fits every picture budget; the steady scroll
        // through a series larger than the budget takes half a minute.
        if (!bench::smoke())
            ok = runWindowCase(2048, tablet) && ok;
        return ok ? 0 : 1;
    });
}
