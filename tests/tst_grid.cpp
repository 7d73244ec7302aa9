// The grid's reads on the engine under test: a keyset window against the server's own ORDER BY
// (composite keys, empty and NULL values), the grid model under QAbstractItemModelTester, and a
// scroll-bar drag that shows the rows the server puts there.
#include "data/BadgeSchema.h"
#include "platform/db/DataSource.h"
#include "platform/db/Table.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/MessageDlg.h"
#include "support/DataModuleFixture.h"

#include <QAbstractButton>
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QHeaderView>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

namespace
{
bool sqlite(const TestDatabase& db)
{
    return db.engine() == TestDatabase::Engine::Sqlite;
}

// The identities in the order the server gives for the fields, empty values lowest.
QStringList serverOrder(const TestDatabase& db, const QString& table, const QString& id,
                        const QStringList& fields)
{
    QStringList order;
    for (const QString& field : fields)
        order << (sqlite(db) ? field : field + " NULLS FIRST");
    order << id;
    const QString sql =
        sqlite(db) ? QString("SELECT group_concat(%1) FROM (SELECT %1 FROM %2 ORDER BY %3)")
                         .arg(id, table, order.join(", "))
                   : QString("SELECT string_agg(CAST(%1 AS text), ',' ORDER BY %3) FROM %2")
                         .arg(id, table, order.join(", "));
    return db.scalar(sql).split(u',');
}

// The rows of a test run on a grid that counts its rows and on one that estimates them.
void countedAndEstimatedRows()
{
    QTest::addColumn<int>("exactLimit");
    QTest::newRow("counted") << 20000;
    QTest::newRow("estimated") << 0;
}

// The identities 1 to n.
QList<qint64> idsUpTo(int n)
{
    QList<qint64> ids;
    for (int i = 1; i <= n; ++i)
        ids << i;
    return ids;
}

QStringList idsOf(platform::Table& t, const QList<platform::Table::Row>& rows)
{
    QStringList ids;
    for (const auto& row : rows)
        ids << t.identityOf(row).constFirst().toString();
    return ids;
}

void grantToDesk(const TestDatabase& db, const QString& table)
{
    if (!sqlite(db) && testPgAdminParam("user") != testPgParam("user"))
        db.exec(QString("GRANT SELECT ON %1 TO %2").arg(table, testPgParam("user")));
}

// A table of the given identities with names in an order unlike theirs, every ninth empty,
// shown in a grid in name order.
struct ProbeGrid {
    platform::Table t;
    platform::DataSource source;
    platform::DBGrid grid;
    QStringList order; // identities in the server's name order

    ProbeGrid(DataModuleFixture& f, const QList<qint64>& ids, int exactLimit,
              int shownLimit = 100000)
    {
        f.db.exec("DROP TABLE IF EXISTS ProbeT");
        f.db.exec("CREATE TABLE ProbeT (id integer PRIMARY KEY, name varchar(20))");
        f.db.exec("CREATE INDEX ProbeByName ON ProbeT (name)");
        grantToDesk(f.db, "ProbeT");
        f.db.exec("BEGIN");
        for (qint64 id : ids)
            f.db.exec(
                QString("INSERT INTO ProbeT VALUES (%1, %2)")
                    .arg(id)
                    .arg(id % 9 == 0 ? QString("NULL") : QString("'n%1'").arg((id * 7919) % 2000)));
        f.db.exec("COMMIT");
        f.open();
        t.setSessionName(f.dm->BadgeSes.name());
        t.setDatabaseName("Badge");
        t.setTableName("ProbeT");
        t.setIndexFieldNames("name");
        t.Open();
        order = serverOrder(f.db, "ProbeT", "id", {"name"});
        source.setDataSet(&t);
        grid.cursorModel().setExactCountLimit(exactLimit);
        grid.cursorModel().setShownRowLimit(shownLimit);
        grid.resize(300, 320);
        grid.setColumns({{"id", 60, "ID"}, {"name", 170, "Name"}});
        grid.setDataSource(&source);
        grid.show();
        settle();
    }
    void settle()
    {
        grid.viewport()->grab();
        QCoreApplication::processEvents();
        grid.viewport()->grab();
    }
    QString shownAt(int row) { return grid.model()->index(row, 0).data().toString(); }
    // Each shown row is the row of that rank, and the marked row is the cursor's.
    QString misplaced()
    {
        QStringList wrong;
        for (int y = 0; y < grid.viewport()->height(); y += grid.rowHeight(0)) {
            const int row = grid.rowAt(y);
            if (row >= 0 && shownAt(row) != order.value(row))
                wrong << QString("row %1 shows %2, not %3")
                             .arg(row)
                             .arg(shownAt(row), order.value(row));
        }
        const QString cursor = t.FieldByName("id").AsString();
        if (grid.currentIndex().isValid() && shownAt(grid.currentIndex().row()) != cursor)
            wrong << QString("marked row %1 shows %2, cursor on %3")
                         .arg(grid.currentIndex().row())
                         .arg(shownAt(grid.currentIndex().row()), cursor);
        return wrong.join("; ");
    }
    // Each screen is a stretch of the order, and the marked row is the cursor's.
    QString misplacedInOrder()
    {
        QStringList shown;
        for (int y = 0; y < grid.viewport()->height(); y += grid.rowHeight(0)) {
            if (const int row = grid.rowAt(y); row >= 0)
                shown << shownAt(row);
        }
        const int first = int(order.indexOf(shown.value(0)));
        if (first < 0 || order.mid(first, shown.size()) != shown)
            return "shown " + shown.join(u',');
        const QString cursor = t.FieldByName("id").AsString();
        if (!grid.currentIndex().isValid() || shownAt(grid.currentIndex().row()) != cursor)
            return QString("cursor on %1 not marked").arg(cursor);
        return {};
    }
};
} // namespace

