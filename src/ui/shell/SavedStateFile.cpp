#include "shell/SavedStateFile.h"

#include "utils/AppPaths.h"
#include "utils/UiLogging.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>

#include <algorithm>

namespace mirelo {

using namespace Qt::StringLiterals;

namespace {
const QString kApplication = u"application"_s;
const QString kKind = u"kind"_s;
const QString kVersion = u"version"_s;
const QString kSelectedTab = u"selectedTab"_s;
const QString kStacks = u"stacks"_s;
constexpr int kStateVersion = 1;
constexpr qint64 kMaxStateBytes = 32 * 1024 * 1024;
} // namespace

QString SavedStateFile::path() {
    return QDir(AppPaths::dataDir()).filePath(u"SavedState.json"_s);
}

bool SavedStateFile::write(const QString &selectedTab, const QJsonObject &stacks, QString *error) {
    const QJsonObject root{{kApplication, u"Mirelo"_s},
                           {kKind, u"savedState"_s},
                           {kVersion, kStateVersion},
                           {kSelectedTab, selectedTab},
                           {kStacks, stacks}};
    QDir().mkpath(AppPaths::dataDir());
    QSaveFile file(path());
    const QByteArray bytes = QJsonDocument(root).toJson(QJsonDocument::Compact);
    // A full disk accepts part of the data and says so only through the count written, or, for
    // what sits in the buffer, through flush(): commit() alone would put the truncated file in
    // place of the previous state.
    // Owner-only: the stacks hold patient names and reports. Set on the file being written, which
    // otherwise takes the permissions of the state it replaces.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(AppPaths::ownerOnlyFile) ||
        file.write(bytes) != bytes.size() || !file.flush() || !file.commit()) {
        const QString why = u"cannot write the saved state: "_s + file.errorString();
        qCWarning(lcShell) << why;
        if (error)
            *error = why;
        return false;
    }
    return true;
}

Result<SavedStateFile::State> SavedStateFile::decode(const QByteArray &content, const Tabs &tabs) {
    if (content.size() > kMaxStateBytes)
        return makeError(u"file of %1 bytes is too large"_s.arg(content.size()));
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(content, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return makeError(
            u"JSON error at offset %1: %2"_s.arg(parseError.offset).arg(parseError.errorString()));
    const QJsonObject root = doc.object();
    if (!doc.isObject() || root.value(kApplication).toString() != u"Mirelo"_s ||
        root.value(kKind).toString() != u"savedState"_s || root.value(kVersion).toInt(-1) != kStateVersion)
        return makeError(u"not a saved state of this application"_s);
    const QJsonObject stacks = root.value(kStacks).toObject();
    State state;
    for (const auto &[tabName, firstViewName] : tabs) {
        if (!stacks.value(tabName).isArray())
            return makeError(u"no stack for "_s + tabName);
        auto d = ViewNavigator::decodeState(stacks.value(tabName).toArray(), firstViewName);
        if (!d)
            return makeError(tabName + u": "_s + d.error());
        state.stacks.append(*d);
    }
    const QString selected = root.value(kSelectedTab).toString();
    if (!selected.isEmpty()) {
        const auto it =
            std::find_if(tabs.cbegin(), tabs.cend(), [&](const auto &t) { return t.first == selected; });
        if (it == tabs.cend())
            return makeError(u"unknown selected tab "_s + selected);
        state.selectedIndex = int(it - tabs.cbegin());
    }
    return state;
}

Result<SavedStateFile::State> SavedStateFile::read(const Tabs &tabs) {
    QFile file(path());
    if (!file.open(QIODevice::ReadOnly))
        return makeError(u"cannot open: "_s + file.errorString());
    if (file.size() > kMaxStateBytes)
        return makeError(u"file of %1 bytes is too large"_s.arg(file.size()));
    return decode(file.readAll(), tabs);
}

void SavedStateFile::setAside() {
    // The settings live in their own file and stay as they are.
    const QString from = path();
    const QString aside = from + u".bad"_s;
    QFile::remove(aside);
    if (!QFile::rename(from, aside))
        QFile::remove(from);
}

} // namespace mirelo
