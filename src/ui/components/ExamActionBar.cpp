#include "components/ExamActionBar.h"

#include "utils/Icons.h"
#include "utils/WidgetStyle.h"

#include <QLabel>
#include <QToolButton>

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
    title->setObjectName(u"LAB_Title"_s);
    title->setAlignment(Qt::AlignCenter);
    WidgetStyle::setPixelFont(title, 21, true);
    WidgetStyle::shrinkToFit(title);
    return title;
}

} // namespace mirelo
