#include "app/telvane/window_controller.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>
#include <algorithm>
#include <clocale>
#include <mutex>
#include <optional>
#include <thread>

#include "app/telvane/atomic_file.h"
#include "app/telvane/form_layout.h"
#include "app/telvane/window_text.h"
#include "common/helpers.h"
#include "decrypt/frame_text.h"
#include "links/ftdi/ftdi_backend.h"
#include "links/qt/net_input.h"
#include "links/qt/radio_port.h"
#include "links/qt/serial_input.h"
#include "links/qt/serial_port_list.h"
#include "protocol/protocol_hints.h"

// Resources live in a static library: registered by name before first use.
static void Register_window_resources() {
    Q_INIT_RESOURCE(window);
}

static void Init_window_resources() {
    static std::once_flag once;
    std::call_once(once, Register_window_resources);
}

namespace {

constexpr char kWhatsNewResource[] = ":/telvane/KVQ_SW2_R6_Whats_new.txt";

constexpr char kHeaderCountries[] = "Please select country";
constexpr char kHeaderVersions[] = "Please select protocol version";

// Where the bytes of an encrypted frame came from.
constexpr char kSourceUsb[] = "USB cable";
constexpr char kSourceRadio[] = "radio receiver";
constexpr char kSourcePasted[] = "pasted text";

// Beside "Remember keys" until the secret storage has answered.
constexpr char kWaitingForStorage[] = "waiting for the secret storage";

// The "Connection" page's line at the first start.
constexpr char kStartHint[] =
    "To begin: open a device below, open a capture or the demo recording in the "
    "\"Files\" group of \"Other inputs\", or paste a telegram on the \"P1 frame\" page and press "
    "\"Parse P1 frame\".";

constexpr char kSwitchDisabledTip[] =
    "Reading needs an open meter link: open a device on the \"Connection\" page first.";

// What the status-bar panels mean.
QString Status_tip(int panel, const QString& text) {
    switch (panel) {
        case 1:
            return QStringLiteral(
                "Telegrams whose CRC was wrong since start-up, reading start "
                "or the last counter reset");
        case 3:
            // After a column is dragged the panel shows its width until the next telegram.
            if (!text.contains(QLatin1Char(',')))
                return QStringLiteral("Width of the column last dragged");
            return QStringLiteral(
                "Device type on each M-Bus channel 1 to 4 (x: no device on that channel)");
        case 4:
            return QStringLiteral(
                "Telegrams checked since start-up, reading start or the last "
                "counter reset");
        case 5:
            return QStringLiteral(
                "RT=: running time since start-up, reading start or the last "
                "counter reset (minutes:seconds)");
        case 7:
            if (text == QLatin1String(kToastText.data(), kToastText.size())) {
                return QStringLiteral("No telegram for 10 s (16 s with a radio receiver)");
            }
            if (text == QLatin1String(kTimingOkText.data(), kTimingOkText.size())) {
                return QStringLiteral(
                    "The last telegram came within 10 s of the one before "
                    "(16 s with a radio receiver)");
            }
            return {};
        default:
            return {};
    }
}

// The most bytes "Open frame file..." reads: a frame has at most 4096, its
// hexadecimal text three times that; a file this large is no frame file.
constexpr qint64 kFrameFileMax = 1 << 20;

QString Counter_text(std::uint32_t counter) {
    return QStringLiteral("%1 (%2)").arg(counter, 8, 16, QLatin1Char('0')).toUpper().arg(counter);
}

// The causes of a diagnosis, one a line, each beginning with a capital.
QString Reason_text(const TDecryptDiagnosis& d) {
    QStringList lines;
    for (const std::string& t : d.Cause_texts) {
        QString line = QString::fromStdString(t);
        if (!line.isEmpty()) line[0] = line[0].toUpper();
        lines.append(line);
    }
    return lines.join(QLatin1Char('\n'));
}

QString From_std(std::string_view s) {
    return Text_from_tables(s);
}

QString Mode_name(std::int32_t mode) {
    if (mode < 0 || mode >= kModeCount) return QStringLiteral("mode %1").arg(mode);
    return From_std(kModes[static_cast<std::size_t>(mode)].Mode_name);
}

QString Findings_text(std::int32_t n) {
    return n == 1 ? QStringLiteral("1 finding") : QStringLiteral("%1 findings").arg(n);
}

// The one line under "Detect": what was chosen and what put it before the
// candidate that came closest.
QString Detect_reason(const TAutoChoice& choice, bool already_chosen) {
    QString text = QStringLiteral("Detected %1%2: %3 in the telegram")
                       .arg(Mode_name(choice.Choice.Mode),
                            already_chosen ? QStringLiteral(" (already chosen)") : QString(),
                            Findings_text(choice.Findings));
    const QString next = Mode_name(choice.Next_mode);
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

// The terminal's version note, with the protocols named as the lists name them.
QString Version_notice(const TVersionHint& hint, std::int32_t mode) {
    const QString found = From_std(hint.Code) + '(' + From_std(hint.Value) + ')';
    const QString expected =
        From_std(hint.Expected_code) + '(' + From_std(hint.Expected_value) + ')';
    QString text = QStringLiteral(
                       "%1: the telegram is of version %2, the chosen protocol %3 "
                       "expects %4; ")
                       .arg(found, From_std(hint.Value), Mode_name(mode), expected);
    if (hint.Matching_modes.empty())
        return text + QStringLiteral("no protocol of the lists expects it");
    QStringList names;
    for (std::int32_t m : hint.Matching_modes) names.append(Mode_name(m));
    return text + QStringLiteral("it fits ") + names.join(QStringLiteral(", "));
}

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

// The version of a country record, 0 when the record's index lies outside
// the country's list (a hand-edited file).
std::int32_t Version_in_list(const protocol_version_type& r) {
    return r.VER >= 0 && r.VER < Utils_country_version_count(r.CC) ? r.VER : 0;
}

}  // namespace

// --- TWindowTimer -----------------------------------------------------------------

void TWindowTimer::Setup(QObject* owner, const char* name, int interval_ms, bool run_real_timer,
                         std::function<void()> tick) {
    name_ = QString::fromLatin1(name);
    interval_ = interval_ms;
    if (run_real_timer) {
        timer_ = new QTimer(owner);
        timer_->setObjectName(name_);
        timer_->setInterval(interval_ms);
        QObject::connect(timer_, &QTimer::timeout, owner, std::move(tick));
    }
}

void TWindowTimer::Setup_counted(QObject* owner, const char* name, int interval_ms, int wake_ms,
                                 bool run_real_timer, std::function<void(int ticks)> ticks) {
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
        ticks(static_cast<int>(std::min<qint64>(due, 1 << 20)));
    });
}

void TWindowTimer::Set_enabled(bool on) {
    if (enabled_ == on) return;
    enabled_ = on;
    if (timer_ == nullptr) return;
    if (on) {
        since_enabled_.start();
        ticks_handed_ = 0;
        timer_->start();
    } else {
        timer_->stop();
    }
}

// --- What the links ask of the window -----------------------------------------------

class TForm1Controller::TLinkHosts : public TUsbLinkHost, public TRadioLinkHost {
  public:
    explicit TLinkHosts(TForm1Controller& c) : c_(c) {}

