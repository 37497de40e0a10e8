// The controller of the main window TForm1: it owns the system record, the
// settings, the timers and the core objects (the telegram check with its
// tables and grid, the frame assembly, the key store, the dashboard) and
// decides what every element of the window shows. It holds no widget: the
// window renders the values below and hands its events to the handlers.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/telvane/key_storage.h"
#include "app/telvane/protocols_file.h"
#include "app/telvane/settings_file.h"
#include "app/telvane/system_record.h"
#include "app/telvane/update_check.h"
#include "common/types.h"
#include "dashboard/dashboard.h"
#include "decrypt/decrypt_diagnostics.h"
#include "decrypt/key_presets.h"
#include "decrypt/zt_aes_encryption.h"
#include "links/d2xx_unit.h"
#include "links/file_replay.h"
#include "links/frame_assembly.h"
#include "links/live_input.h"
#include "links/link_set.h"
#include "links/radio_link.h"
#include "links/usb_link.h"
#include "protocol/obis_table.h"
#include "protocol/protocol_catalogue.h"
#include "protocol/results_grid.h"
#include "protocol/telegram_check.h"
#include "telegram/line_dispatcher.h"
#include "telegram/p1_parsed_data.h"

// --- Values the window shows ---------------------------------------------------

// Pages of AdvOfficePager1, in their order.
enum TPage : int {
    pgConnection = 0,
    pgP1_frame = 1,
    pgParser = 2,
    pgElectricity_data = 3,
    pgMbus_data = 4,
    pgDecryption = 5,
    pgUpdate = 6,
};
inline constexpr std::array<const char*, 7> kPageCaptions = {
    "Connection", "P1 frame", "Parser", "Electricity data", "mBus data", "Decryption", "Update"};

// Parts of the view, as flags of View_changed.
enum TViewPart : std::uint32_t {
    vpCaption = 1u << 0,
    vpWindowState = 1u << 1,
    vpPage = 1u << 2,
    vpCountries = 1u << 3,
    vpVersions = 1u << 4,
    vpKeyPanel = 1u << 5,  // indicators, key edits, Luxmetering labels, remember box
    vpSwitch = 1u << 6,
    vpProgress = 1u << 7,     // position only, every progress tick
    vpProgressBar = 1u << 8,  // shown or hidden, maximum
    vpMemo2 = 1u << 9,
    vpMemo1 = 1u << 10,
    vpParseButton = 1u << 11,
    vpColumns = 1u << 12,  // column widths
    vpDetail = 1u << 13,   // detail panel
    vpWhatsNew = 1u << 14,
    vpPresets = 1u << 15,
    vpUpdateProgress = 1u << 16,
    vpLastFrame = 1u << 17,      // the last encrypted frame ("Decryption" page)
    vpFrameNote = 1u << 18,      // the note and the input hint of the "P1 frame" page
    vpDetect = 1u << 19,         // the reason line of "Detect"
    vpVersionNotice = 1u << 20,  // the version-line notice (status bar, "Parser" page)
    vpGridSource = 1u << 21,     // which protocol and telegram the grid's rows belong to
    vpStartHint = 1u << 22,      // the hint of the "Connection" page at the first start
};

// A pick list with rich-text items (asc_Protocol_countries, asc_Protocol).
struct TRichListView {
    QString header;
    QStringList captions;  // drawn at font size 0: not seen
    QStringList items;     // markup
    QString footer;
    int selected = -1;
};

struct TPresetButtonView {
    QString caption;
    bool enabled = false;
    QString tooltip;  // why a button is disabled; names no key
};

