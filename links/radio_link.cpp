#include "links/radio_link.h"

#include <cstdio>
#include <string>
#include <utility>

#include "common/helpers.h"

namespace {

constexpr std::string_view kReceiverModel = "QOV-560";
constexpr std::size_t kSerialLength = 4;

constexpr const char* kSoundStart = "power_on";
constexpr const char* kSoundStop = "Activity_beep";

constexpr const char* kPictureDetails = "qov_560b.png";
constexpr const char* kPictureNone = "none.png";

bool Contains_ignoring_case(std::string_view text, std::string_view what) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (what.size() > text.size()) return false;
    for (std::size_t i = 0; i + what.size() <= text.size(); ++i) {
        std::size_t k = 0;
        while (k < what.size() && lower(text[i + k]) == lower(what[k])) ++k;
        if (k == what.size()) return true;
    }
    return false;
}

}  // namespace

// --- Serial ports --------------------------------------------------------------

std::int32_t COM_port_number_of(std::string_view port_name) {
    std::size_t first_digit = port_name.size();
    while (first_digit > 0 && port_name[first_digit - 1] >= '0' && port_name[first_digit - 1] <= '9') {
        --first_digit;
    }
    // A number too large for 32 bits gives 0, like a name without one.
    return StrToInt(port_name.substr(first_digit));
}

TCDC_COM_record Make_CDC_COM_record(const TSerialPortEntry& port) {
    TCDC_COM_record r;
    if (port.has_usb_ids) {
        char ids[32];
        std::snprintf(ids, sizeof ids, "USB\\VID_%04X&PID_%04X\\", unsigned{port.vendor_id},
                      unsigned{port.product_id});
        r.PNPDeviceID = ids;
        r.PNPDeviceID += port.serial_number;
    }
    r.DeviceID = port.port_name;
    r.Caption = port.description.empty() ? port.port_name
                                         : port.description + " (" + port.port_name + ")";
    r.COM_num = COM_port_number_of(port.port_name);
    return r;
}

// --- The search thread ---------------------------------------------------------

TCOM_port_search::TCOM_port_search(TSerialPortList& list) : list_(list) {}

TCOM_port_search::~TCOM_port_search() {
    finding_COM_port_allowed.store(false);
    Wait_for_end();
}

void TCOM_port_search::Start_finding_COM_port_thread() {
    if (Thread_is_running()) return;
    Wait_for_end();  // the last search has ended; only its thread object is left
    finding_COM_port_allowed.store(true);
    // Raised before the thread starts, so that a timer tick coming first does
    // not take the table of the last search for the result of this one.
    thread_is_running.store(1, std::memory_order_release);
    try {
        thread1 = std::thread([this] { my_COM_thread(); });
    } catch (...) {
        // No thread to be had: the search ends at once, having found nothing.
        myCDC_COM_array_count = 0;
        thread_is_running.store(0, std::memory_order_release);
    }
}

void TCOM_port_search::my_COM_thread() {
    if (finding_COM_port_allowed.load()) find_COM_ports();
    thread_is_running.store(0, std::memory_order_release);
}

void TCOM_port_search::find_COM_ports() {
    myCDC_COM_array_count = 0;
    std::vector<TSerialPortEntry> ports;
    try {
        ports = list_.Available_ports();
    } catch (...) {
        return;  // the search found no port
    }
    for (const TSerialPortEntry& port : ports) {
        if (myCDC_COM_array_count == myCDC_COM_array.size()) break;
        myCDC_COM_array[myCDC_COM_array_count++] = Make_CDC_COM_record(port);
    }
}

std::span<const TCDC_COM_record> TCOM_port_search::COM_ports() const {
    if (Thread_is_running()) return {};
    return {myCDC_COM_array.data(), myCDC_COM_array_count};
}

void TCOM_port_search::Clear() {
    if (Thread_is_running()) return;
    for (std::size_t i = 0; i < myCDC_COM_array_count; ++i) myCDC_COM_array[i] = {};
    myCDC_COM_array_count = 0;
}

void TCOM_port_search::Wait_for_end() {
    if (thread1.joinable()) thread1.join();
}

// --- The link ------------------------------------------------------------------

std::string Radio_open_error_text(std::string_view port_name, std::string_view error) {
    std::string text = "Could not open ";
    text += port_name;
    text += ": ";
    text += error;
    return text;
}

TRadioLink::TRadioLink(TCOM_port_search& search, TRadioPort& Comport2, TRadioLinkWindow& window)
    : search_(search), Comport2_(Comport2), window_(window) {
    Comport2_.Set_received_handler([this](std::string_view chunk) { Comport2RxChar(chunk); });
    view_.picture = kPictureNone;
}

void TRadioLink::Set_chunk_receiver(std::function<void(std::string_view)> receiver) {
    chunk_receiver_ = std::move(receiver);
}

void TRadioLink::Start_up() {
    view_ = TRadioView{};
    view_.open_enabled = false;
    view_.close_enabled = false;
    view_.counter_visible = false;
    view_.counter.clear();
    Clear_QOV_device_list();
    view_.picture = kPictureNone;
    view_.device_name.clear();
    view_.serial.clear();
    view_.com_port.clear();
    view_.details_visible = false;
    QOV_connected_ = false;
}

void TRadioLink::Clear_QOV_device_list() {
    for (std::size_t i = 0; i < myCompat_device_array_count; ++i) myCompat_device_array[i] = {};
    myCompat_device_array_count = 0;
    search_.Clear();
    view_.items.clear();
    view_.selected = -1;
    window_.Radio_list_cleared();
    view_.footer.clear();
}

