// Where the window program finds the files it ships and keeps its own.
#pragma once

#include <QString>

// The command-line option that keeps the window's files in User_data_dir()
// instead of the directory the program is started in (the menu entry uses it).
inline constexpr char kUserDataOption[] = "user-data";

// A file shipped with the program (the key presets): beside the program in
// the build folder, or under share/telvane of the installation prefix
// (program_dir is its bin/). When neither exists, the installed place, so
// that a message about the missing file names where it belongs.
QString Shipped_file_path(const QString& program_dir, const QString& file_name);

// The working directory of --user-data: telvane in the user's data
// directory ($XDG_DATA_HOME, by default ~/.local/share). Not created here.
QString User_data_dir();
