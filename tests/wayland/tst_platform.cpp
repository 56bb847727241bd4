// tst_platform: the application on a real window system, driven by touch the way a person drives
// it: sign in to demo mode, open the study board and the series viewer, page, swipe, double tap
// and pinch. Run by wayland-test.sh twice: under Xvfb (QT_QPA_PLATFORM=xcb), where the touches
// come from QTest, and under weston's headless backend (QT_QPA_PLATFORM=wayland), where they come
// from the compositor's touch screen (mirelo-touch-module) as wl_touch events. Both runs check the
// same outcomes; the Wayland run also compares the layout of the sign-in, board and viewer screens
// with the one the Xvfb run wrote.
//
// Environment: MIRELO_PLATFORM_OUT=DIR (where each screen's layout and picture go),
// MIRELO_LAYOUT_REFERENCE=DIR (the layouts to match), MIRELO_TOUCH_SOCKET=PATH (the compositor's
// touch screen; without it, QTest's touch events).
#include "components/CachedPicture.h"
#include "components/ZoomableImage.h"
#include "shell/Mirelo.h"
#include "shell/View.h"
#include "shell/ViewNavigator.h"
#include "utils/AppPaths.h"
#include "utils/Toast.h"
#include "valueObjects/AppSettings.h"
#include "views/SerieContainerView.h"
#include "views/SerieViewerTools.h"
#include "views/StudyBoardView.h"
#include "wiring/AppWiring.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QPointingDevice>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <QWindow>

using namespace mirelo;
using namespace Qt::StringLiterals;

namespace {

// Touches in window coordinates, sent as frames: each frame is what one touch event carries.
class TouchScreen {
public:
    virtual ~TouchScreen() = default;
    virtual void press(int id, QPoint p) = 0;
    virtual void move(int id, QPoint p) = 0;
    virtual void release(int id) = 0;
    // Sends the frame; returns once the window has received it.
    virtual void frame() = 0;
};

// QTest's touch events, handed to the window as the platform would hand them.
class QTestTouchScreen : public TouchScreen {
public:
    explicit QTestTouchScreen(QWindow *window)
        : m_window(window)
        , m_device(QTest::createTouchDevice()) {}
    ~QTestTouchScreen() override { delete m_device; } // unregisters it
    void press(int id, QPoint p) override { m_changes[id] = {p, QEventPoint::State::Pressed}; }
    void move(int id, QPoint p) override { m_changes[id] = {p, QEventPoint::State::Updated}; }
    // Lifted where a move of the same frame took the finger, else where it was.
    void release(int id) override {
        const QPoint at = m_changes.contains(id) ? m_changes.value(id).first : m_down.value(id);
        m_changes[id] = {at, QEventPoint::State::Released};
    }
    void frame() override {
        auto sequence = QTest::touchEvent(m_window, m_device, false);
        for (auto it = m_down.cbegin(); it != m_down.cend(); ++it)
            if (!m_changes.contains(it.key()))
                sequence.stationary(it.key());
        for (auto it = m_changes.cbegin(); it != m_changes.cend(); ++it) {
            switch (it->second) {
            case QEventPoint::State::Pressed:
                sequence.press(it.key(), it->first, m_window);
                m_down[it.key()] = it->first;
                break;
            case QEventPoint::State::Updated:
                sequence.move(it.key(), it->first, m_window);
                m_down[it.key()] = it->first;
                break;
            default:
                sequence.release(it.key(), it->first, m_window);
                m_down.remove(it.key());
                break;
            }
        }
        m_changes.clear();
        sequence.commit();
        QCoreApplication::processEvents();
    }

private:
    QWindow *m_window;
    QPointingDevice *m_device;
    QMap<int, QPoint> m_down;
    QMap<int, std::pair<QPoint, QEventPoint::State>> m_changes;
};

// The compositor's touch screen: commands over its socket; the frame is confirmed by the
// compositor, then awaited as a touch event in this process.
class CompositorTouchScreen : public TouchScreen, public QObject {
public:
    CompositorTouchScreen(const QString &socketPath, QWindow *window)
        : m_window(window) {
        m_socket.connectToServer(socketPath);
        m_connected = m_socket.waitForConnected(5000);
        qApp->installEventFilter(this);
    }
    bool isConnected() const { return m_connected; }
    // The window is full screen at the origin of the only output: window and output coordinates
    // are the same.
    void press(int id, QPoint p) override { send(u"down %1 %2 %3\n"_s.arg(id).arg(p.x()).arg(p.y())); }
    void move(int id, QPoint p) override { send(u"motion %1 %2 %3\n"_s.arg(id).arg(p.x()).arg(p.y())); }
    void release(int id) override { send(u"up %1\n"_s.arg(id)); }
    void frame() override {
        const int before = m_touchEvents;
        send(u"frame\n"_s);
        QVERIFY(readOk());
        QTRY_VERIFY_WITH_TIMEOUT(m_touchEvents > before, 5000);
    }
    // A touch reaches the window only once the compositor shows it, which may be a little after
    // Qt calls it exposed: touches at a spot where nothing reacts, until one arrives.
    bool waitUntilShown(QPoint spot) {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 10000) {
            const int before = m_touchEvents;
            send(u"down 9 %1 %2\nframe\n"_s.arg(spot.x()).arg(spot.y()));
            readOk();
            QTest::qWait(100);
            const bool arrived = m_touchEvents > before;
            send(u"up 9\nframe\n"_s);
            readOk();
            if (arrived)
                return QTest::qWaitFor([&] { return m_touchEvents >= before + 2; }, 5000);
            QTest::qWait(100);
        }
        return false;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == m_window &&
            (event->type() == QEvent::TouchBegin || event->type() == QEvent::TouchUpdate ||
             event->type() == QEvent::TouchEnd || event->type() == QEvent::TouchCancel))
            ++m_touchEvents;
        return false;
    }

