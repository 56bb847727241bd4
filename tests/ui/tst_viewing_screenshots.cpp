// Renders the board, the series viewer (fitted and zoomed) and the report of the demo exam in the
// phone and tablet profiles, at the profile's own pixel density, and checks that each picture
// shows what it should. With MIRELO_SCREENSHOT_DIR set, the pictures are also written there as
// PNG files (docs/screenshots holds the chosen ones).
#include "ScreenshotFiles.h"
#include "ViewingFixtures.h"

#include "components/ImageOverlay.h"
#include "components/ThumbnailButton.h"
#include "components/ZoomableImage.h"
#include "components/ZorvanAlert.h"
#include "components/ZorvanAlertMgr.h"
#include "shell/DeviceInfo.h"
#include "utils/AppPaths.h"
#include "utils/GraphicUtils.h"
#include "utils/LocalizedStrings.h"
#include "valueObjects/AppSettings.h"
#include "views/SerieViewerTools.h"

#include <QDir>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>

#include <QToolButton>
#include <cmath>

using namespace mirelo;
using namespace fixtures;
using namespace Qt::StringLiterals;

namespace {

// The screen as the device shows it: laid out in device-independent pixels, drawn at the
// profile's density.
QImage shoot(QWidget *widget, const DeviceInfo &device) {
    QImage image(device.width(), device.height(), QImage::Format_RGB32);
    image.setDevicePixelRatio(device.scaleFactor());
    image.fill(Qt::black);
    QPainter painter(&image);
    widget->render(&painter);
    painter.end();
    return image;
}

void save(const QImage &image, const QString &name) {
    const QString dir = qEnvironmentVariable("MIRELO_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    QVERIFY(image.save(QDir(dir).filePath(name + u".png"_s)));
}

// Spread of the grey levels in a rectangle of device pixels: a radiograph has plenty, a plain
// background none.
double greySpread(const QImage &image, const QRect &rect) {
    double sum = 0, squares = 0;
    int total = 0;
    const QRect r = rect.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); y += 3)
        for (int x = r.left(); x <= r.right(); x += 3) {
            const double v = qGray(image.pixel(x, y));
            sum += v;
            squares += v * v;
            ++total;
        }
    if (!total)
        return 0;
    const double mean = sum / total;
    return std::sqrt(std::max(0.0, squares / total - mean * mean));
}

QRect deviceRect(const QWidget *child, const QWidget *top, double scale) {
    const QRect r(child->mapTo(top, QPoint()), child->size());
    return QRect(QPoint(int(r.left() * scale), int(r.top() * scale)),
                 QSize(int(r.width() * scale), int(r.height() * scale)))
        .adjusted(2, 2, -2, -2);
}

} // namespace

class TestViewingScreenshots : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void screens_data();
    void screens();
    void waitingAndFailedLooks();
    void failedPictureSaysWhy_data();
    void failedPictureSaysWhy();
    void failedCountKeepsClearOfTheDescription_data();
    void failedCountKeepsClearOfTheDescription();
    void disabledChevronKeepsItsSize();

private:
    QTemporaryDir m_dataDir;
};

void TestViewingScreenshots::initTestCase() {
    QVERIFY(m_dataDir.isValid());
    AppPaths::setDataDir(m_dataDir.path());
    AppSettings::setBBookmarksOnly(false);
    registerExamScreens();
}

void TestViewingScreenshots::cleanup() {
    DeviceInfo::resetCurrent();
}

void TestViewingScreenshots::screens_data() {
    screenshots::addProfileRows();
}

