#pragma once

#include <QByteArray>
#include <QList>

#include <optional>

namespace platform
{

// The text of one key file as lines of bytes. A value line is NAME=type:value; every other
// line (comments, blank lines, lines without = or :, bytes that are not text) is kept exactly
// as it was and otherwise ignored. Lines end in LF or CR LF; a line that is written keeps its
// own line end and a new line takes the file's (that of its first line, else LF).
class KeyFile
{
public:
    struct Value {
        QByteArray type; // lower case
        QByteArray raw;  // the bytes after the colon, as stored
    };

    explicit KeyFile(const QByteArray& bytes);

    // The first value line of that name (names compare without regard to ASCII case).
    std::optional<Value> find(const QByteArray& name) const;
    // Puts the line in place of the first value line of that name, drops later ones of the
    // same name, or adds it at the end.
    void set(const QByteArray& name, const QByteArray& line);
    QByteArray bytes() const;

private:
    struct Line {
        QByteArray text;
        QByteArray end; // "\n", "\r\n", or empty for a last line without one
    };
    bool isValueOf(qsizetype index, const QByteArray& name, Value* value = nullptr) const;

    QList<Line> m_lines;
    QByteArray m_lineEnd = "\n";
};

} // namespace platform
