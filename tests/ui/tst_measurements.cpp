// The radiologist's tools of the series viewer, driven by the mouse and by touch through the
// image area: scrolling through the images by a vertical drag, regions of interest (drawn by a
// drag or by two taps) whose statistics are checked against a loop over the stored values,
// angles and Cobb angles against the geometry in millimetres, the patient's directions at the
// edges for axial, sagittal, coronal, oblique and plain-film objects and how flips and turns move
// them, the screenshot without the patient's name; each at several zooms and pans and in both
// languages. The series strip of the large screens; the cine at the object's own rate. With
// MIRELO_SCREENSHOT_DIR set, the tools are shot on a phone and a tablet.
#include "ScreenshotFiles.h"
#include "ViewingFixtures.h"

#include "DicomFixture.h"
#include "PhantomPainter.h"
#include "components/CineController.h"
#include "components/ImageOverlay.h"
#include "components/MeasurementLayer.h"
#include "components/SeriesStrip.h"
#include "components/ThumbnailButton.h"
#include "components/ZoomableImage.h"
#include "dicom/DicomDecoder.h"
#include "dicom/DicomSlice.h"
#include "measure/MeasurementStore.h"
#include "shell/DeviceInfo.h"
#include "skins/Palette.h"
#include "utils/AppPaths.h"
#include "utils/LocalizedStrings.h"
#include "utils/WidgetStyle.h"
#include "valueObjects/AppSettings.h"
#include "views/ExamPayload.h"
#include "views/SerieViewerTools.h"

#include <QMenu>
#include <QSlider>
#include <QSpinBox>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QToolButton>

#include <cmath>

using namespace fixtures;
using mirelo::test::DicomFixture;

namespace {

constexpr int kEdge = 64;

// Values that differ from pixel to pixel: a region's figures depend on exactly which pixels it
// holds.
int storedAt(int x, int y) {
    return 1024 + (x * 7 + y * 13) % 200 - 100;
}

DicomFixture patternFixture() {
    DicomFixture f;
    f.width = kEdge;
    f.height = kEdge;
    f.values.clear();
    for (int y = 0; y < kEdge; ++y)
        for (int x = 0; x < kEdge; ++x)
            f.values << storedAt(x, y);
    return f; // CT, intercept -1024, rows 0.7 mm apart, columns 0.6 mm
}

std::shared_ptr<const DicomSlice> decoded(const DicomFixture &f) {
    Result<DicomSlice> slice = DicomDecoder::decode(f.write());
    if (!slice)
        return {};
    return std::make_shared<const DicomSlice>(std::move(slice).value());
}

QPointingDevice *touchScreen() {
    static QPointingDevice *device = QTest::createTouchDevice();
    return device;
}

QToolButton *button(QWidget *viewer, const QString &name) {
    return viewer->findChild<QToolButton *>(name);
}

// The area's point where the picture's point p is shown, rounded to the pixel a finger lands on.
QPoint at(SerieContainerView *viewer, const QPointF &p) {
    return viewer->image()->containerPointOf(p).toPoint();
}

void tap(QWidget *area, const QPoint &p, bool touch) {
    if (touch) {
        QTest::touchEvent(area, touchScreen()).press(0, p);
        QTest::touchEvent(area, touchScreen()).release(0, p);
    } else {
        QTest::mouseClick(area, Qt::LeftButton, {}, p);
    }
    // Past the double-click interval: each tap is a tap of its own.
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 30);
}

// A press, moves by equal steps, and a release, of one finger or the left button.
void drag(QWidget *area, const QPoint &from, const QPoint &to, bool touch, int steps = 8) {
    if (touch) {
        QTest::touchEvent(area, touchScreen()).press(0, from);
        for (int i = 1; i <= steps; ++i)
            QTest::touchEvent(area, touchScreen()).move(0, from + (to - from) * i / steps);
        QTest::touchEvent(area, touchScreen()).release(0, to);
        return;
    }
    QTest::mousePress(area, Qt::LeftButton, {}, from);
    for (int i = 1; i <= steps; ++i) {
        const QPointF p = from + QPointF(to - from) * i / steps;
        QMouseEvent move(QEvent::MouseMove, p, area->mapToGlobal(p), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(area, &move);
    }
    QTest::mouseRelease(area, Qt::LeftButton, {}, to);
}

void wheel(QWidget *area, int delta, Qt::KeyboardModifiers modifiers) {
    const QPointF centre = QRectF(area->rect()).center();
    QWheelEvent event(centre, area->mapToGlobal(centre), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(area, &event);
}

// Zooms with Ctrl+wheel notches until the scale reaches zoom, then pans by a left-button drag.
void zoomAndPan(SerieContainerView *viewer, qreal zoom, const QPoint &pan) {
    QWidget *area = viewer->imageArea();
    while (viewer->image()->scaleX() < zoom - 1e-6)
        wheel(area,
              std::min(270, int(std::ceil(std::log(zoom / viewer->image()->scaleX()) / std::log(1.0015)))),
              Qt::ControlModifier);
    if (!pan.isNull()) {
        const QPoint c = area->rect().center();
        drag(area, c, c + pan, false, 4);
    }
}

// Opens the menu of a button with a click and clicks the entry whose text starts with name.
bool pickEntry(QToolButton *menuButton, const QString &name) {
    bool found = false;
    QTimer::singleShot(0, menuButton, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction *action : menu->actions()) {
            if (action->text().startsWith(name)) {
                found = true;
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
                return;
            }
        }
        menu->close();
    });
    QTest::mouseClick(menuButton, Qt::LeftButton, {}, menuButton->rect().center());
    return found;
}

