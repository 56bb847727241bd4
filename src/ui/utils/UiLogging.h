// Logging categories of the widgets layer.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcShell) // mirelo.shell: navigation, saved state, start-up
Q_DECLARE_LOGGING_CATEGORY(lcUi)    // mirelo.ui: controls, alerts, toasts
