// The USB cable driver layer: the D2XX-style calls the cable link makes,
// with their state, their 8-bit string rules and their error messages.
//
// The calls go to a back-end (TD2xxBackend): libftdi1 for real cables
// (links/ftdi), a fake one in the tests. A failing call reports its context
// and status through FT_Error_Report, which hands the message text to the
// window's error box while reports are enabled.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Status of a driver call; 0 is success.
using FT_STATUS = std::int32_t;

inline constexpr FT_STATUS FT_OK = 0;
inline constexpr FT_STATUS FT_INVALID_HANDLE = 1;
inline constexpr FT_STATUS FT_DEVICE_NOT_FOUND = 2;
inline constexpr FT_STATUS FT_DEVICE_NOT_OPENED = 3;
inline constexpr FT_STATUS FT_IO_ERROR = 4;
inline constexpr FT_STATUS FT_INSUFFICIENT_RESOURCES = 5;
inline constexpr FT_STATUS FT_INVALID_PARAMETER = 6;

inline constexpr std::uint32_t FT_LIST_NUMBER_ONLY = 0x80000000u;
inline constexpr std::uint32_t FT_LIST_BY_INDEX = 0x40000000u;
inline constexpr std::uint32_t FT_OPEN_BY_SERIAL_NUMBER = 1;
inline constexpr std::uint32_t FT_OPEN_BY_DESCRIPTION = 2;
inline constexpr std::uint32_t FT_PURGE_RX = 1;
inline constexpr std::uint8_t FT_STOP_BITS_1 = 0;
inline constexpr std::uint8_t FT_PARITY_NONE = 0;
inline constexpr std::uint16_t FT_FLOW_NONE = 0;
inline constexpr std::uint8_t FT_DATA_BITS_8 = 8;

// Which string of a device a list call asks for.
enum class TFtDeviceString : std::uint32_t {
    serial_number = FT_OPEN_BY_SERIAL_NUMBER,
    description = FT_OPEN_BY_DESCRIPTION,
};

// The driver as the layer sees it. Handles are never 0 and a back-end never
// hands out the same handle twice, so a stale handle cannot reach another
// device. Calls return at once: a queue query or a read never waits for data.
class TD2xxBackend {
  public:
    virtual ~TD2xxBackend() = default;

    // Takes a fresh look at the attached devices and counts them; the
    // by-index calls below refer to this look.
    virtual FT_STATUS List_device_count(std::uint32_t& count) = 0;
    // Writes the string of device `index` into buffer, at most size bytes,
    // ended by a zero byte when it fits.
    virtual FT_STATUS List_device_string(std::uint32_t index, TFtDeviceString which, char* buffer,
                                         std::size_t size) = 0;
    // Why device `index` could not be read (a missing permission, say);
    // empty when its strings were read.
    virtual std::string Device_note(std::uint32_t /*index*/) { return {}; }

    // serial is zero-ended 8-bit text.
    virtual FT_STATUS Open_by_serial_number(const char* serial, std::uint32_t& handle) = 0;
    virtual FT_STATUS Close(std::uint32_t handle) = 0;
    virtual FT_STATUS Purge(std::uint32_t handle, std::uint32_t mask) = 0;
    virtual FT_STATUS Set_baud_rate(std::uint32_t handle, std::uint32_t baud) = 0;
    virtual FT_STATUS Set_data_characteristics(std::uint32_t handle, std::uint8_t bits,
                                               std::uint8_t stop_bits, std::uint8_t parity) = 0;
    virtual FT_STATUS Set_flow_control(std::uint32_t handle, std::uint16_t flow, std::uint8_t xon,
                                       std::uint8_t xoff) = 0;
    virtual FT_STATUS Get_queue_status(std::uint32_t handle, std::uint32_t& bytes) = 0;
    virtual FT_STATUS Read(std::uint32_t handle, unsigned char* buffer, std::uint32_t count,
                           std::uint32_t& bytes_read) = 0;

