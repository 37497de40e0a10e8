// The devices telvane-check can read live, for --list-devices.
#pragma once

#include <string>
#include <vector>

#include "check_output.h"

// One readable device, as a line of the listing.
struct TDeviceRow {
    std::string Open_with;      // what to pass to the checker: "--device /dev/ttyACM0"
    std::string Device;         // "QOV-560, SN= 1234", or the kind of port
    std::string Serial_number;  // the USB serial-number string
    std::string Usb_id;         // "0403:6001"
    std::string Description;    // manufacturer and product as the device names them
};

// USB serial ports, receivers recognised by their serial-number string.
std::vector<TDeviceRow> Serial_port_rows();

// Header and one tab-separated line per row.
void Write_device_rows(TBufferedWriter& out, const std::vector<TDeviceRow>& rows);
