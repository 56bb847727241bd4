#include "LdapDirectory.h"

#include <QFile>
#include <QLoggingCategory>
#include <QUrl>

#include <ldap.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <sys/socket.h>

Q_LOGGING_CATEGORY(lcDirectory, "mirelo.server.directory")

namespace mirelo::server {

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype kMaxUserLength = 256;

// The client's errors (no connection, time-out, TLS refused) and the server's "cannot now":
// the directory is unavailable, whatever the password.
bool unavailable(int rc) {
    return rc < 0 || rc == LDAP_UNAVAILABLE || rc == LDAP_BUSY || rc == LDAP_TIMELIMIT_EXCEEDED ||
           rc == LDAP_OTHER || rc == LDAP_STRONG_AUTH_REQUIRED || rc == LDAP_CONFIDENTIALITY_REQUIRED ||
           rc == LDAP_ADMINLIMIT_EXCEEDED;
}

struct Unbind {
    void operator()(LDAP *ld) const { ldap_unbind_ext_s(ld, nullptr, nullptr); }
};
using Connection = std::unique_ptr<LDAP, Unbind>;

struct MessageFree {
    void operator()(LDAPMessage *m) const { ldap_msgfree(m); }
};
using Message = std::unique_ptr<LDAPMessage, MessageFree>;

// The error of the last operation, for the operator's log (never a password: the server's
// diagnostic texts do not carry one).
QString errorText(LDAP *ld, int rc) {
    QString text = QString::fromUtf8(ldap_err2string(rc));
    char *diagnostic = nullptr;
    if (ld && ldap_get_option(ld, LDAP_OPT_DIAGNOSTIC_MESSAGE, &diagnostic) == LDAP_OPT_SUCCESS &&
        diagnostic) {
        if (*diagnostic)
            text += u" ("_s + QString::fromUtf8(diagnostic) + u')';
        ldap_memfree(diagnostic);
    }
    return text;
}

bool hasControlCharacter(const QString &text) {
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    return false;
}

// The values of one attribute of an entry, as text.
QStringList values(LDAP *ld, LDAPMessage *entry, const char *attribute) {
    QStringList out;
    berval **vals = ldap_get_values_len(ld, entry, attribute);
    if (!vals)
        return out;
    for (berval **v = vals; *v; ++v)
        out.append(QString::fromUtf8((*v)->bv_val, qsizetype((*v)->bv_len)));
    ldap_value_free_len(vals);
    return out;
}

// The answer to the request msgid, waited for at most limit: its result code, LDAP_TIMEOUT when
// none came in time. The synchronous calls of libldap wait without a bound for a bind's or an
// extended operation's answer.
int awaitResult(LDAP *ld, int msgid, timeval limit) {
    LDAPMessage *res = nullptr;
    const int got = ldap_result(ld, msgid, LDAP_MSG_ALL, &limit, &res);
    if (got == 0) {
        ldap_msgfree(res);
        return LDAP_TIMEOUT;
    }
    if (got < 0) {
        int code = LDAP_SERVER_DOWN;
        ldap_get_option(ld, LDAP_OPT_RESULT_CODE, &code);
        return code == LDAP_SUCCESS ? LDAP_SERVER_DOWN : code;
    }
    int code = LDAP_OTHER;
    const int parsed = ldap_parse_result(ld, res, &code, nullptr, nullptr, nullptr, nullptr, 1);
    return parsed == LDAP_SUCCESS ? code : parsed;
}

// The bound of one sign-in's whole exchange with the directory. libldap bounds its connect and
// (through ldap_result) its answers, but not the TLS handshake of ldaps:// or after StartTLS, which
// a directory that takes the connection and then says nothing holds for ever: at the deadline
// the socket is shut down, and whatever libldap waits for fails at once.
class Deadline {
public:
    explicit Deadline(int ms)
        : m_watch([this, ms]() {
            std::unique_lock lock(m_mutex);
            if (!m_wake.wait_for(lock, std::chrono::milliseconds(ms), [this]() { return m_done; })) {
                m_expired = true;
                if (m_socket >= 0)
                    ::shutdown(m_socket, SHUT_RDWR);
            }
        }) {}
    ~Deadline() {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_all();
        m_watch.join();
    }
    // The connection's socket, from libldap's connect callback; -1 once libldap closes it.
    void setSocket(int fd) {
        std::lock_guard lock(m_mutex);
        m_socket = fd;
        if (m_expired && fd >= 0)
            ::shutdown(fd, SHUT_RDWR);
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false, m_expired = false;
    int m_socket = -1;
    std::thread m_watch;
};

int socketOpened(LDAP *, Sockbuf *sb, LDAPURLDesc *, sockaddr *, ldap_conncb *ctx) {
    ber_socket_t fd = -1;
    if (ber_sockbuf_ctrl(sb, LBER_SB_OPT_GET_FD, &fd) == 1)
        static_cast<Deadline *>(ctx->lc_arg)->setSocket(fd);
    return 0;
}
void socketClosed(LDAP *, Sockbuf *, ldap_conncb *ctx) {
    static_cast<Deadline *>(ctx->lc_arg)->setSocket(-1);
}

// The protocol and TLS settings of every connection: LDAPv3, no referrals, the certificate always
// checked (chain and host name) whatever ldap.conf says, TLS 1.2 at least, the CA file; false when
// libldap refuses them (a CA file it cannot read).
bool applyTls(LDAP *ld, const DirectoryConfig &config) {
    const int version = LDAP_VERSION3;
    const int demand = LDAP_OPT_X_TLS_DEMAND, tls12 = LDAP_OPT_X_TLS_PROTOCOL_TLS1_2, client = 0;
    ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &version);
    ldap_set_option(ld, LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
    bool set = ldap_set_option(ld, LDAP_OPT_X_TLS_REQUIRE_CERT, &demand) == LDAP_OPT_SUCCESS &&
               ldap_set_option(ld, LDAP_OPT_X_TLS_PROTOCOL_MIN, &tls12) == LDAP_OPT_SUCCESS;
    if (set && !config.caFile.isEmpty())
        set = ldap_set_option(ld, LDAP_OPT_X_TLS_CACERTFILE, QFile::encodeName(config.caFile).constData()) ==
              LDAP_OPT_SUCCESS;
    return set && ldap_set_option(ld, LDAP_OPT_X_TLS_NEWCTX, &client) == LDAP_OPT_SUCCESS;
}

} // namespace

QString DirectoryConfig::check() const {
    // One address, or several separated by spaces, tried in turn; all of one scheme.
    const QStringList addresses = url.split(u' ', Qt::SkipEmptyParts);
    if (addresses.isEmpty())
        return u"--ldap wants ldap://HOST[:PORT] (StartTLS) or ldaps://HOST[:PORT]"_s;
    for (const QString &address : addresses) {
        const QUrl u(address, QUrl::StrictMode);
        if (!u.isValid() || (u.scheme() != u"ldap" && u.scheme() != u"ldaps") || u.host().isEmpty())
            return u"--ldap wants ldap://HOST[:PORT] (StartTLS) or ldaps://HOST[:PORT], got "_s + address;
        if ((!u.path().isEmpty() && u.path() != u"/") || u.hasQuery() || !u.userInfo().isEmpty())
            return u"--ldap takes no DN, query or user in its address: "_s + address;
        if (u.scheme() != QUrl(addresses.first()).scheme())
            return u"--ldap: the addresses of one list share their scheme (ldap:// or ldaps://)"_s;
    }
    if (bindTemplate.isEmpty() == searchBase.isEmpty())
        return u"--ldap wants either --ldap-bind-dn TEMPLATE or --ldap-search-base DN"_s;
    if (!bindTemplate.isEmpty() && !bindTemplate.contains(u"{user}"_s))
        return u"--ldap-bind-dn must hold {user}, for example uid={user},ou=people,dc=example,dc=org"_s;
    if (!searchBase.isEmpty() && (!searchFilter.startsWith(u'(') || !searchFilter.endsWith(u')') ||
                                  !searchFilter.contains(u"{user}"_s)))
        return u"--ldap-search-filter must be a filter holding {user}, for example (uid={user})"_s;
    if (!serviceDn.isEmpty() && servicePassword.isEmpty())
        return u"--ldap-service-dn wants --ldap-service-password-file FILE"_s;
    if (!bindTemplate.isEmpty() && !serviceDn.isEmpty())
        return u"--ldap-service-dn goes with --ldap-search-base"_s;
    if (doctorGroup.isEmpty() && radiologistGroup.isEmpty())
        return u"--ldap wants --ldap-doctor-group DN, --ldap-radiologist-group DN, or both"_s;
    if (timeoutSeconds < 1 || timeoutSeconds > 60)
        return u"--ldap-timeout wants a number of seconds from 1 to 60"_s;
    return QString();
}

LdapDirectory::LdapDirectory(DirectoryConfig config)
    : m_config(std::move(config)) {}

QString LdapDirectory::prepare() const {
    // libldap reads its defaults (ldap.conf) and sets its TLS library up on first use: here, on
    // one thread, before the workers use it side by side. No connection is made.
    LDAP *raw = nullptr;
    const int rc = ldap_initialize(&raw, m_config.url.toUtf8().constData());
    const Connection ld(raw);
    if (rc != LDAP_SUCCESS || !ld)
        return u"--ldap: libldap refuses "_s + m_config.url + u": "_s +
               QString::fromUtf8(ldap_err2string(rc));
    if (!applyTls(ld.get(), m_config))
        return u"--ldap-ca: libldap cannot make a TLS context with "_s +
               (m_config.caFile.isEmpty() ? u"the system's CAs"_s : m_config.caFile);
    return QString();
}

QString LdapDirectory::escapeDnValue(const QString &value) {
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == u'\0') {
            out += u"\\00"_s;
            continue;
        }
        const bool special = u"\"+,;<>\\="_s.contains(c);
        const bool edge = (i == 0 && (c == u' ' || c == u'#')) || (i == value.size() - 1 && c == u' ');
        if (special || edge)
            out += u'\\';
        out += c;
    }
    return out;
}

