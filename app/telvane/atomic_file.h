// Replacing a file only with a complete new one.
#pragma once

#include <QByteArray>
#include <QString>

// Writes data to a temporary file in the folder of path, flushes it to the
// disk and lets it take the place of path in one rename. A full disk, a
// folder without write permission or a crash therefore leaves either the old
// file or the new one, never a part of either. On failure the result is false
// and *error (when given) says what went wrong, naming the file.
bool Write_file_atomically(const QString& path, const QByteArray& data, QString* error);
