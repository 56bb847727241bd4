// The series viewer on a DICOM picture: window and level on the stored values (right-button and
// three-finger drags, the presets, invert, reset) checked in what is painted; the value under the
// mouse or the finger, at any zoom and pan; the length measurement placed by taps in measure mode,
// in millimetres or in pixels, removed with the series; the object's own facts in the overlay.
#include "PaintedText.h"
#include "ScreenshotFiles.h"
#include "ViewingFixtures.h"

#include "DicomFixture.h"
#include "PhantomPainter.h"
#include "components/CachedPicture.h"
#include "components/CineController.h"
#include "components/ImageOverlay.h"
#include "components/MeasurementLayer.h"
#include "components/ThumbnailButton.h"
#include "components/ZoomableImage.h"
#include "dicom/DicomDecoder.h"
#include "dicom/DicomSlice.h"
#include "dicom/WindowLut.h"
#include "measure/MeasurementStore.h"
#include "shell/DeviceInfo.h"
#include "skins/Palette.h"
#include "utils/AppPaths.h"
#include "utils/ImageCache.h"
#include "utils/LocalizedStrings.h"
#include "utils/ManualClock.h"
#include "valueObjects/AppSettings.h"
#include "views/ExamPayload.h"
#include "views/SerieViewerTools.h"

#include <QBuffer>
#include <QDir>
#include <QMenu>
#include <QPainter>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QToolButton>

using namespace fixtures;
using mirelo::test::DicomFixture;

namespace {

// Four bands of 16 columns, left to right: air, lung, soft tissue, bone (Hounsfield units).
constexpr int kBands[4] = {-1000, -800, 40, 1000};
constexpr int kEdge = 64;

std::shared_ptr<const DicomSlice> decoded(const DicomFixture &f) {
    const QByteArray bytes = f.write();
    if (bytes.isEmpty())
        return {};
    Result<DicomSlice> slice = DicomDecoder::decode(bytes);
    if (!slice)
        return {};
    return std::make_shared<const DicomSlice>(std::move(slice).value());
}

DicomFixture bandsFixture() {
    DicomFixture f;
    f.width = kEdge;
    f.height = kEdge;
    f.values.clear();
    for (int y = 0; y < kEdge; ++y)
        for (int x = 0; x < kEdge; ++x)
            f.values << kBands[x / 16] + 1024; // intercept -1024
    return f;
}

// The centre of band b, row 32, in the picture's pixels.
QPointF bandPoint(int band) {
    return QPointF(band * 16 + 8.5, 32.5);
}

QVariant viewerPayload(const ExamenPtr &exam, int series) {
    return ExamPayload::make(exam, ExamPayload::makeContext(series, true, u"samples"_s, 1, -1));
}

QImage grabArea(SerieContainerView *viewer) {
    return viewer->imageArea()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The grey painted where the picture's point p is shown.
int paintedGrey(SerieContainerView *viewer, const QPointF &p) {
    const QImage image = grabArea(viewer);
    const QPointF at = viewer->image()->containerPointOf(p) * image.devicePixelRatio();
    return qGray(image.pixel(at.toPoint()));
}

QToolButton *button(SerieContainerView *viewer, const char *name) {
    return viewer->findChild<QToolButton *>(QString::fromLatin1(name));
}

// Opens the preset menu with a click on its button and clicks the entry whose text starts with
// name; false when there is no such entry.
bool pickPreset(SerieContainerView *viewer, const QString &name) {
    QToolButton *presets = button(viewer, "BTN_WindowPresets");
    bool found = false;
    QTimer::singleShot(0, presets, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction *action : menu->actions()) {
            if (!action->isSeparator() && action->text().startsWith(name)) {
                found = true;
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
                return;
            }
        }
        menu->close();
    });
    QTest::mouseClick(presets, Qt::LeftButton, {}, presets->rect().center());
    return found;
}

// An HTTP server on 127.0.0.1 that answers a request for application/dicom with one object and
// any other with the picture form when it has one (a 404 otherwise), and counts the DICOM requests.
class DicomServer : public QObject {
public:
    explicit DicomServer(QByteArray object, QByteArray picture = {})
        : m_object(std::move(object))
        , m_picture(std::move(picture)) {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                    m_buffers[socket] += socket->readAll();
                    QByteArray &buffer = m_buffers[socket];
                    qsizetype end;
                    while ((end = buffer.indexOf("\r\n\r\n")) >= 0) {
                        const bool dicom = buffer.left(end).contains("contentType=application%2Fdicom") ||
                                           buffer.left(end).contains("contentType=application/dicom");
                        buffer.remove(0, end + 4);
                        m_dicomRequests += dicom;
                        const QByteArray body = dicom ? m_object : m_picture;
                        socket->write(
                            QByteArray(dicom ? "HTTP/1.1 200 OK\r\nContent-Type: application/dicom\r\n"
                                       : body.isEmpty() ? "HTTP/1.1 404 Not Found\r\n"
                                                        : "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\n") +
                            "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
                    }
                });
            }
        });
    }
    QString wadoUrl() const {
        return u"http://127.0.0.1:%1/wado?requestType=WADO&studyUID=1.2.3&seriesUID=1.2.3.4&objectUID=1.2.3.4.5"_s
            .arg(m_server.serverPort());
    }
    int dicomRequests() const { return m_dicomRequests; }

private:
    QTcpServer m_server;
    QByteArray m_object;
    QByteArray m_picture;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    int m_dicomRequests = 0;
};

} // namespace

class TestDiagnosticViewer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void objectFromTheServer();
    void presetsPaintTheStoredValues();
    void dragMovesTheWindow_data();
    void dragMovesTheWindow();
    void valueUnderThePointer_data();
    void valueUnderThePointer();
    void measurement_data();
    void measurement();
    void measurementsStayWithTheirImage();
    void overlayShowsTheObjectsFacts();
    void refusedObjectGivesWayToThePicture();
    void reasonOfAFailureIsPainted();
    void framesAreImagesOfTheSeries();
    void reopenedFilmShowsTheFrameLastChosen();
    void filmPlaysAtItsOwnRate();
    void screenshots_data();
    void screenshots();

