/*
 * Looks texts up by key in catalogues that are loaded on first use and kept by one shared object.
 * The setters reduce a request to one of two locales and signal a real change; text() reads the
 * chain on each call, so a new language shows as soon as a text is asked for again.
 */
#include "utils/LocalizedStrings.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTranslator>

// Stands outside the namespace because Q_INIT_RESOURCE declares a global function and does not
// work inside one.
static void initCatalogueResources() {
    Q_INIT_RESOURCE(mirelo_translations);
}

namespace mirelo {

using namespace Qt::StringLiterals;

LocalizedStrings::LocalizedStrings()
    : m_chain{u"en_US"_s} {
    initCatalogueResources();
}

LocalizedStrings *LocalizedStrings::instance() {
    static LocalizedStrings *strings = new LocalizedStrings();
    return strings;
}

QTranslator *LocalizedStrings::translatorFor(const QString &locale) {
    if (QTranslator *t = m_translators.value(locale))
        return t;
    auto *t = new QTranslator(this);
    if (!t->load(u":/i18n/LocalizedStrings_"_s + locale + u".qm"_s)) {
        delete t;
        return nullptr;
    }
    m_translators.insert(locale, t);
    return t;
}

QString LocalizedStrings::text(const QString &key) {
    LocalizedStrings *self = instance();
    for (const QString &locale : self->m_chain) {
        if (QTranslator *t = self->translatorFor(locale)) {
            // Id-based catalogue: the key is the source text of an empty context.
            const QString s = t->translate(nullptr, key.toUtf8().constData());
            if (!s.isEmpty())
                return s;
        }
    }
    return QString(u""_s);
}

QStringList LocalizedStrings::localeChain() {
    return instance()->m_chain;
}

void LocalizedStrings::setLocaleChain(const QStringList &chain) {
    LocalizedStrings *self = instance();
    // Only the first entry counts: an empty chain, or de_DE followed by fr_FR, gives en_US.
    const QString locale = chain.value(0) == u"fr_FR"_s ? u"fr_FR"_s : u"en_US"_s;
    if (self->m_chain == QStringList{locale})
        return;
    self->m_chain = QStringList{locale};
    emit self->localeChanged(locale);
}

void LocalizedStrings::setLanguageIndex(int index) {
    setLocaleChain({index == 1 ? u"fr_FR"_s : u"en_US"_s});
}

QString LocalizedStrings::shortDateWithFullYear(const QLocale &locale) {
    // Matches exactly two y's: dd/MM/yy becomes dd/MM/yyyy, while a format that already has yyyy
    // is left alone.
    static const QRegularExpression twoDigitYear(u"(?<!y)yy(?!y)"_s);
    QString format = locale.dateFormat(QLocale::ShortFormat);
    format.replace(twoDigitYear, u"yyyy"_s);
    return format;
}

} // namespace mirelo
