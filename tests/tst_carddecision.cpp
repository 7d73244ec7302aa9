// The card decision on values alone: rows in, decision out, no database.
#include "data/BadgeCode.h"
#include "data/CardDecision.h"

#include <QHash>
#include <QTest>

using namespace CardRules;

namespace
{

// A fixed day keeps the tables independent of the clock. Offsets count from it: "-10" is 7
// December 2026 and "1" is 18 December.
const QDate kToday(2026, 12, 17);

// "card|type|issued|returned", days counted from today, "" for none; the identity is the row's
// place in its list unless given first as "#n card|...".
CardRow row(QString text, int place)
{
    int identity = place;
    // "#7 A|P|-10|" gives identity 7 and leaves "A|P|-10|" to be split below.
    if (text.startsWith(u'#')) {
        identity = text.section(u' ', 0, 0).mid(1).toInt();
        text = text.section(u' ', 1);
    }
    const QStringList f = text.split(u'|');
    // The empty text has to be caught first, since toInt would turn it into 0, which means today
    // and not "no date".
    auto day = [](const QString& offset) -> std::optional<QDate> {
        if (offset.isEmpty())
            return std::nullopt;
        return kToday.addDays(offset.toInt());
    };
    // value() gives an empty string for a field that is missing, so a text with too few bars reads
    // as a row without those dates.
    return {{identity}, f.value(0), f.value(1), day(f.value(2)), day(f.value(3))};
}

// Gives each row its index as identity, so a number in the tables below names both a place in the
// list and the row's identity.
QList<CardRow> rows(const QStringList& texts)
{
    QList<CardRow> list;
    for (int i = 0; i < texts.size(); ++i)
        list.append(row(texts.at(i), i));
    return list;
}

// "-": none; "n": the row at place n as it is now; "n=card|...": row n as it was read before.
std::optional<CardRow> seen(const QString& text, const QList<CardRow>& now)
{
    if (text == u"-")
        return std::nullopt;
    // The number before the equals sign becomes the identity, the rest the old values. With
    // "0=A|P|-100|" against a list whose row 0 is "A|P|-100|-1", the two share an identity but
    // differ in the return date, which is how a table states that a row changed after the desk
    // read it.
    if (text.contains(u'='))
        return row(text.section(u'=', 1), text.section(u'=', 0, 0).toInt());
    // A bare number must be a valid index into the rows given, as at() does not check for the
    // caller.
    return now.at(text.toInt());
}

// Result codes as the tables below name them.
int code(const QString& name)
{
    static const QHash<QString, int> codes = {
        {"InUse", BadgeCode::InUse},         {"NeverIssued", BadgeCode::NeverIssued},
        {"FreeAgain", BadgeCode::FreeAgain}, {"SwapFailed", BadgeCode::SwapFailed},
        {"AddFailed", BadgeCode::AddFailed}, {"EmptyCardNo", BadgeCode::EmptyCardNo},
    };
    // A misspelt name stops the run here; value() would otherwise return 0 for it and the
    // comparison would be made against the wrong code.
    if (!codes.contains(name))
        qFatal("no result code named %s", qPrintable(name));
    return codes.value(name);
}

// "refuse CODE", "nothing ROW", "add TYPE CODE", "swap ROW TYPE end|keep CODE"; CODE by its name.
Decision decision(const QString& text)
{
    // Fills only the fields the words name and leaves the others at Decision's defaults, so
    // "refuse InUse" also expects the default type, row and endRow. "swap 1 T end NeverIssued"
    // becomes row 1, new type T, endRow true and the code of NeverIssued.
    const QStringList w = text.split(u' ');
    Decision d;
    if (w[0] == u"refuse") {
        // The action is not set here: a refusal is expected to be what a new Decision already
        // holds.
        d.code = code(w[1]);
    } else if (w[0] == u"nothing") {
        d.action = Decision::Action::Nothing;
        d.row = w[1].toInt();
    } else if (w[0] == u"add") {
        d.action = Decision::Action::Add;
        d.newType = w[1];
        d.code = code(w[2]);
    } else {
        d.action = Decision::Action::Swap;
        d.row = w[1].toInt();
        d.newType = w[2];
        // Any word other than "end" reads as keep.
        d.endRow = w[3] == u"end";
        d.code = code(w[4]);
    }
    return d;
}

// Turns a decision into one line, so that a failed comparison shows all its compared fields at
// once. The words are picked by the numeric value of the action, so their order must follow the
// enum, and a new action needs a word here.
QString describe(const Decision& d)
{
    static const char* actions[] = {"refuse", "nothing", "add", "swap"};
    return QStringLiteral("%1 code %2 type %3 row %4 end %5")
        .arg(QLatin1String(actions[int(d.action)]))
        .arg(d.code)
        .arg(d.newType)
        .arg(d.row)
        .arg(d.endRow);
}

} // namespace