    // More about the last failing call for the error message (what to do
    // about a missing permission, say); empty when there is nothing to add.
    virtual std::string Last_error_detail() { return {}; }
};

// The text FT_Error_Report appends to a call's context for a status.
std::string FT_Status_text(FT_STATUS status);
// The whole error message: context, status text and, on a line of its own,
// the back-end's detail when there is one.
std::string FT_Error_text(std::string_view context, FT_STATUS status, std::string_view detail);

inline constexpr std::size_t FT_Device_String_Buffer_Size = 50;
using TFtStringBuffer = std::array<char, FT_Device_String_Buffer_Size>;
// A text to the driver: the low byte of each character, at most 49 of them,
// then a zero byte; the rest of the buffer is zero.
void FT_String_to_buffer(std::string_view text, TFtStringBuffer& buffer);
// A text from the driver: the 50th byte is forced to zero, then the bytes up
// to the first zero byte, one character each.
std::string FT_String_from_buffer(TFtStringBuffer& buffer);

class D2XXUnit {
  public:
    static constexpr std::size_t FT_In_Buffer_Size = 32768;
    // Shows a driver error in a message box with a single OK button.
    using TErrorBox = std::function<void(const std::string& text)>;

    explicit D2XXUnit(TD2xxBackend& backend, TErrorBox error_box = {});

    void Set_error_box(TErrorBox error_box) { error_box_ = std::move(error_box); }

    // --- State
    std::uint32_t FT_HANDLE = 0;  // the open device; 0 when none
    std::uint32_t FT_Current_Baud = 115200;
    std::uint8_t FT_Current_DataBits = FT_DATA_BITS_8;
    std::uint8_t FT_Current_StopBits = FT_STOP_BITS_1;
    std::uint8_t FT_Current_Parity = FT_PARITY_NONE;
    std::uint16_t FT_Current_FlowControl = FT_FLOW_NONE;
    std::uint8_t FT_XON_Value = 0x11;
    std::uint8_t FT_XOFF_Value = 0x13;
    std::uint32_t FT_Q_Bytes = 0;             // queued bytes at the last queue query
    std::vector<unsigned char> FT_In_Buffer;  // FT_In_Buffer_Size bytes
    std::uint32_t FT_Device_Count = 0;
    TFtStringBuffer FT_Device_String_Buffer{};
    std::string FT_Device_String;  // the last serial number or description read
    bool FT_Enable_Error_Report = true;
    std::string last_error_text;  // the last message reported (shown or not)

    // --- Calls. Each returns the driver status and reports a failure with
    // its context text, except the two string calls, which say "unknown".
    FT_STATUS GetFTDeviceCount();
    FT_STATUS GetFTDeviceSerialNo(std::uint32_t index);
    FT_STATUS GetFTDeviceDescription(std::uint32_t index);
    // Why device `index` of the last count could not be read; empty when it could.
    std::string GetFTDeviceNote(std::uint32_t index);
    FT_STATUS Open_USB_Device_By_Serial_Number(std::string_view serial);
    FT_STATUS Close_USB_Device();
    FT_STATUS Purge_USB_Device_In();
    FT_STATUS Set_USB_Device_BaudRate();
    FT_STATUS Set_USB_Device_DataCharacteristics();
    FT_STATUS Set_USB_Device_FlowControl();
    FT_STATUS Get_USB_Device_QueueStatus();
    // Reads up to count bytes (at most the buffer's size) into FT_In_Buffer;
    // returns how many were read, 0 on failure.
    std::int32_t Read_USB_Device_Buffer(std::int32_t count);

    // Shows context and status text while reports are enabled and status is
    // not 0.
    void FT_Error_Report(std::string_view context, FT_STATUS status);

  private:
    FT_STATUS Device_string(std::uint32_t index, TFtDeviceString which);

    TD2xxBackend& backend_;
    TErrorBox error_box_;
};
