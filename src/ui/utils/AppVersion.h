// AppVersion: the version number the application package declares (the project's version).
#pragma once

#include <QString>

namespace mirelo::AppVersion {

QString number();

} // namespace mirelo::AppVersion
