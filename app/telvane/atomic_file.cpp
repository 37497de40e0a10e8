#include "app/telvane/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QSaveFile>
#include <algorithm>
#include <cerrno>
#include <cstring>

TFileRead Read_regular_file(const QString& path, QByteArray* data, QString* error,
                            qint64 max_bytes) {
    data->clear();
    auto fail = [&](const QString& why) {
        if (error) *error = QStringLiteral("Cannot read %1: %2").arg(path, why);
        return TFileRead::Failed;
    };
    const QByteArray name = QFile::encodeName(path);
    // O_NONBLOCK: opening a named pipe does not wait for a writer; the type
    // is then checked on what was opened, so nothing can be swapped in between.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT) return TFileRead::Missing;
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const bool folder = S_ISDIR(st.st_mode);
        ::close(fd);
        return fail(folder ? QStringLiteral("it is a folder, not a file")
                           : QStringLiteral("it is not a regular file"));
    }
    QByteArray bytes;
    char buffer[4096];
    while (bytes.size() < max_bytes) {
        const auto want = static_cast<std::size_t>(
            std::min<qint64>(static_cast<qint64>(sizeof buffer), max_bytes - bytes.size()));
        const ssize_t n = ::read(fd, buffer, want);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int e = errno;
            ::close(fd);
            return fail(QString::fromLocal8Bit(std::strerror(e)));
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<qsizetype>(n));
    }
    ::close(fd);
    *data = std::move(bytes);
    return TFileRead::Read;
}

bool Write_file_atomically(const QString& path, const QByteArray& data, QString* error) {
    QSaveFile file(path);
    // Never write the target in place when no temporary file can be made.
    file.setDirectWriteFallback(false);
    auto fail = [&](const QString& why) {
        if (error) *error = QStringLiteral("Cannot write %1: %2").arg(path, why);
        file.cancelWriting();
        return false;
    };
    if (!file.open(QIODevice::WriteOnly)) return fail(file.errorString());
    if (file.write(data) != data.size()) return fail(file.errorString());
    // commit() syncs the temporary file to the disk before the rename.
    if (!file.commit()) {
        if (error) *error = QStringLiteral("Cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}
