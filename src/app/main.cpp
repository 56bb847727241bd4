// The mirelo executable: the device profile, the start-up order of the shell, the splash.
//
//   mirelo [--device WIDTHxHEIGHT@DPI]
// --device lays the interface out for another screen (the tablets: 1536x2048@264, 768x1024@132),
// scaled from the 160 dpi reference like on the device itself.
#include "shell/DeviceInfo.h"
#include "shell/Mirelo.h"
#include "shell/SplashScreen.h"
#include "utils/ImageCache.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSplashScreen>
#include <QTimer>

#include <cstdio>

using namespace Qt::StringLiterals;

int main(int argc, char **argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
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
    QApplication::setApplicationName(u"Mirelo"_s);
    QApplication::setOrganizationName(u"Mirelo"_s);
    QApplication::setApplicationVersion(mirelo::Mirelo::versionNumber());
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
