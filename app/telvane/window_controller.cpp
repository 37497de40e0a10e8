/*
 * Runs the telvane main window's logic without widgets. The constructor builds the parts in
 * dependency order: settings, the check (which needs the settings), the update check, then the
 * links (which need the check and a reading adapter). Each part reports through one outlet that
 * turns its calls into the controller's Qt signals, and all parts share System_data_ as the
 * protocol record. Widget events reach the parts through thin forwarding methods, while timers
 * drive polling, radio search, telegram pickup and the progress bar. Init_form must run once
 * before Close_form does anything, and each runs at most once.
 */
#include "app/telvane/window_controller.h"

#include <QCoreApplication>
#include <QLocale>
#include <algorithm>
#include <clocale>
#include <optional>

#include "app/telvane/form_layout.h"
#include "app/telvane/key_panel.h"
#include "app/telvane/protocol_lists.h"
#include "app/telvane/results_export.h"
#include "app/telvane/window_text.h"
#include "common/date_time.h"
#include "common/version.h"
#include "protocol/protocol_hints.h"
#include "session/session_report.h"

namespace {

// Headings for the two protocol lists; the constructor writes them into view_.countries.header and
// view_.versions.header.
constexpr char kHeaderCountries[] = "Please select country";
constexpr char kHeaderVersions[] = "Please select protocol version";

// The "Connection" page's line at the first start.
constexpr char kStartHint[] =
    "To begin: open a device below, open a capture or the demo recording in the "
    "\"Files\" group of \"Other inputs\", or paste a telegram on the \"P1 frame\" page and press "
    "\"Parse P1 frame\".";

// Tip shown while the reading switch is disabled; Init_form disables the switch, and only
// Link_opened enables it again.
constexpr char kSwitchDisabledTip[] =
    "Reading needs an open meter link: open a device on the \"Connection\" page first.";

// Every list caption, footer and text from the protocol tables passes through Text_from_tables
// before it reaches the view.
QString From_std(std::string_view s) {
    return Text_from_tables(s);
}

// The singular is used only for exactly 1, so 0 gives "0 findings".
QString Findings_text(std::int32_t n) {
    return n == 1 ? QStringLiteral("1 finding") : QStringLiteral("%1 findings").arg(n);
}

// The one line under "Detect": what was chosen and what put it before the
// candidate that came closest.
QString Detect_reason(const TAutoChoice& choice, bool already_chosen) {
    // For example, three findings with the mode already chosen gives "Detected <mode> (already
    // chosen): 3 findings in the telegram", followed by at most one clause from the switch below.
    QString text = QStringLiteral("Detected %1%2: %3 in the telegram")
                       .arg(Mode_name_text(choice.Choice.Mode),
                            already_chosen ? QStringLiteral(" (already chosen)") : QString(),
                            Findings_text(choice.Findings));
    // The runner-up's name is worked out even for TAutoEdge::Alone, where no clause uses it.
    const QString next = Mode_name_text(choice.Next_mode);
    // Alone adds nothing; each other case gives the reason the chosen candidate beat the
    // runner-up.
    switch (choice.Edge) {
        case TAutoEdge::Alone:
            break;
        case TAutoEdge::Fewer_findings:
            text +=
                QStringLiteral("; next best %1, %2").arg(next, Findings_text(choice.Next_findings));
            break;
        case TAutoEdge::Nearer_version:
            text += QStringLiteral("; as many as %1, whose version is further from the telegram's")
                        .arg(next);
            break;
        case TAutoEdge::Listed_earlier:
            text += QStringLiteral("; as many as %1, which comes later in the lists").arg(next);
            break;
        case TAutoEdge::Next_version_differs:
            text +=
                QStringLiteral("; as many as %1, whose version the telegram is not of").arg(next);
            break;
        case TAutoEdge::Next_expects_no_version:
            text +=
                QStringLiteral("; as many as %1, which expects no particular version").arg(next);
            break;
    }
    return text;
}

// The version of a country record, 0 when the record's index lies outside
// the country's list (a hand-edited file).
std::int32_t Version_in_list(const protocol_version_type& r) {
    // For example, a stored VER of 5 for a country with 3 versions, or a VER of -1, both give 0,
    // the first version.
    return r.VER >= 0 && r.VER < Utils_country_version_count(r.CC) ? r.VER : 0;
}

}  // namespace

// --- TWindowTimer -----------------------------------------------------------------

