// badge-sample-db: creates a sample human-resources database for the badge program.
//   badge-sample-db --sqlite FILE [--staff N] [--force]
//   badge-sample-db --postgres "host=H port=P dbname=D user=U" [--staff N] [--force]
// It replaces the staff and work-card tables, so an existing file or existing tables are only
// touched with --force: a real database must not be wiped by a mistyped path.
// The PostgreSQL password comes from PGPASSWORD or from password= in the connection.
#include "data/BadgeSchema.h"
#include "tools/SampleDatabase.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QStringList>

#include <algorithm>
#include <cstdio>

namespace
{

// Returns 2 for a wrong command line, while main() uses 1 for a refusal or a database failure, so
// scripts can tell them apart.
int usage()
{
    std::fprintf(stderr, "usage: badge-sample-db (--sqlite FILE | --postgres \"host=.. port=.. "
                         "dbname=.. user=..\") [--staff N] [--force]\n");
    return 2;
}

bool openPostgres(QSqlDatabase& db, const QString& connection)
{
    QString password = qEnvironmentVariable("PGPASSWORD");
    // Parts are split at spaces and quotes have no special meaning, so a value cannot contain a
    // space. Keys not listed below are skipped silently.
    for (const QString& part : connection.split(u' ', Qt::SkipEmptyParts)) {
        const QString key = part.section(u'=', 0, 0);
        // Takes everything after the first equals sign, so a value may contain more of them:
        // "password=a=b" gives "a=b". A password given here replaces the one from the environment.
        const QString value = part.section(u'=', 1);
        if (key == u"host")
            db.setHostName(value);
        else if (key == u"port")
            db.setPort(value.toInt());
        else if (key == u"dbname")
            db.setDatabaseName(value);
        else if (key == u"user")
            db.setUserName(value);
        else if (key == u"password")
            password = value;
    }
    db.setPassword(password);
    return db.open();
}

// Case is ignored because PostgreSQL folds unquoted names to lower case: a table created as
// Semployd is listed as semployd. An exact comparison would miss it and let the tables be dropped
// without --force.
bool holdsBadgeTables(const QSqlDatabase& db)
{
    const QStringList tables = db.tables();
    return std::any_of(tables.cbegin(), tables.cend(), [](const QString& name) {
        return name.compare(BadgeSchema::Semployd, Qt::CaseInsensitive) == 0 ||
               name.compare(BadgeSchema::Swrkcrdd, Qt::CaseInsensitive) == 0;
    });
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 2)
        return usage();
    sample::Options options;
    const qsizetype staffAt = args.indexOf(QStringLiteral("--staff"));
    // Without a number after --staff, or with text that is not one, the count stays 0 and the
    // small sample is built.
    if (staffAt >= 0 && staffAt + 1 < args.size())
        options.staffCount = args.at(staffAt + 1).toInt();

    const bool force = args.contains(QStringLiteral("--force"));
    // The engine must be the first argument and its file or connection the second; --staff and
    // --force are found by searching the whole list.
    const bool sqlite = args.at(0) == u"--sqlite";
    if (!sqlite && args.at(0) != u"--postgres")
        return usage();
    {
        // The handle lives in this block because Qt expects no QSqlDatabase copy to remain when
        // removeDatabase() is called below.
        QSqlDatabase db = QSqlDatabase::addDatabase(sqlite ? "QSQLITE" : "QPSQL", "sample");
        bool open = false;
        if (sqlite) {
            // Tested before opening, since opening a SQLite database creates the file and it would
            // then always exist.
            if (QFileInfo::exists(args.at(1)) && !force) {
                std::fprintf(stderr,
                             "badge-sample-db: %s exists; give --force to replace it with a "
                             "sample database\n",
                             qPrintable(args.at(1)));
                return 1;
            }
            QFile::remove(args.at(1));
            db.setDatabaseName(args.at(1));
            open = db.open();
        } else {
            open = openPostgres(db, args.at(1));
        }
        if (!open) {
            std::fprintf(stderr, "cannot open the database: %s\n",
                         qPrintable(db.lastError().text()));
            return 1;
        }
        // PostgreSQL can only be asked after connecting, so its guard stands here, still ahead of
        // build(), which drops the tables. For SQLite the file itself was the guard.
        if (!sqlite && !force && holdsBadgeTables(db)) {
            std::fprintf(stderr,
                         "badge-sample-db: the database already holds %s or %s; give --force to "
                         "replace them with sample tables\n",
                         qPrintable(BadgeSchema::Semployd), qPrintable(BadgeSchema::Swrkcrdd));
            return 1;
        }
        // build() reports failure only by throwing, so its message is turned into an error line
        // and exit status 1 here.
        try {
            sample::build(db, sqlite ? sample::Engine::Sqlite : sample::Engine::Postgres, options);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "badge-sample-db: %s\n", e.what());
            return 1;
        }
        db.close();
    }
    QSqlDatabase::removeDatabase("sample");
    return 0;
}
