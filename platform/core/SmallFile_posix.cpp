/*
 * Finds out what a path leads to and reads small files within a byte limit. A stat on the path
 * comes first; where the file is then opened, an fstat on the descriptor repeats the test, because
 * the path may lead elsewhere by that time. Both tests end in sizedRegularFile, so they apply the
 * same size rule. An absent file comes back as Missing with no text, while other failures come
 * back as Refused with a clause that fits into a message.
 */
#include "core/SmallFile.h"

#include <QFile>
#include <QScopeGuard>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace platform
{

namespace
{

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString cannotRead(int error)
{
    return QStringLiteral("it cannot be read (%1)").arg(systemError(error));
}

QString kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISFIFO(mode))
        return QStringLiteral("a named pipe (FIFO)");
    if (S_ISCHR(mode))
        return QStringLiteral("a character device");
    if (S_ISBLK(mode))
        return QStringLiteral("a block device");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    return QStringLiteral("something other than a file");
}

// With a link target the text names both ends, as in "it is a link to /run/x, which is a socket,
// not a regular file". An empty target means no link, or one that finalTarget could not resolve.
QString notRegular(mode_t mode, const QString& linkTarget = {})
{
    const QString what = kindOf(mode) + (S_ISDIR(mode) ? QStringLiteral(", not a file")
                                                       : QStringLiteral(", not a regular file"));
    if (linkTarget.isEmpty())
        return QStringLiteral("it is ") + what;
    return QStringLiteral("it is a link to %1, which is %2").arg(linkTarget, what);
}

// Only whole megabytes are shortened: 2097152 gives "2 MB", 1500000 gives "1500000 bytes".
QString sizeText(qint64 bytes)
{
    constexpr qint64 mb = 1024 * 1024;
    return bytes % mb == 0 ? QStringLiteral("%1 MB").arg(bytes / mb)
                           : QStringLiteral("%1 bytes").arg(bytes);
}

QString tooBig(qint64 size, qint64 maxBytes)
{
    return QStringLiteral("it is %1 bytes long, larger than the %2 it may have")
        .arg(size)
        .arg(sizeText(maxBytes));
}

FileCheck refused(const QString& problem)
{
    FileCheck check;
    check.state = FileCheck::Refused;
    check.problem = problem;
    return check;
}

QString finalTarget(const QByteArray& path)
{
    char resolved[PATH_MAX];
    if (::realpath(path.constData(), resolved))
        return QFile::decodeName(resolved);
    return {};
}

// The descriptor, when the file behind it is still what checkRegularFile found.
// A regular file's last test, its size, and what the caller keeps of it.
FileCheck sizedRegularFile(const struct stat& st, qint64 maxBytes)
{
    // A negative limit admits any size, and a file of exactly maxBytes still passes.
    if (maxBytes >= 0 && st.st_size > maxBytes)
        return refused(tooBig(st.st_size, maxBytes));
    FileCheck check;
    check.state = FileCheck::Usable;
    check.size = st.st_size;
    // The mask drops the file type and keeps the permission bits, which checkOwnerOnly tests
    // later.
    check.mode = st.st_mode & 07777;
    return check;
}

// Asks the descriptor and not the path, so the answer concerns the very file that will be read.
// The caller still owns fd and closes it.
FileCheck checkOpened(int fd, qint64 maxBytes)
{
    struct stat st {
    };
    if (::fstat(fd, &st) != 0)
        return refused(cannotRead(errno));
    if (!S_ISREG(st.st_mode))
        return refused(notRegular(st.st_mode));
    return sizedRegularFile(st, maxBytes);
}

int openWithoutWaiting(const QByteArray& path)
{
    int fd;
    do {
        // O_NONBLOCK makes the open of a pipe return at once instead of waiting for a writer.
        // O_NOCTTY keeps a terminal from becoming the controlling one, and O_CLOEXEC keeps the
        // descriptor out of programs started later.
        fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

} // namespace

FileCheck checkRegularFile(const QString& path, qint64 maxBytes)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st {
    };
    if (::stat(native.constData(), &st) != 0) {
        // Kept at once, since the lstat below may overwrite errno.
        const int error = errno;
        // A file below something that is not a folder cannot be there: it is missing.
        if (error == ENOTDIR)
            return {};
        if (error == ENOENT) {
            // stat follows links, so ENOENT also arises when a link exists but its target does
            // not. lstat looks at the link itself and tells this case from a missing file.
            struct stat link {
            };
            if (::lstat(native.constData(), &link) == 0 && S_ISLNK(link.st_mode)) {
                char target[PATH_MAX];
                // readlink writes no terminating zero, so the name is taken by its length n.
                const ssize_t n = ::readlink(native.constData(), target, sizeof target - 1);
                const QString to =
                    n > 0 ? QFile::decodeName(QByteArray(target, int(n))) : QString();
                return refused(
                    QStringLiteral("it is a symbolic link to %1, which does not exist").arg(to));
            }
            return {};
        }
        if (error == ELOOP)
            return refused(QStringLiteral("its symbolic links form a loop"));
        return refused(QStringLiteral("it cannot be reached (%1)").arg(systemError(error)));
    }
    if (!S_ISREG(st.st_mode)) {
        struct stat link {
        };
        const bool isLink = ::lstat(native.constData(), &link) == 0 && S_ISLNK(link.st_mode);
        return refused(notRegular(st.st_mode, isLink ? finalTarget(native) : QString()));
    }
    return sizedRegularFile(st, maxBytes);
}

