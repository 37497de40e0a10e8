// The radio receiver link.
//
// The QOV-560 receiver picks up the telegrams a meter-side LoRa transmitter
// sends and passes them on as a USB serial port. This link finds receivers
// among the system's serial ports (the search runs on a worker thread, a
// 500 ms timer of the window watches for its end), lists them, opens the
// chosen one's port and hands every received chunk on to the frame assembly.
//
// The link decides; the window only renders its view (TRadioView) and carries
// out its requests (TRadioLinkWindow). The platform's serial ports come in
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
    std::string DeviceID;       // the port name, e.g. "ttyACM0"
    std::string Caption;        // display name
    std::int32_t COM_num = 0;   // the number at the end of the port name
};

// A search takes at most this many ports; further ports are left out.
inline constexpr std::size_t CDC_COM_array_size = 256;

// What the platform tells about one serial port.
struct TSerialPortEntry {
    std::string port_name;      // "ttyUSB0", or a device path
    std::string description;
    std::string serial_number;  // the USB serial-number string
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
    bool Thread_is_running() const { return thread_is_running.load(std::memory_order_acquire) != 0; }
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

// One item of a device list.
struct TDeviceListItem {
    std::string caption;  // lines separated by CR LF
    std::string icon;     // picture shown at the item's right; empty: none
    int icon_width = 0;   // pixels
    bool operator==(const TDeviceListItem&) const = default;
};

// The radio section of the "Connection" page. The element names follow each field.
struct TRadioView {
    // AdvSmoothListBox1_QOV_devices
    std::vector<TDeviceListItem> items;
    int selected = -1;
    std::string footer;
    bool list_enabled = true;
    bool refresh_enabled = true;   // bt_QOV_refresh
    bool open_enabled = false;     // bt_QOV_OPEN
    bool close_enabled = false;    // bt_QOV_CLOSE
    bool busy = false;             // progress1, shown and turning
    bool counter_visible = false;  // label_qov_search_counter
    std::string counter;
    bool details_visible = false;  // agp_QOV_device_details
    std::string device_name;       // l_QOV_device_name
    std::string serial;            // l_QOV_serial
    std::string com_port;          // l_QOV_COM
    std::string picture;           // AdvGDIPPicture1
};

// The fixed texts of the radio section.
namespace radio_texts {
inline constexpr const char* list_header = "Compatible LoRa devices";
inline constexpr const char* refresh = "Refresh";
inline constexpr const char* open = "Open";
inline constexpr const char* close = "Close";
inline constexpr const char* details_caption = "LoRa device's details:";
inline constexpr const char* connected_to = "Connected to: ";
inline constexpr const char* serial_number = "Serial number:";
inline constexpr const char* on_com_port = "On COM port:";
}  // namespace radio_texts

// What the link asks of the main window. Each request is carried out before
// the call returns, in the order the link makes them.
class TRadioLinkWindow {
  public:
    virtual ~TRadioLinkWindow() = default;

    // Plays a built-in sound (Play_sound_from_resource).
    virtual void Play_sound(std::string_view name) = 0;
    // An error message box with this text and an OK button.
    virtual void Show_error_box(const std::string& text) = 0;
    // Starts or stops the 500 ms search timer Timer5_QOV_search.
    virtual void Set_search_timer(bool running) = 0;
    // The radio accumulator of the frame assembly is to be emptied.
    virtual void Radio_list_cleared() = 0;

    // The USB section.
    virtual bool Usb_close_enabled() = 0;              // Button_Close is enabled
    virtual void Run_usb_close() = 0;                  // Button_Close's handler
    virtual void Disable_usb_open_and_refresh() = 0;   // Button_Open, Button_Refresh
    // Button_Refresh, and Button_Open when the USB table holds a device.
    virtual void Enable_usb_open_and_refresh() = 0;
    virtual void Set_usb_list_enabled(bool enabled) = 0;  // AdvSmoothListBox1_USB_devices
    virtual void Hide_usb_details() = 0;                  // agp_USB_device_details

    // The reading switch Slider_read_P1 and the received-telegram view.
    virtual void Reading_off() = 0;  // the switch handler's off branch, sounds included
    virtual void Reading_switch_off_and_disabled() = 0;  // shown off, disabled, repainted
    virtual void Reading_switch_enabled() = 0;
    virtual void Clear_Memo2() = 0;
};

// The message box text of a port that could not be opened.
std::string Radio_open_error_text(std::string_view port_name, std::string_view error);

// --- The link ----------------------------------------------------------------------

class TRadioLink {
  public:
    TRadioLink(TCOM_port_search& search, TRadioPort& Comport2, TRadioLinkWindow& window);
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

    // What the USB link's handlers do to the radio section.
    void Disable_open_and_refresh();
    void Enable_open_and_refresh();  // Open only when a receiver is listed
    void Set_list_enabled(bool enabled);
    void Hide_details();
    void Clear_QOV_connected() { QOV_connected_ = false; }  // the USB Open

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

    TCOM_port_search& search_;
    TRadioPort& Comport2_;
    TRadioLinkWindow& window_;
    std::function<void(std::string_view)> chunk_receiver_;

    std::array<TCompat_device_record, CDC_COM_array_size> myCompat_device_array;
    std::size_t myCompat_device_array_count = 0;
    std::int32_t tmr_ = 0;
    bool QOV_connected_ = false;
    TRadioView view_;
};
