// Times the Find Staff dialog on big staff tables: opening on the current staff member in name
// order, a nearest-name jump, a Page Down and a drag of the scroll bar, against bare SQLite
// statements through the same driver reading the same rows in the same run.
//   bench_lookup [--postgres CONNINFO [--admin CONNINFO]] [STAFF ...]
// (default: 10000 1000000; uses the databases of bench_datamodule)
#include "BenchArguments.h"
#include "BenchDatabase.h"
#include "data/BadgeSchema.h"
#include "data/udmBadge.h"
#include "lookup/uFindEmp.h"
#include "platform/ui/Application.h"
#include "platform/ui/ControlFactory.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/StandardIcon.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace
{

// Gives the upper middle value: of 31 samples index 15, the 16th smallest. The vector comes by
// value, so sorting leaves the caller's samples in round order. It needs at least one sample.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Only what finishes before op returns is timed; work left to the event loop would not count,
// which is why the timed steps below paint as well. Dividing by 1000.0 keeps fractions: 2500 ns
// gives 2.5.
double micros(const std::function<void()>& op)
{
    QElapsedTimer t;
    t.start();
    op();
    return t.nsecsElapsed() / 1000.0;
}

// Expects a prepared query and binds the values by position, in the order of its question marks.
// Every row is stepped through, so fetching is part of the time; finish() then releases the result
// but keeps the statement prepared for the next round.
void readRows(QSqlQuery& q, const QVariantList& values)
{
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values[i]);
    q.exec();
    while (q.next()) {
    }
    q.finish();
}

// Makes the grid read and draw what it shows.
void paint(platform::DBGrid* grid)
{
    // grab() renders at once into a pixmap, where update() would only queue a paint event after
    // the clock had stopped.
    grid->viewport()->grab();
}

// Both times are in microseconds; 300 against 200 prints as 1.50x.
void report(const char* name, double engine, double bare)
{
    std::printf("  %-30s %10.1f us %10.1f us %7.2fx\n", name, engine, bare, engine / bare);
}

} // namespace

