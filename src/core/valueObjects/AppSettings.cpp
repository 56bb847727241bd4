#include "valueObjects/AppSettings.h"

#include "utils/AppPaths.h"
#include "valueObjects/SettingsStore.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

namespace mirelo {

using namespace Qt::StringLiterals;

namespace {
AppSettings *g_instance = nullptr;

std::function<QStringList()> &languagesProvider() {
    static std::function<QStringList()> provider = [] { return QLocale::system().uiLanguages(); };
    return provider;
}

const QString kBookmarks = u"_bBookmarksOnly"_s;
const QString kDemo = u"_bDemoMode"_s;
const QString kSsl = u"_bSSLFirst"_s;
const QString kServer = u"_sServerURL"_s;
const QString kCache = u"_iNbImagesInCache"_s;
const QString kLanguage = u"_iLanguageIndex"_s;
const QString kDiagnostic = u"_bDiagnosticQuality"_s;
const QString kSecureServers = u"_sServersAnsweredOverHttps"_s;

// A temporary file of the store's own writes lives for milliseconds; one older than this was left
// by a process that ended during its write.
constexpr qint64 kStaleTemporarySeconds = 60;

QString secureKeyOf(const QString &serverUrl) {
    // Host names do not depend on case; the rest of the address is kept as typed.
    return serverUrl.trimmed().toLower();
}
} // namespace

AppSettings::AppSettings()
    : m_store(std::make_unique<SettingsStore>(storePath())) {
    removeStaleTemporaryFiles();
    // The first-run test looks at "_bBookmarksOnly" alone.
    if (!m_store->contains(kBookmarks)) {
        m_store->setValue(kBookmarks, true);
        m_store->setValue(kDemo, false);
        m_store->setValue(kSsl, true);
        m_store->setValue(kServer, u""_s);
        m_store->setValue(kCache, 2000);
        m_store->setValue(kLanguage, firstRunLanguageIndex());
        m_store->flush();
    }
}

AppSettings::~AppSettings() = default;

void AppSettings::removeStaleTemporaryFiles() {
    // The store is written through a temporary file named after it with six more characters,
    // renamed over it; a process killed before the rename leaves that file behind.
    const QFileInfo store(storePath());
    const QDir dir = store.absoluteDir();
    static const QRegularExpression ours(u"^"_s + QRegularExpression::escape(store.fileName()) +
                                         u"\\.[A-Za-z0-9]{6}$"_s);
    const QDateTime staleBefore = QDateTime::currentDateTimeUtc().addSecs(-kStaleTemporarySeconds);
    const QFileInfoList candidates =
        dir.entryInfoList({store.fileName() + u".??????"_s}, QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo &f : candidates) {
        if (!ours.match(f.fileName()).hasMatch() || f.lastModified().toUTC() > staleBefore)
            continue; // another instance may be writing it now
        QFile::remove(f.absoluteFilePath());
    }
}

Result<AppSettings *> AppSettings::createInstance() {
    if (g_instance)
        return makeError(u"Instanciation de l'objet AppSettings interdite !"_s);
    // Assigned only once the constructor has finished, so code it runs, including the languages
    // provider, must not call a settings accessor: instance() would still see null and construct
    // again.
    g_instance = new AppSettings();
    return g_instance;
}

AppSettings *AppSettings::instance() {
    if (!g_instance)
        createInstance();
    return g_instance;
}

QString AppSettings::storePath() {
    return AppPaths::dataDir() + u"/AppSettings.json"_s;
}

int AppSettings::languageIndexForTag(const QString &tag) {
    // English is tested first: "en-FR" gives 0 although it contains "FR", "fr-CA" gives 1, and
    // "de-DE" falls through to 0.
    const QString upper = tag.toUpper();
    if (upper.contains(u"EN"_s))
        return 0;
    if (upper.contains(u"FR"_s))
        return 1;
    return 0;
}

int AppSettings::firstRunLanguageIndex() {
    const QStringList languages = languagesProvider()();
    // value(0) gives an empty string for an empty list, which leads to index 0.
    return languageIndexForTag(languages.value(0));
}

// Influences the stored language only if set before the first-run construction. An empty function
// would throw std::bad_function_call at the next lookup.
void AppSettings::setPreferredLanguagesProvider(std::function<QStringList()> provider) {
    languagesProvider() = std::move(provider);
}

QVariant AppSettings::read(const QString &key, QMetaType type) const {
    const QVariant v = m_store->value(key);
    if (v.metaType() == type)
        return v;
    // A missing (or foreign-typed) key reads as false, 0 or an empty address.
    if (type == QMetaType::fromType<bool>())
        return false;
    if (type == QMetaType::fromType<int>())
        return 0;
    // Types other than bool and int end here, so a setting of a new type needs its own branch
    // above.
    return QString(u""_s);
}

void AppSettings::write(const QString &property, const QString &key, const QVariant &value) {
    // Compared with what the getter returns: a stored value of no usable type (null, a fraction)
    // reads as false, 0 or "", and setting that same value changes nothing.
    const QVariant oldTyped = read(key, value.metaType());
    if (oldTyped == value)
        return;
    m_store->setValue(key, value);
    m_store->flush(); // the outcome is logged by the store; the value stays in effect regardless
    emit propertyChanged(property, oldTyped, value);
}

bool AppSettings::bBookmarksOnly() {
    return instance()->read(kBookmarks, QMetaType::fromType<bool>()).toBool();
}
void AppSettings::setBBookmarksOnly(bool v) {
    instance()->write(u"bBookmarksOnly"_s, kBookmarks, v);
}
bool AppSettings::bDemoMode() {
    return instance()->read(kDemo, QMetaType::fromType<bool>()).toBool();
}
void AppSettings::setBDemoMode(bool v) {
    instance()->write(u"bDemoMode"_s, kDemo, v);
}
bool AppSettings::bSSLFirst() {
    return instance()->read(kSsl, QMetaType::fromType<bool>()).toBool();
}
void AppSettings::setBSSLFirst(bool v) {
    instance()->write(u"bSSLFirst"_s, kSsl, v);
}
QString AppSettings::sServerURL() {
    return instance()->read(kServer, QMetaType::fromType<QString>()).toString();
}
void AppSettings::setSServerURL(const QString &v) {
    instance()->write(u"sServerURL"_s, kServer, QVariant(v.isNull() ? QString(u""_s) : v));
}
int AppSettings::iNbImagesInCache() {
    return instance()->read(kCache, QMetaType::fromType<int>()).toInt();
}
void AppSettings::setINbImagesInCache(int v) {
    instance()->write(u"iNbImagesInCache"_s, kCache, v);
}
int AppSettings::iLanguageIndex() {
    return instance()->read(kLanguage, QMetaType::fromType<int>()).toInt();
}
void AppSettings::setILanguageIndex(int v) {
    instance()->write(u"iLanguageIndex"_s, kLanguage, v);
}
bool AppSettings::answeredOverHttps(const QString &serverUrl) {
    const QString key = secureKeyOf(serverUrl);
    if (key.isEmpty())
        return false;
    const QString stored = instance()->read(kSecureServers, QMetaType::fromType<QString>()).toString();
    return stored.split(u'\n', Qt::SkipEmptyParts).contains(key);
}

void AppSettings::rememberAnsweredOverHttps(const QString &serverUrl) {
    const QString key = secureKeyOf(serverUrl);
    if (key.isEmpty() || key.contains(u'\n') || answeredOverHttps(key))
        return;
    AppSettings *self = instance();
    QStringList list = self->read(kSecureServers, QMetaType::fromType<QString>())
                           .toString()
                           .split(u'\n', Qt::SkipEmptyParts);
    list.append(key);
    self->m_store->setValue(kSecureServers, list.join(u'\n'));
    self->m_store->flush();
}

bool AppSettings::bDiagnosticQuality() {
    return instance()->read(kDiagnostic, QMetaType::fromType<bool>()).toBool();
}
void AppSettings::setBDiagnosticQuality(bool v) {
    instance()->write(u"bDiagnosticQuality"_s, kDiagnostic, v);
}

} // namespace mirelo
