#include "shell/Mirelo.h"

#include "utils/Network.h"

#include "components/SwipeRecognizer.h"
#include "components/ZorvanAlert.h"
#include "components/ZorvanAlertMgr.h"
#include "services/soap/FaultText.h"
#include "shell/SavedStateFile.h"
#include "shell/TabBar.h"
#include "shell/View.h"
#include "shell/ViewNavigator.h"
#include "skins/Palette.h"
#include "utils/AccessibleNames.h"
#include "utils/FocusRing.h"
#include "utils/ImageCache.h"
#include "utils/KeyboardActivation.h"
#include "utils/LocalizedStrings.h"
#include "utils/ServiceManager.h"
#include "utils/UiLogging.h"
#include "utils/WidgetStyle.h"
#include "valueObjects/AppSettings.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QInputMethod>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

static void initShellResources() {
    Q_INIT_RESOURCE(mirelo_ui_resources);
}

namespace mirelo {

using namespace Qt::StringLiterals;

namespace {
QPointer<Mirelo> s_instance;
bool s_networkConfigured = false;

} // namespace

Mirelo::Mirelo(QWidget *parent)
    : QWidget(parent) {
    initShellResources();
    // 1. Before anything of the application exists.
    configureNetwork();
    // Every control gets its accessible name and description from the catalogue.
    AccessibleNames::install();
    // Enter presses the focused button, for the keyboard user.
    KeyboardActivation::install();
    // Where the keyboard focus is, drawn above the screens while the keyboard is in use.
    FocusRing::install();
    // Texts follow the system's text size, also while the application runs.
    WidgetStyle::followSystemTextSize();

    // 2. The container and its four stacks.
    s_instance = this;
    setObjectName(u"APP_Mirelo"_s);
    setWindowTitle(u"Mirelo"_s);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(Palette::styleSheet(u"#APP_Mirelo { background: @black; }"));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    setAutoFillBackground(true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_stack = new QStackedWidget(this);
    m_stack->setObjectName(u"GRP_tabStacks"_s);
    layout->addWidget(m_stack, 1);
    m_tabBar = new TabBar(this);
    layout->addWidget(m_tabBar);

    VIEWTAB_Study = addTab(u"VIEWTAB_Study"_s, u"VIEW_Study"_s, u":/mirelo/icons/tab_study.svg"_s);
    VIEWTAB_Doctor = addTab(u"VIEWTAB_Doctor"_s, u"VIEW_Doctor"_s, u":/mirelo/icons/tab_doctor.svg"_s);
    VIEWTAB_Radiologist =
        addTab(u"VIEWTAB_Radiologist"_s, u"VIEW_Radiologist"_s, u":/mirelo/icons/tab_radiologist.svg"_s);
    VIEWTAB_Settings =
        addTab(u"VIEWTAB_Settings"_s, u"VIEW_Settings"_s, u":/mirelo/icons/tab_settings.svg"_s);
    connect(m_tabBar, &TabBar::currentChanged, this, &Mirelo::setSelectedIndex);
    addTabShortcuts();

    // 3. The settings store is opened no later than here, on its first use.
    AppSettings::instance();

    // 4.
    creationComplete();

    connect(LocalizedStrings::instance(), &LocalizedStrings::localeChanged, this, &Mirelo::retranslate);
    retranslate();
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationSuspended || state == Qt::ApplicationHidden)
            saveState();
    });
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { saveState(); });
    if (QInputMethod *im = QGuiApplication::inputMethod())
        connect(im, &QInputMethod::keyboardRectangleChanged, this, &Mirelo::updateKeyboardInset);
}

Mirelo::~Mirelo() {
    if (s_instance == this)
        s_instance = nullptr;
}

Mirelo *Mirelo::instance() {
    return s_instance;
}

QNetworkAccessManager *Mirelo::networkAccess() {
    // The one manager of the process, shared with the services and the image caches.
    return Network::manager();
}

void Mirelo::configureNetwork() {
    // Set once for the process; nothing changes it later.
    if (s_networkConfigured && Network::transferTimeout() == kHttpIdleTimeoutMs)
        return;
    Network::setTransferTimeout(kHttpIdleTimeoutMs);
    s_networkConfigured = true;
}

QString Mirelo::savedStatePath() {
    return SavedStateFile::path();
}

