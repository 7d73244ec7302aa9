#pragma once

#include <QFile>
#include <QString>

#ifdef _WIN32
#include <windows.h>

#include <aclapi.h>

#include <memory>
#endif

// Who may read a file, set as each system keeps it: mode bits on Linux, the file's access list
// on Windows (where QFile::setPermissions only sets the read-only flag).
#ifdef _WIN32
namespace fileaccess_detail
{
inline bool setAccessList(const QString& path, const EXPLICIT_ACCESS_W* entries, ULONG count,
                          bool keepOthers)
{
    const std::wstring native = QString(path).replace(u'/', u'\\').toStdWString();
    PACL old = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (keepOthers &&
        GetNamedSecurityInfoW(native.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &old, nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    PACL list = nullptr;
    const bool made = SetEntriesInAclW(count, const_cast<EXPLICIT_ACCESS_W*>(entries), old,
                                       &list) == ERROR_SUCCESS;
    LocalFree(descriptor);
    if (!made)
        return false;
    const SECURITY_INFORMATION what =
        DACL_SECURITY_INFORMATION |
        (keepOthers ? UNPROTECTED_DACL_SECURITY_INFORMATION : PROTECTED_DACL_SECURITY_INFORMATION);
    const bool set = SetNamedSecurityInfoW(const_cast<wchar_t*>(native.c_str()), SE_FILE_OBJECT,
                                           what, nullptr, nullptr, list, nullptr) == ERROR_SUCCESS;
    LocalFree(list);
    return set;
}

inline EXPLICIT_ACCESS_W grant(PSID sid, DWORD rights)
{
    EXPLICIT_ACCESS_W entry{};
    entry.grfAccessPermissions = rights;
    entry.grfAccessMode = SET_ACCESS;
    entry.grfInheritance = NO_INHERITANCE;
    entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    entry.Trustee.ptstrName = static_cast<LPWSTR>(sid);
    return entry;
}
} // namespace fileaccess_detail

// Only the account running the test may use the file: the access list holds that account alone
// and inherits nothing from the folder.
inline bool makeOwnerOnly(const QString& path)
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::unique_ptr<BYTE[]> buffer(new BYTE[size]);
    const bool got = GetTokenInformation(token, TokenUser, buffer.get(), size, &size);
    CloseHandle(token);
    if (!got)
        return false;
    const auto* user = reinterpret_cast<TOKEN_USER*>(buffer.get());
    const EXPLICIT_ACCESS_W entry = fileaccess_detail::grant(user->User.Sid, GENERIC_ALL);
    return fileaccess_detail::setAccessList(path, &entry, 1, false);
}

// Every account may read the file as well.
inline bool letOthersRead(const QString& path)
{
    BYTE everyone[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof everyone;
    if (!CreateWellKnownSid(WinWorldSid, nullptr, everyone, &size))
        return false;
    const EXPLICIT_ACCESS_W entry = fileaccess_detail::grant(everyone, GENERIC_READ);
    return fileaccess_detail::setAccessList(path, &entry, 1, true);
}
#else
inline bool makeOwnerOnly(const QString& path)
{
    return QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}

inline bool letOthersRead(const QString& path)
{
    return QFile::setPermissions(path, QFile::permissions(path) | QFile::ReadOther);
}
#endif
