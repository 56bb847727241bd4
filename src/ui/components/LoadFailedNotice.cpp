/*
 * Shows a card centred over a view with a failure's reason and a button that pops the exam screens
 * off the navigator's stack. Each view has at most one card made through showOver, found again by
 * its object name and reused after hiding. Showing it stores the raw reason, then retranslate
 * builds the texts and place fits the card to them. A locale change repeats that from the stored
 * reason, while a resize of the view only places the card again.
 */
#include "components/LoadFailedNotice.h"

#include "shell/Transition.h"
#include "shell/View.h"
#include "shell/ViewNavigator.h"
#include "skins/Palette.h"
#include "utils/FailureReason.h"
#include "utils/LocalizedStrings.h"
#include "utils/WidgetStyle.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace mirelo {

using namespace Qt::StringLiterals;

namespace {
constexpr int kMargin = 16;

// The failure in a few words: addresses and file paths say nothing to the person and cannot
// wrap, so they are left out ("no such file: /.../1_1.2.840....jpg" reads "no such file").
QString shortReason(const QString &reason) {
    QStringList kept;
    // Long words go too, since a word without blanks cannot wrap and would not fit a narrow card.
    for (const QString &word : reason.split(u' ', Qt::SkipEmptyParts))
        if (!word.contains(u'/') && word.size() <= 30)
            kept << word;
    QString text = kept.join(u' ').trimmed();
    // Dropping a path can leave its introducing colon or comma at the end. The result may be
    // empty, which retranslate handles.
    while (text.endsWith(u':') || text.endsWith(u','))
        text.chop(1);
    return text;
}

bool isExamScreen(const QString &viewName) {
    return viewName == u"VIEW_StudyBoard"_s || viewName == u"VIEW_SerieContainer"_s ||
           viewName == u"VIEW_Report"_s;
}
} // namespace

LoadFailedNotice::LoadFailedNotice(View *view)
    : QFrame(view)
    , m_view(view)
    , m_text(new QLabel(this))
    , m_back(new QPushButton(this)) {
    // The style sheet's selector and the lookup in of() both depend on this name.
    setObjectName(u"GRP_LoadFailed"_s);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(Palette::styleSheet(
        u"#GRP_LoadFailed { background: @paper; border: 2px solid @paperBorder; border-radius: 10px; }"
        "#LAB_LoadFailed { color: @paperInk; background: transparent; }"
        "#BTN_BackToList { color: @white; font-weight: bold; border: 1px solid @primaryBorder; "
        "border-radius: 8px; background: @primaryButton; padding: 8px 16px; }"
        "#BTN_BackToList:pressed { background: @primaryPressed; }"));
    m_text->setObjectName(u"LAB_LoadFailed"_s);
    // The reason is shown literally, even if it contains something that looks like markup.
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setAlignment(Qt::AlignCenter);
    WidgetStyle::setPixelFont(m_text, 16);
    m_back->setObjectName(u"BTN_BackToList"_s);
    WidgetStyle::setPixelFont(m_back, 16, true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(12);
    layout->addWidget(m_text);
    layout->addWidget(m_back, 0, Qt::AlignHCenter);
    m_transition = new SlideTransition(SlideTransition::Direction::Right, this);
    connect(m_back, &QPushButton::clicked, this, &LoadFailedNotice::goBack);
    connect(LocalizedStrings::instance(), &LocalizedStrings::localeChanged, this,
            &LoadFailedNotice::retranslate);
    view->installEventFilter(this);
}

LoadFailedNotice *LoadFailedNotice::of(const View *view) {
    // Direct children only, so a card belonging to a view nested inside this one is not taken for
    // its own.
    return view ? view->findChild<LoadFailedNotice *>(u"GRP_LoadFailed"_s, Qt::FindDirectChildrenOnly)
                : nullptr;
}

LoadFailedNotice *LoadFailedNotice::showOver(View *view, const QString &reason) {
    if (!view)
        return nullptr;
    LoadFailedNotice *notice = of(view);
    if (!notice)
        notice = new LoadFailedNotice(view);
    // The reason must be set before retranslate reads it, and retranslate also sizes the card, so
    // it appears in its final place. Raising it puts it above siblings added since it was made.
    notice->m_reason = reason;
    notice->retranslate();
    notice->show();
    notice->raise();
    return notice;
}

void LoadFailedNotice::hideOver(View *view) {
    if (LoadFailedNotice *notice = of(view))
        notice->hide();
}

int LoadFailedNotice::examScreensOnTop() const {
    const ViewNavigator *nav = m_view->navigator();
    if (!nav)
        return 0;
    int count = 0;
    // Counting stops at the first other screen and never includes index 0, so popping this many
    // leaves at least the bottom view. With a search screen at 1 and exam screens at 2 and 3, the
    // count is 2.
    for (int i = nav->length() - 1; i > 0 && isExamScreen(nav->viewNameAt(i)); --i)
        ++count;
    return count;
}

QString LoadFailedNotice::reason() const {
    return shortReason(FailureReason::localized(m_reason));
}

void LoadFailedNotice::retranslate() {
    const QString said = reason();
    const QString reason = said.isEmpty() ? LocalizedStrings::text("UI_IMAGE_FAILED") : said;
    m_text->setText(LocalizedStrings::text("UI_PICTURES_FAILED").arg(reason));
    const ViewNavigator *nav = m_view->navigator();
    // Index of the view that going back uncovers: with 4 views and 2 exam screens on top, 4 - 1 -
    // 2 = 1. Without a navigator the button gets the sign-in wording.
    const int below = nav ? nav->length() - 1 - examScreensOnTop() : 0;
    const bool list = nav && below > 0 && nav->viewNameAt(below) == u"VIEW_StudySearch"_s;
    m_back->setText(LocalizedStrings::text(list ? "UI_BACK_TO_LIST" : "UI_BACK_TO_SIGNIN"));
    place();
}

void LoadFailedNotice::place() {
    // A view 360 wide gives 360 - 32 = 328, unless the scaled 420 is smaller; 120 is the floor.
    // The height is asked for at this width because the text wraps, so the texts must be set
    // first.
    const int width = qMax(120, qMin(m_view->width() - 2 * kMargin, WidgetStyle::scaledPixels(420)));
    const int height =
        layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : sizeHint().height();
    setGeometry((m_view->width() - width) / 2, qMax(0, (m_view->height() - height) / 2), width, height);
}

void LoadFailedNotice::goBack() {
    if (ViewNavigator *nav = m_view->navigator())
        nav->popViews(examScreensOnTop(), m_transition);
}

bool LoadFailedNotice::eventFilter(QObject *watched, QEvent *event) {
    // A hidden card skips resizes; showOver places it afresh before showing it.
    if (watched == m_view && event->type() == QEvent::Resize && isVisible())
        place();
    return QFrame::eventFilter(watched, event);
}

} // namespace mirelo
