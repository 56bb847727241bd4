// What a test of screens waits for before the next case: no toast over any screen, no alert open.
#pragma once

#include "components/ZorvanAlert.h"
#include "components/ZorvanAlertMgr.h"
#include "utils/Toast.h"

#include <QtTest>

namespace testing {

inline void waitToastGone() {
    QTRY_VERIFY_WITH_TIMEOUT(!mirelo::Toast::isShown(), 5000);
}

// Closes the alert if it is open, then waits for the toasts to go.
inline void closeMessages() {
    if (mirelo::ZorvanAlertMgr::alertPopUp()->isOpen())
        mirelo::ZorvanAlertMgr::alertPopUp()->close();
    waitToastGone();
}

} // namespace testing