    // Both links.
    void Play_sound(std::string_view name) override {
        emit c_.Play_sound(QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())));
    }
    void Turn_reading_off() override { c_.Slider_read_P1StateChanged(false); }
    void Set_reading_switch_off() override {
        c_.view_.switch_on = false;
        c_.Changed(vpSwitch);
    }
    void Set_reading_switch_enabled(bool enabled) override {
        c_.view_.switch_enabled = enabled;
        c_.Changed(vpSwitch);
    }
    void Clear_Memo2() override {
        c_.view_.memo2.clear();
        c_.Changed(vpMemo2);
    }

    // USB link.
    void Usb_view_changed(const TUsbLinkView&) override { emit c_.Usb_view_changed(); }
    void Show_driver_error(const std::string& text) override { Error_box(text); }
    void Process_pending_events() override {
        if (c_.options_.run_timers) QCoreApplication::processEvents();
    }
    void Set_poll_timer_enabled(bool enabled) override {
        c_.Timer4_P1_USB_data.Set_enabled(enabled);
    }
    TUsbChunkResult Hand_over_chunk(std::string_view bytes) override {
        c_.live_source_ = QString::fromLatin1(kSourceUsb);
        c_.Record_chunk(bytes);
        const TUsbChunkResult r = c_.assembly_.Usb_chunk(
            bytes, c_.System_data_.Encryption_type, c_.time_in_UTC_, c_.p1_parsed_data_, c_.aes_);
        if (!r.status_text.empty()) c_.Set_status_panel(0, From_std(r.status_text));
        return r;
    }
    void Show_connection_page() override { c_.Set_page(pgConnection); }
    void Close_inputs_for_usb() override { c_.link_set_.Close_others(*c_.usb_member_); }
    void Clear_QOV_connected() override {
        c_.radio_link_->Clear_QOV_connected();
        c_.other_qov_ = false;
    }
    void Inputs_usb_opened() override { c_.link_set_.Opened(*c_.usb_member_); }
    void Inputs_usb_closed() override { c_.link_set_.Closed(*c_.usb_member_); }

    // Radio link.
    void Radio_view_changed(const TRadioView&) override { emit c_.Radio_view_changed(); }
    void Show_open_error(const std::string& text) override { Error_box(text); }
    void Set_search_timer_enabled(bool enabled) override {
        c_.Timer5_QOV_search.Set_enabled(enabled);
    }
    void Radio_list_cleared() override { c_.assembly_.Radio_list_cleared(); }
    void Close_inputs_for_radio() override { c_.link_set_.Close_others(*c_.radio_member_); }
    void Inputs_radio_opened() override { c_.link_set_.Opened(*c_.radio_member_); }
    void Inputs_radio_closed() override { c_.link_set_.Closed(*c_.radio_member_); }

  private:
    void Error_box(const std::string& text) {
        QString html =
            QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())).toHtmlEscaped();
        html.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
        c_.Show_message(
            {QString::fromLatin1(kMessageCaption), html, {{QStringLiteral("OK"), mrOK}}});
    }

    TForm1Controller& c_;
};

// --- TForm1Controller ---------------------------------------------------------------

TForm1Controller::TForm1Controller(TForm1Options options, QObject* parent)
    : QObject(parent),
      options_(std::move(options)),
      clock_(options_.clock ? options_.clock : [] { return NowLocal(); }),
      key_store_(options_.key_store ? options_.key_store
                                    : std::shared_ptr<TKeyStore>(std::make_shared<TKeyStorage>())),
      check_(p1_parsed_data_, obis_tables_, dispatcher_, grid_, clock_) {
    setObjectName(QStringLiteral("Form1_controller"));
    Init_window_resources();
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
    update_check_.setObjectName(QStringLiteral("WebUpdate1"));
    connect(&update_check_, &TUpdateCheck::Check_finished, this,
            &TForm1Controller::Update_check_finished);
    connect(&update_check_, &TUpdateCheck::Download_finished, this,
            &TForm1Controller::Update_download_finished);
    connect(&update_check_, &TUpdateCheck::Download_progress, this,
            [this](qint64 received, qint64 total) {
                view_.update_received = received;
                view_.update_total = total;
                Changed(vpUpdateProgress);
            });
    // Meter links.
    usb_backend_ = options_.usb_backend
                       ? options_.usb_backend
                       : std::shared_ptr<TD2xxBackend>(std::make_shared<TFtdiBackend>());
    serial_ports_ = options_.serial_ports
                        ? options_.serial_ports
                        : std::shared_ptr<TSerialPortList>(std::make_shared<TQtSerialPortList>());
    radio_port_ = options_.radio_port
                      ? options_.radio_port
                      : std::shared_ptr<TRadioPort>(std::make_shared<TQtRadioPort>());
    link_hosts_ = std::make_unique<TLinkHosts>(*this);
    usb_link_ = std::make_unique<TUsbLink>(*usb_backend_, *link_hosts_);
    port_search_ = std::make_unique<TCOM_port_search>(*serial_ports_);
    radio_link_ = std::make_unique<TRadioLink>(*port_search_, *radio_port_, *link_hosts_);
    radio_link_->Set_chunk_receiver([this](std::string_view chunk) {
        live_source_ = QString::fromLatin1(kSourceRadio);
        Record_chunk(chunk);
        Radio_chunk(chunk);
    });
    // The branded links close each other as their Parts say: the cable's Open
    // runs the receiver's Close always, the receiver's Open runs the cable's
    // Close only while it is enabled; each section is told of the other's
    // Open and Close.
    usb_member_ = std::make_unique<TInputMember>();
    radio_member_ = std::make_unique<TInputMember>();
    usb_member_->closed_by = [this](const TLinkSetMember&) { return usb_link_->Close_enabled(); };
    usb_member_->close = [this] { usb_link_->Button_CloseClick(); };
    usb_member_->other_opened = [this](const TLinkSetMember& other) {
        if (&other == radio_member_.get()) usb_link_->Radio_opened();
    };
    usb_member_->other_closed = [this](const TLinkSetMember& other) {
        if (&other == radio_member_.get()) usb_link_->Radio_closed();
    };
    radio_member_->closed_by = [this](const TLinkSetMember& opener) {
        return &opener == usb_member_.get() || radio_link_->Close_enabled();
    };
    radio_member_->close = [this] { radio_link_->bt_QOV_CLOSEClick(); };
    radio_member_->other_opened = [this](const TLinkSetMember& other) {
        if (&other == usb_member_.get()) radio_link_->Usb_opened();
    };
    radio_member_->other_closed = [this](const TLinkSetMember& other) {
        if (&other == usb_member_.get()) radio_link_->Usb_closed();
    };
    link_set_.Add(*usb_member_);
    link_set_.Add(*radio_member_);
    // The other inputs: each closes when another input opens, with the
    // group's own Close.
    serial_member_ = std::make_unique<TInputMember>();
    net_member_ = std::make_unique<TInputMember>();
    file_member_ = std::make_unique<TInputMember>();
    for (auto [member, kind] : {std::pair{serial_member_.get(), TOtherInput::Serial},
                                std::pair{net_member_.get(), TOtherInput::Network},
                                std::pair{file_member_.get(), TOtherInput::File}}) {
        member->closed_by = [this, kind = kind](const TLinkSetMember&) {
            return other_.open == kind;
        };
        member->close = [this] { Other_close_Click(); };
        link_set_.Add(*member);
    }
    assembly_.Frame_seen = [this](const TEncryptedFrame& f) { Frame_seen(f, live_source_); };

    view_.countries.header = QString::fromLatin1(kHeaderCountries);
    view_.versions.header = QString::fromLatin1(kHeaderVersions);
}

