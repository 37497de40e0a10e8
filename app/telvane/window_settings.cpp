#include "app/telvane/window_settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <mutex>
#include <thread>

#include "app/telvane/atomic_file.h"
#include "app/telvane/window_text.h"
#include "protocol/protocol_catalogue.h"

// Resources live in a static library: registered by name before first use.
static void Register_window_resources() {
    Q_INIT_RESOURCE(window);
}

void Window_resources_init() {
    static std::once_flag once;
    std::call_once(once, Register_window_resources);
}

namespace {

constexpr char kWhatsNewResource[] = ":/telvane/KVQ_SW2_R6_Whats_new.txt";

// Beside "Remember keys" until the secret storage has answered.
constexpr char kWaitingForStorage[] = "waiting for the secret storage";

// One message for the files that could not be read or written (verb).
TMessage File_problems_message(const std::vector<TFileProblem>& problems, const char* verb) {
    TMessage m;
    m.caption = QString::fromLatin1(kMessageCaption);
    for (const TFileProblem& p : problems) {
        m.html +=
            QStringLiteral(
                "<p><b><FONT color=\"#FF0000\">%1 could not be %2.</FONT></b></p>"
                "<p>%3</p>")
                .arg(p.what.toHtmlEscaped(), QString::fromLatin1(verb), p.why.toHtmlEscaped());
    }
    m.buttons = {{QStringLiteral("OK"), mrOK}};
    return m;
}

}  // namespace

TWindowSettings::TWindowSettings(TWindowOutlet& out, TSystem_record& system, QString working_dir,
                                 QString key_presets_file, std::shared_ptr<TKeyStore> key_store)
    : out_(out),
      system_(system),
      working_dir_(std::move(working_dir)),
      key_presets_file_(std::move(key_presets_file)),
      key_store_(key_store ? std::move(key_store)
                           : std::shared_ptr<TKeyStore>(std::make_shared<TKeyStorage>())) {
    Window_resources_init();
}

TWindowSettings::~TWindowSettings() = default;

QString TWindowSettings::File_path(const char* file_name) const {
    return QDir(working_dir_).filePath(QString::fromLatin1(file_name));
}

// --- Start-up ----------------------------------------------------------------------------

void TWindowSettings::Startup_problem(const QString& what, const QString& why,
                                      const QString& consequence) {
    TFileProblem p{what, why + (why.endsWith(u'.') ? QStringLiteral(" ") : QStringLiteral(". ")) +
                             consequence};
    Write_to_stderr(QStringLiteral("%1 could not be read. %2").arg(p.what, p.why));
    startup_problems_.push_back(std::move(p));
}

void TWindowSettings::Show_startup_problems() {
    if (startup_problems_.empty() || out_.quiet) return;
    out_.Show_message(File_problems_message(startup_problems_, "read"));
}

void TWindowSettings::Load_whats_new() {
    const QString path = File_path(kWhatsNewFileName);
    // The program ships the file; a working directory without it, or with the
    // text of another version (after an upgrade), gets the program's text.
    // Something else in its place (a folder, a named pipe) is left as it is.
    QFile resource(QString::fromLatin1(kWhatsNewResource));
    QByteArray text;
    if (resource.open(QIODevice::ReadOnly)) {
        const QByteArray shipped = resource.readAll();
        const TFileRead current = Read_regular_file(path, &text, nullptr);
        if (current == TFileRead::Missing || (current == TFileRead::Read && text != shipped))
            Write_file_atomically(path, shipped, nullptr);
    }
    out_.view.whats_new.clear();
    if (Read_regular_file(path, &text, nullptr) == TFileRead::Read)
        out_.view.whats_new = Text_from_file_bytes(text);
    out_.Changed(vpWhatsNew);
}

void TWindowSettings::Load_settings() {
    const QString path = File_path(kSettings_file_name);
    QString error;
    if (!settings_.Load(path, &error)) {
        settings_unreadable_ = true;
        settings_error_ = error;
        Startup_problem(QString::fromLatin1(kSettings_file_name), error,
                        QStringLiteral("The program runs with the default settings and leaves "
                                       "the file as it is."));
    }
    TForm1View& view = out_.view;
    view.start_maximized = settings_.Start_maximized();
    // A number outside the countries counts as the first country.
    system_.last_used_protocol_number = settings_.Last_used_protocol_number();
    system_.Remember_user_defined_keys = settings_.Remember_user_keys();
    view.place = settings_.Window_place();
    // The keys come when the secret storage answers (Ask_for_keys); until
    // then none is kept, and nothing is written back.
    system_.User_defined_AK.clear();
    system_.User_defined_DK.clear();
    loaded_AK_.clear();
    loaded_DK_.clear();
    view.key_panel.keys_can_be_kept = false;
    view.key_panel.keys_note = QString::fromLatin1(kWaitingForStorage);
    view.key_panel.keys_note_tip = QStringLiteral(
        "The desktop's secret storage has not answered yet. Keys entered now are used; "
        "stored keys do not replace them.");
    out_.Changed(vpWindowState);
}