QString LdapDirectory::escapeFilterValue(const QString &value) {
    QString out;
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '*':
            out += u"\\2a"_s;
            break;
        case '(':
            out += u"\\28"_s;
            break;
        case ')':
            out += u"\\29"_s;
            break;
        case '\\':
            out += u"\\5c"_s;
            break;
        case 0:
            out += u"\\00"_s;
            break;
        default:
            out += c;
        }
    }
    return out;
}

LdapDirectory::Answer LdapDirectory::signIn(const QString &typedUser, const QString &password,
                                            bool radiologist) const {
    Answer answer;
    const QString user = typedUser.trimmed();
    // An empty password would be an unauthenticated bind, which "succeeds": refused here, as is
    // a name no directory entry can have, before any connection.
    if (password.isEmpty() || user.isEmpty() || user.size() > kMaxUserLength || hasControlCharacter(user)) {
        answer.verdict = Verdict::WrongCredentials;
        return answer;
    }
    const QString group = radiologist ? m_config.radiologistGroup : m_config.doctorGroup;

    // libldap keeps a pointer to the callbacks: they and the deadline outlive the connection,
    // whose closing forgets its socket before the deadline goes.
    timeval timeout{m_config.timeoutSeconds, 0};
    Deadline deadline(m_config.timeoutSeconds * 1000);
    ldap_conncb bounds{&socketOpened, &socketClosed, &deadline};
    LDAP *raw = nullptr;
    int rc = ldap_initialize(&raw, m_config.url.toUtf8().constData());
    Connection ld(raw);
    if (rc != LDAP_SUCCESS || !ld) {
        qCWarning(lcDirectory) << "the directory address cannot be used:" << ldap_err2string(rc);
        return answer;
    }
    ldap_set_option(ld.get(), LDAP_OPT_NETWORK_TIMEOUT, &timeout);
    ldap_set_option(ld.get(), LDAP_OPT_TIMEOUT, &timeout);
    ldap_set_option(ld.get(), LDAP_OPT_CONNECT_CB, &bounds);
    if (!applyTls(ld.get(), m_config)) {
        qCWarning(lcDirectory) << "the directory's TLS settings cannot be applied (CA file" << m_config.caFile
                               << ")";
        return answer;
    }
    if (m_config.url.trimmed().startsWith(u"ldap://"_s, Qt::CaseInsensitive)) {
        int msgid = 0;
        rc = ldap_start_tls(ld.get(), nullptr, nullptr, &msgid);
        if (rc == LDAP_SUCCESS)
            rc = awaitResult(ld.get(), msgid, timeout);
        // The handshake that follows is bounded by the deadline.
        if (rc == LDAP_SUCCESS)
            rc = ldap_install_tls(ld.get());
        if (rc != LDAP_SUCCESS) {
            qCWarning(lcDirectory).noquote()
                << "the directory is unavailable: StartTLS failed:" << errorText(ld.get(), rc);
            return answer;
        }
    }
    const auto bind = [&ld, &timeout](const QByteArray &dn, const QByteArray &secret) {
        berval credentials{ber_len_t(secret.size()), const_cast<char *>(secret.constData())};
        int msgid = 0;
        const int sent = ldap_sasl_bind(ld.get(), dn.constData(), LDAP_SASL_SIMPLE, &credentials, nullptr,
                                        nullptr, &msgid);
        return sent == LDAP_SUCCESS ? awaitResult(ld.get(), msgid, timeout) : sent;
    };
    const auto search = [&ld, &timeout](const QString &base, int scope, const QString &filter,
                                        std::initializer_list<const char *> attributes, Message *result) {
        QList<char *> attrs;
        for (const char *a : attributes)
            attrs.append(const_cast<char *>(a));
        attrs.append(nullptr);
        LDAPMessage *res = nullptr;
        timeval limit = timeout;
        const int code =
            ldap_search_ext_s(ld.get(), base.toUtf8().constData(), scope, filter.toUtf8().constData(),
                              attrs.data(), 0, nullptr, nullptr, &limit, 2, &res);
        result->reset(res);
        return code;
    };
    // A step that failed: the directory unavailable, or else the given verdict (before the
    // user's bind, his name or password was wrong; after it, he is not let in).
    const auto failed = [&ld, &answer](int code, const char *step, Verdict otherwise) {
        if (unavailable(code)) {
            qCWarning(lcDirectory).noquote()
                << "the directory is unavailable:" << step << "failed:" << errorText(ld.get(), code);
            answer.verdict = Verdict::Unavailable;
        } else {
            if (otherwise != Verdict::WrongCredentials)
                qCWarning(lcDirectory).noquote() << step << "failed:" << errorText(ld.get(), code);
            answer.verdict = otherwise;
        }
        return answer;
    };

    // The user's entry.
    QByteArray dn;
    if (!m_config.bindTemplate.isEmpty()) {
        dn = QString(m_config.bindTemplate).replace(u"{user}"_s, escapeDnValue(user)).toUtf8();
    } else {
        rc = bind(m_config.serviceDn.toUtf8(), m_config.servicePassword);
        if (rc != LDAP_SUCCESS) {
            qCWarning(lcDirectory).noquote()
                << "the directory is unavailable: the service account's bind failed:"
                << errorText(ld.get(), rc);
            return answer;
        }
        Message found;
        rc = search(m_config.searchBase, LDAP_SCOPE_SUBTREE,
                    QString(m_config.searchFilter).replace(u"{user}"_s, escapeFilterValue(user)), {"1.1"},
                    &found);
        // One entry exactly: none is an unknown user, two a filter that names no one.
        if (rc == LDAP_SIZELIMIT_EXCEEDED ||
            (rc == LDAP_SUCCESS && ldap_count_entries(ld.get(), found.get()) != 1)) {
            answer.verdict = Verdict::WrongCredentials;
            return answer;
        }
        if (rc != LDAP_SUCCESS)
            return failed(rc, "the user's search", Verdict::WrongCredentials);
        char *foundDn = ldap_get_dn(ld.get(), ldap_first_entry(ld.get(), found.get()));
        if (!foundDn)
            return failed(LDAP_NO_SUCH_OBJECT, "the user's search", Verdict::WrongCredentials);
        dn = foundDn;
        ldap_memfree(foundDn);
    }

    QByteArray secret = password.toUtf8();
    rc = bind(dn, secret);
    secret.fill('\0');
    if (rc != LDAP_SUCCESS)
        return failed(rc, "the user's bind", Verdict::WrongCredentials);

    // Bound as the user: his own entry, then the group, as he may read them.
    Message entry;
    rc = search(QString::fromUtf8(dn), LDAP_SCOPE_BASE, u"(objectClass=*)"_s,
                {"sn", "givenName", "cn", "pwdAccountLockedTime"}, &entry);
    LDAPMessage *first = rc == LDAP_SUCCESS ? ldap_first_entry(ld.get(), entry.get()) : nullptr;
    if (!first)
        return failed(rc == LDAP_SUCCESS ? LDAP_NO_SUCH_OBJECT : rc, "reading the user's entry",
                      Verdict::NotInGroup);
    if (!values(ld.get(), first, "pwdAccountLockedTime").isEmpty()) {
        answer.verdict = Verdict::Disabled;
        return answer;
    }
    answer.nom = values(ld.get(), first, "sn").value(0);
    answer.prenom = values(ld.get(), first, "givenName").value(0);
    if (answer.nom.isEmpty())
        answer.nom = values(ld.get(), first, "cn").value(0);

    if (group.isEmpty()) {
        answer.verdict = Verdict::NotInGroup;
        return answer;
    }
    const QString member = escapeFilterValue(QString::fromUtf8(dn));
    Message inGroup;
    rc = search(group, LDAP_SCOPE_BASE, u"(|(member="_s + member + u")(uniqueMember="_s + member + u"))"_s,
                {"1.1"}, &inGroup);
    if (rc == LDAP_NO_SUCH_OBJECT) {
        qCWarning(lcDirectory).noquote() << "the directory has no group" << group;
        answer.verdict = Verdict::NotInGroup;
        return answer;
    }
    if (rc != LDAP_SUCCESS)
        return failed(rc, "reading the group", Verdict::NotInGroup);
    answer.verdict =
        ldap_count_entries(ld.get(), inGroup.get()) == 1 ? Verdict::Granted : Verdict::NotInGroup;
    return answer;
}

} // namespace mirelo::server