ViewNavigator *Mirelo::addTab(const QString &tabName, const QString &firstViewName, const QString &icon) {
    auto *nav = new ViewNavigator(firstViewName, m_stack);
    nav->setObjectName(tabName);
    m_stack->addWidget(nav);
    m_tabs.append(nav);
    m_tabBar->addTab(u"BTN_"_s + tabName, icon);
    connect(nav, &ViewNavigator::saveStateRequested, this, [this] { saveState(); });
    connect(nav, &ViewNavigator::tabBarVisibleChanged, this, [this, nav] {
        if (nav == selectedTab())
            updateTabBarVisibility();
    });
    return nav;
}

void Mirelo::addTabShortcuts() {
    // From anywhere in the window while the tab bar shows: Ctrl+Tab and Ctrl+Page Down to the next
    // tab, Ctrl+Shift+Tab and Ctrl+Page Up to the previous one, Ctrl+1 to Ctrl+4 to a tab. The
    // focus goes to the screen of the tab chosen, where the user left it.
    const auto add = [this](const QKeySequence &keys, auto choose) {
        auto *shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, choose] {
            if (m_tabs.isEmpty() || !tabBarVisible() || ZorvanAlertMgr::alertPopUp()->isOpen())
                return;
            const int n = int(m_tabs.size());
            const int to = choose(std::max(0, selectedIndex()), n);
            if (to < 0 || to >= n)
                return;
            setSelectedIndex(to);
            if (ViewNavigator *tab = selectedTab())
                tab->focusActiveView();
        });
        m_tabShortcuts.append(shortcut);
    };
    const auto next = [](int i, int n) { return (i + 1) % n; };
    const auto previous = [](int i, int n) { return (i + n - 1) % n; };
    add(QKeySequence(Qt::CTRL | Qt::Key_Tab), next);
    add(QKeySequence(Qt::CTRL | Qt::Key_PageDown), next);
    add(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), previous);
    add(QKeySequence(Qt::CTRL | Qt::Key_PageUp), previous);
    for (int k = 0; k < 4; ++k)
        add(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + k)), [k](int, int) { return k; });
}

void Mirelo::creationComplete() {
    chooseLanguage();
    // The image caches follow the diagnostic quality setting, as stored and at each change.
    ImageCache::setDiagnosticQuality(AppSettings::bDiagnosticQuality());
    connect(AppSettings::instance(), &AppSettings::propertyChanged, this,
            [](const QString &name, const QVariant &, const QVariant &value) {
                if (name == u"bDiagnosticQuality"_s)
                    ImageCache::setDiagnosticQuality(value.toBool());
            });
    enableGestureMode();
    hookServiceAccess();
    restoreState();
}

void Mirelo::chooseLanguage() {
    LocalizedStrings::setLanguageIndex(AppSettings::iLanguageIndex());
}

void Mirelo::enableGestureMode() {
    // Touch points that no screen handles still click buttons; screens grab their gestures.
    QCoreApplication::setAttribute(Qt::AA_SynthesizeMouseForUnhandledTouchEvents, true);
    QCoreApplication::setAttribute(Qt::AA_SynthesizeTouchForUnhandledMouseEvents, false);
    // Our one-finger swipe joins Qt's pinch and pan recognizers.
    SwipeRecognizer::type();
    View::setGestureMode(true);
}

bool Mirelo::gestureModeEnabled() {
    return View::gestureMode() &&
           QCoreApplication::testAttribute(Qt::AA_SynthesizeMouseForUnhandledTouchEvents);
}

void Mirelo::hookServiceAccess() {
    // The first use of the service access, which creates the manager. Every service call of the
    // application comes after this step; calls are turned into promises by Promise::fromCall.
    ServiceManager::addServiceMedecinFaultCallback(
        FaultCallback::member(this, &Mirelo::onServiceMedecinFault));
    ServiceManager::addServiceConnexionFaultCallback(
        FaultCallback::member(this, &Mirelo::onServiceConnexionFault));
}

QList<ViewNavigator *> Mirelo::tabs() const {
    return m_tabs;
}

ViewNavigator *Mirelo::tabByName(const QString &name) const {
    for (ViewNavigator *t : m_tabs)
        if (t->objectName() == name)
            return t;
    return nullptr;
}

int Mirelo::selectedIndex() const {
    return m_selected;
}

