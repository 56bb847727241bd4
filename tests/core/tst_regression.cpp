// Replays through the fuzz entries every input that once broke a parser (tests/regression/
// <target>/) and every seed of the fuzz corpus (fuzz/corpus/<target>/): each must be refused
// or read cleanly, with the entries' checks holding, in the normal build.
#include "FuzzEntries.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTest>

using namespace Qt::StringLiterals;

class TestRegression : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void replay_data();
    void replay();
};

void TestRegression::initTestCase() {
    int argc = 0;
    char **argv = nullptr;
    mirelo::fuzz::initialize(&argc, &argv);
}

void TestRegression::replay_data() {
    QTest::addColumn<QString>("targetName");
    QTest::addColumn<QString>("path");
    const QDir source(QStringLiteral(MIRELO_SOURCE_DIR));
    int rows = 0;
    for (const QString &root : {u"tests/regression"_s, u"fuzz/corpus"_s}) {
        const QDir dir(source.filePath(root));
        for (const QString &target : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
            QDirIterator it(dir.filePath(target), QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                QTest::newRow(qPrintable(root + u'/' + dir.relativeFilePath(path))) << target << path;
                ++rows;
            }
        }
    }
    if (rows == 0)
        QTest::newRow("no inputs found") << QString() << QString();
}

void TestRegression::replay() {
    QFETCH(QString, targetName);
    QFETCH(QString, path);
    QVERIFY2(!path.isEmpty(), "neither tests/regression nor fuzz/corpus holds an input");
    const mirelo::fuzz::Target *target = mirelo::fuzz::target(targetName);
    QVERIFY2(target, qPrintable(u"no fuzz entry named "_s + targetName));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    target->run(f.readAll()); // a broken check aborts the test
}

QTEST_MAIN(TestRegression)
#include "tst_regression.moc"
