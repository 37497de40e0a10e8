// The USB P1 cable link: finds the maker's KXU-120 cables and KVQ-340
// readers among the attached FTDI devices, opens the chosen one at 115200 8N1
// and, every 100 ms, hands what it has received to the frame assembly.
//
// The link decides; the window renders. What the USB side of the
// "Connection" page shows comes out as a TUsbLinkView, and everything the
// link needs from the window (sounds, the error box, the reading switch, the
// poll timer, the radio section, the frame assembly) is a named request of
// TUsbLinkHost. All of it runs on the window's thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "links/compat_device.h"
#include "links/d2xx_unit.h"
#include "links/frame_assembly.h"

// The device table holds rows 0 to USB_dev_max.
inline constexpr int USB_dev_max = 255;

// Names of the USB side's elements on the "Connection" page.
namespace usb_elements {
inline constexpr const char* kDeviceList = "AdvSmoothListBox1_USB_devices";
inline constexpr const char* kOpenButton = "Button_Open";
inline constexpr const char* kCloseButton = "Button_Close";
inline constexpr const char* kRefreshButton = "Button_Refresh";
inline constexpr const char* kDetailsGroup = "agp_USB_device_details";
inline constexpr const char* kNameLabel = "l_USB_device_name";
inline constexpr const char* kSerialLabel = "l_USB_device_number";
inline constexpr const char* kPicture = "AdvGDIPPicture2";
}  // namespace usb_elements

// Pictures of the window's picture store, by name.
namespace usb_pictures {
inline constexpr const char* kKxu120 = "kxu_120_3d.png";
inline constexpr const char* kKvq340 = "kvq_340_3d.png";
inline constexpr const char* kKxu120Icon = "kxu_120_40.png";
inline constexpr const char* kKvq340Icon = "kvq_340_40.png";
inline constexpr const char* kNone = "none.png";
inline constexpr int kIconWidth = 40;
}  // namespace usb_pictures

// Sounds the link asks for, by name.
namespace usb_sounds {
inline constexpr const char* kPowerOn = "power_on";
inline constexpr const char* kActivityBeep = "Activity_beep";
}  // namespace usb_sounds

// A description naming "KXU-120" is a KXU-120 cable, one naming "KVQ-340" a
// KVQ-340 reader; one naming both is a KVQ-340. Case-sensitive.
TDevice_type USB_is_compatible(std::string_view description);

struct TUsbListItem {
    // A device: its description, CR LF, "SN= " and its serial number. A
    // device that could not be read: why, and what to do about it.
    std::string caption;
    std::string icon;  // picture at the item's right; empty: none
    int icon_width = 0;
    // false for a device that could not be read: it is shown, but there is
    // nothing to open.
    bool selectable = true;

    bool operator==(const TUsbListItem&) const = default;
};

// Everything the USB side of the "Connection" page shows.
struct TUsbLinkView {
    // AdvSmoothListBox1_USB_devices: the compatible devices in table order
    // (item i is row i of USB_devices), then the devices that could not be read.
    std::string list_header = "Compatible USB devices";
    std::vector<TUsbListItem> items;
    int selected_index = -1;  // -1: none
    std::string footer;
    bool list_enabled = true;

    std::string open_caption = "Open";  // Button_Open
    bool open_enabled = false;
    std::string close_caption = "Close";  // Button_Close
    bool close_enabled = false;
    std::string refresh_caption = "Refresh";  // Button_Refresh
    bool refresh_enabled = true;

    std::string details_caption = "USB device's details:";  // agp_USB_device_details
    bool details_visible = true;
    std::string device_name;    // l_USB_device_name: the description
    std::string device_number;  // l_USB_device_number: the serial number
    std::string picture;        // AdvGDIPPicture2: a picture name; empty: none set yet

    bool operator==(const TUsbLinkView&) const = default;
};

// What the link asks of the window. Each request is carried out at once,
// before the call returns.
class TUsbLinkHost {
  public:
    virtual ~TUsbLinkHost() = default;

