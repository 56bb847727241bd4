#include "utils/AccessibleNames.h"

#include "components/SpinnerList.h"
#include "utils/LocalizedStrings.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QRegularExpression>
#include <QSlider>
#include <QWidget>

namespace mirelo {

using namespace Qt::StringLiterals;

namespace {
AccessibleNames *s_instance = nullptr;

// Properties that remember what we set, so that a later language change replaces our text and
// never one the screen set itself.
constexpr const char *kOurName = "_mireloAccessibleName";
constexpr const char *kOurDescription = "_mireloAccessibleDescription";

QString lookUp(const QString &key) {
    return LocalizedStrings::text(key);
}

// The screen a widget is on: its nearest ancestor named as a screen.
QString screenOf(const QWidget *widget) {
    for (const QWidget *w = widget->parentWidget(); w; w = w->parentWidget()) {
        if (w->objectName().startsWith(u"VIEW_"_s))
            return w->objectName();
    }
    return {};
}

// The entry of a control, the most particular first: under its parent's name (the parts of a
// compound control, as the check box of a date field), under its screen's name (a control whose
// meaning depends on the screen), on its own, and on its own without trailing digits.
QString entry(const QWidget *widget, bool description) {
    auto keyOf = [description](const QString &n) {
        return description ? AccessibleNames::descriptionKey(n) : AccessibleNames::nameKey(n);
    };
    const QString controlName = widget->objectName();
    QStringList candidates;
    if (const QWidget *parent = widget->parentWidget(); parent && !parent->objectName().isEmpty())
        candidates << parent->objectName() + u'_' + controlName;
    if (const QString screen = screenOf(widget); !screen.isEmpty())
        candidates << screen + u'_' + controlName;
    candidates << controlName;
    static const QRegularExpression digits(u"\\d+$"_s);
    QString stem = controlName;
    stem.remove(digits);
    if (stem != controlName && !stem.isEmpty())
        candidates << stem;
    for (const QString &c : std::as_const(candidates)) {
        const QString text = lookUp(keyOf(c));
        if (!text.isEmpty())
            return text;
    }
    return {};
}
// The roles that a widget's class does not say: titles are headings, the logo, the ribbon and the
// halo are decoration (hidden from readers), the language chooser is a combo box whose value is
// the language, and the three screens that take the keyboard themselves are a board (a group of
// series), an image (the viewer) and a form (the search form).
class RoleOverride : public QAccessibleWidget {
public:
    RoleOverride(QWidget *w, QAccessible::Role role, bool hidden = false)
        : QAccessibleWidget(w, role)
        , m_hidden(hidden) {}
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        if (m_hidden)
            s.invisible = true;
        return s;
    }
    QString text(QAccessible::Text t) const override {
        if (const auto *label = qobject_cast<const QLabel *>(widget());
            label && t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return label->text();
        if (const auto *spinner = qobject_cast<const SpinnerList *>(widget())) {
            const QString value = spinnerValue(spinner);
            if (t == QAccessible::Value)
                return value;
            if (t == QAccessible::Name && !value.isEmpty())
                return QAccessibleWidget::text(t) + u": "_s + value;
        }
        return QAccessibleWidget::text(t);
    }
    int childCount() const override {
        // A combo box's rows and a picture's inside are not for the reader.
        return m_hidden || qobject_cast<const SpinnerList *>(widget()) ? 0 : QAccessibleWidget::childCount();
    }

private:
    static QString spinnerValue(const SpinnerList *spinner) {
        const QWidget *row = spinner->rendererAt(spinner->selectedIndex());
        return row ? row->accessibleName() : QString();
    }
    bool m_hidden;
};

// The viewer's slider counts the images from 1 to n, as the tip under it does ("3/24"), while the
// widget counts from 0.
class ImageSlider : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit ImageSlider(QSlider *slider)
        : QAccessibleWidget(slider, QAccessible::Slider) {}
    void *interface_cast(QAccessible::InterfaceType t) override {
        return t == QAccessible::ValueInterface ? static_cast<QAccessibleValueInterface *>(this)
                                                : QAccessibleWidget::interface_cast(t);
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value)
            return u"%1/%2"_s.arg(slider()->value() + 1).arg(slider()->maximum() + 1);
        return QAccessibleWidget::text(t);
    }
    QVariant currentValue() const override { return slider()->value() + 1; }
    void setCurrentValue(const QVariant &value) override { slider()->setValue(value.toInt() - 1); }
    QVariant maximumValue() const override { return slider()->maximum() + 1; }
    QVariant minimumValue() const override { return slider()->minimum() + 1; }
    QVariant minimumStepSize() const override { return 1; }

private:
    QSlider *slider() const { return static_cast<QSlider *>(widget()); }
};

