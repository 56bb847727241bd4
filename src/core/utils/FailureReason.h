// FailureReason: why a picture could not be shown, read back from the text the decoder, the
// picture cache and the transfer give (the form logs and mirelo-cli keep, in English, and
// what support staff search for), as a kind (its catalogue key) and its details (a transfer
// syntax's name, a size, a status: data, never translated). The person reads the kind's sentence
// of the catalogue in the current language with the details put back; addresses and paths of
// the technical form are left out of it.
//
//   FailureReason::localized(picture->errorString())
//     "the transfer syntax MPEG2 Main Profile @ Main Level is not supported"
//     -> "la syntaxe de transfert MPEG2 Main Profile @ Main Level n'est pas prise en charge"
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace mirelo::FailureReason {

struct Reason {
    QString kind;        // the catalogue key of its sentence ("REASON_SYNTAX")
    QStringList details; // the technical form's details, in order
};

// The kind and details of a failure's text; nothing for a text of no known kind.
std::optional<Reason> read(const QString &text);
// The failure's sentence in the current language; a text of no known kind as it is.
QString localized(const QString &text);

// Every kind: its catalogue key and the technical form its text has ("%1" for the details).
struct Kind {
    const char *key;
    QString technical;
};
const QList<Kind> &kinds();

} // namespace mirelo::FailureReason
