// The devices that the links recognise: the maker's USB P1 cables and the
// radio receiver. One record per device found, shared by the USB cable link
// and the radio receiver link, each of which keeps its own table.
#pragma once

#include <cstdint>
#include <string>

enum TDevice_type : std::uint8_t {
    dtNONE = 0,    // not a compatible device
    dtKXU120 = 1,  // KXU-120 USB P1 cable
    dtKVQ340 = 2,  // KVQ-340 USB reader
    dtQOV560 = 3,  // QOV-560 radio receiver
};

struct TCompat_device_record {
    TDevice_type Device_type = dtNONE;
    std::string Device_name;           // receivers only
    std::string Serial_number;         // as the driver or the port identifier gives it
    std::int32_t COM_port_number = 0;  // receivers only
    std::string COM_port_string;       // receivers only
    std::string description;           // USB devices only: the driver's description string

    void Clear() { *this = TCompat_device_record{}; }
};