private:
    // The compositor says "ok" once a frame's events are on their way to this client.
    bool readOk() {
        QElapsedTimer waited;
        waited.start();
        while (!m_answer.contains('\n') && waited.elapsed() < 5000)
            if (m_socket.waitForReadyRead(100))
                m_answer += m_socket.readAll();
        const qsizetype end = m_answer.indexOf('\n');
        const QByteArray line = end >= 0 ? m_answer.left(end) : m_answer;
        m_answer.remove(0, end + 1);
        if (line != "ok")
            qWarning("the compositor answered: %s", line.constData());
        return line == "ok";
    }
    void send(const QString &line) {
        m_socket.write(line.toLatin1());
        m_socket.flush();
    }
    QLocalSocket m_socket;
    QWindow *m_window;
    bool m_connected = false;
    int m_touchEvents = 0;
    QByteArray m_answer;
};

QPoint centreIn(const QWidget *w, const QWidget *window) {
    return w->mapTo(window, w->rect().center());
}

} // namespace

class TestPlatform : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void demoSignInBoardAndViewerByTouch();
    void keyboardSignInSlidesToTheBoard();

private:
    void tap(QPoint p);
    void doubleTap(QPoint p);
    void stroke(const QList<QPoint> &starts, QPoint step, int steps);
    void pinch(QPoint centre, int from, int to);
    View *waitForActiveView(const QString &name);
    void recordScreen(const QString &name);

    QTemporaryDir m_dataDir;
    QString m_out;
    QString m_reference;
    Mirelo *m_app = nullptr;
    std::unique_ptr<TouchScreen> m_touch;
    QStringList m_layoutDifferences;
};

void TestPlatform::initTestCase() {
    AppWiring::install();
    QVERIFY(m_dataDir.isValid());
    AppPaths::setDataDir(m_dataDir.path());
    m_out = qEnvironmentVariable("MIRELO_PLATFORM_OUT");
    m_reference = qEnvironmentVariable("MIRELO_LAYOUT_REFERENCE");
    if (!m_out.isEmpty())
        QVERIFY(QDir().mkpath(m_out));
    qInfo("platform: %s", qPrintable(QGuiApplication::platformName()));

    m_app = new Mirelo;
    m_app->resize(480, 800);
    m_app->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_app));
    QWindow *window = m_app->windowHandle();
    QVERIFY(window);
    // A compositor may lay the window out full screen: the layouts compare at one size.
    QTRY_COMPARE_WITH_TIMEOUT(m_app->size(), QSize(480, 800), 5000);

    const QString socket = qEnvironmentVariable("MIRELO_TOUCH_SOCKET");
    if (socket.isEmpty()) {
        m_touch = std::make_unique<QTestTouchScreen>(window);
    } else {
        QCOMPARE(QGuiApplication::platformName(), u"wayland"_s);
        auto touch = std::make_unique<CompositorTouchScreen>(socket, window);
        QVERIFY2(touch->isConnected(), qPrintable(u"no touch screen at "_s + socket));
        QVERIFY2(touch->waitUntilShown(QPoint(2, 2)), "no touch reached the window");
        m_touch = std::move(touch);
    }
}