void TWindowTimer::Setup(QObject* owner, const char* name, int interval_ms, bool run_real_timer,
                         std::function<void()> tick) {
    // Without a real timer, Set_enabled still records enabled_, but nothing ever fires; the tick
    // is then never called.
    name_ = QString::fromLatin1(name);
    interval_ = interval_ms;
    if (run_real_timer) {
        // The QTimer is a child of owner, so Qt deletes it with the owner. Connecting with owner
        // as the context drops the connection when the owner goes.
        timer_ = new QTimer(owner);
        timer_->setObjectName(name_);
        timer_->setInterval(interval_ms);
        QObject::connect(timer_, &QTimer::timeout, owner, std::move(tick));
    }
}

void TWindowTimer::Setup_counted(QObject* owner, const char* name, int interval_ms, int wake_ms,
                                 bool run_real_timer, std::function<void(int ticks)> ticks) {
    // The timer wakes every wake_ms and passes on how many whole interval_ms ticks have passed
    // since it was enabled.
    name_ = QString::fromLatin1(name);
    interval_ = interval_ms;
    if (!run_real_timer) return;
    timer_ = new QTimer(owner);
    timer_->setObjectName(name_);
    timer_->setInterval(wake_ms);
    QObject::connect(timer_, &QTimer::timeout, owner, [this, ticks = std::move(ticks)] {
        // Counted from the moment the timer was switched on, so the part of
        // a tick that has passed at a wake-up is not lost.
        const qint64 total = since_enabled_.elapsed() / interval_;
        const qint64 due = total - ticks_handed_;
        if (due <= 0) return;
        ticks_handed_ = total;
        // The count is capped at 2^20 so the int cast cannot overflow after a long stall.
        ticks(static_cast<int>(std::min<qint64>(due, 1 << 20)));
    });
}

// Enabling an already enabled timer changes nothing, so the tick count is not restarted.
void TWindowTimer::Set_enabled(bool on) {
    if (enabled_ == on) return;
    enabled_ = on;
    if (timer_ == nullptr) return;
    if (on) {
        // The elapsed clock and ticks_handed_ restart together; otherwise, the first wake after
        // re-enabling would hand out the ticks from before the timer was switched off.
        since_enabled_.start();
        ticks_handed_ = 0;
        timer_->start();
    } else {
        timer_->stop();
    }
}

// --- The window's side of the parts ------------------------------------------------

class TForm1Controller::TOutlet : public TWindowOutlet {
  public:
    // Forwards each outlet call from the parts to the controller signal of the same name.
    explicit TOutlet(TForm1Controller& c) : c_(c) {}

    void Changed(std::uint32_t parts) override { emit c_.View_changed(parts); }
    void Status_panel_changed(int panel) override { emit c_.Status_panel_changed(panel); }
    void Grid_changed(int old_row_count) override { emit c_.Grid_changed(old_row_count); }
    void Dashboard_updated(const TDashboardView& view, const TPowerTrend& trend) override {
        emit c_.Dashboard_updated(view, trend);
    }
    void Play_sound(const QString& name) override { emit c_.Play_sound(name); }

  private:
    TForm1Controller& c_;
};

// The links' view of the controller. It lets them read and flip the reading flag, switch the poll
// and search timers, and report link and view changes.
class TForm1Controller::TReading : public TLinkReading {
  public:
    explicit TReading(TForm1Controller& c) : c_(c) {}

    // This is Reading_P1_USB_allowed_, which only Set_reading writes.
    bool Reading() const override { return c_.Reading_P1_USB_allowed_; }
    void Switch_reading(bool on) override { c_.Slider_read_P1StateChanged(on); }
    void Refuse_reading() override { c_.Refuse_reading(); }
    void Link_opened() override { c_.Link_opened(); }
    void Link_closed() override { c_.Link_closed(); }
    void Set_poll_timer(bool on) override { c_.Timer4_P1_USB_data.Set_enabled(on); }
    void Set_search_timer(bool on) override { c_.Timer5_QOV_search.Set_enabled(on); }
    void Progress_range_changed() override {
        // Same rule as in Slider_read_P1StateChanged: the range is 1600 ticks with a QOV
        // connection and 1000 without, at 10 ms per tick.
        c_.Max_progress_ = c_.QOV_connected() ? 1600 : 1000;
        c_.view_.progress_max = c_.Max_progress_;
        c_.Changed(vpProgressBar);
    }
    void Usb_view_changed() override { emit c_.Usb_view_changed(); }
    void Radio_view_changed() override { emit c_.Radio_view_changed(); }
    void Other_view_changed() override { emit c_.Other_view_changed(); }

  private:
    TForm1Controller& c_;
};

// --- TForm1Controller ---------------------------------------------------------------

