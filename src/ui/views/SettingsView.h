// SettingsView ("VIEW_Settings"): the first and only screen of the Settings tab. Shows and edits
// the user settings: server address, bookmarked series only, demo mode, "https" first, diagnostic
// quality and the language; shows the version and offers the clear-cache button, which quits the application.
// Every control shows its setting each time the screen is shown and writes every change back at
// once; changes made elsewhere (a protocol fallback flipping bSSLFirst) show as well.
#pragma once

#include "shell/View.h"

class QBoxLayout;
class QLabel;
class QPushButton;

namespace mirelo {

class CaptionTextInput;
class SpinnerList;
class ToggleSwitch;

class SettingsView : public View {
    Q_OBJECT
public:
    explicit SettingsView(QWidget *parent = nullptr);

    // The two entries of the language spinner, built anew on each call: index 0 English
    // ("en_US", icon0), index 1 French ("fr_FR", icon1); each a map whose one field "icon" holds
    // a QIcon.
    static QVariantList getLanguageIconList();

    bool isLargeScreenLayout() const { return m_largeLayout; }

    // Controls, by their names.
    QLabel *LAB_Server = nullptr;
    QLabel *LAB_Bookmarks = nullptr;
    QLabel *LAB_DemoMode = nullptr;
    QLabel *LAB_Ssl = nullptr;
    QLabel *LAB_Diagnostic = nullptr;
    QLabel *LAB_Language = nullptr;
    CaptionTextInput *TXT_Url = nullptr;
    ToggleSwitch *TOGG_BookmarksOnly = nullptr;
    ToggleSwitch *TOGG_DemoMode = nullptr;
    ToggleSwitch *TOGG_SSLFirst = nullptr;
    ToggleSwitch *TOGG_DiagnosticQuality = nullptr;
    SpinnerList *SPIN_Language = nullptr;
    QLabel *LABEL_Version = nullptr;
    QPushButton *BTN_ViderCache = nullptr;

protected:
    void onViewActivate() override;
    void retranslate() override;

private:
    void VIEW_Settings_viewActivateHandler();
    void SPIN_changeSelection(int index);
    void BTN_ViderCache_clickHandler();
    void adapterComposantsGrandeTaille();
    void showSettings();
    void onSettingChanged(const QString &name);

    QWidget *GRP_fond = nullptr;
    QBoxLayout *m_body = nullptr; // the rows, the version and the button, in the scroller
    QLabel *m_title = nullptr;
    QLabel *m_versionCaption = nullptr;
    bool m_largeLayout = false;
    bool m_showing = false; // while controls take the stored values, they write nothing back
};

} // namespace mirelo