void TestPlatform::cleanupTestCase() {
    m_touch.reset();
    delete m_app;
    m_app = nullptr;
}

void TestPlatform::tap(QPoint p) {
    m_touch->press(0, p);
    m_touch->frame();
    QTest::qWait(40); // a finger rests on the glass for a moment
    m_touch->release(0);
    m_touch->frame();
}

void TestPlatform::doubleTap(QPoint p) {
    tap(p);
    QTest::qWait(80);
    tap(p);
}

// Fingers put down at starts, moved together by step, steps times, about 60 frames a second,
// and lifted with the last move, as a flick ends. A swipe moves 30 pixels a frame: well above the
// swipe's speed even when a busy machine makes the frames three times slower; lifting in the last
// frame keeps a late frame from reading as a finger that stopped before it lifted.
void TestPlatform::stroke(const QList<QPoint> &starts, QPoint step, int steps) {
    for (int i = 0; i < starts.size(); ++i)
        m_touch->press(i, starts.at(i));
    m_touch->frame();
    for (int s = 1; s <= steps; ++s) {
        QTest::qWait(16);
        for (int i = 0; i < starts.size(); ++i)
            m_touch->move(i, starts.at(i) + step * s);
        if (s == steps)
            for (int i = 0; i < starts.size(); ++i)
                m_touch->release(i);
        m_touch->frame();
    }
}

// Two fingers on a horizontal line about centre, from `from` to `to` pixels apart.
void TestPlatform::pinch(QPoint centre, int from, int to) {
    const int steps = 10;
    m_touch->press(0, centre - QPoint(from / 2, 0));
    m_touch->press(1, centre + QPoint(from / 2, 0));
    m_touch->frame();
    for (int s = 1; s <= steps; ++s) {
        QTest::qWait(16);
        const int half = (from + (to - from) * s / steps) / 2;
        m_touch->move(0, centre - QPoint(half, 0));
        m_touch->move(1, centre + QPoint(half, 0));
        m_touch->frame();
    }
    m_touch->release(0);
    m_touch->release(1);
    m_touch->frame();
}

View *TestPlatform::waitForActiveView(const QString &name) {
    [&] {
        QTRY_VERIFY_WITH_TIMEOUT(m_app->activeView() && m_app->activeView()->objectName() == name &&
                                     m_app->activeView()->isActive() &&
                                     m_app->activeView()->pos() == QPoint(0, 0),
                                 10000);
    }();
    return m_app->activeView();
}