private:
    SerieContainerView *openViewer(Stack &stack, const std::shared_ptr<const DicomSlice> &slice,
                                   int images = 1);
    QTemporaryDir m_dataDir;
};

void TestDiagnosticViewer::initTestCase() {
    QVERIFY(m_dataDir.isValid());
    AppPaths::setDataDir(m_dataDir.path());
    registerExamScreens();
}

void TestDiagnosticViewer::init() {
    AppSettings::setBBookmarksOnly(false);
    AppSettings::setBDemoMode(false);
    LocalizedStrings::setLanguageIndex(0);
    StudyBoardView::imageViewedIndexes.clear();
    DeviceInfo::setCurrent(DeviceInfo(480, 800, 160));
    MeasurementStore::clearExam(u"1989021"_s);
}

void TestDiagnosticViewer::cleanup() {
    DeviceInfo::resetCurrent();
}

// A viewer of the first of two series, showing slice as its picture.
SerieContainerView *
TestDiagnosticViewer::openViewer(Stack &stack, const std::shared_ptr<const DicomSlice> &slice, int images) {
    if (!slice)
        return nullptr;
    stack.nav->show();
    auto *viewer = qobject_cast<SerieContainerView *>(
        stack.nav->pushView(u"VIEW_SerieContainer"_s, viewerPayload(makeExam(2, images), 0)));
    if (!viewer || !QTest::qWaitFor([viewer] { return viewer->state().positionOK; }, 5000))
        return nullptr;
    viewer->image()->picture()->setSlice(slice);
    return viewer;
}

// In diagnostic quality the viewer shows the object the cache fetched from a WADO address, in
// its own window, and windows it; with the setting off it asks for the JPEG.
void TestDiagnosticViewer::objectFromTheServer() {
    DicomServer server(bandsFixture().write());
    ExamenPtr exam = makeExam(1, 1);
    auto image = exam->m_ListeSeriesItems().at(0)->m_ListeImagesItems().at(0);
    image->set_m_sCheminCompletModeWado(server.wadoUrl());
    ImageCache::setDiagnosticQuality(true);
    const auto restore = qScopeGuard([] { ImageCache::setDiagnosticQuality(false); });
    Stack stack;
    stack.nav->show();
    auto *viewer = qobject_cast<SerieContainerView *>(
        stack.nav->pushView(u"VIEW_SerieContainer"_s, viewerPayload(exam, 0)));
    QVERIFY(viewer);
    QTRY_VERIFY_WITH_TIMEOUT(viewer->image()->picture()->slice(), 10000);
    QTRY_VERIFY(viewer->state().positionOK);
    QCOMPARE(server.dicomRequests(), 1);
    const auto slice = viewer->image()->picture()->slice();
    QCOMPARE(paintedGrey(viewer, bandPoint(2)), WindowLut(*slice, {40, 400, {}}, false).grey(1024 + 40));
    QVERIFY(pickPreset(viewer, u"Lung"_s));
    QCOMPARE(paintedGrey(viewer, bandPoint(2)),
             WindowLut(*slice, WindowLevel::ctPresets().at(0), false).grey(1024 + 40));

    // Setting off, a new viewer: the JPEG is asked for (and refused here), no object.
    ImageCache::setDiagnosticQuality(false);
    Stack other;
    other.nav->show();
    auto *jpeg = qobject_cast<SerieContainerView *>(
        other.nav->pushView(u"VIEW_SerieContainer"_s, viewerPayload(exam, 0)));
    QVERIFY(jpeg);
    QTRY_COMPARE_WITH_TIMEOUT(jpeg->image()->picture()->state(), CachedPicture::State::Failed, 10000);
    QCOMPARE(server.dicomRequests(), 1);
    QVERIFY(!button(jpeg, "BTN_WindowPresets")->isEnabled());
}

void TestDiagnosticViewer::presetsPaintTheStoredValues() {
    Stack stack;
    const auto slice = decoded(bandsFixture());
    SerieContainerView *viewer = openViewer(stack, slice);
    QVERIFY(viewer);
    SerieViewerTools *tools = SerieViewerTools::of(viewer);
    QVERIFY(button(viewer, "BTN_WindowPresets")->isEnabled());
    // The object's own window (40, 400) first.
    QCOMPARE(viewer->image()->effectiveWindow()->centre, 40.0);
    auto expected = [&](const WindowLevel &w, int band, bool invert = false) {
        return WindowLut(*slice, w, invert).grey(kBands[band] + 1024);
    };
    const WindowLevel own{40, 400, {}};
    for (int band = 0; band < 4; ++band)
        QCOMPARE(paintedGrey(viewer, bandPoint(band)), expected(own, band));

    // Lung: soft tissue is light, bone white; bone: soft tissue dark grey, bone light grey.
    QVERIFY(pickPreset(viewer, u"Lung"_s));
    const WindowLevel lung = WindowLevel::ctPresets().at(0);
    QCOMPARE(*tools->chosenWindow(), lung);
    const int tissueInLung = paintedGrey(viewer, bandPoint(2));
    QCOMPARE(tissueInLung, expected(lung, 2));
    QCOMPARE(paintedGrey(viewer, bandPoint(1)), expected(lung, 1));
    QVERIFY(pickPreset(viewer, u"Bone"_s));
    const WindowLevel bone = WindowLevel::ctPresets().at(2);
    const int tissueInBone = paintedGrey(viewer, bandPoint(2));
    QCOMPARE(tissueInBone, expected(bone, 2));
    QCOMPARE(paintedGrey(viewer, bandPoint(3)), expected(bone, 3));
    QVERIFY2(tissueInLung - tissueInBone > 100, qPrintable(u"%1 %2"_s.arg(tissueInLung).arg(tissueInBone)));
    tools->setOverlayVisible(true);
    QCOMPARE(tools->overlay()->cornerText(ImageOverlay::BottomRight), u"C 400 W 1800\nZoom 100 %"_s);

    // Invert, in the window; reset goes back to the object's window and keeps the inversion.
    button(viewer, "BTN_Invert")->click();
    QCOMPARE(paintedGrey(viewer, bandPoint(2)), expected(bone, 2, true));
    QCOMPARE(tools->overlay()->cornerText(ImageOverlay::BottomRight),
             u"C 400 W 1800, Inverted\nZoom 100 %"_s);
    QToolButton *reset = button(viewer, "BTN_ResetAdjustment");
    QVERIFY(reset->isEnabled());
    reset->click();
    QVERIFY(!tools->chosenWindow());
    QCOMPARE(paintedGrey(viewer, bandPoint(3)), expected(own, 3, true));
    QVERIFY(!reset->isEnabled());

    // Every CT preset is offered, after the object's own; the stored values are untouched.
    QStringList names;
    for (const WindowLevel &w : tools->windowPresets())
        names << w.name;
    QCOMPARE(names,
             (QStringList{u"ABDOMEN"_s, u"lung"_s, u"mediastinum"_s, u"bone"_s, u"brain"_s, u"abdomen"_s}));
    QCOMPARE(viewer->image()->picture()->slice()->storedValue(40, 32), 1024 + 40);
    // French names in the menu.
    LocalizedStrings::setLanguageIndex(1);
    QVERIFY(pickPreset(viewer, u"Poumon (C -600, L 1500)"_s));
    QCOMPARE(*tools->chosenWindow(), lung);
}

