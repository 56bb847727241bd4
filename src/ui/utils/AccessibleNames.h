// AccessibleNames: the accessible name and description of every control, from the catalogue by
// control name: "A11Y_<name>" for the name and "A11Y_<name>_DESC" for the description (a name
// ending in digits, as IMG_Serie2, also finds the entry without them; "A11Y_<screen>_<name>" and
// "A11Y_<parent>_<name>" say it for one screen or one compound control). Given to each widget when
// it is first shown and again at every language change, so that screen readers and the keyboard
// user hear words rather than code names. A name or description a screen set itself is kept.
// UI thread only.
#pragma once

#include <QObject>

class QWidget;

namespace mirelo {

class AccessibleNames : public QObject {
    Q_OBJECT
public:
    // Watches the whole application from now on; widgets already shown are named at once.
    static void install();
    static bool isInstalled();

    // Names one widget now (nothing for a widget without a catalogue entry).
    static void apply(QWidget *widget);
    // The catalogue keys of a control name.
    static QString nameKey(const QString &controlName);
    static QString descriptionKey(const QString &controlName);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    AccessibleNames();
    void applyAll();
};

} // namespace mirelo
