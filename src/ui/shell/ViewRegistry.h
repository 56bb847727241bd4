// ViewRegistry: the screen classes by screen name, so that a navigator can create a screen from
// its name (pushView by name, restoring a saved stack, re-creating a discarded covered screen).
//
//   ViewRegistry::registerView<StudyBoardView>(u"VIEW_StudyBoard"_s);
//   View *v = ViewRegistry::create(u"VIEW_StudyBoard"_s);   // nullptr for an unknown name
//
// The name is the screen's objectName; a registered class that sets no name of its own gets it.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>

namespace mirelo {

class View;

class ViewRegistry {
public:
    using Factory = std::function<View *()>;

    template<typename T> static void registerView(const QString &name) {
        registerFactory(name, [] { return static_cast<View *>(new T()); });
    }
    // Registering a name again replaces its factory.
    static void registerFactory(const QString &name, Factory factory);
    static bool isRegistered(const QString &name);
    static QStringList registeredNames();
    // A new screen of the class registered under name, with no parent; nullptr for an unknown name.
    static View *create(const QString &name);

private:
    static QHash<QString, Factory> &factories();
};

} // namespace mirelo
