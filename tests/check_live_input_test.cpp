// The terminal checker's USB cable input and device listing, over the fake
// cable driver.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <string>
#include <thread>

#include "list_devices.h"
#include "links/d2xx_fake_backend.h"
#include "links/live_input.h"

namespace {

using Call = TD2xxFakeBackend::Call;

// A cable that receives the next piece of a script at every look at its
// queue, and is pulled once the script is done and everything was read.
class TScriptedCable : public TD2xxFakeBackend {
  public:
    std::string serial = "FT4XQ9B1";
    std::deque<std::string> script;
    bool pull_at_end = true;

    // Each look at the queue delivers at most one script piece, even an empty one, and only pulls
    // the cable once the script is used up and the reader has emptied the queue, so a reader sees
    // every byte before the hang-up.
    FT_STATUS Get_queue_status(std::uint32_t handle, std::uint32_t& bytes) override {
        if (!script.empty()) {
            Receive(serial, script.front());
            script.pop_front();
        } else if (pull_at_end && Find(serial) != nullptr && Find(serial)->queue.empty()) {
            Unplug(serial);
        }
        return TD2xxFakeBackend::Get_queue_status(handle, bytes);
    }
};

// Reads until the source reports anything but Data, stores that status in end and returns the
// bytes gathered; every Data result must carry between 1 and block bytes.
std::string Read_all(TByteSource& source, std::size_t block, TReadStatus& end) {
    std::string got;
    std::string buffer(block, '\0');
    for (;;) {
        const TReadResult r = source.Read(buffer.data(), buffer.size());
        if (r.status != TReadStatus::Data) {
            end = r.status;
            return got;
        }
        EXPECT_GT(r.count, 0u);
        EXPECT_LE(r.count, block);
        got.append(buffer.data(), r.count);
    }
}

// Piece i has i % 37 bytes, so sizes run 0 to 36 and piece 37 is empty; 300 pieces give eight full
// cycles of 666 bytes plus 0+1+2+3, 5334 bytes in all, with byte values (i*7+k) & 0xFF covering
// all 256.
TEST(CheckCableInput, ReadsEveryReceivedByteInOrderAt115200And8N1UntilTheCableIsPulled) {
    TScriptedCable cable;
    cable.Attach("KXU-120 P1 cable", cable.serial);
    std::string sent;
    for (int i = 0; i < 300; ++i) {
        // Every byte value, in pieces of odd sizes, some empty.
        std::string piece;
        for (int k = 0; k < i % 37; ++k) piece += static_cast<char>((i * 7 + k) & 0xFF);
        sent += piece;
        cable.script.push_back(piece);
    }
    std::string error;
    auto source = TD2xxSource::Open(cable, cable.serial, error);
    ASSERT_TRUE(source) << error;
    // With no pause between empty looks, each look moves the script on at once and the test does
    // not wait on the clock.
    source->poll_interval = std::chrono::milliseconds(0);
    EXPECT_TRUE(source->Live());
    TReadStatus end{};
    // A block smaller than what is queued leaves the rest for the next read.
    const std::string got = Read_all(*source, 13, end);
    EXPECT_EQ(got.size(), sent.size());
    EXPECT_TRUE(got == sent);
    EXPECT_EQ(end, TReadStatus::HangUp);

    // A single handle's settings are recorded; the source must have set 115200 baud, 8 data bits,
    // no parity, one stop bit and no flow control.
    ASSERT_EQ(cable.settings.size(), 1u);
    const auto& s = cable.settings.begin()->second;
    EXPECT_EQ(s.baud, 115200u);
    EXPECT_EQ(s.bits, FT_DATA_BITS_8);
    EXPECT_EQ(s.stop_bits, FT_STOP_BITS_1);
    EXPECT_EQ(s.parity, FT_PARITY_NONE);
    EXPECT_EQ(s.flow, FT_FLOW_NONE);
    // The cable is opened by its serial number exactly once.
    EXPECT_EQ(cable.opened_with, std::vector<std::string>{cable.serial});
    // Destroying the source must close the handle it opened.
    source.reset();
    EXPECT_EQ(cable.Open_handles(), 0u);
}

// Reads a cable whose queue runs dry while a thread raises SIGINT: true
// when the wait ended at once with what had come.
bool Interrupt_ends_the_wait() {
    TScriptedCable cable;
    // The cable is never pulled, so after the two pieces the queue stays empty and only the
    // interrupt can end the read.
    cable.pull_at_end = false;
    cable.Attach("KVQ-340", cable.serial);
    cable.script = {"/ABC5", "\r\n"};
    std::string error;
    auto source = TD2xxSource::Open(cable, cable.serial, error);
    if (!source) return false;
    // A long poll interval: only the interrupt can end the wait in time.
    source->poll_interval = std::chrono::seconds(30);
    // Called before the signal is sent; the check below expects SIGINT to have become a stop
    // request rather than ending the process.
    Stop_on_interrupt();
    std::thread interrupt([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ::kill(::getpid(), SIGINT);
    });
    const auto start = std::chrono::steady_clock::now();
    TReadStatus end{};
    const std::string got = Read_all(*source, 64, end);
    interrupt.join();
    // The 10 s bound sits far below the 30 s poll interval, so a pass shows the wait ended early
    // and kept the bytes read before it.
    return got == "/ABC5\r\n" && end == TReadStatus::Stopped && Stop_requested() &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(10);
}

// The interrupt is for good, so it is raised in a child process of its own.
TEST(CheckCableInput, AnInterruptEndsTheWaitForAnEmptyQueue) {
    // The threadsafe style runs the child as a fresh run of the test binary, which suits a child
    // that starts a thread and raises a signal.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // _Exit hands the verdict back as the exit code without running destructors or exit handlers
    // in the child.
    EXPECT_EXIT(std::_Exit(Interrupt_ends_the_wait() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

// One failing-open case: bus sets up the fake, error_parts must each appear in the message, and
// names_rule says whether the message names kFtdiUdevRulePath.
struct OpenCase {
    const char* name;
    std::function<void(TD2xxFakeBackend&)> bus;
    std::vector<std::string> error_parts;
    bool names_rule;
};

class CheckCableOpen : public ::testing::TestWithParam<OpenCase> {};

TEST_P(CheckCableOpen, FailureSaysWhy) {
    const OpenCase& c = GetParam();
    TD2xxFakeBackend fake;
    c.bus(fake);
    std::string error;
    EXPECT_FALSE(TD2xxSource::Open(fake, "FT4XQ9B1", error));
    for (const std::string& part : c.error_parts)
        EXPECT_NE(error.find(part), std::string::npos) << part << " in " << error;
    // The rule path shows up exactly for the permission cases, UnreadableDevice and OpenDenied,
    // and not for a busy cable or other failures.
    EXPECT_EQ(error.find(kFtdiUdevRulePath) != std::string::npos, c.names_rule) << error;
    // No failure may leave a handle open, SettingsRefused included, where the open itself had
    // succeeded.
    EXPECT_EQ(fake.Open_handles(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CheckCableOpen,
    ::testing::Values(
        OpenCase{"NoDevice",
                 [](TD2xxFakeBackend&) {},
                 {"--ftdi FT4XQ9B1: no FTDI USB device found"},
                 false},
        OpenCase{"OtherSerials",
                 [](TD2xxFakeBackend& f) {
                     // Serial numbers not asked for are listed in attach order, joined by ", ".
                     f.Attach("KXU-120", "A1");
                     f.Attach("FT232R USB UART", "B2");
                 },
                 {"no FTDI USB device with this serial number; found A1, B2", "--list-devices"},
                 false},
        OpenCase{
            "UnreadableDevice",
            [](TD2xxFakeBackend& f) {
                // The expected message shows the note's CR LF turned into "; ".
                f.Attach_unreadable(
                    "FTDI device 0403:6001 on USB bus 1, address 4\r\nNo permission to open it.");
            },
            {"no FTDI USB device with this serial number",
             "FTDI device 0403:6001 on USB bus 1, address 4; No permission to open it."},
            true},
        OpenCase{"OpenDenied",
                 [](TD2xxFakeBackend& f) {
                     f.Attach("KXU-120", "FT4XQ9B1");
                     // The expected message joins the call name, the status text and the driver's
                     // note with "; ".
                     f.Fail(Call::open, FT_DEVICE_NOT_OPENED,
                            "libftdi: usb_open() failed. No permission to open the device?");
                 },
                 {"--ftdi FT4XQ9B1: cannot be opened: Open_USB_Device_By_Serial_Number - Device "
                  "Not Opened...; libftdi: usb_open() failed. No permission"},
                 true},
        OpenCase{"OpenBusy",
                 [](TD2xxFakeBackend& f) {
                     f.Attach("KXU-120", "FT4XQ9B1");
                     f.Fail(Call::open, FT_DEVICE_NOT_OPENED,
                            "Another program may be using the cable.");
                 },
                 {"cannot be opened", "Another program may be using the cable."},
                 false},
        OpenCase{"SettingsRefused",
                 [](TD2xxFakeBackend& f) {
                     f.Attach("KXU-120", "FT4XQ9B1");
                     // The open succeeds and the baud rate call fails, so the handle must be
                     // closed again.
                     f.Fail(Call::baud_rate, FT_IO_ERROR);
                 },
                 {"cannot be set to 115200 8N1: FT_SetBaudRate - General IO Error..."},
                 false},
        OpenCase{
            "ListingFails",
            [](TD2xxFakeBackend& f) { f.Fail(Call::list_count, FT_IO_ERROR, "bus gone"); },
            {"looking for USB cables failed: GetFTDeviceCount - General IO Error...; bus gone"},
            false}),
    [](const auto& info) { return std::string(info.param.name); });

// Rows follow attach order; the kind comes from the description, and a description naming KVQ-340
// is a reader even when it also names KXU-120.
TEST(CheckDeviceList, ListsFtdiDevicesByKindAndUnreadableOnesWithTheirNote) {
    TD2xxFakeBackend fake;
    fake.Attach("KXU-120 P1 cable", "A1");
    fake.Attach("KVQ-340 KXU-120", "B2");
    fake.Attach("FT232R USB UART", "C3");
    fake.Attach_unreadable("FTDI device 0403:6001 on USB bus 1, address 4\r\nNo permission.");
    fake.Attach("Cable\x1b[2J\tX", "E5");
    std::string error;
    const std::vector<TDeviceRow> rows = Ftdi_device_rows(fake, error);
    EXPECT_EQ(error, "");
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].Open_with, "--ftdi A1");
    EXPECT_EQ(rows[0].Device, "KXU-120 USB P1 cable");
    EXPECT_EQ(rows[1].Device, "KVQ-340 USB reader");
    EXPECT_EQ(rows[2].Device, "FTDI USB device");
    EXPECT_EQ(rows[2].Description, "FT232R USB UART");
    // The unreadable device cannot be opened, so it has nothing to open it with.
    EXPECT_EQ(rows[3].Open_with, "");

    const std::string path = ::testing::TempDir() + "/device_rows.txt";
    {
        FILE* f = std::fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        // The writer writes to the file's descriptor, so it is flushed before fclose closes that
        // descriptor.
        TBufferedWriter out(fileno(f));
        Write_device_rows(out, rows);
        out.Flush();
        std::fclose(f);
    }
    std::string text;
    {
        FILE* f = std::fopen(path.c_str(), "r");
        char b[4096];
        text.assign(b, std::fread(b, 1, sizeof b, f));
        std::fclose(f);
    }
    // Columns are open-with, kind, serial, an empty column and the description, separated by tabs.
    EXPECT_NE(text.find("--ftdi C3\tFTDI USB device\tC3\t\tFT232R USB UART\n"), std::string::npos)
        << text;
    // An unreadable row shows "-" for open-with and an empty serial, and its note's CR LF becomes
    // one space.
    EXPECT_NE(text.find("-\tFTDI USB device\t\t\tFTDI device 0403:6001 on USB bus 1, address 4 "
                        "No permission.\n"),
              std::string::npos)
        << text;
    // A device's strings cannot clear the screen or shift the columns.
    EXPECT_NE(text.find("--ftdi E5\tFTDI USB device\tE5\t\tCable\\x1B[2J\\x09X\n"),
              std::string::npos)
        << text;

    fake.Fail(Call::list_count, FT_IO_ERROR);
    // A failed listing yields no rows and an error naming the call that failed.
    EXPECT_TRUE(Ftdi_device_rows(fake, error).empty());
    EXPECT_NE(error.find("GetFTDeviceCount"), std::string::npos);
}

// A listening socket on 127.0.0.1; port 0 picks a free one.
int Listen(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        // Callers test for -1; the socket is closed so a failed bind leaves nothing open.
        return -1;
    }
    return fd;
}

// Reads back the port the kernel chose when Listen was given port 0.
int Port_of(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

TEST(CheckNetworkInput, ADroppedConnectionIsABreakAndRetriesWaitTwiceAsLongEachTime) {
    int listener = Listen(0);
    ASSERT_GE(listener, 0);
    const int port = Port_of(listener);
    std::string error;
    auto source = TTcpSource::Open("127.0.0.1:" + std::to_string(port), error);
    ASSERT_TRUE(source) << error;
    // With 10 ms first and 40 ms at most, doubling gives waits of 10, 20, 40, 40, and so on.
    source->first_retry = std::chrono::milliseconds(10);
    source->max_retry = std::chrono::milliseconds(40);
    std::vector<std::string> notes;
    source->note = [&](const std::string& n) { notes.push_back(n); };

    // The server sends a little and closes; then nobody listens for a while.
    const int c = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(c, 0);
    // After sending three bytes both the connection and the listener close, so later connects are
    // refused until the thread listens again.
    ASSERT_EQ(::send(c, "/AB", 3, MSG_NOSIGNAL), 3);
    ::close(c);
    ::close(listener);
    char buffer[64];
    TReadResult r = source->Read(buffer, sizeof buffer);
    ASSERT_EQ(r.status, TReadStatus::Data);
    EXPECT_EQ(std::string(buffer, r.count), "/AB");
    // A server that closes is reported as a Gap, not a HangUp, and the source keeps trying.
    EXPECT_EQ(source->Read(buffer, sizeof buffer).status, TReadStatus::Gap);

    // Back again after some failed tries.
    std::thread server([&] {
        // Waits of 10, 20, 40 and 40 ms add up to 110 ms, so several tries fail before the server
        // is back after 150 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        const int again = Listen(port);
        if (again < 0) return;
        pollfd p{again, POLLIN, 0};
        // Bounded to 10 s so the thread cannot hang the test if the source never reconnects.
        if (::poll(&p, 1, 10000) == 1) {
            const int d = ::accept4(again, nullptr, nullptr, SOCK_CLOEXEC);
            if (d >= 0) {
                ::send(d, "!1234", 5, MSG_NOSIGNAL);
                ::close(d);
            }
        }
        ::close(again);
    });
    // This one read blocks through all the retries until data arrives on the new connection.
    r = source->Read(buffer, sizeof buffer);
    server.join();
    ASSERT_EQ(r.status, TReadStatus::Data);
    EXPECT_EQ(std::string(buffer, r.count), "!1234");
    // At least the close note, two refusals at 10 and 20 ms and the reconnect note.
    ASSERT_GE(notes.size(), 4u);
    EXPECT_NE(notes[0].find("the server closed the connection; connecting again in 10 ms"),
              std::string::npos)
        << notes[0];
    EXPECT_NE(notes[1].find("cannot be reached (Connection refused); next try in 20 ms"),
              std::string::npos)
        << notes[1];
    EXPECT_NE(notes[2].find("next try in 40 ms"), std::string::npos) << notes[2];
    EXPECT_NE(notes.back().find("connected again"), std::string::npos) << notes.back();
    // Every note between the third and the last stays capped at 40 ms.
    for (std::size_t i = 3; i + 1 < notes.size(); ++i)
        EXPECT_NE(notes[i].find("next try in 40 ms"), std::string::npos) << notes[i];
}

}  // namespace
