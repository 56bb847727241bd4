/*
 * Builds the settings screen and keeps its controls and AppSettings in step in both directions.
 * The constructor creates the widgets, connects them, then fills in the texts and the stored
 * values. A user's edit goes from the control's signal straight to a setter in AppSettings; the
 * change notice comes back through onSettingChanged, which reloads the controls with showSettings.
 * The shared flag m_showing is up during that reload, so that the controls' own change signals are
 * not taken for edits. Each activation of the view reloads the values again and, on a large
 * screen, applies the larger sizes over those of the constructor.
 */
#include "views/SettingsView.h"

#include "components/CaptionTextInput.h"
#include "components/SpinnerList.h"
#include "components/ToggleSwitch.h"
#include "shell/DeviceInfo.h"
#include "utils/AppVersion.h"
#include "utils/LocalizedStrings.h"
#include "valueObjects/AppSettings.h"
#include "views/SettingsViewInnerClass0.h"

#include "skins/Palette.h"
#include "utils/WidgetStyle.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace mirelo {

using namespace Qt::StringLiterals;

namespace {
// Plain text keeps a caption from being read as markup, and word wrap lets a long translation grow
// downwards instead of pushing the control out of its row.
QLabel *captionLabel(const QString &name, QWidget *parent) {
    auto *l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setObjectName(name);
    l->setWordWrap(true);
    return l;
}

} // namespace

