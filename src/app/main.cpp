// The mirelo executable: the device profile, the start-up order of the shell, the splash.
//
//   mirelo [--device WIDTHxHEIGHT@DPI] [--text-scale FACTOR] | --help | --version
// --device lays the interface out for another screen (the tablets: 1536x2048@264, 768x1024@132),
// scaled from the 160 dpi reference like on the device itself. --text-scale sets the system's
// text size as a phone's accessibility setting would. --help, --version and a mistaken argument
// answer before any window system is opened, so they work over ssh and in package checks.
#include "shell/DeviceInfo.h"
#include "shell/Mirelo.h"
#include "shell/SplashScreen.h"
#include "utils/AppVersion.h"
#include "utils/ImageCache.h"
#include "utils/Result.h"
#include "utils/WidgetStyle.h"
#include "wiring/AppWiring.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QIcon>
#include <QSplashScreen>
#include <QTimer>

#include <cmath>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

const char *const kHelp = R"(Usage: mirelo [--device WIDTHxHEIGHT@DPI] [--text-scale FACTOR] [Qt options]

Mirelo shows radiology exams of a hospital's image server on phones and tablets.

Options:
  --device WIDTHxHEIGHT@DPI  lay the interface out for that screen, scaled from 160 dpi
                             (phones: 480x800@160, 720x1280@320; tablets: 1536x2048@264,
                             768x1024@132); the window is that screen's size in dp
  --text-scale FACTOR        texts FACTOR times the standard size (0.75 to 3; 1.3 is a
                             phone's largest setting), as the system's text size would make
                             them; also MIRELO_TEXT_SCALE=FACTOR
  -h, --help                 show this help and exit
  -v, --version              show the version and exit

Without --text-scale, texts follow the system's text size: the default font that the
platform theme gives (on a Linux desktop, QT_QPA_PLATFORMTHEME=gtk3 reads the GTK font).
Settings and saved screens live in the application-data folder; MIRELO_DATA_DIR=DIR gives
the application a profile of its own. Demo mode (Settings tab) needs no server.
Qt's own options (-platform, -style, ...) are accepted as in every Qt application.
)";

// Our options that take a value, given as "--name value" or "--name=value".
constexpr const char *kOwnWithValue[] = {"device", "text-scale"};
// Qt's own options, which it takes out of the arguments when the application object is made;
// those of the first list take a value.
constexpr const char *kQtWithValue[] = {"platform",
                                        "platformpluginpath",
                                        "platformtheme",
                                        "plugin",
                                        "qwindowgeometry",
                                        "qwindowicon",
                                        "qwindowtitle",
                                        "session",
                                        "style",
                                        "stylesheet",
                                        "display",
                                        "geometry",
                                        "title",
                                        "name",
                                        "visual",
                                        "ncols",
                                        "cmap",
                                        "fn",
                                        "font",
                                        "bg",
                                        "background",
                                        "fg",
                                        "foreground",
                                        "btn",
                                        "button",
                                        "im",
                                        "inputstyle",
                                        "qmljsdebugger",
                                        "qdevicepixelratio"};
constexpr const char *kQtFlags[] = {"reverse", "widgetcount", "nograb",     "dograb",
                                    "sync",    "testability", "nativehooks"};

template<std::size_t N> bool among(const QString &name, const char *const (&names)[N]) {
    for (const char *n : names)
        if (name == QLatin1StringView(n))
            return true;
    return false;
}

// The first argument that is neither ours nor Qt's, or an empty text. Checked before the
// application object exists, so that a mistake is told without a display.
QString unknownArgument(const QStringList &arguments) {
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &a = arguments.at(i);
        if (!a.startsWith(u'-') || a.size() < 2)
            return a;
        const bool twoDashes = a.startsWith(u"--"_s);
        QString name = a.mid(twoDashes ? 2 : 1);
        const qsizetype equals = name.indexOf(u'=');
        const bool valueGiven = equals >= 0;
        if (valueGiven)
            name.truncate(equals);
        if (twoDashes && among(name, kOwnWithValue)) {
            if (!valueGiven)
                ++i;
        } else if (among(name, kQtWithValue)) {
            // Qt reads "-style=NAME" and "-stylesheet=FILE", and the value apart otherwise.
            if (valueGiven && name != u"style"_s && name != u"stylesheet"_s && name != u"qmljsdebugger"_s)
                return a;
            if (!valueGiven)
                ++i;
        } else if (!among(name, kQtFlags) || valueGiven) {
            return a;
        }
    }
    return {};
}

// The value of --text-scale, or of MIRELO_TEXT_SCALE; 0 when neither is given.
mirelo::Result<double> textScaleFromArguments(const QStringList &arguments) {
    QString given = qEnvironmentVariable("MIRELO_TEXT_SCALE");
    QString from = u"MIRELO_TEXT_SCALE"_s;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &a = arguments.at(i);
        if (a == u"--text-scale"_s) {
            if (i + 1 >= arguments.size())
                return mirelo::makeError(u"--text-scale needs a factor, such as 1.3"_s);
            given = arguments.at(++i);
            from = u"--text-scale"_s;
        } else if (a.startsWith(u"--text-scale="_s)) {
            given = a.mid(13);
            from = u"--text-scale"_s;
        }
    }
    if (given.isEmpty())
        return 0.0;
    bool ok = false;
    const double factor = given.toDouble(&ok);
    if (!ok || !std::isfinite(factor) || factor < 0.75 || factor > 3.0)
        return mirelo::makeError(u"%1 %2 is not a text scale from 0.75 to 3"_s.arg(from, given));
    return factor;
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
    if (const QString unknown = unknownArgument(arguments); !unknown.isEmpty()) {
        std::fprintf(stderr, "mirelo: unknown argument %s\n%s", qPrintable(unknown), kHelp);
        return 2;
    }
    const auto textScale = textScaleFromArguments(arguments);
    if (!textScale) {
        std::fprintf(stderr, "mirelo: %s\n", qPrintable(textScale.error()));
        return 2;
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

    // Without any window system Qt would abort with its platform plugin's error.
    const bool platformGiven = arguments.contains(u"-platform"_s) || arguments.contains(u"--platform"_s) ||
                               qEnvironmentVariableIsSet("QT_QPA_PLATFORM");
    if (!platformGiven && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        std::fputs("mirelo: there is no display to show the window on (DISPLAY and WAYLAND_DISPLAY are "
                   "unset).\nStart it from a desktop session, or see the README for a virtual display.\n",
                   stderr);
        return 1;
    }
    QApplication app(argc, argv);
    if (*textScale > 0) {
        // The system's text size of our own: the default font that a phone's larger text
        // setting would give, from which every screen's sizes follow.
        QFont font = QApplication::font();
        font.setPointSizeF(mirelo::WidgetStyle::STANDARD_POINT_SIZE * *textScale);
        QApplication::setFont(font);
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