TForm1Controller::TForm1Controller(TForm1Options options, QObject* parent)
    : QObject(parent),
      options_(std::move(options)),
      clock_(options_.clock ? options_.clock : [] { return NowLocal(); }),
      outlet_(std::make_unique<TOutlet>(*this)),
      view_(outlet_->view) {
    // The order matters: settings_ needs the outlet and System_data_, checking_ needs settings_,
    // and links_ needs reading_ and checking_. Setup_session comes last because its
    // telegram_checked callback uses links_.
    setObjectName(QStringLiteral("Form1_controller"));
    settings_ = std::make_unique<TWindowSettings>(*outlet_, System_data_, options_.working_dir,
                                                  options_.key_presets_file, options_.key_store);
    checking_ = std::make_unique<TWindowCheck>(*outlet_, System_data_, *settings_, clock_);
    // Each telegram that arrives sets the progress bar back to 0, so the bar measures time since
    // the last telegram.
    checking_->telegram_arrived = [this] { Set_progress2(0); };
    update_ = std::make_unique<TWindowUpdate>(*outlet_, *settings_);
    Timer2_parser.Setup(this, "Timer2_parser", 250, options_.run_timers,
                        [this] { Timer2_parserTimer(); });
    Timer4_P1_USB_data.Setup(this, "Timer4_P1_USB_data", 100, options_.run_timers,
                             [this] { Timer4_P1_USB_dataTimer(); });
    Timer5_QOV_search.Setup(this, "Timer5_QOV_search", 500, options_.run_timers,
                            [this] { Timer5_QOV_searchTimer(); });
    // The progress counts 10 ms ticks; waking 25 times a second to count
    // them keeps an idle window nearly free of CPU time.
    Timer6_progress_bar.Setup_counted(this, "Timer6_progress_bar", 10, 40, options_.run_timers,
                                      [this](int ticks) { Progress_ticks(ticks); });
    reading_ = std::make_unique<TReading>(*this);
    links_ = std::make_unique<TWindowLinks>(
        *outlet_, *reading_, System_data_, *settings_, *checking_,
        TLinkPlatform{options_.usb_backend, options_.serial_ports, options_.radio_port,
                      options_.demo_recording, options_.run_timers});
    Setup_session();

    view_.countries.header = QString::fromLatin1(kHeaderCountries);
    view_.versions.header = QString::fromLatin1(kHeaderVersions);
}

// The other parts are destroyed after the constructor body's members in reverse declaration order,
// which is after links_ has already been released here.
TForm1Controller::~TForm1Controller() {
    // The links go before the parts they report to.
    links_.reset();
}

void TForm1Controller::Page_shown(int page) {
    view_.page = page;
}

// --- Start-up ----------------------------------------------------------------------------

void TForm1Controller::Init_form() {
    // Guards against a second start-up. Close_form also checks this flag and does nothing before
    // start-up.
    if (initialised_) return;
    initialised_ = true;

    // 1. "." as decimal separator, whatever the user's locale says.
    std::setlocale(LC_NUMERIC, "C");
    QLocale::setDefault(QLocale::c());

    // 2. Version and caption.
    Program_version_ = QString::fromStdString(getVersion_short()).left(kProgramVersionMax);
    view_.caption = QString::fromLatin1(kCaptionPrefix) + Program_version_;
    Changed(vpCaption);

    // 3. MD1 is bound by the window; the update check reads its address
    // from the settings when it is asked.

    // 4. "What's new".
    settings_->Load_whats_new();

    // 5. The first page.
    Set_page(pgConnection);

    // 6. Mode names.
    Utils_fill_DB_protocols(DB_protocols_);

    // 7. Settings.
    settings_->Load_settings();

    // The links' own settings are read after the main settings file.
    links_->Load_other_settings();

    // 8. Protocol-choice file.
    settings_->Load_protocols();

    // 9. Protocol restore.
    Restore_protocol();

    // 10. Link views: the radio side (its device list cleared, and with it
    // the radio accumulator); the USB side follows with its scan (13).
    Set_status_panel(7, {});
    // Clears status panel 7, which Progress_ticks fills with kToastText when no telegram arrives
    // in time.
    links_->Start_up_radio();
    Max_progress_ = 1000;

    // 11. Telegram state; the check's own follows with the grid (15).
    links_->Reset_assembly();
    progress2_ = 0;
    // Restore_protocol has already set an encryption through Apply_mode_preparation. This resets
    // it, and the asc_ProtocolItemClick of step 21 sets it again when the mode's preparation
    // reports changes.
    System_data_.Encryption_type = no_enctryption;
    // Clears both the controller's flag and the links' flag, so the switch starts off until
    // Link_opened enables it.
    Set_reading(false);
    view_.switch_on = false;
    view_.switch_enabled = false;
    view_.switch_disabled_tip = QString::fromLatin1(kSwitchDisabledTip);
    view_.memo2.clear();
    view_.memo2_read_only = false;
    view_.progress_visible = false;
    view_.progress_max = Max_progress_;
    view_.progress_position = 0;
    Changed(vpSwitch | vpMemo2 | vpProgressBar | vpProgress);

    // 13. USB link: a single cable found is opened at once.
    links_->Start_up_usb();

    // 14. The first start (no settings file yet) opens on "Connection",
    // with a line that tells how to begin.
    const bool first_start = settings_->First_start();
    // The hint is empty on later starts, and the window then opens on the "Parser" page.
    view_.start_hint = first_start ? QString::fromLatin1(kStartHint) : QString();
    Changed(vpStartHint);
    Set_page(first_start ? pgConnection : pgParser);

    // 15. The check as at start-up: record, OBIS tables, results grid with
    // its columns, no detail, counters, running time; the power trend's
    // fresh dashboard holds the cleared series.
    checking_->Start();

    // 20. Keys.
    settings_->Load_key_presets();

    // 21. The restored version prepares the parser.
    asc_ProtocolItemClick(System_data_.Selected_VER);

    // Timers enabled when the window is created.
    Timer4_P1_USB_data.Set_enabled(true);
    // The progress timer runs from start-up even with reading off, so the bar fills toward its
    // maximum.
    Timer6_progress_bar.Set_enabled(true);

    // The keys: the secret storage may take long to answer, or never
    // answer; the window does not wait for it.
    settings_->Ask_for_keys();
}

