// SavedStateFile: the file that keeps the tab stacks between runs (SavedState.json in the data
// folder). Written atomically and owner-only, since the stacks hold patient names and reports;
// read back checked against the tabs it must fill, never more than 32 MB.
#pragma once

#include "shell/ViewNavigator.h"
#include "utils/Result.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <utility>

namespace mirelo {

class SavedStateFile {
public:
    // The content of a saved-state file.
    struct State {
        int selectedIndex = 0;
        QList<QList<ViewNavigator::SavedView>> stacks; // one per tab, in the order given
    };
    // The tabs a state must fill, in tab-bar order: tab name and first screen name of each.
    using Tabs = QList<std::pair<QString, QString>>;

    static QString path();
    // Writes the selected tab's name and every tab's saved stack (tab name -> ViewNavigator::
    // saveState()). False (and error) when the file cannot be written; the previous file stays.
    static bool write(const QString &selectedTab, const QJsonObject &stacks, QString *error = nullptr);
    // Checks a file's content against tabs. Touches nothing; an error says why it is refused.
    static Result<State> decode(const QByteArray &content, const Tabs &tabs);
    // Reads and decodes path().
    static Result<State> read(const Tabs &tabs);
    // Keeps a refused file aside for diagnosis, as path() + ".bad" (or removes it).
    static void setAside();
};

} // namespace mirelo