SettingsView::SettingsView(QWidget *parent)
    : View(parent) {
    setObjectName(u"VIEW_Settings"_s);
    setDestructionPolicy(DestructionPolicy::Never);
    // The rules select by object name, so each name given below with setObjectName must match its
    // selector here, or the widget loses its colours without any error. Note that LAB_Version is
    // the name of m_versionCaption.
    setStyleSheet(Palette::styleSheet(
        u"#VIEW_Settings { background: @darkScreen; }"
        "#scroller_settings, #GRP_settingsContent { background: transparent; }"_s +
        WidgetStyle::actionBarStyleSheet() +
        u"#GRP_fond { background: @paper; border: 1px solid @paperBorder; border-radius: 10px; }"
        "#GRP_fond QLabel { color: @paperInk; background: transparent; }"
        "#LABEL_Version, #LAB_Version { color: @versionInk; }"
        "#BTN_ViderCache { color: @white; font-weight: bold; border: 2px solid @dangerBorder; "
        "border-radius: 8px; background: @dangerButton; padding: 6px 18px; }"
        "#BTN_ViderCache:pressed { background: @dangerPressed; }"_s));

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // Action bar: the title, then the maker's logo and the ribbon in the action area.
    const WidgetStyle::BrandedBar bar = WidgetStyle::brandedBar(this);
    m_title = bar.title;
    root->addWidget(bar.bar);

    // The rows scroll when they do not fit (a small phone with large texts): squeezed, they
    // would cut the language wheel and the captions.
    auto *scroller = new QScrollArea(this);
    scroller->setObjectName(u"scroller_settings"_s);
    scroller->setFrameShape(QFrame::NoFrame);
    // The content follows the width of the viewport, so rows wrap and shrink to fit. This matters
    // because the horizontal scroll bar is switched off: anything wider could not be reached.
    scroller->setWidgetResizable(true);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->viewport()->setAutoFillBackground(false);
    scroller->setFocusPolicy(Qt::NoFocus); // Tab goes from control to control, not to the frame
    auto *content = new QWidget(scroller);
    content->setObjectName(u"GRP_settingsContent"_s);
    content->setAutoFillBackground(false);
    scroller->setWidget(content);
    root->addWidget(scroller, 1);
    auto *body = new QVBoxLayout(content);
    // Kept because adapterComposantsGrandeTaille changes the card's alignment in this layout
    // later.
    m_body = body;
    body->setContentsMargins(12, 16, 12, 16);
    body->setSpacing(14);

    GRP_fond = new QWidget(content);
    GRP_fond->setObjectName(u"GRP_fond"_s);
    GRP_fond->setAttribute(Qt::WA_StyledBackground);
    auto *rows = new QVBoxLayout(GRP_fond);
    rows->setContentsMargins(14, 10, 14, 10);
    rows->setSpacing(10);
    body->addWidget(GRP_fond);

    // The caption has stretch 1. The address field has stretch 3, so 400 free pixels are shared as
    // about 100 and 300, within the widgets' own limits; other controls have stretch 0 and keep
    // their size at the right edge. The test reads TXT_Url when the lambda is called, so the field
    // must be created before its row is added.
    auto addRow = [this, rows](QLabel *label, QWidget *control) {
        auto *row = new QHBoxLayout();
        row->setSpacing(10);
        row->addWidget(label, 1);
        if (control == TXT_Url)
            row->addWidget(control, 3, Qt::AlignVCenter); // takes what the card has, up to its width
        else
            row->addWidget(control, 0, Qt::AlignRight | Qt::AlignVCenter);
        rows->addLayout(row);
    };

    LAB_Server = captionLabel(u"LAB_Server"_s, GRP_fond);
    TXT_Url = new CaptionTextInput(GRP_fond);
    TXT_Url->setObjectName(u"TXT_Url"_s);
    // 300 wide where there is room; on a narrow phone with large texts it shrinks with the card
    // rather than reach out of it.
    TXT_Url->setMinimumWidth(120);
    TXT_Url->setMaximumWidth(300);
    TXT_Url->setFixedHeight(40);
    TXT_Url->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    WidgetStyle::setPixelFont(TXT_Url, 16);
    TXT_Url->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoAutoUppercase);
    addRow(LAB_Server, TXT_Url);

    auto makeToggle = [this](const QString &name) {
        auto *t = new ToggleSwitch(GRP_fond);
        t->setObjectName(name);
        t->setFixedSize(96, 36);
        return t;
    };
    LAB_Bookmarks = captionLabel(u"LAB_Bookmarks"_s, GRP_fond);
    TOGG_BookmarksOnly = makeToggle(u"TOGG_BookmarksOnly"_s);
    addRow(LAB_Bookmarks, TOGG_BookmarksOnly);
    LAB_DemoMode = captionLabel(u"LAB_DemoMode"_s, GRP_fond);
    TOGG_DemoMode = makeToggle(u"TOGG_DemoMode"_s);
    addRow(LAB_DemoMode, TOGG_DemoMode);
    LAB_Ssl = captionLabel(u"LAB_Ssl"_s, GRP_fond);
    TOGG_SSLFirst = makeToggle(u"TOGG_SSLFirst"_s);
    addRow(LAB_Ssl, TOGG_SSLFirst);
    LAB_Diagnostic = captionLabel(u"LAB_Diagnostic"_s, GRP_fond);
    TOGG_DiagnosticQuality = makeToggle(u"TOGG_DiagnosticQuality"_s);
    addRow(LAB_Diagnostic, TOGG_DiagnosticQuality);

    LAB_Language = captionLabel(u"LAB_Language"_s, GRP_fond);
    SPIN_Language = new SpinnerList(GRP_fond);
    SPIN_Language->setObjectName(u"SPIN_Language"_s);
    SPIN_Language->setRowHeight(36);
    // The height is three rows of 36, so it must change together with the row height; the large
    // layout keeps the same ratio with 3 x 46 = 138.
    SPIN_Language->setFixedSize(96, 108);
    SPIN_Language->setItemRenderer(
        [this](QWidget *parent) { return new SettingsViewInnerClass0(this, parent); });
    SPIN_Language->setDataProvider(getLanguageIconList());
    // Each flag named in its own language, for the reader: the chooser's value is the language.
    const QStringList languages{u"English"_s, u"Français"_s};
    // Bounded by both lists, so a language added to only one of them leaves a row without a name
    // rather than reading past an end.
    for (int i = 0; i < SPIN_Language->count() && i < languages.size(); ++i)
        SPIN_Language->rendererAt(i)->setAccessibleName(languages.at(i));
    addRow(LAB_Language, SPIN_Language);

    for (QLabel *l : {LAB_Server, LAB_Bookmarks, LAB_DemoMode, LAB_Ssl, LAB_Diagnostic, LAB_Language})
        WidgetStyle::setPixelFont(l, 17);

    auto *versionRow = new QHBoxLayout();
    m_versionCaption = new QLabel(content);
    m_versionCaption->setTextFormat(Qt::PlainText);
    m_versionCaption->setObjectName(u"LAB_Version"_s);
    LABEL_Version = new QLabel(content);
    LABEL_Version->setTextFormat(Qt::PlainText);
    LABEL_Version->setObjectName(u"LABEL_Version"_s);
    WidgetStyle::setPixelFont(m_versionCaption, 15);
    WidgetStyle::setPixelFont(LABEL_Version, 15, true);
    versionRow->addStretch(1);
    versionRow->addWidget(m_versionCaption);
    versionRow->addWidget(LABEL_Version);
    versionRow->addStretch(1);
    body->addLayout(versionRow);

    BTN_ViderCache = new QPushButton(content);
    BTN_ViderCache->setObjectName(u"BTN_ViderCache"_s);
    BTN_ViderCache->setMinimumHeight(48);
    WidgetStyle::setPixelFont(BTN_ViderCache, 18, true);
    WidgetStyle::shrinkToFit(BTN_ViderCache, WidgetStyle::FitRoom::ParentRow);
    // Its text shrinks to the row on a narrow phone rather than widen the screen.
    BTN_ViderCache->setMinimumWidth(120);
    body->addWidget(BTN_ViderCache, 0, Qt::AlignHCenter);
    // Takes the spare height on a tall screen, which keeps the card, the version and the button
    // together at the top.
    body->addStretch(1);

    // Controls to settings.
    connect(TXT_Url, &CaptionTextInput::textValueChanged, this, [this] {
        // The same test guards each control below: a signal sent while showSettings fills the
        // controls is not a user's edit and must not be written back.
        if (!m_showing)
            AppSettings::setSServerURL(TXT_Url->text());
    });
    connect(TOGG_BookmarksOnly, &ToggleSwitch::toggled, this, [this](bool on) {
        if (!m_showing)
            AppSettings::setBBookmarksOnly(on);
    });
    connect(TOGG_DemoMode, &ToggleSwitch::toggled, this, [this](bool on) {
        if (!m_showing)
            AppSettings::setBDemoMode(on);
    });
    connect(TOGG_SSLFirst, &ToggleSwitch::toggled, this, [this](bool on) {
        if (!m_showing)
            AppSettings::setBSSLFirst(on);
    });
    connect(TOGG_DiagnosticQuality, &ToggleSwitch::toggled, this, [this](bool on) {
        if (!m_showing)
            AppSettings::setBDiagnosticQuality(on);
    });
    // Goes through SPIN_changeSelection rather than a setter alone, because a new language must
    // also switch the texts of the application.
    connect(SPIN_Language, &SpinnerList::selectionChanged, this, [this](int index) {
        if (!m_showing)
            SPIN_changeSelection(index);
    });
    connect(BTN_ViderCache, &QPushButton::clicked, this, &SettingsView::BTN_ViderCache_clickHandler);
    // Settings to controls: a change made elsewhere shows as soon as it is made.
    connect(AppSettings::instance(), &AppSettings::propertyChanged, this,
            [this](const QString &name) { onSettingChanged(name); });

    retranslate();
    showSettings();
}

