// Something in the place of a file the window expects: a folder, a named
// pipe without a writer, or a file this user may not read.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QString>

namespace qt_test {

enum class TOddFile { Folder, Fifo, No_read_permission };

// Makes it at path. Returns an empty text, or why this user cannot have it
// (permissions do not stop root): the test then skips.
inline QString Make_odd_file(const QString& path, TOddFile kind) {
    switch (kind) {
        case TOddFile::Folder:
            return QDir().mkpath(path) ? QString() : QStringLiteral("cannot make the folder");
        case TOddFile::Fifo:
            return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0
                       ? QString()
                       : QStringLiteral("cannot make the pipe");
        case TOddFile::No_read_permission: {
            if (::geteuid() == 0) return QStringLiteral("root reads files of any mode");
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly) || f.write("Colour=blue\r\n") < 0)
                return QStringLiteral("cannot make the file");
            f.close();
            return QFile::setPermissions(path, QFile::WriteOwner)
                       ? QString()
                       : QStringLiteral("cannot take the read permission away");
        }
    }
    return {};
}

// The kind of what is at path now, to show it was left as it was.
inline QString Kind_of(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return QStringLiteral("missing");
    if (S_ISDIR(st.st_mode)) return QStringLiteral("folder");
    if (S_ISFIFO(st.st_mode)) return QStringLiteral("fifo");
    if (S_ISREG(st.st_mode)) return QStringLiteral("file");
    return QStringLiteral("other");
}

}  // namespace qt_test