struct TKeyPanelView {
    // Indicator group and the elements a protocol shows or hides.
    bool gb_decryption_keys = true;
    bool aShape2 = true;
    bool aShape3 = true;
    bool le_GAK2 = true;
    bool lb_LUX_key_info = false;
    bool lb_LUXmetering_AK_key = false;
    QString lb_LUXmetering_AK_key_text;
    // "Remember keys", and whether a key entered now can be kept at all.
    bool cb_Remember_keys = false;
    bool keys_can_be_kept = true;
    QString keys_note;      // beside "Remember keys" while keys cannot be kept
    QString keys_note_tip;  // why
    // What the last "Check Keys" has to add: that the chosen protocol needs
    // no keys. Cleared by a protocol change.
    QString key_check_note;
    std::array<TPresetButtonView, KEY_PRESET_BUTTONS.size()> presets;
};

// The last encrypted frame, from a link or given on the "P1 frame" page.
struct TLastFrameView {
    bool any = false;  // a frame has been given or received
    QString source;    // "USB cable", "radio receiver", "pasted text", "file frame.bin"
    QString title;     // system title, hexadecimal and as text when printable
    QString counter;   // frame counter, hexadecimal and decimal
    QString length;
    bool decrypted = false;
    QString state;   // "Decrypted" / "Not decrypted"
    QString reason;  // why not, one cause per line; empty after a decryption
    QString counts;  // frames decrypted and failed since reading started
};

struct TForm1View {
    QString caption;
    bool start_maximized = false;
    // The place the window had in the run before; when known it wins over
    // start_maximized.
    std::optional<TWindowPlace> place;
    int page = pgConnection;
    TRichListView countries;
    TRichListView versions;
    TKeyPanelView key_panel;
    bool switch_on = false;
    bool switch_enabled = false;
    std::array<QString, kStatusPanels> status_panels;
    // What a panel's text means, as its tooltip.
    std::array<QString, kStatusPanels> status_tips;
    // Why the reading switch cannot be used, as its tooltip while disabled.
    QString switch_disabled_tip;
    // "Parser" page, above the grid: which protocol and which telegram the
    // rows belong to; empty before the first check.
    QString grid_source;
    // "Connection" page at the first start: how to begin; empty otherwise.
    QString start_hint;
    int progress_position = 0;
    int progress_max = 1000;
    bool progress_visible = false;
    QString memo2;
    bool memo2_read_only = false;
    // Download of an update's files: bytes so far and in all; 0 in all: none running.
    qint64 update_received = 0;
    qint64 update_total = 0;
    bool parse_button_visible = true;
    QString whats_new;
    // "P1 frame" page: a line about the last text or file given (an error
    // in red), where in Memo2 an error lies (line and column from 1; 0: none),
    // and what Memo2 takes with the chosen protocol.
    QString frame_note;
    bool frame_note_error = false;
    int memo2_error_line = 0;
    int memo2_error_column = 0;
    QString memo2_hint;
    TLastFrameView last_frame;
    // Why "Detect" chose what it chose, or why it chose nothing.
    QString detect_reason;
    // A telegram names another version than the chosen protocol expects;
    // empty when there is nothing to say.
    QString version_notice;
};

// "Other inputs" on the "Connection" page: any serial port, a network
// stream, a capture or recording file.
enum class TOtherInput { None, Serial, Network, File };
inline constexpr char kSerialLineTexts[2][16] = {"115200 8N1", "9600 7E1"};
inline constexpr int kReplayFast = 0;   // cb_Replay_pace: as fast as possible
inline constexpr int kReplayPaced = 1;  // at the recorded pace

struct TOtherInputsView {
    TOtherInput open = TOtherInput::None;
    // Serial ports: one item per port (name and description), the selected
    // port's details, the path field, the line settings.
    QStringList serial_items;
    int serial_selected = -1;
    QString serial_details;
    QString serial_path;
    int serial_line = 0;
    QString serial_status;
    // Network.
    QString net_host;
    QString net_port;
    QString net_status;
    // Files: the demo recording first, then the files opened in this run.
    QStringList file_items;
    int file_selected = 0;
    int replay_pace = kReplayFast;
    bool replay_paused = false;
    QString replay_position;  // "Telegram N of M"
    QString file_status;
    // "Record...": the file being written, or the last outcome.
    bool recording = false;
    QString record_status;
};

