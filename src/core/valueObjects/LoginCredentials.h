// Sign-in credentials with copies of the six settings; registered for the saved state, otherwise unused.
#pragma once

#include "valueObjects/Record.h"

namespace mirelo {

// The fields in wire order: kind, name, class of a nested record or of a list's items.
#define MIRELO_LOGINCREDENTIALS_FIELDS(F)                                                                    \
    F(Text, _sUrl, )                                                                                         \
    F(Text, _sIdentifiant, )                                                                                 \
    F(Text, _sPassword, )                                                                                    \
    F(Flag, _bBookmarksOnly, )                                                                               \
    F(Flag, _bDemoMode, )                                                                                    \
    F(Flag, _bSSLFirst, )                                                                                    \
    F(Integer, _iLanguageIndex, )                                                                            \
    F(Text, _sServerURL, )                                                                                   \
    F(Integer, _iNbImagesInCache, )

class LoginCredentials : public RecordOf<MIRELO_FIELD_COUNT(MIRELO_LOGINCREDENTIALS_FIELDS)> {
    MIRELO_RECORD_CLASS(LoginCredentials, MIRELO_LOGINCREDENTIALS_FIELDS)

protected:
    LoginCredentials();
};

using LoginCredentialsPtr = QSharedPointer<LoginCredentials>;

} // namespace mirelo
