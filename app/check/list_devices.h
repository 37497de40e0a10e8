// The devices telvane-check can read live, for --list-devices.
#pragma once

#include <string>
#include <vector>

#include "check_output.h"
#include "links/d2xx_unit.h"

// One readable device, as a line of the listing.
struct TDeviceRow {
    std::string Open_with;      // what to pass to the checker: "--device /dev/ttyACM0";
                                // empty for a device that cannot be opened
    std::string Device;         // "QOV-560, SN= 1234", or the kind of port
    std::string Serial_number;  // the USB serial-number string
    std::string Usb_id;         // "0403:6001"
    std::string Description;    // manufacturer and product as the device names them,
                                // or why the device cannot be opened
};

// USB serial ports, receivers recognised by their serial-number string.
std::vector<TDeviceRow> Serial_port_rows();

// FTDI devices (USB P1 cables read through their chip driver) as the cable
// layer lists them: the maker's cables by their description, any other FTDI
// device as such, and a device that cannot be opened with the note that
// says why. `error` is set when the listing itself failed.
std::vector<TDeviceRow> Ftdi_device_rows(TD2xxBackend& backend, std::string& error);

// Header and one tab-separated line per row.
void Write_device_rows(TBufferedWriter& out, const std::vector<TDeviceRow>& rows);
