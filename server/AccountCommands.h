// AccountCommands: the operator's commands over a store, beside serve: the accounts
// (`account add|list|show|disable|enable|passwd|remove`), the links of accounts to an archive's
// studies (`unlink-patient`, `unlink-study`, `links`) and the audit trail (`audit verify`,
// `audit show`). Passwords come from a prompt on the terminal (asked twice, not echoed) or from a
// file (`--password-file FILE`, its first line; `-` for standard input), never from the command
// line; nothing these commands print holds a secret. Every change goes on the audit trail under
// the operator's user name.
#pragma once

#include <QStringList>

#include <optional>

namespace mirelo::server {

class AccountCommands {
public:
    // Runs the command of args (the program's arguments, the command at 1) when it is one of
    // these, giving the exit status; nothing for another command.
    static std::optional<int> run(const QStringList &args);
    // The lines of the usage text for these commands.
    static const char *usage();
};

} // namespace mirelo::server
