// The card rules of the data module: which card a staff member holds, whether a card is in
// use, and how a presented card is added or swapped in.
#include "data/udmBadge.h"

#include "platform/core/UndoOnError.h"
#include "platform/db/EngineError.h"

namespace
{

const QString& kStaffId = BadgeSchema::EmplyID;
const QString& kCardNo = BadgeSchema::WrkCrdCD;
const QString& kCardType = BadgeSchema::TranType;
const QString& kIssued = BadgeSchema::DtCrdCrt;
const QString& kReturned = BadgeSchema::DtCrdTrm;

// Lock classes of the desks' transactions: a staff member, then a card number, in that order.
constexpr qint32 kStaffLock = 0x42414401;
constexpr qint32 kCardLock = 0x42414402;

bool returnedAfter(const platform::Field& returned, const QDate& day)
{
    return returned.IsNull() || returned.AsDateTime() > day;
}

// Its holder's current card: a "P" or "T" row not yet returned.
bool isCurrentRow(platform::Table& cards, const platform::Table::Row& row, const QDate& day)
{
    const QString type = cards.FieldOf(row, kCardType).AsString();
    return (type == u"T" || type == u"P") && returnedAfter(cards.FieldOf(row, kReturned), day);
}

bool isCurrent(platform::Table& cards, const QDate& day)
{
    return isCurrentRow(cards, *cards.currentRow(), day);
}

// Whether a current card of the given type is held beside the given row: a swap against that
// row would leave its holder two open cards of one type.
bool otherCurrentCardOfType(platform::Table& cards, const QList<platform::Table::Row>& rows,
                            const platform::Table::Row& row, const QString& type, const QDate& day)
{
    const QVariantList identity = cards.identityOf(row);
    for (const platform::Table::Row& other : rows) {
        if (cards.identityOf(other) != identity && isCurrentRow(cards, other, day) &&
            cards.FieldOf(other, kCardType).AsString() == type)
            return true;
    }
    return false;
}

// A day the engine cannot read still places its row somewhere in the issue-date order: no card
// is chosen by an order that such a row may have upset, wherever it sorts.
QList<platform::Table::Row> readableCardRows(platform::Table& cards)
{
    QList<platform::Table::Row> rows = cards.heldRows();
    for (const platform::Table::Row& row : rows) {
        for (const QString& name : {kIssued, kReturned}) {
            const platform::Field day = cards.FieldOf(row, name);
            if (!day.IsNull())
                day.AsDateTime();
        }
    }
    return rows;
}

} // namespace

bool TdmBadge::AddCard(const QString& cardNo, const QString& cardType)
{
    try {
        const qint64 holder = tbSEmploy.FieldByName(kStaffId).AsInteger();
        tbSWrkCrd.Append();
        tbSWrkCrd.FieldByName(kStaffId).setAsInteger(holder);
        tbSWrkCrd.FieldByName(kCardNo).setAsString(cardNo);
        tbSWrkCrd.FieldByName(kCardType).setAsString(cardType);
        tbSWrkCrd.FieldByName(kIssued).setAsDateTime(today());
        tbSWrkCrd.Post();
        return true;
    } catch (const platform::EngineError&) {
        tbSWrkCrd.Cancel();
        return false;
    }
}

QString TdmBadge::GetCurrentCard()
{
    if (tbSWrkCrd.FieldByName(kCardNo).AsString().isEmpty()) {
        if (tbSWrkCrd.IsEmpty())
            rememberCurrentCard(false);
        else
            m_seenCurrentCard.known = false; // not looked for
        return {};
    }
    const bool found = goToCurrentCard();
    rememberCurrentCard(found);
    return found ? tbSWrkCrd.FieldByName(kCardNo).AsString() : QString();
}

void TdmBadge::rememberCurrentCard(bool found)
{
    m_seenCurrentCard.known = true;
    m_seenCurrentCard.staff = tbSEmploy.FieldByName(kStaffId).AsVariant();
    m_seenCurrentCard.card.reset();
    if (found)
        m_seenCurrentCard.card = tbSWrkCrd.currentRow();
}

// Whether the staff member's current card, as found now, differs from the one this desk last
// saw; when the desk has not looked for this staff member, whether there is one beside a row
// at the cursor that is not current.
bool TdmBadge::currentCardChangedSinceShown(bool foundNow, bool shownIsCurrent)
{
    const auto& seen = m_seenCurrentCard;
    if (!seen.known || seen.staff != tbSEmploy.FieldByName(kStaffId).AsVariant())
        return foundNow && !shownIsCurrent;
    if (!foundNow || !seen.card)
        return foundNow || seen.card.has_value();
    return !tbSWrkCrd.sameRow(*tbSWrkCrd.currentRow(), *seen.card);
}

