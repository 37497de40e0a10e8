/*
 * Scans the attached FTDI devices through d2xx, keeps the compatible ones in the USB_devices
 * table, and mirrors everything shown in view_, which Changed hands to the host whole after each
 * change. A scan at start-up may open a lone device at once. The buttons, the list and the radio
 * notices shift the enabled states between them. The poll step reads from the open device while
 * reading is allowed and discards its data while it is not. DevicePresent tells the poll step
 * whether there is a device to query. Error reports are switched on for scans and opens and off
 * for closing and polling.
 */
#include "links/usb_link.h"

#include <algorithm>

TDevice_type USB_is_compatible(std::string_view description) {
    TDevice_type kind = dtNONE;
    if (description.find("KXU-120") != std::string_view::npos) kind = dtKXU120;
    // This check runs after the KXU-120 one, so it wins when both names appear.
    if (description.find("KVQ-340") != std::string_view::npos) kind = dtKVQ340;
    return kind;
}

TUsbLink::TUsbLink(TD2xxBackend& backend, TUsbLinkHost& host)
    : d2xx(backend, [this](const std::string& text) { host_.Show_driver_error(text); }),
      host_(host) {}

void TUsbLink::Changed() {
    host_.Usb_view_changed(view_);
}

void TUsbLink::Start_up() {
    DevicePresent = false;
    number_of_compatible_devices_found = 0;
    view_.items.clear();
    view_.selected_index = -1;
    view_.footer = "No devices found";
    view_.open_enabled = false;
    view_.close_enabled = false;
    view_.device_name.clear();
    view_.device_number.clear();
    Changed();
    // Only this scan opens a lone device by itself; the flag is reset at once, so Refresh scans
    // never do.
    Automatic_USB_open = true;
    Check_USB_devices();
    Automatic_USB_open = false;
}

void TUsbLink::Shutdown() {
    d2xx.FT_Enable_Error_Report = false;
    if (DevicePresent) d2xx.Close_USB_Device();
}

void TUsbLink::Init_USB_devices_array() {
    for (TCompat_device_record& row : USB_devices) row.Clear();
}

void TUsbLink::Assign_device_picture(TDevice_type kind) {
    if (kind == dtKXU120) view_.picture = usb_pictures::kKxu120;
    if (kind == dtKVQ340) view_.picture = usb_pictures::kKvq340;
}

void TUsbLink::Check_USB_devices() {
    d2xx.FT_Enable_Error_Report = true;
    d2xx.GetFTDeviceCount();
    number_of_compatible_devices_found = 0;

    view_.footer = "No devices found";
    Init_USB_devices_array();
    view_.items.clear();
    view_.selected_index = -1;
    Changed();
    // The emptied list is rendered, and pending window events run once, before the per-device
    // queries start.
    host_.Process_pending_events();

    // Devices that could not be read follow the compatible ones, so item i
    // stays row i of the table.
    std::vector<TUsbListItem> unreadable;
    const std::uint32_t count = d2xx.FT_Device_Count;
    for (std::uint32_t i = 0; i < count; ++i) {
        // Each query leaves its answer in the shared FT_Device_String, so the answer is copied
        // before the next query.
        d2xx.GetFTDeviceSerialNo(i);
        const std::string serial = d2xx.FT_Device_String;
        d2xx.GetFTDeviceDescription(i);
        const std::string description = d2xx.FT_Device_String;
        const TDevice_type kind = USB_is_compatible(description);
        if (kind == dtNONE) {
            // An FTDI device whose strings could not be read may well be one
            // of ours: it is shown with the reason, never silently left out.
            std::string note = d2xx.GetFTDeviceNote(i);
            // A device without a note is left out of the list altogether.
            if (!note.empty()) unreadable.push_back(TUsbListItem{std::move(note), {}, 0, false});
            continue;
        }
        // The table has USB_dev_max + 1 rows, so once 256 compatible devices fill rows 0 to 255,
        // later ones are skipped and not listed.
        if (number_of_compatible_devices_found > USB_dev_max) continue;  // the table is full

        TCompat_device_record& row =
            USB_devices[static_cast<std::size_t>(number_of_compatible_devices_found)];
        row.Device_type = kind;
        row.description = description;
        row.Serial_number = serial;
        row.COM_port_number = 0;
        row.COM_port_string.clear();
        ++number_of_compatible_devices_found;

        TUsbListItem item;
        item.caption = description + "\r\nSN= " + serial;
        item.icon = kind == dtKXU120 ? usb_pictures::kKxu120Icon : usb_pictures::kKvq340Icon;
        item.icon_width = usb_pictures::kIconWidth;
        view_.items.push_back(std::move(item));
    }
    view_.items.insert(view_.items.end(), unreadable.begin(), unreadable.end());
    // The count covers compatible devices only; unreadable items are listed but not counted.
    view_.footer = "Device count: " + std::to_string(number_of_compatible_devices_found);

    if (number_of_compatible_devices_found == 0) view_.picture = usb_pictures::kNone;

    // A Refresh scan that finds exactly one device takes neither branch below, so nothing is
    // selected and only the final Changed runs.
    if (number_of_compatible_devices_found == 1 && Automatic_USB_open) {
        view_.selected_index = 0;
        Selected_Device_Serial_Number = USB_devices[0].Serial_number;
        host_.Play_sound(usb_sounds::kPowerOn);
        // A failed open has shown its error; Close is enabled all the same.
        Open_selected_USB_device();
        view_.close_enabled = true;
        view_.open_enabled = false;
        view_.refresh_enabled = false;
        Assign_device_picture(USB_devices[0].Device_type);
        Changed();
        host_.Set_reading_switch_enabled(true);
        return;
    }
    if (number_of_compatible_devices_found > 1) {
        // With several devices, the first row is preselected but not opened, because the user
        // picks one and presses Open. Reading therefore stays disabled and the Connection page is
        // brought to the front.
        view_.selected_index = 0;
        Selected_Device_Serial_Number = USB_devices[0].Serial_number;
        view_.close_enabled = false;
        view_.open_enabled = true;
        view_.refresh_enabled = true;
        Assign_device_picture(USB_devices[0].Device_type);
        Changed();
        host_.Set_reading_switch_enabled(false);
        host_.Show_connection_page();
        return;
    }
    Changed();
}

