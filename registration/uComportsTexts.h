#pragma once

#include "app/uButtonTexts.h"
#include "app/uVar.h"

// Texts of the reader connection dialog; Chinese ones as Big5 and GBK bytes.
namespace ComportsTexts
{

inline const LanguageText Caption{
    "Reader connection setup",
    "\xb3\x73\xb1\xb5\xb0\xf0\xb3\x5d\xa9\x77",
    "\xc1\xac\xbd\xd3\xb2\xba\xc9\xe8\xb6\xa8",
};
inline const LanguageText Label1{
    "Current Com&port : ",
    "\xb3\x73\xb1\xb5\xb0\xf0\x28\x26\x70\x29\x20\x3a\x20",
    "\xc1\xac\xbd\xd3\xb2\xba\x28\x26\x70\x29\x20\x3a\x20",
};

} // namespace ComportsTexts