void TestDiagnosticViewer::dragMovesTheWindow_data() {
    QTest::addColumn<bool>("touch");
    QTest::newRow("right button") << false;
    QTest::newRow("three fingers") << true;
}

void TestDiagnosticViewer::dragMovesTheWindow() {
    QFETCH(bool, touch);
    Stack stack;
    SerieContainerView *viewer = openViewer(stack, decoded(bandsFixture()));
    QVERIFY(viewer);
    SerieViewerTools *tools = SerieViewerTools::of(viewer);
    QWidget *area = viewer->imageArea();
    const int before = paintedGrey(viewer, bandPoint(2));
    const QPoint start = area->rect().center();
    // Up and to the left: brighter (lower centre) and less contrast (wider window).
    const QPoint end = start + QPoint(-area->width() / 4, -area->height() / 4);
    if (touch) {
        static QPointingDevice *device = QTest::createTouchDevice();
        const QList<QPoint> fingers{start + QPoint(-40, 0), start, start + QPoint(40, 0)};
        QTest::touchEvent(area, device).press(0, fingers[0]).press(1, fingers[1]).press(2, fingers[2]);
        for (int step = 1; step <= 5; ++step) {
            const QPoint d = (end - start) * step / 5;
            QTest::touchEvent(area, device)
                .move(0, fingers[0] + d)
                .move(1, fingers[1] + d)
                .move(2, fingers[2] + d);
        }
        const QPoint d = end - start;
        QTest::touchEvent(area, device)
            .release(0, fingers[0] + d)
            .release(1, fingers[1] + d)
            .release(2, fingers[2] + d);
    } else {
        QTest::mousePress(area, Qt::RightButton, {}, start);
        QMouseEvent move(QEvent::MouseMove, QPointF(end), area->mapToGlobal(QPointF(end)), Qt::NoButton,
                         Qt::RightButton, Qt::NoModifier);
        QApplication::sendEvent(area, &move);
        QTest::mouseRelease(area, Qt::RightButton, {}, end);
    }
    QVERIFY(tools->chosenWindow());
    const WindowLevel w = *tools->chosenWindow();
    QVERIFY2(w.centre < 40 - 200 && w.width > 400, qPrintable(u"C %1 W %2"_s.arg(w.centre).arg(w.width)));
    // Brightness and contrast are left alone; the painted grey follows the window.
    QVERIFY(tools->adjustment().isIdentity());
    const int after = paintedGrey(viewer, bandPoint(2));
    QVERIFY2(after > before, qPrintable(u"%1 -> %2"_s.arg(before).arg(after)));
    QCOMPARE(viewer->image()->scaleX(), 1.0);
    QCOMPARE(stack.top(), viewer);
    tools->setOverlayVisible(true);
    QCOMPARE(tools->overlay()->cornerText(ImageOverlay::BottomRight).section(u'\n', 0, 0),
             u"C %1 W %2"_s.arg(qRound(w.centre)).arg(qRound(w.width)));
}

void TestDiagnosticViewer::valueUnderThePointer_data() {
    QTest::addColumn<QString>("modality");
    QTest::addColumn<QString>("rescaleType");
    QTest::addColumn<bool>("touch");
    QTest::addColumn<qreal>("zoom");
    QTest::addColumn<QStringList>("expected"); // for the four bands
    const QStringList hu{u"-1000 HU"_s, u"-800 HU"_s, u"40 HU"_s, u"1000 HU"_s};
    const QStringList stored{u"Value 24"_s, u"Value 224"_s, u"Value 1064"_s, u"Value 2024"_s};
    QTest::newRow("CT, mouse, fitted") << u"CT"_s << QString() << false << 1.0 << hu;
    QTest::newRow("CT, finger, zoomed and panned") << u"CT"_s << QString() << true << 2.5 << hu;
    QTest::newRow("MR, mouse, zoomed and panned") << u"MR"_s << QString() << false << 2.5 << stored;
    // Any modality's values in the unit its Rescale Type names.
    QTest::newRow("PT in Bq/ml, mouse, fitted")
        << u"PT"_s << u"BQML"_s << false << 1.0
        << QStringList{u"-1000 BQML"_s, u"-800 BQML"_s, u"40 BQML"_s, u"1000 BQML"_s};
}

