// The grid's page cache on its own: one unbroken stretch of rows at grid rows, grown at its
// edges, trimmed around a row, found by identity.
#include "platform/ui/PageCache.h"

#include <QTest>

using platform::PageCache;

namespace
{
// Makes rows of one cell holding consecutive numbers, so rows(5, 3) gives 5, 6 and 7. The tests
// feed these to the cache together with ids for the same range, then compare its whole state as
// one line of text from shown.
QList<PageCache::Row> rows(int from, int count)
{
    QList<PageCache::Row> list;
    for (int i = from; i < from + count; ++i)
        list << PageCache::Row{i};
    return list;
}

// The same numbers as text, which serve as identities. Must be called with the same range as rows,
// so that the text of a row's cell is also the key that finds it.
QStringList ids(int from, int count)
{
    QStringList list;
    for (int i = from; i < from + count; ++i)
        list << QString::number(i);
    return list;
}

// The stretch as "first:values..." so that a whole state compares in one line.
QString shown(const PageCache& cache)
{
    QStringList values;
    // end() is one past the last row held, so an empty cache gives no values.
    for (int r = cache.first(); r < cache.end(); ++r)
        values << cache.row(r)->constFirst().toString();
    return QStringLiteral("%1:%2%3%4")
        .arg(cache.first())
        .arg(values.join(u','))
        .arg(cache.atStart() ? " start" : "")
        .arg(cache.atEnd() ? " end" : "");
}
} // namespace

class TestPageCache : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void growsAndTrims_data()
    {
        // A letter, a space and numbers; steps are separated by semicolons. A final s or e says
        // that the start or end of the data was reached.
        QTest::addColumn<QString>("steps"); // r first,values | a n | p n | t around,count | s by
        QTest::addColumn<QString>("expected");
        QTest::newRow("reset") << "r 10,5"
                               << "10:5,6,7,8,9";
        QTest::newRow("append keeps the rows after") << "r 10,5;a 3"
                                                     << "10:5,6,7,8,9,10,11,12";
        QTest::newRow("append reaching the end") << "r 0,2;a 1e"
                                                 << "0:0,1,2 end";
        QTest::newRow("prepend moves the first row up") << "r 10,5;p 3"
                                                        << "7:2,3,4,5,6,7,8,9";
        QTest::newRow("prepend reaching the start") << "r 3,5;p 3s"
                                                    << "0:2,3,4,5,6,7,8,9 start";
        QTest::newRow("prepend past row 0") << "r 1,5;p 3"
                                            << "-2:2,3,4,5,6,7,8,9";
        QTest::newRow("shift") << "r 4,2;s -4"
                               << "0:5,6";
        // A step carries only one mark, so "a 0e" appends nothing and just sets the end. Trimming
        // to 4 rows around row 8 keeps 6 to 9: the start mark goes with the dropped rows, the end
        // mark stays.
        QTest::newRow("trim keeps the rows around") << "r 0,10s;a 0e;t 8,4"
                                                    << "6:6,7,8,9 end";
        QTest::newRow("trim at the start") << "r 0,10s;a 0e;t 0,4"
                                           << "0:0,1,2,3 start";
        QTest::newRow("trim in the middle drops both ends") << "r 0,10s;a 0e;t 5,4"
                                                            << "3:3,4,5,6";
        QTest::newRow("trim of a short stretch") << "r 0,3s;t 1,4"
                                                 << "0:0,1,2 start";
    }
    void growsAndTrims()
    {
        QFETCH(QString, steps);
        QFETCH(QString, expected);
        PageCache cache;
        int low = 0;  // value of the first row held
        int high = 0; // one past the value of the last
        for (const QString& step : steps.split(u';')) {
            const QString arg = step.mid(2);
            const bool start = arg.endsWith(u's');
            const bool end = arg.endsWith(u'e');
            const QString plain = (start || end) ? arg.chopped(1) : arg;
            switch (step.at(0).toLatin1()) {
            case 'r': {
                const int first = plain.section(u',', 0, 0).toInt();
                const int count = plain.section(u',', 1, 1).toInt();
                // Values start at 5 unless the first grid row is 0, so that row numbers and values
                // differ: "r 10,5" puts 5 to 9 at rows 10 to 14, and mixing up the two would show.
                low = first == 0 ? 0 : 5;
                high = low + count;
                cache.reset(first, rows(low, count), ids(low, count), start, end);
                break;
            }
            case 'a':
                // New values carry on from high, which is raised only after both calls have used
                // it.
                cache.append(rows(high, plain.toInt()), ids(high, plain.toInt()), end);
                high += plain.toInt();
                break;
            case 'p':
                // Lowered first, because the new rows lie before the old first value: from low 5,
                // "p 3" adds 2, 3 and 4.
                low -= plain.toInt();
                cache.prepend(rows(low, plain.toInt()), ids(low, plain.toInt()), start);
                break;
            case 't':
                // Does not adjust low and high, so a trim has to be the last step that concerns
                // values; an append after it would leave a gap in the numbers.
                cache.trim(plain.section(u',', 0, 0).toInt(), plain.section(u',', 1, 1).toInt());
                break;
            case 's':
                cache.shift(plain.toInt());
                break;
            }
        }
        QCOMPARE(shown(cache), expected);
        // Every row held is found at its grid row by its identity, and nothing else is.
        for (int r = cache.first(); r < cache.end(); ++r)
            QCOMPARE(cache.find(cache.row(r)->constFirst().toString()), r);
        // No case reaches the value 99. The rows just outside the stretch must give null on both
        // sides.
        QCOMPARE(cache.find(QStringLiteral("99")), -1);
        QVERIFY(!cache.row(cache.end()));
        QVERIFY(!cache.row(cache.first() - 1));
    }

    void clearForgetsEverything()
    {
        PageCache cache;
        // Starts at row 3 with both marks set, so that clear has a position, rows, identities and
        // marks to reset.
        cache.reset(3, rows(0, 2), ids(0, 2), true, true);
        cache.clear();
        QVERIFY(cache.isEmpty());
        QVERIFY(!cache.atStart() && !cache.atEnd());
        QCOMPARE(cache.find(QStringLiteral("0")), -1);
        QCOMPARE(cache.first(), 0);
    }
};

// No application object is created, since the cache is tested without widgets or an event loop.
QTEST_APPLESS_MAIN(TestPageCache)
#include "tst_pagecache.moc"
