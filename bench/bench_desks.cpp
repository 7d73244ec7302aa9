// A desk load test: N desk processes, each with its own data module and connection, do what
// operators do for a fixed time (show a staff member, then ReplaceCard, AssignCard or
// DeleteCard), a part of them on a few hot staff members and hot card numbers so that desks
// really collide. Afterwards the whole work-card table is checked.
//   bench_desks --postgres CONNINFO [--admin CONNINFO] | --sqlite FILE
//               [--desks N] [--staff S] [--seconds T] [--think MS]
// (defaults 8 desks, 100000 staff, 20 seconds, no pause). --think pauses a desk between
// showing a staff member and OK for up to MS milliseconds, as an operator takes a moment to
// present the card; other desks change the staff member's cards meanwhile. Each desk is this
// program again, started with --desk.
#include "BenchDatabase.h"
#include "ServerTimes.h"
#include "data/BadgeSchema.h"
#include "data/udmBadge.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace
{

// Card numbers of the bench, apart from the sample's (20000000 up): hot ones that desks fight
// over, and fresh ones of each desk ("8", the desk, a serial).
constexpr int kHotCards = 20;
constexpr int kHotStaff = 10;
// The card rows that benchmarks write and a run removes first, as ranges [from, to): this
// program's, and bench_datamodule's fresh numbers ("N" and seven digits), whose bare baseline
// writes rows without the card rules.
const char* const kBenchCards[][2] = {{"79", "9"}, {"N", "O"}};

const char* const kOps[] = {"show", "ReplaceCard", "AssignCard", "DeleteCard"};
constexpr int kOpCount = 4;

QString hotCard(int i)
{
    return QStringLiteral("790000%1").arg(i, 2, 10, QLatin1Char('0'));
}

QString freshCard(int desk, int serial)
{
    return QStringLiteral("8%1%2")
        .arg(desk, 2, 10, QLatin1Char('0'))
        .arg(serial % 100000, 5, 10, QLatin1Char('0'));
}

QString staffCode(int id)
{
    return QStringLiteral("%1").arg(id, 7, 10, QLatin1Char('0'));
}

int intOption(QStringList& args, const QString& name, int fallback)
{
    const qsizetype at = args.indexOf(name);
    if (at < 0 || at + 1 >= args.size())
        return fallback;
    const int value = args.takeAt(at + 1).toInt();
    args.removeAt(at);
    return value;
}

// One desk: connects, says "ready", waits for "go DEADLINE" (milliseconds since the epoch),
// then works until the deadline and prints one line per operation: "OP OUTCOME MICROSECONDS".
int runDesk(int desk, int staff, int thinkMs)
{
    TdmBadge dm;
    if (!dm.tbSWrkCrd.Active())
        return 3; // the data module's error is on the standard error stream
    std::printf("ready\n");
    std::fflush(stdout);
    char line[64] = {};
    if (!std::fgets(line, sizeof line, stdin))
        return 4;
    const QList<QByteArray> go = QByteArray(line).trimmed().split(' ');
    if (go.size() != 2 || go[0] != "go")
        return 4;
    const qint64 deadline = go[1].toLongLong();

    struct Sample {
        int op;
        const char* outcome;
        qint64 micros;
        qint64 statements;
    };
    std::vector<Sample> samples;
    samples.reserve(200000);
    int reported = 0;
    const auto timed = [&](int op, const std::function<int()>& action) {
        const quint64 statementsBefore = dm.BadgeDB.statementsRun();
        QElapsedTimer t;
        t.start();
        const char* outcome = "ok";
        try {
            const int result = action();
            outcome = result <= BadgeCode::NeverIssued  ? "ok"
                      : result == BadgeCode::InUse      ? "in-use"
                      : result == BadgeCode::SwapFailed ? "swap-failed"
                      : result == BadgeCode::AddFailed  ? "add-failed"
                                                        : "not-found";
        } catch (const std::exception& error) {
            const QString text = QString::fromUtf8(error.what());
            outcome = text.contains(QStringLiteral("busy")) ? "busy" : "error";
            if (reported++ < 3)
                std::fprintf(stderr, "desk %d, %s: %s\n", desk, kOps[op], error.what());
        }
        samples.push_back({op, outcome, t.nsecsElapsed() / 1000,
                           qint64(dm.BadgeDB.statementsRun() - statementsBefore)});
    };

    QRandomGenerator random(quint32(desk * 7919 + QDateTime::currentMSecsSinceEpoch()));
    const int hotStep = std::max(1, staff / kHotStaff);
    int serial = 0;
    while (QDateTime::currentMSecsSinceEpoch() < deadline) {
        // Four in ten registrations are for the hot staff members, half of those with hot cards.
        const bool hot = random.bounded(10) < 4;
        const int id = hot ? 1 + random.bounded(kHotStaff) * hotStep : 1 + random.bounded(staff);
        const QString code = staffCode(id);
        const QString card = hot && random.bounded(2) == 0 ? hotCard(random.bounded(kHotCards))
                                                           : freshCard(desk, ++serial);
        // What the registration window does when it shows a staff member.
        timed(0, [&] {
            if (!dm.LocateStaff(code))
                return BadgeCode::StaffNotFound;
            dm.GetCurrentCard();
            return 0;
        });
        if (thinkMs > 0)
            QThread::usleep(random.bounded(thinkMs * 1000 + 1));
        const int kind = random.bounded(100);
        if (kind < 60) {
            // OK looks the staff member up again, then replaces the card.
            timed(1, [&] {
                return dm.LocateStaff(code) ? dm.ReplaceCard(card) : BadgeCode::StaffNotFound;
            });
        } else if (kind < 90) {
            timed(2, [&] {
                return dm.LocateStaff(code) ? dm.AssignCard(card) : BadgeCode::StaffNotFound;
            });
        } else {
            // Find Issued Card, Delete on the row the dialog opened on.
            timed(3, [&] {
                dm.DeleteCard();
                return 0;
            });
        }
    }
    for (const Sample& s : samples)
        std::printf("%d %s %lld %lld\n", s.op, s.outcome, static_cast<long long>(s.micros),
                    static_cast<long long>(s.statements));
    return 0;
}

struct Anomalies {
    qint64 doubleIssues = -1;
    qint64 twoOpenCards = -1;
};

qint64 count(QSqlDatabase& db, const QString& sql, const QVariantList& values)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(sql);
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values.at(i));
    if (!q.exec() || !q.next()) {
        std::fprintf(stderr, "check failed: %s\n", qPrintable(q.lastError().text()));
        return -1;
    }
    return q.value(0).toLongLong();
}