FileCheck checkReadableFile(const QString& path, qint64 maxBytes)
{
    const FileCheck check = checkRegularFile(path, maxBytes);
    if (check.state != FileCheck::Usable)
        return check;
    const int fd = openWithoutWaiting(QFile::encodeName(path));
    if (fd < 0)
        return refused(cannotRead(errno));
    const FileCheck opened = checkOpened(fd, maxBytes);
    ::close(fd);
    return opened;
}

FileCheck checkBeforeEngineOpens(const QString& path)
{
    return checkRegularFile(path, -1);
}

SmallFile readSmallFile(const QString& path, qint64 maxBytes)
{
    // Here a negative limit means the default one, not any size as in the checks, because the
    // whole content is held in memory.
    if (maxBytes < 0)
        maxBytes = kMaxSmallFileBytes;
    SmallFile file;
    // Refers to the FileCheck part of the result, so each assignment to check fills in what the
    // caller receives while bytes stays empty.
    FileCheck& check = file;
    check = checkRegularFile(path, maxBytes);
    if (check.state != FileCheck::Usable)
        return file;
    const int fd = openWithoutWaiting(QFile::encodeName(path));
    if (fd < 0) {
        check = refused(cannotRead(errno));
        return file;
    }
    const auto closeFile = qScopeGuard([fd] { ::close(fd); });
    check = checkOpened(fd, maxBytes);
    if (check.state != FileCheck::Usable)
        return file;
    // To the end, but never past the limit: the file may grow while it is read.
    QByteArray bytes(qsizetype(check.size) + 1, Qt::Uninitialized);
    // The buffer is one byte larger than the file: 10 bytes get room for 11, so after 10 are read
    // there is space for the read that returns 0 and ends the loop without growing.
    qsizetype got = 0;
    while (true) {
        if (got == bytes.size()) {
            if (got > maxBytes) {
                check = refused(QStringLiteral("it grew past the %1 it may have while it was read")
                                    .arg(sizeText(maxBytes)));
                return file;
            }
            // Doubling stops at maxBytes + 1. With a limit of 1048576, a buffer filled to 1048577
            // bytes proves that the file is too long.
            bytes.resize(qMin<qsizetype>(bytes.size() * 2, maxBytes + 1));
        }
        const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            check = refused(cannotRead(errno));
            return file;
        }
        if (n == 0)
            break;
        got += n;
    }
    bytes.truncate(got);
    file.bytes = bytes;
    // Replaces the size found by fstat, as the file may have grown or shrunk since.
    file.size = got;
    return file;
}

// Judges by the mode already in check; the path serves only the remedy, which is filled in either
// way. Mode 0640 leaves 040 after the mask and counts as shared, 0600 leaves 0.
SharedAccess checkOwnerOnly(const QString& path, const FileCheck& check)
{
    // The rule libpq applies to its password file: no access for group or others.
    return {(check.mode & (S_IRWXG | S_IRWXO)) != 0, QStringLiteral("chmod 600 %1").arg(path)};
}

WriteRoom checkWriteRoom(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    // AT_EACCESS tests the effective user, under whom a write would run. Other errors, such as a
    // missing file, do not count as read-only and go on to the disk test.
    if (::faccessat(AT_FDCWD, native.constData(), W_OK, AT_EACCESS) != 0 &&
        (errno == EROFS || errno == EACCES || errno == EPERM))
        return WriteRoom::ReadOnly;
    struct statvfs disk {
    };
    // Root may use the blocks kept back for it.
    if (::statvfs(native.constData(), &disk) == 0 &&
        (::geteuid() == 0 ? disk.f_bfree : disk.f_bavail) == 0)
        return WriteRoom::DiskFull;
    return WriteRoom::Writable;
}

} // namespace platform
