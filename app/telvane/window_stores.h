// What the window keeps between runs, as the controller uses it: the settings
// file "KVQ_config.ini", the protocol-choice file "protocols.bin" and the
// platform's protected secret storage for the two keys.
//
// The controller reaches the three through the small interfaces below; the
// implementations behind them are interchangeable (the tests use an
// in-memory secret storage).
#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "app/telvane/system_record.h"

inline constexpr char kSettingsFileName[] = "KVQ_config.ini";
inline constexpr char kProtocolsFileName[] = "protocols.bin";
inline constexpr char kWhatsNewFileName[] = "KVQ_SW2_R6_Whats_new.txt";

// Names in the settings file and in the secret storage.
inline constexpr char kSetting_Start_maximized[] = "Start_maximized";
inline constexpr char kSetting_Last_used_protocol_number[] = "Last_used_protocol_number";
inline constexpr char kSetting_Remember_user_keys[] = "Remember_user_keys";
inline constexpr char kSetting_User_GAK[] = "User_GAK";
inline constexpr char kSetting_User_GUDK[] = "User_GUDK";
inline constexpr char kSetting_Update_URL[] = "Update_URL";

// The settings list VL: name=value lines kept in their order, with lines of
// other names untouched; names compare without regard to letter case.
class TWindowSettings {
  public:
    virtual ~TWindowSettings() = default;
    // Replaces the lines by those of the file. False (and *error set) when
    // the file cannot be read.
    virtual bool Load(const QString& path, QString* error) = 0;
    // Everything after the first "=" of the first line with that name.
    virtual std::optional<QString> Value(const QString& name) const = 0;
    // Replaces the value of the line in place, or appends name=value.
    virtual void Set_value(const QString& name, const QString& value) = 0;
    // Drops every line of that name.
    virtual void Remove(const QString& name) = 0;
    // Writes the lines (CR LF after each) in the encoding the file was read
    // in; the old file is replaced only by a complete new one.
    virtual bool Save(const QString& path, QString* error) const = 0;
};
std::unique_ptr<TWindowSettings> Make_window_settings();

// "protocols.bin": 21 records of 8 bytes. Reading takes the first 21 records;
// a shorter file keeps the given content for the records it lacks.
bool Read_protocols_file(const QString& path, TProtocols_table& table, QString* error);
// Replaced only by a complete new file.
bool Write_protocols_file(const QString& path, const TProtocols_table& table, QString* error);

// The protected secret storage of the current user.
class TSecretStore {
  public:
    virtual ~TSecretStore() = default;
    // Whether a secret service answers at all.
    virtual bool Available() = 0;
    // The entry's value; nullopt when there is none or it cannot be read.
    virtual std::optional<QString> Read(const QString& name) = 0;
    // True only when the storage has taken the value.
    virtual bool Write(const QString& name, const QString& value) = 0;
    // True when the entry is gone (or never was).
    virtual bool Remove(const QString& name) = 0;
};
std::unique_ptr<TSecretStore> Make_platform_secret_store();

// --- The key rules of start-up and shutdown --------------------------------------

struct TStoredKeys {
    std::string AK;  // User_GAK
    std::string DK;  // User_GUDK
};

// A key comes from the secret storage; when the storage holds none, from the
// settings line of the same name.
TStoredKeys Restore_keys(TSecretStore& store, const TWindowSettings& settings);
// Both keys into the secret storage (an empty key removes its entry). A key
// line of the settings is dropped only once the storage has taken that key,
// so a key is never lost when no secret service answers; the program itself
// never writes a key line.
void Store_keys(TSecretStore& store, TWindowSettings& settings, const TStoredKeys& keys);
