#include "valueObjects/LoginCredentials.h"
#include "valueObjects/AppSettings.h"

namespace mirelo {

using namespace Qt::StringLiterals;

MIRELO_RECORD_DESCRIPTOR(LoginCredentials, MIRELO_LOGINCREDENTIALS_FIELDS)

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
