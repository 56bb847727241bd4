// The radiologist's tools at the tablet profile (1536 x 2048 at 264 dpi) on a 512 x 512 CT slice:
//   - panning a zoomed picture that carries 20 regions of interest with their figures: each frame
//     a pan step and the paint of the image area with its measurements and edge labels; the 95th
//     percentile of a round's frames, the median over the rounds, against one frame at 60 Hz, and
//     the median frame against the same pan and paint without regions; by the wall clock and by
//     the thread's CPU time;
//   - the statistics of a 200 x 200 pixel ellipse (the rows' spans found, then count, sum, sum of
//     squares, lowest and highest) against a bare loop over the same pixels with the spans given.
#include "BenchFixtures.h"
#include "CtViewerFixture.h"
#include "Measure.h"

#include "DicomFixture.h"
#include "PhantomPainter.h"
#include "components/ImageArea.h"
#include "components/ZoomableImage.h"
#include "dicom/DicomDecoder.h"
#include "dicom/DicomSlice.h"
#include "measure/MeasurementStore.h"
#include "measure/RegionStatistics.h"
#include "shell/DeviceInfo.h"
#include "shell/Transition.h"
#include "shell/ViewNavigator.h"
#include "utils/AppPaths.h"
#include "utils/GraphicUtils.h"
#include "valueObjects/AppSettings.h"
#include "valueObjects/CustomContext.h"
#include "valueObjects/CustomDataForView.h"
#include "views/SerieContainerView.h"
#include "views/SerieViewerTools.h"
#include "wiring/AppWiring.h"

#include <QApplication>
#include <QPainter>
#include <QTemporaryDir>

using namespace mirelo;
using namespace bench;

