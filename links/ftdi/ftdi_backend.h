// The cable layer's back-end for real FTDI devices, over libftdi1 (and
// libusb underneath it).
//
// Devices are found among libftdi's FTDI vendor and product ids and listed by
// their USB product string (the description) and serial number string. A
// device that cannot be opened to read those strings is still listed, with a
// note saying why: usually the missing permission that the udev rule
// 60-telvane-ftdi.rules grants.
//
// Reception runs on a thread of each open device that keeps the USB bulk
// reads going and gathers the bytes; the queue query, the read and the purge
// only look at that store, so they never wait for the USB bus.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "links/d2xx_unit.h"

// The udev rule that gives the plugdev group access to FTDI devices.
inline constexpr const char* kFtdiUdevRule = "60-telvane-ftdi.rules";

class TFtdiBackend : public TD2xxBackend {
  public:
    TFtdiBackend();
    ~TFtdiBackend() override;
    TFtdiBackend(const TFtdiBackend&) = delete;
    TFtdiBackend& operator=(const TFtdiBackend&) = delete;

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

    // The bytes an open device keeps for the caller at most; more is dropped
    // until the caller reads, as a full driver queue would.
    static constexpr std::size_t kReceiveLimit = 1 << 20;

    struct TListed {
        std::string description;
        std::string serial_number;
        std::string note;  // why the strings could not be read; empty when they were
    };
    struct TOpenDevice;

  private:
    TOpenDevice* Find(std::uint32_t handle);

    std::vector<TListed> listed_;
    std::map<std::uint32_t, std::unique_ptr<TOpenDevice>> open_;
    std::uint32_t next_handle_ = 1;
    std::string detail_;
};