TForm1Controller::~TForm1Controller() {
    // The search thread and the ports go before the objects they report to.
    serial_input_.reset();
    net_input_.reset();
    radio_link_->Shutdown();
    port_search_->Wait_for_end();
}

QString TForm1Controller::File_path(const char* file_name) const {
    return QDir(options_.working_dir).filePath(QString::fromLatin1(file_name));
}

int TForm1Controller::Show_message(const TMessage& message) {
    if (quiet_) {
        Write_to_stderr(Plain_text_from_html(message.html));
        return mrNone;
    }
    if (message_dialog_) return message_dialog_(message);
    return message.buttons.empty() ? mrNone : message.buttons.front().result;
}

void TForm1Controller::Set_status_panel(int panel, const QString& text) {
    if (panel < 0 || panel >= kStatusPanels) return;
    if (view_.status_panels[panel] == text) return;
    view_.status_panels[panel] = text;
    view_.status_tips[panel] = Status_tip(panel, text);
    emit Status_panel_changed(panel);
}

void TForm1Controller::Set_page(int page) {
    view_.page = page;
    Changed(vpPage);
}

void TForm1Controller::Page_shown(int page) {
    view_.page = page;
}

// --- Start-up ----------------------------------------------------------------------------

void TForm1Controller::Init_form() {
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
    Load_whats_new();

    // 5. The first page.
    Set_page(pgConnection);

    // 6. Mode names.
    Utils_fill_DB_protocols(DB_protocols_);

    // 7. Settings.
    Load_settings();

    Load_other_settings();

    // 8. Protocol-choice file.
    Load_protocols();

    // 9. Protocol restore.
    Restore_protocol();

    // 10. Link views: the radio side (its device list cleared, and with it
    // the radio accumulator); the USB side follows with its scan (13).
    Set_status_panel(7, {});
    radio_link_->Start_up();
    Max_progress_ = 1000;

    // 11. Telegram state.
    p1_parsed_data_.init();
    assembly_.gs.clear();
    assembly_.gs2.clear();
    assembly_.P1_frame_ready = false;
    grid_.set_columns();
    progress2_ = 0;
    check_.P1_frame_counter = 0;
    System_data_.Encryption_type = no_enctryption;
    time_in_UTC_ = true;
    Set_reading(false);
    view_.switch_on = false;
    view_.switch_enabled = false;
    view_.switch_disabled_tip = QString::fromLatin1(kSwitchDisabledTip);
    check_.CRC_error_counter() = 0;
    Set_status_panel(1, QStringLiteral("CRC errors = 0"));
    view_.memo2.clear();
    view_.memo2_read_only = false;
    view_.progress_visible = false;
    view_.progress_max = Max_progress_;
    view_.progress_position = 0;
    Changed(vpSwitch | vpMemo2 | vpProgressBar | vpProgress);

    // 12. Power trend: a fresh dashboard holds the cleared series.
    dashboard_ = TDashboard{};

    // 13. USB link: a single cable found is opened at once.
    usb_link_->Start_up();

    // 14. The first start (no settings file yet) opens on "Connection",
    // with a line that tells how to begin.
    const bool first_start = !VL_.Existed() && !settings_unreadable_;
    view_.start_hint = first_start ? QString::fromLatin1(kStartHint) : QString();
    Changed(vpStartHint);
    Set_page(first_start ? pgConnection : pgParser);

    // 15. Results grid.
    grid_.SetupColumns();
    Changed(vpColumns);
    emit Grid_changed(grid_.RowCount());

    // 16. OBIS tables.
    obis_tables_.Rebuild(true);

    // 17. Detail panel hidden.
    grid_.detail = TDetailPanel{};
    Changed(vpDetail);

    // 18. M-Bus channel summary.
    Set_status_panel(3, From_std(Modbus_types_to_string(p1_parsed_data_)));

    // 19. Running time.
    check_.Start_time = Now();
    Set_status_panel(5, QStringLiteral("RT=00:00"));

    // 20. Keys.
    presets_ = Key_presets_load(options_.key_presets_file.toStdString());
    for (const auto& info : KEY_PRESET_BUTTONS) {
        TPresetButtonView& b = view_.key_panel.presets[info.preset];
        const T_key_preset_button& p = presets_[info.preset];
        b.caption =
            QString::fromLatin1(info.caption.data(), static_cast<qsizetype>(info.caption.size()));
        b.enabled = p.enabled;
        b.tooltip = QString::fromStdString(p.reason);
    }
    Changed(vpPresets);
    view_.key_panel.cb_Remember_keys = System_data_.Remember_user_defined_keys;
    Changed(vpKeyPanel);

    // 21. The restored version prepares the parser.
    asc_ProtocolItemClick(System_data_.Selected_VER);

    // Timers enabled when the window is created.
    Timer4_P1_USB_data.Set_enabled(true);
    Timer6_progress_bar.Set_enabled(true);

    // The keys: the secret storage may take long to answer, or never
    // answer; the window does not wait for it.
    Ask_for_keys();
}

void TForm1Controller::Ask_for_keys() {
    std::shared_ptr<TKeyStore> store = key_store_;
    const TSettingsFile settings = VL_;
    QPointer<TForm1Controller> self(this);
    std::thread([store, settings, self] {
        const TStartupKeys keys = Key_persistence_load(*store, settings);
        QCoreApplication* app = QCoreApplication::instance();
        if (app == nullptr) return;
        QMetaObject::invokeMethod(
            app,
            [self, keys] {
                if (self) self->Keys_read(keys);
            },
            Qt::QueuedConnection);
    }).detach();
}

void TForm1Controller::Keys_read(const TStartupKeys& keys) {
    if (keys_answered_ || closed_) return;
    keys_answered_ = true;
    const std::string ak = keys.User_defined_AK.toLatin1().toStdString();
    const std::string dk = keys.User_defined_DK.toLatin1().toStdString();
    // The loaded keys are what the storage holds: a key the user gave in
    // the meantime differs from it and is saved at shutdown.
    loaded_AK_ = ak;
    loaded_DK_ = dk;
    view_.key_panel.keys_can_be_kept = keys.Storage_available;
    view_.key_panel.keys_note = keys.Storage_note;
    view_.key_panel.keys_note_tip = keys.Storage_error;
    if (!ak_given_) System_data_.User_defined_AK = ak;
    if (!dk_given_) System_data_.User_defined_DK = dk;
    if (System_data_.Remember_user_defined_keys && !(ak_given_ && dk_given_)) {
        if (!ak_given_) aes_.On_AK_edit_change(System_data_.User_defined_AK);
        if (!dk_given_) aes_.On_DK_edit_change(System_data_.User_defined_DK);
        Button14Click();
    }
    Changed(vpKeyPanel);
}

