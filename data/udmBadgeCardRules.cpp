// The card rules of the data module: which card a staff member holds, whether a card is in
// use, and how a presented card is added or swapped in.
#include "data/udmBadge.h"

#include "db/EngineError.h"

namespace
{

const QString kCardNo = QStringLiteral("WrkCrdCD");
const QString kCardType = QStringLiteral("TranType");
const QString kIssued = QStringLiteral("DtCrdCrt");
const QString kReturned = QStringLiteral("DtCrdTrm");

bool returnedAfter(const platform::Field& returned, const QDate& day)
{
    return returned.IsNull() || returned.AsDateTime() > day;
}

} // namespace

bool TdmBadge::AddCard(const QString& cardNo, const QString& cardType)
{
    try {
        tbSWrkCrd.Append();
        tbSWrkCrd.FieldByName(QStringLiteral("EmplyID"))
            .setAsInteger(tbSEmploy.FieldByName(QStringLiteral("EmplyID")).AsInteger());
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
    const QDate day = today();
    tbSWrkCrd.Last();
    while (true) {
        const QString card = tbSWrkCrd.FieldByName(kCardNo).AsString();
        const QString type = tbSWrkCrd.FieldByName(kCardType).AsString();
        if ((type == u"T" || type == u"P") && returnedAfter(tbSWrkCrd.FieldByName(kReturned), day))
            return card;
        tbSWrkCrd.Prior();
        if (tbSWrkCrd.Bof())
            return {};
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
        const QDate issued = tbSearchCard.FieldByName(kIssued).AsDateTime();
        const platform::Field returned = tbSearchCard.FieldByName(kReturned);
        if (!tbSearchCard.FieldByName(kIssued).IsNull() && issued <= day &&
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
        return runCardWrite(cardNo, [&] { return swapRows(cardNo) ? 0 : BadgeCode::SwapFailed; }) <=
               0;
    return swapRows(cardNo);
}

// Ends the card at the card cursor as of yesterday (unless it has ended) and adds the new card
// with its type; the caller's transaction makes the two writes one.
bool TdmBadge::swapRows(const QString& cardNo)
{
    QString type;
    try {
        if (cardNo == tbSWrkCrd.FieldByName(kCardNo).AsString())
            return true;
        if (returnedAfter(tbSWrkCrd.FieldByName(kReturned), today())) {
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
// every other desk deciding on the same card. A failed write (code 1000 or 1001) is rolled back
// whole, so a swap never ends the old card without recording the new one.
int TdmBadge::runCardWrite(const QString& cardNo, const std::function<int()>& write)
{
    platform::Database* db = tbSWrkCrd.database();
    if (!db)
        throw platform::EngineError(QStringLiteral("The work-card table is not open"));
    db->StartTransaction();
    int result = 0;
    try {
        db->LockName(QStringLiteral("card:") + cardNo);
        result = write();
    } catch (...) {
        db->Rollback();
        tbSWrkCrd.Refresh();
        throw;
    }
    if (result == BadgeCode::SwapFailed || result == BadgeCode::AddFailed) {
        db->Rollback();
        tbSWrkCrd.Refresh();
        return result;
    }
    try {
        db->Commit();
    } catch (...) {
        db->Rollback();
        tbSWrkCrd.Refresh();
        throw;
    }
    return result;
}

int TdmBadge::AssignCard(const QString& cardNo)
{
    return runCardWrite(cardNo, [&] {
        const int inUse = CheckCardInUse(cardNo);
        if (inUse == BadgeCode::InUse)
            return inUse;
        if (GetCurrentCard().isEmpty())
            return AddCard(cardNo, QStringLiteral("P")) ? inUse : BadgeCode::AddFailed;
        if (tbSWrkCrd.FieldByName(kCardType).AsString() == u"P") {
            if (returnedAfter(tbSWrkCrd.FieldByName(kReturned), today()))
                return AddCard(cardNo, QStringLiteral("T")) ? inUse : BadgeCode::AddFailed;
            return swapRows(cardNo) ? inUse : BadgeCode::SwapFailed;
        }
        return swapRows(cardNo) ? inUse : BadgeCode::SwapFailed;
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
            if (tbSWrkCrd.RecordCount() > 0)
                return swapRows(cardNo) ? inUse : BadgeCode::SwapFailed;
            return AddCard(cardNo, QStringLiteral("P")) ? inUse : BadgeCode::AddFailed;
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
            // A failed deletion is reported by the unchanged count alone.
            tbSWrkCrd.Cancel();
        }
    }
    return tbSWrkCrd.RecordCount();
}
