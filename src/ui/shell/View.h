// View: the base of every screen of a tab stack. A screen is a QWidget whose objectName is its
// screen name ("VIEW_Study"); its child controls carry their control names (BTN_..., TXT_...)
// so tests find them with findChild.
//
// Contract for screen classes:
//   - Set the screen name in the constructor: setObjectName(u"VIEW_X"_s) (viewName() reads it),
//     and register the class once: ViewRegistry::registerView<MyView>(u"VIEW_X"_s). The navigator
//     creates registered screens by name, both for pushView(name, ...) and when it brings back a
//     saved stack or a covered screen that was discarded.
//   - The payload is data(): a RecordPtr (a record such as CustomDataForView or SearchPayload) or
//     a QVariantMap of named fields. A payload restored from the saved state may come back as a
//     QVariantMap where a record was pushed, so read it by name: field(u"_context"_s), or
//     NamedFields::field(data(), name). The navigator sets the payload before creationComplete.
//   - creationComplete() is emitted once, after the payload is set and the screen sits in its
//     navigator; onCreationComplete() runs just before it.
//   - viewActivate() is emitted each time the screen becomes the active screen: the top of its
//     stack, in the selected tab, once any transition has finished. It is emitted once per
//     becoming active (never twice in a row without a viewDeactivate() in between).
//     onViewActivate() / onViewDeactivate() run just before the signals.
//   - destructionPolicy(): Auto (the default) discards the screen while it is covered by a pushed
//     screen and creates it again from its class name and payload when it is uncovered; Never
//     keeps it alive, with its state, while covered. A screen pushed as an instance whose name is
//     not registered is always kept alive.
//   - tabBarVisible(): whether the tab bar shows while this screen is active (default true).
//   - serviceFault(): the shell hands a service fault to the active screen of the selected tab;
//     the default ignores it. Screens that listen override it.
//   - retranslate(): called on every language change; screens put their texts there and call it
//     from their constructor too.
//   - Messages: ZorvanAlertMgr::open(text, this, true) and Toast::spawn(this, text); an alert
//     over everything goes over window(), the application's top-level container.
//   - Focus: the navigator gives the keyboard focus to a screen when it becomes active after a
//     push (focusTarget(): its first useful control) and back to the control that had it when
//     the screen is uncovered again (restoreFocus()). A screen that disables its controls while it
//     waits parks the focus on its busy indicator (parkFocus()) so that Qt does not hand it to
//     another screen's or the tab bar's control, and unparks it when it is usable again.
//   - Requests to the shell are signals (saveStateRequested); the navigator passes them on to
//     whoever holds the tabs. A screen never calls the application object.
//
// Sizes: every size a screen uses is in device-independent pixels drawn at 160 dpi; the shell
// scales the whole interface to the device (see DeviceInfo).
#pragma once

#include <QPointer>
#include <QVariant>
#include <QWidget>

namespace mirelo {

struct FaultEvent;
class ViewNavigator;

class View : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool tabBarVisible READ tabBarVisible WRITE setTabBarVisible NOTIFY tabBarVisibleChanged)
public:
    enum class DestructionPolicy { Auto, Never };
    Q_ENUM(DestructionPolicy)

    explicit View(QWidget *parent = nullptr);
    ~View() override;

    // The screen name, "VIEW_..." (the objectName).
    QString viewName() const { return objectName(); }

    // The payload this screen was pushed (or restored) with; invalid when it has none.
    QVariant data() const { return m_data; }
    // Replaces the payload; the navigator saves whatever data() holds at saving time.
    void setData(const QVariant &data);
    // One named field of the payload, whether it is a record or a plain map; invalid when absent.
    QVariant field(const QString &name) const;

    // The stack this screen belongs to; nullptr before it is pushed and after it is popped.
    ViewNavigator *navigator() const { return m_navigator; }

    DestructionPolicy destructionPolicy() const { return m_destructionPolicy; }
    void setDestructionPolicy(DestructionPolicy policy) { m_destructionPolicy = policy; }

    bool tabBarVisible() const { return m_tabBarVisible; }
    void setTabBarVisible(bool visible);

    bool isActive() const { return m_active; }
    bool isCreationComplete() const { return m_creationComplete; }

    // A service fault routed by the shell to this screen while it is the active screen of the
    // selected tab. The default ignores it.
    virtual void serviceFault(const FaultEvent &event);

    // The control that gets the keyboard focus when the screen is first shown: by default the
    // first control of its Tab chain.
    virtual QWidget *focusTarget() const;
    // The control the keyboard user last worked with on this screen, when it can still take the
    // focus; otherwise focusTarget(). restoreFocus() gives it the focus.
    QWidget *focusToRestore() const;
    void restoreFocus();
    // While the screen waits, the focus stays on holder (shown, enabled, not in the Tab chain)
    // instead of leaving for another screen; unparkFocus() gives it back to the control that had
    // it, if the focus is still parked (or lost).
    void parkFocus(QWidget *holder);
    void unparkFocus();
    // Whether w can take the keyboard focus now, as a control of the Tab chain.
    static bool canTakeFocus(const QWidget *w);

    // Gesture mode of the application: once on, every screen grabs the pinch, pan and swipe
    // gestures (the swipe is SwipeRecognizer's one-finger stroke), so multi-touch reaches
    // screens as QGestureEvents rather than touch points.
    static void setGestureMode(bool on);
    static bool gestureMode();

signals:
    void creationComplete();
    void viewActivate();
    void viewDeactivate();
    void dataChanged();
    void tabBarVisibleChanged(bool visible);
    // The screen is about to take the user somewhere a restart should come back to: the shell
    // saves every tab now.
    void saveStateRequested();

protected:
    virtual void onCreationComplete() {}
    virtual void onViewActivate() {}
    virtual void onViewDeactivate() {}
    // Puts every visible text of the screen in the current language.
    virtual void retranslate() {}

private:
    friend class ViewNavigator;
    void grabScreenGestures();
    void completeCreation();
    void setActive(bool active);

    QVariant m_data;
    QPointer<QWidget> m_lastFocus;
    QPointer<QWidget> m_focusHolder;
    ViewNavigator *m_navigator = nullptr;
    DestructionPolicy m_destructionPolicy = DestructionPolicy::Auto;
    bool m_tabBarVisible = true;
    bool m_active = false;
    bool m_creationComplete = false;
};

} // namespace mirelo
