// ViewNavigator: one tab's stack of screens. The first screen stays at the bottom; screens push
// the next screen with a payload and go back by popping.
//
//   navigator()->pushView(u"VIEW_StudyBoard"_s, QVariant::fromValue<RecordPtr>(data), &TRANS_Left);
//   navigator()->popView(&TRANS_Right);   // back to the screen beneath
//   navigator()->popViews(3);             // back three screens at once
//
// Rules:
//   - pushView creates a registered screen by name (ViewRegistry) or takes a screen instance
//     (the navigator owns it from then on), sets its payload, completes its creation, deactivates
//     the screen it covers and activates the new one once the transition has finished. With no
//     transition, or with Transition::setInstant(true), everything happens before it returns.
//   - A covered screen whose destructionPolicy() is Auto is discarded (deleted later) once the
//     transition has finished; its name and payload stay in the stack, and popping back to it
//     creates it anew from both. A Never screen stays alive, hidden, with its state.
//   - popView/popViews never remove the first screen. Popped screens are deleted later (so a
//     screen may pop itself from its own handler); their navigator() is nullptr from the pop on.
//   - Activation: a screen is active while it is the top of the stack and the navigator is
//     active (its tab is the selected one). The shell activates the selected tab's navigator; a
//     navigator used alone (in a test) needs setActive(true).
//   - Focus: when a push or a pop moves away from a screen that held the keyboard focus, the
//     screen that becomes active takes it: a pushed screen on its focusTarget(), an uncovered one
//     on the control that had it (View::restoreFocus). focusActiveView() does the same on demand
//     (the shell, after a tab switch by shortcut).
//   - saveState/restoreState: the stack as a JSON array of {"view": name, "data": payload},
//     payloads in RecordJson form. Restoring accepts only registered screen names and a first
//     entry naming this navigator's first screen.
#pragma once

#include "utils/Result.h"

#include <QJsonArray>
#include <QList>
#include <QPointer>
#include <QVariant>
#include <QWidget>

namespace mirelo {

class Transition;
class View;

class ViewNavigator : public QWidget {
    Q_OBJECT
public:
    // One saved (or covered and discarded) screen: its registered name and its payload.
    struct SavedView {
        QString viewName;
        QVariant data;
    };

    // A navigator whose first screen is created from its registered name; with an unknown name
    // the navigator starts empty (logged) and every push still works.
    explicit ViewNavigator(const QString &firstViewName, QWidget *parent = nullptr);
    // A navigator that takes the given first screen (owned from then on).
    explicit ViewNavigator(View *firstView, QWidget *parent = nullptr);
    ~ViewNavigator() override;

    // Pushes a new screen of the class registered under viewName; returns it, or nullptr (logged)
    // for an unknown name.
    View *pushView(const QString &viewName, const QVariant &data = {}, Transition *transition = nullptr);
    // Pushes a screen instance; an invalid data keeps the payload the screen already holds.
    View *pushView(View *view, const QVariant &data = {}, Transition *transition = nullptr);
    // Pops the active screen; false when only the first screen is left.
    bool popView(Transition *transition = nullptr);
    // Pops count screens in one move (the transition goes straight to the screen uncovered);
    // stops at the first screen. Returns how many were popped.
    int popViews(int count, Transition *transition = nullptr);
    // Pops everything above the first screen.
    int popToFirstView(Transition *transition = nullptr);

    // The top of the stack (alive by construction); nullptr only for an empty navigator.
    View *activeView() const;
    View *firstView() const;
    int length() const { return int(m_entries.size()); }
    // Screen name and payload at a position (0 is the first screen), alive or discarded.
    QString viewNameAt(int index) const;
    QVariant dataAt(int index) const;
    // The live screen at a position; nullptr when it was discarded while covered.
    View *viewAt(int index) const;

    bool isActive() const { return m_active; }
    void setActive(bool active);
    // Gives the keyboard focus to the active screen: the control it last had, else its first one.
    void focusActiveView();

    // Whether the tab bar should show: the active screen's tabBarVisible().
    bool tabBarVisible() const;

    QJsonArray saveState() const;
    // Checks a saved stack without touching the navigator: every name registered, every payload
    // readable, the first entry naming firstViewName.
    static Result<QList<SavedView>> decodeState(const QJsonArray &state, const QString &firstViewName);
    // Replaces everything above the first screen by the saved stack (decoded by decodeState);
    // the first screen takes the saved payload.
    void applyState(const QList<SavedView> &state);
    Result<void> restoreState(const QJsonArray &state);

signals:
    void activeViewChanged(mirelo::View *view);
    void lengthChanged(int length);
    void tabBarVisibleChanged(bool visible);
    // One of this stack's screens asked for the saved state to be written (View::saveStateRequested).
    void saveStateRequested();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Entry {
        QString viewName;
        QVariant data;
        QPointer<View> view;
    };

    void adopt(View *view);
    void release(View *view);
    View *bringBack(Entry &entry);
    void discardIfAllowed(int index);
    void transitionTo(View *from, View *to, Transition *transition, QList<QPointer<View>> toDelete);
    void afterTransition(View *to, QList<QPointer<View>> toDelete);
    void finishTransition();
    void activateTop();
    void watchTabBar(View *view);
    // Whether the keyboard focus is on one of this navigator's screens, or nowhere.
    bool holdsFocus() const;

    QList<Entry> m_entries;
    QPointer<Transition> m_running;
    bool m_active = false;
    bool m_destroying = false;
    // A push or pop left a screen that held the focus: the next active screen takes it.
    bool m_moveFocus = false;
    // The screen becoming active is a new one (push), not one uncovered (pop).
    bool m_pushed = false;
    QMetaObject::Connection m_tabBarConnection;
};

} // namespace mirelo
