/*
 * Maps screen names to factory functions in one table shared by the whole program: registration
 * fills it, and create looks a name up, runs its factory and names the new screen if needed.
 */
#include "shell/ViewRegistry.h"

#include "shell/View.h"
#include "utils/UiLogging.h"

namespace mirelo {

using namespace Qt::StringLiterals;

// Built on the first call, so a registration made during static initialisation finds the map
// ready.
QHash<QString, ViewRegistry::Factory> &ViewRegistry::factories() {
    static QHash<QString, Factory> map;
    return map;
}

void ViewRegistry::registerFactory(const QString &name, Factory factory) {
    factories().insert(name, std::move(factory));
}

bool ViewRegistry::isRegistered(const QString &name) {
    return factories().contains(name);
}

QStringList ViewRegistry::registeredNames() {
    QStringList names = factories().keys();
    names.sort();
    return names;
}

View *ViewRegistry::create(const QString &name) {
    const auto it = factories().constFind(name);
    if (it == factories().constEnd())
        return nullptr;
    View *view = (*it)();
    if (!view)
        return nullptr;
    // A name the screen gave itself is kept; a mismatch is only logged.
    if (view->objectName().isEmpty())
        view->setObjectName(name);
    else if (view->objectName() != name)
        qCWarning(lcShell) << "screen registered as" << name << "names itself" << view->objectName();
    return view;
}

} // namespace mirelo
