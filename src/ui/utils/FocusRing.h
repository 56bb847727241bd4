// FocusRing: shows the keyboard user where the focus is. The screens style their buttons with
// style sheets, which take away the platform's focus frame; so one ring of our own, drawn above
// the window's content around the focused control, follows the focus while the user works with
// the keyboard, and goes away at the first touch or click. Amber with a dark edge, so that it
// stands out on the light and the dark screens alike. UI thread only.
#pragma once

#include <QPointer>
#include <QWidget>

namespace mirelo {

class FocusRing : public QWidget {
    Q_OBJECT
public:
    // Watches the whole application from now on. Idempotent.
    static void install();
    // The ring of a window, if one was made (for tests).
    static FocusRing *of(const QWidget *window);
    // The control the ring is drawn around, or null.
    QWidget *target() const { return m_target; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    explicit FocusRing(QWidget *window);
    void follow(QWidget *target);
    void place();
    // Places the ring on the next turn of the event loop, once for many events.
    void schedulePlace();

    QPointer<QWidget> m_target;
    bool m_placePending = false;
    friend class FocusRingWatcher;
};

} // namespace mirelo