// The shared message dialog MD1: a caption, an HTML text and buttons, each
// returning its result code.
enum TModalResult : int { mrNone = 0, mrOK = 1, mrCancel = 2, mrYes = 6, mrNo = 7 };
struct TMessageButton {
    QString caption;
    int result = mrOK;
};
struct TMessage {
    QString caption;
    QString html;
    std::vector<TMessageButton> buttons;
};

inline constexpr char kMessageCaption[] = "Telvane Application";
inline constexpr char kWhatsNewFileName[] = "KVQ_SW2_R6_Whats_new.txt";
inline constexpr char kDetectNoTelegramText[] =
    "No telegram yet: receive one, or paste one on the \"P1 frame\" page, then press "
    "\"Detect\"; the protocol stays as it is.";
inline constexpr char kDetectNoTelegramInMemo2Text[] =
    "The text on the \"P1 frame\" page is no telegram (it needs a \"/\" and a \"!\"); "
    "the protocol stays as it is.";
inline constexpr char kKeysRefusedText[] =
    "<p><b><FONT color=\"#FF0000\"> Please check the encryption keys. </p><p></p><p></p>";

// Caption of the window: this text and the program's short version.
inline constexpr char kCaptionPrefix[] = "(KVQ-SW2) Telvane ver ";
inline constexpr std::size_t kProgramVersionMax = 21;

// Sounds the window plays.
inline constexpr char kSound_power_on[] = "power_on";
inline constexpr char kSound_Activity_beep[] = "Activity_beep";
inline constexpr char kSound_Negativebeep[] = "Negativebeep";

// One timer of the window. Its ticks come from a QTimer, or only from the
// caller when the controller runs without real timers (tests drive them).
class TWindowTimer {
  public:
    void Setup(QObject* owner, const char* name, int interval_ms, bool run_real_timer,
               std::function<void()> tick);
    // A timer whose ticks are counted by the clock: its QTimer wakes every
    // wake_ms and hands over the ticks of interval_ms that have passed since
    // the last wake (every one of them, so no time is lost). A fast tick costs
    // a wake-up each; this keeps its count without the wake-ups.
    void Setup_counted(QObject* owner, const char* name, int interval_ms, int wake_ms,
                       bool run_real_timer, std::function<void(int ticks)> ticks);
    bool Enabled() const { return enabled_; }
    void Set_enabled(bool on);
    int Interval() const { return interval_; }
    const QString& Name() const { return name_; }

  private:
    QTimer* timer_ = nullptr;  // null without real timers
    QString name_;
    int interval_ = 0;
    bool enabled_ = false;
    // Counted timers: ticks handed over since the timer was switched on.
    QElapsedTimer since_enabled_;
    qint64 ticks_handed_ = 0;
};

struct TForm1Options {
    // Where the program keeps its files; bare file names are resolved here.
    QString working_dir;
    // The preset key pairs of the "Decryption" page.
    QString key_presets_file;
    // The secret storage for the keys; null: the desktop's (TKeyStorage).
    std::shared_ptr<TKeyStore> key_store;
    // Local wall-clock time; null: the system clock.
    std::function<TDateTime()> clock;
    // False: no QTimer runs; the tests call the tick handlers themselves.
    bool run_timers = true;
    // The meter links' platform parts; null: the real ones (FTDI cables
    // through libftdi1, serial ports through Qt).
    std::shared_ptr<TD2xxBackend> usb_backend;
    std::shared_ptr<TSerialPortList> serial_ports;
    std::shared_ptr<TRadioPort> radio_port;
    // The demo recording listed first in the "Files" group.
    QString demo_recording = QStringLiteral(":/telvane/demo.rec");
};

// Why the window closes.
enum class TCloseCause : std::uint8_t {
    User,     // the user closed it: files that cannot be saved are shown in MD1
    Session,  // a signal or the end of the desktop session: nothing waits for an
              // answer, files that cannot be saved are reported on standard error
};

// A file (or the keys) that could not be read or written, and why.
struct TFileProblem {
    QString what;
    QString why;
};

