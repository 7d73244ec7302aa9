/*
 * Fills a database with sample staff and work cards and, on PostgreSQL, can grant a role access to
 * them. build() drops and recreates the two tables, inserts all rows through one Writer inside a
 * transaction, and adds indexes and statistics last. A staff count above zero selects generated
 * bulk data; otherwise a fixed set of 300 staff covers the card situations. Dates are counted from
 * the current day, so a rebuild shifts them. Database errors that are detected leave as
 * std::runtime_error.
 */
#include "tools/SampleDatabase.h"

#include "data/BadgeSchema.h"
#include "tools/DeskGrants.h"

#include <QDate>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <stdexcept>

namespace sample
{

namespace
{

// Runs one statement in a query of its own and puts the SQL text in front of the driver's message,
// so a failure among several statements shows which one it was.
void exec(QSqlDatabase& db, const QString& sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql))
        throw std::runtime_error((sql + QStringLiteral(": ") + q.lastError().text()).toStdString());
}

// The tables' definitions stay whole SQL texts, to be read as a server would show them.
void createSchema(QSqlDatabase& db, Engine engine)
{
    // IF EXISTS lets the same code serve an empty database and one being rebuilt. This runs before
    // build() opens its transaction, so a later failure while filling does not bring the old
    // tables back.
    for (const QString& table : {BadgeSchema::Swrkcrdd, BadgeSchema::Semployd})
        exec(db, QStringLiteral("DROP TABLE IF EXISTS %1").arg(table));
    if (engine == Engine::Sqlite) {
        exec(db, QStringLiteral("CREATE TABLE Semployd (EmplyID INTEGER PRIMARY KEY, "
                                "EmplyCD TEXT NOT NULL, MainName TEXT, DeptCD TEXT)"));
        // The work-card table has no key of its own; rows are told apart by SQLite's rowid.
        exec(db, QStringLiteral("CREATE TABLE Swrkcrdd (EmplyID INTEGER NOT NULL, "
                                "WrkCrdCD TEXT NOT NULL, TranType TEXT, DtCrdCrt DATE NOT NULL, "
                                "DtCrdTrm DATE, Remark TEXT)"));
    } else {
        exec(db, QStringLiteral(
                     "CREATE TABLE Semployd (EmplyID integer PRIMARY KEY, "
                     "EmplyCD varchar(8) NOT NULL, MainName varchar(60), DeptCD varchar(8))"));
        // WrkCrdID numbers itself, so the insert in Writer leaves it out and stays the same for
        // both engines. createIndexes() relies on this column by name.
        exec(db, QStringLiteral("CREATE TABLE Swrkcrdd (WrkCrdID bigserial PRIMARY KEY, "
                                "EmplyID integer NOT NULL, WrkCrdCD varchar(8) NOT NULL, "
                                "TranType varchar(1), DtCrdCrt date NOT NULL, DtCrdTrm date, "
                                "Remark varchar(40))"));
    }
}

void createIndexes(QSqlDatabase& db, Engine engine)
{
    // PostgreSQL keeps the row key at the end of each index so that ordered seeks need no sort.
    const bool keyed = engine == Engine::Postgres;
    const QStringList staffKey = keyed ? QStringList{BadgeSchema::EmplyID} : QStringList();
    const QStringList cardKey = keyed ? QStringList{QStringLiteral("WrkCrdID")} : QStringList();
    // One index for each order the cursors read in.
    const auto index = [&](QStringView name, const QString& table, const QString& order,
                           const QStringList& key) {
        // An order is a list of fields separated by semicolons. An order "A;B" with the key
        // WrkCrdID becomes "A, B, WrkCrdID"; with SQLite's empty key it becomes "A, B".
        const QString fields = (order.split(u';') + key).join(QStringLiteral(", "));
        exec(db, QStringLiteral("CREATE INDEX %1 ON %2 (%3)").arg(name, table, fields));
    };
    index(u"Semployd_EmplyCD", BadgeSchema::Semployd, BadgeSchema::StaffByCode, staffKey);
    index(u"Semployd_MainName", BadgeSchema::Semployd, BadgeSchema::StaffByName, staffKey);
    index(u"Swrkcrdd_Staff", BadgeSchema::Swrkcrdd, BadgeSchema::CardsOfStaff, cardKey);
    index(u"Swrkcrdd_Card", BadgeSchema::Swrkcrdd, BadgeSchema::CardsByNumber, cardKey);
    // Collects the statistics the query planner uses. It comes last because statistics taken
    // before the rows and indexes exist would say nothing about them.
    exec(db, QStringLiteral("ANALYZE"));
}