// Three table-driven tests, from the smallest rule to the whole decision: whether one row is
// current or in use, which row is the newest current one, and what to do with a card. Each slot
// ending in _data fills the table for the slot of the same name, which QtTest then runs once per
// row.
class TestCardDecision : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The two columns part in several rows. To be current, a card needs a number, the type P or T
    // in upper case, and no return date up to today; to be in use, it is enough that it was not
    // returned before today. So a card returned today is in use but no longer current, and the
    // issue date matters to neither.
    void liveCards_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<bool>("current");
        QTest::addColumn<bool>("inUse");
        QTest::newRow("permanent, not returned") << "A|P|-10|" << true << true;
        QTest::newRow("temporary, returned tomorrow") << "A|T|-10|1" << true << true;
        QTest::newRow("returned today") << "A|P|-10|0" << false << true;
        QTest::newRow("returned yesterday") << "A|T|-10|-1" << false << false;
        QTest::newRow("issued tomorrow") << "A|P|1|" << true << true;
        QTest::newRow("another type") << "A|Q|-10|" << false << true;
        QTest::newRow("type in lower case") << "A|p|-10|" << false << true;
        QTest::newRow("no card number") << "|P|-10|" << false << true;
        QTest::newRow("no issue date") << "A|P||" << true << true;
    }
    void liveCards()
    {
        QFETCH(QString, row);
        QFETCH(bool, current);
        QFETCH(bool, inUse);
        // The fetched variable row hides the helper of that name, hence the leading colons.
        const CardRow values = ::row(row, 0);
        QCOMPARE(isCurrentCard(values, kToday), current);
        QCOMPARE(isInUse(values, kToday), inUse);
    }

    // The expected value is an index into the rows, or -1 when none is current. In the "newest
    // wins" row, C was returned yesterday and drops out, which leaves B at index 1 ahead of A.
    void newestCurrentCard_data()
    {
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<int>("newest");
        QTest::newRow("no rows") << QStringList() << -1;
        QTest::newRow("only ended") << QStringList{"A|P|-100|-50", "B|T|-40|-1"} << -1;
        QTest::newRow("newest wins whatever its type")
            << QStringList{"A|P|-100|", "B|T|-5|", "C|P|-50|-1"} << 1;
        QTest::newRow("a row without a number hides nothing")
            << QStringList{"A|P|-100|", "|P|-50|"} << 0;
        QTest::newRow("issued tomorrow counts") << QStringList{"A|P|-100|", "B|T|1|"} << 1;
    }
    void newestCurrentCard()
    {
        QFETCH(QStringList, rows);
        QFETCH(int, newest);
        // Both names need their qualifier: this slot hides the function under test, and the
        // fetched rows hide the helper.
        QCOMPARE(CardRules::newestCurrentCard(::rows(rows), kToday), newest);
    }

    void decide_data()
    {
        QTest::addColumn<int>("rule");
        QTest::addColumn<QStringList>("rows"); // the staff member's rows now, oldest first
        QTest::addColumn<QString>("cursor");   // the row at the desk's card cursor
        QTest::addColumn<QString>("shown");    // "?": not looked; else the current card shown
        QTest::addColumn<bool>("stale");
        QTest::addColumn<QString>("card");
        QTest::addColumn<int>("inUse");
        QTest::addColumn<QString>("expected");

        // The rule travels through the table as an int and is cast back in decide(), so the enum
        // needs no metatype of its own.
        const int assign = int(Rule::Assign), replace = int(Rule::Replace), swap = int(Rule::Swap);
        // What CheckCardInUse found for the card.
        const int inUse = BadgeCode::InUse, never = BadgeCode::NeverIssued,
                  freeAgain = BadgeCode::FreeAgain;
        const QStringList none;
        const QStringList p = {"A|P|-100|"};
        // Both cards are current here; the newest is B at row 1, which is what a desk that looked
        // would have shown.
        const QStringList pt = {"A|P|-100|", "B|T|-5|"};
        const QStringList ended = {"A|T|-400|-200", "B|P|-150|-20"};
        auto row = [](const char* name) -> QTestData& { return QTest::newRow(name); };

        // Card first.
        row("assign: in use") << assign << p << "-"
                              << "?" << false << "X" << inUse << "refuse InUse";
        row("assign: no rows") << assign << none << "-"
                               << "?" << false << "X" << never << "add P NeverIssued";
        row("assign: issued before") << assign << none << "-"
                                     << "?" << false << "X" << freeAgain << "add P FreeAgain";
        // With a permanent card already current, the added card is temporary; with no current
        // card, as in the rows above, it is permanent.
        row("assign: beside a permanent card")
            << assign << p << "-"
            << "?" << false << "X" << never << "add T NeverIssued";
        row("assign: a temporary card is swapped")
            << assign << QStringList{"A|P|-100|-60", "B|T|-50|"} << "-"
            << "?" << false << "X" << never << "swap 1 T end NeverIssued";
        row("assign: the temporary card beside the permanent one is swapped")
            << assign << pt << "-"
            << "?" << false << "X" << freeAgain << "swap 1 T end FreeAgain";
        // The permanent card is the newer one here, 10 days against 50, yet the temporary one at
        // row 0 is swapped: the choice goes by type and not by the newest current card.
        row("assign: an older temporary card beside the permanent one is swapped")
            << assign << QStringList{"B|T|-50|", "A|P|-10|"} << "-"
            << "?" << false << "X" << never << "swap 0 T end NeverIssued";
        // Ended cards count as no card, so a permanent one is added. Replace treats these same
        // rows differently further down, since it works on the row at the cursor.
        row("assign: only ended cards") << assign << ended << "-"
                                        << "?" << false << "X" << never << "add P NeverIssued";
        row("assign: a row without a number is no card")
            << assign << QStringList{"|P|-100|", "C|P|-50|"} << "-"
            << "?" << false << "X" << never << "add T NeverIssued";
        // A card issued from tomorrow already counts as current, so it is swapped and no second
        // temporary card is added.
        row("assign: a temporary card given from tomorrow")
            << assign << QStringList{"A|P|-100|", "B|T|1|"} << "-"
            << "?" << false << "X" << never << "swap 1 T end NeverIssued";
        row("assign: empty number") << assign << none << "-"
                                    << "?" << false << "" << never << "refuse EmptyCardNo";

        // Staff first, the desk showing what is stored.
        row("replace: the current card again") << replace << p << "0"
                                               << "0" << false << "A" << inUse << "nothing 0";
        // The number matches the row at the cursor, but that row ended 50 days ago, so this is a
        // new issue and not "nothing". "keep" leaves the earlier end alone.
        row("replace: an ended card again is issued again")
            << replace << QStringList{"A|P|-100|-50"} << "0"
            << "-" << false << "A" << freeAgain << "swap 0 P keep FreeAgain";
        // Returned today still counts as in use, so unlike the card above it cannot be issued
        // again yet.
        row("replace: a card returned today again is in use")
            << replace << QStringList{"A|P|-100|0"} << "0"
            << "-" << false << "A" << inUse << "refuse InUse";
        row("replace: in use") << replace << p << "0"
                               << "0" << false << "X" << inUse << "refuse InUse";
        row("replace: no rows") << replace << none << "-"
                                << "-" << false << "X" << never << "add P NeverIssued";
        row("replace: the permanent card")
            << replace << p << "0"
            << "0" << false << "X" << freeAgain << "swap 0 P end FreeAgain";
        row("replace: the temporary card")
            << replace << pt << "1"
            << "1" << false << "X" << never << "swap 1 T end NeverIssued";
        // The new card takes its type from the row at the cursor, T, although B ended later and
        // was permanent.
        row("replace: only ended cards, the oldest at the cursor")
            << replace << ended << "0"
            << "-" << false << "X" << never << "swap 0 T keep NeverIssued";
        // Type Q is not current, hence "-" for the card shown, but the row has no return date and
        // so is still to be ended: "end" goes by the return date and not by whether the card is
        // current.
        row("replace: a card of another type")
            << replace << QStringList{"A|Q|-10|"} << "0"
            << "-" << false << "X" << never << "swap 0 Q end NeverIssued";
        // The row at the cursor is replaced and not the newest one, as long as the desk showed the
        // card that is current now.
        row("replace: an older permanent card chosen")
            << replace << pt << "0"
            << "1" << false << "X" << never << "swap 0 P end NeverIssued";
        // Allowed because the ended card is temporary and the current one permanent. The same
        // situation with two permanent cards is refused near the end of the Replace rows.
        row("replace: an ended temporary card chosen beside a permanent one")
            << replace << QStringList{"A|T|-100|-50", "B|P|-40|"} << "0"
            << "1" << false << "X" << never << "swap 0 T keep NeverIssued";
        row("replace: empty number") << replace << p << "0"
                                     << "0" << false << "" << never << "refuse EmptyCardNo";

        // Staff first, the cards not as the desk showed them.
        row("replace: the card at the cursor ended since")
            << replace << QStringList{"A|P|-100|-1", "D|P|0|"} << "0=A|P|-100|"
            << "0=A|P|-100|" << false << "X" << never << "refuse SwapFailed";
        // Identity 5 is in no row of the list, so the row was deleted; D must not be taken in its
        // place.
        row("replace: the card at the cursor deleted since")
            << replace << QStringList{"D|P|0|"} << "5=A|P|-100|"
            << "5=A|P|-100|" << false << "X" << never << "refuse SwapFailed";
        // Without the change this would be "nothing", the number being the one at the cursor. The
        // row has ended in the meantime, so the request is refused.
        row("replace: the card shown again, changed since")
            << replace << QStringList{"A|P|-100|-1"} << "0=A|P|-100|"
            << "0=A|P|-100|" << false << "A" << never << "refuse SwapFailed";
        // The row at the cursor is unchanged, but the newest current card is now D at row 1 while
        // the desk showed row 0. With "1" shown, a similar pair of rows is swapped above.
        row("replace: a temporary card added beside the one shown")
            << replace << QStringList{"A|P|-100|", "D|T|0|"} << "0"
            << "0" << false << "X" << never << "refuse SwapFailed";
        // With no row at the cursor the desk meant to add, so the refusal is AddFailed; the next
        // case has a row there and gives SwapFailed.
        row("replace: a first card given since")
            << replace << QStringList{"D|P|0|"} << "-"
            << "-" << false << "X" << never << "refuse AddFailed";
        row("replace: a card given beside ended ones since")
            << replace << QStringList{"A|P|-100|-50", "D|P|0|"} << "0"
            << "-" << false << "X" << never << "refuse SwapFailed";
        // The cursor is on D, which is current and unchanged, but what the desk shows is still the
        // old A.
        row("replace: refused before, not shown since")
            << replace << QStringList{"A|P|-100|-1", "D|P|0|"} << "1"
            << "0=A|P|-100|" << true << "X" << never << "refuse SwapFailed";
        // Apart from the stale flag this is the "no rows" case above, which adds a card; the flag
        // alone turns it into a refusal.
        row("replace: refused before, no rows shown")
            << replace << none << "-"
            << "-" << true << "X" << never << "refuse AddFailed";
        row("replace: not looked, an ended card beside a current one")
            << replace << QStringList{"A|P|-100|-50", "B|P|-40|"} << "0"
            << "?" << false << "X" << never << "refuse SwapFailed";
        // With no shown card to compare, it is enough that the row at the cursor is current, even
        // though B is newer.
        row("replace: not looked, the oldest card is current")
            << replace << QStringList{"A|P|-100|", "B|T|-40|"} << "0"
            << "?" << false << "X" << never << "swap 0 P end NeverIssued";
        row("replace: an ended card chosen beside a current one of its type")
            << replace << QStringList{"A|P|-100|-50", "B|P|-40|"} << "0"
            << "1" << false << "X" << never << "refuse SwapFailed";

        // The bare swap at the cursor: no in-use check; the number at the cursor is no change.
        row("swap: the number at the cursor") << swap << QStringList{"A|P|-100|-50"} << "0"
                                              << "-" << false << "A" << never << "nothing 0";
        // Unlike Replace, which adds a card when there is no row, the bare swap has nothing to
        // work on and fails.
        row("swap: no row") << swap << none << "-"
                            << "-" << false << "X" << never << "refuse SwapFailed";
        // Replace refuses these same inputs with InUse; here the swap goes ahead and reports
        // NeverIssued whatever code was passed in.
        row("swap: in use is not looked at")
            << swap << p << "0"
            << "0" << false << "X" << inUse << "swap 0 P end NeverIssued";
    }
    void decide()
    {
        QFETCH(int, rule);
        QFETCH(QStringList, rows);
        QFETCH(QString, cursor);
        QFETCH(QString, shown);
        QFETCH(bool, stale);
        QFETCH(QString, card);
        QFETCH(int, inUse);
        QFETCH(QString, expected);

        Request request;
        request.rule = Rule(rule);
        request.cardNo = card;
        request.inUse = inUse;
        request.rows = ::rows(rows);
        // The rows have to be in the request before this, since a bare number in cursor or shown
        // is looked up in them.
        request.atCursor = seen(cursor, request.rows);
        // Keeps two cases apart: "?" means the desk did not look, and current stays unset, while
        // "-" means it looked and found no current card.
        request.shown.looked = shown != u"?";
        if (request.shown.looked)
            request.shown.current = seen(shown, request.rows);
        request.shown.stale = stale;
        request.today = kToday;
        QCOMPARE(describe(CardRules::decide(request)), describe(decision(expected)));
    }
};

// No application object is created: the rules take today and the rows as values and need no event
// loop.
QTEST_APPLESS_MAIN(TestCardDecision)

#include "tst_carddecision.moc"
