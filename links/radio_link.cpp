/*
 * Lists the system's serial ports on a worker thread, picks out the QOV-560 receivers and drives
 * the radio section's view and port. TCOM_port_search fills a fixed table on its thread and
 * signals the end by lowering thread_is_running with release ordering, which readers load with
 * acquire. The refresh button starts a search, and the host's timer calls Timer5_QOV_searchTimer
 * until the flag drops; that tick then copies the receivers into the link's own table and list.
 * Open, close and the USB calls switch view_ flags and the port, and every change reaches the
 * window through Changed.
 */
#include "links/radio_link.h"

#include <cstdio>
#include <string>
#include <utility>

#include "common/numbers.h"

namespace {

constexpr std::string_view kReceiverModel = "QOV-560";
constexpr std::size_t kSerialLength = 4;

// Only ASCII letters compare case-blind, byte by byte. An empty what is found in any text, because
// k equals 0 already at i = 0.
bool Contains_ignoring_case(std::string_view text, std::string_view what) {
    auto lower = [](char c) {
        return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    };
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
    // Walks back over trailing digits. For "ttyUSB12", first_digit stops at 6, leaving "12"; a
    // name without trailing digits leaves an empty tail.
    std::size_t first_digit = port_name.size();
    while (first_digit > 0 && port_name[first_digit - 1] >= '0' &&
           port_name[first_digit - 1] <= '9') {
        --first_digit;
    }
    // A number too large for 32 bits gives 0, like a name without one.
    return StrToInt(port_name.substr(first_digit));
}

TCDC_COM_record Make_CDC_COM_record(const TSerialPortEntry& port) {
    TCDC_COM_record r;
    if (port.has_usb_ids) {
        // 32 bytes hold the 22-character prefix and its terminator, since a uint16_t prints as
        // exactly four %04X digits. For example, vendor 0x2341 and product 0x43 give
        // "USB\VID_2341&PID_0043\".
        char ids[32];
        std::snprintf(ids, sizeof ids, "USB\\VID_%04X&PID_%04X\\", unsigned{port.vendor_id},
                      unsigned{port.product_id});
        r.PNPDeviceID = ids;
        r.PNPDeviceID += port.serial_number;
    }
    r.DeviceID = port.port_name;
    // For example, description "USB Serial" on ttyUSB0 gives "USB Serial (ttyUSB0)"; without a
    // description the caption is the bare name.
    r.Caption =
        port.description.empty() ? port.port_name : port.description + " (" + port.port_name + ")";
    r.COM_num = COM_port_number_of(port.port_name);
    return r;
}

// --- The search thread ---------------------------------------------------------

TCOM_port_search::TCOM_port_search(TSerialPortList& list) : list_(list) {}

TCOM_port_search::~TCOM_port_search() {
    // Lowering the flag before joining makes a thread that has not yet reached its check skip the
    // search, so only a search already under way is waited for.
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
        // The thread runs member functions of this object, so the object must outlive it; the
        // destructor joins it.
        thread1 = std::thread([this] { my_COM_thread(); });
    } catch (...) {
        // No thread to be had: the search ends at once, having found nothing.
        myCDC_COM_array_count = 0;
        thread_is_running.store(0, std::memory_order_release);
    }
}

void TCOM_port_search::my_COM_thread() {
    if (finding_COM_port_allowed.load()) find_COM_ports();
    // The release store publishes the table writes to any reader that sees 0 through the acquire
    // load. The flag is lowered even when the search was skipped.
    thread_is_running.store(0, std::memory_order_release);
}

void TCOM_port_search::find_COM_ports() {
    // The count is zeroed first, so a failing list call leaves an empty result instead of the last
    // search's ports.
    myCDC_COM_array_count = 0;
    std::vector<TSerialPortEntry> ports;
    try {
        ports = list_.Available_ports();
    } catch (...) {
        return;  // the search found no port
    }
    for (const TSerialPortEntry& port : ports) {
        // At most CDC_COM_array_size (256) ports are kept; any further ports are dropped in list
        // order.
        if (myCDC_COM_array_count == myCDC_COM_array.size()) break;
        myCDC_COM_array[myCDC_COM_array_count++] = Make_CDC_COM_record(port);
    }
}

std::span<const TCDC_COM_record> TCOM_port_search::COM_ports() const {
    // While the thread may still be writing the table, readers get an empty span, not a
    // half-filled one.
    if (Thread_is_running()) return {};
    return {myCDC_COM_array.data(), myCDC_COM_array_count};
}