class TForm1Controller : public QObject {
    Q_OBJECT

  public:
    explicit TForm1Controller(TForm1Options options, QObject* parent = nullptr);
    ~TForm1Controller() override;

    // --- Start-up and shutdown
    // FormCreate: the start-up sequence, before the window is shown.
    void Init_form();
    // FormClose: the shutdown sequence; runs once. Every file that can be
    // saved is saved and the links are closed whatever fails; then the files
    // that could not be written are reported: in one MD1 for a close the
    // user started, on standard error for one that nobody waits on. Returns
    // true when everything was saved.
    bool Close_form(TCloseCause cause = TCloseCause::User);
    // The program is being ended from outside (a signal, the end of the
    // session): from now on no message waits for an answer; each goes to
    // standard error instead.
    void Session_ending() { quiet_ = true; }
    bool Quiet() const { return quiet_; }
    // Files that start-up found in a state it could not use (not a regular
    // file, unreadable), in plain text; each has gone to standard error.
    const std::vector<TFileProblem>& Startup_problems() const { return startup_problems_; }
    // Shows them in one MD1, once the window is up.
    void Show_startup_problems();

    // --- What the window shows
    const TForm1View& View() const { return view_; }
    const TResultsGrid& Grid() const { return grid_; }
    const TDetailPanel& Detail() const { return grid_.detail; }
    const TKey_page_view& Key_page() const { return aes_.View(); }
    const TDashboard& Dashboard() const { return dashboard_; }

    // The secret storage has answered the start-up's question for the keys
    // (asked in the background, so the window does not wait for it).
    bool Keys_answered() const { return keys_answered_; }
    // The window's place as it is closed; kept at shutdown.
    void Set_window_place(const TWindowPlace& place) { window_place_ = place; }

    // MD1 is the window's; without one every message answers with its first
    // button. Once the program is ended from outside (Quiet) a message goes
    // to standard error as plain text and answers mrNone.
    void Set_message_dialog(std::function<int(const TMessage&)> dialog) {
        message_dialog_ = std::move(dialog);
    }
    int Show_message(const TMessage& message);

    // --- Window events
    void Slider_read_P1StateChanged(bool on);
    void asc_Protocol_countriesItemClick(int ItemIndex);
    void asc_ProtocolItemClick(int ItemIndex);
    // The user brought a page to the front.
    void Page_shown(int page);
    // "Parse P1 frame": checks Memo2's text as a received telegram. With an
    // encrypted protocol a text that does not begin with "/" is an encrypted
    // frame in hexadecimal digits: it is decrypted with the keys of the
    // "Decryption" page and its telegram checked.
    void Button_Parse_P1_frame_Click(const QString& memo2_text);
    // "Open frame file...": the chosen file into Memo2 and checked as by
    // "Parse P1 frame"; with an encrypted protocol a binary file is the frame
    // itself, a text file its hexadecimal digits.
    void Open_frame_file(const QString& path);
    // "Detect": checks the last received or pasted telegram against every
    // protocol (as telvane-check --protocol auto) and chooses the best one
    // through the lists' handlers. memo2_text: what Memo2 holds now.
    void Button_Detect_Click(const QString& memo2_text);
    // "Parser" page.
    void Button_Reset_CRC_counters_Click();
    void Column_check_box_Click(int column, bool checked);
    void Grid_column_resized(int column, int width);
    void Grid_cell_Click(int row);
    // "Decryption" page.
    void Button14Click();  // "Check Keys"
    void le_GAK2Change(const QString& text);
    void le_GUEK2Change(const QString& text);
    void Key_preset_Click(int preset);
    void cb_Remember_keysClick(bool checked);
    // "Update" page: "Check for update".
    void Button1Click();
    TUpdateCheck& Update_check() { return update_check_; }

