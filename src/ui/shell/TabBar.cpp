/*
 * Builds a row of checkable tool buttons and keeps one selection across taps, keys and assistive
 * technologies. All three routes end in setCurrentIndex(), which sets the checked states, reports
 * them to accessibility, moves the Tab stop and emits currentChanged() when the index differs.
 * Button order in m_buttons is the tab index, and m_current holds the selected one or -1. Label
 * size is worked out separately by fitTexts(), run again on resize, font change and new text, so
 * that the labels share one size. An accessibility factory, installed by the first bar built,
 * describes the bar and its buttons.
 */
#include "shell/TabBar.h"

#include "skins/Palette.h"
#include "utils/WidgetStyle.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QToolButton>

namespace mirelo {

using namespace Qt::StringLiterals;

namespace {
// The tab texts, under their icons, at the standard text size.
constexpr int kTextPixels = 12;

// Gives nullptr for a button whose direct parent is not a TabBar, which is how tabFactory() tells
// tabs from other tool buttons.
TabBar *barOf(QObject *object) {
    return object ? qobject_cast<TabBar *>(object->parent()) : nullptr;
}

// The bar as assistive technologies see it: a page tab list.
class AccessibleTabList : public QAccessibleWidget {
public:
    explicit AccessibleTabList(QWidget *w)
        : QAccessibleWidget(w, QAccessible::PageTabList) {}
};

// One tab: a page tab, selected while its screen is shown. Its press action selects it, as a tap
// does; it has no toggle action, which would check it without showing its screen.
class AccessibleTab : public QAccessibleWidget {
public:
    explicit AccessibleTab(QWidget *w)
        : QAccessibleWidget(w, QAccessible::PageTab) {}

    // The base class describes a checkable button, so its check flags are cleared and the same
    // fact is reported as selection.
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = false;
        s.checked = false;
        s.selectable = true;
        s.selected = button()->isChecked();
        return s;
    }
    // An accessible name set on the button wins; the visible label stands in when there is none.
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return button()->text();
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString &actionName) override {
        if (actionName != pressAction()) {
            QAccessibleWidget::doAction(actionName);
            return;
        }
        // Going through the bar rather than clicking the button keeps the selection, Tab stop and
        // signal in step. A disabled tab ignores the press.
        TabBar *bar = barOf(object());
        const int index = bar ? bar->indexOf(widget()) : -1;
        if (index >= 0 && widget()->isEnabled())
            bar->setCurrentIndex(index);
    }
    QStringList keyBindingsForAction(const QString &actionName) const override {
        return actionName == pressAction() ? QStringList{u"Space"_s} : QStringList();
    }

private:
    QToolButton *button() const { return static_cast<QToolButton *>(widget()); }
};

// Qt asks for an object by class name, moving up to its base classes. Returning nullptr leaves
// other objects, including tool buttons outside a bar, to their usual interface.
QAccessibleInterface *tabFactory(const QString &className, QObject *object) {
    if (className == u"mirelo::TabBar"_s && qobject_cast<TabBar *>(object))
        return new AccessibleTabList(static_cast<QWidget *>(object));
    if (className == u"QToolButton"_s && barOf(object))
        return new AccessibleTab(static_cast<QWidget *>(object));
    return nullptr;
}
} // namespace

TabBar::TabBar(QWidget *parent)
    : QWidget(parent) {
    // The factory is global to the process, so the static initializer installs it once however
    // many bars are created.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(tabFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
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
}