void TestDiagnosticViewer::valueUnderThePointer() {
    QFETCH(QString, modality);
    QFETCH(QString, rescaleType);
    QFETCH(bool, touch);
    QFETCH(qreal, zoom);
    QFETCH(QStringList, expected);
    DicomFixture f = bandsFixture();
    f.modality = modality;
    f.rescaleType = rescaleType;
    Stack stack;
    SerieContainerView *viewer = openViewer(stack, decoded(f));
    QVERIFY(viewer);
    SerieViewerTools *tools = SerieViewerTools::of(viewer);
    tools->setOverlayVisible(true);
    QWidget *area = viewer->imageArea();
    ZoomableImage *image = viewer->image();
    if (zoom != 1.0) {
        emit viewer->imageArea()->zoomRequested(zoom);
        emit viewer->imageArea()->panRequested(QPointF(30, -16));
    }
    static QPointingDevice *device = QTest::createTouchDevice();
    int seen = 0;
    for (int band = 0; band < 4; ++band) {
        const QPoint at = image->containerPointOf(bandPoint(band)).toPoint();
        if (!area->rect().contains(at))
            continue; // off screen at this zoom
        ++seen;
        if (touch) {
            QTest::touchEvent(area, device).press(0, at);
            QTest::touchEvent(area, device).release(0, at);
        } else {
            QTest::mouseMove(area, at);
        }
        QCOMPARE(tools->overlay()->cornerText(ImageOverlay::BottomLeft).section(u'\n', 0, 0),
                 expected.at(band));
    }
    QVERIFY(seen >= 2);
    // Off the picture: no value.
    if (zoom == 1.0) {
        const QPointF above = image->containerPointOf(QPointF(32, 0)) - QPointF(0, 5);
        QVERIFY(area->rect().contains(above.toPoint()));
        QTest::mouseMove(area, above.toPoint());
        QCOMPARE(tools->overlay()->cornerText(ImageOverlay::BottomLeft), u"Image 1 / 1"_s);
    }
}

void TestDiagnosticViewer::measurement_data() {
    QTest::addColumn<bool>("withSpacing");
    QTest::addColumn<bool>("touch");
    QTest::addColumn<qreal>("zoom");
    QTest::addColumn<QString>("expected");
    // From (8, 10) to (56, 42): 48 columns of 0.6 mm and 32 rows of 0.7 mm.
    QTest::newRow("mm, clicks, fitted") << true << false << 1.0 << u"36.5 mm"_s;
    QTest::newRow("mm, taps, zoomed") << true << true << 1.3 << u"36.5 mm"_s;
    QTest::newRow("pixels") << false << false << 1.0 << u"57.7 px (no pixel spacing)"_s;
}

void TestDiagnosticViewer::measurement() {
    QFETCH(bool, withSpacing);
    QFETCH(bool, touch);
    QFETCH(qreal, zoom);
    QFETCH(QString, expected);
    DicomFixture f = bandsFixture();
    if (!withSpacing)
        f.pixelSpacing.reset();
    Stack stack;
    SerieContainerView *viewer = openViewer(stack, decoded(f));
    QVERIFY(viewer);
    SerieViewerTools *tools = SerieViewerTools::of(viewer);
    QWidget *area = viewer->imageArea();
    ZoomableImage *image = viewer->image();
    if (zoom != 1.0)
        emit viewer->imageArea()->zoomRequested(zoom);
    button(viewer, "BTN_Measure")->click();
    QVERIFY(tools->isMeasuring());
    static QPointingDevice *device = QTest::createTouchDevice();
    auto tap = [&](const QPointF &inPicture) {
        const QPoint at = image->containerPointOf(inPicture).toPoint();
        QVERIFY(area->rect().contains(at));
        if (touch) {
            QTest::touchEvent(area, device).press(0, at);
            QTest::touchEvent(area, device).release(0, at);
        } else {
            QTest::mouseClick(area, Qt::LeftButton, {}, at);
        }
        // Past the double-click interval: each tap is a tap of its own.
        QTest::qWait(QApplication::doubleClickInterval() + 50);
    };
    const QPointF a(8.5, 10.5), b(56.5, 42.5);
    tap(a);
    QVERIFY(tools->pending());
    QCOMPARE(tools->pending()->points.size(), 1);
    tap(b);
    QVERIFY(!tools->pending());
    QCOMPARE(tools->measurements().size(), 1);
    const Measurement m = tools->measurements().first();
    // Each end lands on the pixel tapped, whatever the zoom.
    QVERIFY(QLineF(m.points.at(0), a).length() < 0.5);
    QVERIFY(QLineF(m.points.at(1), b).length() < 0.5);
    QCOMPARE(tools->measurementText(m), expected);
    // Drawn: the segment's colour halfway between its ends; not hidden by the tap on a phone.
    QVERIFY(!tools->isChromeHidden());
    const QImage painted = grabArea(viewer);
    const QPoint middle = image->containerPointOf((a + b) / 2).toPoint();
    const QColor line = Palette::color(Palette::measureLine);
    int near = 0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const QColor c = painted.pixelColor(middle + QPoint(dx, dy));
            near +=
                qAbs(c.red() - line.red()) + qAbs(c.green() - line.green()) + qAbs(c.blue() - line.blue()) <
                60;
        }
    QVERIFY(near > 0);

    // A third tap starts another; leaving the mode drops only the one being placed.
    tap(QPointF(20.5, 20.5));
    QCOMPARE(tools->pending()->points.size(), 1);
    QCOMPARE(tools->measurements().size(), 1);
    button(viewer, "BTN_Measure")->click();
    QVERIFY(!tools->isMeasuring());
    QVERIFY(!tools->pending());
    QCOMPARE(tools->measurements().size(), 1);
    QCOMPARE(tools->measurementLayer()->items().size(), 1);
}

