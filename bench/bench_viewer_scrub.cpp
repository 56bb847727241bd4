// Scrubbing a cached series in the series viewer: with every picture of a 500-image series in the
// viewer's cache, one slider move to a new image and the paint of the image area, on the
// 2048 x 1536 tablet profile, for 512 x 512 and 2048 x 2048 pictures. Median and 95th percentile
// against a bare QPainter draw of the same picture into the same rectangle.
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
    if (!spinUntil([viewer] { return viewer->nbImagesRemaining() == 0 && viewer->positionOK(); }, 120000)) {
        std::fprintf(stderr, "series of %d px did not arrive (%d left)\n", edge, viewer->nbImagesRemaining());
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

} // namespace

int main(int argc, char **argv) {
    return viewerBenchMain(argc, argv, [] {
        const DeviceInfo tablet = DeviceInfo::current();
        bool ok = runCase(512, tablet);
        // The quick mode checks the case that fits every picture budget.
        if (!bench::smoke())
            ok = runCase(2048, tablet) && ok;
        return ok ? 0 : 1;
    });
}