void TabBar::applyHeight() {
    constexpr int kHeight = 64;
    // Grows by 1.25 pixels for each pixel of text above the standard. With text scaled to 20: 64 +
    // qRound(8 * 1.25) = 74.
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

// The first pass finds the size that suits the tightest label, the second applies it to every
// button. Measuring starts from the wanted size, not the current font, so labels can grow back
// when room returns.
void TabBar::fitTexts() {
    const int wanted = WidgetStyle::scaledPixels(kTextPixels);
    int size = wanted;
    for (int i = 0; i < count(); ++i) {
        QToolButton *b = button(i);
        if (b->text().isEmpty() || b->width() <= 0)
            continue;
        // The style's padding and frame either side of the text.
        constexpr int kChrome = 2 * 4 + 4;
        // The 2 * 4 in kChrome matches the horizontal padding in the constructor's style sheet;
        // change them together.
        const int room = b->width() - kChrome;
        QFont f = b->font();
        f.setPixelSize(wanted);
        const int needed = QFontMetrics(f).horizontalAdvance(b->text());
        // Scales in proportion, less one pixel because text width does not follow the size
        // exactly. With wanted 20, a width of 92 leaves room 80; a label needing 100 gives 20 * 80
        // / 100 - 1 = 15. At the kTextPixels floor a label may still exceed its room.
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
    // Read before the append, when the count equals the new button's index.
    const int index = count();
    m_buttons.append(b);
    layout()->addWidget(b);
    // Lets the bar see the arrow keys before the button handles them.
    b->installEventFilter(this);
    // A tap (or Space on the focused tab) selects it; a tap on the selected tab keeps it selected.
    connect(b, &QToolButton::clicked, this, [this, b] { setCurrentIndex(indexOf(b)); });
    // Adding a tab selects nothing, but the first one added becomes the Tab stop so the keyboard
    // can reach the bar.
    updateTabStop();
    return index;
}

void TabBar::setTabText(int index, const QString &text) {
    if (QToolButton *b = button(index)) {
        b->setText(text);
        fitTexts();
    }
}

int TabBar::count() const {
    return int(m_buttons.size());
}

// Returns nullptr outside the range, which makes setTabText() ignore a bad index.
QToolButton *TabBar::button(int index) const {
    return index >= 0 && index < count() ? m_buttons.at(index) : nullptr;
}

int TabBar::indexOf(const QWidget *button) const {
    for (int i = 0; i < count(); ++i)
        if (m_buttons.at(i) == button)
            return i;
    return -1;
}

int TabBar::currentIndex() const {
    return m_current;
}

// An index out of range clears the selection, as -1 does.
void TabBar::setCurrentIndex(int index) {
    if (index < -1 || index >= count())
        index = -1;
    for (int i = 0; i < count(); ++i) {
        QToolButton *b = button(i);
        const bool selected = i == index;
        // Compares with the button itself, not m_current, because a click has already toggled it.
        // A tap on the selected tab unchecks it, and this loop checks it again.
        if (b->isChecked() == selected)
            continue;
        b->setChecked(selected);
        // The flag names the state that changed, not its new value, so it is set for the
        // deselected tab too.
        QAccessible::State changed;
        changed.selected = true;
        QAccessibleStateChangeEvent ev(b, changed);
        QAccessible::updateAccessibility(&ev);
    }
    // Must come after the loop: returning earlier would leave a tapped selected tab unchecked.
    if (m_current == index)
        return;
    // Stored before the next two calls, since updateTabStop() reads it and slots may ask for
    // currentIndex().
    m_current = index;
    updateTabStop();
    emit currentChanged(index);
}

void TabBar::updateTabStop() {
    const int stop = m_current >= 0 ? m_current : 0;
    for (int i = 0; i < count(); ++i)
        button(i)->setFocusPolicy(i == stop ? Qt::TabFocus : Qt::NoFocus);
}

bool TabBar::eventFilter(QObject *watched, QEvent *event) {
    const int index = indexOf(qobject_cast<QWidget *>(watched));
    if (index < 0 || event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    // Arrow keys may carry the keypad modifier, so it is disregarded; combinations such as
    // Ctrl+Left are left alone.
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return QWidget::eventFilter(watched, event);
    int to = -1;
    switch (key->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        // Adding count() - 1 steps back without going negative: from tab 0 of 4, (0 + 3) % 4 = 3.
        // The count is not zero here, since the key came from a tab.
        to = (index + count() - 1) % count();
        break;
    case Qt::Key_Right:
    case Qt::Key_Down:
        to = (index + 1) % count();
        break;
    case Qt::Key_Home:
        to = 0;
        break;
    case Qt::Key_End:
        to = count() - 1;
        break;
    default:
        return QWidget::eventFilter(watched, event);
    }
    // The arrows select as they move: the tab with the focus is the one whose screen shows.
    setCurrentIndex(to);
    // Selecting moves the Tab stop but not the focus, so the focus follows here. Returning true
    // keeps the button from handling the key as well.
    button(to)->setFocus(Qt::TabFocusReason);
    return true;
}

} // namespace mirelo
