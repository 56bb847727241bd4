// mirelo-grabscreen: what a person sees on the X11 or Wayland screen, for the tests that run the
// real executables.
//
//   mirelo-grabscreen grab OUT.png [SETTLE_MS] [TIMEOUT_MS]
//       waits until the whole screen stays the same for SETTLE_MS (default 2000), then writes it;
//       exit 1 when it never settles within TIMEOUT_MS (default 30000)
//   mirelo-grabscreen same A.png B.png      exit 0 when both pictures have the same pixels
//   mirelo-grabscreen colours A.png         prints the number of distinct colours
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QSet>
#include <QThread>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

QImage load(const QString &path) {
    QImage image(path);
    return image.convertToFormat(QImage::Format_RGB32);
}

int grab(const QStringList &args) {
    const QString out = args.value(2);
    const int settleMs = args.value(3, u"2000"_s).toInt();
    const int timeoutMs = args.value(4, u"30000"_s).toInt();
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen) {
        std::fprintf(stderr, "mirelo-grabscreen: no screen\n");
        return 2;
    }
    QElapsedTimer total, stable;
    total.start();
    stable.start();
    QImage last;
    while (total.elapsed() < timeoutMs) {
        const QImage now = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
        if (now != last) {
            last = now;
            stable.restart();
        } else if (stable.elapsed() >= settleMs) {
            return last.save(out, "PNG") ? 0 : 2;
        }
        QThread::msleep(200);
    }
    last.save(out, "PNG");
    std::fprintf(stderr, "mirelo-grabscreen: the screen did not settle within %d ms\n", timeoutMs);
    return 1;
}

} // namespace

int main(int argc, char **argv) {
    const QString command = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (command == u"same"_s && argc == 4) {
        const QImage a = load(QString::fromLocal8Bit(argv[2]));
        const QImage b = load(QString::fromLocal8Bit(argv[3]));
        return !a.isNull() && a == b ? 0 : 1;
    }
    if (command == u"colours"_s && argc == 3) {
        const QImage a = load(QString::fromLocal8Bit(argv[2]));
        QSet<QRgb> colours;
        for (int y = 0; y < a.height(); ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(a.constScanLine(y));
            for (int x = 0; x < a.width(); ++x)
                colours.insert(line[x]);
        }
        std::printf("%lld\n", static_cast<long long>(colours.size()));
        return a.isNull() ? 1 : 0;
    }
    if (command == u"grab"_s && argc >= 3) {
        QGuiApplication app(argc, argv);
        return grab(app.arguments());
    }
    std::fprintf(stderr, "usage: mirelo-grabscreen grab OUT.png [SETTLE_MS] [TIMEOUT_MS]\n"
                         "       mirelo-grabscreen same A.png B.png\n"
                         "       mirelo-grabscreen colours A.png\n");
    return 2;
}