namespace {

const int kRounds = bench::rounds(7);
const int kFrames = bench::sized(240, 20);
constexpr double kFrameMs = 1000.0 / 60;
constexpr int kRegions = 20;

// 20 regions over the slice, ellipses and rectangles of 40 to 80 pixels.
QList<Measurement> regions() {
    QList<Measurement> out;
    for (int i = 0; i < kRegions; ++i) {
        const QPointF corner(40 + (i % 5) * 90, 60 + (i / 5) * 100);
        const QSizeF size(40 + (i * 7) % 40, 40 + (i * 11) % 40);
        out << Measurement{i % 2 ? Measurement::Kind::Rectangle : Measurement::Kind::Ellipse,
                           {corner, corner + QPointF(size.width(), size.height())}};
    }
    return out;
}

int panBench() {
    QTemporaryDir data;
    AppPaths::setDataDir(data.path());
    AppSettings::setBBookmarksOnly(false);
    AppWiring::registerScreens();
    Transition::setInstant(true);
    const DeviceInfo tablet(1536, 2048, 264);
    DeviceInfo::setCurrent(tablet);
    const std::shared_ptr<const DicomSlice> slice = ctSlice();
    if (!slice) {
        std::fprintf(stderr, "the CT slice did not decode\n");
        return 1;
    }
    // The regions of the first image of the exam, as a restart would find them.
    MeasurementStore::setMeasurements(MeasurementStore::imageKey(QStringLiteral("bench"), 0, 0), regions());
    ImageServer server(jpeg(syntheticSlice(512)));
    const std::unique_ptr<ViewNavigator> nav = shownNavigator(tablet.logicalSize());
    SerieContainerView *viewer = openCtViewer(*nav, server, slice);
    if (!viewer)
        return 1;
    SerieViewerTools *tools = SerieViewerTools::of(viewer);
    if (tools->measurements().size() != kRegions) {
        std::fprintf(stderr, "the viewer holds %d regions instead of %d\n", int(tools->measurements().size()),
                     kRegions);
        return 1;
    }
    QWidget *area = viewer->imageArea();
    ZoomableImage *image = viewer->image();
    const QSizeF areaSize(area->size());
    GraphicUtils::zoom(*image, 1.5, areaSize);
    GraphicUtils::zoom(*image, 1.5, areaSize);
    const double scale = tablet.scaleFactor();
    QImage target(int(area->width() * scale), int(area->height() * scale),
                  QImage::Format_ARGB32_Premultiplied);
    target.setDevicePixelRatio(scale);
    auto frame = [&](int step) {
        // Back and forth across the zoomed picture, as a finger pans it.
        const qreal dx = (step / 40) % 2 ? -9 : 9, dy = (step / 60) % 2 ? -6 : 6;
        GraphicUtils::translateObject(*image, dx, dy, areaSize);
        QPainter painter(&target);
        area->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    };
    const QList<Measurement> placed = tools->measurements();
    std::vector<double> withP95, withMedian, withoutMedian, cpuP95, cpuMedian, cpuWithoutMedian;
    QElapsedTimer timer;
    for (int round = 0; round <= kRounds; ++round) {
        std::vector<double> with, without, withCpu, withoutCpu;
        // The two sides alternate by round: with the regions first in even rounds.
        for (int side = 0; side < 2; ++side) {
            const bool regionsShown = (side == 0) == (round % 2 == 0);
            MeasurementStore::setMeasurements(MeasurementStore::imageKey(QStringLiteral("bench"), 0, 0),
                                              regionsShown ? placed : QList<Measurement>());
            // The slider does not move: load the image's measurements by leaving and coming back.
            nav->setActive(false);
            nav->setActive(true);
            if (int(tools->measurements().size()) != (regionsShown ? kRegions : 0)) {
                std::fprintf(stderr, "the regions did not follow the store\n");
                return 1;
            }
            for (int step = 0; step < kFrames; ++step) {
                const double cpu = threadCpuMs();
                timer.start();
                frame(step);
                (regionsShown ? with : without).push_back(timer.nsecsElapsed() / 1e6);
                (regionsShown ? withCpu : withoutCpu).push_back(threadCpuMs() - cpu);
            }
        }
        if (round == 0)
            continue;
        withP95.push_back(percentile(with, 0.95));
        withMedian.push_back(percentile(with, 0.5));
        withoutMedian.push_back(percentile(without, 0.5));
        cpuP95.push_back(percentile(withCpu, 0.95));
        cpuMedian.push_back(percentile(withCpu, 0.5));
        cpuWithoutMedian.push_back(percentile(withoutCpu, 0.5));
    }
    result("overlay_20_regions_pan_p95_vs_frame", percentile(withP95, 0.5), "ms", kFrameMs);
    result("overlay_20_regions_pan_median", percentile(withMedian, 0.5), "ms",
           percentile(withoutMedian, 0.5));
    // The same by the thread's CPU time, which leaves out the waits for a core of a shared machine
    // (the picture's own scaling may run on the painter's helper threads and is not counted).
    result("overlay_20_regions_pan_p95_vs_frame_cpu", percentile(cpuP95, 0.5), "ms", kFrameMs);
    result("overlay_20_regions_pan_median_cpu", percentile(cpuMedian, 0.5), "ms",
           percentile(cpuWithoutMedian, 0.5));
    std::sort(withP95.begin(), withP95.end());
    std::printf("overlay_20_regions_pan_p95 rounds: min %.2f ms, max %.2f ms over %d rounds\n",
                withP95.front(), withP95.back(), kRounds);
    return 0;
}

int statisticsBench() {
    const std::shared_ptr<const DicomSlice> slice = ctSlice();
    if (!slice)
        return 1;
    const QRectF box(156, 156, 200, 200);
    // The spans, found once, for the bare loop.
    struct Span {
        int row, first, last;
    };
    std::vector<Span> spans;
    int top = 0, bottom = -1;
    RegionStatistics::rowRange(box, slice->height, top, bottom);
    for (int y = top; y <= bottom; ++y) {
        int first = 0, last = -1;
        RegionStatistics::rowSpan(box, true, y, slice->width, first, last);
        if (first <= last)
            spans.push_back({y, first, last});
    }
    const auto *values = reinterpret_cast<const quint16 *>(slice->storedValues.constData());
    const int kRepeats = bench::sized(400, 4);
    volatile double sink = 0;
    bench::compare(
        "region_ellipse_200_stats", bench::rounds(15),
        [&] {
            for (int r = 0; r < kRepeats; ++r)
                sink = sink + RegionStatistics::ofSlice(*slice, box, true).standardDeviation;
        },
        [&] {
            for (int r = 0; r < kRepeats; ++r) {
                qint64 sum = 0, squares = 0, count = 0;
                int lowest = 1 << 30, highest = -(1 << 30);
                for (const Span &s : spans) {
                    const quint16 *row = values + qsizetype(s.row) * slice->width;
                    for (int x = s.first; x <= s.last; ++x) {
                        const int v = row[x];
                        sum += v;
                        squares += qint64(v) * v;
                        lowest = std::min(lowest, v);
                        highest = std::max(highest, v);
                    }
                    count += s.last - s.first + 1;
                }
                sink = sink + double(sum + squares + lowest + highest + count);
            }
        });
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (const int failed = statisticsBench())
        return failed;
    return panBench();
}
