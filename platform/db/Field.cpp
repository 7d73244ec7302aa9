/*
 * Turns stored column values into days, whole numbers and text, and passes writes through to the
 * table. Every getter of a field starts from value(), which takes the value from a row read aside
 * when the field has one and from the table otherwise. The setters go through writable(), which
 * refuses such a row. Days kept as text are checked character by character before any number is
 * taken from them, and a bad form ends as an invalid date, which AsDateTime() turns into an
 * EngineError.
 */
#include "db/Day.h"
#include "db/EngineError.h"
#include "db/RawText.h"
#include "db/Table.h"

#include <limits>

namespace platform
{

namespace
{

// False also when the text is too short, so callers can use it as their bounds check. isDigit()
// accepts digits of other scripts, hence the second test against 9.
bool digits(QStringView text, qsizetype from, qsizetype count)
{
    if (from + count > text.size())
        return false;
    for (qsizetype i = from; i < from + count; ++i) {
        if (!text.at(i).isDigit() || text.at(i).unicode() > u'9')
            return false;
    }
    return true;
}

// Call it only after digits() has accepted the same range: toInt() gives 0 for anything
// unreadable, which would pass as a real hour or minute.
int number(QStringView text, qsizetype from, qsizetype count)
{
    return text.mid(from, count).toInt();
}

// The time of day after a day: HH:MM, then :SS and a fraction, then Z or an offset: +HH, then
// :MM and :SS, as PostgreSQL prints a zone's offset.
bool timeOfDay(QStringView t)
{
    if (!digits(t, 0, 2) || t.size() < 5 || t.at(2) != u':' || !digits(t, 3, 2))
        return false;
    if (number(t, 0, 2) > 23 || number(t, 3, 2) > 59)
        return false;
    // The index of the next unread character. In 12:30:05.25+02:00 it goes 5, 8, 11, 14 and 17,
    // the length, so the text is accepted.
    qsizetype at = 5;
    if (at < t.size() && t.at(at) == u':') {
        if (!digits(t, at + 1, 2) || number(t, at + 1, 2) > 59)
            return false;
        at += 3;
        if (at < t.size() && t.at(at) == u'.') {
            const qsizetype start = ++at;
            while (at < t.size() && t.at(at).isDigit())
                ++at;
            if (at == start)
                return false;
        }
    }
    if (at < t.size() && t.at(at) == u'Z')
        ++at;
    else if (at < t.size() && (t.at(at) == u'+' || t.at(at) == u'-')) {
        if (!digits(t, at + 1, 2))
            return false;
        at += 3;
        for (int part = 0; part < 2 && at < t.size(); ++part) {
            if (t.at(at) != u':' || !digits(t, at + 1, 2))
                return false;
            at += 3;
        }
    }
    // Leftover text fails here, such as the fraction in 12:30.5, which is only read after seconds.
    return at == t.size();
}

// The forms in which SQLite programs keep a day: YYYY-MM-DD, maybe followed by a time of day
// after a T or a blank.
QDate isoDay(QStringView text)
{
    if (!digits(text, 0, 4) || text.size() < 10 || text.at(4) != u'-' || !digits(text, 5, 2) ||
        text.at(7) != u'-' || !digits(text, 8, 2))
        return {};
    if (text.size() > 10 &&
        ((text.at(10) != u'T' && text.at(10) != u' ') || !timeOfDay(text.mid(11))))
        return {};
    // A day that is not in the calendar, such as 2023-02-30, passes the form check but gives an
    // invalid QDate.
    return QDate(number(text, 0, 4), number(text, 5, 2), number(text, 8, 2));
}

} // namespace

QDate readDay(const QVariant& v)
{
    if (v.typeId() == QMetaType::QDate)
        return v.toDate();
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().date();
    if (v.typeId() == QMetaType::QString)
        return isoDay(v.toString());
    if (v.metaType() == QMetaType::fromType<RawText>())
        return isoDay(v.value<RawText>().toString()); // a date-time as the server wrote it
    return {};
}

QVariant Field::value() const
{
    return m_row ? m_row->value(m_column) : m_table->value(m_column);
}

Table& Field::writable() const
{
    // A row read aside is not the table's current record, so a write through it would land on
    // another row.
    if (m_row)
        throw EngineError(QStringLiteral("Field %1 of a row read aside from table %2 cannot be "
                                         "written")
                              .arg(m_table->columnName(m_column), m_table->TableName()));
    return *m_table;
}

bool Field::IsNull() const
{
    // Empty text counts as empty too, so AsInteger() and AsDateTime() report it as missing and not
    // as malformed.
    const QVariant v = value();
    return v.isNull() || (v.typeId() == QMetaType::QString && v.toString().isEmpty());
}

QString Field::AsString() const
{
    const QVariant v = value();
    if (v.isNull())
        return {};
    if (v.typeId() == QMetaType::QDate)
        return v.toDate().toString(Qt::ISODate);
    return v.toString();
}

qint64 Field::AsInteger() const
{
    const QVariant v = value();
    if (IsNull())
        throw EngineError(QStringLiteral("Field %1 of table %2 is empty where a number is needed")
                              .arg(m_table->columnName(m_column), m_table->TableName()));
    bool ok = false;
    qint64 value = 0;
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
        value = v.toLongLong(&ok);
        break;
    case QMetaType::ULongLong:
        // Tested before the conversion, because 9223372036854775808 and above would turn negative
        // as qint64.
        ok = v.toULongLong() <= quint64(std::numeric_limits<qint64>::max());
        value = qint64(v.toULongLong());
        break;
    case QMetaType::QString:
        value = v.toString().toLongLong(&ok);
        break;
    // Other types, floating-point numbers included, leave ok false and are refused instead of
    // rounded.
    default:
        break;
    }
    if (!ok)
        throw EngineError(
            QStringLiteral("Field %1 of table %2 holds \"%3\", which is not a whole number")
                .arg(m_table->columnName(m_column), m_table->TableName(), v.toString()));
    return value;
}

QDate Field::AsDateTime() const
{
    const QVariant v = value();
    // Converted first; emptiness is looked at only after a failure, to choose between the two
    // messages.
    const QDate day = readDay(v);
    if (day.isValid())
        return day;
    if (IsNull())
        throw EngineError(QStringLiteral("Field %1 of table %2 is empty where a day is needed")
                              .arg(m_table->columnName(m_column), m_table->TableName()));
    // An invalid QDate prints as empty text, so the message gets words in its place.
    const QString stored =
        v.typeId() == QMetaType::QDate ? QStringLiteral("(not a day)") : v.toString();
    throw EngineError(QStringLiteral("Field %1 of table %2 holds \"%3\", which is not a day")
                          .arg(m_table->columnName(m_column), m_table->TableName(), stored));
}

QVariant Field::AsVariant() const
{
    return value();
}

void Field::setAsString(const QString& text)
{
    writable().setValue(m_column, text);
}

void Field::setAsInteger(qint64 value)
{
    writable().setValue(m_column, value);
}

void Field::setAsDateTime(const QDate& day)
{
    writable().setValue(m_column, day);
}

void Field::Clear()
{
    writable().setValue(m_column, QVariant());
}

} // namespace platform