// Walks back from the newest card row to the first current one; false, and the cursor on the
// oldest row, when none is.
bool TdmBadge::goToCurrentCard(QList<platform::Table::Row>* rows)
{
    const QDate day = today();
    const QList<platform::Table::Row> held = readableCardRows(tbSWrkCrd);
    if (rows)
        *rows = held;
    tbSWrkCrd.Last();
    if (tbSWrkCrd.IsEmpty())
        return false;
    while (true) {
        if (isCurrent(tbSWrkCrd, day))
            return true;
        tbSWrkCrd.Prior();
        if (tbSWrkCrd.Bof())
            return false;
    }
}

// From the current card back: a current "T" card held beside it.
bool TdmBadge::goToOlderTemporaryCard()
{
    const QDate day = today();
    while (true) {
        tbSWrkCrd.Prior();
        if (tbSWrkCrd.Bof())
            return false;
        if (tbSWrkCrd.FieldByName(kCardType).AsString() == u"T" &&
            returnedAfter(tbSWrkCrd.FieldByName(kReturned), day))
            return true;
    }
}

int TdmBadge::CheckCardInUse(const QString& cardNo)
{
    const QDate day = today();
    if (!tbSearchCard.Active())
        tbSearchCard.Open();
    // The number is a bound value of the restriction, never part of an expression.
    tbSearchCard.setFilterEquals(kCardNo, cardNo);
    tbSearchCard.setFiltered(true);
    if (tbSearchCard.IsEmpty())
        return BadgeCode::NeverIssued;
    while (!tbSearchCard.Eof()) {
        // A row without an issue date counts as issued: its card is never given twice.
        const platform::Field issued = tbSearchCard.FieldByName(kIssued);
        const platform::Field returned = tbSearchCard.FieldByName(kReturned);
        if ((issued.IsNull() || issued.AsDateTime() <= day) &&
            (returned.IsNull() || returned.AsDateTime() >= day))
            return BadgeCode::InUse;
        tbSearchCard.Next();
    }
    return BadgeCode::FreeAgain;
}

bool TdmBadge::SwapCard(const QString& cardNo)
{
    platform::Database* db = tbSWrkCrd.database();
    if (db && !db->InTransaction())
        return runCardWrite(cardNo,
                            [&] { return swapShownCard(cardNo) ? 0 : BadgeCode::SwapFailed; }) <= 0;
    return swapShownCard(cardNo);
}

// The swap of the card the desk shows at the card cursor, decided on the rows as they are under
// the locks. The desk decided on that row and on the current card as it saw them: a row changed
// since, or a current card other than the one seen (or, when the desk has not looked, one beside
// a row that is not current), makes the swap fail rather than leave two cards open.
bool TdmBadge::swapShownCard(const QString& cardNo)
{
    if (cardNo == tbSWrkCrd.FieldByName(kCardNo).AsString())
        return true;
    if (tbSWrkCrd.IsEmpty())
        return false;
    const platform::Table::Row shown = *tbSWrkCrd.currentRow();
    const QDate day = today();
    const bool shownIsCurrent = isCurrent(tbSWrkCrd, day);
    QList<platform::Table::Row> rows;
    const bool found = goToCurrentCard(&rows);
    if (currentCardChangedSinceShown(found, shownIsCurrent))
        return false;
    const bool shownIsNewestCurrent =
        found && tbSWrkCrd.identityOf(*tbSWrkCrd.currentRow()) == tbSWrkCrd.identityOf(shown);
    if (!shownIsNewestCurrent) {
        try {
            tbSWrkCrd.GotoRow(shown);
        } catch (const platform::EngineError&) {
            return false; // deleted since
        }
    }
    if (!tbSWrkCrd.sameRow(*tbSWrkCrd.currentRow(), shown))
        return false;
    // A row chosen beside the current card (an ended one, or one whose number is empty and so
    // showed no current card) is not swapped into a second open card of its type.
    if (!shownIsNewestCurrent &&
        otherCurrentCardOfType(tbSWrkCrd, rows, shown, tbSWrkCrd.FieldByName(kCardType).AsString(),
                               day))
        return false;
    return swapRows(cardNo, returnedAfter(tbSWrkCrd.FieldByName(kReturned), day));
}

// Ends the card at the card cursor as of yesterday (when it has not ended) and adds the new card
// with its type; the caller's transaction makes the two writes one.
bool TdmBadge::swapRows(const QString& cardNo, bool endOldCard)
{
    QString type;
    try {
        if (endOldCard) {
            tbSWrkCrd.Edit();
            tbSWrkCrd.FieldByName(kReturned).setAsDateTime(today().addDays(-1));
            tbSWrkCrd.Post();
        }
        type = tbSWrkCrd.FieldByName(kCardType).AsString();
    } catch (const platform::EngineError&) {
        tbSWrkCrd.Cancel();
        return false;
    }
    return AddCard(cardNo, type);
}

