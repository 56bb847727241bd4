#include "shell/Mirelo.h"

#include "utils/Network.h"
#include "utils/ServiceManager.h"

#include "components/SwipeRecognizer.h"
#include "components/ZorvanAlertMgr.h"
#include "services/soap/Fault.h"
#include "services/soap/FaultText.h"
#include "shell/ShellLogging.h"
#include "shell/TabBar.h"
#include "shell/View.h"
#include "shell/ViewNavigator.h"
#include "shell/ViewRegistry.h"
#include "skins/Palette.h"
#include "utils/AccessibleNames.h"
#include "utils/AppPaths.h"
#include "utils/FocusRing.h"
#include "utils/ImageCache.h"
#include "utils/KeyboardActivation.h"
#include "utils/LocalizedStrings.h"
#include "utils/ServiceManager.h"
#include "utils/WidgetStyle.h"
#include "valueObjects/AppSettings.h"
#include "valueObjects/RecordTypeRegistry.h"
#include "views/DoctorView.h"
#include "views/RadiologistView.h"
#include "views/ReportView.h"
#include "views/SerieContainerView.h"
#include "views/SettingsView.h"
#include "views/StudyBoardView.h"
#include "views/StudyView.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QInputMethod>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QSaveFile>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

static void initShellResources() {
    Q_INIT_RESOURCE(mirelo_ui_resources);
}

