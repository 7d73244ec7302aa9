#pragma once

#include <QByteArray>
#include <QString>

namespace platform
{

// Configuration and settings files are small regular files. Anything else a path can lead to
// (a named pipe, a device, a folder, a loop of links) is refused before it is opened, so that
// reading can neither wait for a writer nor go on without end.
inline constexpr qint64 kMaxSmallFileBytes = 1024 * 1024;

struct FileCheck {
    enum State { Missing, Usable, Refused };
    State state = Missing;
    // Why the file is refused, as a clause: "it is a named pipe (FIFO), not a regular file".
    QString problem;
    qint64 size = 0;
    unsigned mode = 0; // permission bits of the file
};

// What the path leads to, links followed, without opening it. maxBytes < 0: any size.
FileCheck checkRegularFile(const QString& path, qint64 maxBytes = kMaxSmallFileBytes);

// checkRegularFile, then opens the file without waiting (a pipe put in its place meanwhile is
// still refused) to make sure that it can be read.
FileCheck checkReadableFile(const QString& path, qint64 maxBytes = -1);

// What a database file must be before an engine opens it: a regular file, found by a stat (on
// POSIX, opening and closing it here would drop the locks that this process's other connections
// hold on it); on Windows also one that opens, as the engine retries a refused open for more than
// a second before it gives up. Why the engine could not open it is checkReadableFile's to tell.
FileCheck checkBeforeEngineOpens(const QString& path);

struct SmallFile : FileCheck {
    QByteArray bytes;
};
// The whole file when it is a readable regular file of at most maxBytes.
SmallFile readSmallFile(const QString& path, qint64 maxBytes = kMaxSmallFileBytes);

// Whether an account other than the file's owner (and, on Windows, the administrators and the
// system, who can take any file anyway) has any access to a file that checkRegularFile found
// usable; with the step that takes the access away, for a message.
struct SharedAccess {
    bool othersHaveAccess = false;
    QString remedy; // what to do, such as "chmod 600 FILE"
};
SharedAccess checkOwnerOnly(const QString& path, const FileCheck& check);

// Whether a file can take a write now: it, its folder or its disk may be read-only, or its disk
// full.
enum class WriteRoom { Writable, ReadOnly, DiskFull };
WriteRoom checkWriteRoom(const QString& path);

} // namespace platform
