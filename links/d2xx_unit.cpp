/*
 * Wraps each back-end driver call in a method that takes its arguments from the unit's public
 * state fields, writes results back into them, and passes the status to FT_Error_Report. That
 * method builds the message from the call's context, a status text and the back-end's detail, and
 * keeps it in last_error_text. It shows the message through the error box only while reports are
 * enabled and a box is set. Strings cross to the driver through the shared 50-byte buffer,
 * zero-padded on the way out and cut at the first zero on the way in.
 */
#include "links/d2xx_unit.h"

#include <algorithm>

namespace {

constexpr std::string_view kUnknown = "unknown";

// Texts appended to a failing call's context, by status.
constexpr std::array<std::string_view, 7> kStatusTexts = {
    "",
    " - Invalid Handle...",
    " - Device Not Found....",
    " - Device Not Opened...",
    " - General IO Error...",
    " - Insufficient Resources...",
    " - Invalid Parameter ...",
};

}  // namespace

std::string FT_Status_text(FT_STATUS status) {
    // Negative statuses and those past the table's last index, 6, fall through to the numbered
    // text; status 0 gives the empty first entry.
    if (status >= 0 && static_cast<std::size_t>(status) < kStatusTexts.size()) {
        return std::string(kStatusTexts[static_cast<std::size_t>(status)]);
    }
    // The driver knows more statuses than the table; name the number so the
    // message still says what happened.
    return " - Driver Status " + std::to_string(status) + "...";
}

// Example: context "FT_Read", status 4 and an empty detail give "FT_Read - General IO Error..."
// with no newline.
std::string FT_Error_text(std::string_view context, FT_STATUS status, std::string_view detail) {
    std::string text(context);
    text += FT_Status_text(status);
    if (!detail.empty()) {
        text += '\n';
        text += detail;
    }
    return text;
}

void FT_String_to_buffer(std::string_view text, TFtStringBuffer& buffer) {
    // Zeroing first leaves every byte after the text zero, and the copy stops at 49 bytes, so the
    // result is always zero-ended; a 60-character text keeps its first 49.
    buffer.fill('\0');
    const std::size_t n = std::min(text.size(), buffer.size() - 1);
    std::copy_n(text.data(), n, buffer.data());
}

std::string FT_String_from_buffer(TFtStringBuffer& buffer) {
    // Forcing the last byte to zero makes find stop inside the array even when the driver filled
    // all 50 bytes without a terminator.
    buffer.back() = '\0';
    const auto end = std::find(buffer.begin(), buffer.end(), '\0');
    return std::string(buffer.begin(), end);
}

D2XXUnit::D2XXUnit(TD2xxBackend& backend, TErrorBox error_box)
    : FT_In_Buffer(FT_In_Buffer_Size), backend_(backend), error_box_(std::move(error_box)) {}

void D2XXUnit::FT_Error_Report(std::string_view context, FT_STATUS status) {
    // Success leaves last_error_text alone, so it keeps the message of the last failure.
    if (status == FT_OK) return;
    last_error_text = FT_Error_text(context, status, backend_.Last_error_detail());
    if (FT_Enable_Error_Report && error_box_) error_box_(last_error_text);
}

FT_STATUS D2XXUnit::GetFTDeviceCount() {
    const FT_STATUS status = backend_.List_device_count(FT_Device_Count);
    // A failed count reads as no devices rather than keeping an earlier count.
    if (status != FT_OK) FT_Device_Count = 0;
    FT_Error_Report("GetFTDeviceCount", status);
    return status;
}

FT_STATUS D2XXUnit::Device_string(std::uint32_t index, TFtDeviceString which) {
    // A fresh buffer each time, so nothing of an earlier string can show
    // through a driver answer that writes less.
    FT_Device_String_Buffer.fill('\0');
    const FT_STATUS status = backend_.List_device_string(
        index, which, FT_Device_String_Buffer.data(), FT_Device_String_Buffer.size());
    // A failed string call gives kUnknown instead of the buffer's contents and reports no error.
    FT_Device_String =
        status == FT_OK ? FT_String_from_buffer(FT_Device_String_Buffer) : std::string(kUnknown);
    return status;
}

