/*
 * Joins the meter links (USB cable, radio receiver) and the other inputs (serial, network, file)
 * to the window. Missing platform parts are filled with the real ones, and the links are built
 * with one THosts object as their host. Every input is registered in one link set, so opening one
 * closes the others through each member's closed_by and close. Bytes from either link are recorded
 * first, then handed to the frame assembly; its status text goes to status panel 0, and each frame
 * it sees goes to the check with the source of the last chunk.
 */
#include "app/telvane/window_links.h"

#include <QCoreApplication>

#include "app/telvane/window_text.h"
#include "links/ftdi/ftdi_backend.h"
#include "links/qt/net_input.h"
#include "links/qt/radio_port.h"
#include "links/qt/serial_input.h"
#include "links/qt/serial_port_list.h"

namespace {

// Where the bytes of an encrypted frame came from.
constexpr char kSourceUsb[] = "USB cable";
constexpr char kSourceRadio[] = "radio receiver";

QString From_std(std::string_view s) {
    return Text_from_tables(s);
}

}  // namespace

// One object is host to both links and forwards their requests to the window outlet, the reading
// switch, the link set and the assembly of the TWindowLinks it refers to.
class TWindowLinks::THosts : public TUsbLinkHost, public TRadioLinkHost {
  public:
    explicit THosts(TWindowLinks& c) : c_(c) {}

    // Both links.
    void Play_sound(std::string_view name) override {
        c_.out_.Play_sound(QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())));
    }
    // This goes through the reading's own switch logic, while Set_reading_switch_off below only
    // changes the switch in the view.
    void Turn_reading_off() override { c_.reading_.Switch_reading(false); }
    void Set_reading_switch_off() override {
        c_.out_.view.switch_on = false;
        c_.out_.Changed(vpSwitch);
    }
    void Set_reading_switch_enabled(bool enabled) override {
        c_.out_.view.switch_enabled = enabled;
        c_.out_.Changed(vpSwitch);
    }
    void Clear_Memo2() override {
        c_.out_.view.memo2.clear();
        c_.out_.Changed(vpMemo2);
    }

    // USB link.
    void Usb_view_changed(const TUsbLinkView&) override { c_.reading_.Usb_view_changed(); }
    void Show_driver_error(const std::string& text) override { Error_box(text); }
    // Events are pumped only when real timers run; when tests drive the ticks, nothing is
    // processed here.
    void Process_pending_events() override {
        if (c_.platform_.run_timers) QCoreApplication::processEvents();
    }
    void Set_poll_timer_enabled(bool enabled) override { c_.reading_.Set_poll_timer(enabled); }
    // The source is set first so that a frame completed by this chunk is reported as coming from
    // the cable, and the raw bytes are recorded before the assembly sees them.
    TUsbChunkResult Hand_over_chunk(std::string_view bytes) override {
        c_.live_source_ = QString::fromLatin1(kSourceUsb);
        c_.Record_chunk(bytes);
        const TUsbChunkResult r =
            c_.assembly_.Usb_chunk(bytes, c_.system_.Encryption_type, c_.time_in_UTC_,
                                   c_.checking_.Session().data, c_.settings_.Keys());
        // An empty status text leaves panel 0 unchanged.
        if (!r.status_text.empty()) c_.out_.Set_status_panel(0, From_std(r.status_text));
        return r;
    }
    void Show_connection_page() override { c_.out_.Set_page(pgConnection); }
    void Close_inputs_for_usb() override { c_.link_set_.Close_others(*c_.usb_member_); }
    // The QOV flag is kept in two places, the radio link and the other inputs, and both are
    // cleared.
    void Clear_QOV_connected() override {
        c_.radio_link_->Clear_QOV_connected();
        c_.other_qov_ = false;
    }
    void Inputs_usb_opened() override { c_.link_set_.Opened(*c_.usb_member_); }
    void Inputs_usb_closed() override { c_.link_set_.Closed(*c_.usb_member_); }

    // Radio link.
    void Radio_view_changed(const TRadioView&) override { c_.reading_.Radio_view_changed(); }
    void Show_open_error(const std::string& text) override { Error_box(text); }
    void Set_search_timer_enabled(bool enabled) override { c_.reading_.Set_search_timer(enabled); }
    void Radio_list_cleared() override { c_.assembly_.Radio_list_cleared(); }
    void Close_inputs_for_radio() override { c_.link_set_.Close_others(*c_.radio_member_); }
    void Inputs_radio_opened() override { c_.link_set_.Opened(*c_.radio_member_); }
    void Inputs_radio_closed() override { c_.link_set_.Closed(*c_.radio_member_); }

  private:
    // The text is read as Latin-1, HTML-escaped, and its newlines become breaks; for example
    // "a<b\nc" is shown as "a&lt;b<br>c", with a single OK button.
    void Error_box(const std::string& text) {
        QString html =
            QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())).toHtmlEscaped();
        html.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
        c_.out_.Show_message(
            {QString::fromLatin1(kMessageCaption), html, {{QStringLiteral("OK"), mrOK}}});
    }

    TWindowLinks& c_;
};