void TForm1Controller::Startup_problem(const QString& what, const QString& why,
                                       const QString& consequence) {
    TFileProblem p{what, why + (why.endsWith(u'.') ? QStringLiteral(" ") : QStringLiteral(". ")) +
                             consequence};
    Write_to_stderr(QStringLiteral("%1 could not be read. %2").arg(p.what, p.why));
    startup_problems_.push_back(std::move(p));
}

void TForm1Controller::Show_startup_problems() {
    if (startup_problems_.empty() || quiet_) return;
    Show_message(File_problems_message(startup_problems_, "read"));
}

void TForm1Controller::Load_whats_new() {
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
    view_.whats_new.clear();
    if (Read_regular_file(path, &text, nullptr) == TFileRead::Read)
        view_.whats_new = Text_from_file_bytes(text);
    Changed(vpWhatsNew);
}

void TForm1Controller::Load_settings() {
    const QString path = File_path(kSettings_file_name);
    QString error;
    if (!VL_.Load(path, &error)) {
        settings_unreadable_ = true;
        settings_error_ = error;
        Startup_problem(QString::fromLatin1(kSettings_file_name), error,
                        QStringLiteral("The program runs with the default settings and leaves "
                                       "the file as it is."));
    }
    view_.start_maximized = VL_.Start_maximized();
    // A number outside the countries counts as the first country.
    System_data_.last_used_protocol_number = VL_.Last_used_protocol_number();
    System_data_.Remember_user_defined_keys = VL_.Remember_user_keys();
    view_.place = VL_.Window_place();
    // The keys come when the secret storage answers (Ask_for_keys); until
    // then none is kept, and nothing is written back.
    System_data_.User_defined_AK.clear();
    System_data_.User_defined_DK.clear();
    loaded_AK_.clear();
    loaded_DK_.clear();
    view_.key_panel.keys_can_be_kept = false;
    view_.key_panel.keys_note = QString::fromLatin1(kWaitingForStorage);
    view_.key_panel.keys_note_tip = QStringLiteral(
        "The desktop's secret storage has not answered yet. Keys entered now are used; "
        "stored keys do not replace them.");
    Changed(vpWindowState);
}

void TForm1Controller::Load_protocols() {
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
    System_data_.protocols_table = protocols_file_.Table();
    // Record i belongs to country i. A country record that names another
    // country (a damaged or hand-edited file) would make choosing that
    // country write into a record that is not its own; it starts over.
    const TProtocols_table defaults = Default_protocols_table();
    for (int i = 0; i < kCountryCount; ++i) {
        protocol_version_type& r = System_data_.protocols_table[i];
        if (r.CC != i) {
            r.CC = defaults[i].CC;
            r.VER = defaults[i].VER;
        }
    }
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
    for (const TListEntry& e : Utils_fill_in_combo_countries()) {
        view_.countries.captions.append(From_std(e.Caption));
        view_.countries.items.append(From_std(e.Text));
    }
    view_.countries.selected = s.last_used_protocol_number;
    Changed(vpCountries);
    Fill_versions(s.Selected_CC);
    s.DSMR_mode = Utils_convert_CC_VER_to_parsing_mode(s.Selected_CC, s.Selected_VER);
    asc_Protocol_countriesItemClick(s.last_used_protocol_number);
}

void TForm1Controller::Fill_versions(cc_country_type CC) {
    const auto list = Utils_fill_in_combo_versions(CC);
    if (!list) return;  // a country value outside the list leaves it as it is
    view_.versions.captions.clear();
    view_.versions.items.clear();
    for (const TListEntry& e : list->Entries) {
        view_.versions.captions.append(From_std(e.Caption));
        view_.versions.items.append(From_std(e.Text));
    }
    view_.versions.footer = From_std(list->Footer);
    const int ver = System_data_.Selected_VER;
    view_.versions.selected = ver >= 0 && ver < view_.versions.items.size() ? ver : -1;
    Changed(vpVersions);
}

// --- Shutdown -------------------------------------------------------------------------------

void TForm1Controller::Report_save_problems(const std::vector<TFileProblem>& problems) {
    if (problems.empty()) return;
    if (quiet_) {
        for (const TFileProblem& p : problems)
            Write_to_stderr(QStringLiteral("%1 could not be written. %2").arg(p.what, p.why));
        return;
    }
    Show_message(File_problems_message(problems, "written"));
}

bool TForm1Controller::Save_settings(QString* error) {
    if (settings_unreadable_) {
        // Written over, the file would lose every line that could not be read.
        *error = QStringLiteral("It could not be read at start-up (%1), so it was left as it was.")
                     .arg(settings_error_);
        return false;
    }
    return VL_.Save(File_path(kSettings_file_name), error);
}

bool TForm1Controller::Close_form(TCloseCause cause) {
    if (closed_ || !initialised_) return true;
    closed_ = true;
    if (cause == TCloseCause::Session) quiet_ = true;
    // Nothing below stops for a failure: every file that can be saved is
    // saved and the links are closed before anything is reported.
    std::vector<TFileProblem> problems;

    // 1. Settings, with the keys going to the secret storage.
    VL_.Set_last_used_protocol_number(System_data_.last_used_protocol_number);
    if (window_place_) VL_.Set_window_place(*window_place_);
    // Keys go back only when start-up could read the storage: otherwise the
    // keys held now may lack one the storage has, and writing them would
    // remove it.
    TKeySaveResult keys;
    if (view_.key_panel.keys_can_be_kept) {
        keys =
            Key_persistence_save(*key_store_, QString::fromStdString(System_data_.User_defined_AK),
                                 QString::fromStdString(System_data_.User_defined_DK), VL_);
    } else {
        keys.Error = view_.key_panel.keys_note;
    }
    const bool keys_changed =
        System_data_.User_defined_AK != loaded_AK_ || System_data_.User_defined_DK != loaded_DK_;
    if (!keys.Saved && keys_changed) {
        // Keys entered in this run are lost with the program; say so.
        problems.push_back({QStringLiteral("The keys"), keys.Error});
    }
    QString error;
    if (!Save_settings(&error))
        problems.push_back({QString::fromLatin1(kSettings_file_name), error});

    // 2. Protocol choice.
    const QString protocols_name = QString::fromLatin1(kProtocols_file_name);
    protocols_file_.Table() = System_data_.protocols_table;
    if (protocols_unreadable_) {
        problems.push_back(
            {protocols_name,
             QStringLiteral("It could not be read at start-up (%1), so it was left as it was.")
                 .arg(protocols_error_)});
    } else if (!protocols_file_.Save(File_path(kProtocols_file_name), &error)) {
        problems.push_back({protocols_name, error});
    }

    // 3, 4. The links.
    if (recorder_) Record_Click({});
    Other_close(true);
    usb_link_->Shutdown();
    radio_link_->Shutdown();
    update_check_.Abort();
    Timer2_parser.Set_enabled(false);
    Timer4_P1_USB_data.Set_enabled(false);
    Timer5_QOV_search.Set_enabled(false);
    Timer6_progress_bar.Set_enabled(false);

    Report_save_problems(problems);
    return problems.empty();
}

// --- Reading switch -------------------------------------------------------------------------