// The screen as laid out now: every visible named widget's rectangle in window coordinates,
// keyed by the names of its named ancestors. Written to MIRELO_PLATFORM_OUT with a picture;
// compared with MIRELO_LAYOUT_REFERENCE when given.
void TestPlatform::recordScreen(const QString &name) {
    QJsonObject layout;
    const QList<QWidget *> widgets = m_app->findChildren<QWidget *>();
    for (const QWidget *w : widgets) {
        if (w->objectName().isEmpty() || !w->isVisibleTo(m_app) || w->window() != m_app)
            continue;
        QStringList path;
        for (const QWidget *p = w; p && p != m_app; p = p->parentWidget())
            if (!p->objectName().isEmpty())
                path.prepend(p->objectName());
        QString key = path.join(u'/');
        for (int n = 2; layout.contains(key); ++n)
            key = path.join(u'/') + u'#' + QString::number(n);
        const QRect r(w->mapTo(m_app, QPoint(0, 0)), w->size());
        layout.insert(key, QJsonArray{r.x(), r.y(), r.width(), r.height()});
    }
    QVERIFY2(layout.size() > 5, qPrintable(name));
    if (!m_out.isEmpty()) {
        QFile f(m_out + u'/' + name + u".json"_s);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QJsonDocument(layout).toJson());
        QVERIFY(m_app->grab().save(m_out + u'/' + name + u".png"_s));
    }
    if (m_reference.isEmpty())
        return;
    QFile f(m_reference + u'/' + name + u".json"_s);
    QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(u"no reference layout "_s + f.fileName()));
    const QJsonObject reference = QJsonDocument::fromJson(f.readAll()).object();
    QStringList differences;
    for (auto it = reference.constBegin(); it != reference.constEnd(); ++it) {
        if (!layout.contains(it.key()))
            differences << u"%1: missing here"_s.arg(it.key());
        else if (layout.value(it.key()) != it.value())
            differences << u"%1: %2 here, %3 in the reference"_s.arg(
                it.key(),
                QString::fromUtf8(
                    QJsonDocument(layout.value(it.key()).toArray()).toJson(QJsonDocument::Compact)),
                QString::fromUtf8(QJsonDocument(it.value().toArray()).toJson(QJsonDocument::Compact)));
    }
    for (auto it = layout.constBegin(); it != layout.constEnd(); ++it)
        if (!reference.contains(it.key()))
            differences << u"%1: only here"_s.arg(it.key());
    QVERIFY2(differences.isEmpty(),
             qPrintable(name + u" differs from the reference layout:\n"_s + differences.join(u'\n')));
}

