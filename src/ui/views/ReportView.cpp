/*
 * Shows the report of one exam as plain or styled text, with a text size the reader can change.
 * The constructor builds both text areas hidden; onCreationComplete reads the payload, shows the
 * area that suits the text and sets the first size. The buttons and the slider both end in
 * changeTextSize, the one place that sets the fonts and m_textSize. A held button steps once at
 * once, then _pressTimer starts _zoomTimer, which repeats the step until the hold ends.
 */
#include "views/ReportView.h"

#include "components/DemoBadge.h"
#include "components/ExamActionBar.h"
#include "components/OfflineTextBrowser.h"
#include "shell/DeviceInfo.h"
#include "shell/ViewNavigator.h"
#include "skins/Palette.h"
#include "utils/Icons.h"
#include "utils/LocalizedStrings.h"
#include "utils/RepeatingTimer.h"
#include "utils/WidgetStyle.h"
#include "valueObjects/RecordJson.h"
#include "views/ExamPayload.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QSlider>
#include <QToolButton>

namespace mirelo {

using namespace Qt::StringLiterals;

ReportView::ReportView(QWidget *parent)
    : View(parent)
    , _pressTimer(new RepeatingTimer(PRESS_DELAY_MS, this))
    , _zoomTimer(new RepeatingTimer(ZOOM_REPEAT_MS, this)) {
    setObjectName(u"VIEW_Report"_s);
    setWindowTitle(u"Report X"_s);
    setTabBarVisible(false);
    setStyleSheet(Palette::styleSheet(
        u"#VIEW_Report { background: black; }"
        u"QLabel { color: white; }"
        u"QPlainTextEdit, QTextBrowser { background: black; color: white; border: none; }"
        u"QScrollBar:vertical { background: @scrollTrack; width: 8px; margin: 0; }"
        u"QScrollBar::handle:vertical { background: @scrollHandle; border-radius: 4px; min-height: 32px; }"
        u"QScrollBar::add-line, QScrollBar::sub-line { height: 0; width: 0; }"
        u"QScrollBar::add-page, QScrollBar::sub-page { background: none; }"_s +
        ExamActionBar::styleSheet()));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    QHBoxLayout *bar = ExamActionBar::addTo(layout, this);
    BTN_Back = ExamActionBar::iconButton(u"BTN_Back"_s, u"iconBack160"_s, this);
    m_title = ExamActionBar::titleLabel(this);
    bar->addWidget(BTN_Back);
    bar->addWidget(m_title, 1);
    // Keeps the title centred against the back button.
    bar->addSpacing(Icons::ICON_SIZE + 8);

    TXTA_Report = new QPlainTextEdit(this);
    TXTA_Report->setObjectName(u"TXTA_Report"_s);
    TXTA_Report->setReadOnly(true);
    TXTA_Report->setTextInteractionFlags(Qt::TextSelectableByMouse);
    TXTA_Report->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    TXTA_Report->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    TXTA_Report->document()->setDocumentMargin(12);
    TXTA_Report_Html = new OfflineTextBrowser(this);
    TXTA_Report_Html->setObjectName(u"TXTA_Report_Html"_s);
    // Selection only: as no link flag is set, a link in the report cannot be followed.
    TXTA_Report_Html->setTextInteractionFlags(Qt::TextSelectableByMouse);
    TXTA_Report_Html->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    TXTA_Report_Html->document()->setDocumentMargin(12);
    // Both areas have the same place and stretch; a hidden widget takes no room in a layout, so
    // the visible one fills it.
    layout->addWidget(TXTA_Report, 1);
    layout->addWidget(TXTA_Report_Html, 1);

    auto *zoomBar = new QHBoxLayout;
    zoomBar->setContentsMargins(8, 4, 8, 8);
    BTN_ZoomTextMoins = ExamActionBar::iconButton(u"BTN_ZoomTextMoins"_s, u"iconZoommoins160"_s, this);
    BTN_ZoomTextPlus = ExamActionBar::iconButton(u"BTN_ZoomTextPlus"_s, u"iconZoomplus160"_s, this);
    SLIDE_Zoom = new QSlider(Qt::Horizontal, this);
    SLIDE_Zoom->setObjectName(u"SLIDE_Zoom"_s);
    // The same bounds as in changeTextSize, so a value from the slider is never refused there.
    SLIDE_Zoom->setRange(FONT_SIZE_MIN, FONT_SIZE_MAX);
    SLIDE_Zoom->setSingleStep(1);
    SLIDE_Zoom->setPageStep(4);
    // The slider takes the focus by Tab, not by a click.
    SLIDE_Zoom->setFocusPolicy(Qt::TabFocus);
    zoomBar->addWidget(BTN_ZoomTextMoins);
    zoomBar->addWidget(SLIDE_Zoom, 1);
    zoomBar->addWidget(BTN_ZoomTextPlus);
    layout->addLayout(zoomBar);
    // Tab goes along the zoom bar as it is read: smaller, the slider, larger.
    QWidget::setTabOrder(BTN_ZoomTextMoins, SLIDE_Zoom);
    QWidget::setTabOrder(SLIDE_Zoom, BTN_ZoomTextPlus);

    // The zoom buttons act on pointer down; up and leaving are watched on both.
    connect(BTN_ZoomTextPlus, &QAbstractButton::pressed, this, &ReportView::BTN_ZoomTextPlus_clickHandler);
    connect(BTN_ZoomTextMoins, &QAbstractButton::pressed, this, &ReportView::BTN_ZoomTextMoins_clickHandler);
    connect(BTN_ZoomTextPlus, &QAbstractButton::released, this, &ReportView::BTN_ZoomText_mouseUpHandler);
    connect(BTN_ZoomTextMoins, &QAbstractButton::released, this, &ReportView::BTN_ZoomText_mouseUpHandler);
    // A button has no signal for the pointer leaving it, so eventFilter() watches for that.
    BTN_ZoomTextPlus->installEventFilter(this);
    BTN_ZoomTextMoins->installEventFilter(this);
    connect(SLIDE_Zoom, &QSlider::valueChanged, this, &ReportView::SLIDE_Zoom_changeHandler);
    connect(BTN_Back, &QAbstractButton::clicked, this, &ReportView::BTN_Back_clickHandler);
    // Escape goes back, as in the viewer.
    auto *escape =
        new QShortcut(QKeySequence(Qt::Key_Escape), this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &ReportView::BTN_Back_clickHandler);

    // Both areas start hidden; creation shows the one the report calls for.
    TXTA_Report->hide();
    TXTA_Report_Html->hide();
    retranslate();
}

ReportView::~ReportView() = default;

// Looks for the start of a tag in any letter case, without its closing bracket, so that attributes
// do not matter: "<p class=x>" matches "<P" and "<body>" matches "<B". "a < b" has a space after
// the sign and stays plain text.
bool ReportView::fnIsHtmlReport(const QString &text) {
    static const QStringList markers = {u"<A"_s, u"<B"_s, u"<BR"_s,     u"<EM"_s,
                                        u"<I"_s, u"<P"_s, u"<STRONG"_s, u"<U"_s};
    const QString upper = text.toUpper();
    for (const QString &m : markers)
        if (upper.contains(m))
            return true;
    return false;
}

// The result is in points, before the system's text scale is applied; a screen that matches
// neither entry gets 12.
int ReportView::fnInitialTextSize(int width, int height, int dpi) {
    const DeviceInfo device(width, height, dpi);
    if (device.matches(1536, 2048, 264))
        return 24;
    if (device.matches(768, 1024, 132))
        return 18;
    return 12;
}

// Without a valid payload both areas stay hidden and the title stays empty, but the text size and
// the timers are still set up.
void ReportView::onCreationComplete() {
    const QVariant payload = data();
    bool hideTabBar = true;
    if (payload.isValid()) {
        _examen = recordCast<Examen>(NamedFields::record(field(u"_examen"_s)));
        _titleView = ExamPayload::title(_examen);
        _tabBarVisibleOfPusher = NamedFields::field(field(u"_context"_s), u"_tabBarVisible"_s).toBool();
        hideTabBar = !_tabBarVisibleOfPusher;
        DemoBadge::setShown(
            this, DemoBadge::isDemoRoot(NamedFields::field(field(u"_context"_s), u"_sRootUrl"_s).toString()));

        // Both are hidden first, so that only the area chosen below can be visible.
        TXTA_Report->hide();
        TXTA_Report_Html->hide();
        const QString report = _examen ? _examen->m_sContenuCompteRendu().value_or(QString()) : QString();
        if (fnIsHtmlReport(report)) {
            TXTA_Report_Html->setHtml(report);
            TXTA_Report_Html->show();
        } else {
            TXTA_Report->setPlainText(report);
            TXTA_Report->show();
        }
    }
    m_title->setText(_titleView);
    if (hideTabBar)
        setTabBarVisible(false);

    // For example, 12 points at a text scale of 1.25 start at 15. The bounding matters because
    // changeTextSize refuses a size out of range, which would leave no starting size set.
    const DeviceInfo device = DeviceInfo::current();
    // The size for the screen, at the system's text size: larger when the user asked the system
    // for larger texts, within the bounds of the slider.
    changeZoomAndSlider(qBound(
        FONT_SIZE_MIN,
        qRound(fnInitialTextSize(device.width(), device.height(), device.dpi()) * WidgetStyle::textScale()),
        FONT_SIZE_MAX));

    // Unique, so that running this again does not connect twice; a doubled connection would make
    // each tick of _zoomTimer step two points.
    connect(_pressTimer, &RepeatingTimer::tick, this, &ReportView::zoomPressHandler, Qt::UniqueConnection);
    connect(_zoomTimer, &RepeatingTimer::tick, this, &ReportView::zoomHandler, Qt::UniqueConnection);
}

void ReportView::onViewActivate() {
    setTabBarVisible(false);
}

// The constructor calls this too, when no exam is known yet, so the title is left alone then. The
// three buttons must already exist.
void ReportView::retranslate() {
    if (_examen) { // "#Unknown" follows the language
        _titleView = ExamPayload::title(_examen);
        m_title->setText(_titleView);
    }
    BTN_Back->setToolTip(LocalizedStrings::text("UI_TIP_BACK"));
    BTN_ZoomTextPlus->setToolTip(LocalizedStrings::text("UI_TIP_TEXT_LARGER"));
    BTN_ZoomTextMoins->setToolTip(LocalizedStrings::text("UI_TIP_TEXT_SMALLER"));
}

// A size out of range is refused, not clamped: nothing changes and the caller gets false. The
// hidden area is set as well, so both always have the same size.
bool ReportView::changeTextSize(int size) {
    if (size < FONT_SIZE_MIN || size > FONT_SIZE_MAX)
        return false;
    m_textSize = size;
    for (QWidget *area : {static_cast<QWidget *>(TXTA_Report), static_cast<QWidget *>(TXTA_Report_Html)}) {
        // Changing a copy of the area's own font keeps its family and weight.
        QFont f = area->font();
        f.setPointSize(size);
        area->setFont(f);
    }
    // The styled area lays its document out in the document's own default font.
    TXTA_Report_Html->document()->setDefaultFont(TXTA_Report_Html->font());
    return true;
}

// Moves the slider only when the size was accepted, so the two cannot drift apart. Without the
// blocker, setValue() would come back through SLIDE_Zoom_changeHandler and set the fonts a second
// time.
void ReportView::changeZoomAndSlider(int size) {
    if (changeTextSize(size)) {
        const QSignalBlocker block(SLIDE_Zoom);
        SLIDE_Zoom->setValue(size);
    }
}

// One point for each step; at either bound the step is refused and the size stays.
void ReportView::step(int direction) {
    changeZoomAndSlider(m_textSize + direction);
}

// The first step comes with the press itself, so a short tap changes the size by exactly one
// point. _buttonPressed tells zoomHandler which way to go on.
void ReportView::pressButton(QAbstractButton *button, int direction) {
    _pressTimer->start();
    _buttonPressed = button;
    step(direction);
}

void ReportView::BTN_ZoomTextPlus_clickHandler() {
    pressButton(BTN_ZoomTextPlus, +1);
}

void ReportView::BTN_ZoomTextMoins_clickHandler() {
    pressButton(BTN_ZoomTextMoins, -1);
}

// Ends a hold however it ends: by release, by the pointer leaving the button, or by going back.
// Both timers must stop, as the hold may end before or after the repeat has begun.
void ReportView::BTN_ZoomText_mouseUpHandler() {
    _pressTimer->stop();
    _zoomTimer->stop();
    _buttonPressed = nullptr;
}

// The button has been held for PRESS_DELAY_MS, so the repeat begins.
void ReportView::zoomPressHandler() {
    _zoomTimer->start();
}

// With no button held neither branch applies, so a late tick changes nothing.
void ReportView::zoomHandler() {
    if (_buttonPressed == BTN_ZoomTextPlus)
        step(+1);
    else if (_buttonPressed == BTN_ZoomTextMoins)
        step(-1);
}

// Sets the text only; the slider already stands at this value.
void ReportView::SLIDE_Zoom_changeHandler(int value) {
    changeTextSize(value);
}

// Escape can arrive while a zoom button is held, so the hold is ended before the view is popped.
void ReportView::BTN_Back_clickHandler() {
    BTN_ZoomText_mouseUpHandler();
    if (navigator())
        navigator()->popView();
}

// Both timers get the same clock, so the delay and the repeat follow one time.
void ReportView::setClock(ManualClock *clock) {
    _pressTimer->setClock(clock);
    _zoomTimer->setClock(clock);
}

bool ReportView::eventFilter(QObject *watched, QEvent *event) {
    if (watched == BTN_ZoomTextPlus || watched == BTN_ZoomTextMoins) {
        auto *button = static_cast<QAbstractButton *>(watched);
        if (event->type() == QEvent::Leave) {
            BTN_ZoomText_mouseUpHandler();
        } else if (event->type() == QEvent::MouseMove && _buttonPressed) {
            // While a button is held the pointer is grabbed, so leaving shows up as a move outside.
            const auto *me = static_cast<QMouseEvent *>(event);
            // The position and rect() are both in the button's own coordinates, so they compare
            // directly.
            if (!button->rect().contains(me->position().toPoint()))
                BTN_ZoomText_mouseUpHandler();
        }
    }
    // The filter only watches: it passes the event on to the base class after acting on it, and
    // does not swallow it itself.
    return View::eventFilter(watched, event);
}

} // namespace mirelo
