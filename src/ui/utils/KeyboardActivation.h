// KeyboardActivation: on a desktop keyboard, Enter and Return press the button that has the
// focus, as Space does, so that every screen can be used with the keyboard alone. While the
// alert is open the keys are the alert's. UI thread only.
#pragma once

#include <QObject>

namespace mirelo {

class KeyboardActivation : public QObject {
    Q_OBJECT
public:
    // Watches the whole application from now on. Idempotent.
    static void install();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    KeyboardActivation();
};

} // namespace mirelo