void TCOM_port_search::Clear() {
    if (Thread_is_running()) return;
    // Records are reset one by one, not just uncounted, so their old strings do not stay in the
    // array.
    for (std::size_t i = 0; i < myCDC_COM_array_count; ++i) myCDC_COM_array[i] = {};
    myCDC_COM_array_count = 0;
}

void TCOM_port_search::Wait_for_end() {
    // joinable also holds for a finished thread that was never joined; assigning a new thread to a
    // joinable thread1 would call std::terminate, so the start method joins first.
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

TRadioLink::TRadioLink(TCOM_port_search& search, TRadioPort& Comport2, TRadioLinkHost& host)
    : search_(search), Comport2_(Comport2), host_(host) {
    // The handler captures this, so chunks must not be delivered after the link is gone.
    Comport2_.Set_received_handler([this](std::string_view chunk) { Comport2RxChar(chunk); });
}

void TRadioLink::Set_chunk_receiver(std::function<void(std::string_view)> receiver) {
    chunk_receiver_ = std::move(receiver);
}

void TRadioLink::Start_up() {
    // Clear_QOV_device_list also empties the search table and calls Radio_list_cleared and Changed
    // before the remaining fields are set; the final Changed renders the finished state.
    view_ = TRadioView{};
    view_.open_enabled = false;
    view_.close_enabled = false;
    view_.counter_visible = false;
    view_.counter.clear();
    Clear_QOV_device_list();
    view_.picture = radio_pictures::kNone;
    view_.device_name.clear();
    view_.serial.clear();
    view_.com_port.clear();
    view_.details_visible = false;
    QOV_connected_ = false;
    Changed();
}

void TRadioLink::Clear_QOV_device_list() {
    // Only the counted records are reset, and the count drops to 0 before the host hears that the
    // list is empty.
    for (std::size_t i = 0; i < myCompat_device_array_count; ++i) myCompat_device_array[i].Clear();
    myCompat_device_array_count = 0;
    // search_.Clear does nothing while a search runs, so in that case the search table keeps its
    // ports.
    search_.Clear();
    view_.items.clear();
    view_.selected_index = -1;
    host_.Radio_list_cleared();
    view_.footer.clear();
    Changed();
}

void TRadioLink::bt_QOV_refreshClick() {
    Clear_QOV_device_list();
    // tmr_ counts timer ticks from 0 and is shown as the counter; each tick of
    // Timer5_QOV_searchTimer raises it by one.
    tmr_ = 0;
    view_.refresh_enabled = false;
    // The list is empty now: Open would have no receiver to open until the
    // search has listed one.
    view_.open_enabled = false;
    view_.busy = true;
    view_.counter_visible = true;
    view_.counter = std::to_string(tmr_);
    // The timer is enabled before the thread starts. A tick that comes first still sees
    // thread_is_running raised, because Start_finding_COM_port_thread sets it before it creates
    // the thread.
    host_.Set_search_timer_enabled(true);
    search_.Start_finding_COM_port_thread();
    view_.footer = "Searching for devices...";
    Changed();
    host_.Play_sound(radio_sounds::kActivityBeep);
}

void TRadioLink::Timer5_QOV_searchTimer() {
    ++tmr_;
    view_.counter = std::to_string(tmr_);
    // Zeroing the count on every tick keeps Receivers() empty and Valid_item false until the
    // search has ended and the table is rebuilt below.
    myCompat_device_array_count = 0;
    if (search_.Thread_is_running()) {
        Changed();
        return;
    }

    host_.Set_search_timer_enabled(false);
    view_.busy = false;
    view_.counter_visible = false;
    view_.refresh_enabled = true;
    view_.items.clear();
    view_.selected_index = -1;

    // The flag was just seen low, so this span is the finished result, not the empty one returned
    // during a search.
    const std::span<const TCDC_COM_record> ports = search_.COM_ports();
    if (ports.empty()) {
        view_.footer = "No devices found";
        view_.details_visible = false;
        Changed();
        return;
    }
    for (const TCDC_COM_record& port : ports) {
        // Only ports whose PNPDeviceID contains "QOV-560" (case-sensitive) become rows. For
        // example, a tail "QOV-5601234" gives the name "QOV-560" and the serial "1234"; a shorter
        // tail gives fewer serial characters.
        const std::size_t s = port.PNPDeviceID.find(kReceiverModel);
        if (s == std::string::npos) continue;
        view_.details_visible = true;
        // Each port adds at most one row, and the search table holds at most 256 ports, the size
        // of this array, so the index stays in range.
        TCompat_device_record& row = myCompat_device_array[myCompat_device_array_count++];
        row.Clear();
        row.Device_type = dtQOV560;
        row.Device_name = port.PNPDeviceID.substr(s, kReceiverModel.size());
        row.Serial_number = port.PNPDeviceID.substr(s + kReceiverModel.size(), kSerialLength);
        row.COM_port_number = port.COM_num;
        row.COM_port_string = port.DeviceID;

        TRadioListItem item;
        item.caption =
            row.Device_name + ", SN= " + row.Serial_number + "\r\n" + row.COM_port_string;
        // The caption always contains "QOV" from the device name, so the receiver icon is set. A
        // caption that also contains "KXU" ends with the transmitter icon, because that test runs
        // second.
        if (Contains_ignoring_case(item.caption, "QOV")) {
            item.icon = radio_pictures::kReceiverIcon;
            item.icon_width = radio_pictures::kReceiverIconWidth;
        }
        if (Contains_ignoring_case(item.caption, "KXU")) {
            item.icon = radio_pictures::kTransmitterIcon;
            item.icon_width = radio_pictures::kTransmitterIconWidth;
        }
        view_.items.push_back(std::move(item));
    }
    view_.footer = "Device count: " + std::to_string(myCompat_device_array_count);
    // The first receiver is selected without its own render; the single Changed below shows it.
    if (myCompat_device_array_count > 0) {
        Select(0);
        view_.open_enabled = true;
    } else {
        view_.open_enabled = false;
    }
    Changed();
}

void TRadioLink::Show_row(const TCompat_device_record& row) {
    view_.device_name = row.Device_name;
    view_.serial = row.Serial_number;
    view_.com_port = row.COM_port_string;
    view_.picture = radio_pictures::kReceiver;
}

void TRadioLink::Select(int index) {
    view_.details_visible = true;
    // details_visible is raised even for an invalid index, while the selection and the labels are
    // left as they were.
    if (!Valid_item(index)) return;
    view_.selected_index = index;
    Show_row(myCompat_device_array[static_cast<std::size_t>(index)]);
}

void TRadioLink::Item_selected(int index) {
    Select(index);
    Changed();
}

void TRadioLink::bt_QOV_OPENClick() {
    // Without a listed receiver selected there is no port to open.
    if (!Valid_item(view_.selected_index)) return;
    // The row is copied before the host calls below run.
    const TCompat_device_record row =
        myCompat_device_array[static_cast<std::size_t>(view_.selected_index)];

    // If Open fails, the error box is shown and the method returns with the list still disabled
    // and the Open and Refresh states unchanged.
    host_.Close_inputs_for_radio();
    Comport2_.Purge();
    host_.Inputs_radio_opened();
    view_.list_enabled = false;
    if (Comport2_.Is_open()) Comport2_.Close();
    Changed();
    host_.Play_sound(radio_sounds::kPowerOn);

    std::string error;
    if (!Comport2_.Open(row.COM_port_string, error)) {
        host_.Show_open_error(Radio_open_error_text(row.COM_port_string, error));
        return;
    }
    view_.open_enabled = false;
    view_.refresh_enabled = false;
    view_.close_enabled = true;
    Show_row(row);
    host_.Set_reading_switch_enabled(true);
    // Set only after a successful open; bt_QOV_CLOSEClick leaves it set.
    QOV_connected_ = true;
    Changed();
}

void TRadioLink::bt_QOV_CLOSEClick() {
    host_.Inputs_radio_closed();
    if (Comport2_.Is_open()) Comport2_.Close();
    // Open is offered again only when the receiver table holds a row.
    view_.open_enabled = myCompat_device_array_count > 0;
    view_.close_enabled = false;
    view_.refresh_enabled = true;
    view_.list_enabled = true;
    Changed();
    host_.Play_sound(radio_sounds::kActivityBeep);
    host_.Turn_reading_off();
    host_.Set_reading_switch_off();
    host_.Set_reading_switch_enabled(false);
    host_.Clear_Memo2();
}

void TRadioLink::Comport2RxChar(std::string_view chunk) {
    // Empty chunks, and chunks that arrive before a receiver is set, are dropped.
    if (chunk.empty() || !chunk_receiver_) return;
    chunk_receiver_(chunk);
}

void TRadioLink::Usb_opened() {
    view_.open_enabled = false;
    view_.refresh_enabled = false;
    view_.list_enabled = false;
    // The selection and the receiver table are kept, so Usb_closed can re-enable Open for the same
    // rows.
    view_.details_visible = false;
    Changed();
}

void TRadioLink::Usb_closed() {
    view_.list_enabled = true;
    view_.refresh_enabled = true;
    view_.open_enabled = myCompat_device_array_count > 0;
    Changed();
}

void TRadioLink::Shutdown() {
    // Only the port is closed; the view and the search thread are left as they are.
    if (Comport2_.Is_open()) Comport2_.Close();
}
