/*
 * Gives a test a data module on a sample database, and helpers that check its card rows. The
 * constructor diverts the error and terminate hooks into the fixture, open() then builds the
 * module and publishes it through dmBadge, and the destructor clears the hooks. cardRows and
 * cardCursorMismatch query the table directly, so stored rows can be compared with what the module
 * did.
 */
#include "support/DataModuleFixture.h"

#include "data/BadgeSchema.h"
#include "platform/core/AppHooks.h"
#include "platform/ui/MessageDlg.h"

#include <QDate>
#include <QSqlDatabase>
#include <QSqlQuery>

DataModuleFixture::DataModuleFixture(bool withAlias) : db(withAlias)
{
    platform::hooks::setShowError([this](const QString& text) { errors << text; });
    platform::hooks::setTerminate([this] { ++endRequests; });
}

void DataModuleFixture::open()
{
    dm = std::make_unique<TdmBadge>();
    dmBadge = dm.get();
}

void DataModuleFixture::showErrorsInBoxes()
{
    platform::hooks::setShowError([](const QString& text) {
        platform::MessageDlg(text, platform::MsgDlgType::Error, platform::mbOK);
    });
}

DataModuleFixture::~DataModuleFixture()
{
    // The module goes while the hooks are still set, so an error during its teardown is still
    // caught. The hooks set by the constructor capture this and must not outlive the fixture.
    dm.reset();
    platform::hooks::setShowError({});
    platform::hooks::setTerminate({});
}

QString relativeDay(const QString& isoDay)
{
    // Only the first ten characters count, so a time after the date is dropped; yesterday gives
    // "-1" and today "0".
    const QDate day = QDate::fromString(isoDay.left(10), Qt::ISODate);
    if (!day.isValid())
        return isoDay; // empty, or not a day at all
    return QString::number(QDate::currentDate().daysTo(day));
}

QStringList cardRows(const TestDatabase& db, int staffId)
{
    // Breaks ties between cards with the same DtCrdCrt, so the row order is repeatable.
    const QString order = db.engine() == TestDatabase::Engine::Sqlite ? "rowid" : "WrkCrdID";
    const QString sql =
        QStringLiteral(
            "SELECT WrkCrdCD || '|' || COALESCE(TranType, '') || '|' || "
            "COALESCE(CAST(DtCrdCrt AS TEXT), '') || '|' || COALESCE(CAST(DtCrdTrm AS TEXT), '') "
            "FROM Swrkcrdd WHERE EmplyID = ? ORDER BY DtCrdCrt, %1")
            .arg(order);
    QStringList rows;
    const QStringList lines = db.column(sql, {staffId});
    for (const QString& line : lines) {
        QStringList f = line.split(u'|');
        f[2] = relativeDay(f[2]);
        f[3] = relativeDay(f[3]);
        rows << f.join(u'|');
    }
    return rows;
}

QString cardCursorMismatch(const TestDatabase& db, TdmBadge& dm)
{
    const int staffId = dm.tbSEmploy.FieldByName(BadgeSchema::EmplyID).AsInteger();
    const int rows =
        db.column(QStringLiteral("SELECT COUNT(*) FROM Swrkcrdd WHERE EmplyID = ?"), {staffId})
            .value(0)
            .toInt();
    const int held = dm.tbSWrkCrd.RecordCount();
    // An empty cursor has no row to read a holder from, so staffId stands in and zero held against
    // zero rows counts as a match.
    const int holder =
        held > 0 ? dm.tbSWrkCrd.FieldByName(BadgeSchema::EmplyID).AsInteger() : staffId;
    if (held == rows && holder == staffId)
        return {};
    return QStringLiteral("staff %1 has %2 card rows; the card cursor holds %3, at staff %4")
        .arg(staffId)
        .arg(rows)
        .arg(held)
        .arg(holder);
}