// Whether the measurement colour is painted within a pixel of p (area coordinates).
bool paintedNear(QWidget *area, const QPointF &p) {
    const QImage image = area->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QColor line = Palette::color(Palette::measureLine);
    const QPoint c = (p * image.devicePixelRatio()).toPoint();
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            if (!image.rect().contains(c + QPoint(dx, dy)))
                continue;
            const QColor k = image.pixelColor(c + QPoint(dx, dy));
            if (qAbs(k.red() - line.red()) + qAbs(k.green() - line.green()) + qAbs(k.blue() - line.blue()) <
                60)
                return true;
        }
    return false;
}

struct Expected {
    qint64 count = 0;
    double mean = 0, sd = 0, min = 1e9, max = -1e9;
};

// The pixels whose centre lies in the region, from the values the fixture stored.
Expected fromStoredValues(const QRectF &box, bool ellipse) {
    Expected e;
    QList<double> hu;
    for (int y = 0; y < kEdge; ++y)
        for (int x = 0; x < kEdge; ++x) {
            const QPointF c(x + 0.5, y + 0.5);
            const bool inside = ellipse
                                    ? std::pow((c.x() - box.center().x()) / (box.width() / 2), 2) +
                                              std::pow((c.y() - box.center().y()) / (box.height() / 2), 2) <=
                                          1.0
                                    : box.left() <= c.x() && c.x() <= box.right() && box.top() <= c.y() &&
                                          c.y() <= box.bottom();
            if (inside)
                hu << storedAt(x, y) - 1024.0;
        }
    e.count = hu.size();
    for (double v : hu) {
        e.mean += v / hu.size();
        e.min = std::min(e.min, v);
        e.max = std::max(e.max, v);
    }
    for (double v : hu)
        e.sd += (v - e.mean) * (v - e.mean) / hu.size();
    e.sd = std::sqrt(e.sd);
    return e;
}

QString fixed(double v, int decimals = 1) {
    return QLocale(LocalizedStrings::currentLocale()).toString(v, 'f', decimals);
}

} // namespace

class TestMeasurements : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void scrollingThroughImages_data();
    void scrollingThroughImages();
    void regions_data();
    void regions();
    void severalRegionsFollowZoomAndPan();
    void labelsKeepClearOfEachOther();
    void textsFollowTheDeviceClass();
    void angles_data();
    void angles();
    void orientationMarkers_data();
    void orientationMarkers();
    void screenshotLeavesOutTheName();
    void seriesStripOnTablets();
    void cineAtTheObjectsRate();
    void screenshots_data();
    void screenshots();

private:
    SerieContainerView *openViewer(Stack &stack, const std::shared_ptr<const DicomSlice> &slice,
                                   int images = 1);
    QTemporaryDir m_dataDir;
};

void TestMeasurements::initTestCase() {
    QVERIFY(m_dataDir.isValid());
    AppPaths::setDataDir(m_dataDir.path());
    // Short double-click interval: every tap waits it out.
    QGuiApplication::styleHints()->setMouseDoubleClickInterval(150);
    registerExamScreens();
}

void TestMeasurements::init() {
    AppSettings::setBBookmarksOnly(false);
    AppSettings::setBDemoMode(false);
    LocalizedStrings::setLanguageIndex(0);
    StudyBoardView::imageViewedIndexes.clear();
    DeviceInfo::setCurrent(DeviceInfo(480, 800, 160));
    MeasurementStore::clearExam(u"1989021"_s);
}

void TestMeasurements::cleanup() {
    DeviceInfo::resetCurrent();
    LocalizedStrings::setLanguageIndex(0);
}

// A viewer of the first of two series, showing slice as its first picture.
SerieContainerView *TestMeasurements::openViewer(Stack &stack, const std::shared_ptr<const DicomSlice> &slice,
                                                 int images) {
    stack.nav->show();
    auto *viewer = qobject_cast<SerieContainerView *>(stack.nav->pushView(
        u"VIEW_SerieContainer"_s,
        ExamPayload::make(makeExam(2, images), ExamPayload::makeContext(0, true, u"samples"_s, 1, -1))));
    if (!viewer || !QTest::qWaitFor([viewer] { return viewer->state().positionOK; }, 5000))
        return nullptr;
    if (slice)
        viewer->image()->picture()->setSlice(slice);
    return viewer;
}

void TestMeasurements::scrollingThroughImages_data() {
    QTest::addColumn<bool>("touch");
    QTest::addColumn<QString>("mode");
    for (bool touch : {false, true}) {
        const QString input = touch ? u"finger"_s : u"mouse"_s;
        QTest::addRow("%s, fitted", qPrintable(input)) << touch << u"fitted"_s;
        QTest::addRow("%s, sideways", qPrintable(input)) << touch << u"sideways"_s;
        QTest::addRow("%s, zoomed", qPrintable(input)) << touch << u"zoomed"_s;
        QTest::addRow("%s, measuring", qPrintable(input)) << touch << u"measuring"_s;
    }
}

