/*
 * Holds the wording of the card dialog, each text as English, Big5 and GBK in that order.
 * ApplyLanguage of TfmFindCard reads them through text() when the dialog is shown; OK and Cancel
 * come from ButtonTexts instead. The Chinese forms are written as hex escapes, so the encoding of
 * the source file cannot alter them.
 */
#pragma once

#include "app/uButtonTexts.h"
#include "app/uVar.h"

// Texts of the Find Issued Card dialog; Chinese ones as Big5 and GBK bytes.
namespace FindCardTexts
{

inline const LanguageText Caption{"Find Staff Card no",
                                  "\xad\xfb\xa4\x75\xa4\x75\xcd\xfc\xb4\x4d\xa7\xe4",
                                  "\xd4\xb1\xb9\xa4\xb9\xa4\xdf\xd2\xd1\xb0\xd5\xd2"};
// The ampersand makes the next letter the access key; a QLabel treats it so when it has a buddy.
inline const LanguageText Label1{"&Staff : ", "\xad\xfb\xa4\x75\x28\x26\x53\x29\x20\x3a\x20",
                                 "\xd4\xb1\xb9\xa4\x28\x26\x53\x29\x20\x3a\x20"};
// ApplyLanguage assigns the four titles by column index.
inline const LanguageText CardNoTitle{"Card No", "\xcd\xfc\xb8\xb9", "\xdf\xd2\xba\xc5"};
inline const LanguageText TypeTitle{"Type", "\xc3\xfe\xa7\x4f", "\xc0\xe0\xb1\xf0"};
inline const LanguageText IssuedTitle{"Issued", "\xb5\x6f\xa5\x58\xa4\xe9\xb4\xc1",
                                      "\xb7\xa2\xb3\xf6\xc8\xd5\xc6\xda"};
inline const LanguageText ReturnedTitle{"Returned", "\xa6\x5e\xa6\xac\xa4\xe9\xb4\xc1",
                                        "\xbb\xd8\xca\xd5\xc8\xd5\xc6\xda"};
inline const LanguageText Delete{"&Delete", "\xa7\x52\xb0\xa3\x28\x26\x44\x29",
                                 "\xc9\xbe\xb3\xfd\x28\x26\x44\x29"};
// Adjacent literals join into one string, so the line breaks inside it carry no meaning.
inline const LanguageText Legend{"P - Permanent ; T - Temporary",
                                 "\x50\x20\x2d\x20\xa5\xc3\xa4\x5b\xa4\x75\xcd\xfc\x20\x3b\x20\x54"
                                 "\x20\x2d\x20\xc1\x7b\xae\xc9\xa4"
                                 "\x75\xcd\xfc",
                                 "\x50\x20\x2d\x20\xd3\xc0\xbe\xc3\xb9\xa4\xdf\xd2\x20\x3b\x20\x54"
                                 "\x20\x2d\x20\xc1\xd9\xca\xb1\xb9"
                                 "\xa4\xdf\xd2"};
inline const LanguageText DeletePrompt{"Do you want to delete issused card ?",
                                       "\xac\x4f\xa7\x5f\xa7\x52\xb0\xa3\xa4\x75\xcd\xfc\x20\x3f",
                                       "\xca\xc7\xb7\xf1\xc9\xbe\xb3\xfd\xb9\xa4\xdf\xd2\x20\x3f"};

} // namespace FindCardTexts
