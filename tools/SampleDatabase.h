#pragma once

#include <QSqlDatabase>
#include <QString>

// Builds the human-resources tables the program works on, filled with sample staff and cards.
namespace sample
{

enum class Engine { Sqlite, Postgres };

struct Options {
    int staffCount = 0;    // 0: the small hand-made sample
    int cardsPerStaff = 5; // for the big one
};

// Creates the schema (dropping the two tables first) and fills it.
void build(QSqlDatabase& db, Engine engine, const Options& options);

// PostgreSQL: gives the desk role what tools/pg-desk-role.sh gives it on the two tables, and
// nothing else. The connection must be the tables' owner's.
void grantDesk(QSqlDatabase& db, const QString& role);

} // namespace sample
