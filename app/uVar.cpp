/*
 * Picks a text's bytes by language number and decodes them in the matching code page; in both
 * choices, a number other than 1 or 2 gives English.
 */
#include "app/uVar.h"

#include "platform/text/AnsiText.h"

int UILanguage = 0;

const char* LanguageText::bytes(int language) const
{
    switch (language) {
    case 1:
        return traditionalChinese;
    case 2:
        return simplifiedChinese;
    default:
        return english;
    }
}

QString LanguageText::text(int language) const
{
    using platform::CodePage;
    const CodePage page = language == 1   ? CodePage::Big5
                          : language == 2 ? CodePage::Gbk
                                          : CodePage::Ascii;
    return platform::decodeAnsi(bytes(language), page);
}