    // --- Timers and their ticks
    TWindowTimer Timer2_parser;
    TWindowTimer Timer4_P1_USB_data;
    TWindowTimer Timer5_QOV_search;
    TWindowTimer Timer6_progress_bar;
    void Timer2_parserTimer();
    void Timer4_P1_USB_dataTimer();
    void Timer5_QOV_searchTimer();
    void Timer6_progress_barTimer();
    // `ticks` progress ticks at once (the real timer's wake-up).
    void Progress_ticks(int ticks);

    // --- Links. The "Connection" page renders their views and hands its
    // events to their handlers; they ask the window for what they need
    // through the controller.
    TUsbLink& Usb_link() { return *usb_link_; }
    TRadioLink& Radio_link() { return *radio_link_; }
    // The hexadecimal text of Memo1, made when it is asked for (the view is hidden).
    QString Memo1_text() const;

    // A link has opened: the reading switch may be used.
    void Link_opened();
    // The open link has closed: reading off through the switch's off branch,
    // the switch off and disabled.
    void Link_closed();
    // --- "Other inputs"
    const TOtherInputsView& Other_view() const { return other_; }
    void Serial_refresh_Click();
    void Serial_item_selected(int index);
    void Serial_line_changed(int index);
    // Opens the path given, or the selected port when it is empty.
    void Serial_open_Click(const QString& path);
    void Net_open_Click(const QString& host, const QString& port);
    // "Open capture...", a file dropped on the window or named at start.
    void Open_capture(const QString& path);
    void File_item_Click(int index);  // opens a listed file
    void Replay_pause_Click();
    void Replay_pace_changed(int index);
    // Close, and the replay's Stop: closes the open other input.
    void Other_close_Click();
    // "Record...": writes what the open input receives into a recording;
    // an empty path stops the recording.
    void Record_Click(const QString& path);
    // A replay is running as fast as possible (not paused, not paced).
    bool Replay_fast_running() const;
    // Telegrams the replay has handed over.
    std::int64_t Replay_handed() const { return replay_handed_; }

    // A stand-in for a cable: hands a chunk to the frame assembly's USB path
    // as the USB poll does with what it has read (while reading is off the
    // poll discards it).
    void Fake_link_chunk(QByteArrayView chunk);

    // --- State the Parts name
    const TSystem_record& System_data() const { return System_data_; }
    bool Reading_P1_USB_allowed() const { return Reading_P1_USB_allowed_; }
    std::int32_t progress2() const { return progress2_; }
    std::int32_t Max_progress() const { return Max_progress_; }
    bool QOV_connected() const { return radio_link_->QOV_connected() || other_qov_; }
    const TFrameAssembly& Assembly() const { return assembly_; }
    const TTelegramCheck& Check() const { return check_; }
    const QString& Program_version() const { return Program_version_; }
    const TDB_protocols& DB_protocols() const { return DB_protocols_; }
    QString File_path(const char* file_name) const;

  signals:
    // Parts of the view (TViewPart flags) that changed.
    void View_changed(std::uint32_t parts);
    void Status_panel_changed(int panel);
    // The grid's cells changed; rows were added when its row count is now
    // above old_row_count.
    void Grid_changed(int old_row_count);
    void Play_sound(const QString& name);
    // The views of the meter links (Usb_link().View(), Radio_link().View()).
    void Usb_view_changed();
    void Radio_view_changed();
    void Other_view_changed();
    // After a check that asks for it, the dashboard has new values: the
    // "Electricity data" and "mBus data" pages and the power trend take them here.
    void Dashboard_updated(const TDashboardView& view, const TPowerTrend& trend);