// An invalid returned date means the card is still out, and Writer stores it as NULL.
struct Card {
    QString number;
    QString type;
    QDate issued;
    QDate returned;
};

// Keeps one prepared insert for each table and reuses it for every row, which spares parsing the
// SQL again. Values are bound by position, so the numbers in staff() and card() must follow the
// column order in the constructor.
class Writer
{
public:
    explicit Writer(QSqlDatabase& db) : m_staff(db), m_card(db)
    {
        m_staff.prepare(QStringLiteral(
            "INSERT INTO Semployd (EmplyID, EmplyCD, MainName, DeptCD) VALUES (?, ?, ?, ?)"));
        m_card.prepare(QStringLiteral("INSERT INTO Swrkcrdd (EmplyID, WrkCrdCD, TranType, "
                                      "DtCrdCrt, DtCrdTrm) VALUES (?, ?, ?, ?, ?)"));
        m_sqlite = db.driverName() == u"QSQLITE";
    }

    void staff(int id, const QString& code, const QString& name)
    {
        m_staff.bindValue(0, id);
        m_staff.bindValue(1, code);
        // An empty name is stored as NULL, not as empty text, so the sample holds staff whose name
        // is really absent.
        m_staff.bindValue(2, name.isEmpty() ? QVariant() : QVariant(name));
        // Spreads the staff over departments D0 to D6; id 10 goes to D3.
        m_staff.bindValue(3, QStringLiteral("D%1").arg(id % 7));
        run(m_staff);
    }

    void card(int staffId, const Card& c)
    {
        m_card.bindValue(0, staffId);
        m_card.bindValue(1, c.number);
        m_card.bindValue(2, c.type);
        m_card.bindValue(3, day(c.issued));
        m_card.bindValue(4, c.returned.isValid() ? day(c.returned) : QVariant());
        run(m_card);
    }

private:
    // SQLite has no date type of its own, so the day is stored as ISO text such as 2024-01-05,
    // which sorts and compares in date order. Other drivers receive a real date.
    QVariant day(const QDate& d) const
    {
        return m_sqlite ? QVariant(d.toString(Qt::ISODate)) : QVariant(d);
    }
    static void run(QSqlQuery& q)
    {
        if (!q.exec())
            throw std::runtime_error(q.lastError().text().toStdString());
    }

    QSqlQuery m_staff;
    QSqlQuery m_card;
    bool m_sqlite = true;
};

const QStringList kGiven = {"Alice",  "Brian", "Carmen",  "David",   "Elaine", "Frank",  "Grace",
                            "Henry",  "Irene", "Jason",   "Karen",   "Louis",  "Mandy",  "Nelson",
                            "Olivia", "Peter", "Queenie", "Raymond", "Sandy",  "Terence"};
const QStringList kFamily = {"Chan", "Wong",  "Lee",  "Cheung", "Lau",  "Ng",    "Ho",  "Leung",
                             "Tam",  "Yeung", "Chow", "Lam",    "Kwok", "Tsang", "Fung"};
const QStringList kChineseNames = {QStringLiteral("陳大文"), QStringLiteral("黃小明"),
                                   QStringLiteral("李嘉欣"), QStringLiteral("张伟"),
                                   QStringLiteral("王芳"),   QStringLiteral("劉德華"),
                                   QStringLiteral("周慧敏"), QStringLiteral("梁朝偉"),
                                   QStringLiteral("刘洋"),   QStringLiteral("林志玲")};

// The family name changes at every step and the given name after each full round of 15, so 15 * 20
// = 300 numbers pass before a name repeats. For 16 the indexes are 1 and 1, giving "Wong Brian".
// The number must not be negative.
QString englishName(int i)
{
    return kFamily.at(i % kFamily.size()) + u' ' + kGiven.at((i / kFamily.size()) % kGiven.size());
}