// Runs a card write with the in-use check as one transaction that the engine serialises with
// every other desk deciding on the same staff member or the same card: the staff member's lock,
// then the card's, always in that order. A failed write (code 1000 or 1001) is rolled back
// whole, so a swap never ends the old card without recording the new one.
int TdmBadge::runCardWrite(const QString& cardNo, const std::function<int()>& write)
{
    platform::Database* db = tbSWrkCrd.database();
    if (!db)
        throw platform::EngineError(QStringLiteral("The work-card table is not open"));
    const qint64 holder = tbSEmploy.FieldByName(kStaffId).AsInteger();
    db->StartTransaction();
    auto undo = platform::undoOnError([&] {
        db->Rollback();
        afterFailedWrite();
    });
    db->LockName(kStaffLock, QString::number(holder));
    db->LockName(kCardLock, cardNo);
    const int result = write();
    if (result == BadgeCode::SwapFailed || result == BadgeCode::AddFailed) {
        // Not left to the guard: an error of the rollback is the one to show here.
        undo.dismiss();
        db->Rollback();
        afterFailedWrite();
        return result;
    }
    db->Commit();
    undo.dismiss();
    if (result <= 0)
        m_seenCurrentCard.known = false; // written: shown again before the next OK
    return result;
}

// After a write that was rolled back the card cursor shows the staff member's rows as they are,
// on the current card as showing the staff member would put it, so that the desk's next try
// acts on what is stored now.
void TdmBadge::afterFailedWrite()
{
    tbSWrkCrd.Cancel();
    tbSWrkCrd.Refresh();
    rememberCurrentCard(!tbSWrkCrd.IsEmpty() && goToCurrentCard());
}

int TdmBadge::AssignCard(const QString& cardNo)
{
    return runCardWrite(cardNo, [&] {
        const int inUse = CheckCardInUse(cardNo);
        if (inUse == BadgeCode::InUse)
            return inUse;
        // Decided on the rows as they are now, under the locks, not as the desk last read them;
        // every row is looked at, whatever card number the row at the cursor has.
        QList<platform::Table::Row> rows;
        if (!goToCurrentCard(&rows))
            return AddCard(cardNo, QStringLiteral("P")) ? inUse : BadgeCode::AddFailed;
        // The newest current card is a "P" card: a temporary card beside it, a "T" card held
        // from before, is swapped; otherwise one is added. Never two temporary cards. Most
        // staff members hold none, and their rows need no walk to say so.
        if (tbSWrkCrd.FieldByName(kCardType).AsString() == u"P" &&
            (!otherCurrentCardOfType(tbSWrkCrd, rows, *tbSWrkCrd.currentRow(), QStringLiteral("T"),
                                     today()) ||
             !goToOlderTemporaryCard()))
            return AddCard(cardNo, QStringLiteral("T")) ? inUse : BadgeCode::AddFailed;
        if (cardNo == tbSWrkCrd.FieldByName(kCardNo).AsString()) {
            tbSWrkCrd.Refresh(); // nothing written, but other desks' rows shown as they are now
            return inUse;
        }
        return swapRows(cardNo, true) ? inUse : BadgeCode::SwapFailed;
    });
}

int TdmBadge::ReplaceCard(const QString& cardNo)
{
    tbSWrkCrd.DisableControls();
    auto enableOnError = platform::undoOnError([this] { tbSWrkCrd.EnableControls(); });
    const int result = runCardWrite(cardNo, [&] {
        // The card the desk shows: nothing to write, as long as its row is still as shown.
        if (cardNo == tbSWrkCrd.FieldByName(kCardNo).AsString())
            return tbSWrkCrd.IsEmpty() || shownRowUnchanged() ? BadgeCode::NeverIssued
                                                              : BadgeCode::SwapFailed;
        const int inUse = CheckCardInUse(cardNo);
        if (inUse == BadgeCode::InUse)
            return inUse;
        if (tbSWrkCrd.IsEmpty()) {
            // The desk showed no card rows; a row added since changes what OK means.
            if (tbSWrkCrd.RecordCount() > 0)
                return BadgeCode::AddFailed;
            return AddCard(cardNo, QStringLiteral("P")) ? inUse : BadgeCode::AddFailed;
        }
        return swapShownCard(cardNo) ? inUse : BadgeCode::SwapFailed;
    });
    enableOnError.dismiss();
    tbSWrkCrd.EnableControls(); // its listeners' errors go to the caller
    return result;
}

// Whether the row at the card cursor, read again, is the same row with the values shown.
bool TdmBadge::shownRowUnchanged()
{
    const platform::Table::Row shown = *tbSWrkCrd.currentRow();
    try {
        tbSWrkCrd.GotoRow(shown);
    } catch (const platform::EngineError&) {
        return false; // deleted since
    }
    return tbSWrkCrd.sameRow(*tbSWrkCrd.currentRow(), shown);
}

int TdmBadge::DeleteCard()
{
    if (tbSWrkCrd.RecordCount() > 0) {
        try {
            tbSWrkCrd.Delete();
        } catch (const platform::EngineError&) {
            // A failed deletion is reported by the unchanged count alone; the cursor shows
            // the rows as they are.
            tbSWrkCrd.Cancel();
            tbSWrkCrd.Refresh();
        }
        m_seenCurrentCard.known = false;
    }
    return tbSWrkCrd.RecordCount();
}