void TWindowSettings::Load_protocols() {
    // A missing file is created with the default content; a short or
    // unreadable one keeps the default content where it lacks records.
    QString error;
    protocols_file_.Load(File_path(kProtocols_file_name), &error);
    if (protocols_file_.Unreadable()) {
        // Written over, the file would lose every country's choice.
        protocols_unreadable_ = true;
        protocols_error_ = error;
        Startup_problem(QString::fromLatin1(kProtocols_file_name), error,
                        QStringLiteral("Every country starts on its default version, and the "
                                       "file is left as it is: versions chosen now are not kept."));
    }
    system_.protocols_table = protocols_file_.Table();
    // Record i belongs to country i. A country record that names another
    // country (a damaged or hand-edited file) would make choosing that
    // country write into a record that is not its own; it starts over.
    const TProtocols_table defaults = Default_protocols_table();
    for (int i = 0; i < kCountryCount; ++i) {
        protocol_version_type& r = system_.protocols_table[i];
        if (r.CC != i) {
            r.CC = defaults[i].CC;
            r.VER = defaults[i].VER;
        }
    }
}

void TWindowSettings::Load_key_presets() {
    TKeyPanelView& panel = out_.view.key_panel;
    presets_ = Key_presets_load(key_presets_file_.toStdString());
    for (const auto& info : KEY_PRESET_BUTTONS) {
        TPresetButtonView& b = panel.presets[info.preset];
        const T_key_preset_button& p = presets_[info.preset];
        b.caption =
            QString::fromLatin1(info.caption.data(), static_cast<qsizetype>(info.caption.size()));
        b.enabled = p.enabled;
        b.tooltip = QString::fromStdString(p.reason);
    }
    out_.Changed(vpPresets);
    panel.cb_Remember_keys = system_.Remember_user_defined_keys;
    out_.Changed(vpKeyPanel);
}

void TWindowSettings::Ask_for_keys() {
    std::shared_ptr<TKeyStore> store = key_store_;
    const TSettingsFile settings = settings_;
    std::weak_ptr<bool> alive = alive_;
    TWindowSettings* self = this;
    std::thread([store, settings, alive, self] {
        const TStartupKeys keys = Key_persistence_load(*store, settings);
        QCoreApplication* app = QCoreApplication::instance();
        if (app == nullptr) return;
        // Handed to the main thread, where this object lives and dies.
        QMetaObject::invokeMethod(
            app,
            [alive, self, keys] {
                if (alive.lock()) self->Keys_read(keys);
            },
            Qt::QueuedConnection);
    }).detach();
}

void TWindowSettings::Keys_read(const TStartupKeys& keys) {
    if (keys_answered_ || saved_) return;
    keys_answered_ = true;
    const std::string ak = keys.User_defined_AK.toLatin1().toStdString();
    const std::string dk = keys.User_defined_DK.toLatin1().toStdString();
    // The loaded keys are what the storage holds: a key the user gave in
    // the meantime differs from it and is saved at shutdown.
    loaded_AK_ = ak;
    loaded_DK_ = dk;
    TKeyPanelView& panel = out_.view.key_panel;
    panel.keys_can_be_kept = keys.Storage_available;
    panel.keys_note = keys.Storage_note;
    panel.keys_note_tip = keys.Storage_error;
    if (!ak_given_) system_.User_defined_AK = ak;
    if (!dk_given_) system_.User_defined_DK = dk;
    if (system_.Remember_user_defined_keys && !(ak_given_ && dk_given_)) {
        if (!ak_given_) aes_.On_AK_edit_change(system_.User_defined_AK);
        if (!dk_given_) aes_.On_DK_edit_change(system_.User_defined_DK);
        Check_keys();
    }
    out_.Changed(vpKeyPanel);
}

// --- Shutdown -------------------------------------------------------------------------------

void TWindowSettings::Report_save_problems(const std::vector<TFileProblem>& problems) {
    if (problems.empty()) return;
    if (out_.quiet) {
        for (const TFileProblem& p : problems)
            Write_to_stderr(QStringLiteral("%1 could not be written. %2").arg(p.what, p.why));
        return;
    }
    out_.Show_message(File_problems_message(problems, "written"));
}

bool TWindowSettings::Save_settings(QString* error) {
    if (settings_unreadable_) {
        // Written over, the file would lose every line that could not be read.
        *error = QStringLiteral("It could not be read at start-up (%1), so it was left as it was.")
                     .arg(settings_error_);
        return false;
    }
    return settings_.Save(File_path(kSettings_file_name), error);
}

