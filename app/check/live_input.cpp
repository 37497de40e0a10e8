#include "live_input.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>


namespace {

volatile sig_atomic_t g_stop = 0;
// Written by the signal handler so that a wait for input wakes up at once,
// whenever the signal comes.
int g_stop_pipe[2] = {-1, -1};

extern "C" void On_interrupt(int) {
    g_stop = 1;
    const int saved = errno;
    const char b = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_stop_pipe[1], &b, 1);
    errno = saved;
}

}  // namespace

void Stop_on_interrupt() {
    if (g_stop_pipe[0] >= 0) return;
    if (::pipe2(g_stop_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    struct sigaction sa {};
    sa.sa_handler = On_interrupt;
    sigemptyset(&sa.sa_mask);
    // Writes of the output carry on after the handler; the wait for input
    // sees the pipe.
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
}

bool Stop_requested() {
    return g_stop != 0;
}

bool Wait_or_stop(std::chrono::milliseconds time) {
    if (g_stop) return true;
    pollfd fds[1] = {{g_stop_pipe[0], POLLIN, 0}};
    const int n = g_stop_pipe[0] >= 0 ? 1 : 0;
    const auto timeout = static_cast<int>(std::clamp<std::int64_t>(time.count(), 0, 60000));
    // EINTR from the interrupt itself only shortens the wait.
    ::poll(fds, n, timeout);
    return g_stop != 0;
}

TDescriptorSource::~TDescriptorSource() {
    if (fd_ != STDIN_FILENO) ::close(fd_);
}

TReadResult TDescriptorSource::Read(char* buffer, std::size_t size) {
    for (;;) {
        if (g_stop) return {TReadStatus::Stopped, 0, 0};
        pollfd fds[2] = {{fd_, POLLIN, 0}, {g_stop_pipe[0], POLLIN, 0}};
        const int ready = ::poll(fds, g_stop_pipe[0] >= 0 ? 2 : 1, -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return {TReadStatus::Error, 0, errno};
        }
        if (g_stop) return {TReadStatus::Stopped, 0, 0};
        if (fds[0].revents == 0) continue;
        const ssize_t n = ::read(fd_, buffer, size);
        if (n > 0) return {TReadStatus::Data, static_cast<std::size_t>(n), 0};
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (live_) {
            // A serial port reads nothing or EIO once its device is gone.
            if (n == 0 || errno == EIO) return {TReadStatus::HangUp, 0, 0};
            return {TReadStatus::Error, 0, errno};
        }
        if (n == 0) return {TReadStatus::End, 0, 0};
        return {TReadStatus::Error, 0, errno};
    }
}

namespace {

// A driver text on one line of standard error: the layer separates its
// lines with CR LF or LF.
std::string One_line(std::string text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += c == '\n' || c == '\r' ? std::string("; ") : std::string(1, c);
    }
    return out;
}

// A text that blames a missing permission gets the place of the udev rule
// that grants it.
std::string With_rule_hint(std::string text) {
    std::string lower = text;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower.find("permission") != std::string::npos) {
        text += "\nno permission to open the device: the udev rule ";
        text += kFtdiUdevRulePath;
        text += " gives the plugdev group access to FTDI devices";
    }
    return text;
}

}  // namespace

TD2xxSource::TD2xxSource(TD2xxBackend& backend) : d2xx_(backend) {
    // Failures come back as statuses and are put into words here; the layer
    // keeps its last message in last_error_text.
    d2xx_.FT_Enable_Error_Report = false;
}

TD2xxSource::~TD2xxSource() {
    if (d2xx_.FT_HANDLE != 0) d2xx_.Close_USB_Device();
}

std::unique_ptr<TD2xxSource> TD2xxSource::Open(TD2xxBackend& backend, std::string_view serial,
                                               std::string& error) {
    std::unique_ptr<TD2xxSource> source(new TD2xxSource(backend));
    D2XXUnit& d = source->d2xx_;
    const std::string wanted(serial);
    if (d.GetFTDeviceCount() != FT_OK) {
        error = "looking for USB cables failed: " + One_line(d.last_error_text);
        return nullptr;
    }
    // The serial numbers that can be read, and why the others cannot.
    std::vector<std::string> serials, notes;
    bool listed = false;
    for (std::uint32_t i = 0; i < d.FT_Device_Count; ++i) {
        if (d.GetFTDeviceSerialNo(i) == FT_OK) {
            listed = listed || d.FT_Device_String == wanted;
            serials.push_back(d.FT_Device_String);
        } else {
            const std::string note = d.GetFTDeviceNote(i);
            if (!note.empty()) notes.push_back(One_line(note));
        }
    }
    if (!listed) {
        if (d.FT_Device_Count == 0) {
            error = "--ftdi " + wanted + ": no FTDI USB device found (is the cable plugged in?)";
            return nullptr;
        }
        error = "--ftdi " + wanted + ": no FTDI USB device with this serial number";
        if (!serials.empty()) {
            error += "; found";
            for (std::size_t i = 0; i < serials.size(); ++i)
                error += (i == 0 ? " " : ", ") + serials[i];
        }
        for (const std::string& n : notes) error += "\n" + n;
        error = With_rule_hint(std::move(error));
        error += "\nsee telvane-check --list-devices";
        return nullptr;
    }
    d.FT_Current_Baud = 115200;
    d.FT_Current_DataBits = FT_DATA_BITS_8;
    d.FT_Current_StopBits = FT_STOP_BITS_1;
    d.FT_Current_Parity = FT_PARITY_NONE;
    d.FT_Current_FlowControl = FT_FLOW_NONE;
    if (d.Open_USB_Device_By_Serial_Number(wanted) != FT_OK) {
        error = With_rule_hint("--ftdi " + wanted + ": cannot be opened: " +
                               One_line(d.last_error_text));
        return nullptr;
    }
    if (d.Set_USB_Device_BaudRate() != FT_OK || d.Set_USB_Device_DataCharacteristics() != FT_OK ||
        d.Set_USB_Device_FlowControl() != FT_OK) {
        error = "--ftdi " + wanted + ": cannot be set to 115200 8N1: " +
                One_line(d.last_error_text);
        return nullptr;
    }
    return source;
}

TReadResult TD2xxSource::Read(char* buffer, std::size_t size) {
    for (;;) {
        if (Stop_requested()) return {TReadStatus::Stopped, 0, 0};
        if (d2xx_.Get_USB_Device_QueueStatus() != FT_OK) return {TReadStatus::HangUp, 0, 0};
        if (d2xx_.FT_Q_Bytes > 0 && size > 0) {
            const std::size_t want = std::min<std::size_t>(
                {d2xx_.FT_Q_Bytes, size, D2XXUnit::FT_In_Buffer_Size});
            const std::int32_t n = d2xx_.Read_USB_Device_Buffer(static_cast<std::int32_t>(want));
            if (n > 0) {
                std::memcpy(buffer, d2xx_.FT_In_Buffer.data(), static_cast<std::size_t>(n));
                return {TReadStatus::Data, static_cast<std::size_t>(n), 0};
            }
            // A failed read is seen by the next queue query.
            continue;
        }
        if (Wait_or_stop(poll_interval)) return {TReadStatus::Stopped, 0, 0};
    }
}
