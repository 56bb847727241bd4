/*
 * Builds a screen's action bar in separate steps: the frame with its row, the buttons and title to
 * put on that row, and the style rules. The static functions keep no state. The object name that
 * addTo() gives the frame is what the style rules select on, so the two must change together.
 */
#include "components/ExamActionBar.h"

#include "skins/Palette.h"
#include "utils/Icons.h"
#include "utils/WidgetStyle.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace mirelo {

using namespace Qt::StringLiterals;

QToolButton *ExamActionBar::iconButton(const QString &name, const QString &icon, QWidget *parent) {
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setIcon(Icons::icon(icon));
    b->setIconSize(QSize(Icons::ICON_SIZE, Icons::ICON_SIZE));
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::TabFocus);
    return b;
}

QLabel *ExamActionBar::titleLabel(QWidget *parent) {
    auto *title = new QLabel(parent);
    title->setTextFormat(Qt::PlainText);
    title->setObjectName(u"LAB_Title"_s);
    title->setAlignment(Qt::AlignCenter);
    WidgetStyle::setPixelFont(title, 21, true);
    WidgetStyle::shrinkToFit(title);
    return title;
}

// The bar is appended to the layout, so it comes out at the top only if nothing was added to
// screenLayout before.
QHBoxLayout *ExamActionBar::addTo(QVBoxLayout *screenLayout, QWidget *screen) {
    auto *actionBar = new QFrame(screen);
    actionBar->setObjectName(u"GRP_ActionBar"_s);
    auto *row = new QHBoxLayout(actionBar);
    row->setContentsMargins(4, 4, 4, 4);
    screenLayout->addWidget(actionBar);
    return row;
}

QString ExamActionBar::styleSheet() {
    // The QToolButton rules are not limited to the bar: they reach each tool button below the
    // widget that gets this sheet.
    return Palette::styleSheet(u"#GRP_ActionBar { background: @viewerBar; }"
                               u"#GRP_ActionBar QLabel { color: white; }"
                               u"QToolButton { border: none; background: transparent; padding: 4px; }"
                               u"QToolButton:pressed { background: @viewerBarPressed; border-radius: 4px; }");
}

} // namespace mirelo
