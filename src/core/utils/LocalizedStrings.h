// LocalizedStrings: the catalogue "LocalizedStrings" in "en_US" and "fr_FR", compiled from the
// Qt Linguist files with the catalogue keys as ids. Texts are looked up in the current locale
// chain at the moment they are asked for.
#pragma once

#include <QLocale>

#include <QHash>
#include <QObject>
#include <QStringList>

class QTranslator;

namespace mirelo {

class LocalizedStrings : public QObject {
    Q_OBJECT
public:
    static LocalizedStrings *instance();

    // Text of a key in the current locale; an empty text for a key the locale does not have.
    static QString text(const QString &key);
    static QString text(const char *key) { return text(QString::fromLatin1(key)); }

    // The one-entry locale chain: "fr_FR" or "en_US". Any other locale falls back to "en_US".
    static QStringList localeChain();
    static void setLocaleChain(const QStringList &chain);
    // Shorthand used at start-up and on activation: 1 is French, anything else English.
    static void setLanguageIndex(int index);
    static QString currentLocale() { return localeChain().value(0); }
    // The locale's short date style with the year in four digits: a year of two ("7/2/48") is
    // ambiguous for the patients and exams of a radiology service.
    static QString shortDateWithFullYear(const QLocale &locale);

signals:
    // Emitted after the locale chain changed; screens retranslate on it.
    void localeChanged(const QString &locale);

private:
    LocalizedStrings();
    QTranslator *translatorFor(const QString &locale);

    QStringList m_chain;
    QHash<QString, QTranslator *> m_translators;
};

} // namespace mirelo
