/*
 * Does the file checks and the bounded read with Win32 calls. Attributes taken by path settle
 * ordinary files and folders; device names and links have to be opened, and checkOpened then
 * judges the handle. Reading repeats that test on its own handle, since the path may have changed
 * in between. Access by other accounts is worked out from the file's access list, so the mode
 * field stays 0 here.
 */
#include "core/SmallFile.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>

#include <windows.h>

#include <aclapi.h>

namespace platform
{

namespace
{

// Qt writes paths with forward slashes; the system calls here get backslashes and UTF-16 text.
std::wstring nativePath(const QString& path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}

QString systemError(DWORD error)
{
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER the function allocates the text itself and expects the address of the
    // pointer, hence the cast. IGNORE_INSERTS leaves placeholders in the message alone, as no
    // arguments are passed for them.
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    // System messages end in a line break, which would split the sentence they are put into. A
    // code without a message gives text such as "error 1234".
    const QString message =
        n ? QString::fromWCharArray(text, int(n)).trimmed() : QStringLiteral("error %1").arg(error);
    // Also correct when no message was found: text is then still null, which LocalFree accepts.
    LocalFree(text);
    return message;
}

FileCheck refused(const QString& problem)
{
    FileCheck check;
    check.state = FileCheck::Refused;
    check.problem = problem;
    return check;
}

QString sizeText(qint64 bytes)
{
    constexpr qint64 mb = 1024 * 1024;
    return bytes % mb == 0 ? QStringLiteral("%1 MB").arg(bytes / mb)
                           : QStringLiteral("%1 bytes").arg(bytes);
}

FileCheck openFailed(DWORD error)
{
    // Another program opened the file without sharing it: reading would fail half-way.
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION)
        return refused(QStringLiteral("another program holds it open"));
    return refused(QStringLiteral("it cannot be read (%1)").arg(systemError(error)));
}

// A malformed name or an unreachable server counts as missing too. checkRegularFile uses this both
// for an absent file and for a link whose target is absent.
bool isMissing(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
           error == ERROR_INVALID_NAME || error == ERROR_BAD_NETPATH;
}

// What is behind an open handle: only a disk file passes; a device or a pipe (COM1, NUL, a
// named pipe) is refused before a byte is read from it.
FileCheck checkOpened(HANDLE file, qint64 maxBytes)
{
    switch (GetFileType(file)) {
    case FILE_TYPE_DISK:
        break;
    case FILE_TYPE_CHAR:
        return refused(QStringLiteral("it is a character device, not a regular file"));
    case FILE_TYPE_PIPE:
        return refused(QStringLiteral("it is a named pipe, not a regular file"));
    default:
        return refused(QStringLiteral("it is something other than a file"));
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info))
        return openFailed(GetLastError());
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return refused(QStringLiteral("it is a folder, not a file"));
    // The size comes in two 32-bit halves, and the high one is widened before the shift, which
    // would otherwise exceed its width. High 1 and low 5 give 4294967301.
    const qint64 size = (qint64(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    if (maxBytes >= 0 && size > maxBytes)
        return refused(QStringLiteral("it is %1 bytes long, larger than the %2 it may have")
                           .arg(size)
                           .arg(sizeText(maxBytes)));
    FileCheck check;
    check.state = FileCheck::Usable;
    check.size = size;
    return check;
}

// Opened for reading as any reader opens it, letting others read, write and delete meanwhile.
HANDLE openForReading(const QString& path)
{
    // OPEN_EXISTING makes sure that a check never creates the file. Failure is
    // INVALID_HANDLE_VALUE, not null, and a valid handle is the caller's to close.
    return CreateFileW(nativePath(path).c_str(), GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

} // namespace

// An ordinary file is judged by its attributes alone, without being opened, so Usable does not yet
// mean that it can be read. checkReadableFile adds that test.
FileCheck checkRegularFile(const QString& path, qint64 maxBytes)
{
    const std::wstring native = nativePath(path);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(native.c_str(), GetFileExInfoStandard, &data)) {
        const DWORD error = GetLastError();
        if (isMissing(error))
            return {};
        // Device names (NUL, COM1) have no attributes; opening them says what they are.
        const HANDLE file = openForReading(path);
        // Reports the error of the attribute query, not that of the second attempt.
        if (file == INVALID_HANDLE_VALUE)
            return refused(QStringLiteral("it cannot be reached (%1)").arg(systemError(error)));
        const auto closeFile = qScopeGuard([file] { CloseHandle(file); });
        return checkOpened(file, maxBytes);
    }
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return refused(QStringLiteral("it is a folder, not a file"));
    // The attributes describe the link itself, so their size says nothing about the target. A link
    // to a folder carries the folder attribute as well and was refused above.
    if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        // A link: what it leads to decides, and a link to nothing is said as such.
        const HANDLE file = openForReading(path);
        if (file == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            if (isMissing(error))
                return refused(QStringLiteral("it is a symbolic link to a file that does not "
                                              "exist"));
            return openFailed(error);
        }
        const auto closeFile = qScopeGuard([file] { CloseHandle(file); });
        return checkOpened(file, maxBytes);
    }
    const qint64 size = (qint64(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    if (maxBytes >= 0 && size > maxBytes)
        return refused(QStringLiteral("it is %1 bytes long, larger than the %2 it may have")
                           .arg(size)
                           .arg(sizeText(maxBytes)));
    FileCheck check;
    check.state = FileCheck::Usable;
    check.size = size;
    return check;
}

// The check by path comes first because it can tell a missing file from a refused one. A file that
// vanishes between the two steps is reported as Refused.
FileCheck checkReadableFile(const QString& path, qint64 maxBytes)
{
    const FileCheck check = checkRegularFile(path, maxBytes);
    if (check.state != FileCheck::Usable)
        return check;
    const HANDLE file = openForReading(path);
    if (file == INVALID_HANDLE_VALUE)
        return openFailed(GetLastError());
    const auto closeFile = qScopeGuard([file] { CloseHandle(file); });
    return checkOpened(file, maxBytes);
}

FileCheck checkBeforeEngineOpens(const QString& path)
{
    // The limit of -1 admits any size, since a database may well outgrow a settings file.
    return checkReadableFile(path, -1);
}

SmallFile readSmallFile(const QString& path, qint64 maxBytes)
{
    // Any size is not on offer here, as the content goes into memory: a negative limit falls back
    // to the default.
    if (maxBytes < 0)
        maxBytes = kMaxSmallFileBytes;
    SmallFile file;
    // The base part of the result under its own name. An early return therefore carries the state
    // and the reason, with bytes empty.
    FileCheck& check = file;
    check = checkRegularFile(path, maxBytes);
    if (check.state != FileCheck::Usable)
        return file;
    const HANDLE handle = openForReading(path);
    if (handle == INVALID_HANDLE_VALUE) {
        check = openFailed(GetLastError());
        return file;
    }
    const auto closeFile = qScopeGuard([handle] { CloseHandle(handle); });
    check = checkOpened(handle, maxBytes);
    if (check.state != FileCheck::Usable)
        return file;
    // To the end, but never past the limit: the file may grow while it is read.
    QByteArray bytes(qsizetype(check.size) + 1, Qt::Uninitialized);
    // One spare byte lets a file of unchanged length reach its end without a resize: 100 bytes are
    // read into 101, and the next read reports 0.
    qsizetype got = 0;
    while (true) {
        if (got == bytes.size()) {
            // The buffer may grow to maxBytes + 1 and no further, so filling that last byte is the
            // sign of a file over the limit. One of exactly maxBytes is still accepted.
            if (got > maxBytes) {
                check = refused(QStringLiteral("it grew past the %1 it may have while it was read")
                                    .arg(sizeText(maxBytes)));
                return file;
            }
            bytes.resize(qMin<qsizetype>(bytes.size() * 2, maxBytes + 1));
        }
        DWORD n = 0;
        if (!ReadFile(handle, bytes.data() + got, DWORD(bytes.size() - got), &n, nullptr)) {
            // A range of the file locked by another program shows up only here, after a successful
            // open; openFailed words it as held open.
            check = openFailed(GetLastError());
            return file;
        }
        // A successful read of 0 bytes is the end of the file.
        if (n == 0)
            break;
        got += n;
    }
    bytes.truncate(got);
    file.bytes = bytes;
    // The count really read takes the place of the size found at opening.
    file.size = got;
    return file;
}

namespace
{

// Builds the well-known SID in a local buffer, large enough for any SID, and compares. If it
// cannot be built the answer is false, so checkOwnerOnly treats the account as another one.
bool sameSid(PSID a, const WELL_KNOWN_SID_TYPE type)
{
    BYTE buffer[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof buffer;
    return CreateWellKnownSid(type, nullptr, buffer, &size) && EqualSid(a, buffer);
}

} // namespace

// Windows keeps no mode bits: who may read a file is its access list. Any entry that lets an
// account read, other than the owner, the administrators and the system, is access by others.
SharedAccess checkOwnerOnly(const QString& path, const FileCheck&)
{
    // The remedy is filled in before anything can fail, so each return below carries it.
    SharedAccess shared;
    shared.remedy = QStringLiteral("in the file's Properties, Security, remove every account "
                                   "but yours and the Administrators from %1")
                        .arg(QDir::toNativeSeparators(path));
    // owner and dacl will point into the descriptor's memory. Only the descriptor is freed, and
    // the other two must not be used after that.
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    std::wstring native = nativePath(path);
    if (GetNamedSecurityInfoW(native.data(), SE_FILE_OBJECT,
                              OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                              nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
        // Unknown rights are not taken for owner-only ones.
        shared.othersHaveAccess = true;
        return shared;
    }
    const auto freeDescriptor = qScopeGuard([descriptor] { LocalFree(descriptor); });
    if (!dacl) {
        shared.othersHaveAccess = true; // no list at all: everyone has every right
        return shared;
    }
    // Reading it, changing it, or giving oneself the right to: each lets another account at the
    // password.
    constexpr ACCESS_MASK kOthersMustNot = GENERIC_READ | GENERIC_WRITE | GENERIC_ALL |
                                           FILE_READ_DATA | FILE_WRITE_DATA | FILE_APPEND_DATA |
                                           WRITE_DAC | WRITE_OWNER;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* entry = nullptr;
        if (!GetAce(dacl, i, &entry))
            continue;
        const auto* header = static_cast<ACE_HEADER*>(entry);
        // Deny entries grant nothing, and an inherit-only entry applies to children, not to this
        // object. Since denials are not weighed, an account that one entry allows and another
        // denies still counts as having access.
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE))
            continue;
        const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
        // One shared bit is enough. An entry with FILE_READ_DATA counts, while one that only lets
        // an account read the attributes is passed over.
        if (!(allowed->Mask & kOthersMustNot))
            continue;
        // The SID lies inside the entry itself, starting at SidStart, so the address of that field
        // is the SID.
        PSID sid = const_cast<DWORD*>(&allowed->SidStart);
        // The creator-owner SID stands for the owner of the object, so it is no other account.
        if (EqualSid(sid, owner) || sameSid(sid, WinBuiltinAdministratorsSid) ||
            sameSid(sid, WinLocalSystemSid) || sameSid(sid, WinCreatorOwnerSid))
            continue;
        shared.othersHaveAccess = true;
        break;
    }
    return shared;
}

// ReadOnly is looked for before DiskFull, so a read-only file on a full disk is reported as
// ReadOnly. A failure that proves neither ends as Writable.
WriteRoom checkWriteRoom(const QString& path)
{
    const std::wstring native = nativePath(path);
    const DWORD attributes = GetFileAttributesW(native.c_str());
    // The failure value has all bits set, so it must be ruled out first or a missing file would
    // seem read-only.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        return WriteRoom::ReadOnly;
    // Opening for writing, shared as SQLite shares it, finds a denied right or a write-protected
    // disk without writing anything.
    const HANDLE file = CreateFileW(native.c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // Other errors do not mean read-only: a sharing violation, for one, only says that another
        // program has the file open at present.
        if (error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT)
            return WriteRoom::ReadOnly;
    } else {
        CloseHandle(file);
    }
    // The free space query takes a folder, not a file. The figure used is what this user may still
    // fill, which a quota can make smaller than the free space of the disk.
    const std::wstring folder = nativePath(QFileInfo(path).absolutePath());
    ULARGE_INTEGER available{};
    if (GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr) &&
        available.QuadPart == 0)
        return WriteRoom::DiskFull;
    return WriteRoom::Writable;
}

} // namespace platform
