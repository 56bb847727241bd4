// The values that the directory sign-in puts in a DN (RFC 4514) and in a search filter (RFC 4515):
// each special taken literally, everything else left as typed.
#include "LdapDirectory.h"

#include <QTest>

using namespace Qt::StringLiterals;
using mirelo::server::LdapDirectory;

// Runs both escapers of LdapDirectory over one table: each row gives a typed value with its
// expected form in a DN and in a filter. The two forms are listed apart because a character
// special in one syntax can be ordinary in the other, as the comma and the asterisk are.
class TestLdapEscape : public QObject {
    Q_OBJECT

private slots:
    void escaped_data();
    void escaped();
};

void TestLdapEscape::escaped_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("inDn");
    QTest::addColumn<QString>("inFilter");
    QTest::newRow("plain") << u"dr.valmont"_s << u"dr.valmont"_s << u"dr.valmont"_s;
    QTest::newRow("accents") << u"hélène"_s << u"hélène"_s << u"hélène"_s;
    QTest::newRow("RDN splice") << u"a,ou=staff"_s << u"a\\,ou\\=staff"_s << u"a,ou=staff"_s;
    QTest::newRow("DN specials") << u"\"a\"+b;<c>"_s << u"\\\"a\\\"\\+b\\;\\<c\\>"_s << u"\"a\"+b;<c>"_s;
    // The typed text is a\2a, which a filter would read as an escaped asterisk; escaping the
    // backslash itself gives a\5c2a.
    QTest::newRow("backslash") << u"a\\2a"_s << u"a\\\\2a"_s << u"a\\5c2a"_s;
    QTest::newRow("leading sharp, inner sharp") << u"#a#"_s << u"\\#a#"_s << u"#a#"_s;
    QTest::newRow("edge spaces") << u" a b "_s << u"\\ a b\\ "_s << u" a b "_s;
    QTest::newRow("filter specials") << u"*)(uid=*"_s << u"*)(uid\\=*"_s << u"\\2a\\29\\28uid=\\2a"_s;
    // The NUL is joined as a QChar so that it stays inside the string, between a and b.
    QTest::newRow("NUL") << u"a"_s + QChar(0) + u"b"_s << u"a\\00b"_s << u"a\\00b"_s;
}

void TestLdapEscape::escaped() {
    QFETCH(QString, value);
    QFETCH(QString, inDn);
    QFETCH(QString, inFilter);
    QCOMPARE(LdapDirectory::escapeDnValue(value), inDn);
    QCOMPARE(LdapDirectory::escapeFilterValue(value), inFilter);
}

QTEST_GUILESS_MAIN(TestLdapEscape)
#include "tst_ldapescape.moc"
