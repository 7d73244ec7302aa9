#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QVariant>

#include <optional>

// What a presented card does to a staff member's work cards, decided on values read once: no
// cursor, no database, no state between calls.
namespace CardRules
{

// One work-card row as read.
struct CardRow {
    QVariantList identity;
    QString number; // empty when the row has none
    QString type;
    std::optional<QDate> issued;
    std::optional<QDate> returned; // none: not returned

    // The same stored row with the same values.
    bool operator==(const CardRow&) const = default;
};

// Its holder's current card: a "P" or "T" row with a number, not returned by the end of today.
bool isCurrentCard(const CardRow& row, const QDate& today);
// Nobody else may receive its number: not returned, or returned today or later. A row issued on
// a later day is in use already.
bool isInUse(const CardRow& row, const QDate& today);
// The newest current card of rows in the cursor's order (oldest first); -1 when none is.
int newestCurrentCard(const QList<CardRow>& rows, const QDate& today);

// What the desk showed the operator for this staff member.
struct Shown {
    // The current card was looked for (the staff member was shown) and is in `current`.
    bool looked = false;
    std::optional<CardRow> current;
    // A refusal found the cards changed since: nothing is acted on until they are shown again.
    bool stale = false;
};

enum class Rule {
    Assign,  // card first: the staff member was chosen after the number
    Replace, // staff first: against the row the desk's card cursor stands on
    Swap,    // the row at the card cursor, with no in-use check
};

struct Request {
    Rule rule = Rule::Replace;
    QString cardNo;
    int inUse = 0;                   // the in-use check of the number: 1, 0 or -1
    QList<CardRow> rows;             // the staff member's rows as they are now, oldest first
    std::optional<CardRow> atCursor; // the row at the card cursor, as the desk read it
    Shown shown;
    QDate today;
};

struct Decision {
    enum class Action { Refuse, Nothing, Add, Swap };
    Action action = Action::Refuse;
    int code = 0;        // Refuse: why; otherwise the result to give
    QString newType;     // Add, Swap: the type of the new card
    int row = -1;        // Swap: the row the new card takes over; Nothing: the row shown
    bool endRow = false; // Swap: the row is given yesterday as its return date

    bool operator==(const Decision&) const = default;
};

Decision decide(const Request& request);

} // namespace CardRules
