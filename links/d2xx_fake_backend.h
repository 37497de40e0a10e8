// A driver back-end without hardware: attached devices with their strings
// and received bytes, cables pulled on demand, calls made to fail on demand,
// and a log of every call. Drives the tests of the cable layer, the cable
// link and the window.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "links/d2xx_unit.h"

class TD2xxFakeBackend : public TD2xxBackend {
  public:
    enum class Call {
        list_count,
        list_string,
        open,
        close,
        purge,
        baud_rate,
        data_characteristics,
        flow_control,
        queue_status,
        read,
    };

    struct Device {
        std::string description;
        std::string serial_number;
        // Not empty: the device cannot be opened, so its strings cannot be
        // read (a missing permission); the note says why.
        std::string note;
        std::string queue;  // received bytes not read yet
    };

    // --- The bus
    void Attach(std::string description, std::string serial_number);
    // A device that is listed but cannot be opened or read.
    void Attach_unreadable(std::string note);
    // Pulls the cable: the device leaves the bus and its open handle fails.
    void Unplug(std::string_view serial_number);
    // Bytes that the device has received from the meter.
    void Receive(std::string_view serial_number, std::string_view bytes);
    Device* Find(std::string_view serial_number);

    // --- Failures: every call of that kind returns status until Heal.
    void Fail(Call call, FT_STATUS status = FT_IO_ERROR, std::string detail = {});
    void Heal(Call call) { failures_.erase(call); }

    // --- What was asked of the driver
    struct Settings {
        std::uint32_t baud = 0;
        std::uint8_t bits = 0, stop_bits = 0xFF, parity = 0xFF;
        std::uint16_t flow = 0xFFFF;
        std::uint8_t xon = 0, xoff = 0;
    };
    std::vector<std::string> log;          // one line per call: "open <serial>", "close 1", ...
    std::vector<std::string> opened_with;  // the serial texts handed to each open
    std::map<std::uint32_t, Settings> settings;  // per handle
    std::size_t Count(Call call) const;
    // Handles open right now.
    std::size_t Open_handles() const { return open_.size(); }

    // --- TD2xxBackend
    FT_STATUS List_device_count(std::uint32_t& count) override;
    FT_STATUS List_device_string(std::uint32_t index, TFtDeviceString which, char* buffer,
                                 std::size_t size) override;
    std::string Device_note(std::uint32_t index) override;
    FT_STATUS Open_by_serial_number(const char* serial, std::uint32_t& handle) override;
    FT_STATUS Close(std::uint32_t handle) override;
    FT_STATUS Purge(std::uint32_t handle, std::uint32_t mask) override;
    FT_STATUS Set_baud_rate(std::uint32_t handle, std::uint32_t baud) override;
    FT_STATUS Set_data_characteristics(std::uint32_t handle, std::uint8_t bits,
                                       std::uint8_t stop_bits, std::uint8_t parity) override;
    FT_STATUS Set_flow_control(std::uint32_t handle, std::uint16_t flow, std::uint8_t xon,
                               std::uint8_t xoff) override;
    FT_STATUS Get_queue_status(std::uint32_t handle, std::uint32_t& bytes) override;
    FT_STATUS Read(std::uint32_t handle, unsigned char* buffer, std::uint32_t count,
                   std::uint32_t& bytes_read) override;
    std::string Last_error_detail() override { return detail_; }

  private:
    // Counts the call; returns the status it is made to fail with, FT_OK if none.
    FT_STATUS Enter(Call call, std::string line);
    // The attached device behind an open handle; null with status set when
    // the handle is unknown (FT_INVALID_HANDLE) or its cable is gone (FT_IO_ERROR).
    Device* Device_of(std::uint32_t handle, FT_STATUS& status);

    std::vector<Device> devices_;
    std::vector<Device> listed_;                 // the devices at the last count
    std::map<std::uint32_t, std::string> open_;  // handle -> serial number
    std::uint32_t next_handle_ = 1;
    struct Failure {
        FT_STATUS status;
        std::string detail;
    };
    std::map<Call, Failure> failures_;
    std::map<Call, std::size_t> counts_;
    std::string detail_;
};
