#pragma once

#include <QString>
#include <QStringList>

// The tables, columns and cursor orders of the human-resources database, named once. The cursors
// match names without regard to case; these are spelled as the tables spell them.
namespace BadgeSchema
{

// Tables.
inline const QString Semployd = QStringLiteral("Semployd"); // the staff
inline const QString Swrkcrdd = QStringLiteral("Swrkcrdd"); // the work cards issued to them

// The cursors open a table by its desktop file name; the engine drops the extension.
inline const QString SemploydDb = Semployd + QStringLiteral(".db");
inline const QString SwrkcrddDb = Swrkcrdd + QStringLiteral(".db");

// Columns of Semployd.
inline const QString EmplyID = QStringLiteral("EmplyID");   // row key, also in Swrkcrdd
inline const QString EmplyCD = QStringLiteral("EmplyCD");   // staff code the operator types
inline const QString MainName = QStringLiteral("MainName"); // staff name

// Columns of Swrkcrdd (with EmplyID, its holder).
inline const QString WrkCrdCD = QStringLiteral("WrkCrdCD"); // card number
inline const QString TranType = QStringLiteral("TranType"); // "P" permanent, "T" temporary
inline const QString DtCrdCrt = QStringLiteral("DtCrdCrt"); // issued on
inline const QString DtCrdTrm = QStringLiteral("DtCrdTrm"); // returned on

// Orders of the cursors, as field lists for setIndexFieldNames.
inline const QString StaffByCode = EmplyCD;
inline const QString StaffByName = MainName;
inline const QString CardsOfStaff = QStringList{EmplyID, DtCrdCrt}.join(u';');
inline const QString CardsByNumber = QStringList{WrkCrdCD, DtCrdCrt}.join(u';');

// What the card rules decide on: a card row changed in one of these since it was read is not
// written over.
inline const QString CardRuleFields =
    QStringList{EmplyID, WrkCrdCD, TranType, DtCrdCrt, DtCrdTrm}.join(u';');

} // namespace BadgeSchema
