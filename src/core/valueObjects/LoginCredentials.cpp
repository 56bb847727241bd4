/*
 * Describes a nine-field sign-in record and fills six of the fields with settings defaults when
 * one is created. The constructor leaves _sUrl, _sIdentifiant and _sPassword to the base, so these
 * have to be set by whoever uses the record.
 */
#include "valueObjects/LoginCredentials.h"
#include "valueObjects/AppSettings.h"

namespace mirelo {

using namespace Qt::StringLiterals;

const RecordDescriptor &LoginCredentials::staticDescriptor() {
    static const RecordDescriptor descriptor(u"LoginCredentials"_s,
                                             {
                                                 {u"_sUrl"_s, FieldKind::Text, {}},
                                                 {u"_sIdentifiant"_s, FieldKind::Text, {}},
                                                 {u"_sPassword"_s, FieldKind::Text, {}},
                                                 {u"_bBookmarksOnly"_s, FieldKind::Flag, {}},
                                                 {u"_bDemoMode"_s, FieldKind::Flag, {}},
                                                 {u"_bSSLFirst"_s, FieldKind::Flag, {}},
                                                 {u"_iLanguageIndex"_s, FieldKind::Integer, {}},
                                                 {u"_sServerURL"_s, FieldKind::Text, {}},
                                                 {u"_iNbImagesInCache"_s, FieldKind::Integer, {}},
                                             },
                                             [] { return RecordPtr(LoginCredentials::create()); });
    return descriptor;
}

LoginCredentials::LoginCredentials()
    : RecordOf(staticDescriptor()) {
    // The same defaults as the first run of the settings store.
    initAt(_bBookmarksOnly_index(), QVariant(true));
    // The flags, the server address and the cache size are literals here, not reads from
    // AppSettings, so a default changed there has to be repeated by hand.
    initAt(_bDemoMode_index(), QVariant(false));
    initAt(_bSSLFirst_index(), QVariant(true));
    // Asked for at each construction, unlike the fixed values around it, so it follows what
    // AppSettings returns at that moment.
    initAt(_iLanguageIndex_index(), QVariant(AppSettings::firstRunLanguageIndex()));
    // Empty rather than absent, unlike a text field that was never written.
    initAt(_sServerURL_index(), QVariant(u""_s));
    initAt(_iNbImagesInCache_index(), QVariant(2000));
}

} // namespace mirelo