// A measurement stays with its image: through another series and back, and across a restart;
// another image of the series has its own.
void TestDiagnosticViewer::measurementsStayWithTheirImage() {
    Stack stack;
    const auto slice = decoded(bandsFixture());
    SerieContainerView *viewer = openViewer(stack, slice, 3);
    QVERIFY(viewer);
    SerieViewerTools *tools = SerieViewerTools::of(viewer);
    QWidget *area = viewer->imageArea();
    button(viewer, "BTN_Measure")->click();
    for (const QPointF &p : {QPointF(10, 10), QPointF(50, 50)}) {
        QTest::mouseClick(area, Qt::LeftButton, {}, viewer->image()->containerPointOf(p).toPoint());
        QTest::qWait(QApplication::doubleClickInterval() + 50);
    }
    QCOMPARE(tools->measurements().size(), 1);
    const Measurement placed = tools->measurements().first();
    // The next series, and back to this one: still there; the mode was left.
    button(viewer, "BTN_NextSerie")->click();
    QTRY_VERIFY(stack.top() != viewer);
    button(qobject_cast<SerieContainerView *>(stack.top()), "BTN_PreviousSerie")->click();
    QTRY_COMPARE(stack.top(), viewer);
    QVERIFY(!tools->isMeasuring());
    QCOMPARE(tools->measurements(), QList<Measurement>{placed});
    QCOMPARE(tools->measurementLayer()->items().size(), 1);
    // The next image has none; back, it is there.
    QTest::keyClick(viewer, Qt::Key_Right);
    QCOMPARE(viewer->currentImage(), 1);
    QVERIFY(tools->measurements().isEmpty());
    QVERIFY(tools->measurementLayer()->items().isEmpty());
    QTest::keyClick(viewer, Qt::Key_Left);
    QCOMPARE(tools->measurements(), QList<Measurement>{placed});

    // A restart: the file is read again by a new viewer of the same exam.
    MeasurementStore::reload();
    Stack other;
    SerieContainerView *again = openViewer(other, slice, 3);
    QVERIFY(again);
    QCOMPARE(SerieViewerTools::of(again)->measurements(), QList<Measurement>{placed});
    QFile file(MeasurementStore::path());
    QCOMPARE(file.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
             QFileDevice::Permissions());

    // A long press on it removes it; the clear button removes them all.
    SerieViewerTools *againTools = SerieViewerTools::of(again);
    const QPoint onLine = again->image()->containerPointOf(QPointF(30, 30)).toPoint();
    QTest::mousePress(again->imageArea(), Qt::LeftButton, {}, onLine);
    QTRY_VERIFY_WITH_TIMEOUT(againTools->measurements().isEmpty(), 3000);
    QTest::mouseRelease(again->imageArea(), Qt::LeftButton, {}, onLine);
    QTest::keyClick(again, Qt::Key_Right);
    button(again, "BTN_Measure")->click();
    for (const QPointF &p : {QPointF(12, 12), QPointF(40, 20)}) {
        QTest::mouseClick(again->imageArea(), Qt::LeftButton, {},
                          again->image()->containerPointOf(p).toPoint());
        QTest::qWait(QApplication::doubleClickInterval() + 50);
    }
    QCOMPARE(againTools->measurements().size(), 1);
    button(again, "BTN_ClearMeasurements")->click();
    QVERIFY(againTools->measurements().isEmpty());
    MeasurementStore::reload();
    QVERIFY(MeasurementStore::measurements(MeasurementStore::imageKey(u"1989021"_s, 0, 1)).isEmpty());
}

void TestDiagnosticViewer::overlayShowsTheObjectsFacts() {
    Stack stack;
    DicomFixture f = bandsFixture();
    f.seriesDescription = u"THORAX 1.0"_s;
    SerieContainerView *viewer = openViewer(stack, decoded(f));
    QVERIFY(viewer);
    SerieViewerTools *tools = SerieViewerTools::of(viewer);
    button(viewer, "BTN_Overlay")->click();
    ImageOverlay *overlay = tools->overlay();
    // The study date with its four-digit year.
    QCOMPARE(overlay->cornerText(ImageOverlay::TopLeft), u"1989021\nMARTIN Paul\n11/30/2026"_s);
    QCOMPARE(overlay->cornerText(ImageOverlay::TopRight), u"THORAX 1.0\nLocation -42.5 mm"_s);
    LocalizedStrings::setLanguageIndex(1);
    QCOMPARE(overlay->cornerText(ImageOverlay::TopRight), u"THORAX 1.0\nPosition -42,5 mm"_s);
    QCOMPARE(overlay->cornerText(ImageOverlay::BottomRight), u"C 40 L 400\nZoom 100 %"_s);
    // Painted: the plate of the top left corner holds the three lines.
    QVERIFY(overlay->plateRect(ImageOverlay::TopLeft).height() >
            3 * QFontMetricsF(overlay->overlayFont()).height());

    // An object without them: the series record's description, nothing more.
    Stack other;
    DicomFixture bare = bandsFixture();
    bare.patientName.clear();
    bare.studyDate.clear();
    bare.seriesDescription.clear();
    bare.sliceLocation.reset();
    SerieContainerView *plain = openViewer(other, decoded(bare));
    QVERIFY(plain);
    SerieViewerTools::of(plain)->setOverlayVisible(true);
    QCOMPARE(SerieViewerTools::of(plain)->overlay()->cornerText(ImageOverlay::TopLeft), u"1989021"_s);
    QCOMPARE(SerieViewerTools::of(plain)->overlay()->cornerText(ImageOverlay::TopRight), u"Series 1"_s);
}

// A viewer of a one-image series whose image is at the WADO address of server, in diagnostic
// quality, once the picture has an outcome.
static SerieContainerView *openOnServer(Stack &stack, const DicomServer &server) {
    ExamenPtr exam = makeExam(1, 1);
    exam->m_ListeSeriesItems().at(0)->m_ListeImagesItems().at(0)->set_m_sCheminCompletModeWado(
        server.wadoUrl());
    stack.nav->show();
    auto *viewer = qobject_cast<SerieContainerView *>(
        stack.nav->pushView(u"VIEW_SerieContainer"_s, viewerPayload(exam, 0)));
    if (!viewer || !QTest::qWaitFor(
                       [viewer] {
                           const auto state = viewer->image()->picture()->state();
                           return state == CachedPicture::State::Ready ||
                                  state == CachedPicture::State::Failed;
                       },
                       10000))
        return nullptr;
    return viewer;
}

