// The record of one compatible device, shared by the USB cable link and the
// radio receiver link: each keeps a table of these for its device list.
#pragma once

#include <cstdint>
#include <string>

// Device kinds of the maker's range.
enum TDevice_type : std::uint8_t {
    dtNONE = 0,     // not a compatible device
    dtKXU120 = 1,   // KXU-120 USB P1 cable
    dtKVQ340 = 2,   // KVQ-340 USB reader
    dtQOV560 = 3,   // QOV-560 radio receiver
};

struct TCompat_device_record {
    TDevice_type Device_type = dtNONE;
    std::string Device_name;      // receivers: "QOV-560"
    std::string Serial_number;    // USB: as the driver reports it; receivers: four characters
    std::int32_t COM_port_number = 0;  // receivers: the number at the end of the port name
    std::string COM_port_string;  // receivers: the port name, e.g. "ttyACM0"
    std::string description;      // USB: the driver's description string
};
