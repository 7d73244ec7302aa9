// Times the data module's look-ups on big sample databases against the same look-ups done with
// bare prepared statements through the same driver in the same run, and prints the ratios.
//   bench_datamodule [--postgres CONNINFO [--admin CONNINFO]] [STAFF ...]
// (default: 10000 1000000). SQLite databases are kept in /tmp; on PostgreSQL the sample of
// STAFF staff is the database DBNAME_STAFF, built once as the --admin role.
#include "BenchArguments.h"
#include "BenchDatabase.h"
#include "data/BadgeSchema.h"
#include "data/udmBadge.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace
{

// The median time of op over the rounds, each round prepared untimed first.
double medianMicros(int rounds, const std::function<void(int)>& prepare,
                    const std::function<void(int)>& op)
{
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        prepare(i);
        QElapsedTimer t;
        t.start();
        op(i);
        times.push_back(t.nsecsElapsed() / 1000.0);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

QString staffCode(int i, int staff)
{
    const int id = 1 + int((quint64(i) * 2654435761u) % quint64(staff));
    return QStringLiteral("%1").arg(id, 7, 10, QLatin1Char('0'));
}

// PostgreSQL runs transaction control only as plain text, never as a prepared statement.
bool isTransactionControl(const QString& sql)
{
    return sql == u"BEGIN" || sql == u"COMMIT";
}

struct Bare {
    QSqlDatabase db;
    const bench::Target& target;
    QSqlQuery query(const QString& sql)
    {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        const QString text = bench::sql(target, sql);
        // A refused prepare still keeps the text, which run() then executes as it is.
        if (!q.prepare(text) && !(target.postgres && isTransactionControl(text)))
            std::printf("bare statement refused: %s\n", qPrintable(q.lastError().text()));
        return q;
    }
};

void run(QSqlQuery& q, const QVariantList& values)
{
    if (isTransactionControl(q.lastQuery()) && q.driver()->dbmsType() == QSqlDriver::PostgreSQL) {
        if (!q.exec(q.lastQuery()))
            std::printf("bare statement failed: %s\n", qPrintable(q.lastError().text()));
        q.finish();
        return;
    }
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values[i]);
    if (!q.exec())
        std::printf("bare statement failed: %s\n", qPrintable(q.lastError().text()));
    while (q.next()) {
    }
    q.finish();
}

// For writes, whose time is mostly the disk's: the data module's rounds and the bare ones
// alternate, so that both meet the disk as it is at that moment.
std::pair<double, double> alternatingMedians(int rounds, const std::function<void(int)>& prepareA,
                                             const std::function<void(int)>& opA,
                                             const std::function<void(int)>& prepareB,
                                             const std::function<void(int)>& opB)
{
    std::vector<double> a;
    std::vector<double> b;
    for (int i = 0; i < rounds; ++i) {
        a.push_back(medianMicros(
            1, [&](int) { prepareA(i); }, [&](int) { opA(i); }));
        b.push_back(medianMicros(
            1, [&](int) { prepareB(i); }, [&](int) { opB(i); }));
    }
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    return {a[a.size() / 2], b[b.size() / 2]};
}

// A look-up of the data module against its bare counterpart: each input run once untimed by
// both first (the same warm page cache), then the two timed in turn like the writes.
std::pair<double, double> compareReads(int rounds, const std::function<void(int)>& engine,
                                       const std::function<void(int)>& bare)
{
    for (int i = 0; i < rounds; ++i) {
        engine(i);
        bare(i);
    }
    const auto nothing = [](int) {};
    return alternatingMedians(rounds, nothing, engine, nothing, bare);
}

void report(const char* name, double engine, double bare)
{
    std::printf("  %-34s %10.1f us %10.1f us %7.2fx\n", name, engine, bare, engine / bare);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    bench::Target target;
    QList<int> sizes;
    if (!bench::takeTargetAndSizes(app.arguments().mid(1), target, sizes))
        return 2;
    const int rounds = 301;
    using namespace BadgeSchema; // the bare statements name what the data module names

    for (int staff : sizes) {
        bench::Target on = target;
        QTemporaryDir configDir;
        if (!bench::useSample(on, staff, configDir.path()))
            return 1;

        Bare bare{bench::openDirect(on, "bare"), on};
        QSqlQuery staffByCode =
            bare.query(QStringLiteral("SELECT * FROM %1 WHERE %2 = ? ORDER BY %2, %3 LIMIT 1")
                           .arg(Semployd, EmplyCD, EmplyID));
        QSqlQuery firstCard =
            bare.query(QStringLiteral("SELECT *, rowid FROM %1 WHERE %2 = ? ORDER BY %3, rowid "
                                      "LIMIT 1")
                           .arg(Swrkcrdd, EmplyID, DtCrdCrt));
        QSqlQuery staffByName =
            bare.query(QStringLiteral("SELECT * FROM %1 WHERE %2 >= ? ORDER BY %2, %3 LIMIT 1")
                           .arg(Semployd, MainName, EmplyID));
        QSqlQuery staffById =
            bare.query(QStringLiteral("SELECT * FROM %1 WHERE %2 = ?").arg(Semployd, EmplyID));
        QSqlQuery cardByRowid =
            bare.query(QStringLiteral("SELECT *, rowid FROM %1 WHERE %2 = ? AND rowid = ?")
                           .arg(Swrkcrdd, EmplyID));
        QSqlQuery cardCount = bare.query(
            QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = ?").arg(Swrkcrdd, EmplyID));

        std::printf("\n%d staff, %d card rows (%s)\n", staff, staff * 5,
                    qPrintable(on.engineName()));
        std::printf("  %-34s %13s %13s %8s\n", "operation", "data module", "bare SQL", "ratio");

        std::unique_ptr<TdmBadge> dm;
        // The bare counterpart of opening: a new connection and the first rows of the three
        // cursors (staff, that staff member's card, the card numbers' order). The rounds
        // alternate, so that both meet the machine's load as it is.
        const auto openBareOnce = [&](int i) {
            const QString name = QStringLiteral("bare-open-%1").arg(i);
            {
                QSqlDatabase db = bench::openDirect(on, name);
                QSqlQuery first(db);
                first.exec(QStringLiteral("SELECT * FROM %1 ORDER BY %2, %3 LIMIT 1")
                               .arg(Semployd, EmplyCD, EmplyID));
                first.next();
                QSqlQuery card(db);
                card.exec(bench::sql(on, QStringLiteral("SELECT *, rowid FROM %1 WHERE %2 = 1 "
                                                        "ORDER BY %3, rowid LIMIT 1")
                                             .arg(Swrkcrdd, EmplyID, DtCrdCrt)));
                card.next();
                QSqlQuery byNumber(db);
                byNumber.exec(bench::sql(on, QStringLiteral("SELECT *, rowid FROM %1 "
                                                            "ORDER BY %2, %3, rowid LIMIT 1")
                                                 .arg(Swrkcrdd, WrkCrdCD, DtCrdCrt)));
                byNumber.next();
            }
            QSqlDatabase::removeDatabase(name);
        };
        const auto openOnce = [&](int) {
            dm.reset(); // closing too, as the bare round closes its connection
            dm = std::make_unique<TdmBadge>();
        };
        // Untimed rounds first, as for the look-ups: the first opens of a process (and of a
        // machine that was idle) run on cold caches and a slow clock.
        for (int i = 0; i < 41; ++i) {
            openOnce(i);
            openBareOnce(1000 + i);
        }
        const auto [open, openBare] = alternatingMedians(
            41, [](int) {}, openOnce, [](int) {}, openBareOnce);
        report("open the data module", open, openBare);

        const auto [locate, locateBare] = compareReads(
            rounds, [&](int i) { dm->LocateStaff(staffCode(i, staff)); },
            [&](int i) {
                run(staffByCode, {staffCode(i, staff)});
                run(firstCard, {1 + int((quint64(i) * 2654435761u) % quint64(staff))});
            });
        report("LocateStaff (cards following)", locate, locateBare);

        dm->tbSEmploy.setIndexFieldNames(StaffByName);
        const QStringList names = {"Chan", "Lee Grace", "Ng", "Tam Peter 5", "Wong", "Yeung Z"};
        const auto [nearest, nearestBare] = compareReads(
            rounds, [&](int i) { dm->LocateNearestStaff(names[i % names.size()]); },
            [&](int i) {
                run(staffByName, {names[i % names.size()]});
                run(firstCard, {1 + i % staff});
            });
        report("LocateNearestStaff", nearest, nearestBare);
        dm->tbSEmploy.setIndexFieldNames(StaffByCode);

        const auto [switchIndex, switchBare] = compareReads(
            rounds,
            [&](int) {
                for (const QString& index : {StaffByName, StaffByCode}) {
                    dm->tbSEmploy.DisableControls();
                    dm->tbSEmploy.setIndexFieldNames(index);
                    dm->tbSEmploy.Refresh();
                    dm->tbSEmploy.EnableControls();
                }
            },
            [&](int i) {
                run(staffById, {1 + i % staff});
                run(staffById, {1 + i % staff});
            });
        report("index switch and back", switchIndex, switchBare);

        dm->LocateStaff(staffCode(7, staff));
        dm->tbSWrkCrd.Last();
        const int holder = dm->tbSWrkCrd.FieldByName(EmplyID).AsInteger();
        const QVariant rowid = dm->tbSWrkCrd.FieldByName(bench::rowIdField(on)).AsVariant();
        const auto [bookmark, bookmarkBare] = compareReads(
            rounds,
            [&](int) {
                dm->SaveCardPosition();
                dm->RestoreCardPosition();
                dm->ReleaseCardPosition();
            },
            [&](int) {
                run(cardByRowid, {holder, rowid});
            });
        report("bookmark round trip", bookmark, bookmarkBare);

        const auto [count, countBare] = compareReads(
            rounds, [&](int) { dm->tbSWrkCrd.RecordCount(); },
            [&](int) { run(cardCount, {holder}); });
        report("RecordCount of one staff's cards", count, countBare);

        // The card rules, on the engine's durable settings (SQLite's defaults; a PostgreSQL
        // server with fsync and synchronous_commit on). A write's baseline is the same rows read
        // and written in one bare transaction.
        QSqlQuery begin = bare.query("BEGIN IMMEDIATE");
        QSqlQuery commit = bare.query("COMMIT");
        QSqlQuery cardRows =
            bare.query(QStringLiteral("SELECT %1, %2 FROM %3 WHERE %4 = ? ORDER BY %1, rowid")
                           .arg(DtCrdCrt, DtCrdTrm, Swrkcrdd, WrkCrdCD));
        QSqlQuery staffCards =
            bare.query(QStringLiteral("SELECT *, rowid FROM %1 WHERE %2 = ? ORDER BY %3, rowid")
                           .arg(Swrkcrdd, EmplyID, DtCrdCrt));
        QSqlQuery lastCard = bare.query(
            QStringLiteral("SELECT *, rowid FROM %1 WHERE %2 = ? ORDER BY %3 DESC, rowid DESC "
                           "LIMIT 1")
                .arg(Swrkcrdd, EmplyID, DtCrdCrt));
        QSqlQuery endCard = bare.query(
            QStringLiteral("UPDATE %1 SET %2 = ? WHERE rowid = ?").arg(Swrkcrdd, DtCrdTrm));
        QSqlQuery addCard = bare.query(
            QStringLiteral("INSERT INTO %1 (%2, %3, %4, %5) VALUES (?, ?, ?, ?) RETURNING rowid")
                .arg(Swrkcrdd, EmplyID, WrkCrdCD, TranType, DtCrdCrt));
        QSqlQuery deleteRow =
            bare.query(QStringLiteral("DELETE FROM %1 WHERE rowid = ?").arg(Swrkcrdd));
        const QString today = QDate::currentDate().toString(Qt::ISODate);
        const QString yesterday = QDate::currentDate().addDays(-1).toString(Qt::ISODate);
        const auto staffId = [staff](int i) {
            return 1 + int((quint64(i) * 2654435761u) % quint64(staff));
        };
        const auto existingCard = [staff, &staffId](int i) {
            return QString::number(20000000 + (staffId(i) - 1) * 5 + 2);
        };
        // Numbers never issued before, also over earlier runs on the same database.
        QSqlQuery highest =
            bare.query(QStringLiteral("SELECT MAX(%1) FROM %2 WHERE %1 >= 'N' AND %1 < 'O'")
                           .arg(WrkCrdCD, Swrkcrdd));
        highest.exec();
        int serial = highest.next() ? highest.value(0).toString().mid(1).toInt() : 0;
        highest = QSqlQuery();
        const auto freshCard = [&serial](int) {
            return QStringLiteral("N%1").arg(++serial, 7, 10, QLatin1Char('0'));
        };
        int failures = 0;
        const auto expectSuccess = [&failures](int result) {
            if (result > 0)
                ++failures;
        };
        const int writeRounds = 101;

        const auto [inUse, inUseBare] = compareReads(
            rounds, [&](int i) { dm->CheckCardInUse(existingCard(i)); },
            [&](int i) { run(cardRows, {existingCard(i)}); });
        report("CheckCardInUse", inUse, inUseBare);

        const auto locateUntimed = [&](int i) {
            dm->LocateStaff(staffCode(i + 500, staff));
            dm->GetCurrentCard();
        };
        const auto timedAfter = [&](const std::function<void(int)>& prepare,
                                    const std::function<void(int)>& op) {
            return medianMicros(writeRounds, prepare, op);
        };
        const auto bareSwapOrAdd = [&](int i, bool swap) {
            run(begin, {});
            run(cardRows, {freshCard(i)});
            lastCard.bindValue(0, staffId(i + 500));
            lastCard.exec();
            lastCard.next();
            const QVariant rowid = lastCard.value("rowid");
            lastCard.finish();
            if (swap)
                run(endCard, {yesterday, rowid});
            run(addCard, {staffId(i + 500), freshCard(i), swap ? "P" : "T", today});
            run(commit, {});
        };
        // After LocateStaff the card cursor holds the staff member's rows: GetCurrentCard runs
        // no statement of its own, so this row alone says little; the next one is the figure.
        report("GetCurrentCard",
               timedAfter([&](int i) { dm->LocateStaff(staffCode(i, staff)); },
                          [&](int) { dm->GetCurrentCard(); }),
               timedAfter([](int) {}, [&](int i) { run(lastCard, {staffId(i)}); }));
        // Enter in the staff field does both: the cards read as the card cursor follows are the
        // ones the current card is decided on. The bare side reads the staff row and all the
        // staff member's card rows.
        const auto [show, showBare] = compareReads(
            rounds,
            [&](int i) {
                dm->LocateStaff(staffCode(i + 1000, staff));
                dm->GetCurrentCard();
            },
            [&](int i) {
                run(staffByCode, {staffCode(i + 1000, staff)});
                run(staffCards, {staffId(i + 1000)});
            });
        report("LocateStaff + GetCurrentCard", show, showBare);
        const auto reportWrite = [&](const char* name, const std::function<void(int)>& prepare,
                                     const std::function<void(int)>& op,
                                     const std::function<void(int)>& prepareBare,
                                     const std::function<void(int)>& opBare) {
            const auto [engine, bareTime] =
                alternatingMedians(writeRounds, prepare, op, prepareBare, opBare);
            report(name, engine, bareTime);
        };
        reportWrite(
            "ReplaceCard (a swap)", locateUntimed,
            [&](int i) { expectSuccess(dm->ReplaceCard(freshCard(i))); }, [](int) {},
            [&](int i) { bareSwapOrAdd(i, true); });
        reportWrite(
            "AssignCard (an add)", locateUntimed,
            [&](int i) { expectSuccess(dm->AssignCard(freshCard(i))); }, [](int) {},
            [&](int i) { bareSwapOrAdd(i, false); });
        reportWrite(
            "DeleteCard",
            [&](int i) {
                locateUntimed(i);
                dm->tbSWrkCrd.Last();
            },
            [&](int) { dm->DeleteCard(); },
            [&](int i) {
                run(addCard, {staffId(i + 900), freshCard(i), "T", today});
            },
            [&](int i) {
                run(cardCount, {staffId(i + 900)});
                lastCard.bindValue(0, staffId(i + 900));
                lastCard.exec();
                lastCard.next();
                const QVariant rowid = lastCard.value("rowid");
                lastCard.finish();
                run(deleteRow, {rowid});
                run(cardCount, {staffId(i + 900)});
            });
        if (failures > 0)
            std::printf("  WARNING: %d card writes were refused; their times do not count\n",
                        failures);
        for (QSqlQuery* q :
             {&begin, &commit, &cardRows, &staffCards, &lastCard, &endCard, &addCard, &deleteRow})
            *q = QSqlQuery();

        dm.reset();
        struct rusage usage {
        };
        getrusage(RUSAGE_SELF, &usage);
        std::printf("  peak resident memory so far: %.1f MB\n", usage.ru_maxrss / 1024.0);
        for (QSqlQuery* q :
             {&staffByCode, &firstCard, &staffByName, &staffById, &cardByRowid, &cardCount})
            *q = QSqlQuery();
        bare.db.close();
        bare.db = QSqlDatabase();
        QSqlDatabase::removeDatabase("bare");
    }
    return 0;
}
