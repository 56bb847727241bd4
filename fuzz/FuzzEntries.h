// FuzzEntries: one entry per parser of outside input, each feeding raw bytes to the parser and
// checking what comes back. The libFuzzer targets call them, and tst_regression replays the
// inputs that once broke them, so both go through the same code.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace mirelo::fuzz {

struct Target {
    QString name;                         // folder name under fuzz/corpus and tests/regression
    void (*run)(const QByteArray &input); // aborts (with a message on stderr) when a check fails
};

// Sets up what the entries share, once per process: an application object (created here when
// there is none), a scratch data folder, the screen and record registries, and the two client
// service descriptions the answer decoders work against.
void initialize(int *argc, char ***argv);

const QList<Target> &targets();
// nullptr for an unknown name.
const Target *target(const QString &name);

// A set of documents packed in one input: parts separated by this line.
inline constexpr char kPartSeparator[] = "\n--mirelo-part--\n";

} // namespace mirelo::fuzz
