// Mirelo ("APP_Mirelo"): the application object and top-level container. Four tab stacks, each
// with its first screen at the bottom, a tab bar, the start-up order, the saved state of the
// stacks between runs, and the routing of service faults to the active screen.
//
// Start-up (constructor):
//   1. configureNetwork(): the process-wide HTTP idle time-out (main calls it before creating
//      the object; the constructor makes sure it happened).
//   2. The container: black background, four tab stacks with their first screens (created by
//      name from ViewRegistry: the application registers its screens and record types before
//      it creates this object), tab bar.
//   3. The settings store.
//   4. Creation complete: the language from iLanguageIndex, gesture mode, hookServiceAccess(),
//      then the saved state of the last run (or a clean start), then the selected tab becomes
//      active.
// The stacks are saved (SavedStateFile) when the application goes to the background, when the
// container is closed, when the application quits and when a screen asks for it.
#pragma once

#include <QList>
#include <QWidget>

class QNetworkAccessManager;
class QShortcut;
class QStackedWidget;

namespace mirelo {

struct FaultEvent;
class TabBar;
class View;
class ViewNavigator;

class Mirelo : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHttpIdleTimeoutMs = 900000;

    explicit Mirelo(QWidget *parent = nullptr);
    ~Mirelo() override;

    // The application object of this run (the top-level container); nullptr when there is none.
    static Mirelo *instance();

    // The one place where the process-wide HTTP idle time-out is set: every request of the
    // process goes through networkAccess(), whose transfer time-out becomes 900000 ms.
    static void configureNetwork();
    static QNetworkAccessManager *networkAccess();
    // Where the stacks are saved (SavedStateFile::path()). A refused file is moved to
    // savedStatePath() + ".bad".
    static QString savedStatePath();

    // The four tab stacks, in tab-bar order: Study, Doctor, Radiologist, Settings.
    ViewNavigator *VIEWTAB_Study = nullptr;
    ViewNavigator *VIEWTAB_Doctor = nullptr;
    ViewNavigator *VIEWTAB_Radiologist = nullptr;
    ViewNavigator *VIEWTAB_Settings = nullptr;
    QList<ViewNavigator *> tabs() const;
    ViewNavigator *tabByName(const QString &name) const;

    // The selected tab; -1 / nullptr when none is.
    int selectedIndex() const;
    void setSelectedIndex(int index);
    ViewNavigator *selectedTab() const;
    void setSelectedTab(ViewNavigator *tab);
    // The active screen of the selected tab (the top of its stack), or nullptr.
    View *activeView() const;
    bool tabBarVisible() const;
    TabBar *tabBar() const { return m_tabBar; }

    // Writes the selected tab and every stack with its payloads, atomically. False (and error)
    // when the file cannot be written.
    bool saveState(QString *error = nullptr) const;
    // Why the last start began clean although a saved state existed; empty otherwise.
    QString restoreError() const { return m_restoreError; }

    // Service faults: handed to the active screen of the selected tab (View::serviceFault), or
    // dropped when there is none.
    void onServiceMedecinFault(const FaultEvent &event);
    void onServiceConnexionFault(const FaultEvent &event);
    // Opens the shared alert, modal, over the top-level container with prefix, ": " and the
    // fault's text, or "Request Time out" for a time-out (FaultText::forServiceAlert, which the
    // sign-in screens use over their window, this container).
    static void displayErrorMessage(const QString &prefix, const FaultEvent &event);
    static QString errorMessage(const QString &prefix, const FaultEvent &event);

    // Switches touch input to gestures (creation complete does it): the screens grab pinch,
    // pan and the one-finger swipe; touches that no screen takes still click.
    static void enableGestureMode();
    // Whether multi-touch reaches the screens as gestures.
    static bool gestureModeEnabled();

signals:
    void selectedIndexChanged(int index);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    ViewNavigator *addTab(const QString &tabName, const QString &firstViewName, const QString &icon);
    void addTabShortcuts();
    void creationComplete();
    void chooseLanguage();
    void hookServiceAccess();
    void restoreState();
    void routeFault(const FaultEvent &event);
    void retranslate();
    void updateTabBarVisibility();
    void updateKeyboardInset();

    QStackedWidget *m_stack = nullptr;
    TabBar *m_tabBar = nullptr;
    QList<ViewNavigator *> m_tabs;
    QList<QShortcut *> m_tabShortcuts;
    QString m_restoreError;
    int m_selected = -1;
};

} // namespace mirelo
