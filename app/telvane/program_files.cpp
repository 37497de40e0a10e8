/*
 * Locates files shipped with the program, first beside the executable and then under
 * ../share/telvane, and names the per-user data folder.
 */
#include "app/telvane/program_files.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

QString Shipped_file_path(const QString& program_dir, const QString& file_name) {
    const QDir dir(program_dir);
    const QString beside = dir.filePath(file_name);
    if (QFileInfo::exists(beside)) return beside;
    // cleanPath folds the "../" away, so the result reads as the prefix's share/telvane path, not
    // bin/../share.
    return QDir::cleanPath(dir.filePath(QStringLiteral("../share/telvane/") + file_name));
}

QString User_data_dir() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("telvane"));
}