void TestDiagnosticViewer::refusedObjectGivesWayToThePicture() {
    // A DICOM object the decoder refuses (JPEG 2000 fragments without a codestream): the
    // server's picture is shown instead, and the overlay says it is not of diagnostic quality.
    DicomFixture j2k = bandsFixture();
    j2k.encoding = DicomFixture::Encoding::Jpeg2000Marked;
    QImage grey(40, 30, QImage::Format_Grayscale8);
    grey.fill(200);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(grey.save(&buffer, "JPG"));
    DicomServer server(j2k.write(), jpeg);
    ImageCache::setDiagnosticQuality(true);
    const auto restore = qScopeGuard([] { ImageCache::setDiagnosticQuality(false); });
    Stack stack;
    SerieContainerView *viewer = openOnServer(stack, server);
    QVERIFY(viewer);
    QCOMPARE(viewer->image()->picture()->state(), CachedPicture::State::Ready);
    QVERIFY(!viewer->image()->picture()->slice());
    QCOMPARE(viewer->image()->picture()->image().size(), QSize(40, 30));
    QVERIFY2(viewer->image()->picture()->notDiagnosticReason().contains(u"JPEG 2000"_s),
             qPrintable(viewer->image()->picture()->notDiagnosticReason()));
    QCOMPARE(server.dicomRequests(), 1);
    QTRY_VERIFY(viewer->state().positionOK);
    // The picture is painted, light grey where a failure would be black.
    const QImage painted = grabArea(viewer);
    QVERIFY(qGray(painted.pixel(painted.rect().center())) > 150);
    button(viewer, "BTN_Overlay")->click();
    ImageOverlay *overlay = SerieViewerTools::of(viewer)->overlay();
    QVERIFY2(overlay->cornerText(ImageOverlay::TopRight).contains(u"Not diagnostic quality"_s),
             qPrintable(overlay->cornerText(ImageOverlay::TopRight)));
    LocalizedStrings::setLanguageIndex(1);
    QVERIFY2(overlay->cornerText(ImageOverlay::TopRight).contains(u"Qualité non diagnostique"_s),
             qPrintable(overlay->cornerText(ImageOverlay::TopRight)));
}

void TestDiagnosticViewer::reasonOfAFailureIsPainted() {
    // Neither form can be shown: the failure's reason is painted under its word, so two failures
    // of different reasons look different.
    DicomFixture noPixels = bandsFixture();
    noPixels.withPixelData = false;
    const QByteArray good = bandsFixture().write();
    DicomServer reportServer(noPixels.write(), "<html>busy</html>");
    DicomServer cutServer(good.left(good.size() / 2), "<html>busy</html>");
    ImageCache::setDiagnosticQuality(true);
    const auto restore = qScopeGuard([] { ImageCache::setDiagnosticQuality(false); });
    Stack first, second;
    SerieContainerView *report = openOnServer(first, reportServer);
    SerieContainerView *cut = openOnServer(second, cutServer);
    QVERIFY(report && cut);
    QCOMPARE(report->image()->picture()->state(), CachedPicture::State::Failed);
    QCOMPARE(cut->image()->picture()->state(), CachedPicture::State::Failed);
    QVERIFY2(report->image()->picture()->errorString().contains(u"no image in this object"_s),
             qPrintable(report->image()->picture()->errorString()));
    QVERIFY2(cut->image()->picture()->errorString().contains(u"cannot be read"_s),
             qPrintable(cut->image()->picture()->errorString()));
    QCOMPARE(report->imageArea()->size(), cut->imageArea()->size());
    const QImage a = grabArea(report), b = grabArea(cut);
    // The same word and glyph above the middle; the reasons below it differ.
    const int middle = a.height() / 2;
    // (The progress label at the top says the count; it is not the picture's.)
    QCOMPARE(a.copy(0, 60, a.width(), middle - 100), b.copy(0, 60, b.width(), middle - 100));
    QVERIFY(a.copy(0, middle, a.width(), a.height() - middle) !=
            b.copy(0, middle, b.width(), b.height() - middle));

    // The word and the reason in the person's language; the details stay as they are.
    const struct {
        int language;
        QString report, cut;
    } languages[] = {
        {0,
         u"Image unavailable there is no image in this object; the picture form: not an image: only JPEG and "
         u"PNG pictures are shown"_s,
         u"Image unavailable the DICOM object cannot be read ("_s},
        {1,
         u"Image indisponible cet objet ne contient pas d'image ; l'image du serveur : ce n'est pas une "
         u"image : "
         u"seules les images JPEG et PNG sont affichées"_s,
         u"Image indisponible l'objet DICOM ne peut pas être lu ("_s},
    };
    for (const auto &l : languages) {
        LocalizedStrings::setLanguageIndex(l.language);
        QCOMPARE(paintedText(report->image()), l.report);
        QVERIFY2(paintedText(cut->image()).startsWith(l.cut), qPrintable(paintedText(cut->image())));
    }
}

// An RLE object of `frames` frames of the bands' size, frame f all at -200 + 100 f HU.
static DicomFixture rleFilm(int frames) {
    DicomFixture film = bandsFixture();
    film.encoding = DicomFixture::Encoding::Rle;
    film.frames = frames;
    film.values.clear();
    for (int f = 0; f < frames; ++f)
        for (int i = 0; i < kEdge * kEdge; ++i)
            film.values << 1024 - 200 + 100 * f;
    return film;
}

