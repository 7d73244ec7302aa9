// The card rules of the data module: which card a staff member holds, whether a card is in
// use, and how a presented card is added or swapped in.
#include "data/udmBadge.h"

#include "db/EngineError.h"

namespace
{

const QString kStaffId = QStringLiteral("EmplyID");
const QString kCardNo = QStringLiteral("WrkCrdCD");
const QString kCardType = QStringLiteral("TranType");
const QString kIssued = QStringLiteral("DtCrdCrt");
const QString kReturned = QStringLiteral("DtCrdTrm");

// Lock classes of the desks' transactions: a staff member, then a card number, in that order.
constexpr qint32 kStaffLock = 0x42414401;
constexpr qint32 kCardLock = 0x42414402;

bool returnedAfter(const platform::Field& returned, const QDate& day)
{
    return returned.IsNull() || returned.AsDateTime() > day;
}

// Its holder's current card: a "P" or "T" row not yet returned.
bool isCurrent(platform::Table& cards, const QDate& day)
{
    const QString type = cards.FieldByName(kCardType).AsString();
    return (type == u"T" || type == u"P") && returnedAfter(cards.FieldByName(kReturned), day);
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
    if (tbSWrkCrd.FieldByName(kCardNo).AsString().isEmpty())
        return {};
    return goToCurrentCard() ? tbSWrkCrd.FieldByName(kCardNo).AsString() : QString();
}

// Walks back from the newest card row to the first current one; false, and the cursor on the
// oldest row, when none is.
bool TdmBadge::goToCurrentCard()
{
    const QDate day = today();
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

int TdmBadge::CheckCardInUse(const QString& cardNo)
{
    const QDate day = today();
    if (!tbSearchCard.Active())
        tbSearchCard.Open();
    // The number is a bound value of the restriction, never part of an expression.
    tbSearchCard.setFilterEquals(kCardNo, cardNo);
    tbSearchCard.setFiltered(true);
    if (tbSearchCard.IsEmpty())
        return 0;
    while (!tbSearchCard.Eof()) {
        // A row without an issue date counts as issued: its card is never given twice.
        const platform::Field issued = tbSearchCard.FieldByName(kIssued);
        const platform::Field returned = tbSearchCard.FieldByName(kReturned);
        if ((issued.IsNull() || issued.AsDateTime() <= day) &&
            (returned.IsNull() || returned.AsDateTime() >= day))
            return 1;
        tbSearchCard.Next();
    }
    return -1;
}

bool TdmBadge::SwapCard(const QString& cardNo)
{
    platform::Database* db = tbSWrkCrd.database();
    if (db && !db->InTransaction())
        return runCardWrite(cardNo,
                            [&] { return swapShownCard(cardNo) ? 0 : BadgeCode::SwapFailed; }) <= 0;
    return swapShownCard(cardNo);
}

// The swap of the card the desk shows at the card cursor. The desk decided on that row as it
// read it: a row changed since by another desk, or a current card added beside an ended one,
// makes the swap fail rather than leave the staff member with two cards.
bool TdmBadge::swapShownCard(const QString& cardNo)
{
    if (cardNo == tbSWrkCrd.FieldByName(kCardNo).AsString())
        return true;
    if (tbSWrkCrd.IsEmpty() || !tbSWrkCrd.currentRowUnchanged())
        return false;
    const QDate day = today();
    if (!isCurrent(tbSWrkCrd, day)) {
        const platform::Bookmark shown = tbSWrkCrd.GetBookmark();
        if (goToCurrentCard())
            return false;
        tbSWrkCrd.GotoBookmark(shown);
    }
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
    int result = 0;
    try {
        db->LockName(kStaffLock, QString::number(holder));
        db->LockName(kCardLock, cardNo);
        result = write();
    } catch (...) {
        db->Rollback();
        afterFailedWrite();
        throw;
    }
    if (result == BadgeCode::SwapFailed || result == BadgeCode::AddFailed) {
        db->Rollback();
        afterFailedWrite();
        return result;
    }
    try {
        db->Commit();
    } catch (...) {
        db->Rollback();
        afterFailedWrite();
        throw;
    }
    return result;
}

// After a write that was rolled back the card cursor shows the staff member's rows as they are,
// on the current card as showing the staff member would put it, so that the desk's next try
// acts on what is stored now.
void TdmBadge::afterFailedWrite()
{
    tbSWrkCrd.Cancel();
    tbSWrkCrd.Refresh();
    if (!tbSWrkCrd.IsEmpty())
        goToCurrentCard();
}

int TdmBadge::AssignCard(const QString& cardNo)
{
    return runCardWrite(cardNo, [&] {
        const int inUse = CheckCardInUse(cardNo);
        if (inUse == BadgeCode::InUse)
            return inUse;
        // Decided on the rows as they are now, under the locks, not as the desk last read them.
        tbSWrkCrd.Refresh();
        if (GetCurrentCard().isEmpty())
            return AddCard(cardNo, QStringLiteral("P")) ? inUse : BadgeCode::AddFailed;
        const bool open = returnedAfter(tbSWrkCrd.FieldByName(kReturned), today());
        if (tbSWrkCrd.FieldByName(kCardType).AsString() == u"P" && open)
            return AddCard(cardNo, QStringLiteral("T")) ? inUse : BadgeCode::AddFailed;
        if (cardNo == tbSWrkCrd.FieldByName(kCardNo).AsString())
            return inUse;
        return swapRows(cardNo, open) ? inUse : BadgeCode::SwapFailed;
    });
}

int TdmBadge::ReplaceCard(const QString& cardNo)
{
    if (cardNo == tbSWrkCrd.FieldByName(kCardNo).AsString())
        return 0;
    tbSWrkCrd.DisableControls();
    int result = 0;
    try {
        result = runCardWrite(cardNo, [&] {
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
    } catch (...) {
        tbSWrkCrd.EnableControls();
        throw;
    }
    tbSWrkCrd.EnableControls();
    return result;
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
    }
    return tbSWrkCrd.RecordCount();
}