    // The view has changed: render it.
    virtual void Usb_view_changed(const TUsbLinkView& view) = 0;
    virtual void Play_sound(std::string_view name) = 0;
    // A driver call failed: an error box with this text and one OK button.
    virtual void Show_driver_error(const std::string& text) = 0;
    // Let pending window events run once.
    virtual void Process_pending_events() = 0;
    // Start or stop the 100 ms poll timer Timer4_P1_USB_data, whose tick
    // runs TUsbLink::Timer4_P1_USB_dataTimer.
    virtual void Set_poll_timer_enabled(bool enabled) = 0;
    // Hands received bytes to the frame assembly with the selected
    // protocol's encryption type, and shows its status text.
    virtual TUsbChunkResult Hand_over_chunk(std::string_view bytes) = 0;

    // --- The reading switch Slider_read_P1
    // Turn reading off through the switch's off branch, sounds included;
    // that branch sets Reading_P1_USB_allowed false.
    virtual void Turn_reading_off() = 0;
    // Show the switch at off (without running its handler) and repaint it.
    virtual void Set_reading_switch_off() = 0;
    virtual void Set_reading_switch_enabled(bool enabled) = 0;

    virtual void Clear_Memo2() = 0;
    // Bring the "Connection" page to the front.
    virtual void Show_connection_page() = 0;

    // --- The other inputs (the link set)
    // A cable is being opened: the inputs it closes run their Close handlers
    // (the radio section's runs always; it also turns reading off).
    virtual void Close_inputs_for_usb() = 0;
    virtual void Clear_QOV_connected() = 0;
    // A cable was opened: the radio section disables its Open and Refresh
    // buttons and its device list and hides its details group.
    virtual void Inputs_usb_opened() = 0;
    // The cable was closed: the radio section enables its device list and
    // Refresh button, and its Open button when at least one receiver is listed.
    virtual void Inputs_usb_closed() = 0;
};

class TUsbLink {
  public:
    TUsbLink(TD2xxBackend& backend, TUsbLinkHost& host);
    TUsbLink(const TUsbLink&) = delete;
    TUsbLink& operator=(const TUsbLink&) = delete;

    D2XXUnit d2xx;

    // --- State
    std::array<TCompat_device_record, USB_dev_max + 1> USB_devices;
    std::int32_t number_of_compatible_devices_found = 0;
    std::string Selected_Device_Serial_Number;
    // A device was opened and no queue query on it has failed since.
    bool DevicePresent = false;
    // Reading is on; only the reading switch sets it.
    bool Reading_P1_USB_allowed = false;
    // A scan that finds exactly one compatible device opens it at once.
    bool Automatic_USB_open = false;

    const TUsbLinkView& View() const { return view_; }

    // --- Start-up and shutdown
    // Empties the list and the labels, disables Open and Close, then scans
    // with automatic open, so a single attached cable is opened at once.
    void Start_up();
    // Error reports off; closes the device if one was opened.
    void Shutdown();

    // --- Operations
    void Init_USB_devices_array();
    void Check_USB_devices();  // the scan
    // Opens Selected_Device_Serial_Number at 115200 8N1 without flow control.
    bool Open_selected_USB_device();
    // Shows the large picture of a device kind; other kinds leave it as it is.
    void Assign_device_picture(TDevice_type kind);

    // --- Handlers of the window's events
    void Button_RefreshClick();
    void Button_OpenClick();
    void Button_CloseClick();
    void AdvSmoothListBox1_USB_devicesItemSelected(int index);
    // The 100 ms poll step. It stops the poll timer while it works and
    // starts it again at its end.
    void Timer4_P1_USB_dataTimer();

    // --- For the link set
    // Another input's Open runs Button_CloseClick only while this is true.
    bool Close_enabled() const { return view_.close_enabled; }
    // A receiver was opened: Open and Refresh disabled, the list disabled,
    // the details group hidden.
    void Radio_opened();
    // The receiver was closed: Open enabled when a device is listed, Refresh
    // and the list enabled.
    void Radio_closed();

  private:
    void Changed();
    void Set_details_from_row(int row);
    // Reading off: whatever arrives is thrown away.
    void Discard_received();

    TUsbLinkHost& host_;
    TUsbLinkView view_;
};