void TForm1Controller::Restore_protocol() {
    TSystem_record& s = System_data_;
    // Only countries have records that mean anything; any other number read
    // from a hand-edited file counts as the first country.
    if (s.last_used_protocol_number < 0 || s.last_used_protocol_number >= kCountryCount)
        s.last_used_protocol_number = 0;
    const protocol_version_type& entry = s.protocols_table[s.last_used_protocol_number];
    s.Selected_CC = entry.CC;
    s.Selected_VER = Version_in_list(entry);

    view_.countries.captions.clear();
    view_.countries.items.clear();
    // Captions and items are appended in pairs, so index i in one list matches index i in the
    // other.
    for (const TListEntry& e : Utils_fill_in_combo_countries()) {
        view_.countries.captions.append(From_std(e.Caption));
        view_.countries.items.append(From_std(e.Text));
    }
    view_.countries.selected = s.last_used_protocol_number;
    Changed(vpCountries);
    // The versions list must be filled before asc_Protocol_countriesItemClick, which repeats these
    // steps and selects the version the list shows.
    Fill_versions(s.Selected_CC);
    s.DSMR_mode = Utils_convert_CC_VER_to_parsing_mode(s.Selected_CC, s.Selected_VER);
    asc_Protocol_countriesItemClick(s.last_used_protocol_number);
}

void TForm1Controller::Fill_versions(cc_country_type CC) {
    const auto list = Utils_fill_in_combo_versions(CC);
    // When the country has no list, the previous versions stay in the view and no change is
    // signalled.
    if (!list) return;  // a country value outside the list leaves it as it is
    view_.versions.captions.clear();
    view_.versions.items.clear();
    for (const TListEntry& e : list->Entries) {
        view_.versions.captions.append(From_std(e.Caption));
        view_.versions.items.append(From_std(e.Text));
    }
    view_.versions.footer = From_std(list->Footer);
    const int ver = System_data_.Selected_VER;
    // An index outside the filled list selects nothing; for example, version 4 with 3 items gives
    // -1.
    view_.versions.selected = ver >= 0 && ver < view_.versions.items.size() ? ver : -1;
    Changed(vpVersions);
}

// --- Shutdown -------------------------------------------------------------------------------

bool TForm1Controller::Close_form(TCloseCause cause) {
    // Returns true without saving when already closed or never started. Otherwise, true means
    // every file was saved.
    if (closed_ || !initialised_) return true;
    closed_ = true;
    // The outlet's quiet flag is set only when the session itself ends.
    if (cause == TCloseCause::Session) outlet_->quiet = true;
    // Nothing below stops for a failure: every file that can be saved is
    // saved and the links are closed before anything is reported.
    // 1, 2. Settings, with the keys going to the secret storage, and the
    // protocol choice.
    const std::vector<TFileProblem> problems = settings_->Save_all(window_place_);

    // 3, 4. The links.
    links_->Shutdown();
    update_->Abort();
    Timer2_parser.Set_enabled(false);
    Timer4_P1_USB_data.Set_enabled(false);
    Timer5_QOV_search.Set_enabled(false);
    Timer6_progress_bar.Set_enabled(false);

    // Problems are reported only after every timer has stopped, so no tick runs behind the
    // message.
    settings_->Report_save_problems(problems);
    return problems.empty();
}

