/*
 * Sets up the badge session, database and three cursors, and gives the program its ways to find
 * staff and keep cursor positions. The constructor wires the tables, then DataModuleCreate copies
 * the configured alias to a runtime one, opens session and database, and opens the tables last.
 * The card cursor is a detail of the staff cursor, so moving the staff cursor also changes which
 * cards are held. The two helper classes keep a reference to the module and must be destroyed
 * before it.
 */
#include "data/udmBadge.h"

#include "data/BadgeSchema.h"
#include "platform/core/AppHooks.h"
#include "platform/core/UndoOnError.h"
#include "platform/db/EngineError.h"
#include "platform/db/HeldReads.h"

TdmBadge* dmBadge = nullptr;

namespace
{
const QString kPersonnelAlias = QStringLiteral("PERSEL");
const QString kRuntimeAlias = QStringLiteral("Badge");
} // namespace

// Errors while opening are reported, not thrown, so the object exists afterwards even if its
// tables stayed closed.
TdmBadge::TdmBadge(QObject* owner) : QObject(owner)
{
    tbSEmploy.setTableName(BadgeSchema::SemploydDb);
    tbSEmploy.setReadOnly(true);
    dsSEmploy.setDataSet(&tbSEmploy);
    tbSWrkCrd.setTableName(BadgeSchema::SwrkcrddDb);
    tbSWrkCrd.setIndexFieldNames(BadgeSchema::CardsOfStaff);
    // EmplyID from the staff row selects the cards. It also leads CardsOfStaff, whose second field
    // DtCrdCrt puts the oldest card first, as newestCurrentCard expects when it searches from the
    // end.
    tbSWrkCrd.setMasterSource(&dsSEmploy);
    tbSWrkCrd.setMasterFields(BadgeSchema::EmplyID);
    tbSWrkCrd.setCheckedFields(BadgeSchema::CardRuleFields);
    dsSWrkCrd.setDataSet(&tbSWrkCrd);
    tbSearchCard.setTableName(BadgeSchema::SwrkcrddDb);
    tbSearchCard.setReadOnly(true);
    tbSearchCard.setSessionName(BadgeSes.name());
    try {
        DataModuleCreate();
    } catch (const std::exception& error) {
        platform::hooks::reportException(error);
    }
}

TdmBadge::~TdmBadge()
{
    try {
        DataModuleDestroy();
    } catch (const std::exception& error) {
        platform::hooks::reportException(error);
    }
    // Another module may have been put in the global since; only a pointer to this one is cleared.
    if (dmBadge == this)
        dmBadge = nullptr;
}

void TdmBadge::DataModuleCreate()
{
    if (!BadgeSes.IsAlias(kPersonnelAlias)) {
        ShowDataError(BadgeCode::NoPersonnelAlias);
        platform::hooks::terminate();
        return;
    }
    QStringList params;
    BadgeSes.GetAliasParams(kPersonnelAlias, params);
    const QString driver = BadgeSes.GetAliasDriverName(kPersonnelAlias);
    // The runtime alias has to exist before the database and the tables are opened under its name.
    BadgeSes.AddAlias(kRuntimeAlias, driver, params);
    BadgeSes.AddPassword(BadgeSes.config().password());
    BadgeDB.setLoginPrompt(false);
    BadgeDB.setAliasName(kRuntimeAlias);
    BadgeDB.setDatabaseName(QStringLiteral("dbBadge"));
    BadgeDB.setTablesToOpen({BadgeSchema::Semployd, BadgeSchema::Swrkcrdd});
    BadgeSes.Open();
    // The catalog and the cursors' first rows are read as one, from one state of the file.
    const platform::HeldReads together(BadgeDB);
    BadgeDB.Open();
    OpenTables();
}

void TdmBadge::OpenTables()
{
    tbSEmploy.setDatabaseName(kRuntimeAlias);
    tbSEmploy.setSessionName(BadgeSes.name());
    // LocateStaff searches by key in the order in force, so it needs this one; StaffOrderByName
    // changes it only for a while.
    tbSEmploy.setIndexFieldNames(BadgeSchema::StaffByCode);
    tbSEmploy.Open();
    tbSWrkCrd.setDatabaseName(kRuntimeAlias);
    tbSWrkCrd.setSessionName(BadgeSes.name());
    tbSWrkCrd.Open();
    tbSearchCard.setDatabaseName(kRuntimeAlias);
    tbSearchCard.setSessionName(BadgeSes.name());
    tbSearchCard.setIndexFieldNames(BadgeSchema::CardsByNumber);
    tbSearchCard.Open();
}

void TdmBadge::DataModuleDestroy()
{
    BadgeSes.RemoveAllPasswords();
    BadgeSes.DeleteAlias(kRuntimeAlias);
}

// Codes other than NoPersonnelAlias show nothing.
void TdmBadge::ShowDataError(int code)
{
    if (code == BadgeCode::NoPersonnelAlias)
        platform::hooks::showError(QStringLiteral("You cannot run the program stand alone !"));
}

