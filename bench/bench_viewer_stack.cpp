// "Next series" pressed again and again over large radiographs: 31 series viewers stacked, one
// picture of 5000 x 6000 pixels each, each press a Page Down key to the viewer on top.
//   - value: the resident memory the process grew by, at its peak while the stack grows and once
//     the 31st picture is shown;
//   - baselines: what the aim allows (the process's picture budget plus 150 MB), and a user who
//     keeps one viewer only (each press replaces the viewer: a pop, then a push), in the same run,
//     the two sides alternating rounds.
// On the phone profile (720 x 1280 at 320 dpi). Covered viewers keep only a small preview of their picture;
// the cache of each holds it, counted against the one budget, which drops the pictures of covered screens
// first.
#include "BenchFixtures.h"

#include "components/CachedPicture.h"
#include "components/ZoomableImage.h"
#include "shell/ViewNavigator.h"
#include "utils/ImageCache.h"
#include "valueObjects/CustomContext.h"
#include "valueObjects/CustomDataForView.h"
#include "views/ExamPayload.h"

#include <QKeyEvent>

using namespace mirelo;
using namespace bench;

namespace {

const int kViewers = bench::sized(31, 4);
const QSize kPicture = bench::smoke() ? QSize(1000, 1200) : QSize(5000, 6000);
const int kRounds = bench::rounds(3);
constexpr qint64 kMB = 1 << 20;

// One series per viewer, one picture each, all at distinct addresses.
ExamenPtr stackExam(int series) {
    auto exam = Examen::create();
    exam->set_m_sNumeroExamen(QStringLiteral("bench"));
    exam->set_m_sContenuCompteRendu(QStringLiteral("report"));
    RecordSequence list;
    for (int k = 0; k < series; ++k) {
        auto serie = SerieImage::create();
        serie->set_m_sDescription(QStringLiteral("series %1").arg(k + 1));
        serie->set_m_ListeImages(RecordSequence{ImageResu::newImageResu(false, imagePath(k))});
        list.append(serie);
    }
    exam->set_m_ListeSeries(list);
    return exam;
}

bool shown(ViewNavigator &nav) {
    auto *viewer = qobject_cast<SerieContainerView *>(nav.activeView());
    const CachedPicture *picture = viewer ? viewer->image()->picture() : nullptr;
    return picture && picture->isReady() && !picture->isReleased();
}

struct Figures {
    qint64 peak = 0, last = 0; // growth of the resident memory, bytes
    bool ok = true;
};

// One round: from the board-like first screen, a viewer of the first series, then kViewers - 1
// presses of Page Down (stacked) or pops and pushes (one viewer at a time).
Figures round(const QString &root, bool stacked) {
    Figures f;
    auto *first = new View;
    first->setObjectName(QStringLiteral("VIEW_Board"));
    ViewNavigator nav(first);
    nav.resize(DeviceInfo::current().logicalSize());
    nav.setActive(true);
    nav.show();
    const ExamenPtr exam = stackExam(kViewers);
    spinUntil([] { return false; }, 50);
    const qint64 base = residentBytes();
    auto sample = [&] { f.peak = std::max(f.peak, residentBytes() - base); };
    auto push = [&](int series) {
        nav.pushView(QStringLiteral("VIEW_SerieContainer"),
                     ExamPayload::make(exam, ExamPayload::makeContext(series, true, root, 1, -1)), nullptr);
    };
    push(0);
    for (int k = 0; k < kViewers && f.ok; ++k) {
        if (k > 0 && stacked) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
            QApplication::sendEvent(nav.activeView(), &press);
        } else if (k > 0) {
            nav.popView(nullptr);
            spinUntil([] { return false; }, 0);
            push(k);
        }
        f.ok = spinUntil([&] { return shown(nav); }, 60000);
        if (!f.ok)
            std::fprintf(stderr, "viewer %d: the picture did not come\n", k + 1);
        sample();
    }
    spinUntil([] { return false; }, 100);
    sample();
    f.last = residentBytes() - base;
    if (stacked && nav.length() != kViewers + 1) {
        std::fprintf(stderr, "%d screens stacked, %d expected\n", nav.length(), kViewers + 1);
        f.ok = false;
    }
    nav.popToFirstView(nullptr);
    spinUntil([] { return false; }, 100);
    return f;
}

} // namespace

int main(int argc, char **argv) {
    return viewerBenchMain(argc, argv, [] {
        // The phone: on the large screens each viewer's strip of series asks its own cache for the
        // first picture of every series, 961 decodes of 30 megapixels a round.
        DeviceInfo::setCurrent(DeviceInfo(720, 1280, 320));
        QImage picture =
            syntheticSlice(std::max(kPicture.width(), kPicture.height())).copy(QRect(QPoint(), kPicture));
        ImageServer server(jpeg(picture));
        picture = QImage();
        const qint64 budget = ImageCache::processBudget();
        // A first round of each pages in the code and the fonts.
        round(server.baseUrl(), true);
        round(server.baseUrl(), false);
        QList<double> peak, last, alonePeak;
        bool ok = true;
        for (int r = 0; r < kRounds; ++r) {
            for (const bool stacked : r % 2 ? QList<bool>{false, true} : QList<bool>{true, false}) {
                const Figures f = round(server.baseUrl(), stacked);
                ok = ok && f.ok;
                if (stacked) {
                    peak << double(f.peak) / kMB;
                    last << double(f.last) / kMB;
                } else {
                    alonePeak << double(f.peak) / kMB;
                }
                std::fprintf(stderr, "  round %d %s: peak +%.0f MB, at the end +%.0f MB\n", r + 1,
                             stacked ? "stacked" : "one viewer", double(f.peak) / kMB, double(f.last) / kMB);
            }
        }
        const double aim = double(budget) / kMB + 150;
        std::fprintf(stderr, "%d viewers of %dx%d pictures, budget %lld MB; peak %.0f..%.0f MB\n", kViewers,
                     kPicture.width(), kPicture.height(), budget / kMB,
                     *std::min_element(peak.cbegin(), peak.cend()),
                     *std::max_element(peak.cbegin(), peak.cend()));
        result("viewer_stack_peak_vs_aim", median(peak), "MB", aim);
        result("viewer_stack_last_vs_aim", median(last), "MB", aim);
        result("viewer_stack_peak_vs_one_viewer", median(peak), "MB", median(alonePeak));
        return ok ? 0 : 1;
    });
}
