// What the screenshot tests share: where the pictures go, the screen grabbed as the device
// shows it, and the check that a picture is more than a flat colour.
#pragma once

#include "shell/DeviceInfo.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QSet>
#include <QWidget>
#include <QtTest>

namespace mirelo::screenshots {

// MIRELO_SCREENSHOT_DIR, or screenshots/ in the working folder.
inline QString outputDir() {
    const QString fromEnv = qEnvironmentVariable("MIRELO_SCREENSHOT_DIR");
    return fromEnv.isEmpty() ? QDir::current().filePath(QStringLiteral("screenshots")) : fromEnv;
}

// The whole container as the device shows it: physical pixels, scaled from 160 dpi.
inline QImage grab(QWidget *w, const DeviceInfo &device) {
    QImage img(device.width(), device.height(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::black);
    const double scale = device.scaleFactor();
    if (scale >= 1.0) {
        // Denser than the reference: pictures are drawn from their high-resolution forms.
        img.setDevicePixelRatio(scale);
        QPainter p(&img);
        w->render(&p);
    } else {
        // Less dense: the painter shrinks the 160 dpi layout.
        QPainter p(&img);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.scale(scale, scale);
        w->render(&p);
    }
    img.setDevicePixelRatio(1.0);
    return img;
}

// How many colours a coarse sample of the picture shows.
inline int distinctColours(const QImage &img) {
    QSet<QRgb> colours;
    for (int y = 0; y < img.height(); y += 7)
        for (int x = 0; x < img.width(); x += 7)
            colours.insert(img.pixel(x, y));
    return int(colours.size());
}

// Writes the picture as <name>.png in the output folder; fails the test when it cannot, or when
// the picture is a flat colour (nothing was drawn).
inline void save(const QImage &img, const QString &name) {
    const QString path = QDir(outputDir()).filePath(name + QStringLiteral(".png"));
    QVERIFY2(img.save(path), qPrintable(path));
    QVERIFY2(distinctColours(img) > 8, qPrintable(name));
    qInfo("screenshot %s", qPrintable(path));
}

// The system's text size times `factor` while it lives (large texts of the phone's settings).
class TextScale {
public:
    explicit TextScale(double factor)
        : m_standard(QApplication::font()) {
        if (factor == 1.0)
            return;
        QFont font = m_standard;
        font.setPointSizeF(m_standard.pointSizeF() * factor);
        QApplication::setFont(font);
    }
    ~TextScale() { QApplication::setFont(m_standard); }
    TextScale(const TextScale &) = delete;
    TextScale &operator=(const TextScale &) = delete;
    // Rows whose name says "large" are shot with texts a third larger.
    static double forTag(const QString &tag) {
        return tag.contains(QStringLiteral("large")) ? 4.0 / 3.0 : 1.0;
    }

private:
    QFont m_standard;
};

// One data row per device and language of a scene, named "<scene> <device>_<en|fr>", with the
// columns "scene", "device", "language" and "tag" ("<device>_<en|fr>", which ends the file names).
inline void addDeviceColumns() {
    QTest::addColumn<int>("scene");
    QTest::addColumn<DeviceInfo>("device");
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("tag");
}
inline void addDeviceRows(const char *sceneName, int scene,
                          const QList<std::pair<const char *, DeviceInfo>> &devices) {
    for (const auto &[name, device] : devices)
        for (int language : {0, 1}) {
            const QString tag = QStringLiteral("%1_%2").arg(
                QLatin1StringView(name), language == 1 ? QStringLiteral("fr") : QStringLiteral("en"));
            QTest::newRow(qPrintable(QLatin1StringView(sceneName) + u' ' + tag))
                << scene << device << language << tag;
        }
}

// The profiles of the viewing screenshots, one row each, with the columns "profile" (for
// DeviceInfo::parse) and "name" (which ends the file names).
inline void addProfileRows() {
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("name");
    QTest::newRow("phone 480x800@160") << QStringLiteral("480x800@160") << QStringLiteral("phone");
    QTest::newRow("phone 720x1280@320, large texts")
        << QStringLiteral("720x1280@320") << QStringLiteral("phone320large");
    QTest::newRow("tablet 2048x1536@264") << QStringLiteral("2048x1536@264") << QStringLiteral("tablet");
}

} // namespace mirelo::screenshots