  private:
    void Changed(std::uint32_t parts) { emit View_changed(parts); }
    void Set_status_panel(int panel, const QString& text);
    void Set_page(int page);
    void Set_progress2(std::int32_t value);
    void Fill_versions(cc_country_type CC);
    // How a telegram came to be checked.
    enum class TCheckKind {
        Received,  // from a link: its first after reading starts may be cut
        Given,     // pasted or opened by the user: whole
        Again,     // the one on the page, checked with another protocol
    };
    // The telegram check of one telegram, as received or from Memo2;
    // input: how it came (plain text, or decrypted from frames of that kind).
    void Check_telegram(std::string_view telegram, T_encryptions input, TCheckKind kind);
    // Memo2's text or a file's, with a plain protocol: every telegram in it,
    // in order; the page says when none or several were found.
    void Check_given_text(const QByteArray& text, const QString& name);
    void Show_grid_source();
    // The start-up's question to the secret storage, and its answer.
    void Ask_for_keys();
    void Keys_read(const TStartupKeys& keys);
    void Give_version_notice();
    void Clear_version_notices();
    // Encrypted frames given on the "P1 frame" page and seen on the links.
    bool Encrypted_protocol() const;
    void Show_memo2_hint();
    void Set_frame_note(const QString& text, bool error, int line = 0, int column = 0);
    void Check_frame_text(const QByteArray& utf8_text, const QString& source,
                          const QString& file_name);
    void Check_frame_bytes(std::span<const std::uint8_t> bytes, const QString& source);
    void Frame_seen(const TEncryptedFrame& f, const QString& source);
    // Bytes in which the reader found no complete frame.
    void Show_unframed(std::span<const std::uint8_t> bytes, const QString& source);
    void Show_frame_counts();
    void Copy_check_status();
    void Reading_off();
    void Set_reading(bool on);
    void Radio_chunk(std::string_view chunk);
    // "Other inputs".
    void Other_changed() { emit Other_view_changed(); }
    void Load_other_settings();
    void Other_opened(TOtherInput kind, const QString& source);
    void Other_close(bool quiet);
    void Other_chunk(std::string_view chunk);
    void Other_break();
    void Net_state_changed();
    void Replay_step();
    void Replay_schedule();
    void Replay_finished();
    void Error_message(const QString& text);
    void Record_chunk(std::string_view chunk);
    void Refuse_reading();
    void Apply_mode_preparation(std::int32_t mode);
    void Load_settings();
    void Load_protocols();
    void Load_whats_new();
    void Restore_protocol();
    void Startup_problem(const QString& what, const QString& why, const QString& consequence);
    // Files that could not be written: one MD1, or standard error when quiet.
    void Report_save_problems(const std::vector<TFileProblem>& problems);
    bool Save_settings(QString* error);
    void Show_update_message(const TUpdateMessage& message, TUpdateAnswer* answer = nullptr);
    void Update_check_finished(const TUpdateCheckResult& result);
    void Update_download_finished(const TUpdateDownloadResult& result);
    TDateTime Now() const { return clock_(); }

    TForm1Options options_;
    std::function<TDateTime()> clock_;
    std::shared_ptr<TKeyStore> key_store_;
    TSettingsFile VL_;
    TProtocolsFile protocols_file_;
    TUpdateCheck update_check_;
    // The keys as start-up found them: a failed save loses only what changed.
    std::string loaded_AK_;
    std::string loaded_DK_;
    bool keys_answered_ = false;
    // Keys the user gave before the storage answered: the stored ones do
    // not overwrite them.
    bool ak_given_ = false;
    bool dk_given_ = false;
    // Lives as long as the controller; the storage's answer is dropped after.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::optional<TWindowPlace> window_place_;
    std::function<int(const TMessage&)> message_dialog_;

    TSystem_record System_data_;
    TDB_protocols DB_protocols_{};
    QString Program_version_;
    T_key_presets presets_;

    // Core objects.
    TP1_parsed_data p1_parsed_data_;
    TObisTables obis_tables_;
    TLineDispatcher dispatcher_{p1_parsed_data_, obis_tables_};
    TResultsGrid grid_;
    TTelegramCheck check_;
    TFrameAssembly assembly_;
    ZT_AES_Encryption aes_;
    TDashboard dashboard_;
    // Why encrypted frames fail; a frame given on the "P1 frame" page is
    // judged on its own, with a reader of its own.
    TDecryptDiagnostics diagnostics_{{}, TDecryptAdvice::Window};
    TFrameAssembly frame_reader_;
    QString live_source_;  // the link whose bytes the assembly takes now
    std::int64_t frames_decrypted_ = 0;
    std::int64_t frames_failed_ = 0;
    bool reading_started_ = false;  // since start-up
    // How the telegram the grid shows (last_telegram_) came, and when.
    bool grid_telegram_given_ = false;
    std::int32_t grid_telegram_number_ = 0;
    TDateTime grid_telegram_time_ = 0;

