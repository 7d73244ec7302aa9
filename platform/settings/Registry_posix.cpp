/*
 * Stores each key as a text file below the configuration folder and leaves the line handling to
 * KeyFile. OpenKey records the key's file path, not an open handle, so ReadString and WriteString
 * load the file afresh on each call. A file that is absent counts as a missing key, whereas one
 * that is refused raises a SettingsError naming the file and the problem. Text passes through
 * escape on the way out and unescape on the way in, which must stay exact counterparts.
 */
#include "settings/Registry.h"

#include "core/ConfigHome.h"
#include "core/SmallFile.h"
#include "settings/KeyFile.h"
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

// The comparison is exact because KeyFile has already trimmed the type and put it in lower case.
bool isTextType(const QByteArray& type)
{
    return type == "sz" || type == "expand_sz";
}

// Values keep line breaks and NULs through backslash escapes so that a file stays one
// value per line.
QString unescape(const QString& raw)
{
    QString out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw.at(i);
        // A backslash in last place is ordinary text, as no character follows for it to escape.
        if (c != u'\\' || i + 1 == raw.size()) {
            out.append(c);
            continue;
        }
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
        // Without this case, a backslash followed by n in the value would come back as a line
        // break.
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

QString unusable(const QString& file, const QString& problem)
{
    return QStringLiteral("The settings file %1 cannot be used: %2.").arg(file, problem);
}

// The key file's text; a file that is gone reads as empty, one that is not a small regular
// file is an error.
KeyFile readKeyFile(const QString& file)
{
    const SmallFile in = readSmallFile(file);
    // Only a refusal throws; a missing file goes on to become a KeyFile without lines.
    if (in.state == FileCheck::Refused)
        throw SettingsError(unusable(file, in.problem));
    return KeyFile(in.bytes);
}

QString normalisedKeyPath(const QString& keyPath)
{
    QStringList parts;
    // The parts become folder names, so a slash inside one would add a level that the key path
    // does not show.
    for (const QString& part : keyPath.split(u'\\', Qt::SkipEmptyParts)) {
        // A key name never walks out of the root.
        if (part == u"." || part == u".." || part.contains(u'/'))
            throw SettingsError(QStringLiteral("Invalid key name '%1'").arg(keyPath));
        parts << part;
    }
    if (parts.isEmpty())
        throw SettingsError(QStringLiteral("Invalid key name '%1'").arg(keyPath));
    return parts.join(u'/');
}

// A key file that is there but cannot be used at all is an error rather than a missing key,
// so that its problem is seen.
bool openableForReadWrite(const QString& file)
{
    const FileCheck check = checkReadableFile(file, kMaxSmallFileBytes);
    if (check.state == FileCheck::Refused)
        throw SettingsError(unusable(file, check.problem));
    // Absence is an ordinary false, which lets OpenKey report a missing key without an exception.
    if (check.state == FileCheck::Missing)
        return false;
    const QByteArray path = QFile::encodeName(file);
    const QByteArray dir = QFile::encodeName(QFileInfo(file).absolutePath());
    // Writes replace the file, so its folder must be writable too.
    return ::access(path.constData(), R_OK | W_OK) == 0 && ::access(dir.constData(), W_OK) == 0;
}

} // namespace

QString Registry::rootFolder()
{
    return configHome() + QStringLiteral("/registry");
}

QString Registry::fileForKey(const QString& keyPath)
{
    return rootFolder() + u'/' + normalisedKeyPath(keyPath) + QStringLiteral(".reg");
}

bool Registry::KeyExists(const QString& keyPath) const
{
    return openableForReadWrite(fileForKey(keyPath));
}

bool Registry::OpenKey(const QString& keyPath, bool create)
{
    // The old key is let go first, so after a false return or an exception no key is open.
    CloseKey();
    if (create)
        CreateKey(keyPath);
    const QString file = fileForKey(keyPath);
    if (!openableForReadWrite(file))
        return false;
    m_openKey = file;
    return true;
}

void Registry::CreateKey(const QString& keyPath)
{
    const QString file = fileForKey(keyPath);
    const QFileInfo info(file);
    const auto failed = [&](const QString& why) {
        return SettingsError(QStringLiteral("Failed to create key %1: %2").arg(keyPath, why));
    };
    const FileCheck check = checkRegularFile(file, -1);
    // An existing file is left before anything is written, so its values survive a repeated
    // CreateKey.
    if (check.state == FileCheck::Usable)
        return;
    if (check.state == FileCheck::Refused)
        throw SettingsError(unusable(file, check.problem));
    // QSaveFile does not create folders, so those for the keys above must exist before it opens.
    if (!QDir().mkpath(info.absolutePath()))
        throw failed(QStringLiteral("cannot create the folder %1").arg(info.absolutePath()));
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) || !out.commit())
        throw failed(out.errorString());
}

void Registry::requireOpenKey() const
{
    if (m_openKey.isEmpty())
        throw SettingsError(QStringLiteral("No registry key is open"));
}

QString Registry::ReadString(const QString& name) const
{
    requireOpenKey();
    // The name is compared as UTF-8 bytes with only ASCII case ignored: "port" finds "PORT", but
    // "ä" does not find "Ä".
    const auto value = readKeyFile(m_openKey).find(name.toUtf8());
    // A missing value and one stored as empty text look the same to the caller.
    if (!value)
        return {};
    if (!isTextType(value->type))
        throw SettingsError(QStringLiteral("Invalid data type for '%1'").arg(name));
    // Unescaping has to come before the search for a NUL, since the file holds it as the two
    // characters \0.
    const QString text = unescape(QString::fromUtf8(value->raw));
    const qsizetype nul = text.indexOf(QChar(0));
    return nul < 0 ? text : text.left(nul);
}

void Registry::WriteString(const QString& name, const QString& value)
{
    requireOpenKey();
    // KeyFile::set takes its text as a single line without looking for line breaks; escape ensures
    // that the value brings none. A value of "a", line break, "b" is stored as NAME=sz:a\nb.
    KeyFile text = readKeyFile(m_openKey);
    // Only this value's line changes; every other line keeps its bytes.
    text.set(name.toUtf8(), (name + QStringLiteral("=sz:") + escape(value)).toUtf8());
    // The new text replaces the key file only on commit, so a failed write keeps the previous one.
    QSaveFile out(m_openKey);
    if (!out.open(QIODevice::WriteOnly) || out.write(text.bytes()) < 0 || !out.commit())
        throw SettingsError(
            QStringLiteral("Failed to set data for '%1': %2").arg(name, out.errorString()));
}

} // namespace platform
