// The radio receiver link.
//
// The QOV-560 receiver picks up the telegrams a meter-side LoRa transmitter
// sends and passes them on as a USB serial port. This link finds receivers
// among the system's serial ports (the search runs on a worker thread, a
// 500 ms timer of the window watches for its end), lists them, opens the
// chosen one's port and hands every received chunk on to the frame assembly.
//
// The link decides; the window only renders its view (TRadioView) and carries
// out its requests (TRadioLinkHost). The platform's serial ports come in
// through TSerialPortList (the search) and TRadioPort (the open port).
//
// Texts are 8-bit: one byte is one character.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "links/compat_device.h"

// --- Serial ports as the system reports them ---------------------------------

// One serial port of the system.
struct TCDC_COM_record {
    // "USB\VID_xxxx&PID_xxxx\" followed by the port's USB serial-number string;
    // a QOV-560 receiver's serial string is "QOV-560" and its serial number.
    // Empty for a port that is not on USB.
    std::string PNPDeviceID;
    std::string DeviceID;      // the port name, e.g. "ttyACM0"
    std::string Caption;       // display name
    std::int32_t COM_num = 0;  // the number at the end of the port name
};

// A search takes at most this many ports; further ports are left out.
inline constexpr std::size_t CDC_COM_array_size = 256;

// What the platform tells about one serial port.
struct TSerialPortEntry {
    std::string port_name;  // "ttyUSB0", or a device path
    std::string description;
    std::string serial_number;  // the USB serial-number string
    std::string manufacturer;
    bool has_usb_ids = false;
    std::uint16_t vendor_id = 0;
    std::uint16_t product_id = 0;
};

// The number at the end of a port name: 12 for "ttyUSB12", 0 for "ttyACM0"
// and for a name that does not end in digits.
std::int32_t COM_port_number_of(std::string_view port_name);

TCDC_COM_record Make_CDC_COM_record(const TSerialPortEntry& port);

// The system's list of serial ports.
class TSerialPortList {
  public:
    virtual ~TSerialPortList() = default;
    // Runs on the search thread; may take seconds.
    virtual std::vector<TSerialPortEntry> Available_ports() = 0;
};

// The port search on a worker thread. The thread fills the port table and
// lowers thread_is_running when done; the table may be read only after that.
class TCOM_port_search {
  public:
    explicit TCOM_port_search(TSerialPortList& list);
    ~TCOM_port_search();  // waits for a running search
    TCOM_port_search(const TCOM_port_search&) = delete;
    TCOM_port_search& operator=(const TCOM_port_search&) = delete;

    // Starts a search unless one is running.
    void Start_finding_COM_port_thread();
    bool Thread_is_running() const {
        return thread_is_running.load(std::memory_order_acquire) != 0;
    }
    // The ports the last search found; empty while a search runs.
    std::span<const TCDC_COM_record> COM_ports() const;
    // Empties the table; does nothing while a search runs.
    void Clear();
    // Blocks until a running search has ended.
    void Wait_for_end();

  private:
    void my_COM_thread();
    void find_COM_ports();

    TSerialPortList& list_;
    std::array<TCDC_COM_record, CDC_COM_array_size> myCDC_COM_array;
    std::size_t myCDC_COM_array_count = 0;
    std::atomic<int> thread_is_running{0};
    std::atomic<bool> finding_COM_port_allowed{false};
    std::thread thread1;
};

// --- The open port ---------------------------------------------------------------

// The serial port the link reads (Comport2).
class TRadioPort {
  public:
    virtual ~TRadioPort() = default;
    // Discards whatever the port's receive and send buffers hold.
    virtual void Purge() = 0;
    virtual bool Is_open() const = 0;
    virtual void Close() = 0;
    // Opens the port by name at 115200 baud, 8N1, DTR and RTS off, no flow
    // control. On failure error holds the port's error text.
    virtual bool Open(const std::string& port_name, std::string& error) = 0;
    // Every chunk of received bytes goes to handler, on the main thread.
    virtual void Set_received_handler(std::function<void(std::string_view)> handler) = 0;
};

