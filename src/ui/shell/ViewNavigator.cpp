/*
 * Runs a stack of screens in which each entry holds a name, a payload and a guarded pointer, so a
 * covered screen can be dropped and later rebuilt from the other two. Pushes, pops and restores
 * change m_entries first and then go through transitionTo, which ends in afterTransition either at
 * once or from the transition's callback. That last step deletes popped screens, discards covered
 * ones and activates the top. These moves begin by finishing a transition still running, so two
 * never overlap on one stack. m_moveFocus and m_pushed carry the focus decision from the start of
 * a push or pop to activateTop.
 */
#include "shell/ViewNavigator.h"

#include "shell/Transition.h"
#include "shell/View.h"
#include "shell/ViewRegistry.h"
#include "utils/UiLogging.h"
#include "valueObjects/RecordJson.h"

#include <QApplication>
#include <QJsonObject>
#include <QResizeEvent>

namespace mirelo {

using namespace Qt::StringLiterals;

namespace {
// Shared by saveState and decodeState: renaming this key makes decodeState refuse stacks already
// saved.
const QString kView = u"view"_s;
const QString kData = u"data"_s;
} // namespace

ViewNavigator::ViewNavigator(const QString &firstViewName, QWidget *parent)
    : ViewNavigator(ViewRegistry::create(firstViewName), parent) {
    // The delegated constructor adds no entry for a null screen, so an empty stack here means the
    // registry returned none.
    if (m_entries.isEmpty())
        qCWarning(lcShell) << "no screen class registered as" << firstViewName;
}

ViewNavigator::ViewNavigator(View *firstView, QWidget *parent)
    : QWidget(parent) {
    setAttribute(Qt::WA_StyledBackground);
    if (firstView) {
        adopt(firstView);
        m_entries.append(Entry{firstView->viewName(), firstView->data(), firstView});
        firstView->show();
        watchTabBar(firstView);
        firstView->completeCreation();
    }
}

ViewNavigator::~ViewNavigator() {
    // The transition's callback can run inside finish() while a QPointer to this navigator is
    // still set; the flag makes it return before it touches the stack.
    m_destroying = true;
    if (m_running)
        m_running->finish();
}

// Leaves the screen hidden and outside m_entries: the caller adds the entry, and transitionTo or
// the transition shows it.
void ViewNavigator::adopt(View *view) {
    view->m_navigator = this;
    view->setParent(this);
    connect(view, &View::saveStateRequested, this, &ViewNavigator::saveStateRequested, Qt::UniqueConnection);
    view->setGeometry(rect());
    view->hide();
}

void ViewNavigator::release(View *view) {
    if (!view)
        return;
    // Deactivation comes before m_navigator is cleared, so a handler that runs on it can still
    // reach the navigator.
    view->setActive(false);
    view->m_navigator = nullptr;
    disconnect(view, &View::saveStateRequested, this, &ViewNavigator::saveStateRequested);
    view->hide();
    view->deleteLater();
}

View *ViewNavigator::pushView(const QString &viewName, const QVariant &data, Transition *transition) {
    View *view = ViewRegistry::create(viewName);
    if (!view) {
        qCWarning(lcShell) << "cannot push unknown screen" << viewName;
        return nullptr;
    }
    // The payload is set here, so the overload gets an invalid variant and does not set it a
    // second time.
    view->setData(data);
    return pushView(view, QVariant(), transition);
}

View *ViewNavigator::pushView(View *view, const QVariant &data, Transition *transition) {
    if (!view)
        return nullptr;
    // Must precede the two flags below: finishing the old transition can activate the old top,
    // which consumes m_moveFocus and resets m_pushed.
    finishTransition();
    if (data.isValid())
        view->setData(data);
    // Read before the old screen is deactivated or hidden, since either may move the focus away.
    m_moveFocus = holdsFocus();
    m_pushed = true;
    View *from = activeView();
    if (from)
        from->setActive(false);
    adopt(view);
    m_entries.append(Entry{view->viewName(), view->data(), view});
    // Runs once the screen has its payload, its navigator and its place on top of the stack, so
    // creation code can use all three.
    view->completeCreation();
    emit lengthChanged(length());
    transitionTo(from, view, transition, {});
    return view;
}

bool ViewNavigator::popView(Transition *transition) {
    return popViews(1, transition) == 1;
}

int ViewNavigator::popToFirstView(Transition *transition) {
    return popViews(length() - 1, transition);
}

int ViewNavigator::popViews(int count, Transition *transition) {
    // With four screens and a count of 9 this gives min(9, 3) = 3, which leaves the first. On an
    // empty navigator popToFirstView passes -1 and nothing happens.
    count = qMin(count, length() - 1);
    if (count <= 0)
        return 0;
    finishTransition();
    m_moveFocus = holdsFocus();
    m_pushed = false;
    View *from = activeView();
    if (from)
        from->setActive(false);
    QList<QPointer<View>> toDelete;
    for (int i = 0; i < count; ++i) {
        Entry e = m_entries.takeLast();
        if (e.view) {
            e.view->setActive(false);
            e.view->m_navigator = nullptr;
            // The screen that was on top stays visible for the transition to move out; those
            // beneath it in the popped range were covered already.
            if (e.view != from)
                e.view->hide();
            toDelete.append(e.view);
        }
    }
    // The screen uncovered may have been discarded while covered: it comes back from its name
    // and payload. Should that fail (its class is gone), fall back to the screen beneath.
    View *to = nullptr;
    while (!m_entries.isEmpty() && !(to = bringBack(m_entries.last()))) {
        // The first entry stays even when its screen cannot be created. The target is then null,
        // and transitionTo finishes at once without activating anything.
        if (m_entries.size() == 1)
            break;
        // For a stack A, B, C where B was discarded and cannot be created, popViews(1) takes C,
        // drops B here and shows A. It still returns 1, although the length went from 3 to 1.
        m_entries.removeLast();
    }
    emit lengthChanged(length());
    transitionTo(from, to, transition, toDelete);
    return count;
}

View *ViewNavigator::bringBack(Entry &entry) {
    if (entry.view)
        return entry.view;
    View *view = ViewRegistry::create(entry.viewName);
    if (!view) {
        qCWarning(lcShell) << "cannot bring back screen" << entry.viewName;
        return nullptr;
    }
    view->setData(entry.data);
    adopt(view);
    entry.view = view;
    view->completeCreation();
    return view;
}

void ViewNavigator::discardIfAllowed(int index) {
    if (index <= 0 || index >= length() - 1)
        return; // the first screen and the top stay
    Entry &e = m_entries[index];
    // A screen pushed as an instance may have a name the registry does not know; it could not be
    // created again, so it stays alive.
    if (!e.view || e.view->destructionPolicy() != View::DestructionPolicy::Auto ||
        !ViewRegistry::isRegistered(e.viewName))
        return;
    // The live payload may have changed since the push, so the entry is refreshed before the
    // screen goes.
    e.data = e.view->data();
    release(e.view);
    // deleteLater leaves the object alive for now, so the QPointer would not clear by itself yet,
    // and bringBack could return a screen about to be deleted.
    e.view = nullptr;
}

void ViewNavigator::transitionTo(View *from, View *to, Transition *transition,
                                 QList<QPointer<View>> toDelete) {
    if (to)
        watchTabBar(to);
    if (!transition || !to) {
        if (to) {
            to->setGeometry(rect());
            to->show();
            to->raise();
        }
        // Both are the same screen when applyState restores a stack of one entry; hiding it would
        // leave the navigator blank.
        if (from && from != to)
            from->hide();
        afterTransition(to, toDelete);
        return;
    }
    // Set before play(), because an instant transition calls back before play() returns; set
    // afterwards, it would block activateTop with a transition already over.
    m_running = transition;
    QPointer<ViewNavigator> guard(this);
    QPointer<View> target(to);
    transition->play(this, from, to, [guard, target, toDelete] {
        if (!guard || guard->m_destroying)
            return;
        // Cleared first, since activateTop does nothing while a transition is recorded.
        guard->m_running = nullptr;
        guard->afterTransition(target, toDelete);
    });
}

void ViewNavigator::afterTransition(View *to, QList<QPointer<View>> toDelete) {
    for (const QPointer<View> &v : toDelete)
        if (v) {
            v->hide();
            v->deleteLater();
        }
    for (int i = 1; i < length() - 1; ++i)
        discardIfAllowed(i);
    // If a handler has covered or removed this screen meanwhile, it is neither announced nor
    // activated.
    if (to && to == activeView()) {
        emit activeViewChanged(to);
        activateTop();
    }
}

void ViewNavigator::finishTransition() {
    if (Transition *t = m_running.data())
        t->finish();
    m_running = nullptr;
}

void ViewNavigator::activateTop() {
    // A screen that pushes from its own activation handler is already covered: no activation.
    View *top = activeView();
    // When the navigator is activated during a transition, the activation waits here and comes
    // from the transition's callback.
    if (!top || !m_active || m_running)
        return;
    top->setActive(true);
    // The activation handler may push, pop or deactivate the navigator; the focus flags then
    // belong to that later move and are left alone.
    if (top != activeView() || !top->isActive())
        return;
    // After a move inside this tab, or when nothing has the focus (the start, a screen that went
    // with it), the new screen takes it; a tab chosen in the tab bar keeps it there.
    if (std::exchange(m_moveFocus, false) || holdsFocus()) {
        if (m_pushed) {
            QWidget *target = top->focusTarget();
            (target ? target : static_cast<QWidget *>(top))->setFocus(Qt::OtherFocusReason);
        } else {
            top->restoreFocus();
        }
    }
    // Selecting the tab again later then restores the last control instead of going back to
    // focusTarget().
    m_pushed = false;
}

bool ViewNavigator::holdsFocus() const {
    QWidget *focus = QApplication::focusWidget();
    // With no focus anywhere, a visible navigator may claim it, while one in a hidden tab may not.
    if (!focus)
        return isVisible();
    // A control that went away with its screen still counts until Qt moves the focus on.
    return isAncestorOf(focus) || focus == this;
}

void ViewNavigator::focusActiveView() {
    if (View *top = activeView(); top && top->isActive())
        top->restoreFocus();
}

void ViewNavigator::watchTabBar(View *view) {
    // Only the newest target is followed, so a covered screen can no longer change the tab bar. On
    // the first call the connection is empty and this does nothing.
    disconnect(m_tabBarConnection);
    m_tabBarConnection =
        connect(view, &View::tabBarVisibleChanged, this, &ViewNavigator::tabBarVisibleChanged);
    emit tabBarVisibleChanged(view->tabBarVisible());
}

View *ViewNavigator::activeView() const {
    return m_entries.isEmpty() ? nullptr : m_entries.last().view.data();
}

View *ViewNavigator::firstView() const {
    return m_entries.isEmpty() ? nullptr : m_entries.first().view.data();
}

QString ViewNavigator::viewNameAt(int index) const {
    return index >= 0 && index < length() ? m_entries.at(index).viewName : QString();
}

QVariant ViewNavigator::dataAt(int index) const {
    if (index < 0 || index >= length())
        return {};
    const Entry &e = m_entries.at(index);
    // The entry's copy dates from the push or the discard, so a live screen's own payload takes
    // precedence.
    return e.view ? e.view->data() : e.data;
}

View *ViewNavigator::viewAt(int index) const {
    return index >= 0 && index < length() ? m_entries.at(index).view.data() : nullptr;
}

void ViewNavigator::setActive(bool active) {
    if (m_active == active)
        return;
    // Set before finishTransition() below, so that the callback it triggers finds the navigator
    // inactive and does not activate the top.
    m_active = active;
    if (active) {
        activateTop();
    } else {
        finishTransition();
        if (View *top = activeView())
            top->setActive(false);
    }
}

bool ViewNavigator::tabBarVisible() const {
    View *top = activeView();
    return top ? top->tabBarVisible() : true;
}

QJsonArray ViewNavigator::saveState() const {
    QJsonArray out;
    // Passwords and server sessions stay in memory: the saved stack goes to disk.
    RecordJson::Options options;
    // A restored screen therefore gets its payload without them.
    options.omitSecrets = true;
    for (int i = 0; i < length(); ++i)
        out.append(QJsonObject{{kView, viewNameAt(i)}, {kData, RecordJson::toJson(dataAt(i), options)}});
    return out;
}

Result<QList<ViewNavigator::SavedView>> ViewNavigator::decodeState(const QJsonArray &state,
                                                                   const QString &firstViewName) {
    if (state.isEmpty())
        return makeError(u"saved stack is empty"_s);
    QList<SavedView> out;
    for (qsizetype i = 0; i < state.size(); ++i) {
        const QJsonValue item = state.at(i);
        if (!item.isObject() || !item.toObject().value(kView).isString())
            return makeError(u"saved screen %1 is not a screen entry"_s.arg(i));
        const QJsonObject obj = item.toObject();
        const QString name = obj.value(kView).toString();
        if (!ViewRegistry::isRegistered(name))
            return makeError(u"saved screen %1 names the unknown screen %2"_s.arg(i).arg(name));
        // applyState keeps the existing first screen and only changes its payload, so another name
        // there could not be honoured.
        if (i == 0 && name != firstViewName)
            return makeError(u"saved stack starts with %1 instead of %2"_s.arg(name, firstViewName));
        auto data = RecordJson::fromJson(obj.value(kData));
        if (!data)
            return makeError(u"payload of saved screen %1 (%2): %3"_s.arg(i).arg(name, data.error()));
        out.append(SavedView{name, *data});
    }
    return out;
}

void ViewNavigator::applyState(const QList<SavedView> &state) {
    finishTransition();
    const bool wasActive = m_active;
    // Keeps the screens inactive while the stack is rebuilt; the last line activates just the
    // final top.
    setActive(false);
    QList<QPointer<View>> toDelete;
    while (m_entries.size() > 1) {
        Entry e = m_entries.takeLast();
        if (e.view) {
            e.view->m_navigator = nullptr;
            toDelete.append(e.view);
        }
    }
    if (View *first = firstView(); first && !state.isEmpty())
        first->setData(state.first().data);
    View *from = activeView();
    View *top = from;
    // Entry 0 is the first screen, already in place. Applying A, B, C to a stack A, X removes X,
    // adds B and C and ends with C on top; an empty list leaves A alone with its present payload.
    for (qsizetype i = 1; i < state.size(); ++i) {
        View *view = ViewRegistry::create(state.at(i).viewName);
        if (!view)
            break; // decodeState checked the names; a class unregistered since ends the stack here
        view->setData(state.at(i).data);
        adopt(view);
        m_entries.append(Entry{view->viewName(), view->data(), view});
        view->completeCreation();
        top = view;
    }
    emit lengthChanged(length());
    transitionTo(from, top, nullptr, toDelete);
    for (int i = 0; i < length() - 1; ++i)
        if (View *v = viewAt(i))
            v->hide();
    setActive(wasActive);
}

Result<void> ViewNavigator::restoreState(const QJsonArray &state) {
    const QString first = m_entries.isEmpty() ? QString() : m_entries.first().viewName;
    auto decoded = decodeState(state, first);
    // The whole stack is decoded before anything changes, so an error in its last entry leaves the
    // current screens as they were.
    if (!decoded)
        return makeError(decoded.error());
    applyState(*decoded);
    return {};
}

void ViewNavigator::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    finishTransition();
    // Covered screens are resized too, because transitionTo sets the geometry only when it runs
    // without a transition.
    for (const Entry &e : std::as_const(m_entries))
        if (e.view)
            e.view->setGeometry(rect());
}

} // namespace mirelo