class TestGrid : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void keysetWindowsFollowTheServerOrder_data()
    {
        QTest::addColumn<QString>("fields");
        QTest::newRow("two nullable columns") << "a;b";
        QTest::newRow("one nullable column") << "b";
        QTest::newRow("nullable then filled") << "a;c";
        QTest::newRow("identity only") << "";
    }
    void keysetWindowsFollowTheServerOrder()
    {
        QFETCH(QString, fields);
        DataModuleFixture f;
        f.db.exec("DROP TABLE IF EXISTS KeyT"); // a server keeps it from an earlier run
        // Columns named like parts of the statements themselves (the read's own tag, a place of
        // a text template, a dot, a quote at one end) read as the table's columns and change
        // nothing.
        f.db.exec(sqlite(f.db) ? "CREATE TABLE KeyT (id INTEGER PRIMARY KEY, a TEXT, b TEXT, c "
                                 "TEXT NOT NULL, keyset_part INTEGER, \"Pct%1\" TEXT, "
                                 "\"d.o\" TEXT, \"q\"\"\" TEXT)"
                               : "CREATE TABLE KeyT (id integer PRIMARY KEY, a varchar(8), b "
                                 "varchar(8), c varchar(8) NOT NULL, keyset_part integer, "
                                 "\"Pct%1\" varchar(8), \"d.o\" varchar(8), \"q\"\"\" varchar(8))");
        grantToDesk(f.db, "KeyT");
        // NULL, empty and repeated values in every column, in an order unlike the identities.
        const char* values[][3] = {
            {"'x'", "NULL", "'k'"}, {"NULL", "'m'", "'k'"},  {"''", "''", "'j'"},
            {"'x'", "'m'", "'a'"},  {"NULL", "NULL", "'b'"}, {"''", "NULL", "'k'"},
            {"'y'", "''", "'k'"},   {"'x'", "''", "'a'"},    {"NULL", "''", "'c'"},
            {"'x'", "'m'", "'a'"},  {"''", "'m'", "'z'"},    {"NULL", "NULL", "'a'"}};
        int id = 20;
        for (const auto& v : values) {
            f.db.exec(QString("INSERT INTO KeyT VALUES (%1, %2, %3, %4, %5, '%1', '%1', '%1')")
                          .arg(QString::number(id), v[0], v[1], v[2], QString::number(100 - id)));
            --id;
        }
        f.open();
        platform::Table t;
        t.setSessionName(f.dm->BadgeSes.name());
        t.setDatabaseName("Badge");
        t.setTableName("KeyT");
        t.setIndexFieldNames(fields);
        t.Open();
        for (const char* odd : {"Pct%1", "d.o", "q\""})
            QCOMPARE(t.FieldByName(odd).AsString(), t.FieldByName("id").AsString());
        const QStringList order =
            serverOrder(f.db, "KeyT", "id", fields.split(u';', Qt::SkipEmptyParts));
        using Anchor = platform::KeysetQuery::Anchor;
        const auto all = t.readWindow(Anchor::Start, {}, false, 0, 100);
        QCOMPARE(idsOf(t, all.after), order);
        QVERIFY(all.atStart && all.atEnd);
        QCOMPARE(idsOf(t, t.readWindow(Anchor::End, {}, false, 0 + 3, 0).before),
                 order.mid(order.size() - 3));
        const int n = int(order.size());
        for (int i = 0; i < n; ++i) {
            const QVariantList key = t.orderKeyOf(all.after.at(i));
            for (bool inclusive : {true, false}) {
                const auto w = t.readWindow(Anchor::Key, key, inclusive, 3, 3);
                const int from = inclusive ? i : i + 1;
                const QString at = QString("row %1, %2").arg(i).arg(inclusive ? "from" : "after");
                QVERIFY2(idsOf(t, w.before) == order.mid(qMax(0, i - 3), qMin(i, 3)),
                         qPrintable(at + ": " + idsOf(t, w.before).join(u',') + " in " +
                                    order.join(u',')));
                QVERIFY2(idsOf(t, w.after) == order.mid(from, 3),
                         qPrintable(at + ": " + idsOf(t, w.after).join(u',')));
                // Exactly three rows left on a side is that side's end, not a guess.
                QCOMPARE(w.atStart, i <= 3);
                QCOMPARE(w.atEnd, from + 3 >= n);
            }
            QCOMPARE(idsOf(t, t.rowsAfter(all.after.at(i), 2, false)), [&] {
                QStringList back = order.mid(qMax(0, i - 2), qMin(i, 2));
                std::reverse(back.begin(), back.end());
                return back;
            }());
        }
    }

    // The sample is kept per order and restriction: a filter to NULL, which binds no value, is
    // not the cursor without a filter.
    void sampleFollowsTheRestriction()
    {
        DataModuleFixture f;
        QList<qint64> ids;
        for (qint64 i = 1; i <= 600; ++i)
            ids << i * i; // ever farther apart
        ProbeGrid p(f, ids, 20000);
        p.t.setIndexFieldNames("id"); // the same order with and without the filter
        // For each of 256 evenly spaced identities between the ends, the held row at or after it.
        const auto expected = [](const QList<qint64>& held) {
            QList<qint64> keys;
            const qint64 lo = held.constFirst(), hi = held.constLast();
            for (qint64 i = 0; i < 256; ++i) {
                const qint64 probe = lo + (hi - lo) * i / 255;
                const qint64 at = *std::lower_bound(held.begin(), held.end(), probe);
                if (keys.isEmpty() || keys.constLast() != at)
                    keys << at;
            }
            return keys;
        };
        const auto sampled = [&] {
            QList<qint64> keys;
            for (const QVariantList& key : p.t.sampleKeys())
                keys << key.constLast().toLongLong();
            return keys;
        };
        QCOMPARE(sampled(), expected(ids));
        p.t.setFilterEquals("name", QVariant());
        p.t.setFiltered(true);
        // Every ninth name is NULL (ProbeGrid).
        QList<qint64> ninths;
        for (qint64 id : std::as_const(ids)) {
            if (id % 9 == 0)
                ninths << id;
        }
        QCOMPARE(sampled(), expected(ninths));
        p.t.setFiltered(false);
        QCOMPARE(sampled(), expected(ids));
    }

    // A read that fails as the grid takes a new state of its cursor ends no reset half-way, and
    // the rows it held are blank. Once the table can be read, the grid shows it again.
    void failedReadLeavesTheGridWhole()
    {
        DataModuleFixture f;
        ProbeGrid p(f, idsUpTo(50), 20000);
        QSignalSpy begun(p.grid.model(), &QAbstractItemModel::modelAboutToBeReset);
        QSignalSpy ended(p.grid.model(), &QAbstractItemModel::modelReset);
        const int shown = p.grid.model()->rowCount();
        p.t.DisableControls();
        p.t.setIndexFieldNames("id");
        f.db.exec("ALTER TABLE ProbeT RENAME TO ProbeAway");
        bool away = true;
        const auto comeBack = [&] {
            if (std::exchange(away, false))
                f.db.exec("ALTER TABLE ProbeAway RENAME TO ProbeT");
        };
        const auto back = qScopeGuard(comeBack); // also when a check fails: a server's tables stay
        f.dm->BadgeDB.selectValue("SELECT 1", {}); // the rows held are read again from here on
        // The grid says its read failed; no box waits for an answer here.
        platform::MessageBoxes::clear();
        platform::MessageBoxes::setNeverBlock(true);
        const auto blocking = qScopeGuard([] { platform::MessageBoxes::setNeverBlock(false); });
        p.t.EnableControls();
        QCOMPARE(platform::MessageBoxes::shown().size(), 1);
        QCOMPARE(ended.size(), begun.size());
        QCOMPARE(p.grid.model()->rowCount(), shown);
        // The rows it held are of the order before: blank, not shown as the new order's.
        QCOMPARE(p.grid.model()->index(0, 0).data(), QVariant());
        comeBack();
        f.dm->BadgeDB.selectValue("SELECT 1", {});
        p.t.Refresh();
        p.order = serverOrder(f.db, "ProbeT", "id", {});
        p.settle();
        QCOMPARE(ended.size(), begun.size());
        QCOMPARE(p.grid.model()->rowCount(), 50);
        QVERIFY2(p.misplaced().isEmpty(), qPrintable(p.misplaced()));
    }

    // The indicator column is a place to click as much as a mark: a click there takes the cursor
    // to that row, on a counted grid and on an estimated one.
    void clickOnTheIndicatorMovesTheCursor_data() { countedAndEstimatedRows(); }
    void clickOnTheIndicatorMovesTheCursor()
    {
        QFETCH(int, exactLimit);
        DataModuleFixture f;
        ProbeGrid p(f, idsUpTo(3000), exactLimit);
        QHeaderView* indicator = p.grid.verticalHeader();
        for (int row : {3, 0, 7}) {
            const int y = indicator->sectionViewportPosition(row) + indicator->sectionSize(row) / 2;
            QTest::mouseClick(indicator->viewport(), Qt::LeftButton, {},
                              QPoint(indicator->width() / 2, y));
            p.settle();
            QCOMPARE(p.t.FieldByName("id").AsString(), p.shownAt(row));
            QCOMPARE(p.grid.currentIndex().row(), row);
            QCOMPARE(p.grid.model()->headerData(row, Qt::Vertical).toString(), QString("\u25B6"));
        }
    }

    // The operator widens or narrows a column by dragging the edge of its title; a click on a
    // title or on the corner above the indicator leaves the cursor where it is.
    void titlesResizeColumnsAndLeaveTheCursor()
    {
        DataModuleFixture f;
        ProbeGrid p(f, idsUpTo(50), 20000);
        p.t.Next();
        p.t.Next();
        p.settle();
        const QString cursor = p.t.FieldByName("id").AsString();
        QHeaderView* titles = p.grid.horizontalHeader();
        QWidget* row = titles->viewport();
        const int y = titles->height() / 2;
        for (int by : {40, -30}) {
            const int before = titles->sectionSize(0);
            const int edge = titles->sectionViewportPosition(1) - 1;
            QTest::mousePress(row, Qt::LeftButton, {}, QPoint(edge, y));
            QMouseEvent move(QEvent::MouseMove, QPointF(edge + by, y),
                             row->mapToGlobal(QPointF(edge + by, y)), Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            QApplication::sendEvent(row, &move);
            QTest::mouseRelease(row, Qt::LeftButton, {}, QPoint(edge + by, y));
            QCOMPARE(titles->sectionSize(0), before + by);
        }
        QTest::mouseClick(row, Qt::LeftButton, {},
                          QPoint(titles->sectionViewportPosition(1) + 10, y));
        auto* corner = p.grid.findChild<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly);
        QVERIFY(corner);
        QTest::mouseClick(corner, Qt::LeftButton);
        p.settle();
        QCOMPARE(p.t.FieldByName("id").AsString(), cursor);
        QCOMPARE(p.shownAt(p.grid.currentIndex().row()), cursor);
    }

    // Titles and indicator in white on the titles' blue, each section inside a grey line; the
    // indicator's mark on the cursor's row alone.
    void headersAreDrawnInTheTitleColours()
    {
        DataModuleFixture f;
        ProbeGrid p(f, idsUpTo(50), 20000);
        p.t.Next();
        p.t.Next();
        p.settle();
        const QColor blue(10, 36, 106);
        const QColor line(128, 128, 128);
        const auto whitePixels = [](const QImage& image, const QRect& area) {
            int found = 0;
            for (int y = area.top(); y <= area.bottom(); ++y) {
                for (int x = area.left(); x <= area.right(); ++x)
                    found += qGray(image.pixel(x, y)) > 200 ? 1 : 0;
            }
            return found;
        };
        QHeaderView* titles = p.grid.horizontalHeader();
        const QImage titleRow = titles->grab().toImage();
        for (int column : {0, 1}) {
            const QRect section(titles->sectionViewportPosition(column), 0,
                                titles->sectionSize(column), titles->height());
            QCOMPARE(QColor(titleRow.pixel(section.topLeft())), line);
            QCOMPARE(QColor(titleRow.pixel(section.bottomRight())), line);
            QCOMPARE(QColor(titleRow.pixel(section.topLeft() + QPoint(1, 1))), blue);
            QVERIFY2(whitePixels(titleRow, section.adjusted(1, 1, -1, -1)) > 10,
                     qPrintable(QString("no title in column %1").arg(column)));
        }

        // The corner above the indicator too, whatever the platform's style makes of it.
        auto* corner = p.grid.findChild<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly);
        QVERIFY(corner);
        const QImage cornerFace = corner->grab().toImage();
        QCOMPARE(QColor(cornerFace.pixel(0, 0)), line);
        QCOMPARE(QColor(cornerFace.pixel(corner->width() / 2, corner->height() / 2)), blue);

        QHeaderView* indicator = p.grid.verticalHeader();
        const QImage marks = indicator->grab().toImage();
        QCOMPARE(p.grid.currentIndex().row(), 2);
        for (int row = 0; row < 5; ++row) {
            const QRect section(0, indicator->sectionViewportPosition(row), indicator->width(),
                                indicator->sectionSize(row));
            QCOMPARE(QColor(marks.pixel(section.topLeft() + QPoint(1, 1))), blue);
            QCOMPARE(whitePixels(marks, section.adjusted(1, 1, -1, -1)) > 0, row == 2);
        }
    }

    void modelPassesTheTester_data() { countedAndEstimatedRows(); }
    void modelPassesTheTester()
    {
        QFETCH(int, exactLimit);
        DataModuleFixture f;
        f.open();
        platform::CursorModel model;
        model.setExactCountLimit(exactLimit);
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setColumns({{BadgeSchema::MainName, 170, "Name"}, {BadgeSchema::EmplyCD, 62, "ID"}});
        model.setDataSource(&f.dm->dsSEmploy);
        auto& staff = f.dm->tbSEmploy;
        const auto touch = [&] {
            for (int row = 0; row < model.rowCount(); row += 7)
                model.index(row, 0).data();
            QCoreApplication::processEvents();
        };
        touch();
        QStringList stale; // the grid's current row showing another staff member
        const auto checkCurrent = [&](const QString& when, bool mayBeAway) {
            const QString code = staff.FieldByName(BadgeSchema::EmplyCD).AsString();
            if (model.currentRow() < 0) {
                if (!mayBeAway)
                    stale << "none for " + code + " " + when;
                return;
            }
            const QString shown = model.index(model.currentRow(), 1).data().toString();
            if (shown != code)
                stale << shown + " for " + code + " " + when;
        };
        staff.DisableControls();
        staff.setIndexFieldNames(BadgeSchema::StaffByName);
        staff.Refresh();
        staff.EnableControls();
        int step = 0;
        for (const auto& move : {std::function<void()>([&] { staff.Last(); }),
                                 std::function<void()>([&] { staff.First(); }),
                                 std::function<void()>([&] { staff.FindNearest({"M"}); }),
                                 std::function<void()>([&] { staff.Next(); })}) {
            ++step;
            // An estimated count numbers rows by the stretch that holds them; the tester reads
            // rows far from the cursor's, after which it is either found again or not marked.
            move();
            checkCurrent(QString("after move %1").arg(step), exactLimit == 0);
            touch();
            checkCurrent(QString("after reading around move %1").arg(step), exactLimit == 0);
        }
        QVERIFY2(stale.isEmpty(), qPrintable(stale.join(", ")));
        if (exactLimit > 0)
            QCOMPARE(model.rowCount(), f.db.scalar("SELECT COUNT(*) FROM Semployd").toInt());
    }

    // A counted grid keeps its exact count wherever its reads end, the last row included, and
    // shows every row at its rank: after a drag anywhere, with rows it had sampled gone, and
    // with one identity far from the others (a span that is no guide to the count).
    void countedGridKeepsItsCountAndRanks_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("outlier");
        for (int rows : {1, 64, 100, 128, 1500})
            QTest::newRow(qPrintable(QString::number(rows))) << rows << false;
        QTest::newRow("71, one identity far off") << 71 << true;
    }
    void countedGridKeepsItsCountAndRanks()
    {
        QFETCH(int, rows);
        QFETCH(bool, outlier);
        DataModuleFixture f;
        QList<qint64> ids;
        for (int i = 1; i <= rows; ++i)
            ids << (outlier && i == rows ? 50000000 : i);
        ProbeGrid p(f, ids, 20000);
        QVERIFY(p.grid.cursorModel().countIsExact());
        for (int rank : {0, rows - 64, rows - 1, rows / 2}) {
            if (rank < 0)
                continue;
            p.t.GotoBookmark(platform::Bookmark{{p.order.at(rank).toLongLong()}});
            p.settle();
            QCOMPARE(p.grid.model()->rowCount(), rows);
            QCOMPARE(p.grid.currentIndex().row(), rank);
            QVERIFY2(p.misplaced().isEmpty(), qPrintable(p.misplaced()));
        }
        QScrollBar* bar = p.grid.verticalScrollBar();
        for (int pass = 0; pass < 2; ++pass) {
            for (int step = 0; step <= 20; ++step) {
                bar->setValue(int(qint64(bar->maximum()) * step / 20));
                p.settle();
                QCOMPARE(p.grid.model()->rowCount(), int(p.order.size()));
                QVERIFY2(
                    p.misplaced().isEmpty(),
                    qPrintable(QString("pass %1 step %2: ").arg(pass).arg(step) + p.misplaced()));
            }
            // Another desk deletes the rows the grid had sampled; the cursor is read again.
            const QString cursor = p.t.FieldByName("id").AsString();
            for (const QVariantList& key : p.t.sampleKeys()) {
                if (key.constLast().toString() != cursor)
                    f.db.exec(QString("DELETE FROM ProbeT WHERE id = %1")
                                  .arg(key.constLast().toLongLong()));
            }
            p.t.Refresh();
            p.order = serverOrder(f.db, "ProbeT", "id", {"name"});
            p.settle();
        }
    }

    // Ctrl+Home and Ctrl+End go to the first and the last row of the order, also from a row
    // near an end, where an estimated grid had numbered a page or so of rows before it: the
    // key went to the grid's first row, a page up, and took twenty presses to reach the top.
    void ctrlHomeAndEndReachTheEnds_data() { countedAndEstimatedRows(); }
    void ctrlHomeAndEndReachTheEnds()
    {
        QFETCH(int, exactLimit);
        DataModuleFixture f;
        ProbeGrid p(f, idsUpTo(20000), exactLimit);
        const auto cursor = [&] { return p.t.FieldByName("id").AsString(); };
        for (const int from : {100, 19850}) {
            for (const Qt::Key key : {Qt::Key_Home, Qt::Key_End}) {
                p.t.GotoBookmark(platform::Bookmark{{p.order.at(from).toLongLong()}});
                p.settle();
                p.grid.setFocus();
                QTest::keyClick(&p.grid, key, Qt::ControlModifier);
                p.settle();
                const QString where = QString("from rank %1, Ctrl+%2")
                                          .arg(from)
                                          .arg(key == Qt::Key_Home ? "Home" : "End");
                QVERIFY2(
                    cursor() == (key == Qt::Key_Home ? p.order.constFirst() : p.order.constLast()),
                    qPrintable(where + ": on rank " + QString::number(p.order.indexOf(cursor()))));
                QVERIFY2(p.misplacedInOrder().isEmpty(),
                         qPrintable(where + ": " + p.misplacedInOrder()));
            }
        }
    }

    // Another desk deletes rows the grid holds: a key onto one of them moves to the row now in
    // its place, with no box, and a drag to the end shows the rows there are, never blanks.
    void rowsDeletedByAnotherDesk_data() { countedAndEstimatedRows(); }
    void rowsDeletedByAnotherDesk()
    {
        QFETCH(int, exactLimit);
        DataModuleFixture f;
        ProbeGrid p(f, idsUpTo(3000), exactLimit);
        platform::MessageBoxes::clear();
        platform::MessageBoxes::setNeverBlock(true);
        const auto blocking = qScopeGuard([] { platform::MessageBoxes::setNeverBlock(false); });
        const auto deleteRanks = [&](int from, int count) {
            f.db.exec(QString("DELETE FROM ProbeT WHERE id IN (%1)")
                          .arg(p.order.mid(from, count).join(u',')));
        };
        const auto cursor = [&] { return p.t.FieldByName("id").AsString(); };
        p.t.GotoBookmark(platform::Bookmark{{p.order.at(10).toLongLong()}});
        p.settle();
        p.grid.setFocus();
        struct Step {
            int deleteFrom, deleteCount, landsOn;
        };
        // The row below the cursor's; then the cursor's own row and the fifty after it.
        for (const Step& step : {Step{11, 1, 12}, Step{12, 51, 63}}) {
            deleteRanks(step.deleteFrom, step.deleteCount);
            QTest::keyClick(&p.grid, Qt::Key_Down);
            p.settle();
            QCOMPARE(cursor(), p.order.at(step.landsOn));
            QTest::keyClick(&p.grid, Qt::Key_Down);
            p.settle();
            QCOMPARE(cursor(), p.order.at(step.landsOn + 1));
        }
        p.order = serverOrder(f.db, "ProbeT", "id", {"name"});
        QVERIFY2(p.misplacedInOrder().isEmpty(), qPrintable(p.misplacedInOrder()));
        // Rows near the end, unseen: a drag reaches the last row there is.
        const QStringList before = p.order;
        p.order = before.mid(0, before.size() - 300) + before.mid(before.size() - 100);
        f.db.exec(QString("DELETE FROM ProbeT WHERE id IN (%1)")
                      .arg(before.mid(before.size() - 300, 200).join(u',')));
        QScrollBar* bar = p.grid.verticalScrollBar();
        for (int step = 10; step <= 20; ++step) {
            bar->setValue(step == 20 ? bar->maximum() : int(qint64(bar->maximum()) * step / 20));
            p.settle();
            bar->setValue(step == 20 ? bar->maximum() : bar->value());
            p.settle();
            QStringList shown;
            for (int y = 0; y < p.grid.viewport()->height(); y += p.grid.rowHeight(0)) {
                if (const int row = p.grid.rowAt(y); row >= 0)
                    shown << p.shownAt(row);
            }
            const QString where = QString("step %1: %2").arg(step).arg(shown.join(u','));
            QVERIFY2(!shown.isEmpty() && !shown.contains(QString()), qPrintable(where));
            const int at = int(p.order.indexOf(shown.constFirst()));
            QVERIFY2(at >= 0 && p.order.mid(at, shown.size()) == shown, qPrintable(where));
            if (step == 20)
                QCOMPARE(shown.constLast(), p.order.constLast());
            // A counted grid numbers the rows by rank, as they are now.
            if (p.grid.cursorModel().countIsExact())
                QVERIFY2(p.misplaced().isEmpty(), qPrintable(where + ": " + p.misplaced()));
        }
        if (p.grid.cursorModel().countIsExact())
            QCOMPARE(p.grid.model()->rowCount(), int(p.order.size()));
        QStringList boxes;
        for (const auto& box : platform::MessageBoxes::shown())
            boxes << box.text;
        QCOMPARE(boxes, QStringList());
    }

    // Identities far apart all over their span: a drag still lands at its share of the order,
    // on a counted grid and on an estimated one.
    void dragOverIdentitiesFarApart_data() { countedAndEstimatedRows(); }
    void dragOverIdentitiesFarApart()
    {
        QFETCH(int, exactLimit);
        DataModuleFixture f;
        QList<qint64> ids;
        for (qint64 i = 1; i <= 3000; ++i)
            ids << i * 1000 + i % 7;
        ProbeGrid p(f, ids, exactLimit);
        QScrollBar* bar = p.grid.verticalScrollBar();
        for (int step = 1; step < 20; ++step) {
            bar->setValue(int(qint64(bar->maximum()) * step / 20));
            p.settle();
            const int top = p.grid.rowAt(0);
            const int at = int(p.order.indexOf(p.shownAt(top)));
            const int wanted = int(p.order.size() * step / 20);
            QVERIFY2(qAbs(at - wanted) <= 128,
                     qPrintable(QString("step %1: row %2 of the order, not about %3")
                                    .arg(step)
                                    .arg(at)
                                    .arg(wanted)));
            // A stretch of the order; the cursor's row, far from here, is not marked.
            const QString wrong = p.misplacedInOrder();
            QVERIFY2(!wrong.startsWith("shown"), qPrintable(wrong));
        }
    }

    // Identities far apart, more rows than are counted: SQLite has no estimate but the span, so
    // the rows are counted; PostgreSQL's planner's figure is kept, here from before 500 more rows
    // came, rather than every row counted at each open.
    void identitiesFarApartCountedOnlyWithoutAnEstimate()
    {
        DataModuleFixture f;
        QList<qint64> ids;
        for (qint64 i = 1; i <= 3000; ++i)
            ids << i * 1000;
        ProbeGrid p(f, ids, 10);
        if (!sqlite(f.db))
            f.db.exec("ANALYZE ProbeT");
        f.db.exec("INSERT INTO ProbeT (id, name) SELECT id + 5000000, name FROM ProbeT "
                  "WHERE id <= 500000");
        bool exact = true;
        const qint64 shown = p.grid.cursorModel().rowsToShow(p.t, exact);
        QVERIFY(!exact);
        QCOMPARE(shown, sqlite(f.db) ? 3500 : 3000);
    }

    // A cursor too big to count whose identities lie far apart (one far off): the span of its
    // identities is no guide, so the grid is told of the rows there are, not of the span.
    void estimatedGridWithAFarIdentityHasItsRows()
    {
        DataModuleFixture f;
        QList<qint64> ids = idsUpTo(70);
        ids << 2000000000;
        ProbeGrid p(f, ids, 10);
        QVERIFY(!p.grid.cursorModel().countIsExact());
        QVERIFY2(p.grid.model()->rowCount() <= 71 + 64,
                 qPrintable(QString::number(p.grid.model()->rowCount())));
        QScrollBar* bar = p.grid.verticalScrollBar();
        bar->setValue(bar->maximum());
        p.settle();
        QCOMPARE(p.shownAt(p.grid.model()->rowCount() - 1), p.order.constLast());
    }

    // Page Down from the first row walks to the last and Page Up back to the first, a screen at
    // a time and no row skipped, and Ctrl+Home and Ctrl+End go to the ends, however many rows the
    // grid was told of: rows are put in above the shown ones as a walk back goes past them.
    void pagingWalksTheWholeOrder_data()
    {
        QTest::addColumn<int>("shownLimit");
        QTest::newRow("all rows shown") << 100000;
        QTest::newRow("fewer shown than there are") << 500;
    }
    void pagingWalksTheWholeOrder()
    {
        QFETCH(int, shownLimit);
        DataModuleFixture f;
        ProbeGrid p(f, idsUpTo(3300), 0, shownLimit);
        QVERIFY(!p.grid.cursorModel().countIsExact());
        const int screen = p.grid.viewport()->height() / p.grid.rowHeight(0) + 1;
        const auto at = [&] { return int(p.order.indexOf(p.t.FieldByName("id").AsString())); };
        const auto walk = [&](Qt::Key key, int to) {
            for (int pages = 0; at() != to; ++pages) {
                const int from = at();
                QTest::keyClick(&p.grid, key);
                p.settle();
                const int step = key == Qt::Key_PageDown ? at() - from : from - at();
                const QString where =
                    QString("page %1: from %2 to %3").arg(pages).arg(from).arg(at());
                QVERIFY2(step > 0 && step <= screen, qPrintable(where));
                const QString wrong = p.misplacedInOrder();
                QVERIFY2(wrong.isEmpty(), qPrintable(where + ", " + wrong));
            }
        };
        p.grid.setFocus();
        QTest::keyClick(&p.grid, Qt::Key_End, Qt::ControlModifier);
        p.settle();
        QCOMPARE(at(), int(p.order.size()) - 1);
        walk(Qt::Key_PageUp, 0);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(p.shownAt(0), p.order.constFirst());
        QTest::keyClick(&p.grid, Qt::Key_End, Qt::ControlModifier);
        p.settle();
        QTest::keyClick(&p.grid, Qt::Key_Home, Qt::ControlModifier);
        p.settle();
        QCOMPARE(at(), 0);
        // Read afresh, the grid is told of the estimate again, and a walk down grows it.
        p.t.Refresh();
        p.settle();
        QVERIFY(p.grid.model()->rowCount() <= qMax(shownLimit, 3300));
        walk(Qt::Key_PageDown, int(p.order.size()) - 1);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(p.misplacedInOrder(), QString());
    }

    // Scrolled by the wheel or the scroll bar's arrows, without moving the cursor, the grid
    // moves by the rows asked, up to the first row and down to the last, also where the rows it
    // was told of run out before the order does (rows are then put in above the shown ones) or
    // outnumber it.
    void scrollingShowsEveryRow_data()
    {
        QTest::addColumn<int>("spacing");
        QTest::addColumn<int>("shownLimit");
        QTest::newRow("fewer shown than there are") << 1 << 500;
        QTest::newRow("identities every third") << 3 << 100000;
    }
    void scrollingShowsEveryRow()
    {
        QFETCH(int, spacing);
        QFETCH(int, shownLimit);
        DataModuleFixture f;
        QList<qint64> ids;
        for (int i = 1; i <= 3300; ++i)
            ids << qint64(i) * spacing;
        ProbeGrid p(f, ids, 0, shownLimit);
        QScrollBar* bar = p.grid.verticalScrollBar();
        const auto rankAt = [&](int y) { return int(p.order.indexOf(p.shownAt(p.grid.rowAt(y)))); };
        const int bottom = p.grid.viewport()->height() - 1;
        const auto step = [&](const std::function<void()>& scroll, int most, bool up) {
            const int from = rankAt(0);
            scroll();
            p.settle();
            const int to = rankAt(0);
            const int moved = up ? from - to : to - from;
            const QString where = QString("from %1 to %2").arg(from).arg(to);
            QVERIFY2(to >= 0 && moved > 0 && moved <= most, qPrintable(where));
            QStringList shown;
            for (int y = 0; y < p.grid.viewport()->height(); y += p.grid.rowHeight(0)) {
                if (const int row = p.grid.rowAt(y); row >= 0)
                    shown << p.shownAt(row);
            }
            QVERIFY2(p.order.mid(to, shown.size()) == shown,
                     qPrintable(where + ": " + shown.join(u',')));
        };
        bar->setValue(bar->maximum() / 2);
        p.settle();
        for (int n = 0; rankAt(0) > 0; ++n) {
            step([&] { bar->triggerAction(QAbstractSlider::SliderSingleStepSub); }, 1, true);
            if (QTest::currentTestFailed())
                return;
            QVERIFY2(n <= p.order.size(), "the first row was not reached a row at a time");
        }
        const auto wheel = [&](int notches) {
            const QPoint at = p.grid.viewport()->rect().center();
            QWheelEvent event(at, p.grid.viewport()->mapToGlobal(at), QPoint(),
                              QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(p.grid.viewport(), &event);
        };
        const int lines = QApplication::wheelScrollLines();
        for (int n = 0; rankAt(bottom) != int(p.order.size()) - 1; ++n) {
            step([&] { wheel(-1); }, lines, false);
            if (QTest::currentTestFailed())
                return;
            QVERIFY2(n <= p.order.size(), "the last row was not reached by the wheel");
        }
        bar->setValue(bar->maximum() / 3);
        p.settle();
        for (int n = 0; rankAt(0) > 0; ++n) {
            step([&] { wheel(1); }, lines, true);
            if (QTest::currentTestFailed())
                return;
            QVERIFY2(n <= p.order.size(), "the first row was not reached by the wheel");
        }
    }

    void dragShowsTheRowsTheServerPutsThere_data() { countedAndEstimatedRows(); }
    void dragShowsTheRowsTheServerPutsThere()
    {
        QFETCH(int, exactLimit);
        DataModuleFixture f;
        // Empty and repeated names at both edges of the name order.
        int id = 5000;
        for (const QString name :
             {"NULL", "NULL", "''", "''", "'AAAA'", "'AAAA'", "'zzzz'", "'zzzz'", "NULL"}) {
            f.db.exec(QString("INSERT INTO Semployd (EmplyID, EmplyCD, MainName) VALUES (%1, "
                              "'%2', %3)")
                          .arg(id)
                          .arg(id)
                          .arg(name));
            ++id;
        }
        f.open();
        const QStringList order = serverOrder(f.db, "Semployd", "EmplyID", {"MainName"});
        platform::DBGrid grid;
        grid.cursorModel().setExactCountLimit(exactLimit);
        grid.resize(300, 320);
        grid.setColumns({{BadgeSchema::EmplyID, 60, "ID"}, {BadgeSchema::MainName, 170, "Name"}});
        auto& staff = f.dm->tbSEmploy;
        staff.DisableControls();
        staff.setIndexFieldNames(BadgeSchema::StaffByName);
        staff.Refresh();
        staff.EnableControls();
        grid.setDataSource(&f.dm->dsSEmploy);
        grid.show();
        QScrollBar* bar = grid.verticalScrollBar();
        for (int step = 0; step <= 20; ++step) {
            const int to = int(qint64(bar->maximum()) * step / 20);
            bar->setValue(to);
            grid.viewport()->grab();
            QCoreApplication::processEvents();
            bar->setValue(to == bar->maximum() || step == 20 ? bar->maximum() : to);
            grid.viewport()->grab();
            QStringList shown;
            for (int y = 0; y < grid.viewport()->height(); y += grid.rowHeight(0)) {
                const int row = grid.rowAt(y);
                if (row >= 0)
                    shown << grid.model()->index(row, 0).data().toString();
            }
            const QString where = QString("step %1: %2").arg(step).arg(shown.join(u','));
            QVERIFY2(!shown.isEmpty() && !shown.contains(QString()), qPrintable(where));
            const int at = int(order.indexOf(shown.constFirst()));
            QVERIFY2(at >= 0 && order.mid(at, shown.size()) == shown, qPrintable(where));
            // The grid marks the cursor's row or, scrolled away from it, none.
            QCoreApplication::processEvents();
            if (grid.currentIndex().isValid())
                QCOMPARE(grid.model()->index(grid.currentIndex().row(), 0).data().toString(),
                         staff.FieldByName(BadgeSchema::EmplyID).AsString());
            if (step == 0)
                QCOMPARE(at, 0);
            if (step == 20)
                QCOMPARE(shown.constLast(), order.constLast());
        }
        // Scrolled away from the cursor's row, a key moves from that row.
        const QString before = staff.FieldByName(BadgeSchema::EmplyID).AsString();
        grid.setFocus();
        QTest::keyClick(&grid, Qt::Key_Down);
        QCOMPARE(staff.FieldByName(BadgeSchema::EmplyID).AsString(),
                 order.value(order.indexOf(before) + 1));
        // Scrolled away, a move of the cursor brings the grid back to it, marked.
        for (const auto& move : {std::function<void()>([&] { staff.First(); }),
                                 std::function<void()>([&] { staff.FindNearest({"N"}); }),
                                 std::function<void()>([&] { staff.Last(); }),
                                 std::function<void()>([&] { staff.Prior(); })}) {
            bar->setValue(bar->maximum() / 2);
            grid.viewport()->grab();
            move();
            grid.viewport()->grab();
            QCoreApplication::processEvents();
            QVERIFY(grid.currentIndex().isValid());
            QCOMPARE(grid.model()->index(grid.currentIndex().row(), 0).data().toString(),
                     staff.FieldByName(BadgeSchema::EmplyID).AsString());
            const QRect shown = grid.visualRect(grid.currentIndex());
            QVERIFY(grid.viewport()->rect().intersects(shown));
        }
        // Page Down from the first row walks the whole order to its last row, every screen a
        // stretch of it, whatever number of rows the grid was told of at first.
        staff.First();
        grid.setFocus();
        for (int at = 0, pages = 0;; ++pages) {
            QTest::keyClick(&grid, Qt::Key_PageDown);
            grid.viewport()->grab();
            const int now = int(order.indexOf(staff.FieldByName(BadgeSchema::EmplyID).AsString()));
            QVERIFY2(
                now >= at,
                qPrintable(QString("page %1: back from %2 to %3").arg(pages).arg(at).arg(now)));
            QStringList shown;
            for (int y = 0; y < grid.viewport()->height(); y += grid.rowHeight(0)) {
                if (const int row = grid.rowAt(y); row >= 0)
                    shown << grid.model()->index(row, 0).data().toString();
            }
            const int first = int(order.indexOf(shown.value(0)));
            QVERIFY2(first >= 0 && order.mid(first, shown.size()) == shown,
                     qPrintable(QString("page %1: %2").arg(pages).arg(shown.join(u','))));
            if (now == at)
                break;
            at = now;
            QVERIFY(pages < order.size());
        }
        QCOMPARE(staff.FieldByName(BadgeSchema::EmplyID).AsString(), order.constLast());
    }
};

QTEST_MAIN(TestGrid)
#include "tst_grid.moc"
