// Record types registered by name for the saved screen state: a registered record is saved with
// its type name and comes back as the same kind; any other payload comes back as plain named fields.
#pragma once

#include <QStringList>

namespace mirelo {

class RecordTypeRegistry {
public:
    // Registers an entity name (a kind of RecordDescriptor::all()); false for an unknown kind.
    // Registering a name twice keeps its first place.
    static bool registerClassAlias(const QString &entityName);
    static bool isRegistered(const QString &entityName);
    // The names in their order of registration.
    static QStringList registeredNames();
    static void clearForTests();
};

} // namespace mirelo