void TForm1Controller::Slider_read_P1StateChanged(bool on) {
    if (!on) {
        Reading_off();
        return;
    }
    check_.Start_time = Now();
    const T_encryptions enc = System_data_.Encryption_type;
    if (enc == Luxmetering_enctryption || enc == Sagemcom_encryption) {
        Button14Click();
        if (!aes_.Check_Keys()) {
            Refuse_reading();
            return;
        }
    }
    Set_reading(true);
    // The counts of decrypted and failed frames start again, and so do the
    // frame counters the diagnostics compare.
    reading_started_ = true;
    frames_decrypted_ = 0;
    frames_failed_ = 0;
    diagnostics_.Reset();
    Show_frame_counts();
    Timer4_P1_USB_data.Set_enabled(true);
    Set_page(pgParser);
    check_.Reading_started();
    Clear_version_notices();
    emit Play_sound(QString::fromLatin1(kSound_power_on));
    Timer6_progress_bar.Set_enabled(true);
    assembly_.Reading_started();
    Timer2_parser.Set_enabled(true);
    view_.switch_on = true;
    view_.parse_button_visible = false;
    view_.progress_visible = true;
    view_.memo2.clear();
    view_.memo2_read_only = true;
    Max_progress_ = QOV_connected() ? 1600 : 1000;
    view_.progress_max = Max_progress_;
    Changed(vpSwitch | vpParseButton | vpProgressBar | vpMemo2);
    Replay_schedule();
}

void TForm1Controller::Refuse_reading() {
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
    view_.memo2_read_only = false;
    Changed(vpSwitch | vpParseButton | vpProgressBar | vpMemo2);
}

void TForm1Controller::Set_reading(bool on) {
    Reading_P1_USB_allowed_ = on;
    usb_link_->Reading_P1_USB_allowed = on;
}

void TForm1Controller::Radio_chunk(std::string_view chunk) {
    const TRadioChunkResult r = assembly_.Radio_chunk(chunk, System_data_.Encryption_type, aes_);
    if (!r.status_text.empty()) Set_status_panel(0, From_std(r.status_text));
    if (r.Memo1_changed) Changed(vpMemo1);
}

QString TForm1Controller::Memo1_text() const {
    return Text_from_telegram(assembly_.Memo1_text());
}

void TForm1Controller::Link_opened() {
    view_.switch_enabled = true;
    Changed(vpSwitch);
}

void TForm1Controller::Link_closed() {
    if (view_.switch_on || Reading_P1_USB_allowed_) Reading_off();
    view_.switch_on = false;
    view_.switch_enabled = false;
    Changed(vpSwitch);
}

// --- Protocol choice -----------------------------------------------------------------------------

void TForm1Controller::asc_Protocol_countriesItemClick(int ItemIndex) {
    if (ItemIndex < 0 || ItemIndex >= kCountryCount) return;
    TSystem_record& s = System_data_;
    s.last_used_protocol_number = ItemIndex;
    s.Selected_CC = s.protocols_table[ItemIndex].CC;
    s.Selected_VER = Version_in_list(s.protocols_table[ItemIndex]);
    if (view_.countries.selected != ItemIndex) {
        view_.countries.selected = ItemIndex;
        Changed(vpCountries);
    }
    Fill_versions(s.Selected_CC);
    s.DSMR_mode = Utils_convert_CC_VER_to_parsing_mode(s.Selected_CC, s.Selected_VER);
    asc_ProtocolItemClick(view_.versions.selected);
}

void TForm1Controller::asc_ProtocolItemClick(int ItemIndex) {
    TSystem_record& s = System_data_;
    s.Selected_VER = ItemIndex;
    protocol_version_type& entry =
        s.protocols_table[Utils_convert_CC_to_protocol_index(s.Selected_CC)];
    entry.CC = s.Selected_CC;  // the padding bytes stay as they are
    entry.VER = s.Selected_VER;
    if (view_.versions.selected != ItemIndex && ItemIndex < view_.versions.items.size()) {
        view_.versions.selected = ItemIndex;
        Changed(vpVersions);
    }
    s.DSMR_mode = Utils_convert_CC_VER_to_parsing_mode(s.Selected_CC, s.Selected_VER);
    Apply_mode_preparation(s.DSMR_mode);
    obis_tables_.Rebuild(true);
    Show_memo2_hint();
    if (s.DSMR_mode != notice_mode_) Clear_version_notices();
    // The grid's rows follow the protocol: while reading is off, the
    // telegram on the page is checked again with it. While reading is on,
    // the next telegram is.
    if (!Reading_P1_USB_allowed_ && !last_telegram_.empty()) {
        const std::string telegram = last_telegram_;
        Check_telegram(telegram, last_telegram_input_, TCheckKind::Again);
    }
}

void TForm1Controller::Button_Detect_Click(const QString& memo2_text) {
    std::string telegram = last_telegram_;
    T_encryptions input = last_telegram_input_;
    // With reading off Memo2 can be edited: a telegram pasted there and not
    // yet checked is the last one the user gave.
    if (!view_.memo2_read_only && !memo2_text.trimmed().isEmpty()) {
        const QByteArray pasted = Telegram_from_memo_text(memo2_text);
        const std::string_view text(pasted.constData(), static_cast<std::size_t>(pasted.size()));
        if (text != last_telegram_) {
            telegram.assign(text);
            input = no_enctryption;
        }
    }
    if (telegram.empty()) {
        view_.detect_reason = QString::fromLatin1(kDetectNoTelegramText);
        Changed(vpDetect);
        return;
    }
    if (telegram.find('/') == std::string::npos || telegram.find('!') == std::string::npos) {
        view_.detect_reason = QString::fromLatin1(kDetectNoTelegramInMemo2Text);
        Changed(vpDetect);
        return;
    }
    const std::vector<TProtocolListing> candidates = Protocol_auto_candidates(input);
    const TAutoChoice choice = Protocol_choose_auto(telegram, candidates);
    if (!choice.Choice.Valid) {
        view_.detect_reason = From_std(choice.Choice.Error);
        Changed(vpDetect);
        return;
    }
    const bool already_chosen = choice.Choice.Mode == System_data_.DSMR_mode;
    // As the user would: the country, then the version.
    asc_Protocol_countriesItemClick(static_cast<int>(choice.Choice.CC));
    asc_ProtocolItemClick(choice.Choice.VER);
    view_.detect_reason = Detect_reason(choice, already_chosen);
    Changed(vpDetect);
}

void TForm1Controller::Apply_mode_preparation(std::int32_t mode) {
    // The note of the last key check names the protocol it was made in.
    if (!view_.key_panel.key_check_note.isEmpty()) {
        view_.key_panel.key_check_note.clear();
        Changed(vpKeyPanel);
    }
    const TModePreparation prep = Utils_prepare_parser_for_specific_parsing_MODE(mode);
    if (!prep.Changes) return;
    System_data_.Encryption_type = prep.Encryption_type;
    TKeyPanelView& k = view_.key_panel;
    for (const TElementVisibility& e : prep.Visibility) {
        if (e.Element == "gb_decryption_keys") k.gb_decryption_keys = e.Visible;
        if (e.Element == "aShape2") k.aShape2 = e.Visible;
        if (e.Element == "aShape3") k.aShape3 = e.Visible;
        if (e.Element == "le_GAK2") k.le_GAK2 = e.Visible;
        if (e.Element == "lb_LUX_key_info") k.lb_LUX_key_info = e.Visible;
        if (e.Element == "lb_LUXmetering_AK_key") k.lb_LUXmetering_AK_key = e.Visible;
    }
    if (!prep.Fixed_AK.empty()) {
        aes_.Store_GAK_key(prep.Fixed_AK);
        k.lb_LUXmetering_AK_key_text = From_std(prep.Fixed_AK);
    }
    Changed(vpKeyPanel);
}

