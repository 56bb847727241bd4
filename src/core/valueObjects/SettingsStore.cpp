/*
 * Loads a small JSON settings file into memory and writes it back whole on request. The
 * constructor sorts a file into three outcomes: readable, damaged and moved aside, or out of reach
 * and left alone. The last clears m_writable, which makes flush() refuse to write. Values whose
 * type the store does not handle are held apart in m_foreign and merged back on writing, so saving
 * does not lose them.
 */
#include "valueObjects/SettingsStore.h"

#include "utils/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QSaveFile>

#include <cmath>

Q_LOGGING_CATEGORY(lcSettings, "mirelo.settings")

namespace mirelo {

using namespace Qt::StringLiterals;

SettingsStore::SettingsStore(QString path)
    : m_path(std::move(path)) {
    QFile file(m_path);
    if (!file.exists())
        return;
    QString error;
    constexpr qint64 maxStoreBytes = 1 << 20; // six small values; anything larger is not ours
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcSettings) << "settings store cannot be opened, left untouched:" << file.errorString();
        m_writable = false;
        return;
    }
    // Asks for one byte beyond the limit of 1048576, so an oversized file shows up as 1048577
    // bytes without being loaded in full.
    const QByteArray bytes = file.read(maxStoreBytes + 1);
    const bool readFailed = file.error() != QFileDevice::NoError;
    file.close();
    // A read error says nothing about the content, so the file is not treated as damaged; moving
    // it aside could discard good settings after a passing disk fault.
    if (readFailed) {
        qCWarning(lcSettings) << "settings store cannot be read, left untouched:" << file.errorString();
        m_writable = false;
        return;
    }
    if (bytes.size() > maxStoreBytes)
        error = u"store file too large"_s;
    else if (parse(bytes, &m_data, &error, &m_foreign)) {
        if (!m_foreign.isEmpty())
            qCWarning(lcSettings) << "settings store holds values of no known type, read as unset:"
                                  << m_foreign.keys();
        return;
    }
    qCWarning(lcSettings) << "settings store is damaged (" << error << "), kept aside and opened empty";
    m_data.clear();
    m_foreign = QJsonObject();
    const QString aside = m_path + u".corrupt"_s;
    // QFile::rename() does not overwrite an existing file, so an earlier copy has to go first;
    // just the latest damaged file is kept.
    QFile::remove(aside);
    if (!QFile::rename(m_path, aside)) {
        qCWarning(lcSettings) << "settings store cannot be kept aside, left untouched";
        // The damaged file is still in place, and blocking writes keeps flush() from replacing it.
        m_writable = false;
    }
}

bool SettingsStore::parse(const QByteArray &bytes, QVariantMap *out, QString *error, QJsonObject *odd) {
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &pe);
    if (pe.error != QJsonParseError::NoError) {
        *error = pe.errorString();
        return false;
    }
    if (!doc.isObject()) {
        *error = u"not an object"_s;
        return false;
    }
    // Results are collected locally and handed over at the end, so a failed parse leaves out and
    // odd untouched.
    QVariantMap data;
    QJsonObject others;
    const QJsonObject obj = doc.object();
    for (auto it = obj.begin(); it != obj.end(); ++it) {
        const QJsonValue v = it.value();
        if (v.isBool()) {
            data.insert(it.key(), v.toBool());
        } else if (v.isString()) {
            data.insert(it.key(), v.toString());
        } else if (v.isDouble() && std::floor(v.toDouble()) == v.toDouble() && v.toDouble() >= INT_MIN &&
                   v.toDouble() <= INT_MAX) {
            data.insert(it.key(), int(v.toDouble()));
        } else {
            // For example null, 2.5, 3000000000 and arrays end up here.
            others.insert(it.key(), v);
        }
    }
    *out = std::move(data);
    if (odd)
        *odd = std::move(others);
    return true;
}

bool SettingsStore::flush() const {
    if (!m_writable) {
        qCWarning(lcSettings) << "settings store not written: the file on disk could not be read";
        return false;
    }
    // Starts from the foreign values and adds the typed ones. The two sets do not share a key,
    // because parse() files each key in one of them and setValue() removes it from m_foreign.
    QJsonObject obj = m_foreign;
    for (auto it = m_data.cbegin(); it != m_data.cend(); ++it) {
        const QVariant &v = it.value();
        if (v.metaType() == QMetaType::fromType<bool>())
            obj.insert(it.key(), v.toBool());
        else if (v.metaType() == QMetaType::fromType<int>())
            obj.insert(it.key(), v.toInt());
        else
            obj.insert(it.key(), v.toString());
    }
    // QSaveFile does not create missing directories, and on a first run the folder may not exist.
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(AppPaths::ownerOnlyFile)) {
        qCWarning(lcSettings) << "settings store cannot be written:" << file.errorString();
        return false;
    }
    const QByteArray bytes = QJsonDocument(obj).toJson(QJsonDocument::Indented);
    // A full disk takes part of the data and reports it only through the count written, or, for
    // what sits in the buffer, through flush(): commit() alone would put the truncated file in
    // place of the previous store.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        qCWarning(lcSettings) << "settings store write failed:" << file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        qCWarning(lcSettings) << "settings store write failed:" << file.errorString();
        return false;
    }
    return true;
}

} // namespace mirelo