void TestDiagnosticViewer::framesAreImagesOfTheSeries() {
    // A one-image series whose object holds four frames (RLE): the slider, a finger on it and the
    // cine go through the frames, each painted with its own values.
    constexpr int kFrames = 4;
    DicomServer server(rleFilm(kFrames).write());
    ImageCache::setDiagnosticQuality(true);
    const auto restore = qScopeGuard([] { ImageCache::setDiagnosticQuality(false); });
    Stack stack;
    SerieContainerView *viewer = openOnServer(stack, server);
    QVERIFY(viewer);
    QTRY_COMPARE_WITH_TIMEOUT(viewer->state().nbImages, kFrames, 5000);
    QCOMPARE(viewer->slider()->maximum(), kFrames - 1);
    QCOMPARE(viewer->currentImage(), 0);
    QTRY_VERIFY(viewer->state().positionOK);
    const auto slice = viewer->image()->picture()->slice();
    QVERIFY(slice);
    const auto greyOf = [&](int frame) {
        return int(WindowLut(*slice, {40, 400, {}}, false).grey(1024 - 200 + 100 * frame));
    };
    QCOMPARE(paintedGrey(viewer, bandPoint(1)), greyOf(0));
    // Every frame came from the one object the server sent.
    QTRY_COMPARE_WITH_TIMEOUT(viewer->state().nbImagesRemaining, 0, 5000);
    QCOMPARE(server.dicomRequests(), 1);

    // A finger drags the slider's handle to its end: the last frame.
    QSlider *slider = viewer->slider();
    static QPointingDevice *device = QTest::createTouchDevice();
    const QPoint from(4, slider->height() / 2), to(slider->width() - 2, slider->height() / 2);
    QTest::touchEvent(slider, device).press(0, from);
    for (int step = 1; step <= 8; ++step)
        QTest::touchEvent(slider, device).move(0, from + (to - from) * step / 8);
    QTest::touchEvent(slider, device).release(0, to);
    QTRY_COMPARE(viewer->currentImage(), kFrames - 1);
    QTRY_VERIFY(viewer->image()->picture()->isReady());
    QCOMPARE(viewer->image()->picture()->slice()->frameIndex, kFrames - 1);
    QCOMPARE(paintedGrey(viewer, bandPoint(1)), greyOf(kFrames - 1));

    // The cine plays the frames in turn, looping to the first.
    auto *cine = viewer->findChild<QToolButton *>(u"BTN_Cine"_s);
    QVERIFY(cine && cine->isEnabled());
    ManualClock clock;
    SerieViewerTools::of(viewer)->cine()->setClock(&clock);
    QTest::mouseClick(cine, Qt::LeftButton, {}, cine->rect().center());
    QVERIFY(SerieViewerTools::of(viewer)->cine()->isPlaying());
    for (int expected : {0, 1}) {
        clock.advance(100); // 10 images a second
        QCOMPARE(viewer->currentImage(), expected);
    }
    QTRY_COMPARE(viewer->image()->picture()->slice()->frameIndex, 1);
    QCOMPARE(paintedGrey(viewer, bandPoint(1)), greyOf(1));
    SerieViewerTools::of(viewer)->cine()->setClock(nullptr);
}

// The board opens a film of four frames; a finger takes the slider to frame 3; back on the board
// and into the series again, the viewer shows frame 3 once the object has said how many frames
// it holds (not frame 1).
void TestDiagnosticViewer::reopenedFilmShowsTheFrameLastChosen() {
    constexpr int kFrames = 4;
    DicomServer server(rleFilm(kFrames).write());
    ImageCache::setDiagnosticQuality(true);
    const auto restore = qScopeGuard([] { ImageCache::setDiagnosticQuality(false); });
    ExamenPtr exam = makeExam(2, 1);
    exam->m_ListeSeriesItems().at(0)->m_ListeImagesItems().at(0)->set_m_sCheminCompletModeWado(
        server.wadoUrl());
    Stack stack;
    stack.nav->show();
    StudyBoardView *board = stack.openBoard(exam);
    QVERIFY(board);
    auto *tile = board->findChild<ThumbnailButton *>(u"IMG_Serie1"_s);
    static QPointingDevice *device = QTest::createTouchDevice();
    const auto openFromTheBoard = [&]() -> SerieContainerView * {
        QTest::touchEvent(tile, device).press(0, tile->rect().center());
        QTest::touchEvent(tile, device).release(0, tile->rect().center());
        auto *viewer = stack.topAs<SerieContainerView>();
        return viewer && QTest::qWaitFor([viewer] { return viewer->nbImages() == kFrames; }, 5000) ? viewer
                                                                                                   : nullptr;
    };
    SerieContainerView *viewer = openFromTheBoard();
    QVERIFY(viewer);
    QCOMPARE(viewer->currentImage(), 0);
    QSlider *slider = viewer->slider();
    const int third = QStyle::sliderPositionFromValue(0, kFrames - 1, 2, slider->width() - 20) + 10;
    const QPoint from(4, slider->height() / 2), to(third, slider->height() / 2);
    QTest::touchEvent(slider, device).press(0, from);
    for (int step = 1; step <= 8; ++step)
        QTest::touchEvent(slider, device).move(0, from + (to - from) * step / 8);
    QTest::touchEvent(slider, device).release(0, to);
    QTRY_COMPARE(viewer->currentImage(), 2);

    QTest::mouseClick(viewer->findChild<QAbstractButton *>(u"BTN_StudyBoard"_s), Qt::LeftButton);
    QTRY_COMPARE(stack.top(), board);
    viewer = openFromTheBoard();
    QVERIFY(viewer);
    QTRY_COMPARE(viewer->currentImage(), 2);
    QCOMPARE(viewer->slider()->value(), 2);
    QTRY_VERIFY(viewer->image()->picture()->isReady());
    QCOMPARE(viewer->image()->picture()->slice()->frameIndex, 2);
    const auto slice = viewer->image()->picture()->slice();
    QTRY_VERIFY(viewer->state().positionOK);
    QCOMPARE(paintedGrey(viewer, bandPoint(1)), int(WindowLut(*slice, {40, 400, {}}, false).grey(1024)));
}

