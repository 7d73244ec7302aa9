/*
 * Keeps registry-style keys as text files, one file per key and one NAME=type:value line per
 * value. A backslash path is checked and turned into a file path below the root folder, and
 * OpenKey remembers that file once access has been confirmed. ReadString and WriteString throw a
 * SettingsError when no file is remembered, and read the whole file anew on each call. A write
 * rebuilds the text from its lines and replaces the file through QSaveFile.
 */
#include "settings/Registry.h"

#include "settings/SettingsError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

#include <unistd.h>

namespace platform
{

namespace
{

struct ValueLine {
    QString name;
    QString type;
    QString rawValue;
};

// Returns false for comments and for lines that lack a name, = or colon, so callers skip them.
// "Port = SZ:COM3:x" gives name "Port", type "sz" and raw value "COM3:x"; the raw value is not
// trimmed, so its spaces count.
bool parseLine(const QString& line, ValueLine& out)
{
    if (line.startsWith(u';') || line.startsWith(u'#'))
        return false;
    const qsizetype eq = line.indexOf(u'=');
    if (eq <= 0)
        return false;
    const qsizetype colon = line.indexOf(u':', eq + 1);
    if (colon < 0)
        return false;
    out.name = line.left(eq).trimmed();
    out.type = line.mid(eq + 1, colon - eq - 1).trimmed().toLower();
    out.rawValue = line.mid(colon + 1);
    return true;
}

bool isTextType(const QString& type)
{
    return type == u"sz" || type == u"expand_sz";
}

// Values keep line breaks and NULs through backslash escapes so that a file stays one
// value per line.
QString unescape(const QString& raw)
{
    QString out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw.at(i);
        // A lone backslash at the very end has nothing to escape and is kept; the test also keeps
        // the next read inside the string.
        if (c != u'\\' || i + 1 == raw.size()) {
            out.append(c);
            continue;
        }
        // Both characters are consumed together, so an escaped backslash followed by n reads as a
        // backslash and an n, not as a line break.
        const QChar next = raw.at(++i);
        if (next == u'n')
            out.append(u'\n');
        else if (next == u'r')
            out.append(u'\r');
        else if (next == u'0')
            out.append(QChar(0));
        else
            out.append(next);
    }
    return out;
}

QString escape(const QString& value)
{
    QString out;
    for (const QChar c : value) {
        // Doubling the backslash is what lets a value such as C:\new come back unchanged through
        // unescape.
        if (c == u'\\')
            out.append(u"\\\\");
        else if (c == u'\n')
            out.append(u"\\n");
        else if (c == u'\r')
            out.append(u"\\r");
        else if (c.unicode() == 0)
            out.append(u"\\0");
        else
            out.append(c);
    }
    return out;
}

QStringList readLines(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(u'\n');
}

QString normalisedKeyPath(const QString& keyPath)
{
    QStringList parts;
    // Empty parts are dropped, so "\Software\ACME" and "Software\ACME\" name the same key.
    for (const QString& part : keyPath.split(u'\\', Qt::SkipEmptyParts)) {
        // A key name never walks out of the root.
        if (part == u"." || part == u".." || part.contains(u'/'))
            throw SettingsError(QStringLiteral("Invalid key name '%1'").arg(keyPath));
        parts << part;
    }
    // A path of backslashes alone leaves no part to name a file with.
    if (parts.isEmpty())
        throw SettingsError(QStringLiteral("Invalid key name '%1'").arg(keyPath));
    return parts.join(u'/');
}

bool openableForReadWrite(const QString& file)
{
    const QFileInfo info(file);
    if (!info.isFile())
        return false;
    const QByteArray path = QFile::encodeName(file);
    const QByteArray dir = QFile::encodeName(info.absolutePath());
    // Writes replace the file, so its folder must be writable too.
    return ::access(path.constData(), R_OK | W_OK) == 0 && ::access(dir.constData(), W_OK) == 0;
}

} // namespace

QString Registry::rootFolder()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative path would make the root depend on the working directory, so it is treated like
    // an unset variable.
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/registry");
}

QString Registry::fileForKey(const QString& keyPath)
{
    // The suffix goes on the last part only: Software\ACME is the file ACME.reg, beside the folder
    // ACME that holds its subkeys.
    return rootFolder() + u'/' + normalisedKeyPath(keyPath) + QStringLiteral(".reg");
}

bool Registry::KeyExists(const QString& keyPath) const
{
    return openableForReadWrite(fileForKey(keyPath));
}

bool Registry::OpenKey(const QString& keyPath, bool create)
{
    CloseKey();
    // Creation comes before the access check, so a new key has to pass it too. A failed creation
    // throws, while missing access returns false.
    if (create)
        CreateKey(keyPath);
    const QString file = fileForKey(keyPath);
    if (!openableForReadWrite(file))
        return false;
    m_openFile = file;
    return true;
}

void Registry::CreateKey(const QString& keyPath)
{
    const QString file = fileForKey(keyPath);
    const QFileInfo info(file);
    if (info.exists() && info.isFile())
        return;
    const auto failed = [&](const QString& why) {
        return SettingsError(QStringLiteral("Failed to create key %1: %2").arg(keyPath, why));
    };
    if (info.exists())
        throw failed(QStringLiteral("%1 is not a key file").arg(file));
    if (!QDir().mkpath(info.absolutePath()))
        throw failed(QStringLiteral("cannot create the folder %1").arg(info.absolutePath()));
    // Committing without writing anything leaves an empty file, which is a key with no values.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) || !out.commit())
        throw failed(out.errorString());
}

void Registry::requireOpenKey() const
{
    if (m_openFile.isEmpty())
        throw SettingsError(QStringLiteral("No registry key is open"));
}

QString Registry::ReadString(const QString& name) const
{
    requireOpenKey();
    ValueLine value;
    for (const QString& line : readLines(m_openFile)) {
        if (!parseLine(line, value) || value.name.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        if (!isTextType(value.type))
            throw SettingsError(QStringLiteral("Invalid data type for '%1'").arg(name));
        const QString text = unescape(value.rawValue);
        // A stored ab\0cd unescapes to text with a NUL at index 2 and is returned as "ab".
        const qsizetype nul = text.indexOf(QChar(0));
        return nul < 0 ? text : text.left(nul);
    }
    return {};
}

void Registry::WriteString(const QString& name, const QString& value)
{
    requireOpenKey();
    const QString newLine = name + QStringLiteral("=sz:") + escape(value);
    QStringList lines = readLines(m_openFile);
    // Splitting "A=sz:1\n" yields an empty last entry. It is dropped here, or an added value would
    // land after a blank line; the join below puts the final line break back.
    while (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    bool replaced = false;
    ValueLine parsed;
    for (qsizetype i = 0; i < lines.size();) {
        if (parseLine(lines.at(i), parsed) && parsed.name.compare(name, Qt::CaseInsensitive) == 0) {
            if (replaced) {
                // The following line moves into index i, so the loop goes on without advancing.
                lines.removeAt(i);
                continue;
            }
            lines[i] = newLine;
            replaced = true;
        }
        ++i;
    }
    if (!replaced)
        lines << newLine;

    // QSaveFile collects the data in a temporary file, and the key file changes only on commit; a
    // failure before that leaves the old contents in place.
    QSaveFile out(m_openFile);
    if (!out.open(QIODevice::WriteOnly) || out.write((lines.join(u'\n') + u'\n').toUtf8()) < 0 ||
        !out.commit())
        throw SettingsError(
            QStringLiteral("Failed to set data for '%1': %2").arg(name, out.errorString()));
}

} // namespace platform
