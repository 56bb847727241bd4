// LdapDirectory: doctors and radiologists of the hospital's LDAP directory (OpenLDAP's libldap).
// A sign-in opens a connection of its own (ldaps://, or ldap:// with StartTLS: never in the
// clear), with the certificate checked against the CA file or the system's, finds the user's DN
// (a bind template, or a search under a base with a filter, as the service account or
// anonymously), binds as him with his password, then reads his entry (a locked account is
// refused) and whether the wanted group lists him. The whole exchange is bounded by the time-out;
// the calls block, so they run on a worker, never on a thread that answers connections.
#pragma once

#include <QByteArray>
#include <QString>

namespace mirelo::server {

struct DirectoryConfig {
    QString
        url; // ldap://HOST[:PORT] (StartTLS) or ldaps://HOST[:PORT]; several, space-separated, tried in turn
    QString bindTemplate; // "uid={user},ou=people,dc=example,dc=org", or empty for a search
    QString searchBase;   // with searchFilter, instead of a bind template
    QString searchFilter = QStringLiteral("(uid={user})");
    QString serviceDn;          // the search's own bind; anonymous when empty
    QByteArray servicePassword; // read from a file, never from the command line
    QString doctorGroup, radiologistGroup;
    QString caFile;         // the CA that signs the directory's certificate; the system's when empty
    int timeoutSeconds = 5; // the whole exchange of one sign-in

    // What is wrong with these settings, empty when they can be used.
    QString check() const;
};

class LdapDirectory {
public:
    enum class Verdict {
        Granted,
        WrongCredentials, // unknown user, wrong or empty password, or a name that cannot be one
        NotInGroup,       // the right password, but not a member of the wanted group
        Disabled,         // the right password, but the entry is locked (pwdAccountLockedTime)
        Unavailable,      // the directory did not answer in time, or not over a trusted TLS
    };
    struct Answer {
        Verdict verdict = Verdict::Unavailable;
        QString nom, prenom; // sn and givenName of a granted user
    };

    explicit LdapDirectory(DirectoryConfig config);
    // Sets libldap and its TLS up with these settings, once, before any sign-in; an error text
    // when libldap refuses them, empty when they can be used.
    QString prepare() const;

    // Blocks for up to a few time-outs; the password is never logged.
    Answer signIn(const QString &user, const QString &password, bool radiologist) const;

    // A value put in a DN (RFC 4514), and in a search filter (RFC 4515).
    static QString escapeDnValue(const QString &value);
    static QString escapeFilterValue(const QString &value);

    const DirectoryConfig &config() const { return m_config; }

private:
    DirectoryConfig m_config;
};

} // namespace mirelo::server