void TestViewingScreenshots::screens() {
    QFETCH(QString, profile);
    QFETCH(QString, name);
    const DeviceInfo device = DeviceInfo::parse(profile).value();
    const screenshots::TextScale text(screenshots::TextScale::forTag(name));
    DeviceInfo::setCurrent(device);
    const double scale = device.scaleFactor();

    Stack stack;
    stack.nav->resize(device.logicalSize());
    stack.nav->show();
    const ExamenPtr exam = Utils::buildExamDemo();
    StudyBoardView *board = stack.openBoard(exam);
    QTRY_VERIFY_WITH_TIMEOUT(board->pendingRequests().isEmpty(), 10000);
    for (int n = 1; n <= 4; ++n)
        QTRY_VERIFY_WITH_TIMEOUT(
            board->findChild<ThumbnailButton *>(u"IMG_Serie%1"_s.arg(n))->picture()->isReady(), 10000);
    const QImage boardShot = shoot(stack.nav, device);
    for (int n = 1; n <= 4; ++n) {
        auto *t = board->findChild<ThumbnailButton *>(u"IMG_Serie%1"_s.arg(n));
        QVERIFY2(greySpread(boardShot, deviceRect(t, stack.nav, scale)) > 20, "a thumbnail shows no picture");
    }
    save(boardShot, name + u"-board"_s);

    board->findChild<ThumbnailButton *>(u"IMG_Serie2"_s)->click();
    auto *viewer = stack.topAs<SerieContainerView>();
    QVERIFY(viewer);
    viewer->findChild<QSlider *>(u"SLIDE_Image"_s)->setValue(7);
    QTRY_VERIFY_WITH_TIMEOUT(viewer->image()->picture()->isReady(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(viewer->state().nbImagesRemaining, 0, 20000);
    QVERIFY(viewer->state().positionOK);
    const QImage fitted = shoot(stack.nav, device);
    const QRect picture = QRectF(viewer->image()->pictureRectInContainer())
                              .translated(viewer->imageArea()->mapTo(stack.nav, QPoint()))
                              .toAlignedRect();
    const QRect pictureDevice(int(picture.left() * scale), int(picture.top() * scale),
                              int(picture.width() * scale), int(picture.height() * scale));
    QVERIFY2(greySpread(fitted, pictureDevice.adjusted(4, 4, -4, -4)) > 20, "the fitted picture is missing");
    save(fitted, name + u"-viewer-fitted"_s);

    emit viewer->imageArea()->zoomRequested(1.5);
    emit viewer->imageArea()->zoomRequested(1.5);
    emit viewer->imageArea()->pointerPressed(QPointF(100, 100));
    emit viewer->imageArea()->pointerMoved(QPointF(160, 140));
    emit viewer->imageArea()->pointerReleased(QPointF(160, 140));
    QCOMPARE(viewer->image()->scaleX(), 2.25);
    const QImage zoomed = shoot(stack.nav, device);
    // Zoomed in, the picture covers the whole area: no black band left at the edges.
    const QRect area = deviceRect(viewer->imageArea(), stack.nav, scale);
    QVERIFY2(greySpread(zoomed, area) > 20, "the zoomed picture is missing");
    QVERIFY(qGray(zoomed.pixel(area.left() + 2, area.center().y())) > 12);
    QVERIFY(qGray(zoomed.pixel(area.right() - 2, area.center().y())) > 12);
    QVERIFY(zoomed != fitted);
    save(zoomed, name + u"-viewer-zoomed"_s);

    viewer->findChild<QToolButton *>(u"BTN_Report"_s)->click();
    auto *report = stack.topAs<ReportView>();
    QVERIFY(report);
    const QImage reportShot = shoot(stack.nav, device);
    save(reportShot, name + u"-report"_s);
    // The starting size follows the system's text size too.
    QCOMPARE(report->textSize(),
             qRound((device.isLargeScreen() ? 24 : 12) * screenshots::TextScale::forTag(name)));
}

void TestViewingScreenshots::waitingAndFailedLooks() {
    // Slot 1 fails (no such file), slot 2 waits on a server that holds its answer, slot 3 shows.
    LoopbackHttpServer held;
    QVERIFY(holdSamples(held));
    const ExamenPtr exam = makeExam(3);
    exam->m_ListeSeriesItems().at(0)->m_ListeImagesItems().first()->set_m_sCheminCompletSaufRacine(
        u"/ImagesZorvan/missing.jpg"_s);
    exam->m_ListeSeriesItems().at(1)->m_ListeImagesItems().first()->set_m_sCheminCompletModeWado(
        held.baseUrl() + Utils::demoImagePath(1, 1));
    Stack stack;
    stack.nav->resize(480, 800);
    stack.nav->show();
    StudyBoardView *board = stack.openBoard(exam);
    auto *failed = board->findChild<ThumbnailButton *>(u"IMG_Serie1"_s);
    auto *waiting = board->findChild<ThumbnailButton *>(u"IMG_Serie2"_s);
    QTRY_COMPARE_WITH_TIMEOUT(failed->picture()->state(), CachedPicture::State::Failed, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(board->findChild<ThumbnailButton *>(u"IMG_Serie3"_s)->picture()->isReady(),
                             10000);
    QCOMPARE(waiting->picture()->state(), CachedPicture::State::Loading);
    QVERIFY(board->findChild<QWidget *>(u"CURSOR_sablier_image2"_s)->isVisible());
    const QImage shot = shoot(stack.nav, DeviceInfo(480, 800, 160));
    // The failed look draws its red frame inside the slot.
    const QRect slot = deviceRect(failed, stack.nav, 1.0);
    bool red = false;
    for (int y = slot.top(); y <= slot.bottom() && !red; ++y)
        for (int x = slot.left(); x <= slot.right() && !red; ++x) {
            const QColor c = shot.pixelColor(x, y);
            red = c.red() > 150 && c.green() < 120 && c.blue() < 120;
        }
    QVERIFY(red);
    save(shot, u"phone-board-waiting-and-failed"_s);
    held.releaseAll();
    QTRY_VERIFY_WITH_TIMEOUT(waiting->picture()->isReady(), 10000);
}

namespace {
// The device, text size and language of a row of failedPictureSaysWhy_data, while it lives.
struct RowSetting {
    RowSetting(const QString &profile, const QString &name, int language)
        : device(DeviceInfo::parse(profile).value())
        , text(screenshots::TextScale::forTag(name)) {
        DeviceInfo::setCurrent(device);
        LocalizedStrings::setLanguageIndex(language);
    }
    ~RowSetting() { LocalizedStrings::setLanguageIndex(0); }
    DeviceInfo device;
    screenshots::TextScale text;
};
} // namespace

void TestViewingScreenshots::failedPictureSaysWhy_data() {
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("language");
    for (const auto &[profile, name] :
         {std::pair{"480x800@160", "phone"}, std::pair{"720x1280@320", "phone320large"},
          std::pair{"1536x2048@264", "tablet"}})
        for (const auto &[language, tag] : {std::pair{0, "en"}, std::pair{1, "fr"}})
            QTest::addRow("%s %s", name, tag)
                << QString::fromLatin1(profile)
                << u"%1-failed-reason-%2"_s.arg(QLatin1String(name), QLatin1String(tag)) << language;
}

// A failed thumbnail held by a finger: the alert says why, inside the screen; its viewer paints the
// same reason under "Image unavailable".
void TestViewingScreenshots::failedPictureSaysWhy() {
    QFETCH(QString, profile);
    QFETCH(QString, name);
    QFETCH(int, language);
    const RowSetting row(profile, name, language);
    const DeviceInfo &device = row.device;
    const ExamenPtr exam = makeExam(3);
    exam->m_ListeSeriesItems().at(0)->m_ListeImagesItems().first()->set_m_sCheminCompletModeWado(
        u"file:///etc/passwd"_s);
    exam->set_m_sNumeroExamen(u"null"_s); // a study without Accession Number, on the way
    Stack stack;
    stack.nav->resize(device.logicalSize());
    stack.nav->show();
    StudyBoardView *board = stack.openBoard(exam);
    QCOMPARE(board->findChild<QLabel *>(u"LAB_Title"_s)->text(),
             u"#"_s + LocalizedStrings::text("LABEL_UNKNOWN"));
    auto *failed = board->findChild<ThumbnailButton *>(u"IMG_Serie1"_s);
    QTRY_COMPARE_WITH_TIMEOUT(failed->picture()->state(), CachedPicture::State::Failed, 10000);
    static QPointingDevice *finger = QTest::createTouchDevice();
    QTest::touchEvent(failed, finger).press(0, failed->rect().center());
    QTest::qWait(ImageArea::kLongPressMs + 150);
    QTest::touchEvent(failed, finger).release(0, failed->rect().center());
    ZorvanAlert *alert = ZorvanAlertMgr::alertPopUp();
    QTRY_VERIFY(alert->isOpen());
    const QString reason = language == 1 ? u"refusé"_s : u"refused"_s;
    QVERIFY2(alert->errorText().contains(reason), qPrintable(alert->errorText()));
    const QRect placed(alert->mapTo(stack.nav, QPoint()), alert->size());
    QVERIFY2(QRect(QPoint(), stack.nav->size()).contains(placed), "the alert leaves the screen");
    save(shoot(stack.nav, device), name + u"-alert"_s);
    QTest::mouseClick(alert->closeButton(), Qt::LeftButton);
    QTRY_VERIFY(!alert->isOpen());

    failed->click();
    auto *viewer = stack.topAs<SerieContainerView>();
    QVERIFY(viewer);
    QTRY_COMPARE_WITH_TIMEOUT(viewer->image()->picture()->state(), CachedPicture::State::Failed, 10000);
    save(shoot(stack.nav, device), name + u"-viewer"_s);
}

void TestViewingScreenshots::failedCountKeepsClearOfTheDescription_data() {
    failedPictureSaysWhy_data();
}

// Two pictures of three fail: the count of failures ("2 image(s) could not be loaded") and the
// overlay's series description share the top right corner, one under the other. With the overlay
// on, the label's pixels are what they are with it off, and nothing of either is cut.
void TestViewingScreenshots::failedCountKeepsClearOfTheDescription() {
    QFETCH(QString, profile);
    QFETCH(QString, name);
    QFETCH(int, language);
    const RowSetting row(profile, name, language);
    const DeviceInfo &device = row.device;
    const ExamenPtr exam = makeExam(2, 3);
    const auto images = exam->m_ListeSeriesItems().at(0)->m_ListeImagesItems();
    exam->m_ListeSeriesItems().at(0)->set_m_sDescription(u"LEFT KNEE TSE PD SAG FAT SAT 3 MM"_s);
    for (int i : {1, 2})
        images.at(i)->set_m_sCheminCompletModeWado(u"file:///etc/passwd"_s);
    Stack stack;
    stack.nav->resize(device.logicalSize());
    stack.nav->show();
    StudyBoardView *board = stack.openBoard(exam);
    QVERIFY(board);
    board->findChild<ThumbnailButton *>(u"IMG_Serie1"_s)->click();
    auto *viewer = stack.topAs<SerieContainerView>();
    QVERIFY(viewer);
    auto *label = viewer->findChild<QLabel *>(u"LAB_ProgressImageDownload"_s);
    QTRY_VERIFY_WITH_TIMEOUT(label->isVisible() && label->text().startsWith(u'2'), 10000);
    QCOMPARE(label->text(), LocalizedStrings::text("UI_IMAGES_FAILED").arg(2));
    QWidget *area = viewer->imageArea();
    const QRect labelPlace(label->mapTo(area, QPoint()), label->size());
    const QImage without = area->grab(labelPlace).toImage();

    auto *overlayButton = viewer->findChild<QToolButton *>(u"BTN_Overlay"_s);
    QVERIFY(overlayButton && !overlayButton->isChecked());
    QTest::mouseClick(overlayButton, Qt::LeftButton);
    ImageOverlay *overlay = SerieViewerTools::of(viewer)->overlay();
    QTRY_VERIFY(overlay->isVisible());
    QVERIFY(overlay->plateLines(ImageOverlay::TopRight)
                .join(u' ')
                .startsWith(u"LEFT KNEE TSE PD SAG FAT SAT 3 MM"_s));
    for (ImageOverlay::Corner corner : {ImageOverlay::TopLeft, ImageOverlay::TopRight,
                                        ImageOverlay::BottomLeft, ImageOverlay::BottomRight}) {
        const QRect plate = overlay->plateRect(corner).toAlignedRect();
        QVERIFY2(!plate.intersects(labelPlace),
                 qPrintable(u"plate %1 (%2,%3 %4x%5) over the label (%6,%7 %8x%9)"_s.arg(int(corner))
                                .arg(plate.x())
                                .arg(plate.y())
                                .arg(plate.width())
                                .arg(plate.height())
                                .arg(labelPlace.x())
                                .arg(labelPlace.y())
                                .arg(labelPlace.width())
                                .arg(labelPlace.height())));
        QVERIFY(QRect(QPoint(), area->size()).contains(plate));
    }
    QVERIFY(QRect(QPoint(), area->size()).contains(labelPlace));
    QCOMPARE(area->grab(labelPlace).toImage(), without);
    save(shoot(stack.nav, device), name + u"-failed-count"_s);
    QTest::mouseClick(overlayButton, Qt::LeftButton); // the overlay's setting is the app's
    QTRY_VERIFY(!overlay->isVisible());
}

// On the tablet, the next-board chevron of the last board is drawn dimmed at the size of the
// enabled back chevron beside it (they are mirror images).
void TestViewingScreenshots::disabledChevronKeepsItsSize() {
    const DeviceInfo device = DeviceInfo::parse(u"2048x1536@264"_s).value();
    DeviceInfo::setCurrent(device);
    Stack stack;
    stack.nav->resize(device.logicalSize());
    stack.nav->show();
    StudyBoardView *board = stack.openBoard(makeExam(4));
    QVERIFY(board);
    auto *next = board->findChild<QToolButton *>(u"BTN_NextBoard"_s);
    auto *back = board->findChild<QToolButton *>(u"BTN_BackBoard"_s);
    QVERIFY(!next->isEnabled() && back->isEnabled());
    const QImage shot = shoot(stack.nav, device).convertToFormat(QImage::Format_RGB32);
    const double scale = device.scaleFactor();
    // The box of the pixels lighter than the dark bar, in device pixels.
    const auto inkBox = [&](QWidget *button) {
        const QRect area = deviceRect(button, stack.nav, scale);
        QRect box;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (qGray(shot.pixel(x, y)) > 0x40)
                    box |= QRect(x, y, 1, 1);
        return box;
    };
    const QRect enabled = inkBox(back), disabled = inkBox(next);
    QVERIFY(!enabled.isEmpty() && !disabled.isEmpty());
    QVERIFY2(std::abs(enabled.width() - disabled.width()) <= 2 &&
                 std::abs(enabled.height() - disabled.height()) <= 2,
             qPrintable(u"%1x%2 vs %3x%4"_s.arg(enabled.width())
                            .arg(enabled.height())
                            .arg(disabled.width())
                            .arg(disabled.height())));
}

QTEST_MAIN(TestViewingScreenshots)
#include "tst_viewing_screenshots.moc"
