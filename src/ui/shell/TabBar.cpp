#include "shell/TabBar.h"

#include "skins/Palette.h"
#include "utils/WidgetStyle.h"

#include <QButtonGroup>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QToolButton>

namespace mirelo {

namespace {
// The tab texts, under their icons, at the standard text size.
constexpr int kTextPixels = 12;
} // namespace

using namespace Qt::StringLiterals;

TabBar::TabBar(QWidget *parent)
    : QWidget(parent)
    , m_group(new QButtonGroup(this)) {
    setObjectName(u"TabBar"_s);
    setAttribute(Qt::WA_StyledBackground);
    applyHeight();
    setStyleSheet(Palette::styleSheet(u"#TabBar { background: @tabBar; border-top: 1px solid @tabBarEdge; }"
                                      "QToolButton { color: @tabInk; border: none; border-radius: 6px; "
                                      "padding: 2px 4px; background: transparent; }"
                                      "QToolButton:checked { color: @white; background: @tabSelected; }"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);
    m_group->setExclusive(false); // exclusiveness by hand, so that "no tab" can exist
    connect(m_group, &QButtonGroup::idClicked, this, [this](int id) { setCurrentIndex(id); });
}

void TabBar::applyHeight() {
    constexpr int kHeight = 64;
    setFixedHeight(kHeight + qRound((WidgetStyle::scaledPixels(kTextPixels) - kTextPixels) * 1.25));
}

void TabBar::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        applyHeight();
        // After the buttons took the new system size themselves.
        QMetaObject::invokeMethod(this, &TabBar::fitTexts, Qt::QueuedConnection);
    }
}

void TabBar::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    fitTexts();
}

void TabBar::fitTexts() {
    const int wanted = WidgetStyle::scaledPixels(kTextPixels);
    int size = wanted;
    for (int i = 0; i < count(); ++i) {
        QToolButton *b = button(i);
        if (b->text().isEmpty() || b->width() <= 0)
            continue;
        // The style's padding and frame either side of the text.
        constexpr int kChrome = 2 * 4 + 4;
        const int room = b->width() - kChrome;
        QFont f = b->font();
        f.setPixelSize(wanted);
        const int needed = QFontMetrics(f).horizontalAdvance(b->text());
        if (room > 0 && needed > room)
            size = qMin(size, qMax(kTextPixels, wanted * room / needed - 1));
    }
    for (int i = 0; i < count(); ++i) {
        QToolButton *b = button(i);
        if (b->font().pixelSize() != size) {
            QFont f = b->font();
            f.setPixelSize(size);
            b->setFont(f);
        }
    }
}

int TabBar::addTab(const QString &objectName, const QString &iconPath) {
    auto *b = new QToolButton(this);
    b->setObjectName(objectName);
    b->setCheckable(true);
    b->setIcon(QIcon(iconPath));
    b->setIconSize(QSize(30, 30));
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    WidgetStyle::setPixelSize(b, kTextPixels);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Four tabs share a narrow phone's width whatever the text size: their labels shrink into
    // it rather than widen the window past the screen.
    b->setMinimumWidth(40);
    const int index = count();
    m_group->addButton(b, index);
    layout()->addWidget(b);
    return index;
}

void TabBar::setTabText(int index, const QString &text) {
    if (QToolButton *b = button(index)) {
        b->setText(text);
        fitTexts();
    }
}

int TabBar::count() const {
    return int(m_group->buttons().size());
}

QToolButton *TabBar::button(int index) const {
    return qobject_cast<QToolButton *>(m_group->button(index));
}

int TabBar::currentIndex() const {
    return m_current;
}

void TabBar::setCurrentIndex(int index) {
    if (index < -1 || index >= count())
        index = -1;
    for (int i = 0; i < count(); ++i)
        button(i)->setChecked(i == index);
    if (m_current == index)
        return;
    m_current = index;
    emit currentChanged(index);
}

} // namespace mirelo
