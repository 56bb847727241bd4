// SettingsView ("VIEW_Settings"): the first and only screen of the Settings tab. Shows and edits
// the user settings: server address, bookmarked series only, demo mode, "https" first and the
// language; shows the version and offers the clear-cache button, which quits the application.
// Every control shows its setting each time the screen is shown and writes every change back at
// once; changes made elsewhere (a protocol fallback flipping bSSLFirst) show as well.
#pragma once

#include "shell/View.h"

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
    QLabel *LAB_Server;
    QLabel *LAB_Bookmarks;
    QLabel *LAB_DemoMode;
    QLabel *LAB_Ssl;
    QLabel *LAB_Language;
    CaptionTextInput *TXT_Url;
    ToggleSwitch *TOGG_BookmarksOnly;
    ToggleSwitch *TOGG_DemoMode;
    ToggleSwitch *TOGG_SSLFirst;
    SpinnerList *SPIN_Language;
    QLabel *LABEL_Version;
    QPushButton *BTN_ViderCache;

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

    QWidget *GRP_fond;
    QLabel *m_title;
    QLabel *m_versionCaption;
    bool m_largeLayout = false;
    bool m_showing = false; // while controls take the stored values, they write nothing back
};

} // namespace mirelo
