// ExamLookupCache: an answer is kept for its lifetime and not a millisecond longer, a "no such
// exam" answer as well; the cache never holds more than its bound, the oldest answer going first;
// an answer too large to be one exam's is not kept. The clock is the test's.
#include "archive/ExamLookupCache.h"

#include <QtTest>

using namespace mirelo::server::archive;
using namespace Qt::StringLiterals;

class TestExamLookupCache : public QObject {
    Q_OBJECT
private slots:
    void answersLiveForTheirLifetime_data();
    void answersLiveForTheirLifetime();
    void fullCacheDropsTheOldestFirst();
    void largeAnswersAreNotKept();
};

namespace {
constexpr qint64 kLifetime = 60000;

QList<ArchiveStudy> oneStudy(const QString &uid) {
    ArchiveStudy s;
    s.uid = uid;
    s.birth = QDate(1980, 1, 1);
    return {s};
}
} // namespace

void TestExamLookupCache::answersLiveForTheirLifetime_data() {
    QTest::addColumn<bool>("noSuchExam");
    QTest::addColumn<qint64>("age");
    QTest::addColumn<bool>("kept");
    for (const bool none : {false, true}) {
        const char *what = none ? "no such exam" : "one study";
        QTest::addRow("%s, just asked", what) << none << qint64(0) << true;
        QTest::addRow("%s, a millisecond before its end", what) << none << kLifetime - 1 << true;
        QTest::addRow("%s, at its end", what) << none << kLifetime << false;
        QTest::addRow("%s, a day later", what) << none << qint64(86400000) << false;
    }
}

void TestExamLookupCache::answersLiveForTheirLifetime() {
    QFETCH(bool, noSuchExam);
    QFETCH(qint64, age);
    QFETCH(bool, kept);
    qint64 now = 1000;
    ExamLookupCache cache(kLifetime, 8, [&now] { return now; });
    cache.insert(u"number G-1"_s, noSuchExam ? QList<ArchiveStudy>() : oneStudy(u"1.2.3"_s));
    now += age;
    const std::optional<QList<ArchiveStudy>> found = cache.find(u"number G-1"_s);
    QCOMPARE(found.has_value(), kept);
    if (kept)
        QCOMPARE(found->size(), noSuchExam ? 0 : 1);
    QVERIFY(!cache.find(u"number G-2"_s));
}

void TestExamLookupCache::fullCacheDropsTheOldestFirst() {
    qint64 now = 0;
    ExamLookupCache cache(kLifetime, 3, [&now] { return now; });
    for (const QString &key : {u"a"_s, u"b"_s, u"c"_s}) {
        cache.insert(key, oneStudy(key));
        now += 10;
    }
    // Asked again, an answer already kept takes no new place.
    cache.insert(u"b"_s, oneStudy(u"b"_s));
    QVERIFY(cache.find(u"a"_s));
    cache.insert(u"d"_s, {});
    QVERIFY(!cache.find(u"a"_s));
    for (const QString &key : {u"b"_s, u"c"_s, u"d"_s})
        QVERIFY2(cache.find(key), qPrintable(key));
}

void TestExamLookupCache::largeAnswersAreNotKept() {
    qint64 now = 0;
    ExamLookupCache cache(kLifetime, 8, [&now] { return now; });
    QList<ArchiveStudy> many;
    for (int i = 0; i <= ExamLookupCache::kMaxStudiesPerEntry; ++i)
        many += oneStudy(u"1.2."_s + QString::number(i));
    cache.insert(u"number MANY"_s, many);
    QVERIFY(!cache.find(u"number MANY"_s));
    many.removeLast();
    cache.insert(u"number MANY"_s, many);
    QCOMPARE(cache.find(u"number MANY"_s)->size(), ExamLookupCache::kMaxStudiesPerEntry);
}

QTEST_GUILESS_MAIN(TestExamLookupCache)
#include "tst_examlookupcache.moc"
