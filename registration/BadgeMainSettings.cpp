// The registration window's settings: interface language and reader port, kept in the
// per-user settings store.
#include "registration/BadgeMain.h"

#include "app/uVar.h"
#include "platform/settings/Registry.h"
#include "registration/uComports.h"

#include <memory>

namespace
{

// Changes only a to z, whatever the locale: "English" becomes "ENGLISH", and other characters stay
// as they are.
QString upperAsciiLetters(QString text)
{
    for (QChar& c : text) {
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - 'a' + 'A');
    }
    return text;
}

} // namespace

bool TfmBadgeMain::ReadSettings()
{
    platform::Registry registry;
    if (!registry.KeyExists(kSettingsKey))
        return false;
    if (!registry.OpenKey(kSettingsKey, false))
        return false;
    try {
        LanguageName = upperAsciiLetters(registry.ReadString(QStringLiteral("LANGUAGE")));
    } catch (const std::exception&) {
        // A language value that is not text counts as no language: English.
        LanguageName.clear();
    }
    // A name that is neither empty nor one of these three leaves UILanguage unchanged.
    if (LanguageName == u"ENGLISH")
        UILanguage = 0;
    else if (LanguageName == u"TRADITIONAL CHINESE")
        UILanguage = 1;
    else if (LanguageName == u"SIMPLIFIED CHINESE")
        UILanguage = 2;
    else if (LanguageName.isEmpty())
        UILanguage = 0;
    // An exception here is not caught, unlike the language's: askForComport shows it and takes the
    // port as not configured.
    Comport = registry.ReadString(QStringLiteral("COMPORT"));
    // Only the length is checked: "COM1" and "NONE" both pass, so working without a reader counts
    // as configured, while an empty value does not.
    return Comport.size() == 4;
}

void TfmBadgeMain::SetupComport()
{
    std::unique_ptr<TfmSelectComPort> dialog = std::make_unique<TfmSelectComPort>(this);
    platform::Registry registry;
    if (dialog->ShowModal() != platform::mrOk)
        return;
    // The key may not exist yet: its absence is one of the reasons ReadSettings returns false and
    // the operator is brought here.
    registry.CreateKey(kSettingsKey);
    if (registry.OpenKey(kSettingsKey, false)) {
        Comport = dialog->GetComport();
        registry.WriteString(QStringLiteral("COMPORT"), Comport);
    }
}

void TfmBadgeMain::SaveComport()
{
    platform::Registry registry;
    registry.CreateKey(kSettingsKey);
    if (registry.OpenKey(kSettingsKey, false))
        registry.WriteString(QStringLiteral("COMPORT"), Comport);
}
