#include "db/EngineConfig.h"

#include "core/ConfigHome.h"
#include "core/SmallFile.h"

#include <QByteArrayView>
#include <QStringDecoder>
#include <QVarLengthArray>

#include <optional>

namespace platform
{

namespace
{

const QString kAliasPrefix = QStringLiteral("alias ");

struct NumberRule {
    const char* key;
    int min;
    int max;
};
// Alias parameters that are numbers.
constexpr NumberRule kNumbers[] = {{"port", 1, 65535},
                                   {"lock_timeout_ms", 0, 60000},
                                   {"connect_timeout_s", 2, 600},
                                   {"keepalives_idle_s", 1, 3600},
                                   {"keepalives_interval_s", 1, 600},
                                   {"keepalives_count", 1, 100},
                                   {"tcp_user_timeout_ms", 1000, 600000},
                                   {"statement_timeout_ms", 100, 600000},
                                   {"idle_in_transaction_timeout_ms", 100, 600000},
                                   {"answer_timeout_ms", 500, 600000}};

// One file's entries, kept apart until the whole file has been read without a problem.
struct FileEntries {
    QHash<QString, QMap<QString, QString>> sections;
    QHash<QString, QStringList> keys;
};

// A name that may stand for a password whatever its case and separators (Password, PASS_WORD,
// db-passwd, pwd): such a line is never quoted, since its value may be the secret.
bool looksLikePassword(QStringView text)
{
    QVarLengthArray<char16_t, 64> letters;
    for (const QChar c : text) {
        if (c.isLetter())
            letters.append(c.toLower().unicode());
    }
    const QStringView found(letters.constData(), letters.size());
    return found.contains(u"passw") || found.contains(u"pwd") || found.contains(u"secret");
}

// The lines of a file's bytes, each without its line feed; as many as split('\n') gives.
class Lines
{
public:
    explicit Lines(QByteArrayView bytes) : m_rest(bytes) {}
    bool next(QByteArrayView& line)
    {
        if (m_done)
            return false;
        const qsizetype end = m_rest.indexOf('\n');
        m_done = end < 0;
        line = m_done ? m_rest : m_rest.first(end);
        if (!m_done)
            m_rest = m_rest.sliced(end + 1);
        return true;
    }

private:
    QByteArrayView m_rest;
    bool m_done = false;
};

// Whether an entry of the file may hold a password, read before the file is parsed, so that a
// file that does not parse is still refused when others can read it.
bool holdsPasswordLine(const QByteArray& bytes)
{
    Lines lines(bytes);
    for (QByteArrayView raw; lines.next(raw);) {
        const QByteArrayView line = raw.trimmed();
        if (line.isEmpty() || line.startsWith('#') || line.startsWith(';'))
            continue;
        const qsizetype eq = line.indexOf('=');
        const QByteArrayView name = eq < 0 ? line : line.first(eq);
        // Each byte as the Latin-1 character it would be.
        QVarLengthArray<char16_t, 128> wide(name.size());
        for (qsizetype i = 0; i < name.size(); ++i)
            wide[i] = uchar(name[i]);
        if (looksLikePassword(QStringView(wide.constData(), wide.size())))
            return true;
    }
    return false;
}

struct LineProblem {
    int line = 0;
    QString text;
};

QString sectionName(const QString& header)
{
    const QString name = header.simplified();
    if (name.startsWith(kAliasPrefix, Qt::CaseInsensitive))
        return kAliasPrefix + name.mid(kAliasPrefix.size()).toUpper();
    return name.toLower();
}

// Why a line is not text: bytes that are not UTF-8 or control characters other than a tab.
QString notText(QByteArrayView raw)
{
    bool ascii = true;
    for (const char c : raw) {
        const auto byte = uchar(c);
        if ((byte < 0x20 && byte != '\t') || byte == 0x7f)
            return QStringLiteral("the byte 0x%1 is not text").arg(byte, 2, 16, QLatin1Char('0'));
        ascii = ascii && byte < 0x80;
    }
    if (ascii)
        return {}; // UTF-8 as it stands; a decoder costs more than the rest of the file
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString decoded = decoder.decode(raw); // hasError() tells only once decoded
    if (decoder.hasError())
        return QStringLiteral("there are bytes that are not UTF-8 text");
    return {};
}

QString shortened(const QString& text)
{
    return text.size() <= 40 ? text : text.left(37) + QStringLiteral("...");
}

// Reads the lines of one file; the first problem ends the reading.
std::optional<LineProblem> parse(const QByteArray& bytes, FileEntries& out)
{
    QString section;
    QHash<QString, int> sectionLines;
    QHash<QString, int> keyLines; // "section\nkey"
    int lineNo = 0;
    Lines lines(bytes);
    for (QByteArrayView raw; lines.next(raw);) {
        ++lineNo;
        if (raw.endsWith('\r'))
            raw = raw.chopped(1); // Windows line ends
        if (lineNo == 1 && raw.startsWith("\xEF\xBB\xBF"))
            raw = raw.sliced(3); // the byte-order mark some editors write
        // A comment may be in any encoding an editor chose: only the values must be UTF-8.
        if (const QByteArrayView lead = raw.trimmed(); lead.startsWith('#') || lead.startsWith(';'))
            continue;
        if (const QString why = notText(raw); !why.isEmpty())
            return LineProblem{lineNo, why};
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(u'#') || line.startsWith(u';'))
            continue;
        if (line.startsWith(u'[')) {
            if (!line.endsWith(u']'))
                return LineProblem{lineNo, QStringLiteral("a section name must end with ]")};
            section = sectionName(line.mid(1, line.size() - 2));
            if (section.isEmpty() || section == kAliasPrefix.trimmed())
                return LineProblem{lineNo, QStringLiteral("the section has no name")};
            if (const int first = sectionLines.value(section); first > 0)
                return LineProblem{lineNo, QStringLiteral("the section [%1] was already begun "
                                                          "on line %2")
                                               .arg(section)
                                               .arg(first)};
            sectionLines.insert(section, lineNo);
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0 && looksLikePassword(line))
            return LineProblem{lineNo, QStringLiteral("the line is not name = value (not shown: "
                                                      "it may hold a password)")};
        if (eq < 0)
            return LineProblem{lineNo,
                               QStringLiteral("\"%1\" is not name = value").arg(shortened(line))};
        if (section.isEmpty())
            return LineProblem{lineNo, QStringLiteral("name = value must follow a [section] line")};
        const QString key = line.left(eq).trimmed().toLower();
        const QString value = line.mid(eq + 1).trimmed();
        if (key.isEmpty())
            return LineProblem{lineNo, QStringLiteral("there is no name before =")};
        const QString where = section + u'\n' + key;
        if (const int first = keyLines.value(where); first > 0)
            return LineProblem{
                lineNo, QStringLiteral("%1 was already given on line %2").arg(key).arg(first)};
        keyLines.insert(where, lineNo);
        if (section.startsWith(kAliasPrefix)) {
            if (const QString why = EngineConfig::numberProblem(key, value); !why.isEmpty())
                return LineProblem{lineNo, why};
        }
        out.sections[section].insert(key, value);
        out.keys[section].append(key);
    }
    return std::nullopt;
}

} // namespace