// The order of the rows is the language index used in the settings: 0 for English, 1 for French.
// showSettings, SPIN_changeSelection and the accessible names in the constructor rely on it.
QVariantList SettingsView::getLanguageIconList() {
    return {QVariantMap{{u"icon"_s, QIcon(u":/mirelo/icons/icon0.svg"_s)}},
            QVariantMap{{u"icon"_s, QIcon(u":/mirelo/icons/icon1.svg"_s)}}};
}

// Loads every control from AppSettings. A control added to this screen must be set between the two
// assignments of m_showing, or loading it would count as an edit.
void SettingsView::showSettings() {
    m_showing = true;
    const QString url = AppSettings::sServerURL();
    // A text that is already right is left alone, so a reload caused by another setting does not
    // disturb the field.
    if (TXT_Url->text() != url) {
        TXT_Url->setText(url);
        if (!url.isEmpty() && !TXT_Url->hasFocus())
            TXT_Url->setStyleNoWatermark();
    }
    TOGG_BookmarksOnly->setChecked(AppSettings::bBookmarksOnly());
    TOGG_DemoMode->setChecked(AppSettings::bDemoMode());
    TOGG_SSLFirst->setChecked(AppSettings::bSSLFirst());
    TOGG_DiagnosticQuality->setChecked(AppSettings::bDiagnosticQuality());
    // Any stored index other than 1 selects the first row: -1 or 7 both show English, and the
    // wheel never gets a row it lacks.
    SPIN_Language->setSelectedIndex(AppSettings::iLanguageIndex() == 1 ? 1 : 0);
    m_showing = false;
}

// Whichever setting changed, all controls are reloaded; the name only serves to spot the address.
void SettingsView::onSettingChanged(const QString &name) {
    // The address typed here comes back through the notifier; leave the field as the user has it.
    if (name == u"sServerURL"_s && TXT_Url->hasFocus())
        return;
    showSettings();
}

void SettingsView::onViewActivate() {
    VIEW_Settings_viewActivateHandler();
}

// The stored address is loaded first, so that the choice between caption and address is made on
// the current text.
void SettingsView::VIEW_Settings_viewActivateHandler() {
    showSettings();
    TXT_Url->SwitchToWatermarkIfNeeded();
    LABEL_Version->setText(AppVersion::number());
    if (DeviceInfo::current().isLargeScreen())
        adapterComposantsGrandeTaille();
}

