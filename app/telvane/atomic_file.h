// Reading the window's files without being stopped by what lies in their
// place, and replacing a file only with a complete new one.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <limits>

enum class TFileRead : std::uint8_t {
    Read,     // the file's bytes were read
    Missing,  // nothing of that name exists
    Failed,   // something exists but could not be read as a file
};

// Reads (at most max_bytes of) the regular file at path. Anything else of that
// name (a folder, a named pipe, a device) is not opened for reading, so a
// pipe without a writer cannot hold the program up; it counts as Failed, as
// does a file that cannot be opened or read. On Failed, *error (when given)
// says why, naming the file.
TFileRead Read_regular_file(const QString& path, QByteArray* data, QString* error,
                            qint64 max_bytes = std::numeric_limits<qint64>::max());

// Writes data to a temporary file in the folder of path, flushes it to the
// disk and lets it take the place of path in one rename. A full disk, a
// folder without write permission or a crash therefore leaves either the old
// file or the new one, never a part of either. On failure the result is false
// and *error (when given) says what went wrong, naming the file.
bool Write_file_atomically(const QString& path, const QByteArray& data, QString* error);