void Mirelo::setSelectedIndex(int index) {
    if (index < -1 || index >= m_tabs.size())
        index = -1;
    ViewNavigator *before = selectedTab();
    m_selected = index;
    m_tabBar->setCurrentIndex(index);
    ViewNavigator *after = selectedTab();
    if (before == after && (!after || after->isActive()))
        return;
    if (before && before != after)
        before->setActive(false);
    if (after) {
        m_stack->setCurrentWidget(after);
        m_stack->show();
        after->setActive(true);
    } else {
        m_stack->hide();
    }
    updateTabBarVisibility();
    emit selectedIndexChanged(index);
}

ViewNavigator *Mirelo::selectedTab() const {
    const int i = selectedIndex();
    return i >= 0 && i < m_tabs.size() ? m_tabs.at(i) : nullptr;
}

void Mirelo::setSelectedTab(ViewNavigator *tab) {
    setSelectedIndex(int(m_tabs.indexOf(tab)));
}

View *Mirelo::activeView() const {
    ViewNavigator *tab = selectedTab();
    return tab ? tab->activeView() : nullptr;
}

bool Mirelo::tabBarVisible() const {
    return !m_tabBar->isHidden();
}

void Mirelo::updateTabBarVisibility() {
    ViewNavigator *tab = selectedTab();
    m_tabBar->setVisible(!tab || tab->tabBarVisible());
    // Hidden, the tab bar leaves these keys to the screen (Ctrl+Page Down in the viewer).
    for (QShortcut *shortcut : std::as_const(m_tabShortcuts))
        shortcut->setEnabled(!m_tabBar->isHidden());
}

void Mirelo::retranslate() {
    static const char *const keys[] = {"UI_TAB_STUDY", "UI_TAB_DOCTOR", "UI_TAB_RADIOLOGIST",
                                       "UI_TAB_SETTINGS"};
    for (int i = 0; i < m_tabBar->count() && i < 4; ++i)
        m_tabBar->setTabText(i, LocalizedStrings::text(keys[i]));
}

void Mirelo::updateKeyboardInset() {
    // The application area shrinks to the space left above the on-screen keyboard.
    const QRectF keyboard = QGuiApplication::inputMethod()->keyboardRectangle();
    int inset = 0;
    if (keyboard.isValid() && !keyboard.isEmpty()) {
        const int top = mapFromGlobal(keyboard.topLeft().toPoint()).y();
        inset = qBound(0, height() - top, height());
    }
    layout()->setContentsMargins(0, 0, 0, inset);
}

bool Mirelo::saveState(QString *error) const {
    QJsonObject stacks;
    for (const ViewNavigator *t : m_tabs)
        stacks.insert(t->objectName(), t->saveState());
    const ViewNavigator *selected = selectedTab();
    return SavedStateFile::write(selected ? selected->objectName() : QString(), stacks, error);
}

void Mirelo::restoreState() {
    m_restoreError.clear();
    int selected = 0; // the Study tab at the very first start
    if (QFile::exists(SavedStateFile::path())) {
        SavedStateFile::Tabs tabs;
        for (const ViewNavigator *t : std::as_const(m_tabs))
            tabs.append({t->objectName(), t->viewNameAt(0)});
        const auto state = SavedStateFile::read(tabs);
        if (state) {
            for (qsizetype i = 0; i < m_tabs.size(); ++i)
                m_tabs.at(i)->applyState(state->stacks.at(i));
            selected = state->selectedIndex;
        } else {
            m_restoreError = state.error();
            SavedStateFile::setAside();
            qCWarning(lcShell) << "saved state refused, starting clean:" << m_restoreError;
        }
    }
    setSelectedIndex(selected);
}

void Mirelo::closeEvent(QCloseEvent *event) {
    saveState();
    QWidget::closeEvent(event);
}

void Mirelo::onServiceMedecinFault(const FaultEvent &event) {
    routeFault(event);
}

void Mirelo::onServiceConnexionFault(const FaultEvent &event) {
    routeFault(event);
}

void Mirelo::routeFault(const FaultEvent &event) {
    // The active screen of the selected tab at the moment the fault arrives, whoever called.
    if (View *view = activeView())
        view->serviceFault(event);
}

QString Mirelo::errorMessage(const QString &prefix, const FaultEvent &event) {
    return FaultText::forServiceAlert(prefix, event.fault);
}

void Mirelo::displayErrorMessage(const QString &prefix, const FaultEvent &event) {
    ZorvanAlertMgr::open(errorMessage(prefix, event), instance(), true);
}

} // namespace mirelo