// --- Reading switch -------------------------------------------------------------------------

void TForm1Controller::Slider_read_P1StateChanged(bool on) {
    if (!on) {
        Reading_off();
        return;
    }
    // The running time restarts before the key check, so it restarts even when the keys are then
    // refused.
    checking_->Restart_running_time();
    const T_encryptions enc = System_data_.Encryption_type;
    // Only these two encryptions need keys here. Check_keys runs first, and Keys().Check_Keys()
    // then decides whether reading may go on.
    if (enc == Luxmetering_enctryption || enc == Sagemcom_encryption) {
        settings_->Check_keys();
        if (!settings_->Keys().Check_Keys()) {
            Refuse_reading();
            return;
        }
    }
    // The reading flag is set before the check's counters restart, so a telegram picked up
    // afterwards belongs to the new session.
    Set_reading(true);
    checking_->Reading_started();
    Timer4_P1_USB_data.Set_enabled(true);
    Set_page(pgParser);
    emit Play_sound(QString::fromLatin1(kSound_power_on));
    Timer6_progress_bar.Set_enabled(true);
    links_->Reading_started();
    Timer2_parser.Set_enabled(true);
    view_.switch_on = true;
    view_.parse_button_visible = false;
    view_.progress_visible = true;
    view_.memo2.clear();
    view_.memo2_read_only = true;
    // Same range rule as TReading::Progress_range_changed.
    Max_progress_ = QOV_connected() ? 1600 : 1000;
    view_.progress_max = Max_progress_;
    Changed(vpSwitch | vpParseButton | vpProgressBar | vpMemo2);
    // The replay schedule is set last, after the views and timers are ready.
    links_->Replay_schedule();
}

void TForm1Controller::Refuse_reading() {
    // The switch and both timers go off, and the "Decryption" page is shown so the keys can be
    // corrected; the reading flag is not touched.
    view_.switch_on = false;
    Changed(vpSwitch);
    Timer6_progress_bar.Set_enabled(false);
    Timer4_P1_USB_data.Set_enabled(false);
    Set_page(pgDecryption);
    emit Play_sound(QString::fromLatin1(kSound_Negativebeep));
    Show_message({QString::fromLatin1(kMessageCaption),
                  QString::fromLatin1(kKeysRefusedText),
                  {{QStringLiteral("OK"), mrOK}}});
}

void TForm1Controller::Reading_off() {
    emit Play_sound(QString::fromLatin1(kSound_Activity_beep));
    Set_reading(false);
    emit Play_sound(QString::fromLatin1(kSound_Activity_beep));
    Timer6_progress_bar.Set_enabled(false);
    Timer2_parser.Set_enabled(false);
    view_.switch_on = false;
    view_.parse_button_visible = true;
    view_.progress_visible = false;
    // Memo2 becomes editable again and keeps the last telegram, unlike the start of reading, which
    // clears it.
    view_.memo2_read_only = false;
    Changed(vpSwitch | vpParseButton | vpProgressBar | vpMemo2);
}

void TForm1Controller::Set_reading(bool on) {
    // The controller's flag and the links' flag are always set together.
    Reading_P1_USB_allowed_ = on;
    links_->Set_reading(on);
}

QString TForm1Controller::Memo1_text() const {
    return links_->Memo1_text();
}

void TForm1Controller::Link_opened() {
    view_.switch_enabled = true;
    Changed(vpSwitch);
}

void TForm1Controller::Link_closed() {
    // Reading is turned off only if it was on, whether shown by the switch or by the flag. After
    // that, the switch is shown off and disabled until a link opens.
    if (view_.switch_on || Reading_P1_USB_allowed_) Reading_off();
    view_.switch_on = false;
    view_.switch_enabled = false;
    Changed(vpSwitch);
}

// --- Protocol choice -----------------------------------------------------------------------------

void TForm1Controller::asc_Protocol_countriesItemClick(int ItemIndex) {
    // An index outside the countries, such as -1 from an empty list selection, is ignored.
    if (ItemIndex < 0 || ItemIndex >= kCountryCount) return;
    TSystem_record& s = System_data_;
    s.last_used_protocol_number = ItemIndex;
    s.Selected_CC = s.protocols_table[ItemIndex].CC;
    // The country's stored version, clamped by Version_in_list, becomes the current version.
    s.Selected_VER = Version_in_list(s.protocols_table[ItemIndex]);
    if (view_.countries.selected != ItemIndex) {
        view_.countries.selected = ItemIndex;
        Changed(vpCountries);
    }
    Fill_versions(s.Selected_CC);
    s.DSMR_mode = Utils_convert_CC_VER_to_parsing_mode(s.Selected_CC, s.Selected_VER);
    // Passes on whatever version the refilled list now shows as selected.
    asc_ProtocolItemClick(view_.versions.selected);
}

