// The controller of the main window TForm1: it owns the system record, the
// timers, the reading switch, the protocol choice and the meter links, and
// the parts each concern lives in: settings and keys (TWindowSettings), the
// meter links (TWindowLinks), the check and the dashboard (TWindowCheck), the
// update check (TWindowUpdate).
// It decides what every element of the window shows and holds no widget: the
// window renders the view and hands its events to the handlers.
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

#include "app/telvane/system_record.h"
#include "app/telvane/session_controller.h"
#include "app/telvane/window_check.h"
#include "app/telvane/window_links.h"
#include "app/telvane/window_settings.h"
#include "app/telvane/window_update.h"
#include "app/telvane/window_view.h"
#include "common/types.h"
#include "dashboard/dashboard.h"
#include "decrypt/zt_aes_encryption.h"
#include "links/d2xx_unit.h"
#include "links/file_replay.h"
#include "links/frame_assembly.h"
#include "links/link_set.h"
#include "links/live_input.h"
#include "links/radio_link.h"
#include "links/usb_link.h"
#include "protocol/protocol_catalogue.h"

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
    void Session_ending() { outlet_->quiet = true; }
    bool Quiet() const { return outlet_->quiet; }
    // Files that start-up found in a state it could not use (not a regular
    // file, unreadable), in plain text; each has gone to standard error.
    const std::vector<TFileProblem>& Startup_problems() const {
        return settings_->Startup_problems();
    }
    // Shows them in one MD1, once the window is up.
    void Show_startup_problems();

    // --- What the window shows
    const TForm1View& View() const { return view_; }
    const TResultsGrid& Grid() const { return checking_->Session().grid; }
    // How the window shows the grid: its columns, cell styles and detail panel.
    const TGridLook& Grid_look() const { return checking_->Look(); }
    const TDetailPanel& Detail() const { return Grid_look().detail; }
    const TKey_page_view& Key_page() const { return settings_->Keys().View(); }
    const TDashboard& Dashboard() const { return checking_->Dashboard(); }

    // The secret storage has answered the start-up's question for the keys
    // (asked in the background, so the window does not wait for it).
    bool Keys_answered() const { return settings_->Keys_answered(); }
    // The window's place as it is closed; kept at shutdown.
    void Set_window_place(const TWindowPlace& place) { window_place_ = place; }

    // MD1 is the window's; without one every message answers with its first
    // button. Once the program is ended from outside (Quiet) a message goes
    // to standard error as plain text and answers mrNone.
    void Set_message_dialog(std::function<int(const TMessage&)> dialog) {
        outlet_->dialog = std::move(dialog);
    }
    int Show_message(const TMessage& message) { return outlet_->Show_message(message); }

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
    TUpdateCheck& Update_check() { return update_->Update_check(); }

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
    TUsbLink& Usb_link() { return links_->Usb_link(); }
    TRadioLink& Radio_link() { return links_->Radio_link(); }
    // The hexadecimal text of Memo1, made when it is asked for (the view is hidden).
    QString Memo1_text() const;

    // A link has opened: the reading switch may be used.
    void Link_opened();
    // The open link has closed: reading off through the switch's off branch,
    // the switch off and disabled.
    void Link_closed();
    // --- "Other inputs"
    const TOtherInputsView& Other_view() const { return links_->Other_view(); }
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
    bool Replay_fast_running() const { return links_->Replay_fast_running(); }
    // Telegrams the replay has handed over.
    std::int64_t Replay_handed() const { return links_->Replay_handed(); }

    // A stand-in for a cable: hands a chunk to the frame assembly's USB path
    // as the USB poll does with what it has read (while reading is off the
    // poll discards it).
    void Fake_link_chunk(QByteArrayView chunk);

    // --- State the Parts name
    const TSystem_record& System_data() const { return System_data_; }
    bool Reading_P1_USB_allowed() const { return Reading_P1_USB_allowed_; }
    std::int32_t progress2() const { return progress2_; }
    std::int32_t Max_progress() const { return Max_progress_; }
    bool QOV_connected() const { return links_->QOV_connected(); }
    const TFrameAssembly& Assembly() const { return links_->Assembly(); }
    const TTelegramCheck& Check() const { return checking_->Session().check; }
    const QString& Program_version() const { return Program_version_; }
    const TDB_protocols& DB_protocols() const { return DB_protocols_; }
    QString File_path(const char* file_name) const { return settings_->File_path(file_name); }
    // The parts, each of which a test can make alone.
    TWindowSettings& Settings_part() { return *settings_; }
    TWindowCheck& Check_part() { return *checking_; }
    TWindowLinks& Links_part() { return *links_; }

    // --- The session, "Save results...", "Save report..." (TSessionController)
    TSessionController& Session_part() { return *session_; }
    const TSessionFigures& Session_figures() const { return session_->Figures(); }
    // "Save results...": by the file name's ending, the grid's telegram as
    // telvane-check --csv (".csv") or --json (".json") writes it, or the
    // session's telegrams as a recording (".rec"). False with a message in
    // MD1 naming the file and the reason; no part of the file is left then.
    bool Save_results(const QString& path);
    // The session report's HTML; extra_html: the window's own pictures.
    std::string Report_html(const std::string& extra_html) const;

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
    class TOutlet;
    class TReading;
    void Changed(std::uint32_t parts) { emit View_changed(parts); }
    void Set_status_panel(int panel, const QString& text) {
        outlet_->Set_status_panel(panel, text);
    }
    void Set_page(int page) { outlet_->Set_page(page); }
    void Set_progress2(std::int32_t value);
    void Fill_versions(cc_country_type CC);
    void Reading_off();
    void Set_reading(bool on);
    void Refuse_reading();
    void Apply_mode_preparation(std::int32_t mode);
    void Restore_protocol();

    TForm1Options options_;
    std::function<TDateTime()> clock_;
    // The window's side of the parts; view_ is its view.
    std::unique_ptr<TWindowOutlet> outlet_;
    TForm1View& view_;
    std::optional<TWindowPlace> window_place_;
    TSystem_record System_data_;
    TDB_protocols DB_protocols_{};
    QString Program_version_;

    // The parts.
    std::unique_ptr<TWindowSettings> settings_;
    std::unique_ptr<TWindowCheck> checking_;
    std::unique_ptr<TWindowUpdate> update_;

    std::unique_ptr<TReading> reading_;
    std::unique_ptr<TWindowLinks> links_;
    std::unique_ptr<TSessionController> session_;
    void Setup_session();

    // Control state.
    bool Reading_P1_USB_allowed_ = false;
    std::int32_t progress2_ = 0;
    std::int32_t Max_progress_ = 1000;
    bool initialised_ = false;
    bool closed_ = false;
};
