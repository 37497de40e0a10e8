// The window's settings and keys: the settings file, the protocol choice
// file, the "What's new" text, the keys in the desktop's secret storage and
// the "Decryption" page's key store and presets. Start-up reads them into the
// system record, shutdown writes them back; a file that could not be read at
// start-up is never written over.
#pragma once

#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/telvane/key_storage.h"
#include "app/telvane/protocols_file.h"
#include "app/telvane/settings_file.h"
#include "app/telvane/system_record.h"
#include "app/telvane/window_view.h"
#include "decrypt/key_presets.h"
#include "decrypt/zt_aes_encryption.h"

// A file (or the keys) that could not be read or written, and why.
struct TFileProblem {
    QString what;
    QString why;
};

// The window's files shipped inside the program (the "What's new" text, the
// demo recording), registered once.
void Window_resources_init();

class TWindowSettings {
  public:
    // working_dir: where the files are kept; key_store: the secret storage
    // (null: the desktop's).
    TWindowSettings(TWindowOutlet& out, TSystem_record& system, QString working_dir,
                    QString key_presets_file, std::shared_ptr<TKeyStore> key_store);
    ~TWindowSettings();
    TWindowSettings(const TWindowSettings&) = delete;
    TWindowSettings& operator=(const TWindowSettings&) = delete;

    // --- Start-up, in this order.
    void Load_whats_new();
    // The settings file into the system record and the view; the keys wait
    // for the secret storage.
    void Load_settings();
    // The protocol choice file into the system record.
    void Load_protocols();
    // The preset buttons and "Remember keys".
    void Load_key_presets();
    // Asks the secret storage for the keys in the background, so that the
    // window does not wait for it; Keys_read takes the answer.
    void Ask_for_keys();
    void Keys_read(const TStartupKeys& keys);
    bool Keys_answered() const { return keys_answered_; }
    // No settings file was there at start-up (and none that could not be read).
    bool First_start() const { return !settings_.Existed() && !settings_unreadable_; }

    // Files start-up found in a state it could not use, in plain text; each
    // has gone to standard error.
    const std::vector<TFileProblem>& Startup_problems() const { return startup_problems_; }
    void Show_startup_problems();

    // --- Shutdown: the settings with the window's place, the keys and the
    // protocol choice; returns what could not be written. The storage's
    // answer is dropped from now on.
    std::vector<TFileProblem> Save_all(const std::optional<TWindowPlace>& place);
    // Files that could not be written: one MD1, or standard error when quiet.
    void Report_save_problems(const std::vector<TFileProblem>& problems);
    // The settings file now; false with the reason when it was not written.
    bool Save_settings(QString* error);
    // Makes the settings file when there is none yet (the update check's
    // message names it); a failure is reported.
    void Make_settings_file();

    // --- "Decryption" page
    void Check_keys();  // "Check Keys"
    void AK_changed(const QString& text);
    void DK_changed(const QString& text);
    void Preset_clicked(int preset);
    void Remember_keys_clicked(bool checked);
    // A protocol was chosen: the note of the last key check named the one before.
    void Clear_key_check_note();

    ZT_AES_Encryption& Keys() { return aes_; }
    const ZT_AES_Encryption& Keys() const { return aes_; }
    TSettingsFile& Settings() { return settings_; }
    const QString& Working_dir() const { return working_dir_; }
    QString File_path(const char* file_name) const;

  private:
    void Startup_problem(const QString& what, const QString& why, const QString& consequence);

    TWindowOutlet& out_;
    TSystem_record& system_;
    QString working_dir_;
    QString key_presets_file_;
    std::shared_ptr<TKeyStore> key_store_;
    TSettingsFile settings_;
    TProtocolsFile protocols_file_;
    ZT_AES_Encryption aes_;
    T_key_presets presets_;
    // The keys as start-up found them: a failed save loses only what changed.
    std::string loaded_AK_;
    std::string loaded_DK_;
    bool keys_answered_ = false;
    // Keys the user gave before the storage answered: the stored ones do
    // not overwrite them.
    bool ak_given_ = false;
    bool dk_given_ = false;
    bool saved_ = false;
    // Lives as long as this object; the storage's answer is dropped after.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // The settings file exists but could not be read: it is never written
    // over, so nothing of it is lost.
    bool settings_unreadable_ = false;
    QString settings_error_;
    // The same for the protocol choice.
    bool protocols_unreadable_ = false;
    QString protocols_error_;
    std::vector<TFileProblem> startup_problems_;
};
