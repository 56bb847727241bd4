// The clean-up a test runs after each case: the network settings put back to the application's
// defaults and, for the tests of screens, the alert closed and the toasts gone.
#pragma once

#include "utils/Network.h"

namespace testing {

// The transfer time-out, the least transfer rate and the trusted CAs as the application sets them.
inline void restoreNetworkDefaults() {
    mirelo::Network::setTransferTimeout(mirelo::Network::kDefaultTransferTimeoutMs);
    mirelo::Network::setMinimumTransferRate(mirelo::Network::kDefaultMinimumRateBytes,
                                            mirelo::Network::kDefaultMinimumRateWindowMs);
    mirelo::Network::setExtraCaCertificates({});
}

} // namespace testing
