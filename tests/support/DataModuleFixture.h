#pragma once

#include "data/udmBadge.h"
#include "support/TestDatabase.h"

#include <QStringList>

#include <memory>

// A sample database and a data module opened on it, with the error boxes and end requests
// of the data module captured instead of shown.
struct DataModuleFixture {
    explicit DataModuleFixture(bool withAlias = true);
    ~DataModuleFixture();

    void open();
    // From here on, errors go to message boxes as in the program (recorded by MessageBoxes).
    void showErrorsInBoxes();

    TestDatabase db;
    std::unique_ptr<TdmBadge> dm;
    QStringList errors;
    int endRequests = 0;
};

// The card rows of one staff member, oldest first, as "card|type|issued|returned" with the
// days counted from today ("" for no return date).
QStringList cardRows(const TestDatabase& db, int staffId);
QString relativeDay(const QString& isoDay);

// Empty when the card cursor holds the card rows of the staff member at the staff cursor, as
// many as the table has for them (none when they have none); else what it holds instead.
QString cardCursorMismatch(const TestDatabase& db, TdmBadge& dm);
