/*
 * Holds a screen's pixel size and density, reads them from text or from the primary screen, and
 * derives the layout size from them. fromArguments() hands the option's value to parse() and only
 * returns the result; a caller must pass it to setCurrent() for current() to see it. That override
 * is one process-wide value and wins over the screen, which is otherwise queried afresh on each
 * call.
 */
#include "shell/DeviceInfo.h"

#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>

#include <cmath>
#include <optional>

namespace mirelo {

using namespace Qt::StringLiterals;

namespace {
std::optional<DeviceInfo> &override_() {
    static std::optional<DeviceInfo> info;
    return info;
}
} // namespace

QSize DeviceInfo::logicalSize() const {
    const double s = scaleFactor();
    // For 1536x2048 at 264 dpi the factor is 1.65, so this gives 931x1241 after rounding.
    return QSize(int(std::lround(m_width / s)), int(std::lround(m_height / s)));
}

bool DeviceInfo::matches(int width, int height, int dpi) const {
    return m_dpi == dpi &&
           ((m_width == width && m_height == height) || (m_width == height && m_height == width));
}

bool DeviceInfo::isLargeScreen() const {
    return matches(1536, 2048, 264) || matches(768, 1024, 132);
}

QString DeviceInfo::toString() const {
    return u"%1x%2@%3"_s.arg(m_width).arg(m_height).arg(m_dpi);
}

Result<DeviceInfo> DeviceInfo::parse(const QString &text) {
    // The digit limits keep toInt() from overflowing; zero and values such as 99999 still match
    // and are left to the range check.
    static const QRegularExpression re(u"^\\s*(\\d{1,5})\\s*[xX]\\s*(\\d{1,5})\\s*@\\s*(\\d{1,4})\\s*$"_s);
    const auto m = re.match(text);
    if (!m.hasMatch())
        return makeError(u"device profile \"%1\" is not of the form WIDTHxHEIGHT@DPI"_s.arg(text));
    const int w = m.captured(1).toInt(), h = m.captured(2).toInt(), dpi = m.captured(3).toInt();
    if (w < 1 || w > 20000 || h < 1 || h > 20000 || dpi < 1 || dpi > 2000)
        return makeError(u"device profile \"%1\" is out of range"_s.arg(text));
    return DeviceInfo(w, h, dpi);
}

Result<DeviceInfo> DeviceInfo::fromArguments(const QStringList &arguments, bool *found) {
    if (found)
        *found = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &a = arguments.at(i);
        QString value;
        if (a == u"--device"_s) {
            if (i + 1 >= arguments.size())
                return makeError(u"--device needs a profile WIDTHxHEIGHT@DPI"_s);
            value = arguments.at(i + 1);
        } else if (a.startsWith(u"--device="_s)) {
            value = a.mid(9);
        } else {
            continue;
        }
        // Set before parsing, so a malformed value still counts as found. The first matching
        // argument decides; later ones are not read.
        if (found)
            *found = true;
        return parse(value);
    }
    return DeviceInfo(480, 800, kReferenceDpi);
}

DeviceInfo DeviceInfo::current() {
    if (override_())
        return *override_();
    if (QGuiApplication::instance()) {
        if (const QScreen *screen = QGuiApplication::primaryScreen()) {
            // QScreen::size() is in device-independent pixels, so 480x800 at a ratio of 1.5
            // becomes 720x1200.
            const QSize px = screen->size() * screen->devicePixelRatio();
            // Qt's own scaling already brings the screen to its logical density; the profile
            // carries the physical figures, which the large-screen test compares exactly.
            const int dpi = int(std::lround(screen->physicalDotsPerInch()));
            // A screen reporting no size or density falls through to the default profile, which
            // keeps zeros out of the layout.
            if (!px.isEmpty() && dpi > 0)
                return DeviceInfo(px.width(), px.height(), dpi);
        }
    }
    return DeviceInfo(480, 800, kReferenceDpi);
}

void DeviceInfo::setCurrent(const DeviceInfo &info) {
    // Stored without an isValid() check, and current() returns it as it is.
    override_() = info;
}

void DeviceInfo::resetCurrent() {
    override_().reset();
}

} // namespace mirelo