void TestDiagnosticViewer::filmPlaysAtItsOwnRate() {
    // A film of four frames 50 ms apart: the cine's rate reads 20 images a second and a frame
    // goes by every 50 ms.
    constexpr int kFrames = 4;
    DicomFixture film = bandsFixture();
    film.frames = kFrames;
    film.frameTime = 50;
    film.values.clear();
    for (int f = 0; f < kFrames; ++f)
        for (int i = 0; i < kEdge * kEdge; ++i)
            film.values << 1024 + 100 * f;
    DicomServer server(film.write());
    ImageCache::setDiagnosticQuality(true);
    const auto restore = qScopeGuard([] { ImageCache::setDiagnosticQuality(false); });
    Stack stack;
    SerieContainerView *viewer = openOnServer(stack, server);
    QVERIFY(viewer);
    QTRY_COMPARE_WITH_TIMEOUT(viewer->state().nbImages, kFrames, 5000);
    QTRY_VERIFY(viewer->image()->picture()->slice());
    SerieViewerTools *tools = SerieViewerTools::of(viewer);
    QCOMPARE(tools->cine()->rate(), 20);
    QCOMPARE(viewer->findChild<QSpinBox *>(u"SPIN_CineRate"_s)->value(), 20);
    ManualClock clock;
    tools->cine()->setClock(&clock);
    auto *cine = viewer->findChild<QToolButton *>(u"BTN_Cine"_s);
    QTest::mouseClick(cine, Qt::LeftButton, {}, cine->rect().center());
    QVERIFY(tools->cine()->isPlaying());
    for (int expected : {1, 2, 3}) {
        clock.advance(50);
        QCOMPARE(viewer->currentImage(), expected);
    }
    tools->cine()->setClock(nullptr);
}

void TestDiagnosticViewer::screenshots_data() {
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("name");
    QTest::newRow("phone 480x800@160") << u"480x800@160"_s << u"phone"_s;
    QTest::newRow("phone 720x1280@320, large texts") << u"720x1280@320"_s << u"phone320large"_s;
    QTest::newRow("tablet 1536x2048@264") << u"1536x2048@264"_s << u"tablet"_s;
}

// A CT slice of the thorax phantom in the lung and the bone window, with the overlay, the value
// under the mouse and a measurement. With MIRELO_SCREENSHOT_DIR set, the pictures are written there.
void TestDiagnosticViewer::screenshots() {
    QFETCH(QString, profile);
    QFETCH(QString, name);
    const DeviceInfo device = DeviceInfo::parse(profile).value();
    DeviceInfo::setCurrent(device);
    const screenshots::TextScale text(screenshots::TextScale::forTag(name));
    PhantomPainter::Picture picture;
    picture.anatomy = PhantomPainter::Anatomy::ThoraxCt;
    picture.slice = 12;
    const QVector<qint16> hu = PhantomPainter::drawHounsfield(picture);
    QCOMPARE(hu.size(), picture.width * picture.height);
    DicomFixture f;
    f.width = picture.width;
    f.height = picture.height;
    for (qint16 v : hu)
        f.values << std::clamp(v + 1024, 0, 4095);
    f.windows = {{40.0, 400.0}};
    f.pixelSpacing = std::pair{0.68, 0.68};
    f.patientName = u"DEMO^Thorax"_s;
    f.seriesDescription = u"THORAX 1.0 B30f"_s;
    const auto slice = decoded(f);
    QVERIFY(slice);

    Stack stack;
    stack.nav->resize(device.logicalSize());
    SerieContainerView *viewer = openViewer(stack, slice);
    QVERIFY(viewer);
    SerieViewerTools *tools = SerieViewerTools::of(viewer);
    tools->setOverlayVisible(true);
    QWidget *area = viewer->imageArea();
    ZoomableImage *image = viewer->image();
    // Across the chest, then the value over the left lung.
    button(viewer, "BTN_Measure")->click();
    for (const QPointF &p : {QPointF(70, 256), QPointF(442, 256)}) {
        QTest::mouseClick(area, Qt::LeftButton, {}, image->containerPointOf(p).toPoint());
        QTest::qWait(QApplication::doubleClickInterval() + 50);
    }
    QCOMPARE(tools->measurements().size(), 1);
    QTest::mouseMove(area, image->containerPointOf(QPointF(150, 230)).toPoint());
    const QString value = tools->overlay()->cornerText(ImageOverlay::BottomLeft).section(u'\n', 0, 0);
    QVERIFY2(value.endsWith(u" HU"_s) && value.section(u' ', 0, 0).toInt() < -500, qPrintable(value));

    auto shoot = [&] {
        QImage shot(device.width(), device.height(), QImage::Format_RGB32);
        shot.setDevicePixelRatio(device.scaleFactor());
        shot.fill(Qt::black);
        QPainter painter(&shot);
        stack.nav->render(&painter);
        return shot;
    };
    QList<QImage> shots;
    // The windows straight from the tools: a click on the strip would take the mouse off the lung.
    for (const auto &[preset, window] : {std::pair{u"lung"_s, WindowLevel::ctPresets().at(0)},
                                         std::pair{u"bone"_s, WindowLevel::ctPresets().at(2)}}) {
        tools->setWindow(window);
        QVERIFY2(tools->overlay()->cornerText(ImageOverlay::BottomLeft).endsWith(u"HU\nImage 1 / 1"_s),
                 qPrintable(tools->overlay()->cornerText(ImageOverlay::BottomLeft)));
        shots << shoot();
        if (const QString dir = qEnvironmentVariable("MIRELO_SCREENSHOT_DIR"); !dir.isEmpty()) {
            QDir().mkpath(dir);
            QVERIFY(shots.last().save(QDir(dir).filePath(u"diagnostic-%1-%2.png"_s.arg(name, preset))));
        }
    }
    // The lung is lighter in its own window than in the bone window.
    const QPoint at =
        ((image->containerPointOf(QPointF(150, 230)) + QPointF(area->mapTo(stack.nav, QPoint()))) *
         device.scaleFactor())
            .toPoint();
    QVERIFY2(qGray(shots.at(0).pixel(at)) > qGray(shots.at(1).pixel(at)) + 30,
             qPrintable(u"%1 %2"_s.arg(qGray(shots.at(0).pixel(at))).arg(qGray(shots.at(1).pixel(at)))));
}

QTEST_MAIN(TestDiagnosticViewer)
#include "tst_diagnosticviewer.moc"