int main(int argc, char* argv[])
{
    // Has to come before QApplication is constructed, since the platform plugin is chosen there;
    // no display is needed then.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qt(argc, argv);
    platform::Application app;
    bench::Target target;
    QList<int> sizes;
    if (!bench::takeTargetAndSizes(qt.arguments().mid(1), target, sizes))
        return 2;
    const int rounds = 31;

    for (int staff : sizes) {
        // A copy for each size, so that nothing changed in it for one size reaches the next.
        bench::Target on = target;
        QTemporaryDir configDir;
        if (!bench::useSample(on, staff, configDir.path()))
            return 1;

        QSqlDatabase bare = bench::openDirect(on, "bare");
        QSqlQuery count(bare), window(bare), nearest(bare), page(bare), byCode(bare);
        using namespace BadgeSchema;
        // The first 20 rows from a name on, the id ordering people of the same name. Opening and
        // jumping share this text but have a query each.
        const QString byName =
            QStringLiteral("SELECT * FROM %1 WHERE %2 >= ? ORDER BY %2, %3 LIMIT 20")
                .arg(Semployd, MainName, EmplyID);
        count.prepare(QStringLiteral("SELECT COUNT(*) FROM %1").arg(Semployd));
        byCode.prepare(QStringLiteral("SELECT * FROM %1 WHERE %2 >= ? ORDER BY %2, %3 LIMIT 20")
                           .arg(Semployd, EmplyCD, EmplyID));
        window.prepare(byName);
        nearest.prepare(byName);
        // The pair comparison goes on strictly after one row, even among equal names: after ("Ng",
        // 5) comes ("Ng", 6), then the next name.
        page.prepare(
            QStringLiteral("SELECT * FROM %1 WHERE (%2, %3) > (?, ?) ORDER BY %2, %3 LIMIT 20")
                .arg(Semployd, MainName, EmplyID));

        TdmBadge dm;
        // The global points to a local of this loop pass, so it is set before the dialogs are made
        // and cleared before dm goes.
        dmBadge = &dm;
        // The registration window is on screen, showing a staff member, before Find Staff can
        // open: the font, the style and the button icons it draws with are made by then.
        QWidget owner;
        owner.setFont(platform::formFont(8));
        auto* shown = new QVBoxLayout(&owner);
        shown->addWidget(new QLineEdit(QStringLiteral("1001"), &owner));
        shown->addWidget(new QLabel(dm.GetStaffName(), &owner));
        shown->addWidget(new QPushButton(platform::standardIcon(QStyle::SP_FileDialogDetailedView),
                                         QString(), &owner));
        shown->addWidget(new QPushButton(platform::standardIcon(QStyle::SP_DialogApplyButton),
                                         QStringLiteral("OK"), &owner));
        shown->addWidget(new QPushButton(platform::standardIcon(QStyle::SP_DialogCancelButton),
                                         QStringLiteral("Cancel"), &owner));
        owner.show();
        // Draws the window now, so that the first round does not pay for the font and icons.
        owner.grab();
        std::printf("\n%d staff (%s), Find Staff dialog\n", staff, qPrintable(on.engineName()));
        std::printf("  %-30s %13s %13s %8s\n", "operation", "dialog", "bare SQL", "ratio");

        std::vector<double> open, openBare, jump, jumpBare, pageDown, pageBare, drag, dragBare,
            close, closeBare;
        // Statements the dialog ran for each operation, summed over the rounds.
        quint64 statements[5] = {};
        // Times one step and adds the statements it ran to its slot: 0 open, 1 jump, 2 Page Down,
        // 3 drag, 4 close.
        const auto counted = [&](int op, const std::function<void()>& run) {
            const quint64 before = dm.BadgeDB.statementsRun();
            const double took = micros(run);
            statements[op] += dm.BadgeDB.statementsRun() - before;
            return took;
        };
        const QStringList names = {"Chan", "Lee Grace", "Ng", "Tam Peter 5", "Wong", "Yeung Z"};
        for (int r = 0; r < rounds; ++r) {
            // Spreads the rounds over the table: with 10000 staff, rounds 0, 1 and 2 take codes
            // 0000001, 0007920 and 0005839.
            dm.LocateStaff(
                QStringLiteral("%1").arg(1 + (r * 7919) % staff, 7, 10, QLatin1Char('0')));
            const QString name = dm.GetStaffName();
            std::unique_ptr<TfmFindEmp> dialog;
            open.push_back(counted(0, [&] {
                dialog = std::make_unique<TfmFindEmp>(&owner);
                dialog->show();
                paint(dialog->DBGrid1);
            }));
            // Opening is set against two statements, a row count and 20 rows from the same staff
            // member's name on.
            openBare.push_back(micros([&] {
                readRows(count, {});
                readRows(window, {name});
            }));
            const QString typed = names[r % names.size()];
            // The text is filled in before the clock starts, so the jump is timed from the Return
            // key.
            dialog->edStaffName->setText(typed);
            jump.push_back(counted(1, [&] {
                QTest::keyClick(dialog->edStaffName, Qt::Key_Return);
                paint(dialog->DBGrid1);
            }));
            jumpBare.push_back(micros([&] { readRows(nearest, {typed}); }));
            dialog->DBGrid1->setFocus();
            // Read before Page Down can move the current row, because the bare page has to start
            // after the row the dialog was on.
            const QVariant here = dm.tbSEmploy.FieldByName(MainName).AsVariant();
            const QVariant id = dm.tbSEmploy.FieldByName(EmplyID).AsVariant();
            pageDown.push_back(counted(2, [&] {
                QTest::keyClick(dialog->DBGrid1, Qt::Key_PageDown);
                paint(dialog->DBGrid1);
            }));
            pageBare.push_back(micros([&] { readRows(page, {here, id}); }));
            QScrollBar* bar = dialog->DBGrid1->verticalScrollBar();
            // Positions from 0 to 99 percent of the range: round 3 gives 111 % 100 = 11 percent.
            // The product is taken in 64 bits, as a maximum of 30000000 times 99 would not fit an
            // int.
            const int to = int(qint64(bar->maximum()) * ((r * 37) % 100) / 100);
            drag.push_back(counted(3, [&] {
                bar->setSliderPosition(to);
                paint(dialog->DBGrid1);
            }));
            dragBare.push_back(micros([&] { readRows(nearest, {QStringLiteral("M")}); }));
            const QString code = dm.tbSEmploy.FieldByName(EmplyCD).AsString();
            // Only close() is timed; the dialog is destroyed when its pointer leaves scope at the
            // end of the round.
            close.push_back(counted(4, [&] { dialog->close(); }));
            closeBare.push_back(micros([&] { readRows(byCode, {code}); }));
        }
        report("open on the current staff", median(open), median(openBare));
        report("nearest-name jump", median(jump), median(jumpBare));
        report("Page Down", median(pageDown), median(pageBare));
        report("scroll bar drag", median(drag), median(dragBare));
        report("close (order switched back)", median(close), median(closeBare));
        std::printf("  worst: open %.1f ms, jump %.1f ms, page %.1f ms, drag %.1f ms, close %.1f "
                    "ms\n",
                    *std::max_element(open.begin(), open.end()) / 1000,
                    *std::max_element(jump.begin(), jump.end()) / 1000,
                    *std::max_element(pageDown.begin(), pageDown.end()) / 1000,
                    *std::max_element(drag.begin(), drag.end()) / 1000,
                    *std::max_element(close.begin(), close.end()) / 1000);
        // Averages over the rounds: 62 statements in 31 rounds print as 2.0.
        std::printf("  statements per operation: open %.1f, jump %.1f, page %.1f, drag %.1f, "
                    "close %.1f\n",
                    double(statements[0]) / rounds, double(statements[1]) / rounds,
                    double(statements[2]) / rounds, double(statements[3]) / rounds,
                    double(statements[4]) / rounds);
        struct rusage usage {
        };
        getrusage(RUSAGE_SELF, &usage);
        // Linux gives ru_maxrss in kilobytes. It is the peak of the whole process, so a later size
        // never shows less than an earlier one.
        std::printf("  peak resident memory so far: %.1f MB\n", usage.ru_maxrss / 1024.0);
        dmBadge = nullptr;
        // Qt wants no query or connection object left on a connection when it is removed, so all
        // five queries and then the handle are replaced by empty ones first. The next size opens
        // "bare" again under the same name.
        count = QSqlQuery();
        window = QSqlQuery();
        nearest = QSqlQuery();
        page = QSqlQuery();
        byCode = QSqlQuery();
        bare.close();
        bare = QSqlDatabase();
        QSqlDatabase::removeDatabase("bare");
    }
    return 0;
}
