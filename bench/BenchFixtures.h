// Shared pieces of the viewer benchmarks: their main(), a synthetic radiograph-like grayscale
// JPEG and the loopback server that serves it, an exam of one series whose images are served by
// URL, statistics and the RESULT line.
#pragma once

#include "LoopbackHttpServer.h"
#include "Measure.h"

#include "shell/DeviceInfo.h"
#include "shell/Transition.h"
#include "utils/AppPaths.h"
#include "valueObjects/AppSettings.h"
#include "valueObjects/Examen.h"
#include "valueObjects/ImageResu.h"
#include "valueObjects/SerieImage.h"

#include "views/SerieContainerView.h"
#include "wiring/AppWiring.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextStream>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include <unistd.h>

namespace bench {

using namespace mirelo;
using ::testing::HttpAnswer;
using ::testing::HttpRequest;
using ::testing::ThreadedHttpServer;

// The main() of a viewer benchmark: offscreen unless a platform is named, a data folder of its
// own, every picture of a series in the viewer's cache, transitions instant, the 2048 x 1536
// tablet profile; run's result is the exit code.
inline int viewerBenchMain(int argc, char **argv, const std::function<int()> &run) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir data;
    AppPaths::setDataDir(data.path());
    AppSettings::setBBookmarksOnly(false);
    AppSettings::setINbImagesInCache(2000);
    AppWiring::registerScreens();
    Transition::setInstant(true);
    DeviceInfo::setCurrent(DeviceInfo(2048, 1536, 264));
    return run();
}

// A grayscale picture with soft shapes and noise, so that JPEG has real work to do.
inline QImage syntheticSlice(int edge) {
    QImage image(edge, edge, QImage::Format_Grayscale8);
    image.fill(8);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(90, 90, 90));
    p.drawEllipse(QRectF(edge * 0.1, edge * 0.15, edge * 0.8, edge * 0.7));
    p.setBrush(QColor(200, 200, 200));
    p.drawRoundedRect(QRectF(edge * 0.4, 0, edge * 0.2, edge), edge * 0.05, edge * 0.05);
    p.setBrush(QColor(140, 140, 140));
    p.drawEllipse(QRectF(edge * 0.3, edge * 0.35, edge * 0.4, edge * 0.25));
    p.end();
    QRandomGenerator rng(edge);
    for (int y = 0; y < edge; ++y) {
        uchar *line = image.scanLine(y);
        for (int x = 0; x < edge; ++x)
            line[x] = uchar(std::clamp(int(line[x]) + int(rng.bounded(17)) - 8, 0, 255));
    }
    return image;
}

inline QByteArray jpeg(const QImage &image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

inline QString imagePath(int n) {
    return QStringLiteral("/img/%1.jpg").arg(n);
}

// The bench's image server, on a thread of its own: every GET of /img/<n>.jpg answers the same
// JPEG bytes, anything else is a 404.
class ImageServer : public ThreadedHttpServer {
public:
    explicit ImageServer(QByteArray jpegBytes)
        : ThreadedHttpServer([body = std::move(jpegBytes)](const HttpRequest &r) {
            if (r.method == "GET" && r.target.startsWith("/img/") && r.target.endsWith(".jpg"))
                return HttpAnswer{200, "OK", "image/jpeg", body};
            return HttpAnswer::notFound();
        }) {}
};

// One series of count images, /img/0.jpg to /img/<count-1>.jpg under the root given at push.
inline ExamenPtr seriesExam(int count) {
    auto exam = Examen::create();
    exam->set_m_sNumeroExamen(QStringLiteral("bench"));
    exam->set_m_sContenuCompteRendu(QStringLiteral("report"));
    auto serie = SerieImage::create();
    serie->set_m_sDescription(QStringLiteral("bench series"));
    RecordSequence images;
    for (int n = 0; n < count; ++n)
        images.append(ImageResu::newImageResu(false, imagePath(n)));
    serie->set_m_ListeImages(images);
    exam->set_m_ListeSeries(RecordSequence{serie});
    return exam;
}

inline double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t at = std::min(values.size() - 1, size_t(p * (values.size() - 1) + 0.5));
    return values[at];
}

inline void result(const char *name, double value, const char *unit, double baseline) {
    std::printf("RESULT %s value=%.3f %s baseline=%.3f ratio=%.3f\n", name, value, unit, baseline,
                baseline > 0 ? value / baseline : 0.0);
    std::fflush(stdout);
}

// Resident memory of the process in bytes (Linux), 0 elsewhere.
inline qint64 residentBytes() {
    FILE *f = std::fopen("/proc/self/statm", "r");
    if (!f)
        return 0;
    long pages = 0, resident = 0;
    const int read = std::fscanf(f, "%ld %ld", &pages, &resident);
    std::fclose(f);
    return read == 2 ? qint64(resident) * sysconf(_SC_PAGESIZE) : 0;
}

// Anonymous resident memory of the process in bytes (Linux: RssAnon), 0 elsewhere: the heap and
// the private mappings, without the pages of shared libraries and fonts that the first use of a
// feature brings in (they are shared with every other process that maps them).
inline qint64 anonymousResidentBytes() {
    FILE *f = std::fopen("/proc/self/status", "r");
    if (!f)
        return 0;
    char line[256];
    long kb = -1;
    while (kb < 0 && std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "RssAnon: %ld kB", &kb) != 1)
            kb = -1;
    std::fclose(f);
    return kb < 0 ? 0 : qint64(kb) * 1024;
}

// Runs the event loop until done() holds or timeoutMs passed; false on time-out.
inline bool spinUntil(const std::function<bool()> &done, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        // Outside exec() the screens a pop let go of are deleted only when asked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

} // namespace bench