// The locale is switched before the index is stored, so whoever reacts to the stored index already
// finds the new language in place. Index 1 gives fr_FR, anything else en_US.
void SettingsView::SPIN_changeSelection(int index) {
    LocalizedStrings::setLocaleChain({index == 1 ? u"fr_FR"_s : u"en_US"_s});
    AppSettings::setILanguageIndex(index);
}

void SettingsView::BTN_ViderCache_clickHandler() {
    // The image caches live in memory and end with the process; nothing stored is erased.
    // exit() ends the event loop at once (quit() would first ask the windows to close).
    QCoreApplication::exit(0);
}

// Runs at each activation on a large screen. It sets only absolute sizes, so repeating it changes
// nothing; keep it free of relative steps such as growing a font.
void SettingsView::adapterComposantsGrandeTaille() {
    m_largeLayout = true;
    for (QLabel *l : {LAB_Server, LAB_Bookmarks, LAB_DemoMode, LAB_Ssl, LAB_Diagnostic, LAB_Language}) {
        WidgetStyle::setPixelFont(l, 24);
        // The server caption is narrower to leave room for the wide field: 131 + 10 + 365 = 506
        // pixels, within the card's 660.
        l->setFixedWidth(l == LAB_Server ? 131 : 245);
    }
    // Replaces both the minimum of 120 and the maximum of 300 set in the constructor, so here the
    // field no longer shrinks with the card.
    TXT_Url->setFixedSize(365, 44);
    WidgetStyle::setPixelFont(TXT_Url, 22);
    for (ToggleSwitch *t : {TOGG_BookmarksOnly, TOGG_DemoMode, TOGG_SSLFirst, TOGG_DiagnosticQuality})
        t->setFixedSize(128, 46);
    SPIN_Language->setRowHeight(46);
    SPIN_Language->setFixedSize(128, 138);
    GRP_fond->setMaximumWidth(660);
    // With an alignment the card takes its preferred width, up to the maximum above, and is
    // centred instead of filling the row.
    m_body->setAlignment(GRP_fond, Qt::AlignHCenter);
    layout()->setContentsMargins(0, 0, 0, 0);
    WidgetStyle::setPixelFont(m_title, 28, true);
    WidgetStyle::setPixelFont(m_versionCaption, 20);
    WidgetStyle::setPixelFont(LABEL_Version, 20, true);
    WidgetStyle::setPixelFont(BTN_ViderCache, 22, true);
    BTN_ViderCache->setMinimumHeight(58);
}

// Uses nearly every widget without a null test, so the constructor calls it only once all of them
// exist. The language names on the wheel are left out, since each stays in its own language.
void SettingsView::retranslate() {
    m_title->setText(LocalizedStrings::text("UI_SETTINGS_TITLE"));
    LAB_Server->setText(LocalizedStrings::text("UI_SETTINGS_SERVER"));
    LAB_Bookmarks->setText(LocalizedStrings::text("UI_SETTINGS_BOOKMARKS"));
    LAB_DemoMode->setText(LocalizedStrings::text("UI_SETTINGS_DEMO"));
    LAB_Ssl->setText(LocalizedStrings::text("UI_SETTINGS_SSL"));
    LAB_Diagnostic->setText(LocalizedStrings::text("UI_SETTINGS_DIAGNOSTIC"));
    LAB_Language->setText(LocalizedStrings::text("UI_SETTINGS_LANGUAGE"));
    m_versionCaption->setText(LocalizedStrings::text("UI_SETTINGS_VERSION"));
    BTN_ViderCache->setText(LocalizedStrings::text("UI_SETTINGS_CLEAR_CACHE"));
    const QString on = LocalizedStrings::text("UI_TOGGLE_ON"), off = LocalizedStrings::text("UI_TOGGLE_OFF");
    for (ToggleSwitch *t : {TOGG_BookmarksOnly, TOGG_DemoMode, TOGG_SSLFirst, TOGG_DiagnosticQuality})
        t->setLabels(on, off);
    // The caption follows the language while it shows; over an address the rule keeps the text,
    // and a field the user is typing into takes it when the focus leaves.
    TXT_Url->setCaption(LocalizedStrings::text("UI_SETTINGS_SERVER_CAPTION"));
    if (TXT_Url->showsCaption() && !TXT_Url->hasFocus())
        TXT_Url->setStyleWatermark();
}

} // namespace mirelo