void TWindowSettings::Make_settings_file() {
    if (settings_unreadable_ || QFileInfo::exists(File_path(kSettings_file_name))) return;
    QString error;
    if (!Save_settings(&error))
        Report_save_problems({{QString::fromLatin1(kSettings_file_name), error}});
}

std::vector<TFileProblem> TWindowSettings::Save_all(const std::optional<TWindowPlace>& place) {
    saved_ = true;
    std::vector<TFileProblem> problems;

    // 1. Settings, with the keys going to the secret storage.
    settings_.Set_last_used_protocol_number(system_.last_used_protocol_number);
    if (place) settings_.Set_window_place(*place);
    // Keys go back only when start-up could read the storage: otherwise the
    // keys held now may lack one the storage has, and writing them would
    // remove it.
    const TKeyPanelView& panel = out_.view.key_panel;
    TKeySaveResult keys;
    if (panel.keys_can_be_kept) {
        keys = Key_persistence_save(*key_store_, QString::fromStdString(system_.User_defined_AK),
                                    QString::fromStdString(system_.User_defined_DK), settings_);
    } else {
        keys.Error = panel.keys_note;
    }
    const bool keys_changed =
        system_.User_defined_AK != loaded_AK_ || system_.User_defined_DK != loaded_DK_;
    if (!keys.Saved && keys_changed) {
        // Keys entered in this run are lost with the program; say so.
        problems.push_back({QStringLiteral("The keys"), keys.Error});
    }
    QString error;
    if (!Save_settings(&error))
        problems.push_back({QString::fromLatin1(kSettings_file_name), error});

    // 2. Protocol choice.
    const QString protocols_name = QString::fromLatin1(kProtocols_file_name);
    protocols_file_.Table() = system_.protocols_table;
    if (protocols_unreadable_) {
        problems.push_back(
            {protocols_name,
             QStringLiteral("It could not be read at start-up (%1), so it was left as it was.")
                 .arg(protocols_error_)});
    } else if (!protocols_file_.Save(File_path(kProtocols_file_name), &error)) {
        problems.push_back({protocols_name, error});
    }
    return problems;
}

// --- "Decryption" page ---------------------------------------------------------------------------

void TWindowSettings::Check_keys() {
    const TKey_page_view before = aes_.View();
    const TKey_check_result r = aes_.On_Check_Keys(before.ak_text, before.dk_text);
    if (r.User_defined_AK) system_.User_defined_AK = *r.User_defined_AK;
    if (r.User_defined_DK) system_.User_defined_DK = *r.User_defined_DK;
    // The keys are checked whatever the protocol; a plain one does not use them.
    TKeyPanelView& panel = out_.view.key_panel;
    panel.key_check_note.clear();
    if (system_.Encryption_type == no_enctryption) {
        panel.key_check_note =
            Text_from_tables(Utils_mode_name(system_.DSMR_mode)) +
            QStringLiteral(
                " sends plain text: this protocol needs no keys. Keys are used by the "
                "encrypted protocols of LU and AT.");
    }
    out_.Changed(vpKeyPanel);
}

void TWindowSettings::Clear_key_check_note() {
    if (out_.view.key_panel.key_check_note.isEmpty()) return;
    out_.view.key_panel.key_check_note.clear();
    out_.Changed(vpKeyPanel);
}

void TWindowSettings::AK_changed(const QString& text) {
    if (!keys_answered_) ak_given_ = true;
    aes_.On_AK_edit_change(text.toLatin1().toStdString());
    out_.Changed(vpKeyPanel);
}

void TWindowSettings::DK_changed(const QString& text) {
    if (!keys_answered_) dk_given_ = true;
    aes_.On_DK_edit_change(text.toLatin1().toStdString());
    out_.Changed(vpKeyPanel);
}

void TWindowSettings::Preset_clicked(int preset) {
    if (preset < 0 || preset >= static_cast<int>(KEY_PRESET_BUTTONS.size())) return;
    const T_key_preset_button& p = presets_[static_cast<T_key_preset>(preset)];
    if (!p.enabled) return;
    if (!keys_answered_) ak_given_ = dk_given_ = true;
    aes_.On_preset_keys(p.ak_text, p.dk_text);
    out_.Changed(vpKeyPanel);
}

void TWindowSettings::Remember_keys_clicked(bool checked) {
    system_.Remember_user_defined_keys = checked;
    out_.view.key_panel.cb_Remember_keys = checked;
    out_.Changed(vpKeyPanel);
    // Written at once, so the choice holds even if the program does not end normally.
    settings_.Set_remember_user_keys(checked);
    QString error;
    if (!Save_settings(&error))
        Report_save_problems({{QString::fromLatin1(kSettings_file_name), error}});
}
