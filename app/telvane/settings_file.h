// The settings file "KVQ_config.ini": name=value lines, no sections.
//
// The file is written in the encoding it was read in: Latin-1 without a
// byte-order mark (also for a new file), UTF-8 or UTF-16 with their mark
// kept. Every byte the program does not change comes back as it was read:
// lines it does not know, each line's own line break (CR LF, CR or LF), a
// last line without a line break and the odd last byte of a UTF-16 file.
// Lines the program adds end with CR LF.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

inline constexpr char kSettings_file_name[] = "KVQ_config.ini";

// Names of the settings the program reads.
inline constexpr char kSetting_Start_maximized[] = "Start_maximized";
inline constexpr char kSetting_Last_used_protocol_number[] = "Last_used_protocol_number";
inline constexpr char kSetting_Remember_user_keys[] = "Remember_user_keys";
inline constexpr char kSetting_User_GAK[] = "User_GAK";
inline constexpr char kSetting_User_GUDK[] = "User_GUDK";
inline constexpr char kSetting_Update_URL[] = "Update_URL";
inline constexpr char kSetting_Window_left[] = "Window_left";
inline constexpr char kSetting_Window_top[] = "Window_top";
inline constexpr char kSetting_Window_width[] = "Window_width";
inline constexpr char kSetting_Window_height[] = "Window_height";
inline constexpr char kSetting_Window_maximized[] = "Window_maximized";

// Where the window stood when it was closed: its normal place (left, top,
// size) and whether it was maximized.
struct TWindowPlace {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool maximized = false;
    bool operator==(const TWindowPlace&) const = default;
};

enum class TSettingsEncoding : std::uint8_t {
    Latin1,       // no byte-order mark
    Utf8_bom,     // EF BB BF
    Utf16le_bom,  // FF FE
    Utf16be_bom,  // FE FF
};

class TSettingsFile {
  public:
    // Reads the file. A missing file is not an error: the content is empty and
    // the file counts as new (Latin-1, created at the next Save). Only a
    // regular file is opened: a folder or a named pipe in its place, like a
    // file that cannot be read, leaves the content empty, *error says why and
    // the result is false.
    bool Load(const QString& path, QString* error);

    // The value of the first line whose name (the text before the first "=")
    // equals name in any letter case: everything after that "=". nullopt when
    // no line has that name.
    std::optional<QString> Value(const QString& name) const;

    // Replaces the value of the first line of that name, in place and keeping
    // the name's spelling in the file, or appends name=value at the end. Line
    // breaks in value are dropped: a value is one line.
    void Set_value(const QString& name, const QString& value);

    // Removes every line of that name.
    void Remove(const QString& name);

    // Writes all lines to path, replacing the file only with a complete new
    // one: the text goes to a temporary file in the same folder, which then
    // takes the file's place. On failure the old file is untouched, the
    // result is false and *error says what went wrong.
    bool Save(const QString& path, QString* error) const;

    // The file existed when it was loaded.
    bool Existed() const { return m_existed; }
    TSettingsEncoding Encoding() const { return m_encoding; }
    // The lines as text, in order (for display and tests).
    QStringList Lines() const;

    // --- The program's settings ------------------------------------------------

    // A file without the line maximizes (its value reads as empty text, which
    // is not "0"); without any file the window starts in its designed size.
    bool Start_maximized() const;

    // The country list index last used, read as an integer (invalid text
    // reads as 0); a value outside 0 to 6 counts as 0.
    std::int32_t Last_used_protocol_number() const;
    void Set_last_used_protocol_number(std::int32_t number);

    // Only the value 1 means true.
    bool Remember_user_keys() const;
    void Set_remember_user_keys(bool remember);

    // The window's place in the run before: the Window_... lines, when all
    // five are there and the size is a number above 0; nullopt otherwise.
    // Start_maximized is only read, never written; these lines win over it.
    std::optional<TWindowPlace> Window_place() const;
    void Set_window_place(const TWindowPlace& place);

    // The address of the update information file; empty when the line is
    // missing or blank. There is no built-in address.
    QString Update_URL() const;

  private:
    struct TLine {
        QByteArray Raw;    // the bytes as read, line break excluded
        QByteArray Break;  // the line break as read (CR LF, CR, LF or none)
        QString Text;      // Raw decoded
        bool Changed = false;
    };

    std::vector<TLine> m_lines;
    QByteArray m_tail;  // the odd last byte of a UTF-16 file
    TSettingsEncoding m_encoding = TSettingsEncoding::Latin1;
    bool m_existed = false;

    static QString Name_of(const QString& line);
    std::vector<TLine>::const_iterator Find(const QString& name) const;
};
