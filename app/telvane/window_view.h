// What the main window shows, as values: its pages, the parts of the view
// the controller tells the window about, the view itself, the message dialog
// MD1 and the texts and sounds of the window. The controller and its parts
// write these; the window renders them.
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "app/telvane/settings_file.h"
#include "app/telvane/status_texts.h"
#include "decrypt/key_presets.h"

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

struct TDashboardView;
struct TPowerTrend;

// What every part of the window controller needs of the window: the view it
// writes its values into, and the ways the window learns what changed and
// shows messages. The controller makes the one the window listens to; a
// test makes its own to drive a part alone.
class TWindowOutlet {
  public:
    virtual ~TWindowOutlet() = default;

    TForm1View view;
    // Set once the program is ended from outside: no message waits for an
    // answer, each goes to standard error instead.
    bool quiet = false;
    // MD1; without one every message answers with its first button.
    std::function<int(const TMessage&)> dialog;

    // Parts of the view (TViewPart flags) changed.
    virtual void Changed(std::uint32_t parts) = 0;
    virtual void Status_panel_changed(int panel) = 0;
    // The grid's cells changed; rows were added when its row count is now
    // above old_row_count.
    virtual void Grid_changed(int old_row_count) = 0;
    virtual void Dashboard_updated(const TDashboardView& view, const TPowerTrend& trend) = 0;
    virtual void Play_sound(const QString& name) = 0;

    // A status-bar panel's text, and with it its tooltip.
    void Set_status_panel(int panel, const QString& text);
    void Set_page(int page) {
        view.page = page;
        Changed(vpPage);
    }
    // MD1, or standard error as plain text when quiet (then mrNone).
    int Show_message(const TMessage& message);
    // One text in MD1 with an OK button; its line breaks kept.
    void Error_message(const QString& text);
};
