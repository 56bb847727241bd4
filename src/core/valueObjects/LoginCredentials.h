// Sign-in credentials with copies of the six settings; registered for the saved state, otherwise unused.
#pragma once

#include "valueObjects/Record.h"

namespace mirelo {

class LoginCredentials : public RecordOf<9> {
    MIRELO_RECORD_CLASS(LoginCredentials)

    MIRELO_TEXT(_sUrl)
    MIRELO_TEXT(_sIdentifiant)
    MIRELO_TEXT(_sPassword)
    MIRELO_FLAG(_bBookmarksOnly)
    MIRELO_FLAG(_bDemoMode)
    MIRELO_FLAG(_bSSLFirst)
    MIRELO_INT(_iLanguageIndex)
    MIRELO_TEXT(_sServerURL)
    MIRELO_INT(_iNbImagesInCache)

protected:
    LoginCredentials();
};

using LoginCredentialsPtr = QSharedPointer<LoginCredentials>;

} // namespace mirelo