namespace mirelo {

using namespace Qt::StringLiterals;

namespace {
QPointer<Mirelo> s_instance;
bool s_networkConfigured = false;

const QString kApplication = u"application"_s;
const QString kKind = u"kind"_s;
const QString kVersion = u"version"_s;
const QString kSelectedTab = u"selectedTab"_s;
const QString kStacks = u"stacks"_s;
constexpr int kStateVersion = 1;
constexpr qint64 kMaxStateBytes = 32 * 1024 * 1024;
} // namespace

Mirelo::Mirelo(QWidget *parent)
    : QWidget(parent) {
    initShellResources();
    // 1. Before anything of the application exists.
    configureNetwork();
    registerViews();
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

    // 3. Initialization.
    registerRecordTypes();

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

QStringList Mirelo::recordTypeNames() {
    return {u"LoginCredentials"_s, u"AppSettings"_s,  u"Examen"_s,     u"ImageResu"_s,
            u"Patient"_s,          u"RetourExamen"_s, u"SerieImage"_s, u"Criteria"_s};
}

void Mirelo::registerRecordTypes() {
    // The settings store is opened no later than here, on its first use.
    AppSettings::instance();
    for (const QString &name : recordTypeNames()) {
        // AppSettings is a singleton, not a record kind: payloads never hold it, so the registry
        // has nothing to keep for it.
        if (!RecordTypeRegistry::registerClassAlias(name) && name != u"AppSettings"_s)
            qCWarning(lcShell) << "record type" << name << "cannot be registered";
    }
}

void Mirelo::registerViews() {
    ViewRegistry::registerView<StudyView>(u"VIEW_Study"_s);
    ViewRegistry::registerView<DoctorView>(u"VIEW_Doctor"_s);
    ViewRegistry::registerView<RadiologistView>(u"VIEW_Radiologist"_s);
    ViewRegistry::registerView<SettingsView>(u"VIEW_Settings"_s);
    StudyBoardView::registerScreen();
    SerieContainerView::registerScreen();
    ReportView::registerScreen();
}

QString Mirelo::versionNumber() {
    return QStringLiteral(MIRELO_VERSION);
}

QString Mirelo::savedStatePath() {
    return QDir(AppPaths::dataDir()).filePath(u"SavedState.json"_s);
}

ViewNavigator *Mirelo::addTab(const QString &tabName, const QString &firstViewName, const QString &icon) {
    auto *nav = new ViewNavigator(firstViewName, m_stack);
    nav->setObjectName(tabName);
    m_stack->addWidget(nav);
    m_tabs.append(nav);
    m_tabBar->addTab(u"BTN_"_s + tabName, icon);
    connect(nav, &ViewNavigator::tabBarVisibleChanged, this, [this, nav] {
        if (nav == selectedTab())
            updateTabBarVisibility();
    });
    return nav;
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
    const QJsonObject root{{kApplication, u"Mirelo"_s},
                           {kKind, u"savedState"_s},
                           {kVersion, kStateVersion},
                           {kSelectedTab, selected ? selected->objectName() : QString()},
                           {kStacks, stacks}};
    QDir().mkpath(AppPaths::dataDir());
    QSaveFile file(savedStatePath());
    const QByteArray bytes = QJsonDocument(root).toJson(QJsonDocument::Compact);
    // A full disk accepts part of the data and says so only through the count written, or, for
    // what sits in the buffer, through flush(): commit() alone would put the truncated file in
    // place of the previous state.
    // Owner-only: the stacks hold patient names and reports. Set on the file being written, which
    // otherwise takes the permissions of the state it replaces.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(AppPaths::ownerOnlyFile) ||
        file.write(bytes) != bytes.size() || !file.flush() || !file.commit()) {
        const QString why = u"cannot write the saved state: "_s + file.errorString();
        qCWarning(lcShell) << why;
        if (error)
            *error = why;
        return false;
    }
    return true;
}

Result<Mirelo::SavedState> Mirelo::decodeSavedState(const QByteArray &content,
                                                    const QList<std::pair<QString, QString>> &tabs) {
    if (content.size() > kMaxStateBytes)
        return makeError(u"file of %1 bytes is too large"_s.arg(content.size()));
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(content, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return makeError(
            u"JSON error at offset %1: %2"_s.arg(parseError.offset).arg(parseError.errorString()));
    const QJsonObject root = doc.object();
    if (!doc.isObject() || root.value(kApplication).toString() != u"Mirelo"_s ||
        root.value(kKind).toString() != u"savedState"_s || root.value(kVersion).toInt(-1) != kStateVersion)
        return makeError(u"not a saved state of this application"_s);
    const QJsonObject stacks = root.value(kStacks).toObject();
    SavedState state;
    for (const auto &[tabName, firstViewName] : tabs) {
        if (!stacks.value(tabName).isArray())
            return makeError(u"no stack for "_s + tabName);
        auto d = ViewNavigator::decodeState(stacks.value(tabName).toArray(), firstViewName);
        if (!d)
            return makeError(tabName + u": "_s + d.error());
        state.stacks.append(*d);
    }
    const QString selected = root.value(kSelectedTab).toString();
    if (!selected.isEmpty()) {
        const auto it =
            std::find_if(tabs.cbegin(), tabs.cend(), [&](const auto &t) { return t.first == selected; });
        if (it == tabs.cend())
            return makeError(u"unknown selected tab "_s + selected);
        state.selectedIndex = int(it - tabs.cbegin());
    }
    return state;
}

void Mirelo::restoreState() {
    m_restoreError.clear();
    const QString path = savedStatePath();
    auto decode = [this, &path]() -> Result<SavedState> {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return makeError(u"cannot open: "_s + file.errorString());
        if (file.size() > kMaxStateBytes)
            return makeError(u"file of %1 bytes is too large"_s.arg(file.size()));
        QList<std::pair<QString, QString>> tabs;
        for (const ViewNavigator *t : std::as_const(m_tabs))
            tabs.append({t->objectName(), t->viewNameAt(0)});
        return decodeSavedState(file.readAll(), tabs);
    };

    int selected = 0; // the Study tab at the very first start
    if (QFile::exists(path)) {
        auto state = decode();
        if (state) {
            for (qsizetype i = 0; i < m_tabs.size(); ++i)
                m_tabs.at(i)->applyState(state->stacks.at(i));
            selected = state->selectedIndex;
        } else {
            m_restoreError = state.error();
            // Kept aside for diagnosis; the settings live in their own file and stay as they are.
            const QString aside = path + u".bad"_s;
            QFile::remove(aside);
            if (!QFile::rename(path, aside))
                QFile::remove(path);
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
    QString text = FaultText::forUser(event.fault);
    if (event.fault.faultCode.toLower().contains(u"timeout"_s))
        text = u"Request Time out"_s;
    return prefix + u": "_s + text;
}

void Mirelo::displayErrorMessage(const QString &prefix, const FaultEvent &event) {
    ZorvanAlertMgr::open(errorMessage(prefix, event), instance(), true);
}

} // namespace mirelo