void TRadioLink::bt_QOV_refreshClick() {
    Clear_QOV_device_list();
    tmr_ = 0;
    view_.refresh_enabled = false;
    // The list is empty now: Open would have no receiver to open until the
    // search has listed one.
    view_.open_enabled = false;
    view_.busy = true;
    view_.counter_visible = true;
    view_.counter = std::to_string(tmr_);
    window_.Set_search_timer(true);
    search_.Start_finding_COM_port_thread();
    view_.footer = "Searching for devices...";
    window_.Play_sound(kSoundStop);
}

void TRadioLink::Timer5_QOV_searchTimer() {
    ++tmr_;
    view_.counter = std::to_string(tmr_);
    myCompat_device_array_count = 0;
    if (search_.Thread_is_running()) return;

    window_.Set_search_timer(false);
    view_.busy = false;
    view_.counter_visible = false;
    view_.refresh_enabled = true;
    view_.items.clear();
    view_.selected = -1;

    const std::span<const TCDC_COM_record> ports = search_.COM_ports();
    if (ports.empty()) {
        view_.footer = "No devices found";
        view_.details_visible = false;
        return;
    }
    for (const TCDC_COM_record& port : ports) {
        const std::size_t s = port.PNPDeviceID.find(kReceiverModel);
        if (s == std::string::npos) continue;
        view_.details_visible = true;
        TCompat_device_record& row = myCompat_device_array[myCompat_device_array_count++];
        row = {};
        row.Device_type = dtQOV560;
        row.Device_name = port.PNPDeviceID.substr(s, kReceiverModel.size());
        row.Serial_number = port.PNPDeviceID.substr(s + kReceiverModel.size(), kSerialLength);
        row.COM_port_number = port.COM_num;
        row.COM_port_string = port.DeviceID;

        TDeviceListItem item;
        item.caption = row.Device_name + ", SN= " + row.Serial_number + "\r\n" + row.COM_port_string;
        if (Contains_ignoring_case(item.caption, "QOV")) {
            item.icon = "qov_560.png";
            item.icon_width = 70;
        }
        if (Contains_ignoring_case(item.caption, "KXU")) {
            item.icon = "kxw_780_icon.png";
            item.icon_width = 50;
        }
        view_.items.push_back(std::move(item));
    }
    view_.footer = "Device count: " + std::to_string(myCompat_device_array_count);
    if (myCompat_device_array_count > 0) {
        Item_selected(0);
        view_.open_enabled = true;
    } else {
        view_.open_enabled = false;
    }
}

void TRadioLink::Show_row(const TCompat_device_record& row) {
    view_.device_name = row.Device_name;
    view_.serial = row.Serial_number;
    view_.com_port = row.COM_port_string;
    view_.picture = kPictureDetails;
}

void TRadioLink::Item_selected(int index) {
    view_.details_visible = true;
    if (!Valid_item(index)) return;
    view_.selected = index;
    Show_row(myCompat_device_array[static_cast<std::size_t>(index)]);
}

void TRadioLink::bt_QOV_OPENClick() {
    // Without a listed receiver selected there is no port to open.
    if (!Valid_item(view_.selected)) return;
    const TCompat_device_record row = myCompat_device_array[static_cast<std::size_t>(view_.selected)];

    if (window_.Usb_close_enabled()) window_.Run_usb_close();
    Comport2_.Purge();
    window_.Disable_usb_open_and_refresh();
    window_.Set_usb_list_enabled(false);
    view_.list_enabled = false;
    window_.Hide_usb_details();
    if (Comport2_.Is_open()) Comport2_.Close();
    window_.Play_sound(kSoundStart);

    std::string error;
    if (!Comport2_.Open(row.COM_port_string, error)) {
        window_.Show_error_box(Radio_open_error_text(row.COM_port_string, error));
        return;
    }
    view_.open_enabled = false;
    view_.refresh_enabled = false;
    view_.close_enabled = true;
    Show_row(row);
    window_.Reading_switch_enabled();
    QOV_connected_ = true;
}

void TRadioLink::bt_QOV_CLOSEClick() {
    window_.Enable_usb_open_and_refresh();
    if (Comport2_.Is_open()) Comport2_.Close();
    view_.open_enabled = myCompat_device_array_count > 0;
    view_.close_enabled = false;
    view_.refresh_enabled = true;
    view_.list_enabled = true;
    window_.Set_usb_list_enabled(true);
    window_.Play_sound(kSoundStop);
    window_.Reading_off();
    window_.Reading_switch_off_and_disabled();
    window_.Clear_Memo2();
}

void TRadioLink::Comport2RxChar(std::string_view chunk) {
    if (chunk.empty() || !chunk_receiver_) return;
    chunk_receiver_(chunk);
}

void TRadioLink::Disable_open_and_refresh() {
    view_.open_enabled = false;
    view_.refresh_enabled = false;
}

void TRadioLink::Enable_open_and_refresh() {
    view_.refresh_enabled = true;
    view_.open_enabled = myCompat_device_array_count > 0;
}

void TRadioLink::Set_list_enabled(bool enabled) { view_.list_enabled = enabled; }

void TRadioLink::Hide_details() { view_.details_visible = false; }

void TRadioLink::Shutdown() {
    if (Comport2_.Is_open()) Comport2_.Close();
}
