// DeviceInfo: the device profile the interface is laid out for: screen size in physical pixels
// and dots per inch. Set from the command line (--device 1536x2048@264), by tests, or read from
// the primary screen.
//
// Layouts are drawn at 160 dpi: every size a screen uses is in device-independent pixels of that
// reference density, and the interface is scaled by scaleFactor() = dpi / 160 to the device. The
// application does it through Qt's own scaling (QT_SCALE_FACTOR set before the QApplication is
// created); screenshots render with a device pixel ratio of scaleFactor(). So a screen never
// multiplies sizes itself; it only asks isLargeScreen() to choose its large-screen layout.
#pragma once

#include "utils/Result.h"

#include <QSize>
#include <QString>
#include <QStringList>

namespace mirelo {

class DeviceInfo {
public:
    static constexpr int kReferenceDpi = 160;

    DeviceInfo() = default;
    DeviceInfo(int width, int height, int dpi)
        : m_width(width)
        , m_height(height)
        , m_dpi(dpi) {}

    int width() const { return m_width; }   // physical pixels across
    int height() const { return m_height; } // physical pixels down
    int dpi() const { return m_dpi; }
    bool isValid() const { return m_width > 0 && m_height > 0 && m_dpi > 0; }

    double scaleFactor() const { return m_dpi > 0 ? double(m_dpi) / kReferenceDpi : 1.0; }
    // The screen in device-independent pixels (160 dpi), the size the window is laid out in.
    QSize logicalSize() const;

    // True when the screen is width x height at dpi in either orientation, all three exact.
    bool matches(int width, int height, int dpi) const;
    // The two reference tablets: 1536 x 2048 at 264 dpi and 768 x 1024 at 132 dpi.
    bool isLargeScreen() const;

    QString toString() const; // "1536x2048@264"
    // Parses "WxH@DPI"; sizes 1..20000, dpi 1..2000.
    static Result<DeviceInfo> parse(const QString &text);
    // The value of a "--device WxH@DPI" or "--device=WxH@DPI" argument, if any.
    static Result<DeviceInfo> fromArguments(const QStringList &arguments, bool *found = nullptr);

    // The profile of this run. Until set, the primary screen's (or a 480x800@160 phone with no
    // screen at all).
    static DeviceInfo current();
    static void setCurrent(const DeviceInfo &info);
    static void resetCurrent();

private:
    int m_width = 0;
    int m_height = 0;
    int m_dpi = 0;
};

} // namespace mirelo