bool TdmBadge::LocateStaff(const QString& staffCode)
{
    // A code without a row leaves both cursors where they stand.
    return tbSEmploy.FindKey({staffCode});
}

bool TdmBadge::LocateChosenStaff(const QString& staffCode)
{
    // Asked twice, so it reads the field each time: after Locate has read the row again, the code
    // may differ.
    const auto chosen = [&] {
        const platform::Field code = tbSEmploy.FieldByName(BadgeSchema::EmplyCD);
        return !code.IsNull() && code.AsString() == staffCode;
    };
    if (staffCode.isEmpty() || tbSEmploy.IsEmpty() || !chosen())
        return LocateStaff(staffCode);
    // Read again. Gone, or no longer with the code: not found, rather than another row that
    // carries the code.
    return tbSEmploy.Locate(tbSEmploy.GetBookmark()) && chosen();
}

// Searches the order in force, so call it between switchToNames and restore. An empty name leaves
// the cursor where it is.
void TdmBadge::LocateNearestStaff(const QString& name)
{
    if (!name.isEmpty())
        tbSEmploy.FindNearest({name});
}

QString TdmBadge::GetStaffName()
{
    const platform::Field name = tbSEmploy.FieldByName(BadgeSchema::MainName);
    return name.IsNull() ? QString() : name.AsString();
}

QString TdmBadge::GetStaffCode()
{
    const platform::Field code = tbSEmploy.FieldByName(BadgeSchema::EmplyCD);
    return code.IsNull() ? QString() : code.AsString();
}

QString TdmBadge::GetCardNoAtCursor()
{
    return tbSWrkCrd.FieldByName(BadgeSchema::WrkCrdCD).AsString();
}

int TdmBadge::GetCardCount()
{
    return tbSWrkCrd.RecordCount();
}

StaffOrderByName::StaffOrderByName(TdmBadge& dm) : m_dm(dm), m_saved(dm.tbSEmploy.IndexFieldNames())
{
}

StaffOrderByName::~StaffOrderByName()
{
    if (m_restored)
        return;
    // An exception leaving a destructor would end the program, so it is reported here.
    try {
        restore();
    } catch (const std::exception& error) {
        platform::hooks::reportException(error);
    }
}

void StaffOrderByName::switchToNames()
{
    // The dialog opens on the order in force; restoring it later changes nothing.
    auto restoreOnFailure =
        platform::undoOnError([this] { m_dm.tbSEmploy.setIndexFieldNames(m_saved); });
    apply(BadgeSchema::StaffByName);
    restoreOnFailure.dismiss();
}

void StaffOrderByName::restore()
{
    if (m_restored)
        return;
    // Set before the attempt: if apply throws, the caller gets the error and the destructor does
    // not try a second time.
    m_restored = true;
    apply(m_saved);
}

void StaffOrderByName::apply(const QString& order)
{
    platform::Table& staff = m_dm.tbSEmploy;
    staff.DisableControls();
    auto enableOnFailure = platform::undoOnError([&staff] { staff.EnableControls(); });
    staff.setIndexFieldNames(order);
    staff.Refresh();
    // Dismissed first, so that an error from the call below does not enable the controls twice.
    enableOnFailure.dismiss();
    // Not left to the guard: the rows it may read again can fail, and that goes to the caller.
    staff.EnableControls();
}

// The position lives in the module's single CardPosition, so a second object alive at the same
// time would overwrite it.
CardPositionKept::CardPositionKept(TdmBadge& dm) : m_dm(dm)
{
    m_dm.SaveCardPosition();
}

// Only frees the bookmark; going back takes an explicit restore().
CardPositionKept::~CardPositionKept()
{
    m_dm.ReleaseCardPosition();
}

bool CardPositionKept::restore()
{
    // Any other failure leaves the card cursor where it is too, as the windows always had it.
    try {
        return m_dm.tbSWrkCrd.Locate(m_dm.CardPosition);
    } catch (const std::exception&) {
        return false;
    }
}

// Returned by value and independent of CardPosition, so both can be in use together.
TdmBadge::Positions TdmBadge::SavePositions() const
{
    return {tbSEmploy.GetBookmark(), tbSWrkCrd.GetBookmark()};
}

// The staff row first: coming to rest on it puts the card cursor on its rows.
void TdmBadge::RestorePositions(const Positions& positions)
{
    tbSEmploy.GotoBookmark(positions.staff);
    tbSWrkCrd.GotoBookmark(positions.card);
}

void TdmBadge::SaveCardPosition()
{
    CardPosition = tbSWrkCrd.GetBookmark();
}

void TdmBadge::RestoreCardPosition()
{
    tbSWrkCrd.GotoBookmark(CardPosition);
}

void TdmBadge::ReleaseCardPosition()
{
    tbSWrkCrd.FreeBookmark(CardPosition);
}