void TestPlatform::demoSignInBoardAndViewerByTouch() {
    QWidget *window = m_app;
    auto child = [&](QWidget *in, const QString &name) {
        QWidget *w = in->findChild<QWidget *>(name);
        if (!w)
            qWarning("no widget %s", qPrintable(name));
        return w;
    };

    // Settings: demo mode on, by a tap on its switch.
    QWidget *settingsTab = child(window, u"BTN_VIEWTAB_Settings"_s);
    QVERIFY(settingsTab);
    tap(centreIn(settingsTab, window));
    View *settings = waitForActiveView(u"VIEW_Settings"_s);
    QVERIFY(settings);
    QWidget *demo = child(settings, u"TOGG_DemoMode"_s);
    QVERIFY(demo);
    QVERIFY(!AppSettings::bDemoMode());
    tap(centreIn(demo, window));
    QTRY_VERIFY_WITH_TIMEOUT(AppSettings::bDemoMode(), 5000);

    // The Study sign-in, then the board of the demo exam.
    tap(centreIn(child(window, u"BTN_VIEWTAB_Study"_s), window));
    View *signIn = waitForActiveView(u"VIEW_Study"_s);
    QVERIFY(signIn);
    recordScreen(u"signin"_s);
    QWidget *connect = child(signIn, u"BTN_Connexion"_s);
    QVERIFY(connect);
    tap(centreIn(connect, window));
    auto *board = qobject_cast<StudyBoardView *>(waitForActiveView(u"VIEW_StudyBoard"_s));
    QVERIFY(board);
    QTRY_VERIFY_WITH_TIMEOUT(board->pendingRequests().isEmpty(), 20000);
    recordScreen(u"board"_s);

    // One finger swiped quickly to the left: the next board; to the right: back to the first.
    QWidget *boardGroup = child(board, u"boardGroup"_s);
    QVERIFY(boardGroup);
    const QPoint mid = centreIn(boardGroup, window);
    stroke({mid + QPoint(120, 0)}, QPoint(-30, 0), 8);
    QTRY_VERIFY_WITH_TIMEOUT(m_app->activeView() != board, 10000);
    auto *second = qobject_cast<StudyBoardView *>(waitForActiveView(u"VIEW_StudyBoard"_s));
    QVERIFY(second);
    QCOMPARE(second->indexPremiereSerieDansGrille(), StudyBoardView::SLOTS);
    QTRY_VERIFY_WITH_TIMEOUT(second->isActive() && second->isVisible(), 10000);
    stroke({mid + QPoint(-120, 0)}, QPoint(30, 0), 8);
    QTRY_VERIFY_WITH_TIMEOUT(m_app->activeView() == board && board->isActive(), 10000);
    waitForActiveView(u"VIEW_StudyBoard"_s);

    // A tap on the first thumbnail (in bookmarks-only mode, the one that opens): the bookmarks
    // series in the viewer, fitted.
    QWidget *thumbnail = child(board, u"IMG_Serie1"_s);
    QVERIFY(thumbnail);
    // Back on the board, it asks for its pictures again; a thumbnail opens once it has one.
    QTRY_VERIFY_WITH_TIMEOUT(thumbnail->isEnabled(), 10000);
    tap(centreIn(thumbnail, window));
    auto *viewer = qobject_cast<SerieContainerView *>(waitForActiveView(u"VIEW_SerieContainer"_s));
    QVERIFY(viewer);
    QCOMPARE(viewer->state().indexSerie, 0);
    QTRY_VERIFY_WITH_TIMEOUT(viewer->image()->picture()->isReady(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(viewer->state().nbImagesRemaining, 0, 20000);
    recordScreen(u"viewer"_s);

    // A double tap zooms in four times and back.
    QWidget *imageGroup = child(viewer, u"imageGroup"_s);
    QVERIFY(imageGroup);
    const QPoint centre = centreIn(imageGroup, window);
    QCOMPARE(viewer->image()->scaleX(), 1.0);
    doubleTap(centre);
    QTRY_COMPARE_WITH_TIMEOUT(viewer->image()->scaleX(), 4.0, 5000);
    QTest::qWait(500); // the next tap starts a new gesture, not a third tap
    doubleTap(centre);
    QTRY_COMPARE_WITH_TIMEOUT(viewer->image()->scaleX(), 1.0, 5000);

    // Fitted, one finger swiped quickly to the left: the next series, which bookmarks-only mode
    // refuses with its toast; the viewer stays, fitted.
    QTest::qWait(500);
    QVERIFY(!Toast::isShown());
    stroke({centre + QPoint(120, 0)}, QPoint(-30, 0), 8);
    QTRY_VERIFY_WITH_TIMEOUT(Toast::isShown(), 5000);
    QCOMPARE(m_app->activeView(), viewer);
    QCOMPARE(viewer->image()->scaleX(), 1.0);

    // Three fingers dragged to the right raise the contrast of the series; no swipe, no pan.
    QTest::qWait(500);
    SerieViewerTools *tools = SerieViewerTools::of(viewer);
    QVERIFY(tools);
    QCOMPARE(tools->adjustment().contrast, 1.0);
    stroke({centre + QPoint(-80, -60), centre + QPoint(-80, 0), centre + QPoint(-80, 60)}, QPoint(12, 0), 10);
    QTRY_VERIFY_WITH_TIMEOUT(tools->adjustment().contrast > 1.05, 5000);
    QCOMPARE(m_app->activeView(), viewer);
    QCOMPARE(viewer->image()->scaleX(), 1.0);

    // Two fingers spread apart: the picture grows with them.
    QTest::qWait(500);
    pinch(centre, 100, 220);
    QTRY_VERIFY_WITH_TIMEOUT(viewer->image()->scaleX() > 1.5, 5000);
    QVERIFY(viewer->image()->scaleX() <= 4.0);
}

// The keyboard on the same window: Tab shows the focus ring, Enter on the sign-in button opens the
// board, and the slide to it finishes with the ring on screen.
void TestPlatform::keyboardSignInSlidesToTheBoard() {
    QWidget *window = m_app;
    ViewNavigator *study = m_app->tabByName(u"VIEWTAB_Study"_s);
    QVERIFY(study);
    tap(centreIn(window->findChild<QWidget *>(u"BTN_VIEWTAB_Study"_s), window));
    study->popToFirstView();
    View *signIn = waitForActiveView(u"VIEW_Study"_s);
    QVERIFY(signIn);
    auto *connect = signIn->findChild<QWidget *>(u"BTN_Connexion"_s);
    QVERIFY(connect);
    QApplication::setActiveWindow(m_app);
    connect->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(connect, Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), connect, 2000);
    QTest::keyClick(connect, Qt::Key_Return);
    waitForActiveView(u"VIEW_StudyBoard"_s);
}

QTEST_MAIN(TestPlatform)
#include "tst_platform.moc"