// --- TWindowLinks -------------------------------------------------------------------------

TWindowLinks::TWindowLinks(TWindowOutlet& out, TLinkReading& reading, const TSystem_record& system,
                           TWindowSettings& settings, TWindowCheck& checking,
                           TLinkPlatform platform)
    : out_(out),
      reading_(reading),
      system_(system),
      settings_(settings),
      checking_(checking),
      platform_(std::move(platform)) {
    // Each null platform part is replaced by the real one, while tests pass their own.
    TLinkPlatform& p = platform_;
    if (!p.usb_backend) p.usb_backend = std::make_shared<TFtdiBackend>();
    if (!p.serial_ports) p.serial_ports = std::make_shared<TQtSerialPortList>();
    if (!p.radio_port) p.radio_port = std::make_shared<TQtRadioPort>();
    // The hosts are made before the links because both links keep a reference to them.
    hosts_ = std::make_unique<THosts>(*this);
    usb_link_ = std::make_unique<TUsbLink>(*p.usb_backend, *hosts_);
    port_search_ = std::make_unique<TCOM_port_search>(*p.serial_ports);
    radio_link_ = std::make_unique<TRadioLink>(*port_search_, *p.radio_port, *hosts_);
    // Radio chunks follow the same order as USB chunks: set the source, record, then assemble.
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
    // closed_by answers whether this member closes when the given member opens; the cable closes
    // whenever its Close is enabled, whoever opens.
    usb_member_->closed_by = [this](const TLinkSetMember&) { return usb_link_->Close_enabled(); };
    usb_member_->close = [this] { usb_link_->Button_CloseClick(); };
    // Only the other branded link is passed on; the opening of a serial, network or file input is
    // ignored here.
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
        // kind is copied into each closure, so a member closes only while it is the open other
        // input.
        member->closed_by = [this, kind = kind](const TLinkSetMember&) {
            return other_.open == kind;
        };
        member->close = [this] { Other_close_Click(); };
        link_set_.Add(*member);
    }
    // live_source_ holds the source of the latest chunk, which is the one that completed this
    // frame.
    assembly_.Frame_seen = [this](const TEncryptedFrame& f) {
        checking_.Frame_seen(f, live_source_);
    };
}

TWindowLinks::~TWindowLinks() {
    // The search thread and the ports go before the objects they report to.
    serial_input_.reset();
    net_input_.reset();
    radio_link_->Shutdown();
    port_search_->Wait_for_end();
}

// Clears both assembly buffers and the ready flag, and sets time_in_UTC_ back to true.
void TWindowLinks::Reset_assembly() {
    assembly_.gs.clear();
    assembly_.gs2.clear();
    assembly_.P1_frame_ready = false;
    time_in_UTC_ = true;
}

void TWindowLinks::Shutdown() {
    // An empty path stops a running recording, which is closed before the inputs feeding it.
    if (recorder_) Record_Click({});
    Other_close(true);
    usb_link_->Shutdown();
    radio_link_->Shutdown();
}

void TWindowLinks::Radio_chunk(std::string_view chunk) {
    const TRadioChunkResult r =
        assembly_.Radio_chunk(chunk, system_.Encryption_type, settings_.Keys());
    // Unlike the USB path, recording is not done here; the chunk receiver set in the constructor
    // records the chunk before calling this.
    if (!r.status_text.empty()) out_.Set_status_panel(0, From_std(r.status_text));
    // Memo1 is signalled only when the assembly reports that it changed.
    if (r.Memo1_changed) out_.Changed(vpMemo1);
}

QString TWindowLinks::Memo1_text() const {
    // The text is built on demand from the assembly's buffer, since the view holds no copy.
    return Text_from_telegram(assembly_.Memo1_text());
}

// While reading is off the chunk is dropped, just as the USB poll drops what it reads; unlike
// Hand_over_chunk, it is not recorded.
void TWindowLinks::Fake_link_chunk(std::string_view bytes) {
    if (!reading_.Reading()) return;
    live_source_ = QString::fromLatin1(kSourceUsb);
    const TUsbChunkResult r = assembly_.Usb_chunk(bytes, system_.Encryption_type, time_in_UTC_,
                                                  checking_.Session().data, settings_.Keys());
    if (!r.status_text.empty()) out_.Set_status_panel(0, From_std(r.status_text));
}

bool TWindowLinks::Replay_fast_running() const {
    // True only when the file input is open, a replay exists, its pace is kReplayFast and it is
    // not paused.
    return other_.open == TOtherInput::File && replay_ && other_.replay_pace == kReplayFast &&
           !other_.replay_paused;
}
