// SettingsStore: a persisted key/typed-value record (bool, int, string) kept as one JSON file,
// written whole and atomically on every flush.
#pragma once

#include <QJsonObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace mirelo {

class SettingsStore {
public:
    // Opens the store at path. A missing file opens empty. A file that is not a JSON object is
    // kept aside (path + ".corrupt") for diagnosis and the store opens empty. A value of another
    // type than bool, integer or string does not spoil the others: its key is present with no
    // value (value() is invalid), and the value is written back unchanged by flush() until the
    // key is set. A file that exists but cannot be read (or moved aside) is never overwritten:
    // the store opens empty and flush() refuses to write.
    explicit SettingsStore(QString path);

    const QString &path() const { return m_path; }
    bool contains(const QString &key) const { return m_data.contains(key) || m_foreign.contains(key); }
    QVariant value(const QString &key) const { return m_data.value(key); }
    void setValue(const QString &key, const QVariant &value) {
        m_foreign.remove(key);
        m_data.insert(key, value);
    }
    // Writes the whole store to disk (owner-only, 0600) through a temporary file renamed over the
    // old one, so a crash leaves either the old or the new store. Returns false when the write
    // failed or the file on disk could not be read.
    bool flush() const;
    // False when a file was there that could not be read: flush() then leaves it alone.
    bool writable() const { return m_writable; }

    // Parses a store file's bytes; false when they are not a store (not a JSON object). Values of
    // type bool, integer or string go to out; any other value (null, a fraction, an array, an
    // object) goes to odd when given, and is left out of out.
    static bool parse(const QByteArray &bytes, QVariantMap *out, QString *error, QJsonObject *odd = nullptr);

private:
    QString m_path;
    QVariantMap m_data;
    QJsonObject m_foreign; // keys whose stored values are of no type of the store
    bool m_writable = true;
};

} // namespace mirelo
