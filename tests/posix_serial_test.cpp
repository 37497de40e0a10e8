// Serial ports without a window toolkit: the raw 115200 8N1 open on a
// pseudo-terminal, and the USB serial ports found in a sysfs tree built for
// the test.
#include "links/posix_serial.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Pty {
    int master = -1;
    int slave = -1;
    std::string name;
    Pty() {
        char n[256];
        if (::openpty(&master, &slave, n, nullptr, nullptr) == 0) name = n;
    }
    ~Pty() {
        if (master >= 0) ::close(master);
        if (slave >= 0) ::close(slave);
    }
};

TEST(PosixSerialOpen, SetsRawMode115200_8N1AndReadsWhatArrives) {
    Pty pty;
    ASSERT_FALSE(pty.name.empty());
    std::string error;
    const int fd = Posix_serial_open(pty.name, error);
    ASSERT_GE(fd, 0) << error;

    termios t{};
    ASSERT_EQ(::tcgetattr(fd, &t), 0);
    EXPECT_EQ(::cfgetispeed(&t), static_cast<speed_t>(B115200));
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    // CR and LF and bytes above 0x7F pass unchanged.
    EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | IXON), 0u);

    const std::string sent = "/T\r\n!1234\r\n\xDB\x08\x00";
    ASSERT_EQ(::write(pty.master, sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
    std::string got;
    while (got.size() < sent.size()) {
        pollfd p{fd, POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, 5000), 1);
        char buf[64];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        ASSERT_GT(n, 0);
        got.append(buf, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(got, sent);
    ::close(fd);
}

TEST(PosixSerialOpen, SaysWhyAPathCannotBeRead) {
    const fs::path dir = fs::path(TELVANE_BINARY_DIR) / "posix_serial_test";
    fs::create_directories(dir);
    std::ofstream(dir / "plain_file") << "x";
    std::string error;
    EXPECT_EQ(Posix_serial_open((dir / "plain_file").string(), error), -1);
    EXPECT_NE(error.find("plain_file: not a serial port"), std::string::npos) << error;
    EXPECT_EQ(Posix_serial_open((dir / "missing").string(), error), -1);
    EXPECT_NE(error.find("missing: not found"), std::string::npos) << error;
    fs::remove_all(dir);
}

// A sysfs-like tree: class/tty entries whose "device" links lead into
// devices/, where USB devices carry their id and string attributes.
class UsbSerialScan : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::path(TELVANE_BINARY_DIR) / "posix_serial_scan" /
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(root_);
        fs::create_directories(root_ / "class/tty");
    }
    void TearDown() override { fs::remove_all(root_); }

    // A USB device with one interface; returns the interface folder.
    fs::path Usb_device(const std::string& bus_path, const std::string& vid, const std::string& pid,
                        const std::string& serial, const std::string& product) {
        const fs::path dev = root_ / "devices" / bus_path;
        fs::create_directories(dev / (dev.filename().string() + ":1.0"));
        Attribute(dev / "idVendor", vid);
        Attribute(dev / "idProduct", pid);
        if (!serial.empty()) Attribute(dev / "serial", serial);
        Attribute(dev / "manufacturer", "Maker");
        Attribute(dev / "product", product);
        return dev / (dev.filename().string() + ":1.0");
    }
    // A tty whose device link points at `device` (none when empty).
    void Tty(const std::string& name, const fs::path& device) {
        const fs::path entry = root_ / "class/tty" / name;
        fs::create_directories(entry);
        if (!device.empty()) fs::create_directory_symlink(device, entry / "device");
    }
    static void Attribute(const fs::path& file, const std::string& value) {
        std::ofstream(file) << value << "\n";
    }

    fs::path root_;
};

TEST_F(UsbSerialScan, FindsUsbPortsWithTheirStringsAndLeavesOthersOut) {
    // A receiver on a CDC ACM port (the interface is the device).
    Tty("ttyACM10", Usb_device("pci0/usb1/1-1", "0483", "5740", "QOV-5601234", "QOV-560"));
    Tty("ttyACM2", Usb_device("pci0/usb1/1-3", "0483", "5740", "QOV-560ABCD", "QOV-560"));
    // A converter chip: the port folder lies below the interface.
    const fs::path usb_serial =
        Usb_device("pci0/usb1/1-2", "0403", "6001", "1234", "FT232R USB UART") / "ttyUSB0";
    fs::create_directories(usb_serial);
    Tty("ttyUSB0", usb_serial);
    // A built-in UART and a virtual console.
    fs::create_directories(root_ / "devices/platform/serial8250");
    Tty("ttyS0", root_ / "devices/platform/serial8250");
    Tty("tty0", {});

    const std::vector<TUsbSerialPort> ports = Posix_usb_serial_ports(root_ / "class/tty", "/dev");
    ASSERT_EQ(ports.size(), 3u);
    EXPECT_EQ(ports[0].Port_name, "ttyACM2");
    EXPECT_EQ(ports[1].Port_name, "ttyACM10");
    EXPECT_EQ(ports[2].Port_name, "ttyUSB0");
    EXPECT_EQ(ports[1].Device_path, "/dev/ttyACM10");
    EXPECT_EQ(ports[1].PNPDeviceID(), "USB\\VID_0483&PID_5740\\QOV-5601234");
    EXPECT_EQ(ports[2].Serial_number, "1234");
    EXPECT_EQ(ports[2].Product, "FT232R USB UART");
    EXPECT_EQ(ports[2].Manufacturer, "Maker");

    const TReceiverMatch r = Receiver_in_PNP_id(ports[1].PNPDeviceID());
    EXPECT_TRUE(r.Found);
    EXPECT_EQ(r.Device_name, "QOV-560");
    EXPECT_EQ(r.Serial_number, "1234");
    EXPECT_EQ(Receiver_in_PNP_id(ports[0].PNPDeviceID()).Serial_number, "ABCD");
    // A serial number alone is not a receiver; the model is matched in its case.
    EXPECT_FALSE(Receiver_in_PNP_id(ports[2].PNPDeviceID()).Found);
    EXPECT_FALSE(Receiver_in_PNP_id("USB\\VID_0483&PID_5740\\qov-5601234").Found);
}

TEST_F(UsbSerialScan, MissingFolderOrPortWithoutSerialString) {
    EXPECT_TRUE(Posix_usb_serial_ports(root_ / "no_such_folder").empty());
    Tty("ttyACM0", Usb_device("pci0/usb1/1-1", "2341", "0043", "", "Board"));
    const auto ports = Posix_usb_serial_ports(root_ / "class/tty");
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].PNPDeviceID(), "USB\\VID_2341&PID_0043\\");
}

}  // namespace
