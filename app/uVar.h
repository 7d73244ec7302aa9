#pragma once

#include <QString>

// Interface language: 0 English, 1 Traditional Chinese, 2 Simplified Chinese. Set once from
// the settings at start-up.
extern int UILanguage;

// One interface text in the three languages, held as the bytes of each language's code page:
// ASCII, Big5, GBK.
struct LanguageText {
    const char* english;
    const char* traditionalChinese;
    const char* simplifiedChinese;

    const char* bytes(int language) const;
    // The text of the given language (UILanguage by default) as the screen shows it.
    QString text(int language) const;
    QString text() const { return text(UILanguage); }
};
