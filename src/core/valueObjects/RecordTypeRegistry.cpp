/*
 * Keeps one process-wide list of names, in registration order and without duplicates. A name
 * enters it after RecordDescriptor::byEntity() has recognised it, and RecordJson consults it when
 * writing and reading type names.
 */
#include "valueObjects/RecordTypeRegistry.h"

#include "valueObjects/Record.h"

namespace mirelo {

namespace {
QStringList &names() {
    static QStringList list;
    return list;
}
} // namespace

bool RecordTypeRegistry::registerClassAlias(const QString &entityName) {
    if (!RecordDescriptor::byEntity(entityName))
        return false;
    if (!names().contains(entityName))
        names().append(entityName);
    return true;
}

bool RecordTypeRegistry::isRegistered(const QString &entityName) {
    return names().contains(entityName);
}

QStringList RecordTypeRegistry::registeredNames() {
    return names();
}

void RecordTypeRegistry::clearForTests() {
    names().clear();
}

} // namespace mirelo