void TForm1Controller::asc_ProtocolItemClick(int ItemIndex) {
    TSystem_record& s = System_data_;
    // The version is stored into the current country's table entry without a range check. That
    // entry is what Restore_protocol reads at the next start.
    s.Selected_VER = ItemIndex;
    protocol_version_type& entry =
        s.protocols_table[Utils_convert_CC_to_protocol_index(s.Selected_CC)];
    entry.CC = s.Selected_CC;  // the padding bytes stay as they are
    entry.VER = s.Selected_VER;
    // The view's selection follows only for an index inside the list.
    if (view_.versions.selected != ItemIndex && ItemIndex < view_.versions.items.size()) {
        view_.versions.selected = ItemIndex;
        Changed(vpVersions);
    }
    s.DSMR_mode = Utils_convert_CC_VER_to_parsing_mode(s.Selected_CC, s.Selected_VER);
    // The order is: encryption and key panel from the mode first, then the check learns the
    // protocol, then the telegram on the page is checked again.
    Apply_mode_preparation(s.DSMR_mode);
    checking_->Protocol_chosen();
    // The grid's rows follow the protocol: while reading is off, the
    // telegram on the page is checked again with it. While reading is on,
    // the next telegram is.
    if (!Reading_P1_USB_allowed_) checking_->Check_again();
}

void TForm1Controller::Button_Detect_Click(const QString& memo2_text) {
    const std::string& last = checking_->Last_telegram();
    std::string telegram = last;
    T_encryptions input = checking_->Last_telegram_input();
    // With reading off Memo2 can be edited: a telegram pasted there and not
    // yet checked is the last one the user gave.
    if (!view_.memo2_read_only && !memo2_text.trimmed().isEmpty()) {
        const QByteArray pasted = Telegram_from_memo_text(memo2_text);
        const std::string_view text(pasted.constData(), static_cast<std::size_t>(pasted.size()));
        // The same text as the last checked telegram keeps that telegram's input encryption; any
        // other pasted text counts as plain.
        if (text != last) {
            telegram.assign(text);
            input = no_enctryption;
        }
    }
    if (telegram.empty()) {
        view_.detect_reason = QString::fromLatin1(kDetectNoTelegramText);
        Changed(vpDetect);
        return;
    }
    // A telegram needs at least a '/' and a '!'. For example, Memo2 holding "hello" gives
    // kDetectNoTelegramInMemo2Text.
    if (telegram.find('/') == std::string::npos || telegram.find('!') == std::string::npos) {
        view_.detect_reason = QString::fromLatin1(kDetectNoTelegramInMemo2Text);
        Changed(vpDetect);
        return;
    }
    // The candidates depend on how the telegram came, plain or decrypted.
    const std::vector<TProtocolListing> candidates = Protocol_auto_candidates(input);
    const TAutoChoice choice = Protocol_choose_auto(telegram, candidates);
    if (!choice.Choice.Valid) {
        view_.detect_reason = From_std(choice.Choice.Error);
        Changed(vpDetect);
        return;
    }
    // This is worked out before the clicks below change DSMR_mode.
    const bool already_chosen = choice.Choice.Mode == System_data_.DSMR_mode;
    // As the user would: the country, then the version.
    asc_Protocol_countriesItemClick(static_cast<int>(choice.Choice.CC));
    asc_ProtocolItemClick(choice.Choice.VER);
    view_.detect_reason = Detect_reason(choice, already_chosen);
    Changed(vpDetect);
}

void TForm1Controller::Apply_mode_preparation(std::int32_t mode) {
    // The note of the last key check names the protocol it was made in.
    settings_->Clear_key_check_note();
    const TModePreparation prep = Utils_prepare_parser_for_specific_parsing_MODE(mode);
    // With no changes, the encryption and key panel keep their current state.
    if (!prep.Changes) return;
    System_data_.Encryption_type = prep.Encryption_type;
    TKeyPanelView& k = view_.key_panel;
    // Elements are matched by name; a name not listed here is ignored.
    for (const TElementVisibility& e : Key_panel_visibility(prep)) {
        if (e.Element == "gb_decryption_keys") k.gb_decryption_keys = e.Visible;
        if (e.Element == "aShape2") k.aShape2 = e.Visible;
        if (e.Element == "aShape3") k.aShape3 = e.Visible;
        if (e.Element == "le_GAK2") k.le_GAK2 = e.Visible;
        if (e.Element == "lb_LUX_key_info") k.lb_LUX_key_info = e.Visible;
        if (e.Element == "lb_LUXmetering_AK_key") k.lb_LUXmetering_AK_key = e.Visible;
    }
    // A mode with a fixed AK stores it as the key and shows it in the panel's label.
    if (!prep.Fixed_AK.empty()) {
        settings_->Keys().Store_GAK_key(prep.Fixed_AK);
        k.lb_LUXmetering_AK_key_text = From_std(prep.Fixed_AK);
    }
    Changed(vpKeyPanel);
}