// Over the whole work-card table: card numbers held by two staff members on one day (rows of
// different holders whose days from issue to return overlap; a row returned before its issue
// holds no day), and staff members with two open cards of one type (a temporary card beside a
// permanent one is the rules' own doing).
Anomalies check(QSqlDatabase& db, const bench::Target& target)
{
    using namespace BadgeSchema;
    const QDate today = QDate::currentDate();
    const QVariant day = target.postgres ? QVariant(today) : QVariant(today.toString(Qt::ISODate));
    Anomalies found;
    found.doubleIssues = count(db,
                               QStringLiteral("SELECT COUNT(DISTINCT a.%2) FROM "
                                              "(SELECT %2 FROM %1 GROUP BY %2 "
                                              "HAVING COUNT(DISTINCT %3) > 1) shared "
                                              "JOIN %1 a ON a.%2 = shared.%2 "
                                              "JOIN %1 b ON b.%2 = a.%2 AND b.%3 <> a.%3 "
                                              "WHERE (a.%5 IS NULL OR a.%5 >= a.%4) "
                                              "AND (b.%5 IS NULL OR b.%5 >= b.%4) "
                                              "AND a.%4 <= COALESCE(b.%5, a.%4) "
                                              "AND b.%4 <= COALESCE(a.%5, b.%4)")
                                   .arg(Swrkcrdd, WrkCrdCD, EmplyID, DtCrdCrt, DtCrdTrm),
                               {});
    found.twoOpenCards = count(db,
                               QStringLiteral("SELECT COUNT(*) FROM (SELECT %2, %3 FROM %1 "
                                              "WHERE %4 IS NULL OR %4 > ? "
                                              "GROUP BY %2, %3 HAVING COUNT(*) > 1) twice")
                                   .arg(Swrkcrdd, EmplyID, TranType, DtCrdTrm),
                               {day});
    return found;
}

