#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <stdexcept>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

// What a configuration path can lead to besides a small regular file, and what the program
// says of it (the clause after the file's name).
struct HostileFile {
    QString path;
    QString problem;
};

inline QStringList hostileKinds()
{
    return {"fifo",          "device", "link to a device", "folder", "link loop",
            "dangling link", "huge",   "unreadable"};
}

// Puts the kind of file at path (whose folder exists); "device" is /dev/zero itself.
inline HostileFile makeHostileFile(const QString& path, const QString& kind)
{
    const QByteArray native = QFile::encodeName(path);
    const auto must = [&](bool ok) {
        if (!ok)
            throw std::runtime_error(("cannot make a " + kind + " at " + path).toStdString());
    };
    if (kind == "fifo") {
        must(::mkfifo(native.constData(), 0600) == 0);
        return {path, "it is a named pipe (FIFO), not a regular file"};
    }
    if (kind == "device")
        return {"/dev/zero", "it is a character device, not a regular file"};
    if (kind == "link to a device") {
        must(QFile::link("/dev/zero", path));
        return {path, "it is a link to /dev/zero, which is a character device, not a regular file"};
    }
    if (kind == "folder") {
        must(QDir().mkpath(path));
        return {path, "it is a folder, not a file"};
    }
    if (kind == "link loop") {
        must(QFile::link(path + ".other", path) && QFile::link(path, path + ".other"));
        return {path, "its symbolic links form a loop"};
    }
    if (kind == "dangling link") {
        must(QFile::link(path + ".gone", path));
        return {path, "it is a symbolic link to " + path + ".gone, which does not exist"};
    }
    QFile file(path);
    must(file.open(QIODevice::WriteOnly));
    if (kind == "huge") {
        // One byte more than a configuration file may have, in lines a parser would take.
        const QByteArray line = "; " + QByteArray(61, 'x') + '\n';
        for (int i = 0; i < 16384; ++i)
            file.write(line);
        file.write("\n");
        file.close();
        return {path, "it is 1048577 bytes long, larger than the 1 MB it may have"};
    }
    if (kind == "unreadable") {
        file.write("[engine]\n");
        file.close();
        must(file.setPermissions({}));
        return {path, "it cannot be read (Permission denied)"};
    }
    throw std::runtime_error(("unknown kind " + kind).toStdString());
}

// While alive, this thread's file access is checked as an ordinary user would have it: root
// reads a file of mode 000 otherwise. Folders on the way must let others through.
class AsOrdinaryUser
{
public:
    AsOrdinaryUser()
    {
        if (::geteuid() != 0)
            return;
        ::setfsgid(65534);
        ::setfsuid(65534);
        m_switched = ::setfsuid(65534) == 65534;
    }
    ~AsOrdinaryUser()
    {
        if (::geteuid() == 0) {
            ::setfsuid(0);
            ::setfsgid(0);
        }
    }
    AsOrdinaryUser(const AsOrdinaryUser&) = delete;
    AsOrdinaryUser& operator=(const AsOrdinaryUser&) = delete;
    // Empty when file access is now that of an ordinary user.
    QString whyNot() const
    {
        return ::geteuid() != 0 || m_switched
                   ? QString()
                   : QStringLiteral("root cannot take an ordinary user's file access here");
    }

private:
    bool m_switched = false;
};

// Lets an ordinary user reach the files in the folder (a temporary folder is private).
inline void openToOthers(const QString& folder)
{
    QFile::setPermissions(folder, QFile::permissions(folder) | QFile::ExeOther | QFile::ReadOther |
                                      QFile::ExeGroup | QFile::ReadGroup);
}