bool TUsbLink::Open_selected_USB_device() {
    if (DevicePresent) {
        // The device that is already open is closed with error reports off.
        d2xx.FT_Enable_Error_Report = false;
        d2xx.Close_USB_Device();
    }
    // An open always reports its errors again, also after polling has
    // silenced them and the device was lost.
    d2xx.FT_Enable_Error_Report = true;

    // These values are assigned before the open because the three settings calls after it apply
    // them to the device.
    d2xx.FT_Current_Baud = 115200;
    d2xx.FT_Current_DataBits = FT_DATA_BITS_8;
    d2xx.FT_Current_StopBits = FT_STOP_BITS_1;
    d2xx.FT_Current_Parity = FT_PARITY_NONE;
    d2xx.FT_Current_FlowControl = FT_FLOW_NONE;

    if (d2xx.Open_USB_Device_By_Serial_Number(Selected_Device_Serial_Number) != FT_OK) {
        return false;
    }
    d2xx.Set_USB_Device_BaudRate();
    d2xx.Set_USB_Device_DataCharacteristics();
    d2xx.Set_USB_Device_FlowControl();
    DevicePresent = true;
    return true;
}

void TUsbLink::Set_details_from_row(int row) {
    // row must be below number_of_compatible_devices_found; the list handler checks this before
    // calling.
    const TCompat_device_record& r = USB_devices[static_cast<std::size_t>(row)];
    Selected_Device_Serial_Number = r.Serial_number;
    Assign_device_picture(r.Device_type);
    view_.device_name = r.description;
    view_.device_number = r.Serial_number;
}

void TUsbLink::AdvSmoothListBox1_USB_devicesItemSelected(int index) {
    view_.details_visible = true;
    view_.selected_index = index;
    // Items past the compatible devices only say why a device could not be
    // read; there is nothing to open there.
    if (index < 0 || index >= number_of_compatible_devices_found) {
        Changed();
        return;
    }
    Set_details_from_row(index);
    view_.open_enabled = true;
    Changed();
}

void TUsbLink::Button_RefreshClick() {
    host_.Play_sound(usb_sounds::kActivityBeep);
    Check_USB_devices();
}