// The hand-made sample: every situation the card rules meet, a few hundred staff.
void fillSmall(Writer& w)
{
    const QDate today = QDate::currentDate();
    // Eight digits from the start, which just fits the varchar(8) card column on PostgreSQL.
    int cardSerial = 10000001;
    const auto nextCard = [&] { return QString::number(cardSerial++); };
    for (int i = 1; i <= 300; ++i) {
        const QString code = QStringLiteral("%1").arg(1000 + i);
        QString name;
        // This test must come before the one for 3: staff 75 is divisible by both and has to end
        // up without a name.
        if (i % 25 == 0)
            name.clear(); // staff without a name
        else if (i % 3 == 0)
            name = kChineseNames.at(i % kChineseNames.size());
        else
            name = englishName(i);
        w.staff(i, code, name);

        // Differs for each person, from 401 days ago for the first to 700 for the last, so issue
        // dates are not all equal.
        const QDate longAgo = today.addDays(-400 - i);
        // The remainder picks the card situation, so each one occurs 37 or 38 times among the 300
        // staff. It is independent of the name rule above, so names and situations mix.
        switch (i % 8) {
        case 0: // no cards
            break;
        case 1: // a current permanent card
            w.card(i, {nextCard(), "P", longAgo, {}});
            break;
        case 2: // a current temporary card
            w.card(i, {nextCard(), "T", today.addDays(-10), {}});
            break;
        case 3: // a permanent card with a temporary beside it
            w.card(i, {nextCard(), "P", longAgo, {}});
            w.card(i, {nextCard(), "T", today.addDays(-3), {}});
            break;
        case 4: // only ended cards
            w.card(i, {nextCard(), "P", longAgo, today.addDays(-200)});
            w.card(i, {nextCard(), "T", today.addDays(-150), today.addDays(-20)});
            break;
        case 5: // a card returned today
            w.card(i, {nextCard(), "P", longAgo, today});
            break;
        case 6: // a card issued in the future
            w.card(i, {nextCard(), "P", today.addDays(5), {}});
            break;
        case 7: // an old card swapped for the current one
            // The old card ends 31 days ago and the new one starts 30 days ago, so the two periods
            // touch without sharing a day.
            w.card(i, {nextCard(), "P", longAgo, today.addDays(-31)});
            w.card(i, {nextCard(), "P", today.addDays(-30), {}});
            break;
        }
    }
}

// The big one for measurements: deterministic names and card numbers.
void fillBig(Writer& w, const Options& options)
{
    const QDate start = QDate::currentDate().addDays(-3000);
    // A fixed seed gives the same sequence on every run, with the arithmetic wrapping at 32 bits.
    // The low 8 bits are dropped because they repeat quickly in this kind of generator, and the 24
    // kept always fit an int. Adding or removing a call to next() changes all the data after it.
    quint32 seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) & 0xffffff;
    };
    int cardSerial = 20000000;
    for (int i = 1; i <= options.staffCount; ++i) {
        // Padded to seven digits, so 42 becomes 0000042 and codes sort as text in the same order
        // as the numbers.
        const QString code = QStringLiteral("%1").arg(i, 7, 10, QLatin1Char('0'));
        const quint32 r = next();
        const QString name = englishName(int(r % 300)) + u' ' + QString::number(r % 997);
        w.staff(i, code, name);
        QDate issued = start.addDays(int(next() % 300));
        for (int k = 0; k < options.cardsPerStaff; ++k) {
            const bool last = k == options.cardsPerStaff - 1;
            // Each card but the last is returned after 100 to 299 days, and the next is issued the
            // day after, so one person's cards never overlap. With five cards the last is issued
            // at most 299 + 4 * 300 = 1499 days after the start, well before today.
            const QDate returned = last ? QDate() : issued.addDays(100 + int(next() % 200));
            w.card(i, {QString::number(cardSerial++), k % 2 ? "T" : "P", issued, returned});
            if (returned.isValid())
                issued = returned.addDays(1);
        }
    }
}

} // namespace

void build(QSqlDatabase& db, Engine engine, const Options& options)
{
    createSchema(db, engine);
    if (!db.transaction())
        throw std::runtime_error(db.lastError().text().toStdString());
    {
        // The block destroys the prepared queries before the commit. Sharing one transaction also
        // spares SQLite a separate commit for each row, which would make the big sample very slow.
        Writer writer(db);
        if (options.staffCount > 0)
            fillBig(writer, options);
        else
            fillSmall(writer);
    }
    if (!db.commit())
        throw std::runtime_error(db.lastError().text().toStdString());
    // Building the indexes over the finished rows is cheaper than updating them on every insert.
    createIndexes(db, engine);
}

void grantDesk(QSqlDatabase& db, const QString& role)
{
    QSqlQuery name(db);
    // set_config is used because it accepts the role as a bound value, which a plain SET does not.
    // The false makes the setting last for the session rather than the transaction, so it is still
    // there for the next statement on this connection.
    name.prepare(QStringLiteral("SELECT set_config('badge.desk_role', ?, false)"));
    name.addBindValue(role);
    if (!name.exec())
        throw std::runtime_error(name.lastError().text().toStdString());
    QSqlQuery grants(db);
    if (!grants.exec(QString::fromUtf8(kDeskGrantsSql)))
        throw std::runtime_error(
            ("granting the desk role: " + grants.lastError().text()).toStdString());
}

} // namespace sample
