// AppSettings: the user settings, kept only in the persisted store "AppSettings" and read from
// it on every get. One instance for the run; one class-wide change notifier.
#pragma once

#include "utils/Result.h"

#include <QObject>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

namespace mirelo {

class SettingsStore;

class AppSettings : public QObject {
    Q_OBJECT
public:
    ~AppSettings() override;

    // The single settings object, created (and the store opened) at the first use of the class.
    static AppSettings *instance();
    // Creates the single instance; refuses a second creation with the class's own message.
    static Result<AppSettings *> createInstance();

    static bool bBookmarksOnly();
    static void setBBookmarksOnly(bool value);
    static bool bDemoMode();
    static void setBDemoMode(bool value);
    static bool bSSLFirst();
    static void setBSSLFirst(bool value);
    static QString sServerURL();
    static void setSServerURL(const QString &value);
    static int iNbImagesInCache();
    static void setINbImagesInCache(int value);
    static int iLanguageIndex();
    static void setILanguageIndex(int value);
    // Diagnostic quality: the image caches ask WADO addresses for the DICOM object. Off by
    // default: a first run does not write it, and stores of earlier versions lack it.
    static bool bDiagnosticQuality();
    static void setBDiagnosticQuality(bool value);

    // Server addresses that once answered a sign-in over https. Like a browser's strict-transport
    // rule, such an address is never offered a fallback to http: a failed secure connection to it
    // is an attack or an outage, not a server without TLS. Kept in the store, not a setting.
    static bool answeredOverHttps(const QString &serverUrl);
    static void rememberAnsweredOverHttps(const QString &serverUrl);

    // Language of a first run from the device's first preferred language: "EN" anywhere gives 0,
    // else "FR" anywhere gives 1, else 0.
    static int languageIndexForTag(const QString &tag);
    static int firstRunLanguageIndex();
    // Tests replace the device's preferred languages; by default the system locale's UI languages.
    static void setPreferredLanguagesProvider(std::function<QStringList()> provider);

    // The store's file: AppSettings.json in the application's data folder.
    static QString storePath();
    // The open store, appSettingsSO.
    SettingsStore &appSettingsSO() { return *m_store; }

signals:
    // Property name as the class names it ("bSSLFirst"), old value, new value; sent after the write.
    void propertyChanged(const QString &name, const QVariant &oldValue, const QVariant &newValue);

private:
    AppSettings();
    // Temporary files of a write that a killed process left beside the store.
    void removeStaleTemporaryFiles();
    QVariant read(const QString &key, QMetaType type) const;
    void write(const QString &property, const QString &key, const QVariant &value);

    std::unique_ptr<SettingsStore> m_store;
};

} // namespace mirelo
