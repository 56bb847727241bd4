/*
 * Hands out the build's MIRELO_VERSION, a string literal, as a QString.
 */
#include "utils/AppVersion.h"

namespace mirelo::AppVersion {

QString number() {
    return QStringLiteral(MIRELO_VERSION);
}

} // namespace mirelo::AppVersion
