#include "valueObjects/Examen.h"

#include <QtTest>

using namespace mirelo;
using namespace Qt::StringLiterals;

class TestRecords : public QObject {
    Q_OBJECT
private slots:
    void examenDescriptor();
};

void TestRecords::examenDescriptor() {
    const RecordDescriptor &d = Examen::staticDescriptor();
    QCOMPARE(d.fieldCount(), 12);
}

QTEST_GUILESS_MAIN(TestRecords)
#include "tst_records.moc"