// A vertical drag steps one image per ImageArea::kDragDpPerImage, forward downwards, in both
// directions within one drag; sideways, zoomed in or measuring it steps nothing.
void TestMeasurements::scrollingThroughImages() {
    QFETCH(bool, touch);
    QFETCH(QString, mode);
    Stack stack;
    SerieContainerView *viewer = openViewer(stack, nullptr, 12);
    QVERIFY(viewer);
    QWidget *area = viewer->imageArea();
    QTest::keyClick(viewer, Qt::Key_Right);
    QTest::keyClick(viewer, Qt::Key_Right);
    QCOMPARE(viewer->currentImage(), 2);
    if (mode == u"zoomed"_s)
        zoomAndPan(viewer, 1.4, QPoint());
    if (mode == u"measuring"_s)
        button(viewer, u"BTN_Measure"_s)->click();
    const QPoint start = area->rect().center() - QPoint(0, 60);
    const qreal step = ImageArea::kDragDpPerImage;
    const QPoint down = mode == u"sideways"_s ? QPoint(int(5.5 * step), 0) : QPoint(0, int(5.5 * step));
    const qreal x0 = viewer->image()->x();
    const qreal y0 = viewer->image()->y();
    // 44 dp down, then 20 back up within the same drag.
    if (touch) {
        QTest::touchEvent(area, touchScreen()).press(0, start);
        for (int i = 1; i <= 11; ++i)
            QTest::touchEvent(area, touchScreen()).move(0, start + down * i / 11);
        if (mode == u"fitted"_s)
            QCOMPARE(viewer->currentImage(), 7);
        for (int i = 1; i <= 5; ++i)
            QTest::touchEvent(area, touchScreen()).move(0, start + down - down * (20.0 / 44) * i / 5);
        QTest::touchEvent(area, touchScreen()).release(0, start + down - down * (20.0 / 44));
    } else {
        QTest::mousePress(area, Qt::LeftButton, {}, start);
        auto moveTo = [&](const QPointF &p) {
            QMouseEvent move(QEvent::MouseMove, p, area->mapToGlobal(p), Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            QApplication::sendEvent(area, &move);
        };
        for (int i = 1; i <= 11; ++i)
            moveTo(start + QPointF(down) * i / 11);
        if (mode == u"fitted"_s)
            QCOMPARE(viewer->currentImage(), 7);
        for (int i = 1; i <= 5; ++i)
            moveTo(start + QPointF(down) - QPointF(down) * (20.0 / 44) * i / 5);
        QTest::mouseRelease(area, Qt::LeftButton, {}, (start + QPointF(down) * (24.0 / 44)).toPoint());
    }
    if (mode == u"fitted"_s) {
        // 44 dp: 5 images; 20 dp back from the 4 left over: 2 back.
        QCOMPARE(viewer->currentImage(), 5);
        QCOMPARE(StudyBoardView::imageViewedIndexes.value(0), 5);
        QCOMPARE(viewer->slider()->value(), 5);
    } else {
        QCOMPARE(viewer->currentImage(), 2);
    }
    if (mode == u"zoomed"_s)
        QVERIFY(std::abs(viewer->image()->y() - y0) > 10 || std::abs(viewer->image()->x() - x0) > 10);
    if (mode == u"measuring"_s)
        QVERIFY(SerieViewerTools::of(viewer)->measurements().isEmpty());
}

void TestMeasurements::regions_data() {
    QTest::addColumn<bool>("ellipse");
    QTest::addColumn<bool>("byDrag");
    QTest::addColumn<bool>("touch");
    QTest::addColumn<qreal>("zoom");
    QTest::addColumn<QPoint>("pan");
    QTest::addColumn<int>("language");
    QTest::newRow("ellipse, mouse drag, fitted") << true << true << false << 1.0 << QPoint() << 0;
    QTest::newRow("ellipse, finger drag, zoomed and panned, French")
        << true << true << true << 1.5 << QPoint(-25, 18) << 1;
    QTest::newRow("ellipse, two taps, zoomed") << true << false << true << 2.0 << QPoint(8, -6) << 0;
    QTest::newRow("rectangle, two clicks, fitted, French") << false << false << false << 1.0 << QPoint() << 1;
    QTest::newRow("rectangle, finger drag, zoomed and panned")
        << false << true << true << 1.5 << QPoint(20, 20) << 0;
}

void TestMeasurements::regions() {
    QFETCH(bool, ellipse);
    QFETCH(bool, byDrag);
    QFETCH(bool, touch);
    QFETCH(qreal, zoom);
    QFETCH(QPoint, pan);
    QFETCH(int, language);
    LocalizedStrings::setLanguageIndex(language);
    Stack stack;
    SerieContainerView *viewer = openViewer(stack, decoded(patternFixture()));
    QVERIFY(viewer);
    SerieViewerTools *tools = SerieViewerTools::of(viewer);
    QWidget *area = viewer->imageArea();
    zoomAndPan(viewer, zoom, pan);
    button(viewer, u"BTN_Measure"_s)->click();
    button(viewer, ellipse ? u"BTN_MeasureEllipse"_s : u"BTN_MeasureRectangle"_s)->click();
    QCOMPARE(tools->tool(), ellipse ? Measurement::Kind::Ellipse : Measurement::Kind::Rectangle);
    const QPointF a(20.3, 17.6), b(44.8, 38.2);
    QVERIFY(area->rect().contains(at(viewer, a)) && area->rect().contains(at(viewer, b)));
    const qreal xBefore = viewer->image()->x();
    if (byDrag) {
        drag(area, at(viewer, a), at(viewer, b), touch);
    } else {
        tap(area, at(viewer, a), touch);
        QCOMPARE(tools->pending()->points.size(), 1);
        tap(area, at(viewer, b), touch);
    }
    // Drawing never moves the zoomed picture.
    QCOMPARE(viewer->image()->x(), xBefore);
    QCOMPARE(tools->measurements().size(), 1);
    const Measurement m = tools->measurements().first();
    QCOMPARE(m.kind, ellipse ? Measurement::Kind::Ellipse : Measurement::Kind::Rectangle);
    // The corners land where they were put, whatever the zoom.
    QVERIFY(QLineF(m.points.at(0), a).length() < 1.0);
    QVERIFY(QLineF(m.points.at(1), b).length() < 1.0);

    const QRectF box = m.box();
    const Expected e = fromStoredValues(box, ellipse);
    QVERIFY(e.count > 100);
    const double area2 = box.width() * box.height() * (ellipse ? M_PI / 4 : 1.0) * 0.6 * 0.7;
    const QString expected =
        (language == 1 ? u"Surface %1 mm²\nMoyenne %2 HU\nÉcart type %3 HU\nMin %4, max %5 HU"_s
                       : u"Area %1 mm²\nMean %2 HU\nSD %3 HU\nMin %4, max %5 HU"_s)
            .arg(fixed(area2), fixed(e.mean), fixed(e.sd), fixed(e.min, 0), fixed(e.max, 0));
    QCOMPARE(tools->measurementText(m), expected);
    QCOMPARE(tools->measurementLayer()->items().first().label, expected);
    // Drawn where the region is: the outline's right end, and its label beside it.
    const QPointF right = viewer->image()->containerPointOf(QPointF(box.right(), box.center().y()));
    QVERIFY(paintedNear(area, right));
    QVERIFY(!tools->measurementLayer()->labelRect(0).isEmpty());
}

// Several regions on one image; the outlines follow a zoom by the wheel and a pan; a long press
// on one removes it alone, the clear button the rest.
void TestMeasurements::severalRegionsFollowZoomAndPan() {
    Stack stack;
    SerieContainerView *viewer = openViewer(stack, decoded(patternFixture()));
    QVERIFY(viewer);
    SerieViewerTools *tools = SerieViewerTools::of(viewer);
    QWidget *area = viewer->imageArea();
    button(viewer, u"BTN_Measure"_s)->click();
    button(viewer, u"BTN_MeasureRectangle"_s)->click();
    const QList<QRectF> boxes{{8, 8, 14, 10}, {30, 8, 20, 12}, {12, 36, 30, 16}};
    for (const QRectF &r : boxes)
        drag(area, at(viewer, r.topLeft()), at(viewer, r.bottomRight()), false);
    QCOMPARE(tools->measurements().size(), 3);
    button(viewer, u"BTN_Measure"_s)->click(); // out of measure mode: a drag pans again
    zoomAndPan(viewer, 1.5, QPoint(15, -10));
    QVERIFY(viewer->image()->scaleX() > 1.4);
    // The bottom-right corners: the labels sit to the right of the tops.
    for (const Measurement &m : tools->measurements()) {
        const QPointF corner = viewer->image()->containerPointOf(m.box().bottomRight());
        if (area->rect().contains(corner.toPoint()))
            QVERIFY2(paintedNear(area, corner), qPrintable(u"%1,%2"_s.arg(corner.x()).arg(corner.y())));
    }
    // A finger held on the second one's edge.
    const Measurement second = tools->measurements().at(1);
    const QPoint edge = at(viewer, QPointF(second.box().center().x(), second.box().top()));
    QTest::touchEvent(area, touchScreen()).press(0, edge);
    QTRY_COMPARE_WITH_TIMEOUT(tools->measurements().size(), 2, 3000);
    QTest::touchEvent(area, touchScreen()).release(0, edge);
    QVERIFY(!tools->measurements().contains(second));
    button(viewer, u"BTN_Measure"_s)->click();
    button(viewer, u"BTN_ClearMeasurements"_s)->click();
    QVERIFY(tools->measurements().isEmpty());
    QVERIFY(tools->measurementLayer()->items().isEmpty());
}

void TestMeasurements::labelsKeepClearOfEachOther() {
    // Regions drawn close together, one under the other and one beside them, an ellipse by a
    // finger under them, and one at the bottom edge: each label finds a place clear of the others'
    // and of the patient's directions, inside the area, above the tool strip.
    DicomFixture f = patternFixture();
    f.imageOrientation = {1, 0, 0, 0, 1, 0};
    Stack stack;
    SerieContainerView *viewer = openViewer(stack, decoded(f));
    QVERIFY(viewer);
    SerieViewerTools *tools = SerieViewerTools::of(viewer);
    QWidget *area = viewer->imageArea();
    button(viewer, u"BTN_Measure"_s)->click();
    button(viewer, u"BTN_MeasureRectangle"_s)->click();
    for (const QRectF &r : {QRectF(6, 20, 12, 5), QRectF(6, 27, 12, 5), QRectF(20, 22, 8, 6)})
        drag(area, at(viewer, r.topLeft()), at(viewer, r.bottomRight()), false);
    button(viewer, u"BTN_MeasureEllipse"_s)->click();
    drag(area, at(viewer, {6, 34}), at(viewer, {18, 39}), true);
    drag(area, at(viewer, {26, 56}), at(viewer, {38, 63}), false);
    QCOMPARE(tools->measurements().size(), 5);
    QVERIFY(!tools->measurementLayer()->edgeLabelRect(3).isEmpty());
    MeasurementLayer *layer = tools->measurementLayer();
    const auto check = [&] {
        const int n = int(layer->items().size());
        for (int i = 0; i < n; ++i) {
            const QRectF a = layer->labelRect(i);
            QVERIFY(!a.isEmpty());
            QVERIFY(QRectF(area->rect()).contains(a));
            QVERIFY(a.bottom() <= area->height() - tools->toolBar()->height() + 1);
            for (int j = 0; j < i; ++j)
                QVERIFY2(!a.intersects(layer->labelRect(j)), qPrintable(u"%1 and %2"_s.arg(i).arg(j)));
            for (int edge = 0; edge < 4; ++edge)
                QVERIFY2(!a.intersects(layer->edgeLabelRect(edge)),
                         qPrintable(u"%1 and edge %2"_s.arg(i).arg(edge)));
        }
    };
    check();
    // The first keeps its place to the right of its top; the others moved out of its way.
    const Measurement first = tools->measurements().at(0);
    const QPointF topRight = viewer->image()->containerPointOf(first.box().topRight());
    QVERIFY(std::abs(layer->labelRect(0).left() - (topRight.x() + 8)) < 1.5);
    // Zoomed in, the labels keep their size and still keep clear.
    button(viewer, u"BTN_Measure"_s)->click();
    zoomAndPan(viewer, 1.5, QPoint(0, 0));
    check();
}

void TestMeasurements::textsFollowTheDeviceClass() {
    // The overlay's texts, a region's label, the patient's directions and the tools, measured in
    // layout pixels at each profile: the tablets' half as large again as the phone's, the phone
    // with large texts a third larger, whatever the density. Within a fifth: a plate's padding
    // grows with the device class, not with the system's texts.
    struct Sizes {
        qreal overlay = 0, label = 0, marker = 0;
        int icon = 0;
    };
    const auto measure = [&](const QString &profile, double textScale) -> Sizes {
        const DeviceInfo device = DeviceInfo::parse(profile).value();
        DeviceInfo::setCurrent(device);
        const screenshots::TextScale text(textScale);
        DicomFixture f = patternFixture();
        f.imageOrientation = {1, 0, 0, 0, 1, 0};
        Stack stack;
        stack.nav->resize(device.logicalSize());
        SerieContainerView *viewer = openViewer(stack, decoded(f));
        if (!viewer)
            return {};
        SerieViewerTools *tools = SerieViewerTools::of(viewer);
        QWidget *area = viewer->imageArea();
        button(viewer, u"BTN_Overlay"_s)->click();
        button(viewer, u"BTN_Measure"_s)->click();
        button(viewer, u"BTN_MeasureRectangle"_s)->click();
        drag(area, at(viewer, {10, 10}), at(viewer, {30, 30}), false);
        MeasurementLayer *layer = tools->measurementLayer();
        const QRectF label = layer->labelRect(0);
        const QRectF marker = layer->edgeLabelRect(0);
        const QRectF corner = tools->overlay()->plateRect(ImageOverlay::TopLeft);
        const Sizes sizes{QFontMetricsF(tools->overlay()->overlayFont()).height(), label.height(),
                          marker.height(), button(viewer, u"BTN_Measure"_s)->iconSize().width()};
        button(viewer, u"BTN_Overlay"_s)->click(); // the overlay's choice lasts: back as it was
        if (label.isEmpty() || marker.isEmpty() || corner.isEmpty())
            return {};
        return sizes;
    };
    const Sizes phone = measure(u"480x800@160"_s, 1.0);
    QVERIFY(phone.overlay > 0 && phone.label > 0 && phone.marker > 0 && phone.icon > 0);
    const auto compare = [&](const Sizes &s, double factor, const char *row) {
        for (const auto &[name, was, now] :
             {std::tuple{"overlay", phone.overlay, s.overlay}, std::tuple{"label", phone.label, s.label},
              std::tuple{"marker", phone.marker, s.marker}})
            QVERIFY2(std::abs(now / was - factor) < 0.2 * factor,
                     qPrintable(u"%1 %2: %3 against %4"_s.arg(QLatin1StringView(row), QLatin1StringView(name))
                                    .arg(now)
                                    .arg(was)));
    };
    compare(measure(u"720x1280@320"_s, 1.0), 1.0, "phone 720x1280@320");
    compare(measure(u"720x1280@320"_s, 4.0 / 3.0), 4.0 / 3.0, "phone 720x1280@320, large texts");
    const Sizes portrait = measure(u"1536x2048@264"_s, 1.0);
    compare(portrait, WidgetStyle::LARGE_SCREEN_SCALE, "tablet 1536x2048@264");
    compare(measure(u"2048x1536@264"_s, 1.0), WidgetStyle::LARGE_SCREEN_SCALE, "tablet 2048x1536@264");
    QCOMPARE(portrait.icon, qRound(phone.icon * WidgetStyle::LARGE_SCREEN_SCALE));
}

void TestMeasurements::angles_data() {
    QTest::addColumn<bool>("cobb");
    QTest::addColumn<bool>("touch");
    QTest::addColumn<qreal>("zoom");
    QTest::addColumn<int>("language");
    QTest::newRow("angle, clicks, fitted") << false << false << 1.0 << 0;
    QTest::newRow("angle, taps, zoomed, French") << false << true << 1.5 << 1;
    QTest::newRow("Cobb, taps, fitted, French") << true << true << 1.0 << 1;
    QTest::newRow("Cobb, clicks, zoomed") << true << false << 1.5 << 0;
}

// Angles in the patient's millimetres: pixels 0.6 mm wide and 0.7 mm tall.
void TestMeasurements::angles() {
    QFETCH(bool, cobb);
    QFETCH(bool, touch);
    QFETCH(qreal, zoom);
    QFETCH(int, language);
    LocalizedStrings::setLanguageIndex(language);
    Stack stack;
    SerieContainerView *viewer = openViewer(stack, decoded(patternFixture()));
    QVERIFY(viewer);
    SerieViewerTools *tools = SerieViewerTools::of(viewer);
    QWidget *area = viewer->imageArea();
    zoomAndPan(viewer, zoom, QPoint());
    button(viewer, u"BTN_Measure"_s)->click();
    button(viewer, cobb ? u"BTN_MeasureCobb"_s : u"BTN_MeasureAngle"_s)->click();
    const QList<QPointF> points = cobb
                                      ? QList<QPointF>{{14.5, 20.5}, {48.5, 14.5}, {16.5, 44.5}, {50.5, 52.5}}
                                      : QList<QPointF>{{50.5, 16.5}, {18.5, 30.5}, {44.5, 52.5}};
    for (const QPointF &p : points)
        tap(area, at(viewer, p), touch);
    QCOMPARE(tools->measurements().size(), 1);
    const Measurement m = tools->measurements().first();
    QCOMPARE(m.points.size(), points.size());
    auto mm = [](const QPointF &d) { return QPointF(d.x() * 0.6, d.y() * 0.7); };
    QPointF u, v;
    if (cobb) {
        u = mm(m.points.at(1) - m.points.at(0));
        v = mm(m.points.at(3) - m.points.at(2));
    } else {
        u = mm(m.points.at(0) - m.points.at(1));
        v = mm(m.points.at(2) - m.points.at(1));
    }
    double cosine = QPointF::dotProduct(u, v) / std::hypot(u.x(), u.y()) / std::hypot(v.x(), v.y());
    if (cobb)
        cosine = std::abs(cosine);
    const double degrees = std::acos(cosine) * 180 / M_PI;
    const QString expected = (cobb ? u"Cobb %1°"_s : u"%1°"_s).arg(fixed(degrees));
    QCOMPARE(tools->measurementText(m), expected);
    QCOMPARE(tools->measurementLayer()->items().first().label, expected);
    // Drawn: the middle of the first segment.
    QVERIFY(paintedNear(area, viewer->image()->containerPointOf((m.points.at(0) + m.points.at(1)) / 2)));
}

void TestMeasurements::orientationMarkers_data() {
    QTest::addColumn<QList<double>>("cosines");
    QTest::addColumn<QString>("letters");
    QTest::addColumn<int>("language");
    QTest::addColumn<QStringList>("expected"); // left, top, right, bottom
    QTest::newRow("axial") << QList<double>{1, 0, 0, 0, 1, 0} << QString() << 0
                           << QStringList{u"R"_s, u"A"_s, u"L"_s, u"P"_s};
    QTest::newRow("axial, French") << QList<double>{1, 0, 0, 0, 1, 0} << QString() << 1
                                   << QStringList{u"D"_s, u"A"_s, u"G"_s, u"P"_s};
    QTest::newRow("sagittal") << QList<double>{0, 1, 0, 0, 0, -1} << QString() << 0
                              << QStringList{u"A"_s, u"H"_s, u"P"_s, u"F"_s};
    QTest::newRow("coronal, French") << QList<double>{1, 0, 0, 0, 0, -1} << QString() << 1
                                     << QStringList{u"D"_s, u"H"_s, u"G"_s, u"P"_s};
    QTest::newRow("oblique") << QList<double>{0.866025, 0.5, 0, 0, 0, -1} << QString() << 0
                             << QStringList{u"RA"_s, u"H"_s, u"LP"_s, u"F"_s};
    QTest::newRow("plain film, Patient Orientation")
        << QList<double>{} << u"L\\F"_s << 0 << QStringList{u"R"_s, u"H"_s, u"L"_s, u"F"_s};
}

// The labels come from the object; rotate and the flips move them with the picture, and a point
// of the picture is still found under the finger.
void TestMeasurements::orientationMarkers() {
    QFETCH(QList<double>, cosines);
    QFETCH(QString, letters);
    QFETCH(int, language);
    QFETCH(QStringList, expected);
    LocalizedStrings::setLanguageIndex(language);
    DicomFixture f = patternFixture();
    f.imageOrientation = cosines;
    f.patientOrientation = letters;
    Stack stack;
    SerieContainerView *viewer = openViewer(stack, decoded(f));
    QVERIFY(viewer);
    SerieViewerTools *tools = SerieViewerTools::of(viewer);
    MeasurementLayer *layer = tools->measurementLayer();
    auto labels = [layer] {
        const auto e = layer->edgeLabels();
        return QStringList{e[0], e[1], e[2], e[3]};
    };
    QCOMPARE(labels(), expected);
    for (int edge = 0; edge < 4; ++edge)
        QVERIFY(!layer->edgeLabelRect(edge).isEmpty());
    QToolButton *turn = button(viewer, u"BTN_Orientation"_s);
    const bool french = language == 1;
    // A quarter turn clockwise: the left side comes to the top.
    QVERIFY(pickEntry(turn, french ? u"Tourner"_s : u"Rotate"_s));
    QCOMPARE(labels(), (QStringList{expected[3], expected[0], expected[1], expected[2]}));
    // The picture's top-left pixel is now at the top right.
    const QRectF shown = viewer->image()->pictureRectInContainer();
    const auto corner = viewer->image()->pictureAt(shown.topRight() + QPointF(-1, 1));
    QVERIFY(corner && corner->x() < 2 && corner->y() < 2);
    QVERIFY(pickEntry(turn, french ? u"Retourner horizontalement"_s : u"Flip horizontally"_s));
    QCOMPARE(labels(), (QStringList{expected[1], expected[0], expected[3], expected[2]}));
    QVERIFY(pickEntry(turn, french ? u"Retourner verticalement"_s : u"Flip vertically"_s));
    QCOMPARE(labels(), (QStringList{expected[1], expected[2], expected[3], expected[0]}));
    // A length placed on the turned picture is on the pixels tapped.
    button(viewer, u"BTN_Measure"_s)->click();
    tap(viewer->imageArea(), at(viewer, QPointF(10.5, 50.5)), true);
    tap(viewer->imageArea(), at(viewer, QPointF(40.5, 20.5)), true);
    QCOMPARE(tools->measurements().size(), 1);
    QVERIFY(QLineF(tools->measurements().first().points.at(0), QPointF(10.5, 50.5)).length() < 1);
    QVERIFY(paintedNear(viewer->imageArea(), viewer->image()->containerPointOf(QPointF(25.5, 35.5))));
    // Back as acquired; the turn holds for the next image of the series.
    QVERIFY(pickEntry(turn, french ? u"Comme"_s : u"As acquired"_s));
    QCOMPARE(labels(), expected);
    // A JPEG picture says nothing of the patient.
    tools->setOrientation(ViewOrientation().rotatedClockwise());
    viewer->image()->picture()->setSlice(nullptr);
    QTRY_COMPARE(labels(), (QStringList{QString(), QString(), QString(), QString()}));
}

void TestMeasurements::screenshotLeavesOutTheName() {
    QTemporaryDir folder;
    qputenv("MIRELO_SCREENSHOT_FOLDER", folder.path().toUtf8());
    const auto unset = qScopeGuard([] { qunsetenv("MIRELO_SCREENSHOT_FOLDER"); });
    Stack stack;
    DicomFixture f = patternFixture();
    f.imageOrientation = {1, 0, 0, 0, 1, 0};
    SerieContainerView *viewer = openViewer(stack, decoded(f));
    QVERIFY(viewer);
    SerieViewerTools *tools = SerieViewerTools::of(viewer);
    button(viewer, u"BTN_Measure"_s)->click();
    tap(viewer->imageArea(), at(viewer, QPointF(10.5, 10.5)), false);
    tap(viewer->imageArea(), at(viewer, QPointF(50.5, 40.5)), false);
    QVERIFY(pickEntry(button(viewer, u"BTN_Screenshot"_s), u"Save the image with its measurements"_s));
    QTRY_VERIFY(toastText(viewer).startsWith(u"Image saved: "_s));
    const QString path = toastText(viewer).mid(QStringLiteral("Image saved: ").size());
    QVERIFY(path.startsWith(folder.path()));
    QImage saved(path);
    QVERIFY(!saved.isNull());
    QCOMPARE(saved.size(), viewer->imageArea()->size() * saved.devicePixelRatio());
    QCOMPARE(QFile(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
             QFileDevice::Permissions());
    // The measurement is in it; the tool strip is not.
    const QPointF middle = viewer->image()->containerPointOf(QPointF(30.5, 25.5)) * saved.devicePixelRatio();
    const QColor line = Palette::color(Palette::measureLine);
    bool found = false;
    for (int dy = -2; dy <= 2 && !found; ++dy)
        for (int dx = -2; dx <= 2 && !found; ++dx) {
            const QColor c = saved.pixelColor(middle.toPoint() + QPoint(dx, dy));
            found =
                qAbs(c.red() - line.red()) + qAbs(c.green() - line.green()) + qAbs(c.blue() - line.blue()) <
                60;
        }
    QVERIFY(found);
    // The name only when asked for: the two differ in the top-left plate alone.
    const QImage without = tools->screenshot(false), with = tools->screenshot(true);
    QCOMPARE(without.size(), with.size());
    const QRectF plate = tools->overlay()->plateRect(ImageOverlay::TopLeft);
    const qreal dpr = without.devicePixelRatio();
    const QRect bottomHalf(0, without.height() / 2, without.width(), without.height() / 2);
    QCOMPARE(without.copy(bottomHalf), with.copy(bottomHalf));
    QVERIFY(without.copy(QRectF(QPointF(), plate.size() * 1.5 * dpr).toRect()) !=
            with.copy(QRectF(QPointF(), plate.size() * 1.5 * dpr).toRect()));
    // The viewer is as it was: no overlay, the tool strip shown.
    QVERIFY(!tools->isOverlayVisible());
    QVERIFY(tools->toolBar()->isVisible());
}

// On a tablet the viewer shows the exam's series beside the image; a tap opens one by the rules of
// the neighbours' moves and of bookmarks-only mode; a phone has no strip.
void TestMeasurements::seriesStripOnTablets() {
    DeviceInfo::setCurrent(DeviceInfo(1536, 2048, 264));
    Stack stack;
    stack.nav->resize(DeviceInfo::current().logicalSize());
    stack.nav->show();
    const ExamenPtr exam = makeExam(4, 2);
    stack.openBoard(exam)->findChild<ThumbnailButton *>(u"IMG_Serie1"_s)->click();
    auto *first = stack.topAs<SerieContainerView>();
    QVERIFY(first);
    auto *strip = first->findChild<SeriesStrip *>();
    QVERIFY(strip && strip->isVisible());
    QCOMPARE(strip->thumbnails().size(), 4);
    QVERIFY(strip->thumbnails().at(0)->isChecked());
    QTRY_VERIFY_WITH_TIMEOUT(strip->thumbnails().at(3)->picture()->isReady(), 5000);
    // Beside the image, not over it.
    QVERIFY(strip->geometry().right() < first->imageArea()->geometry().left() + 1);
    QTest::mouseClick(strip->thumbnails().at(2), Qt::LeftButton);
    auto *third = stack.topAs<SerieContainerView>();
    QVERIFY(third && third != first);
    QCOMPARE(third->state().indexSerie, 2);
    QCOMPARE(third->state().cptPops, 2);
    QCOMPARE(third->state().indexPreviousViewSerie, 0);
    auto *thirdStrip = third->findChild<SeriesStrip *>();
    QVERIFY(thirdStrip->thumbnails().at(2)->isChecked());
    // Back to the series beneath: a pop, the first viewer as it was left.
    QTest::mouseClick(thirdStrip->thumbnails().at(0), Qt::LeftButton);
    QTRY_COMPARE(stack.top(), first);
    QCOMPARE(stack.nav->length(), 3);

    // Bookmarks-only mode: only a bookmarked first series opens.
    AppSettings::setBBookmarksOnly(true);
    const auto restore = qScopeGuard([] { AppSettings::setBBookmarksOnly(false); });
    Stack other;
    other.nav->resize(DeviceInfo::current().logicalSize());
    auto *marked = qobject_cast<SerieContainerView *>(other.nav->pushView(
        u"VIEW_SerieContainer"_s, ExamPayload::make(makeExam(3, 1, u"Report"_s, true),
                                                    ExamPayload::makeContext(0, true, u"samples"_s, 1, -1))));
    QVERIFY(marked);
    const QList<ThumbnailButton *> held = marked->findChild<SeriesStrip *>()->thumbnails();
    QVERIFY(held.at(0)->isEnabled());
    QVERIFY(!held.at(1)->isEnabled() && !held.at(2)->isEnabled());

    // A phone: the board is the way to another series.
    DeviceInfo::setCurrent(DeviceInfo(480, 800, 160));
    Stack phone;
    SerieContainerView *viewer = openViewer(phone, nullptr, 1);
    QVERIFY(viewer);
    const auto *none = viewer->findChild<SeriesStrip *>();
    QVERIFY(!none || !none->isVisible());
}

// The rate comes from Recommended Display Frame Rate, else Frame Time, until the user sets one.
void TestMeasurements::cineAtTheObjectsRate() {
    DicomFixture f = patternFixture();
    f.frameTime = 66.7;
    QVERIFY(std::abs(*decoded(f)->frameRate - 1000 / 66.7) < 1e-3);
    f.recommendedFrameRate = 25;
    QCOMPARE(*decoded(f)->frameRate, 25.0);
    QVERIFY(!decoded(patternFixture())->frameRate);
    Stack stack;
    SerieContainerView *viewer = openViewer(stack, decoded(f), 3);
    QVERIFY(viewer);
    SerieViewerTools *tools = SerieViewerTools::of(viewer);
    auto *rate = viewer->findChild<QSpinBox *>(u"SPIN_CineRate"_s);
    QCOMPARE(rate->value(), 25);
    QCOMPARE(tools->cine()->rate(), 25);
    // One slower, by the keyboard on the spin box; a later picture keeps the user's choice.
    rate->setFocus();
    QTest::keyClick(rate, Qt::Key_Down);
    QCOMPARE(tools->cine()->rate(), 24);
    DicomFixture slow = patternFixture();
    slow.frameTime = 100;
    viewer->image()->picture()->setSlice(decoded(slow));
    QCOMPARE(rate->value(), 24);
    QCOMPARE(tools->cine()->rate(), 24);
}

void TestMeasurements::screenshots_data() {
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("language");
    QTest::newRow("phone 720x1280@320, large texts") << u"720x1280@320"_s << u"phone320large"_s << 0;
    QTest::newRow("phone 720x1280@320, large texts, French")
        << u"720x1280@320"_s << u"phone320large-fr"_s << 1;
    QTest::newRow("tablet 1536x2048@264") << u"1536x2048@264"_s << u"tablet"_s << 0;
    QTest::newRow("tablet 1536x2048@264, French") << u"1536x2048@264"_s << u"tablet-fr"_s << 1;
}

// A CT slice of the thorax phantom with an ellipse, a rectangle, an angle, a Cobb angle and the
// patient's directions.
void TestMeasurements::screenshots() {
    QFETCH(QString, profile);
    QFETCH(QString, name);
    QFETCH(int, language);
    LocalizedStrings::setLanguageIndex(language);
    const DeviceInfo device = DeviceInfo::parse(profile).value();
    DeviceInfo::setCurrent(device);
    const screenshots::TextScale text(screenshots::TextScale::forTag(name));
    PhantomPainter::Picture picture;
    picture.anatomy = PhantomPainter::Anatomy::ThoraxCt;
    picture.slice = 12;
    const QVector<qint16> hu = PhantomPainter::drawHounsfield(picture);
    DicomFixture f;
    f.width = picture.width;
    f.height = picture.height;
    for (qint16 v : hu)
        f.values << std::clamp(v + 1024, 0, 4095);
    f.windows = {{-600.0, 1500.0}};
    f.pixelSpacing = std::pair{0.68, 0.68};
    f.imageOrientation = {1, 0, 0, 0, 1, 0};
    const auto slice = decoded(f);
    QVERIFY(slice);
    Stack stack;
    stack.nav->resize(device.logicalSize());
    SerieContainerView *viewer = openViewer(stack, slice);
    QVERIFY(viewer);
    SerieViewerTools *tools = SerieViewerTools::of(viewer);
    QWidget *area = viewer->imageArea();
    button(viewer, u"BTN_Measure"_s)->click();
    button(viewer, u"BTN_MeasureEllipse"_s)->click();
    drag(area, at(viewer, {120, 200}), at(viewer, {200, 290}), false);
    button(viewer, u"BTN_MeasureRectangle"_s)->click();
    drag(area, at(viewer, {330, 330}), at(viewer, {400, 380}), false);
    button(viewer, u"BTN_MeasureAngle"_s)->click();
    for (const QPointF &p : {QPointF(230, 110), QPointF(256, 150), QPointF(300, 120)})
        tap(area, at(viewer, p), false);
    button(viewer, u"BTN_MeasureCobb"_s)->click();
    for (const QPointF &p : {QPointF(236, 390), QPointF(276, 384), QPointF(236, 430), QPointF(276, 440)})
        tap(area, at(viewer, p), false);
    QCOMPARE(tools->measurements().size(), 4);
    const QImage shot = screenshots::grab(stack.nav, device);
    if (const QString dir = qEnvironmentVariable("MIRELO_SCREENSHOT_DIR"); !dir.isEmpty()) {
        QDir().mkpath(dir);
        QVERIFY(shot.save(QDir(dir).filePath(u"measure-%1.png"_s.arg(name))));
    }
    // The labels stay inside the area, clear of the tool strip.
    for (int i = 0; i < 4; ++i) {
        const QRectF r = tools->measurementLayer()->labelRect(i);
        QVERIFY(QRectF(area->rect()).contains(r));
        QVERIFY(r.bottom() <= area->height() - tools->toolBar()->height() + 1);
    }
}

QTEST_MAIN(TestMeasurements)
#include "tst_measurements.moc"
