// SettingsStore: a persisted key/typed-value record (bool, int, string) kept as one JSON file,
// written whole and atomically on every flush.
#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace mirelo {

class SettingsStore {
public:
    // Opens the store at path. A missing file opens empty; a file that cannot be read as a store
    // is kept aside (path + ".corrupt") for diagnosis and the store opens empty.
    explicit SettingsStore(QString path);

    const QString &path() const { return m_path; }
    bool contains(const QString &key) const { return m_data.contains(key); }
    QVariant value(const QString &key) const { return m_data.value(key); }
    void setValue(const QString &key, const QVariant &value) { m_data.insert(key, value); }
    // Writes the whole store to disk through a temporary file renamed over the old one, so a
    // crash leaves either the old or the new store. Returns false when the write failed.
    bool flush() const;

    // Parses a store file's bytes; false when they are not a store (not an object, or a value of
    // another type than bool, integer or string).
    static bool parse(const QByteArray &bytes, QVariantMap *out, QString *error);

private:
    QString m_path;
    QVariantMap m_data;
};

} // namespace mirelo
