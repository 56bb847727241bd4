/*
 * Resolves the application's folders anew on each call, taking the first candidate that fits; the
 * only state kept is the data folder override.
 */
#include "utils/AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace mirelo {

using namespace Qt::StringLiterals;

namespace {
QString &dataDirOverride() {
    static QString dir;
    return dir;
}
} // namespace

QString AppPaths::dataDir() {
    // An empty override counts as none, so setting an empty path restores the normal lookup.
    QString dir = dataDirOverride();
    if (dir.isEmpty())
        dir = qEnvironmentVariable("MIRELO_DATA_DIR");
    if (dir.isEmpty())
        dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (dir.isEmpty())
        dir = QDir::homePath() + u"/.mirelo"_s;
    QDir().mkpath(dir);
    // Applied on every call, also to an existing folder. The execute bit lets the owner enter it.
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return dir;
}

void AppPaths::setDataDir(const QString &dir) {
    dataDirOverride() = dir;
}

QString AppPaths::installDir() {
    const QString exeDir = QCoreApplication::applicationDirPath();
    if (QFileInfo::exists(exeDir + u"/samples"_s))
        return exeDir;
    const QString shared = QDir::cleanPath(exeDir + u"/../share/mirelo"_s);
    if (QFileInfo::exists(shared + u"/samples"_s))
        return shared;
    // Neither place has samples: the executable's folder is returned anyway, so callers may get a
    // path that does not exist.
    return exeDir;
}

QString AppPaths::samplesDir() {
    return installDir() + u"/samples"_s;
}

} // namespace mirelo
