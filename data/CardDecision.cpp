#include "data/CardDecision.h"

#include "data/BadgeCode.h"

namespace CardRules
{

namespace
{

bool notReturnedBy(const CardRow& row, const QDate& day)
{
    return !row.returned || *row.returned > day;
}

Decision refuse(int code)
{
    Decision refusal;
    refusal.code = code;
    return refusal;
}

Decision add(const QString& type, int code)
{
    return {Decision::Action::Add, code, type};
}

Decision swap(const QList<CardRow>& rows, int row, int code, const QDate& today)
{
    return {Decision::Action::Swap, code, rows.at(row).type, row,
            notReturnedBy(rows.at(row), today)};
}

int indexOf(const QList<CardRow>& rows, const QVariantList& identity)
{
    for (int i = 0; i < rows.size(); ++i) {
        if (rows.at(i).identity == identity)
            return i;
    }
    return -1;
}

// A current card of the type held beside the given row.
bool otherCurrentCardOfType(const QList<CardRow>& rows, int row, const QString& type,
                            const QDate& today)
{
    for (int i = 0; i < rows.size(); ++i) {
        if (i != row && rows.at(i).type == type && isCurrentCard(rows.at(i), today))
            return true;
    }
    return false;
}

// Card first: a permanent card when none is current, a temporary one beside a permanent card,
// and the temporary card held is swapped, never a second one added.
Decision decideAssign(const Request& r)
{
    if (r.inUse == BadgeCode::InUse)
        return refuse(BadgeCode::InUse);
    const int current = newestCurrentCard(r.rows, r.today);
    if (current < 0)
        return add(QStringLiteral("P"), r.inUse);
    if (r.rows.at(current).type == u"P") {
        for (int i = current - 1; i >= 0; --i) {
            if (r.rows.at(i).type == u"T" && isCurrentCard(r.rows.at(i), r.today))
                return swap(r.rows, i, r.inUse, r.today);
        }
        return add(QStringLiteral("T"), r.inUse);
    }
    return swap(r.rows, current, r.inUse, r.today);
}

// Whether the current card now is the one the desk showed; when the desk has not looked, whether
// the row it acts on is current or nothing is.
bool currentCardAsShown(const Request& r, int row)
{
    const int current = newestCurrentCard(r.rows, r.today);
    if (!r.shown.looked)
        return current < 0 || isCurrentCard(r.rows.at(row), r.today);
    if (current < 0 || !r.shown.current)
        return current < 0 && !r.shown.current;
    return r.rows.at(current) == *r.shown.current;
}

// Staff first, against the row the desk shows at its card cursor, as long as that row and the
// current card are as the operator saw them.
Decision decideAtCursor(const Request& r)
{
    const bool check = r.rule == Rule::Replace;
    if (!r.atCursor) {
        // The desk showed no card rows: rows added since change what OK means.
        if (r.shown.stale || !r.rows.isEmpty() || r.rule == Rule::Swap)
            return refuse(r.rule == Rule::Swap ? BadgeCode::SwapFailed : BadgeCode::AddFailed);
        if (check && r.inUse == BadgeCode::InUse)
            return refuse(BadgeCode::InUse);
        return add(QStringLiteral("P"), r.inUse);
    }
    const int row = indexOf(r.rows, r.atCursor->identity);
    if (r.shown.stale || row < 0 || r.rows.at(row) != *r.atCursor)
        return refuse(BadgeCode::SwapFailed);
    const CardRow& shown = r.rows.at(row);
    // The card held, presented again. A returned card is issued again like any other.
    if (r.cardNo == shown.number && (!check || isCurrentCard(shown, r.today)))
        return {Decision::Action::Nothing, BadgeCode::NeverIssued, {}, row};
    if (check && r.inUse == BadgeCode::InUse)
        return refuse(BadgeCode::InUse);
    if (!currentCardAsShown(r, row))
        return refuse(BadgeCode::SwapFailed);
    // A row beside the current card (an ended one, chosen in the list) is not swapped into a
    // second open card of its type.
    if (row != newestCurrentCard(r.rows, r.today) &&
        otherCurrentCardOfType(r.rows, row, shown.type, r.today))
        return refuse(BadgeCode::SwapFailed);
    return swap(r.rows, row, check ? r.inUse : BadgeCode::NeverIssued, r.today);
}

} // namespace

bool isCurrentCard(const CardRow& row, const QDate& today)
{
    return !row.number.isEmpty() && (row.type == u"P" || row.type == u"T") &&
           notReturnedBy(row, today);
}

bool isInUse(const CardRow& row, const QDate& today)
{
    return !row.returned || *row.returned >= today;
}

int newestCurrentCard(const QList<CardRow>& rows, const QDate& today)
{
    for (int i = int(rows.size()) - 1; i >= 0; --i) {
        if (isCurrentCard(rows.at(i), today))
            return i;
    }
    return -1;
}

Decision decide(const Request& r)
{
    if (r.cardNo.isEmpty())
        return refuse(BadgeCode::EmptyCardNo);
    return r.rule == Rule::Assign ? decideAssign(r) : decideAtCursor(r);
}

} // namespace CardRules