void TUsbLink::Button_OpenClick() {
    // Other inputs are closed first, and the radio section's Close turns reading off before the
    // cable is opened.
    host_.Close_inputs_for_usb();
    if (!Open_selected_USB_device()) {
        // The failed open has already reported through d2xx with reports on, so the view is only
        // rendered again.
        Changed();
        return;
    }
    host_.Play_sound(usb_sounds::kPowerOn);
    view_.close_enabled = true;
    view_.open_enabled = false;
    view_.refresh_enabled = false;
    view_.list_enabled = false;
    Changed();
    host_.Set_reading_switch_enabled(true);
    host_.Clear_QOV_connected();
    host_.Inputs_usb_opened();
}

void TUsbLink::Button_CloseClick() {
    host_.Play_sound(usb_sounds::kActivityBeep);
    // The poll timer is stopped before the close so no poll step runs while the device is closed;
    // it stays stopped afterwards.
    host_.Set_poll_timer_enabled(false);
    d2xx.Close_USB_Device();
    view_.close_enabled = false;
    view_.open_enabled = true;
    view_.refresh_enabled = true;
    view_.list_enabled = true;
    Changed();
    // Reading is turned off through the switch's own branch, which clears Reading_P1_USB_allowed;
    // then the switch is shown as off and disabled.
    host_.Turn_reading_off();
    host_.Set_reading_switch_off();
    host_.Set_reading_switch_enabled(false);
    host_.Clear_Memo2();
    host_.Inputs_usb_closed();
}

void TUsbLink::Radio_opened() {
    view_.open_enabled = false;
    view_.refresh_enabled = false;
    view_.list_enabled = false;
    view_.details_visible = false;
    Changed();
}

void TUsbLink::Radio_closed() {
    if (number_of_compatible_devices_found >= 1) view_.open_enabled = true;
    view_.refresh_enabled = true;
    view_.list_enabled = true;
    Changed();
}

void TUsbLink::Discard_received() {
    // Throwing bytes away is housekeeping: a device that fails here (a
    // pulled cable) is lost silently, as while reading, instead of raising
    // an error box every cycle.
    const bool reports = d2xx.FT_Enable_Error_Report;
    d2xx.FT_Enable_Error_Report = false;
    if (d2xx.Get_USB_Device_QueueStatus() != FT_OK) {
        DevicePresent = false;
    } else {
        // At most FT_In_Buffer_Size queued bytes are read, and the purge then drops whatever is
        // left in the receive queue.
        d2xx.Read_USB_Device_Buffer(static_cast<std::int32_t>(
            std::min<std::uint32_t>(d2xx.FT_Q_Bytes, D2XXUnit::FT_In_Buffer_Size)));
        d2xx.Purge_USB_Device_In();
    }
    d2xx.FT_Enable_Error_Report = reports;
}

void TUsbLink::Timer4_P1_USB_dataTimer() {
    // Stopping the timer first keeps another tick from starting while pending events run below.
    host_.Set_poll_timer_enabled(false);
    host_.Process_pending_events();

    // Reading_P1_USB_allowed is read after those events, so a switch change made during them takes
    // effect in this step.
    if (!Reading_P1_USB_allowed) {
        if (DevicePresent) Discard_received();
        host_.Set_poll_timer_enabled(true);
        return;
    }

    // Polling stays silent: a pulled cable must not raise a box every cycle.
    // The next scan or open turns reports on again.
    d2xx.FT_Enable_Error_Report = false;
    if (DevicePresent) {
        // A failed queue query marks the device as lost, and later ticks skip it until an open
        // sets DevicePresent again.
        if (d2xx.Get_USB_Device_QueueStatus() != FT_OK) {
            DevicePresent = false;
        } else if (d2xx.FT_Q_Bytes > 0) {
            const std::int32_t n = d2xx.Read_USB_Device_Buffer(static_cast<std::int32_t>(
                std::min<std::uint32_t>(d2xx.FT_Q_Bytes, D2XXUnit::FT_In_Buffer_Size)));
            // Only a read that returned bytes is handed over. The view covers just the n bytes in
            // FT_In_Buffer, and the host's result decides whether the receive queue is purged.
            if (n > 0) {
                const std::string_view bytes(
                    reinterpret_cast<const char*>(d2xx.FT_In_Buffer.data()),
                    static_cast<std::size_t>(n));
                if (host_.Hand_over_chunk(bytes).purge_usb_rx) d2xx.Purge_USB_Device_In();
            }
        }
    }
    host_.Set_poll_timer_enabled(true);
}
