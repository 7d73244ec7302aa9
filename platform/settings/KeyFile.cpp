/*
 * Splits the bytes of a settings file into lines and joins them again, so that one value can be
 * looked up or replaced while unrelated lines keep their text. The constructor fills the line list
 * and picks the line end for added lines; find and set both rely on isValueOf to tell whether a
 * line carries the wanted name.
 */
#include "settings/KeyFile.h"

namespace platform
{

namespace
{
const QByteArray kByteOrderMark = "\xEF\xBB\xBF";
}

KeyFile::KeyFile(const QByteArray& bytes)
{
    qsizetype start = 0;
    while (start < bytes.size()) {
        const qsizetype newline = bytes.indexOf('\n', start);
        Line line;
        if (newline < 0) {
            line.text = bytes.mid(start);
            start = bytes.size();
        } else {
            line.text = bytes.mid(start, newline - start);
            line.end = "\n";
            start = newline + 1;
        }
        // A CR counts as part of the line end only right before an LF; on an unterminated last
        // line it stays in the text.
        if (!line.end.isEmpty() && line.text.endsWith('\r')) {
            line.text.chop(1);
            line.end = "\r\n";
        }
        if (m_lines.isEmpty() && !line.end.isEmpty())
            m_lineEnd = line.end;
        m_lines << line;
    }
}

bool KeyFile::isValueOf(qsizetype index, const QByteArray& name, Value* value) const
{
    QByteArray text = m_lines.at(index).text;
    if (index == 0 && text.startsWith(kByteOrderMark))
        text = text.mid(kByteOrderMark.size());
    if (text.startsWith(';') || text.startsWith('#'))
        return false;
    const qsizetype eq = text.indexOf('=');
    if (eq <= 0)
        return false;
    // The first colon after the = ends the type, later ones belong to the value: "P=sz:C:\x" gives
    // type "sz" and raw "C:\x".
    const qsizetype colon = text.indexOf(':', eq + 1);
    if (colon < 0)
        return false;
    if (text.left(eq).trimmed().compare(name, Qt::CaseInsensitive) != 0)
        return false;
    if (value) {
        value->type = text.mid(eq + 1, colon - eq - 1).trimmed().toLower();
        value->raw = text.mid(colon + 1);
    }
    return true;
}

std::optional<KeyFile::Value> KeyFile::find(const QByteArray& name) const
{
    Value value;
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        if (isValueOf(i, name, &value))
            return value;
    }
    return std::nullopt;
}

void KeyFile::set(const QByteArray& name, const QByteArray& text)
{
    bool replaced = false;
    for (qsizetype i = 0; i < m_lines.size();) {
        if (!isValueOf(i, name)) {
            ++i;
            continue;
        }
        // After a removal the next line slides into index i, so i must not advance.
        if (replaced) {
            m_lines.removeAt(i);
            continue;
        }
        // A byte-order mark before the name stays where it was.
        if (i == 0 && m_lines[0].text.startsWith(kByteOrderMark))
            m_lines[0].text = kByteOrderMark + text;
        else
            m_lines[i].text = text;
        replaced = true;
        ++i;
    }
    if (replaced)
        return;
    // Without an end here, the added line would run on from the old last one.
    if (!m_lines.isEmpty() && m_lines.constLast().end.isEmpty())
        m_lines.last().end = m_lineEnd;
    m_lines << Line{text, m_lineEnd};
}

QByteArray KeyFile::bytes() const
{
    QByteArray out;
    for (const Line& line : m_lines)
        out += line.text + line.end;
    return out;
}

} // namespace platform