QString EngineConfig::installationFile()
{
    const QString fromEnv = qEnvironmentVariable("BADGE_ENGINE_CONFIG");
    return fromEnv.isEmpty()
               ? systemConfigHome() + QStringLiteral("/badge-registration/engine.conf")
               : fromEnv;
}

QString EngineConfig::userFile()
{
    return configHome() + QStringLiteral("/badge-registration/engine.conf");
}

EngineConfig EngineConfig::load()
{
    return fromFiles({installationFile(), userFile()});
}

EngineConfig EngineConfig::fromFiles(const QStringList& files)
{
    EngineConfig config;
    for (const QString& file : files)
        config.readFile(file);
    return config;
}

QString EngineConfig::numberProblem(const QString& key, const QString& value)
{
    for (const NumberRule& rule : kNumbers) {
        if (key.compare(QLatin1String(rule.key), Qt::CaseInsensitive) != 0)
            continue;
        bool digitsOnly = !value.isEmpty() && value.size() <= 9;
        for (const QChar c : value)
            digitsOnly = digitsOnly && c >= u'0' && c <= u'9';
        const int number = digitsOnly ? value.toInt() : -1;
        if (digitsOnly && number >= rule.min && number <= rule.max)
            return {};
        return QStringLiteral("%1 must be a whole number from %2 to %3, not \"%4\"")
            .arg(QLatin1String(rule.key))
            .arg(rule.min)
            .arg(rule.max)
            .arg(shortened(value));
    }
    return {};
}

void EngineConfig::readFile(const QString& file)
{
    const SmallFile in = readSmallFile(file);
    if (in.state == FileCheck::Missing)
        return;
    const auto notUsed = [&file] {
        return QStringLiteral("The engine configuration %1 is not used").arg(file);
    };
    if (in.state == FileCheck::Refused) {
        m_problems << notUsed() + QStringLiteral(": %1.").arg(in.problem);
        return;
    }
    // The rule libpq applies to its password file: no access for group or others. Checked
    // first, so that a password in a file that does not parse is not left open either.
    if (holdsPasswordLine(in.bytes)) {
        if (const SharedAccess access = checkOwnerOnly(file, in); access.othersHaveAccess) {
            m_problems << notUsed() +
                              QStringLiteral(": it holds the table password but other users "
                                             "can read it; allow its owner alone to read it "
                                             "(%1).")
                                  .arg(access.remedy);
            return;
        }
    }
    FileEntries entries;
    if (const auto problem = parse(in.bytes, entries)) {
        m_problems << notUsed() +
                          QStringLiteral(". Line %1: %2.").arg(problem->line).arg(problem->text);
        return;
    }
    for (auto section = entries.sections.cbegin(); section != entries.sections.cend(); ++section) {
        auto& into = m_sections[section.key()];
        for (const QString& key : entries.keys.value(section.key())) {
            if (!into.contains(key))
                m_sectionKeys[section.key()].append(key);
            into.insert(key, section.value().value(key));
        }
    }
}

bool EngineConfig::hasAlias(const QString& name) const
{
    return findAlias(name).has_value();
}

std::optional<EngineConfig::Alias> EngineConfig::findAlias(const QString& name) const
{
    Alias found = alias(name);
    if (found.driver.isEmpty())
        return std::nullopt;
    return found;
}

EngineConfig::Alias EngineConfig::alias(const QString& name) const
{
    const QString section = kAliasPrefix + name.toUpper();
    Alias alias;
    const auto entries = m_sections.value(section);
    alias.driver = entries.value(QStringLiteral("driver")).toUpper();
    for (const QString& key : m_sectionKeys.value(section)) {
        if (key != u"driver")
            alias.params << key + u'=' + entries.value(key);
    }
    return alias;
}

QString EngineConfig::value(const QString& section, const QString& key) const
{
    return m_sections.value(section.toLower()).value(key.toLower());
}

} // namespace platform
