#include "app/telvane/atomic_file.h"

#include <QSaveFile>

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
