#include "links/posix_serial.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace {

std::string Open_error(const std::string& path, int err) {
    switch (err) {
        case ENOENT:
            return path + ": not found";
        case EACCES:
        case EPERM:
            return path +
                   ": permission denied (serial ports need membership of the 'dialout' group)";
        case EBUSY:
            return path + ": in use by another program";
        default:
            return path + ": cannot be opened (" + std::strerror(err) + ")";
    }
}

}  // namespace

int Posix_serial_open(const std::string& path, std::string& error) {
    // Non-blocking, so that a port waiting for a carrier cannot stall the open.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = Open_error(path, errno);
        return -1;
    }
    termios t{};
    if (!::isatty(fd) || ::tcgetattr(fd, &t) != 0) {
        error = path + ": not a serial port";
        ::close(fd);
        return -1;
    }
    ::cfmakeraw(&t);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    ::cfsetispeed(&t, B115200);
    ::cfsetospeed(&t, B115200);
    if (::tcsetattr(fd, TCSANOW, &t) != 0) {
        error = path + ": cannot be set to 115200 8N1 (" + std::strerror(errno) + ")";
        ::close(fd);
        return -1;
    }
    // Receivers are read with both lines off; ports without modem lines (a
    // pseudo-terminal) refuse the call, which does not matter.
    int lines = TIOCM_DTR | TIOCM_RTS;
    ::ioctl(fd, TIOCMBIC, &lines);
    return fd;
}

std::string TUsbSerialPort::PNPDeviceID() const {
    std::string id = "USB\\VID_";
    for (char c : Vendor_id) id += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    id += "&PID_";
    for (char c : Product_id) id += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    id += '\\';
    id += Serial_number;
    return id;
}

namespace {

// The first line of a small sysfs attribute, empty when there is none.
std::string Read_attribute(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    return line;
}

}  // namespace

std::vector<TUsbSerialPort> Posix_usb_serial_ports(const fs::path& sys_class_tty,
                                                   const fs::path& dev_dir) {
    std::vector<TUsbSerialPort> ports;
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(sys_class_tty, ec)) {
        // Only ports backed by a device have a "device" link; virtual
        // consoles and pseudo-terminals have none.
        std::error_code link_ec;
        fs::path dir = fs::canonical(entry.path() / "device", link_ec);
        if (link_ec) continue;
        // The USB device that carries the port lies a few folders up: the
        // interface, and for converter chips the port folder below it.
        bool usb = false;
        for (int depth = 0; depth < 6 && !dir.empty() && dir != dir.root_path(); ++depth) {
            if (fs::exists(dir / "idVendor", link_ec)) {
                usb = true;
                break;
            }
            dir = dir.parent_path();
        }
        if (!usb) continue;
        TUsbSerialPort p;
        p.Port_name = entry.path().filename().string();
        p.Device_path = (dev_dir / p.Port_name).string();
        p.Vendor_id = Read_attribute(dir / "idVendor");
        p.Product_id = Read_attribute(dir / "idProduct");
        p.Serial_number = Read_attribute(dir / "serial");
        p.Manufacturer = Read_attribute(dir / "manufacturer");
        p.Product = Read_attribute(dir / "product");
        ports.push_back(std::move(p));
    }
    // By name, with the numbers at the end in numeric order: ttyACM2 before ttyACM10.
    const auto key = [](const std::string& name) {
        std::size_t digits = name.size();
        while (digits > 0 && std::isdigit(static_cast<unsigned char>(name[digits - 1]))) --digits;
        return std::make_pair(name.substr(0, digits), name.size() - digits);
    };
    std::sort(ports.begin(), ports.end(), [&](const TUsbSerialPort& a, const TUsbSerialPort& b) {
        const auto ka = key(a.Port_name), kb = key(b.Port_name);
        if (ka != kb) return ka < kb;
        return a.Port_name < b.Port_name;
    });
    return ports;
}

TReceiverMatch Receiver_in_PNP_id(std::string_view pnp_device_id) {
    TReceiverMatch m;
    const std::size_t s = pnp_device_id.find(kReceiver_model);
    if (s == std::string_view::npos) return m;
    m.Found = true;
    m.Device_name = kReceiver_model;
    m.Serial_number = pnp_device_id.substr(s + kReceiver_model.size(), 4);
    return m;
}