    // Meter links, and the set that closes the others when one opens.
    class TLinkHosts;
    class TInputMember;
    TLinkSet link_set_;
    std::unique_ptr<TInputMember> usb_member_;
    std::unique_ptr<TInputMember> radio_member_;
    std::unique_ptr<TInputMember> serial_member_;
    std::unique_ptr<TInputMember> net_member_;
    std::unique_ptr<TInputMember> file_member_;
    TOtherInputsView other_;
    std::vector<TSerialPortEntry> serial_ports_found_;
    std::unique_ptr<class TQtSerialInput> serial_input_;
    std::unique_ptr<class TQtNetInput> net_input_;
    QString other_name_;  // the open serial port or network address
    // A serial or network input (or a paced replay) has been opened: the
    // progress runs to 16 s as for the radio receiver; cleared by the cable's Open.
    bool other_qov_ = false;
    // The file replay.
    std::unique_ptr<TFileReplay> replay_;
    QFile replay_file_;
    QString replay_name_;
    QStringList file_paths_;  // the paths of other_.file_items
    QTimer* replay_timer_ = nullptr;
    std::int64_t replay_total_ = 0;
    std::int64_t replay_handed_ = 0;
    QElapsedTimer replay_clock_;
    double replay_first_time_ = 0;
    double replay_last_time_ = 0;
    qint64 replay_base_ms_ = 0;
    bool replay_clock_started_ = false;
    // "Record...".
    std::unique_ptr<TRecorder> recorder_;
    std::shared_ptr<TD2xxBackend> usb_backend_;
    std::shared_ptr<TSerialPortList> serial_ports_;
    std::shared_ptr<TRadioPort> radio_port_;
    std::unique_ptr<TLinkHosts> link_hosts_;
    std::unique_ptr<TUsbLink> usb_link_;
    std::unique_ptr<TCOM_port_search> port_search_;
    std::unique_ptr<TRadioLink> radio_link_;

    // Control state.
    bool Reading_P1_USB_allowed_ = false;
    std::int32_t progress2_ = 0;
    std::int32_t Max_progress_ = 1000;
    bool time_in_UTC_ = true;
    // The settings file exists but could not be read: it is never written
    // over, so nothing of it is lost.
    bool settings_unreadable_ = false;
    QString settings_error_;
    // The same for the protocol choice.
    bool protocols_unreadable_ = false;
    QString protocols_error_;
    std::vector<TFileProblem> startup_problems_;
    bool quiet_ = false;
    bool initialised_ = false;
    bool closed_ = false;

    // The last checked telegram and how it came, for "Detect".
    std::string last_telegram_;
    T_encryptions last_telegram_input_ = no_enctryption;
    // The versions the notice has been given for, in notice_mode_.
    std::int32_t notice_mode_ = -1;
    std::vector<std::string> notices_given_;

    TForm1View view_;
};

// One input of the link set, its parts given by the controller.
class TForm1Controller::TInputMember : public TLinkSetMember {
  public:
    std::function<bool(const TLinkSetMember& opener)> closed_by;
    std::function<void()> close;
    std::function<void(const TLinkSetMember& other)> other_opened;
    std::function<void(const TLinkSetMember& other)> other_closed;

    bool Closed_by(const TLinkSetMember& opener) const override { return closed_by(opener); }
    void Run_close() override { close(); }
    void Other_opened(const TLinkSetMember& other) override {
        if (other_opened) other_opened(other);
    }
    void Other_closed(const TLinkSetMember& other) override {
        if (other_closed) other_closed(other);
    }
};
