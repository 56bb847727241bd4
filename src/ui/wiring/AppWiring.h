// AppWiring: what the application puts together before its shell starts. The screen classes
// that the tab stacks create by name (first screens, screens pushed by name, screens that come
// back from the saved state), and the record types that saved payloads keep by name. The shell
// and the screens know none of this; main() calls install() before creating the shell.
#pragma once

#include <QStringList>

namespace mirelo::AppWiring {

// Registers every screen class under its screen name ("VIEW_..."). One line per screen.
void registerScreens();
// The record types that saved payloads keep by name, registered in this order.
QStringList recordTypeNames();
void registerRecordTypes();
// Both of the above; calling it again changes nothing.
void install();

} // namespace mirelo::AppWiring