// --- What the window shows and does -------------------------------------------

// Names of the radio side's elements on the "Connection" page.
namespace radio_elements {
inline constexpr const char* kDeviceList = "AdvSmoothListBox1_QOV_devices";
inline constexpr const char* kRefreshButton = "bt_QOV_refresh";
inline constexpr const char* kOpenButton = "bt_QOV_OPEN";
inline constexpr const char* kCloseButton = "bt_QOV_CLOSE";
inline constexpr const char* kBusyIndicator = "progress1";
inline constexpr const char* kSearchCounter = "label_qov_search_counter";
inline constexpr const char* kDetailsGroup = "agp_QOV_device_details";
inline constexpr const char* kNameLabel = "l_QOV_device_name";
inline constexpr const char* kSerialLabel = "l_QOV_serial";
inline constexpr const char* kPortLabel = "l_QOV_COM";
inline constexpr const char* kPicture = "AdvGDIPPicture1";
inline constexpr const char* kSearchTimer = "Timer5_QOV_search";
}  // namespace radio_elements

// Pictures of the window's picture store, by name.
namespace radio_pictures {
inline constexpr const char* kReceiver = "qov_560b.png";
inline constexpr const char* kNone = "none.png";
inline constexpr const char* kReceiverIcon = "qov_560.png";
inline constexpr int kReceiverIconWidth = 70;
inline constexpr const char* kTransmitterIcon = "kxw_780_icon.png";
inline constexpr int kTransmitterIconWidth = 50;
}  // namespace radio_pictures

// Sounds the link asks for, by name.
namespace radio_sounds {
inline constexpr const char* kPowerOn = "power_on";
inline constexpr const char* kActivityBeep = "Activity_beep";
}  // namespace radio_sounds

// One item of the receiver list.
struct TRadioListItem {
    std::string caption;  // "QOV-560, SN= " and the serial number, CR LF, the port name
    std::string icon;     // picture at the item's right; empty: none
    int icon_width = 0;   // pixels
    bool operator==(const TRadioListItem&) const = default;
};

// Everything the radio side of the "Connection" page shows.
struct TRadioView {
    // AdvSmoothListBox1_QOV_devices: item i is receiver i of the link's table.
    std::string list_header = "Compatible LoRa devices";
    std::vector<TRadioListItem> items;
    int selected_index = -1;  // -1: none
    std::string footer;
    bool list_enabled = true;

    std::string refresh_caption = "Refresh";  // bt_QOV_refresh
    bool refresh_enabled = true;
    std::string open_caption = "Open";  // bt_QOV_OPEN
    bool open_enabled = false;
    std::string close_caption = "Close";  // bt_QOV_CLOSE
    bool close_enabled = false;

    bool busy = false;             // progress1: shown and turning
    bool counter_visible = false;  // label_qov_search_counter
    std::string counter;

    std::string details_caption = "LoRa device's details:";  // agp_QOV_device_details
    bool details_visible = false;
    std::string name_caption = "Connected to: ";
    std::string device_name;  // l_QOV_device_name
    std::string serial_caption = "Serial number:";
    std::string serial;  // l_QOV_serial
    std::string port_caption = "On COM port:";
    std::string com_port;              // l_QOV_COM: the port name
    std::string picture = "none.png";  // AdvGDIPPicture1

    bool operator==(const TRadioView&) const = default;
};

// What the link asks of the window. Each request is carried out at once,
// before the call returns, in the order the link makes them.
class TRadioLinkHost {
  public:
    virtual ~TRadioLinkHost() = default;

    // The view has changed: render it.
    virtual void Radio_view_changed(const TRadioView& view) = 0;
    virtual void Play_sound(std::string_view name) = 0;
    // The port could not be opened: an error box with this text and one OK button.
    virtual void Show_open_error(const std::string& text) = 0;
    // Start or stop the 500 ms search timer Timer5_QOV_search, whose tick
    // runs TRadioLink::Timer5_QOV_searchTimer.
    virtual void Set_search_timer_enabled(bool enabled) = 0;
    // The receiver list was cleared: the frame assembly empties its radio
    // accumulator P1_part_incomplete.
    virtual void Radio_list_cleared() = 0;

