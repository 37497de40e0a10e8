// The window's meter links: the branded USB cable and radio receiver, the
// "Other inputs" of the "Connection" page (any serial port, a network
// stream, a capture or recording replayed) and "Record...", the set that
// closes the others when one opens, and the frame assembly their bytes go
// through. Telegrams go to the check; the reading switch and the timers
// stay the window's, asked for through TLinkReading.
#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "app/telvane/system_record.h"
#include "app/telvane/window_check.h"
#include "app/telvane/window_settings.h"
#include "app/telvane/window_view.h"
#include "links/d2xx_unit.h"
#include "links/file_replay.h"
#include "links/frame_assembly.h"
#include "links/link_set.h"
#include "links/live_input.h"
#include "links/radio_link.h"
#include "links/usb_link.h"

// What the links need of the window: its reading switch, its timers and the
// signals of the links' views.
class TLinkReading {
  public:
    virtual ~TLinkReading() = default;
    // Reading is on: the links hand their telegrams over.
    virtual bool Reading() const = 0;
    // As the reading switch does when moved.
    virtual void Switch_reading(bool on) = 0;
    // The keys were not accepted for reading an encrypted file.
    virtual void Refuse_reading() = 0;
    // An input has opened or the open one closed: the switch may be used or not.
    virtual void Link_opened() = 0;
    virtual void Link_closed() = 0;
    virtual void Set_poll_timer(bool on) = 0;    // the cable's poll
    virtual void Set_search_timer(bool on) = 0;  // the receiver's search
    // QOV_connected() changed while reading: the progress runs to another end.
    virtual void Progress_range_changed() = 0;
    virtual void Usb_view_changed() = 0;
    virtual void Radio_view_changed() = 0;
    virtual void Other_view_changed() = 0;
};

// The platform parts of the links; null: the real ones (FTDI cables through
// libftdi1, serial ports and the receiver through Qt).
struct TLinkPlatform {
    std::shared_ptr<TD2xxBackend> usb_backend;
    std::shared_ptr<TSerialPortList> serial_ports;
    std::shared_ptr<TRadioPort> radio_port;
    // The demo recording listed first in the "Files" group.
    QString demo_recording;
    // False: nothing waits for the window's events (tests drive them).
    bool run_timers = true;
};

class TWindowLinks {
  public:
    TWindowLinks(TWindowOutlet& out, TLinkReading& reading, const TSystem_record& system,
                 TWindowSettings& settings, TWindowCheck& checking, TLinkPlatform platform);
    ~TWindowLinks();
    TWindowLinks(const TWindowLinks&) = delete;
    TWindowLinks& operator=(const TWindowLinks&) = delete;

    // --- Start-up and shutdown
    // The "Other inputs" fields from the settings.
    void Load_other_settings();
    // The receiver's device list cleared, and with it the radio accumulator.
    void Start_up_radio() { radio_link_->Start_up(); }
    // Nothing half-received is kept; times are UTC.
    void Reset_assembly();
    // A single cable found is opened at once.
    void Start_up_usb() { usb_link_->Start_up(); }
    // The recording stopped, every input closed.
    void Shutdown();

    // Reading has started: the assembly starts afresh.
    void Reading_started() { assembly_.Reading_started(); }
    // The cable is allowed to hand over what it reads.
    void Set_reading(bool on) { usb_link_->Reading_P1_USB_allowed = on; }

    TUsbLink& Usb_link() { return *usb_link_; }
    TRadioLink& Radio_link() { return *radio_link_; }
    TFrameAssembly& Assembly() { return assembly_; }
    const TFrameAssembly& Assembly() const { return assembly_; }
    // The radio receiver, or a serial or network input or a paced replay, is
    // open: the progress runs to 16 s.
    bool QOV_connected() const { return radio_link_->QOV_connected() || other_qov_; }
    // The hexadecimal text of Memo1, made when it is asked for.
    QString Memo1_text() const;
    // A stand-in for a cable: a chunk to the frame assembly's USB path.
    void Fake_link_chunk(std::string_view bytes);
    void Poll_usb() { usb_link_->Timer4_P1_USB_dataTimer(); }
    void Search_radio() { radio_link_->Timer5_QOV_searchTimer(); }

    // --- "Other inputs"
    const TOtherInputsView& Other_view() const { return other_; }
    void Serial_refresh_Click();
    void Serial_item_selected(int index);
    void Serial_line_changed(int index);
    void Serial_open_Click(const QString& path);
    void Net_open_Click(const QString& host, const QString& port);
    void Open_capture(const QString& path);
    void File_item_Click(int index);
    void Replay_pause_Click();
    void Replay_pace_changed(int index);
    void Other_close_Click();
    void Record_Click(const QString& path);
    bool Replay_fast_running() const;
    std::int64_t Replay_handed() const { return replay_handed_; }
    // The replay goes on when reading is on, stops when it is off.
    void Replay_schedule();

  private:
    class THosts;
    class TInputMember;
    void Other_changed() { reading_.Other_view_changed(); }
    void Radio_chunk(std::string_view chunk);
    void Other_opened(TOtherInput kind, const QString& source);
    void Other_close(bool quiet);
    void Other_chunk(std::string_view chunk);
    void Other_break();
    void Net_state_changed();
    void Replay_step();
    void Replay_finished();
    void Record_chunk(std::string_view chunk);

    TWindowOutlet& out_;
    TLinkReading& reading_;
    const TSystem_record& system_;
    TWindowSettings& settings_;
    TWindowCheck& checking_;
    TLinkPlatform platform_;

    TFrameAssembly assembly_;
    QString live_source_;  // the link whose bytes the assembly takes now
    bool time_in_UTC_ = true;

    // The set that closes the others when one opens.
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
    std::unique_ptr<QTimer> replay_timer_;
    std::int64_t replay_total_ = 0;
    std::int64_t replay_handed_ = 0;
    QElapsedTimer replay_clock_;
    double replay_first_time_ = 0;
    double replay_last_time_ = 0;
    qint64 replay_base_ms_ = 0;
    bool replay_clock_started_ = false;
    // "Record...".
    std::unique_ptr<TRecorder> recorder_;
    std::unique_ptr<THosts> hosts_;
    std::unique_ptr<TUsbLink> usb_link_;
    std::unique_ptr<TCOM_port_search> port_search_;
    std::unique_ptr<TRadioLink> radio_link_;
};

// One input of the link set, its parts given by the links.
class TWindowLinks::TInputMember : public TLinkSetMember {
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
