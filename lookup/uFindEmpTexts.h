#pragma once

#include "app/uVar.h"

// Texts of the Find Staff dialog; Chinese ones as Big5 and GBK bytes.
namespace FindEmpTexts {

inline const LanguageText Caption{"Find Staffs", "\xad\xfb\xa4\x75\xb4\x4d\xa7\xe4",
                                  "\xd4\xb1\xb9\xa4\xd1\xb0\xd5\xd2"};
inline const LanguageText Label1{"Staff &Name : ",
                                 "\xad\xfb\xa4\x75\xa9\x6d\xa6\x57\x28\x26\x4e\x29\x20\x3a\x20",
                                 "\xd4\xb1\xb9\xa4\xd0\xd5\xc3\xfb\x28\x26\x4e\x29\x20\x3a\x20"};
inline const LanguageText NameTitle{"Name", "\xa9\x6d\xa6\x57", "\xd0\xd5\xc3\xfb"};
inline const LanguageText StaffIdTitle{"Staff ID", "\xa4\x75\xb8\xb9", "\xb9\xa4\xba\xc5"};
inline const LanguageText OK{"&OK", "\xbd\x54\xa9\x77\x28\x26\x4f\x29", "\xc8\xb7\xb6\xa8\x28\x26\x4f\x29"};
inline const LanguageText Cancel{"&Cancel", "\xa8\xfa\xae\xf8\x28\x26\x43\x29",
                                 "\xc8\xa1\xcf\xfb\x28\x26\x43\x29"};

} // namespace FindEmpTexts