// --- Telegrams
// ------------------------------------------------------------------------------------

void TForm1Controller::Fake_link_chunk(QByteArrayView chunk) {
    if (!Reading_P1_USB_allowed_) return;
    live_source_ = QString::fromLatin1(kSourceUsb);
    const std::string_view bytes(chunk.data(), static_cast<std::size_t>(chunk.size()));
    const TUsbChunkResult r = assembly_.Usb_chunk(bytes, System_data_.Encryption_type, time_in_UTC_,
                                                  p1_parsed_data_, aes_);
    if (!r.status_text.empty()) Set_status_panel(0, From_std(r.status_text));
}

void TForm1Controller::Timer2_parserTimer() {
    if (!assembly_.P1_frame_ready) return;
    view_.memo2 = Memo_text_from_telegram(assembly_.gs2);
    Changed(vpMemo2);
    Timer4_P1_USB_data.Set_enabled(false);
    Check_telegram(assembly_.gs2, System_data_.Encryption_type, TCheckKind::Received);
    assembly_.Telegram_consumed();
    Timer4_P1_USB_data.Set_enabled(true);
}

void TForm1Controller::Button_Parse_P1_frame_Click(const QString& memo2_text) {
    // A telegram begins with "/", which is no hexadecimal digit: a telegram
    // that reading left in Memo2 is still checked as text.
    const QString trimmed = memo2_text.trimmed();
    if (Encrypted_protocol() && !trimmed.startsWith(QLatin1Char('/'))) {
        Check_frame_text(memo2_text.toUtf8(), QString::fromLatin1(kSourcePasted), {});
        return;
    }
    Set_frame_note({}, false);
    Check_given_text(Telegram_from_memo_text(memo2_text), {});
}

