// Window change in the series viewer on a 512 x 512 CT slice of 12 bits stored, at the tablet
// profile (1536 x 2048 at 264 dpi): one step of a window drag (a window never seen before: a new
// lookup table, the stored values through it, the picture painted) and one change of preset (the
// table and the rendered picture already kept), each followed by the paint of the image area.
// Median and 95th percentile of a round, the medians over the rounds, against one frame at
// 60 Hz; the bare draw of the same grey picture into the same rectangle is the baseline of the
// median.
#include "BenchFixtures.h"
#include "CtViewerFixture.h"

#include "DicomFixture.h"
#include "PhantomPainter.h"
#include "components/CachedPicture.h"
#include "components/ImageArea.h"
#include "components/ZoomableImage.h"
#include "dicom/DicomDecoder.h"
#include "dicom/DicomSlice.h"
#include "shell/DeviceInfo.h"
#include "shell/Transition.h"
#include "shell/ViewNavigator.h"
#include "utils/AppPaths.h"
#include "valueObjects/AppSettings.h"
#include "valueObjects/CustomContext.h"
#include "valueObjects/CustomDataForView.h"
#include "views/SerieContainerView.h"
#include "views/SerieViewerTools.h"
#include "wiring/AppWiring.h"

#include <QApplication>
#include <QTemporaryDir>

using namespace mirelo;
using namespace bench;

namespace {

const int kRounds = bench::rounds(7);
const int kSteps = bench::sized(200, 20);
constexpr double kFrameMs = 1000.0 / 60;

double median(std::vector<double> v) {
    return percentile(std::move(v), 0.5);
}

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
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
    ImageServer server(jpeg(syntheticSlice(512)));
    const std::unique_ptr<ViewNavigator> nav = shownNavigator(tablet.logicalSize());
    SerieContainerView *viewer = openCtViewer(*nav, server, slice);
    if (!viewer)
        return 1;
    SerieViewerTools *tools = SerieViewerTools::of(viewer);
    QWidget *area = viewer->imageArea();
    const double scale = tablet.scaleFactor();
    QImage target(int(area->width() * scale), int(area->height() * scale),
                  QImage::Format_ARGB32_Premultiplied);
    target.setDevicePixelRatio(scale);
    const QImage grey = viewer->image()->picture()->image();
    const QRectF object(QPointF(), QSizeF(area->size()));
    const QList<WindowLevel> presets = WindowLevel::ctPresets();

    std::vector<double> dragMedian, dragP95, presetMedian, presetP95, bareMedian;
    QElapsedTimer timer;
    auto paint = [&] {
        QPainter painter(&target);
        area->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    };
    for (int round = 0; round <= kRounds; ++round) {
        std::vector<double> drag, preset, bare;
        tools->setWindow(std::nullopt);
        for (int step = 0; step < kSteps; ++step) {
            // Alternately right and left, up and down: each step a new window.
            const QPointF delta(step % 2 ? 3.0 : -2.0, step % 3 ? 2.0 : -3.0);
            timer.start();
            tools->adjustByDrag(delta);
            paint();
            drag.push_back(timer.nsecsElapsed() / 1e6);

            timer.start();
            tools->setWindow(presets.at(step % presets.size()));
            paint();
            preset.push_back(timer.nsecsElapsed() / 1e6);

            timer.start();
            {
                QPainter painter(&target);
                painter.setRenderHint(QPainter::SmoothPixmapTransform);
                painter.drawImage(CachedPicture::fittedRect(grey.size(), object), grey);
            }
            bare.push_back(timer.nsecsElapsed() / 1e6);
        }
        if (round == 0)
            continue; // warms caches and code paths
        dragMedian.push_back(median(drag));
        dragP95.push_back(percentile(drag, 0.95));
        presetMedian.push_back(median(preset));
        presetP95.push_back(percentile(preset, 0.95));
        bareMedian.push_back(median(bare));
    }
    result("window_drag_repaint_median", median(dragMedian), "ms", median(bareMedian));
    result("window_drag_repaint_p95_vs_frame", median(dragP95), "ms", kFrameMs);
    result("window_preset_repaint_median", median(presetMedian), "ms", median(bareMedian));
    result("window_preset_repaint_p95_vs_frame", median(presetP95), "ms", kFrameMs);
    // The spread of the rounds' 95th percentiles of a drag step.
    std::sort(dragP95.begin(), dragP95.end());
    std::printf("window_drag_repaint_p95 rounds: min %.2f ms, max %.2f ms over %d rounds\n", dragP95.front(),
                dragP95.back(), kRounds);
    return 0;
}