// --- Telegrams -------------------------------------------------------------------------------

void TForm1Controller::Fake_link_chunk(QByteArrayView chunk) {
    // The chunk is passed as a view of its bytes, so it must stay alive for the call.
    links_->Fake_link_chunk(std::string_view(chunk.data(), static_cast<std::size_t>(chunk.size())));
}

void TForm1Controller::Timer2_parserTimer() {
    TFrameAssembly& assembly = links_->Assembly();
    // Every 250 ms while reading: nothing happens until the assembly has a complete P1 frame.
    if (!assembly.P1_frame_ready) return;
    view_.memo2 = Memo_text_from_telegram(assembly.gs2);
    Changed(vpMemo2);
    // Polling stops during the check and restarts afterwards, so the poll interval starts again
    // only after the telegram is handled.
    Timer4_P1_USB_data.Set_enabled(false);
    checking_->Check_telegram(assembly.gs2, System_data_.Encryption_type, TCheckKind::Received);
    // The frame is released only after Check_telegram has read gs2.
    assembly.Telegram_consumed();
    Timer4_P1_USB_data.Set_enabled(true);
}

// --- Progress -------------------------------------------------------------------------------

void TForm1Controller::Set_progress2(std::int32_t value) {
    // No change is signalled when neither value changes.
    if (progress2_ == value && view_.progress_position == value) return;
    progress2_ = value;
    view_.progress_position = value;
    Changed(vpProgress);
}

void TForm1Controller::Timer6_progress_barTimer() {
    Progress_ticks(1);
}

void TForm1Controller::Progress_ticks(int ticks) {
    // For example, with a maximum of 1000: at 990 plus 4 ticks, the bar shows 994. At 998 plus 4,
    // it is held at 1000 and the toast appears. Capping ticks at Max_progress_ + 1 keeps a huge
    // count from overflowing the sum.
    std::int32_t p = progress2_ + std::min(ticks, Max_progress_ + 1);
    if (p > Max_progress_) {
        p = Max_progress_;
        // A file replayed as fast as possible has no pause to warn of.
        if (!Replay_fast_running())
            Set_status_panel(7, QString::fromLatin1(kToastText.data(), kToastText.size()));
    }
    Set_progress2(p);
}

void TForm1Controller::Timer4_P1_USB_dataTimer() {
    links_->Poll_usb();
}

void TForm1Controller::Timer5_QOV_searchTimer() {
    links_->Search_radio();
}

// --- "P1 frame" page ------------------------------------------------------------------------

void TForm1Controller::Button_Parse_P1_frame_Click(const QString& memo2_text) {
    checking_->Parse_memo2(memo2_text);
}

void TForm1Controller::Open_frame_file(const QString& path) {
    // A file is not opened while reading is on.
    if (Reading_P1_USB_allowed_) return;
    checking_->Open_frame_file(path);
}

// --- "Parser" page ---------------------------------------------------------------------------

void TForm1Controller::Button_Reset_CRC_counters_Click() {
    checking_->Reset_counters();
}

void TForm1Controller::Column_check_box_Click(int column, bool checked) {
    checking_->Column_check_box_clicked(column, checked);
}

void TForm1Controller::Grid_column_resized(int column, int width) {
    checking_->Column_resized(column, width);
}

void TForm1Controller::Grid_cell_Click(int row) {
    checking_->Cell_clicked(row);
}

// --- "Decryption" page ---------------------------------------------------------------------------

void TForm1Controller::Button14Click() {
    // Runs the key check held by the settings.
    settings_->Check_keys();
}

void TForm1Controller::le_GAK2Change(const QString& text) {
    settings_->AK_changed(text);
}

void TForm1Controller::le_GUEK2Change(const QString& text) {
    settings_->DK_changed(text);
}

void TForm1Controller::Key_preset_Click(int preset) {
    settings_->Preset_clicked(preset);
}

void TForm1Controller::cb_Remember_keysClick(bool checked) {
    settings_->Remember_keys_clicked(checked);
}

void TForm1Controller::Show_startup_problems() {
    settings_->Show_startup_problems();
}

// --- "Update" page ---------------------------------------------------------------------------

