// The mirelo executable: the device profile, the start-up order of the shell, the splash.
//
//   mirelo [--device WIDTHxHEIGHT@DPI] | --help | --version
// --device lays the interface out for another screen (the tablets: 1536x2048@264, 768x1024@132),
// scaled from the 160 dpi reference like on the device itself. --help and --version answer
// before any window system is opened, so they work over ssh and in package checks.
#include "shell/DeviceInfo.h"
#include "shell/Mirelo.h"
#include "shell/SplashScreen.h"
#include "utils/AppVersion.h"
#include "utils/ImageCache.h"
#include "wiring/AppWiring.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QIcon>
#include <QSplashScreen>
#include <QTimer>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

const char *const kHelp = R"(Usage: mirelo [--device WIDTHxHEIGHT@DPI] [Qt options]

Mirelo shows radiology exams of a hospital's image server on phones and tablets.

Options:
  --device WIDTHxHEIGHT@DPI  lay the interface out for that screen, scaled from 160 dpi
                             (tablets: 1536x2048@264, 768x1024@132)
  -h, --help                 show this help and exit
  -v, --version              show the version and exit

Settings and saved screens live in the application-data folder; MIRELO_DATA_DIR=DIR gives
the application a profile of its own. Demo mode (Settings tab) needs no server.
Qt's own options (-platform, -style, ...) are accepted as in every Qt application.
)";

// The arguments that Qt left: --device and its value, nothing else.
QString unknownArgument(const QStringList &arguments) {
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &a = arguments.at(i);
        if (a == u"--device"_s)
            ++i;
        else if (!a.startsWith(u"--device="_s))
            return a;
    }
    return {};
}

} // namespace

int main(int argc, char **argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    for (const QString &a : std::as_const(arguments).mid(1)) {
        if (a == u"--help"_s || a == u"-h"_s) {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (a == u"--version"_s || a == u"-v"_s) {
            std::printf("mirelo %s\n", qPrintable(mirelo::AppVersion::number()));
            return 0;
        }
    }
    bool deviceGiven = false;
    const auto device = mirelo::DeviceInfo::fromArguments(arguments, &deviceGiven);
    if (!device) {
        std::fprintf(stderr, "mirelo: %s\n", qPrintable(device.error()));
        return 2;
    }
    if (deviceGiven) {
        // Layouts are drawn at 160 dpi; Qt scales the whole interface to the chosen density.
        if (!qEnvironmentVariableIsSet("QT_SCALE_FACTOR"))
            qputenv("QT_SCALE_FACTOR", QByteArray::number(device->scaleFactor(), 'f', 4));
        mirelo::DeviceInfo::setCurrent(*device);
    }

    QApplication app(argc, argv);
    // Qt took its own options out; anything else left is a mistake, not a reason to start.
    if (const QString unknown = unknownArgument(QCoreApplication::arguments()); !unknown.isEmpty()) {
        std::fprintf(stderr, "mirelo: unknown argument %s\n%s", qPrintable(unknown), kHelp);
        return 2;
    }
    QApplication::setApplicationName(u"Mirelo"_s);
    QApplication::setOrganizationName(u"Mirelo"_s);
    QApplication::setApplicationVersion(mirelo::AppVersion::number());
    // The id of the installed desktop entry: Wayland compositors and docks match the window to
    // its entry (name, icon) by it.
    QGuiApplication::setDesktopFileName(u"org.mirelo.Mirelo"_s);
    QApplication::setWindowIcon(QIcon(u":/mirelo/images/logo.svg"_s));
    // The pictures of every screen share one budget: a phone's 512 MB, twice that on the large
    // tablets, which carry more memory for their larger screens.
    mirelo::ImageCache::setProcessBudget(mirelo::DeviceInfo::current().isLargeScreen()
                                             ? 2 * mirelo::ImageCache::kDefaultProcessBudget
                                             : mirelo::ImageCache::kDefaultProcessBudget);

    // With a profile, the window is that screen; without one, a desktop run shows the reference
    // phone (on a device the window fills the screen anyway).
    const QSize windowSize = deviceGiven ? mirelo::DeviceInfo::current().logicalSize() : QSize(480, 800);
    QElapsedTimer shown;
    QSplashScreen splash(mirelo::SplashScreen::render(windowSize, app.devicePixelRatio()));
    splash.show();
    shown.start();
    app.processEvents();

    // 1. The process-wide HTTP idle time-out, before the application object exists.
    mirelo::Mirelo::configureNetwork();
    // The screens the tabs create by name and the record types of the saved state.
    mirelo::AppWiring::install();
    // 2. to 4. happen in the application object's construction.
    mirelo::Mirelo shell;
    shell.resize(windowSize);

    const int remaining = qMax(0, mirelo::SplashScreen::kMinimumMs - int(shown.elapsed()));
    QTimer::singleShot(remaining, &shell, [&] {
        shell.show();
        splash.finish(&shell);
    });
    return app.exec();
}