void TForm1Controller::Check_given_text(const QByteArray& text, const QString& name) {
    // Telegrams as a cable cuts them: from a "/" to the first "!" after it
    // and the four CRC characters.
    const std::vector<std::string> telegrams = Usb_plain_split_capture(
        std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
    const QString prefix = name.isEmpty() ? QString() : name + QStringLiteral(": ");
    if (telegrams.empty()) {
        Set_frame_note(prefix + QStringLiteral("no telegram found (a telegram runs from \"/\" "
                                               "to \"!\" and its four CRC characters); "
                                               "nothing was checked"),
                       true);
        return;
    }
    for (const std::string& telegram : telegrams)
        Check_telegram(telegram, no_enctryption, TCheckKind::Given);
    if (telegrams.size() > 1) {
        Set_frame_note(prefix + QStringLiteral("%1 telegrams checked in order; the grid shows "
                                               "the last")
                                    .arg(telegrams.size()),
                       false);
    } else if (!name.isEmpty()) {
        Set_frame_note(prefix + QStringLiteral("checked as a telegram"), false);
    }
}

// --- Encrypted frames -------------------------------------------------------------------------

bool TForm1Controller::Encrypted_protocol() const {
    return System_data_.Encryption_type != no_enctryption;
}

void TForm1Controller::Show_memo2_hint() {
    view_.memo2_hint =
        Encrypted_protocol()
            ? QStringLiteral(
                  "Paste an encrypted frame as hexadecimal digits (blanks and line "
                  "breaks may stand between them) or open a frame file, then press "
                  "\"Parse P1 frame\". The keys are those of the \"Decryption\" page.")
            : QStringLiteral(
                  "Paste a whole P1 telegram here, from its header line \"/...\" to the line "
                  "\"!\" with its four CRC characters (several telegrams are checked one "
                  "after another), then press \"Parse P1 frame\".");
    Changed(vpFrameNote);
}

void TForm1Controller::Set_frame_note(const QString& text, bool error, int line, int column) {
    view_.frame_note = text;
    view_.frame_note_error = error;
    view_.memo2_error_line = line;
    view_.memo2_error_column = column;
    Changed(vpFrameNote);
}

void TForm1Controller::Open_frame_file(const QString& path) {
    if (Reading_P1_USB_allowed_ || path.isEmpty()) return;
    const QFileInfo info(path);
    const QString name = info.fileName().isEmpty() ? path : info.fileName();
    const auto fail = [&](const QString& what) {
        Set_frame_note(name + QStringLiteral(": ") + what, true);
    };
    if (info.isDir()) return fail(QStringLiteral("is a directory, not a file"));
    if (!info.exists()) return fail(QStringLiteral("does not exist"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot be read (%1)").arg(file.errorString()));
    const QByteArray bytes = file.read(kFrameFileMax + 1);
    if (file.error() != QFileDevice::NoError)
        return fail(QStringLiteral("cannot be read (%1)").arg(file.errorString()));
    if (bytes.isEmpty()) return fail(QStringLiteral("is empty"));
    if (bytes.size() > kFrameFileMax)
        return fail(QStringLiteral("is larger than %1 bytes, too large for a frame file")
                        .arg(kFrameFileMax));

    const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                             static_cast<std::size_t>(bytes.size()));
    const bool typed = Looks_like_typed_text(data);
    if (!Encrypted_protocol()) {
        const bool binary = std::any_of(data.begin(), data.end(), [](std::uint8_t b) {
            return b < 0x20 && b != '\t' && b != '\r' && b != '\n';
        });
        if (binary) {
            return fail(QStringLiteral(
                "holds binary data, not the text of a telegram; for an encrypted frame "
                "choose its protocol first"));
        }
        view_.memo2 = Memo_text_from_telegram(std::string_view(bytes.constData(), data.size()));
        Changed(vpMemo2);
        Check_given_text(Telegram_from_memo_text(view_.memo2), name);
        return;
    }
    const QString source = QStringLiteral("file ") + name;
    if (typed) {
        view_.memo2 = QString::fromLatin1(bytes);
        Changed(vpMemo2);
        Check_frame_text(bytes, source, name);
        return;
    }
    view_.memo2 = QString::fromLatin1(Bytes_to_hex_lines(data));
    Changed(vpMemo2);
    Check_frame_bytes(data, source);
}

void TForm1Controller::Check_frame_text(const QByteArray& utf8_text, const QString& source,
                                        const QString& file_name) {
    const THexBytes hex = Hex_text_to_bytes(
        std::string_view(utf8_text.constData(), static_cast<std::size_t>(utf8_text.size())));
    if (!hex.error.empty()) {
        QString text = QString::fromStdString(hex.error);
        if (!file_name.isEmpty()) text = file_name + QStringLiteral(": ") + text;
        Set_frame_note(text, true, static_cast<int>(hex.line), static_cast<int>(hex.column));
        return;
    }
    Check_frame_bytes(hex.bytes, source);
}

void TForm1Controller::Check_frame_bytes(std::span<const std::uint8_t> bytes,
                                         const QString& source) {
    // The keys as reading start takes them: both edits must hold a key.
    Button14Click();
    if (aes_.View().ak_indicator != kiGREEN) {
        Set_frame_note(QStringLiteral("The keys were not accepted: the frame was not decrypted"),
                       true);
        Set_page(pgDecryption);
        emit Play_sound(QString::fromLatin1(kSound_Negativebeep));
        Show_message({QString::fromLatin1(kMessageCaption),
                      QString::fromLatin1(kKeysRefusedText),
                      {{QStringLiteral("OK"), mrOK}}});
        return;
    }

    // A frame given here is an input of its own: no counter of another
    // frame is held against it.
    diagnostics_.Reset();
    frame_reader_.lux_parser.lux_parse_init();
    int found = 0;
    bool decrypted = false;
    std::string telegram;
    const std::string_view chunk(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    frame_reader_.Encrypted_feed(chunk, System_data_.Encryption_type, aes_,
                                 [&](const TEncryptedFrame& f) {
                                     if (++found > 1) return;  // the first one is checked
                                     Frame_seen(f, source);
                                     decrypted = f.decrypted;
                                     if (decrypted) telegram.assign(f.telegram);
                                 });
    frame_reader_.lux_parser.lux_parse_init();

    if (found == 0) Show_unframed(bytes, source);

    if (!decrypted) {
        Set_frame_note(QStringLiteral("The frame was not decrypted: the \"Decryption\" page "
                                      "says why"),
                       true);
        Set_page(pgDecryption);
        return;
    }
    QString note = QStringLiteral("Frame decrypted; its telegram of %1 characters was checked")
                       .arg(telegram.size());
    if (found > 1) note += QStringLiteral(" (the first of %1 frames)").arg(found);
    Set_frame_note(note, false);
    Check_telegram(telegram, System_data_.Encryption_type, TCheckKind::Given);
}

void TForm1Controller::Show_unframed(std::span<const std::uint8_t> bytes, const QString& source) {
    ++frames_failed_;
    TLastFrameView& v = view_.last_frame;
    v = TLastFrameView{};
    v.any = true;
    v.source = source;
    v.state = QStringLiteral("Not decrypted");
    const TFrameHeaderCheck header = Check_frame_header(bytes);
    if (header.start == std::string::npos) {
        v.reason = QStringLiteral("No encrypted frame: none of the %1 bytes is the start byte DB")
                       .arg(bytes.size());
    } else if (!header.problem.empty()) {
        v.reason = QStringLiteral("No encrypted frame: ") + QString::fromStdString(header.problem);
    } else {
        // Too short, cut or with a length field out of range: the
        // diagnostics tell which.
        const std::span<const std::uint8_t> frame = bytes.subspan(header.start);
        v.reason =
            Reason_text(diagnostics_.Frame_failed(frame, frames_decrypted_ + frames_failed_,
                                                  System_data_.DSMR_mode, aes_.GUEK(), aes_.GAK()));
        if (frame.size() >= DATA_START_POS) {
            v.title = QString::fromStdString(
                System_title_text(frame.subspan(TITLE_START_POS).first<TITLE_LENGTH>()));
            v.counter = Counter_text(Frame_counter_of(frame));
        }
        if (frame.size() > ENC_LENGTH_POS + 1) {
            const std::uint16_t length = Lux_frame_length_field(frame.data());
            v.length = QStringLiteral("%1 bytes given, length field %2 (%3 bytes)")
                           .arg(frame.size())
                           .arg(length)
                           .arg(length + FRAME_HEADER_LENGTH);
        }
    }
    Show_frame_counts();
}

void TForm1Controller::Frame_seen(const TEncryptedFrame& f, const QString& source) {
    if (f.decrypted) {
        ++frames_decrypted_;
    } else {
        ++frames_failed_;
    }
    const std::int64_t number = frames_decrypted_ + frames_failed_;
    TLastFrameView& v = view_.last_frame;
    v.any = true;
    v.source = source;
    v.title = QString::fromStdString(System_title_text(f.system_title));
    v.counter = Counter_text(f.frame_counter);
    v.length = QStringLiteral("%1 bytes, length field %2")
                   .arg(f.frame_size)
                   .arg(f.frame_size - FRAME_HEADER_LENGTH);
    v.decrypted = f.decrypted;
    v.state = f.decrypted ? QStringLiteral("Decrypted") : QStringLiteral("Not decrypted");
    v.reason.clear();
    if (f.decrypted) {
        diagnostics_.Frame_decrypted(f.system_title, f.frame_counter, number);
    } else {
        // The key store holds the keys in use; for the Luxmetering modes the
        // diagnostics take the library's fixed key in place of the AK.
        v.reason = Reason_text(diagnostics_.Frame_failed(f.frame, number, System_data_.DSMR_mode,
                                                         aes_.GUEK(), aes_.GAK()));
    }
    Show_frame_counts();
}

void TForm1Controller::Show_frame_counts() {
    view_.last_frame.counts =
        QStringLiteral("%1 decrypted, %2 failed since %3")
            .arg(frames_decrypted_)
            .arg(frames_failed_)
            .arg(reading_started_ ? QStringLiteral("reading started") : QStringLiteral("start-up"));
    Changed(vpLastFrame);
}

void TForm1Controller::Check_telegram(std::string_view telegram, T_encryptions input,
                                      TCheckKind kind) {
    const int old_rows = grid_.RowCount();
    const bool again = kind == TCheckKind::Again;
    // Checked again, a telegram raises no counter: they are set back, and
    // so are their panels.
    const std::int32_t frames = check_.P1_frame_counter;
    const std::int32_t crc_errors = check_.CRC_error_counter();
    const QString panel1 = view_.status_panels[1];
    const QString panel4 = view_.status_panels[4];
    const bool update_dashboard = check_.parsuj_P1_frame_z_memo(telegram, System_data_.DSMR_mode);
    if (again) {
        check_.P1_frame_counter = frames;
        check_.CRC_error_counter() = crc_errors;
        check_.status_panel[1] = panel1.toLatin1().toStdString();
        check_.status_panel[4] = panel4.toLatin1().toStdString();
    } else {
        Set_progress2(0);
        grid_telegram_given_ = kind == TCheckKind::Given;
        grid_telegram_number_ = frames;
        grid_telegram_time_ = Now();
    }
    Copy_check_status();
    if (again) {
        Set_status_panel(1, panel1);
        Set_status_panel(4, panel4);
    }
    Show_grid_source();
    emit Grid_changed(old_rows);
    // The first telegram after reading starts may have been cut; one the
    // user gave is whole, and one checked again was shown already.
    if (update_dashboard || kind != TCheckKind::Received) {
        const TDashboardView& v =
            dashboard_.Visualize_data(p1_parsed_data_, System_data_.DSMR_mode, again);
        emit Dashboard_updated(v, dashboard_.trend);
    }
    last_telegram_.assign(telegram);
    last_telegram_input_ = input;
    Give_version_notice();
}

// The notice is given once per chosen protocol and version found: further
// telegrams of that version add nothing until the choice changes or reading
// starts again, while a telegram of yet another version gets its own notice.
// (The terminal gives it once per run, where the protocol cannot change.)
// The last notice stays shown until then.
void TForm1Controller::Give_version_notice() {
    const std::int32_t mode = System_data_.DSMR_mode;
    const std::optional<TVersionHint> hint = Protocol_version_hint(check_.lines(), mode);
    if (!hint) return;
    std::string key = hint->Code + '(' + hint->Value + ')';
    if (std::find(notices_given_.begin(), notices_given_.end(), key) != notices_given_.end())
        return;
    notices_given_.push_back(std::move(key));
    view_.version_notice = Version_notice(*hint, mode);
    Changed(vpVersionNotice);
}

void TForm1Controller::Clear_version_notices() {
    notice_mode_ = System_data_.DSMR_mode;
    notices_given_.clear();
    if (view_.version_notice.isEmpty()) return;
    view_.version_notice.clear();
    Changed(vpVersionNotice);
}

void TForm1Controller::Show_grid_source() {
    const QString time =
        QString::fromStdString(FormatDateTime_ymd_hns(grid_telegram_time_)).section(' ', 1);
    view_.grid_source =
        QStringLiteral("Rows of telegram %1 (%2 %3), checked with %4")
            .arg(grid_telegram_number_)
            .arg(grid_telegram_given_ ? QStringLiteral("given at") : QStringLiteral("received at"),
                 time, From_std(Utils_mode_name(System_data_.DSMR_mode)));
    Changed(vpGridSource);
}

void TForm1Controller::Copy_check_status() {
    // Panel 0 belongs to the links, 6 and 8 stay empty.
    for (int panel : {1, 2, 3, 4, 5, 7}) {
        Set_status_panel(panel, From_std(check_.status_panel[panel]));
    }
}

void TForm1Controller::Set_progress2(std::int32_t value) {
    if (progress2_ == value && view_.progress_position == value) return;
    progress2_ = value;
    view_.progress_position = value;
    Changed(vpProgress);
}

void TForm1Controller::Timer6_progress_barTimer() {
    Progress_ticks(1);
}

void TForm1Controller::Progress_ticks(int ticks) {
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
    usb_link_->Timer4_P1_USB_dataTimer();
}

void TForm1Controller::Timer5_QOV_searchTimer() {
    radio_link_->Timer5_QOV_searchTimer();
}

// --- "Parser" page
// ----------------------------------------------------------------------------------

void TForm1Controller::Button_Reset_CRC_counters_Click() {
    check_.Reset_counters();
    Set_status_panel(1, From_std(check_.status_panel[1]));
    Set_status_panel(4, From_std(check_.status_panel[4]));
}

void TForm1Controller::Column_check_box_Click(int column, bool checked) {
    grid_.CheckBoxClicked(column, checked);
    Changed(vpColumns);
}

void TForm1Controller::Grid_column_resized(int column, int width) {
    Set_status_panel(3, QString::fromStdString(grid_.ColumnResized(column, width)));
}

void TForm1Controller::Grid_cell_Click(int row) {
    grid_.CellClicked(row, obis_tables_);
    Changed(vpDetail);
}

// --- "Decryption" page ---------------------------------------------------------------------------

void TForm1Controller::Button14Click() {
    const TKey_page_view before = aes_.View();
    const TKey_check_result r = aes_.On_Check_Keys(before.ak_text, before.dk_text);
    if (r.User_defined_AK) System_data_.User_defined_AK = *r.User_defined_AK;
    if (r.User_defined_DK) System_data_.User_defined_DK = *r.User_defined_DK;
    // The keys are checked whatever the protocol; a plain one does not use them.
    view_.key_panel.key_check_note.clear();
    if (System_data_.Encryption_type == no_enctryption) {
        view_.key_panel.key_check_note =
            From_std(Utils_mode_name(System_data_.DSMR_mode)) +
            QStringLiteral(
                " sends plain text: this protocol needs no keys. Keys are used by the "
                "encrypted protocols of LU and AT.");
    }
    Changed(vpKeyPanel);
}

void TForm1Controller::le_GAK2Change(const QString& text) {
    if (!keys_answered_) ak_given_ = true;
    aes_.On_AK_edit_change(text.toLatin1().toStdString());
    Changed(vpKeyPanel);
}

void TForm1Controller::le_GUEK2Change(const QString& text) {
    if (!keys_answered_) dk_given_ = true;
    aes_.On_DK_edit_change(text.toLatin1().toStdString());
    Changed(vpKeyPanel);
}

void TForm1Controller::Key_preset_Click(int preset) {
    if (preset < 0 || preset >= static_cast<int>(KEY_PRESET_BUTTONS.size())) return;
    const T_key_preset_button& p = presets_[static_cast<T_key_preset>(preset)];
    if (!p.enabled) return;
    if (!keys_answered_) ak_given_ = dk_given_ = true;
    aes_.On_preset_keys(p.ak_text, p.dk_text);
    Changed(vpKeyPanel);
}

void TForm1Controller::cb_Remember_keysClick(bool checked) {
    System_data_.Remember_user_defined_keys = checked;
    view_.key_panel.cb_Remember_keys = checked;
    Changed(vpKeyPanel);
    // Written at once, so the choice holds even if the program does not end normally.
    VL_.Set_remember_user_keys(checked);
    QString error;
    if (!Save_settings(&error))
        Report_save_problems({{QString::fromLatin1(kSettings_file_name), error}});
}

// --- "Update" page
// -------------------------------------------------------------------------------------

void TForm1Controller::Button1Click() {
    // The address is read when asked for, so an edited settings line takes
    // effect without a restart of the check.
    update_check_.Set_update_URL(VL_.Update_URL());
    update_check_.Set_working_directory(options_.working_dir);
    // The message without an address names the file to add it to: it is
    // made now when it does not exist yet.
    if (VL_.Update_URL().isEmpty() && !settings_unreadable_ &&
        !QFileInfo::exists(File_path(kSettings_file_name))) {
        QString error;
        if (!Save_settings(&error))
            Report_save_problems({{QString::fromLatin1(kSettings_file_name), error}});
    }
    update_check_.Check();
}

void TForm1Controller::Show_update_message(const TUpdateMessage& message, TUpdateAnswer* answer) {
    TMessage m{message.Caption, message.Html, {}};
    for (const TUpdateMessageButton& b : message.Buttons) {
        const int result = b.Result == TUpdateAnswer::Yes  ? mrYes
                           : b.Result == TUpdateAnswer::No ? mrNo
                                                           : mrOK;
        m.buttons.push_back({b.Caption, result});
    }
    const int result = Show_message(m);
    if (answer) {
        *answer = result == mrYes  ? TUpdateAnswer::Yes
                  : result == mrNo ? TUpdateAnswer::No
                                   : TUpdateAnswer::Ok;
    }
}

void TForm1Controller::Update_check_finished(const TUpdateCheckResult& result) {
    TUpdateAnswer answer = TUpdateAnswer::Ok;
    Show_update_message(Update_check_message(result), &answer);
    if (result.Outcome == TUpdateOutcome::Newer_version && answer == TUpdateAnswer::Yes) {
        view_.update_received = 0;
        view_.update_total = 0;
        update_check_.Download();
    }
}

void TForm1Controller::Update_download_finished(const TUpdateDownloadResult& result) {
    view_.update_received = 0;
    view_.update_total = 0;
    Changed(vpUpdateProgress);
    Show_update_message(Update_download_message(result));
}
