/*
 * Defines the two category objects that the header only declares.
 */
#include "utils/UiLogging.h"

Q_LOGGING_CATEGORY(lcShell, "mirelo.shell")
Q_LOGGING_CATEGORY(lcUi, "mirelo.ui")