    // --- The reading switch Slider_read_P1
    // Turn reading off through the switch's off branch, sounds included.
    virtual void Turn_reading_off() = 0;
    // Show the switch at off (without running its handler) and repaint it.
    virtual void Set_reading_switch_off() = 0;
    virtual void Set_reading_switch_enabled(bool enabled) = 0;

    virtual void Clear_Memo2() = 0;

    // --- The other inputs (the link set)
    // A receiver is being opened: the inputs it closes run their Close
    // handlers (the USB section's only while its Close button is enabled).
    virtual void Close_inputs_for_radio() = 0;
    // A receiver was opened: the USB section disables its Open and Refresh
    // buttons and its device list and hides its details group.
    virtual void Inputs_radio_opened() = 0;
    // The receiver was closed: the USB section enables its device list and
    // Refresh button, and its Open button when the USB table holds a device.
    virtual void Inputs_radio_closed() = 0;
};

// The message box text of a port that could not be opened.
std::string Radio_open_error_text(std::string_view port_name, std::string_view error);

// --- The link ----------------------------------------------------------------------

class TRadioLink {
  public:
    TRadioLink(TCOM_port_search& search, TRadioPort& Comport2, TRadioLinkHost& host);
    TRadioLink(const TRadioLink&) = delete;
    TRadioLink& operator=(const TRadioLink&) = delete;

    // Received chunks go here (the window wires it to the frame assembly's
    // radio entry, with the encryption type of the selected protocol).
    void Set_chunk_receiver(std::function<void(std::string_view)> receiver);

    // The state at start-up. The link starts in it; the start-up sequence
    // runs this once more, as it also asks the window to empty the radio
    // accumulator (which the constructor leaves alone, as the window may not
    // be ready yet).
    void Start_up();
    // Empties both tables and the list, and has the radio accumulator emptied.
    void Clear_QOV_device_list();

    // Handlers of the radio section.
    void bt_QOV_refreshClick();
    void Timer5_QOV_searchTimer();
    void Item_selected(int index);
    void bt_QOV_OPENClick();
    void bt_QOV_CLOSEClick();
    void Comport2RxChar(std::string_view chunk);

    // --- For the link set
    // A cable was opened: Open and Refresh disabled, the list disabled, the
    // details group hidden.
    void Usb_opened();
    // The cable was closed: Refresh and the list enabled, Open when a
    // receiver is listed.
    void Usb_closed();
    // The cable's Open clears it.
    void Clear_QOV_connected() { QOV_connected_ = false; }
    bool Close_enabled() const { return view_.close_enabled; }

    // Closes the port if it is open.
    void Shutdown();

    const TRadioView& View() const { return view_; }
    // A receiver's port has been opened; stays set after Close, cleared by the USB Open.
    bool QOV_connected() const { return QOV_connected_; }
    bool Port_open() const { return Comport2_.Is_open(); }
    std::int32_t tmr() const { return tmr_; }
    std::span<const TCompat_device_record> Receivers() const {
        return {myCompat_device_array.data(), myCompat_device_array_count};
    }

  private:
    bool Valid_item(int index) const {
        return index >= 0 && static_cast<std::size_t>(index) < myCompat_device_array_count;
    }
    void Show_row(const TCompat_device_record& row);
    // Item_selected without telling the window: for callers that do so later.
    void Select(int index);
    void Changed() { host_.Radio_view_changed(view_); }

    TCOM_port_search& search_;
    TRadioPort& Comport2_;
    TRadioLinkHost& host_;
    std::function<void(std::string_view)> chunk_receiver_;

    std::array<TCompat_device_record, CDC_COM_array_size> myCompat_device_array;
    std::size_t myCompat_device_array_count = 0;
    std::int32_t tmr_ = 0;
    bool QOV_connected_ = false;
    TRadioView view_;
};