FT_STATUS D2XXUnit::GetFTDeviceSerialNo(std::uint32_t index) {
    return Device_string(index, TFtDeviceString::serial_number);
}

FT_STATUS D2XXUnit::GetFTDeviceDescription(std::uint32_t index) {
    return Device_string(index, TFtDeviceString::description);
}

std::string D2XXUnit::GetFTDeviceNote(std::uint32_t index) {
    return backend_.Device_note(index);
}

FT_STATUS D2XXUnit::Open_USB_Device_By_Serial_Number(std::string_view serial) {
    // This overwrites what the last list call left in the shared buffer; FT_Device_String itself
    // is not changed.
    FT_String_to_buffer(serial, FT_Device_String_Buffer);
    std::uint32_t handle = 0;
    const FT_STATUS status = backend_.Open_by_serial_number(FT_Device_String_Buffer.data(), handle);
    // FT_HANDLE changes only on success; a failed open keeps the earlier handle.
    if (status == FT_OK) FT_HANDLE = handle;
    FT_Error_Report("Open_USB_Device_By_Serial_Number", status);
    return status;
}

FT_STATUS D2XXUnit::Close_USB_Device() {
    const FT_STATUS status = backend_.Close(FT_HANDLE);
    // A closed handle is gone for good; keeping it would only address nothing.
    if (status == FT_OK) FT_HANDLE = 0;
    FT_Error_Report("FT_Close", status);
    return status;
}

FT_STATUS D2XXUnit::Purge_USB_Device_In() {
    const FT_STATUS status = backend_.Purge(FT_HANDLE, FT_PURGE_RX);
    FT_Error_Report("FT_Purge RX", status);
    return status;
}

FT_STATUS D2XXUnit::Set_USB_Device_BaudRate() {
    const FT_STATUS status = backend_.Set_baud_rate(FT_HANDLE, FT_Current_Baud);
    FT_Error_Report("FT_SetBaudRate", status);
    return status;
}

FT_STATUS D2XXUnit::Set_USB_Device_DataCharacteristics() {
    const FT_STATUS status = backend_.Set_data_characteristics(
        FT_HANDLE, FT_Current_DataBits, FT_Current_StopBits, FT_Current_Parity);
    FT_Error_Report("FT_SetDataCharacteristics", status);
    return status;
}

FT_STATUS D2XXUnit::Set_USB_Device_FlowControl() {
    const FT_STATUS status =
        backend_.Set_flow_control(FT_HANDLE, FT_Current_FlowControl, FT_XON_Value, FT_XOFF_Value);
    FT_Error_Report("FT_SetFlowControl", status);
    return status;
}

FT_STATUS D2XXUnit::Get_USB_Device_QueueStatus() {
    const FT_STATUS status = backend_.Get_queue_status(FT_HANDLE, FT_Q_Bytes);
    // A failed query reads as an empty queue rather than the last count.
    if (status != FT_OK) FT_Q_Bytes = 0;
    FT_Error_Report("FT_GetQueueStatus", status);
    return status;
}

std::int32_t D2XXUnit::Read_USB_Device_Buffer(std::int32_t count) {
    // Zero and negative counts return before any driver call.
    if (count <= 0) return 0;
    // Never more than the buffer holds, whatever the caller asks for.
    const auto wanted = static_cast<std::uint32_t>(
        std::min<std::size_t>(static_cast<std::size_t>(count), FT_In_Buffer.size()));
    std::uint32_t bytes_read = 0;
    // Example: a count of 40000 asks the back-end for 32768 bytes.
    const FT_STATUS status = backend_.Read(FT_HANDLE, FT_In_Buffer.data(), wanted, bytes_read);
    FT_Error_Report("FT_Read", status);
    // On failure bytes_read is ignored; otherwise the min caps an answer larger than asked, so the
    // result never exceeds the buffer size.
    if (status != FT_OK) return 0;
    return static_cast<std::int32_t>(std::min(bytes_read, wanted));
}
