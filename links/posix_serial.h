// Serial ports without a window toolkit: opening a port for meter input with
// POSIX termios, and finding the USB serial ports the kernel lists in sysfs,
// with the USB strings that tell a radio receiver from other adapters.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// Opens a serial port (or a pseudo-terminal) for reading meter input:
// 115200 baud, 8 data bits, no parity, 1 stop bit, raw, no flow control,
// DTR and RTS off where the port has them. The descriptor is non-blocking;
// wait for input with poll. Returns -1 with `error` saying why in words.
int Posix_serial_open(const std::string& path, std::string& error);

// One USB serial port as sysfs describes it.
struct TUsbSerialPort {
    std::string Port_name;    // "ttyACM0"
    std::string Device_path;  // "/dev/ttyACM0"
    std::string Vendor_id;    // four hexadecimal digits, as the device reports them
    std::string Product_id;
    std::string Serial_number;  // the USB serial-number string, empty when it has none
    std::string Manufacturer;
    std::string Product;

    // The plug-and-play identifier in the form the receiver rule reads:
    // "USB\VID_xxxx&PID_xxxx\" followed by the serial-number string.
    std::string PNPDeviceID() const;
};

// The USB serial ports under a sysfs tty class folder (normally
// /sys/class/tty), sorted by port name; device paths are made with dev_dir.
// Ports that are not on USB (built-in UARTs, virtual consoles) are left out.
std::vector<TUsbSerialPort> Posix_usb_serial_ports(
    const std::filesystem::path& sys_class_tty = "/sys/class/tty",
    const std::filesystem::path& dev_dir = "/dev");

// A radio receiver recognised in a plug-and-play identifier: "QOV-560"
// (case-sensitive) and the four characters after it as its serial number.
struct TReceiverMatch {
    bool Found = false;
    std::string Device_name;    // "QOV-560"
    std::string Serial_number;  // up to four characters
};
inline constexpr std::string_view kReceiver_model = "QOV-560";
TReceiverMatch Receiver_in_PNP_id(std::string_view pnp_device_id);
