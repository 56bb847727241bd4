// Where the application keeps its own files (settings, saved screen state) and where it finds
// the files it ships with (samples/).
#pragma once

#include <QFileDevice>
#include <QString>

namespace mirelo {

class AppPaths {
public:
    // Private data folder of the application: MIRELO_DATA_DIR when set (a settings profile of its
    // own, used by run.sh and the tests), else the platform's application-data location. The
    // folder is made, and kept, readable by its owner alone (0700): its files hold patient names.
    static QString dataDir();
    // The permissions of the application's own files in the data folder (0600).
    static constexpr QFileDevice::Permissions ownerOnlyFile =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // Tests and tools may point the data folder elsewhere before anything is opened.
    static void setDataDir(const QString &dir);

    // Install directory: the folder that holds samples/, next to the executable in a build
    // tree, or share/mirelo beside bin/ after an install.
    static QString installDir();
    static QString samplesDir();
};

} // namespace mirelo