void TForm1Controller::Button1Click() {
    update_->Check();
}

// --- "Other inputs" ---------------------------------------------------------------------------

void TForm1Controller::Serial_refresh_Click() {
    links_->Serial_refresh_Click();
}

void TForm1Controller::Serial_item_selected(int index) {
    links_->Serial_item_selected(index);
}

void TForm1Controller::Serial_line_changed(int index) {
    links_->Serial_line_changed(index);
}

void TForm1Controller::Serial_open_Click(const QString& path) {
    links_->Serial_open_Click(path);
}

void TForm1Controller::Net_open_Click(const QString& host, const QString& port) {
    links_->Net_open_Click(host, port);
}

void TForm1Controller::Open_capture(const QString& path) {
    links_->Open_capture(path);
}

void TForm1Controller::File_item_Click(int index) {
    links_->File_item_Click(index);
}

void TForm1Controller::Replay_pause_Click() {
    links_->Replay_pause_Click();
}

void TForm1Controller::Replay_pace_changed(int index) {
    links_->Replay_pace_changed(index);
}

void TForm1Controller::Other_close_Click() {
    links_->Other_close_Click();
}

void TForm1Controller::Record_Click(const QString& path) {
    links_->Record_Click(path);
}

// --- The session, "Save results...", "Save report..." -------------------------------------

void TForm1Controller::Setup_session() {
    // A new session controller replaces the old one. The check's callbacks feed it resets,
    // encrypted-frame results and checked telegrams.
    session_ = std::make_unique<TSessionController>();
    checking_->session_started = [this] { session_->Reset(); };
    checking_->frame_checked = [this](bool decrypted) { session_->Add_frame(decrypted); };
    checking_->telegram_checked = [this](std::string_view telegram, TCheckKind kind) {
        // While "Record..." is on every telegram is kept, as the file has them all.
        session_->Set_keep_all(links_->Other_view().recording);
        std::optional<std::chrono::system_clock::time_point> received;
        bool live = false;
        // A replayed telegram gets the replay's timestamp, read as seconds since the system
        // clock's epoch. For example, t = 1.5 gives 1.5 s after the epoch. A live one gets the
        // current time, and given or re-checked telegrams get no time.
        if (kind == TCheckKind::Received && links_->Replaying()) {
            if (const std::optional<double> t = links_->Replay_time()) {
                received = std::chrono::system_clock::time_point(
                    std::chrono::duration_cast<std::chrono::system_clock::duration>(
                        std::chrono::duration<double>(*t)));
            }
        } else if (kind == TCheckKind::Received) {
            received = std::chrono::system_clock::now();
            live = true;
        }
        session_->Add_checked(telegram, checking_->Session(), System_data_.DSMR_mode, received,
                              live);
    };
}

bool TForm1Controller::Save_results(const QString& path) {
    const std::string file = path.toStdString();
    // The kind comes from the file name's ending. A recording needs no checked telegram; the other
    // kinds do.
    const TSaveKind kind = Save_kind_of(file);
    std::string text, message;
    if (kind == TSaveKind::Recording) {
        text = session_->Recording();
    } else if (kind == TSaveKind::Unknown) {
        message = file + ": not saved: the name ends in none of .csv, .json, .rec";
    } else if (checking_->Last_telegram().empty()) {
        message = file + ": not saved: no telegram has been checked yet";
    } else {
        // The replay's name labels the results; without a replay, the label is "telegram".
        const std::string name =
            links_->Replaying() ? links_->Replay_name().toStdString() : std::string("telegram");
        text = Telegram_results_text(checking_->Last_telegram(), System_data_.DSMR_mode,
                                     kind == TSaveKind::Json ? TResultsForm::Json
                                                             : TResultsForm::Csv,
                                     name);
    }
    // Any earlier refusal, or a failed write, is shown as an error, and the result is false.
    if (message.empty() && Save_whole(file, text, message)) return true;
    outlet_->Error_message(QString::fromStdString(message));
    return false;
}

std::string TForm1Controller::Report_html(const std::string& extra_html) const {
    TReportContext context;
    context.program_version = "telvane " + Program_version_.toStdString();
    if (links_->Replaying()) context.input = links_->Replay_name().toStdString();
    context.mode = System_data_.DSMR_mode;
    context.encryption = System_data_.Encryption_type;
    // The grid goes into the report only after at least one telegram has been checked in the
    // session, with only the rows the check has filled.
    if (session_->Figures().checked() > 0) {
        context.grid = &checking_->Session().grid;
        context.grid_rows = checking_->Session().check.filled_rows;
    }
    context.extra_html = extra_html;
    return Session_report_html(session_->Figures(), context);
}
