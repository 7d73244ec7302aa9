// The card rules of the data module: lock, read the staff member's rows once, decide on those
// values (CardDecision), write what was decided by the row's identity, place the card cursor.
#include "data/udmBadge.h"

#include "platform/core/UndoOnError.h"
#include "platform/db/EngineError.h"

using CardRules::CardRow;
using CardRules::Decision;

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

// A day the engine cannot read is an error naming it, never an empty day.
std::optional<QDate> dayOf(const platform::Field& field)
{
    return field.IsNull() ? std::nullopt : std::optional<QDate>(field.AsDateTime());
}

QString textOf(const platform::Field& field)
{
    return field.IsNull() ? QString() : field.AsString();
}

// Where the rules' fields stand in a card row, found once for all the rows read together.
struct CardColumns {
    explicit CardColumns(platform::Table& cards)
        : cards(cards), number(columnOf(kCardNo)), type(columnOf(kCardType)),
          issued(columnOf(kIssued)), returned(columnOf(kReturned))
    {
    }
    int columnOf(const QString& name) const
    {
        (void)cards.FieldByName(name); // an unknown field is an error naming it
        return cards.columnIndex(name);
    }
    CardRow of(const platform::Table::Row& row) const
    {
        const auto field = [&](int column) { return platform::Field(&cards, column, row); };
        return {cards.identityOf(row), textOf(field(number)), textOf(field(type)),
                dayOf(field(issued)), dayOf(field(returned))};
    }

    platform::Table& cards;
    int number, type, issued, returned;
};

CardRow cardRowOf(platform::Table& cards, const platform::Table::Row& row)
{
    return CardColumns(cards).of(row);
}

QList<CardRow> cardRowsOf(platform::Table& cards, const QList<platform::Table::Row>& rows)
{
    const CardColumns columns(cards);
    QList<CardRow> values;
    values.reserve(rows.size());
    for (const platform::Table::Row& row : rows)
        values.append(columns.of(row));
    return values;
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
    const QList<platform::Table::Row> stored = tbSWrkCrd.heldRows();
    const QList<CardRow> rows = cardRowsOf(tbSWrkCrd, stored);
    const int current = CardRules::newestCurrentCard(rows, today());
    if (!stored.isEmpty())
        tbSWrkCrd.GotoReadRow(stored.at(current >= 0 ? current : 0));
    CardRules::Shown shown;
    shown.looked = true;
    if (current >= 0)
        shown.current = rows.at(current);
    m_shown = {tbSEmploy.FieldByName(kStaffId).AsVariant(), shown};
    return current >= 0 ? rows.at(current).number : QString();
}

CardRules::Shown TdmBadge::shownForStaffAtCursor()
{
    if (m_shown.staff != tbSEmploy.FieldByName(kStaffId).AsVariant())
        return {};
    return m_shown.shown;
}

int TdmBadge::CheckCardInUse(const QString& cardNo)
{
    const QDate day = today();
    if (!tbSearchCard.Active())
        tbSearchCard.Open();
    // The number is a bound value of the restriction, never part of an expression.
    tbSearchCard.setFilterEquals(kCardNo, cardNo);
    tbSearchCard.setFiltered(true);
    // The number's rows in one read (none more when selecting them read them all): a number
    // issued many times costs no statement per row. They are visited in order, and every day
    // of a visited row is read, though only the return day decides: a row that cannot be read
    // whole is an error, never a card found free.
    const QList<platform::Table::Row> stored = tbSearchCard.heldRows();
    if (stored.isEmpty())
        return BadgeCode::NeverIssued;
    const CardColumns columns(tbSearchCard);
    for (const platform::Table::Row& row : stored) {
        if (CardRules::isInUse(columns.of(row), day))
            return BadgeCode::InUse;
    }
    return BadgeCode::FreeAgain;
}

bool TdmBadge::SwapCard(const QString& cardNo)
{
    return runCardRule(CardRules::Rule::Swap, cardNo) <= 0;
}

int TdmBadge::AssignCard(const QString& cardNo)
{
    return runCardRule(CardRules::Rule::Assign, cardNo);
}

int TdmBadge::ReplaceCard(const QString& cardNo)
{
    tbSWrkCrd.DisableControls();
    auto enableOnError = platform::undoOnError([this] { tbSWrkCrd.EnableControls(); });
    const int result = runCardRule(CardRules::Rule::Replace, cardNo);
    enableOnError.dismiss();
    tbSWrkCrd.EnableControls(); // its listeners' errors go to the caller
    return result;
}