double percentile(std::vector<qint64>& micros, double p)
{
    if (micros.empty())
        return 0;
    std::sort(micros.begin(), micros.end());
    const size_t at = std::min(micros.size() - 1, size_t(p * double(micros.size())));
    return double(micros[at]) / 1000.0;
}

int usage()
{
    std::fprintf(stderr, "usage: bench_desks --postgres CONNINFO [--admin CONNINFO] | --sqlite "
                         "FILE [--desks N] [--staff S] [--seconds T] [--think MS]\n");
    return 2;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const int desk = intOption(args, QStringLiteral("--desk"), -1);
    const int desks = intOption(args, QStringLiteral("--desks"), 8);
    const int staff = intOption(args, QStringLiteral("--staff"), 100000);
    const int seconds = intOption(args, QStringLiteral("--seconds"), 20);
    const int thinkMs = intOption(args, QStringLiteral("--think"), 0);
    if (desk >= 0)
        return runDesk(desk, staff, thinkMs);

    bench::Target target;
    if (!bench::takeTarget(args, target) || !args.isEmpty() || desks < 1 || desks > 99 ||
        staff < kHotStaff || seconds < 1 || thinkMs < 0 ||
        (!target.postgres && target.sqliteFile.isEmpty()))
        return usage();
    QTemporaryDir configDir;
    if (!bench::useSample(target, staff, configDir.path()))
        return 1;

    QSqlDatabase db = bench::openDirect(target, QStringLiteral("check"));
    if (!db.isOpen())
        return 1;
    {
        // Rows of earlier runs go, so that every run starts from the sample's cards.
        QSqlQuery clean(db);
        clean.prepare(QStringLiteral("DELETE FROM %1 WHERE (%2 >= ? AND %2 < ?) OR "
                                     "(%2 >= ? AND %2 < ?)")
                          .arg(BadgeSchema::Swrkcrdd, BadgeSchema::WrkCrdCD));
        for (const auto& range : kBenchCards) {
            clean.addBindValue(QString::fromLatin1(range[0]));
            clean.addBindValue(QString::fromLatin1(range[1]));
        }
        if (!clean.exec()) {
            std::fprintf(stderr, "cannot clear earlier runs: %s\n",
                         qPrintable(clean.lastError().text()));
            return 1;
        }
    }
    const Anomalies before = check(db, target);
    if (before.doubleIssues != 0 || before.twoOpenCards != 0)
        std::printf("before the run: double issues %lld, two open cards %lld\n",
                    static_cast<long long>(before.doubleIssues),
                    static_cast<long long>(before.twoOpenCards));

    bench::ServerTimes server;
    QSqlDatabase owner;
    if (target.postgres) {
        owner = bench::openAsOwner(target, QStringLiteral("owner"));
        server.start(owner, target.param(QStringLiteral("user")));
    }
    std::printf("%d desks, %d staff, %d s on %s, pause before OK up to %d ms\n", desks, staff,
                seconds, qPrintable(target.engineName()), thinkMs);
    std::fflush(stdout);
    std::vector<std::unique_ptr<QProcess>> children;
    for (int i = 1; i <= desks; ++i) {
        auto child = std::make_unique<QProcess>();
        child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child->start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--desk"), QString::number(i), QStringLiteral("--staff"),
                      QString::number(staff), QStringLiteral("--think"), QString::number(thinkMs)});
        children.push_back(std::move(child));
    }
    bool healthy = true;
    for (auto& child : children) {
        while (healthy && !child->canReadLine()) {
            if (!child->waitForReadyRead(120000))
                healthy = false;
        }
        if (healthy && child->readLine().trimmed() != "ready")
            healthy = false;
    }
    if (!healthy) {
        std::fprintf(stderr, "a desk did not start\n");
        for (auto& child : children)
            child->kill();
        return 1;
    }
    // One deadline for all; the start signal is on its way to every desk before any is waited
    // for.
    const qint64 deadline = QDateTime::currentMSecsSinceEpoch() + 200 + seconds * 1000LL;
    for (auto& child : children)
        child->write("go " + QByteArray::number(deadline) + "\n");
    for (auto& child : children) {
        child->waitForBytesWritten(10000);
        child->closeWriteChannel();
    }

    std::vector<qint64> micros[kOpCount];
    qint64 statements[kOpCount] = {};
    std::map<QByteArray, qint64> outcomes[kOpCount];
    qint64 registrations = 0;
    std::vector<qint64> registrationMicros;
    for (auto& child : children) {
        if (!child->waitForFinished((seconds + 300) * 1000) || child->exitCode() != 0) {
            std::fprintf(stderr, "a desk ended with status %d\n", child->exitCode());
            healthy = false;
        }
        for (const QByteArray& line : child->readAllStandardOutput().split('\n')) {
            const QList<QByteArray> f = line.split(' ');
            if (f.size() != 4)
                continue;
            const int op = f[0].toInt();
            if (op < 0 || op >= kOpCount)
                continue;
            micros[op].push_back(f[2].toLongLong());
            statements[op] += f[3].toLongLong();
            ++outcomes[op][f[1]];
            if (op == 1 || op == 2) {
                registrationMicros.push_back(f[2].toLongLong());
                if (f[1] == "ok")
                    ++registrations;
            }
        }
    }

    if (target.postgres) {
        qint64 operations = 0;
        for (const auto& op : micros)
            operations += qint64(op.size());
        server.finish(operations);
    }
    std::printf("  %-12s %8s %9s %9s %11s   %s\n", "operation", "count", "p50 ms", "p99 ms",
                "statements", "outcomes");
    for (int op = 0; op < kOpCount; ++op) {
        QStringList parts;
        for (const auto& [outcome, n] : outcomes[op])
            parts << QStringLiteral("%1 %2").arg(QString::fromLatin1(outcome)).arg(n);
        const qint64 n = qint64(micros[op].size());
        std::printf("  %-12s %8lld %9.1f %9.1f %11.1f   %s\n", kOps[op], static_cast<long long>(n),
                    percentile(micros[op], 0.5), percentile(micros[op], 0.99),
                    n > 0 ? double(statements[op]) / n : 0.0,
                    qPrintable(parts.join(QStringLiteral(", "))));
    }
    const Anomalies after = check(db, target);
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
    if (target.postgres)
        server.print();
    // A registration as the window makes it: the staff member shown, then OK.
    const qint64 okCalls = qint64(micros[1].size() + micros[2].size());
    if (okCalls > 0 && !micros[0].empty())
        std::printf("statements per registration %.1f (showing the staff member %.1f, OK %.1f)\n",
                    double(statements[0]) / double(micros[0].size()) +
                        double(statements[1] + statements[2]) / double(okCalls),
                    double(statements[0]) / double(micros[0].size()),
                    double(statements[1] + statements[2]) / double(okCalls));
    std::printf("desks %d  registrations %lld  per second %.1f  p99 %.1f ms  double issues %lld  "
                "two open cards %lld\n",
                desks, static_cast<long long>(registrations), double(registrations) / seconds,
                percentile(registrationMicros, 0.99), static_cast<long long>(after.doubleIssues),
                static_cast<long long>(after.twoOpenCards));
    return healthy && after.doubleIssues == 0 && after.twoOpenCards == 0 ? 0 : 1;
}
