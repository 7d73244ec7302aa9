#pragma once

#include "app/uVar.h"

// The OK and Cancel captions, the same in every window; Chinese ones as Big5 and GBK bytes.
namespace ButtonTexts
{

inline const LanguageText OK{"&OK", "\xbd\x54\xa9\x77\x28\x26\x4f\x29",
                             "\xc8\xb7\xb6\xa8\x28\x26\x4f\x29"};
inline const LanguageText Cancel{"&Cancel", "\xa8\xfa\xae\xf8\x28\x26\x43\x29",
                                 "\xc8\xa1\xcf\xfb\x28\x26\x43\x29"};

} // namespace ButtonTexts