QAccessibleInterface *roleFactory(const QString &className, QObject *object) {
    auto *w = qobject_cast<QWidget *>(object);
    if (!w || className != QLatin1String(object->metaObject()->className()))
        return nullptr; // once per object, for its own class
    const QString name = object->objectName();
    if (qobject_cast<QLabel *>(w) && (name == u"LABEL_Title"_s || name == u"LAB_Title"_s))
        return new RoleOverride(w, QAccessible::Heading);
    if (name == u"IMG_logoOstrel"_s || name == u"IMG_ruban"_s || name == u"IMG_halo"_s)
        return new RoleOverride(w, QAccessible::Graphic, true);
    if (qobject_cast<SpinnerList *>(w))
        return new RoleOverride(w, QAccessible::ComboBox);
    if (auto *slider = qobject_cast<QSlider *>(w); slider && name == u"SLIDE_Image"_s)
        return new ImageSlider(slider);
    if (name == u"VIEW_StudyBoard"_s)
        return new RoleOverride(w, QAccessible::Grouping);
    if (name == u"VIEW_SerieContainer"_s)
        return new RoleOverride(w, QAccessible::Graphic);
    if (name == u"scroller_searchView"_s)
        return new RoleOverride(w, QAccessible::Form);
    return nullptr;
}
} // namespace

AccessibleNames::AccessibleNames()
    : QObject(qApp) {
    qApp->installEventFilter(this);
    connect(LocalizedStrings::instance(), &LocalizedStrings::localeChanged, this, &AccessibleNames::applyAll);
}

void AccessibleNames::install() {
    if (s_instance || !qApp)
        return;
    QAccessible::installFactory(roleFactory);
    s_instance = new AccessibleNames;
    s_instance->applyAll();
}

bool AccessibleNames::isInstalled() {
    return s_instance != nullptr;
}

QString AccessibleNames::nameKey(const QString &controlName) {
    return u"A11Y_"_s + controlName;
}

QString AccessibleNames::descriptionKey(const QString &controlName) {
    return u"A11Y_"_s + controlName + u"_DESC"_s;
}

void AccessibleNames::apply(QWidget *widget) {
    const QString controlName = widget->objectName();
    if (controlName.isEmpty())
        return;
    // A button's visible text is its name: what the user sees is what he can say.
    const auto *button = qobject_cast<const QAbstractButton *>(widget);
    const bool visibleText = button && !button->text().trimmed().isEmpty();
    const QString name = visibleText ? QString() : entry(widget, false);
    if (!name.isEmpty() && (widget->accessibleName().isEmpty() ||
                            widget->accessibleName() == widget->property(kOurName).toString())) {
        widget->setAccessibleName(name);
        widget->setProperty(kOurName, name);
    }
    const QString description = entry(widget, true);
    if (!description.isEmpty() &&
        (widget->accessibleDescription().isEmpty() ||
         widget->accessibleDescription() == widget->property(kOurDescription).toString())) {
        widget->setAccessibleDescription(description);
        widget->setProperty(kOurDescription, description);
    }
}

bool AccessibleNames::eventFilter(QObject *watched, QEvent *event) {
    // Polish comes once per widget, just before it is first shown: every control gets its
    // texts before a screen reader can meet it.
    if (event->type() == QEvent::Polish && watched->isWidgetType())
        apply(static_cast<QWidget *>(watched));
    return QObject::eventFilter(watched, event);
}

void AccessibleNames::applyAll() {
    const QWidgetList widgets = QApplication::allWidgets();
    for (QWidget *w : widgets)
        apply(w);
}

} // namespace mirelo
