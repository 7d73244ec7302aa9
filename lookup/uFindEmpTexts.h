#pragma once

#include "app/uButtonTexts.h"
#include "app/uVar.h"

// Texts of the Find Staff dialog; Chinese ones as Big5 and GBK bytes.
namespace FindEmpTexts
{

inline const LanguageText Caption{"Find Staffs", "\xad\xfb\xa4\x75\xb4\x4d\xa7\xe4",
                                  "\xd4\xb1\xb9\xa4\xd1\xb0\xd5\xd2"};
inline const LanguageText Label1{
    "Staff &Name : ", "\xad\xfb\xa4\x75\xa9\x6d\xa6\x57\x28\x26\x4e\x29\x20\x3a\x20",
    "\xd4\xb1\xb9\xa4\xd0\xd5\xc3\xfb\x28\x26\x4e\x29\x20\x3a\x20"};
inline const LanguageText NameTitle{"Name", "\xa9\x6d\xa6\x57", "\xd0\xd5\xc3\xfb"};
inline const LanguageText StaffIdTitle{"Staff ID", "\xa4\x75\xb8\xb9", "\xb9\xa4\xba\xc5"};

} // namespace FindEmpTexts
