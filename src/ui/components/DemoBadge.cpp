#include "components/DemoBadge.h"

#include "skins/Palette.h"
#include "utils/LocalizedStrings.h"
#include "utils/WidgetStyle.h"

#include <QEvent>

namespace mirelo {

using namespace Qt::StringLiterals;

namespace {
constexpr int kMargin = 8;
}

DemoBadge::DemoBadge(QWidget *view)
    : QLabel(view) {
    setObjectName(u"LABEL_Demo"_s);
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignCenter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setStyleSheet(
        Palette::styleSheet(u"color: @demoBadgeInk; background: @demoBadge; "
                            "border: 1px solid @demoBadgeInk; border-radius: 4px; padding: 2px 8px;"));
    WidgetStyle::setPixelFont(this, 13, true);
    view->installEventFilter(this);
    connect(LocalizedStrings::instance(), &LocalizedStrings::localeChanged, this, &DemoBadge::retranslate);
    retranslate();
}

DemoBadge *DemoBadge::of(const QWidget *view) {
    return view ? view->findChild<DemoBadge *>(u"LABEL_Demo"_s, Qt::FindDirectChildrenOnly) : nullptr;
}

bool DemoBadge::isDemoRoot(const QString &rootUrl) {
    return rootUrl == u"samples"_s;
}

void DemoBadge::setShown(QWidget *view, bool shown) {
    if (!view)
        return;
    DemoBadge *badge = of(view);
    if (!badge) {
        if (!shown)
            return;
        badge = new DemoBadge(view);
    }
    badge->setVisible(shown);
    if (shown)
        badge->place();
}

void DemoBadge::retranslate() {
    setText(LocalizedStrings::text("UI_DEMO_BADGE"));
    adjustSize();
    place();
}

void DemoBadge::place() {
    QWidget *view = parentWidget();
    if (!view)
        return;
    adjustSize();
    // Under the screen's action bar: the light screens' or the exam screens'.
    int top = kMargin;
    for (const char *name : {"ActionBar", "GRP_ActionBar"}) {
        if (const QWidget *bar = view->findChild<QWidget *>(QString::fromLatin1(name));
            bar && bar->isVisible()) {
            top = bar->mapTo(view, QPoint(0, bar->height())).y() + kMargin;
            break;
        }
    }
    // On the viewer, under the series' description, which the badge must not hide, and in the
    // middle: the corners of the picture hold the download's progress and the overlay.
    int left = qMax(0, view->width() - width() - kMargin);
    if (const QWidget *line = view->findChild<QWidget *>(u"LAB_DescriptionSerie"_s);
        line && line->isVisible()) {
        top = line->mapTo(view, QPoint(0, line->height())).y() + kMargin;
        left = qMax(0, (view->width() - width()) / 2);
    }
    // On the exam list, on the line of the count rather than over the first row.
    if (const QWidget *count = view->findChild<QWidget *>(u"LAB_nbExam"_s); count && count->isVisible())
        top = count->mapTo(view, count->rect().center()).y() - height() / 2;
    move(left, qMax(0, top));
    raise();
}

bool DemoBadge::eventFilter(QObject *watched, QEvent *event) {
    if (watched == parentWidget() && isVisible()) {
        switch (event->type()) {
        case QEvent::Resize:
        case QEvent::LayoutRequest:
        case QEvent::Show:
        case QEvent::ChildAdded:
            place();
            break;
        default:
            break;
        }
    }
    return QLabel::eventFilter(watched, event);
}

} // namespace mirelo