// One transaction that the engine serialises with every other desk deciding on the same staff
// member or the same card: the staff member's lock, then the card's, always in that order. The
// rows are read under the locks, so the decision holds until the commit; a failed write is
// rolled back whole, so a swap never ends the old card without recording the new one.
int TdmBadge::runCardRule(CardRules::Rule rule, const QString& cardNo)
{
    platform::Database* db = tbSWrkCrd.database();
    if (!db)
        throw platform::EngineError(QStringLiteral("The work-card table is not open"));
    CardRules::Request request;
    request.rule = rule;
    request.cardNo = cardNo;
    request.today = today();
    request.shown = shownForStaffAtCursor();
    if (rule != CardRules::Rule::Assign && !tbSWrkCrd.IsEmpty())
        request.atCursor = cardRowOf(tbSWrkCrd, *tbSWrkCrd.currentRow());
    const qint64 holder = tbSEmploy.FieldByName(kStaffId).AsInteger();

    db->StartTransaction();
    auto undo = platform::undoOnError([&] {
        db->Rollback();
        tbSWrkCrd.Cancel();
    });
    db->LockNames({{kStaffLock, QString::number(holder)}, {kCardLock, cardNo}});
    if (rule != CardRules::Rule::Swap && !cardNo.isEmpty())
        request.inUse = CheckCardInUse(cardNo);
    const QList<platform::Table::Row> stored = tbSWrkCrd.heldRows();
    request.rows = cardRowsOf(tbSWrkCrd, stored);

    const Decision decision = CardRules::decide(request);
    const int result = write(decision, stored, cardNo);
    if (result > 0) {
        // Not left to the guard: an error of the rollback is the one to show here.
        undo.dismiss();
        db->Rollback();
        tbSWrkCrd.Cancel();
        if (decision.action != Decision::Action::Refuse)
            afterFailedWrite(stored, request);
        else if (result == BadgeCode::SwapFailed || result == BadgeCode::AddFailed)
            afterChangeRefused(stored, request.today);
        return result;
    }
    try {
        db->Commit();
    } catch (const platform::CommitOutcomeUnknown&) {
        throw; // the cursor stays on the rows as written: the server may have kept them
    } catch (const platform::EngineError&) {
        // Not written: back to the rows as read, as after a failed write, so that OK again
        // decides on what is stored.
        try {
            afterFailedWrite(stored, request);
        } catch (const platform::EngineError&) {
        }
        throw;
    }
    undo.dismiss();
    if (decision.action != Decision::Action::Nothing)
        m_shown = {}; // written: shown again before the next OK acts on it
    return result;
}

// Carries out a decision on the rows read for it; the card cursor ends on the new row, or on
// the row shown when there is nothing to write. A result above 0 is a refusal.
int TdmBadge::write(const Decision& decision, const QList<platform::Table::Row>& stored,
                    const QString& cardNo)
{
    switch (decision.action) {
    case Decision::Action::Refuse:
        return decision.code;
    case Decision::Action::Nothing:
        tbSWrkCrd.GotoReadRow(stored.at(decision.row)); // as it is now, for a bound grid
        return decision.code;
    case Decision::Action::Add:
        return AddCard(cardNo, decision.newType) ? decision.code : BadgeCode::AddFailed;
    case Decision::Action::Swap:
        break;
    }
    try {
        tbSWrkCrd.GotoReadRow(stored.at(decision.row));
        if (decision.endRow) {
            tbSWrkCrd.Edit();
            tbSWrkCrd.FieldByName(kReturned).setAsDateTime(today().addDays(-1));
            tbSWrkCrd.Post();
        }
    } catch (const platform::EngineError&) {
        tbSWrkCrd.Cancel();
        return BadgeCode::SwapFailed;
    }
    return AddCard(cardNo, decision.newType) ? decision.code : BadgeCode::SwapFailed;
}

// The cards were not as the desk showed them, or the write failed: the card cursor stands on
// the current card as stored (the rows read under the locks, the transaction's writes undone),
// and no OK acts on it until the staff member is shown again.
void TdmBadge::afterChangeRefused(const QList<platform::Table::Row>& stored, const QDate& day)
{
    const int current = CardRules::newestCurrentCard(cardRowsOf(tbSWrkCrd, stored), day);
    if (stored.isEmpty())
        tbSWrkCrd.Refresh();
    else
        tbSWrkCrd.GotoReadRow(stored.at(current >= 0 ? current : 0));
    const QVariant staff = tbSEmploy.FieldByName(kStaffId).AsVariant();
    if (m_shown.staff != staff)
        m_shown = {staff, {}};
    m_shown.shown.stale = true;
}

// A write that failed was rolled back whole: the rows are as read for the decision, and the
// card cursor goes back to the row the desk showed (for a card first, where showing the staff
// member would put it), so that the desk can try again.
void TdmBadge::afterFailedWrite(const QList<platform::Table::Row>& stored,
                                const CardRules::Request& request)
{
    // No statement: after a lost connection it would wait for the server once more.
    if (stored.isEmpty()) {
        tbSWrkCrd.GotoNoRow();
        return;
    }
    int row = CardRules::newestCurrentCard(request.rows, request.today);
    for (int i = 0; request.atCursor && i < request.rows.size(); ++i) {
        if (request.rows.at(i).identity == request.atCursor->identity)
            row = i;
    }
    tbSWrkCrd.GotoReadRow(stored.at(std::max(row, 0)));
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
        m_shown.shown.looked = false;
    }
    return tbSWrkCrd.RecordCount();
}
