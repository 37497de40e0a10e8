/*
 * Reads bytes from descriptors, a USB cable driver, TCP servers and recordings, each behind the
 * same Read that blocks until data, an end, a drop or an interrupt. A SIGINT or SIGTERM handler
 * sets g_stop and writes a byte to a non-blocking pipe. Every wait polls that pipe beside its own
 * input, so an interrupt wakes it at once. Stop_on_interrupt creates the pipe; until it has run,
 * waits poll only their own input. TRecorder writes the chunk lines that TRecordingSource reads
 * back, where the magic line tells a recording from plain input and chunks can be paced by their
 * stamps.
 */
#include "links/live_input.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Set only by the handler; volatile sig_atomic_t, so the loops below see the handler's write.
volatile sig_atomic_t g_stop = 0;
// Written by the signal handler so that a wait for input wakes up at once,
// whenever the signal comes.
int g_stop_pipe[2] = {-1, -1};

// errno is saved and restored because the interrupted code may be about to read it. A write that
// fails because the pipe is full loses nothing: the pipe is never drained, so one unread byte
// keeps every later poll awake.
extern "C" void On_interrupt(int) {
    g_stop = 1;
    const int saved = errno;
    const char b = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_stop_pipe[1], &b, 1);
    errno = saved;
}

}  // namespace

// Setup happens once: a second call returns at the first check. A failed pipe2 installs no
// handler, so the signals keep their default effect.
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

// The wait is clamped to 0 to 60000 ms: a request for 90 s returns false after 60 s, and the
// caller has to loop. Without the pipe, poll gets no descriptors and only sleeps.
bool Wait_or_stop(std::chrono::milliseconds time) {
    if (g_stop) return true;
    pollfd fds[1] = {{g_stop_pipe[0], POLLIN, 0}};
    const int n = g_stop_pipe[0] >= 0 ? 1 : 0;
    const auto timeout = static_cast<int>(std::clamp<std::int64_t>(time.count(), 0, 60000));
    // EINTR from the interrupt itself only shortens the wait.
    ::poll(fds, n, timeout);
    return g_stop != 0;
}

TDescriptorSource::TDescriptorSource(int fd, bool live) : fd_(fd), live_(live) {
    struct stat st {};
    // Buffered output is kept only for a non-live descriptor that fstat shows to be a regular
    // file; a failing fstat counts as not a file.
    flush_each_ = live || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode);
}

TDescriptorSource::~TDescriptorSource() {
    if (fd_ != STDIN_FILENO) ::close(fd_);
}

// Polls with no timeout, so only data, an error or hang-up flag on the descriptor, or the stop
// pipe ends the wait. g_stop is checked after poll as well, so an interrupt wins over data that is
// ready at the same moment.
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
        // Nothing is flagged on the descriptor itself, so poll again.
        if (fds[0].revents == 0) continue;
        const ssize_t n = ::read(fd_, buffer, size);
        if (n > 0) return {TReadStatus::Data, static_cast<std::size_t>(n), 0};
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (live_) {
            // A serial port reads nothing or EIO once its device is gone.
            if (n == 0 || errno == EIO) return {TReadStatus::HangUp, 0, 0};
            return {TReadStatus::Error, 0, errno};
        }
        // A file or pipe that reads zero bytes has ended.
        if (n == 0) return {TReadStatus::End, 0, 0};
        return {TReadStatus::Error, 0, errno};
    }
}

namespace {

// A driver text on one line of standard error: the layer separates its
// lines with CR LF or LF.
std::string One_line(std::string text) {
    // A CR directly before an LF is dropped, and each remaining CR or LF becomes "; ". Example:
    // "a\r\nb\nc" becomes "a; b; c".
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
    // The search ignores letter case, so "Permission denied" and "no permission" both get the hint
    // on new lines after the text.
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

// Only a source that holds a handle closes the device.
TD2xxSource::~TD2xxSource() {
    if (d2xx_.FT_HANDLE != 0) d2xx_.Close_USB_Device();
}

std::unique_ptr<TD2xxSource> TD2xxSource::Open(TD2xxBackend& backend, std::string_view serial,
                                               std::string& error) {
    // The source exists before any lookup, so every early return destroys it. Its destructor then
    // closes a device that opened but could not be configured.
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
    // Each counted device is checked. A readable serial number is kept for the error text and
    // compared with the wanted one; an unreadable one adds its note, if it has one.
    for (std::uint32_t i = 0; i < d.FT_Device_Count; ++i) {
        if (d.GetFTDeviceSerialNo(i) == FT_OK) {
            listed = listed || d.FT_Device_String == wanted;
            serials.push_back(d.FT_Device_String);
        } else {
            const std::string note = d.GetFTDeviceNote(i);
            if (!note.empty()) notes.push_back(One_line(note));
        }
    }
    // Example: devices A1 and B2 are present and C3 is wanted. The error names C3 and adds "found
    // A1, B2", then any notes, the permission hint when a note mentions permission, and the
    // pointer to the device listing.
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
    // The Set_ calls below take no arguments, so the wanted line settings go into the unit's
    // current fields first.
    d.FT_Current_Baud = 115200;
    d.FT_Current_DataBits = FT_DATA_BITS_8;
    d.FT_Current_StopBits = FT_STOP_BITS_1;
    d.FT_Current_Parity = FT_PARITY_NONE;
    d.FT_Current_FlowControl = FT_FLOW_NONE;
    if (d.Open_USB_Device_By_Serial_Number(wanted) != FT_OK) {
        error = With_rule_hint("--ftdi " + wanted +
                               ": cannot be opened: " + One_line(d.last_error_text));
        return nullptr;
    }
    if (d.Set_USB_Device_BaudRate() != FT_OK || d.Set_USB_Device_DataCharacteristics() != FT_OK ||
        d.Set_USB_Device_FlowControl() != FT_OK) {
        error =
            "--ftdi " + wanted + ": cannot be set to 115200 8N1: " + One_line(d.last_error_text);
        return nullptr;
    }
    return source;
}

// Each read asks for no more than the smallest of three counts: the bytes queued, the caller's
// size and the unit's input buffer. Example: with 300 bytes queued, a size of 256 and a larger
// input buffer, 256 bytes are copied now and 44 stay queued for the next call.
TReadResult TD2xxSource::Read(char* buffer, std::size_t size) {
    for (;;) {
        if (Stop_requested()) return {TReadStatus::Stopped, 0, 0};
        // A failing queue query is taken to mean the cable is gone, so reading ends with HangUp
        // rather than Error.
        if (d2xx_.Get_USB_Device_QueueStatus() != FT_OK) return {TReadStatus::HangUp, 0, 0};
        if (d2xx_.FT_Q_Bytes > 0 && size > 0) {
            const std::size_t want =
                std::min<std::size_t>({d2xx_.FT_Q_Bytes, size, D2XXUnit::FT_In_Buffer_Size});
            const std::int32_t n = d2xx_.Read_USB_Device_Buffer(static_cast<std::int32_t>(want));
            if (n > 0) {
                std::memcpy(buffer, d2xx_.FT_In_Buffer.data(), static_cast<std::size_t>(n));
                return {TReadStatus::Data, static_cast<std::size_t>(n), 0};
            }
            // A failed read is seen by the next queue query.
            continue;
        }
        // An empty queue sleeps poll_interval, cut short by an interrupt, before the queue is
        // asked again.
        if (Wait_or_stop(poll_interval)) return {TReadStatus::Stopped, 0, 0};
    }
}

// --- Network input

namespace {

// Splits "HOST:PORT" (or "[IPv6]:PORT"); false when it is not that.
bool Split_host_port(std::string_view text, std::string& host, std::string& port) {
    // The split is made at the last colon, so an IPv6 address in brackets keeps its own colons;
    // the brackets are then stripped. Example: "[::1]:2001" gives host "::1" and port "2001",
    // while "host:" and ":80" are refused.
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == text.size()) return false;
    host = std::string(text.substr(0, colon));
    port = std::string(text.substr(colon + 1));
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    unsigned n = 0;
    // The whole port must be digits with a value from 1 to 65535. "80x", "0" and "70000" all fail,
    // and a number too large for unsigned fails through ec.
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), n);
    return !host.empty() && ec == std::errc() && end == port.data() + port.size() && n >= 1 &&
           n <= 65535;
}

std::string Seconds_text(std::chrono::milliseconds ms) {
    char b[32];
    // Under 100 ms the count is shown whole; otherwise it is shown in tenths of a second. 50 gives
    // "50 ms" and 1500 gives "1.5 s".
    if (ms.count() < 100) {
        std::snprintf(b, sizeof b, "%lld ms", static_cast<long long>(ms.count()));
    } else {
        std::snprintf(b, sizeof b, "%.1f s", static_cast<double>(ms.count()) / 1000.0);
    }
    return b;
}

}  // namespace

TTcpSource::TTcpSource(std::string host, std::string port)
    : host_(std::move(host)), port_(std::move(port)) {}

TTcpSource::~TTcpSource() {
    if (fd_ >= 0) ::close(fd_);
}

std::unique_ptr<TTcpSource> TTcpSource::Open(std::string_view host_port, std::string& error) {
    std::string host, port;
    if (!Split_host_port(host_port, host, port)) {
        error = "--tcp " + std::string(host_port) + ": not HOST:PORT (a port from 1 to 65535)";
        return nullptr;
    }
    // Host and port are kept so that Read can connect again after a drop.
    std::unique_ptr<TTcpSource> source(new TTcpSource(host, port));
    if (!source->Connect(error)) {
        error = "--tcp " + std::string(host_port) + ": " + error;
        return nullptr;
    }
    return source;
}

// Tries the resolved addresses in turn and keeps the first that connects. On failure, error
// describes the last address that failed, or stays "cannot be reached" when no socket could be
// made.
bool TTcpSource::Connect(std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const int rc = ::getaddrinfo(host_.c_str(), port_.c_str(), &hints, &list);
    if (rc != 0) {
        error = std::string("cannot be resolved (") + ::gai_strerror(rc) + ")";
        return false;
    }
    error = "cannot be reached";
    for (addrinfo* a = list; a != nullptr; a = a->ai_next) {
        const int fd =
            ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) continue;
        int r = ::connect(fd, a->ai_addr, a->ai_addrlen);
        // A pending connect is finished by waiting for the socket to become writable. SO_ERROR
        // gives the outcome; ETIMEDOUT stays when poll timed out or woke only for the stop pipe,
        // and an interrupt turns either into EINTR. errno then carries the result into the failure
        // path below.
        if (r != 0 && errno == EINPROGRESS) {
            // At most ten seconds per address, and an interrupt ends the wait.
            pollfd fds[2] = {{fd, POLLOUT, 0}, {g_stop_pipe[0], POLLIN, 0}};
            r = ::poll(fds, g_stop_pipe[0] >= 0 ? 2 : 1, 10000);
            int so_error = ETIMEDOUT;
            socklen_t len = sizeof so_error;
            if (r > 0 && (fds[0].revents & (POLLOUT | POLLERR | POLLHUP)) != 0)
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &so_error, &len);
            if (g_stop) so_error = EINTR;
            r = so_error == 0 ? 0 : -1;
            errno = so_error;
        }
        if (r == 0) {
            // Keepalive lets a peer that vanished without closing show up as a read error instead
            // of an endless wait.
            const int on = 1;
            ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
            // The socket stays non-blocking; Read treats EAGAIN as "poll again".
            fd_ = fd;
            ::freeaddrinfo(list);
            return true;
        }
        error = std::string("cannot be reached (") + std::strerror(errno) + ")";
        ::close(fd);
    }
    ::freeaddrinfo(list);
    return false;
}

TReadResult TTcpSource::Read(char* buffer, std::size_t size) {
    // The backoff belongs to this call only. Failed attempts inside one Read lengthen the wait,
    // and the next drop starts again from first_retry.
    TReconnectBackoff backoff(first_retry, max_retry);
    while (fd_ < 0) {
        if (Wait_or_stop(backoff.Wait())) return {TReadStatus::Stopped, 0, 0};
        std::string error;
        if (Connect(error)) {
            if (note) note(host_ + ":" + port_ + ": connected again");
            break;
        }
        backoff.Failed();
        if (note)
            note(host_ + ":" + port_ + ": " + error + "; next try in " +
                 Seconds_text(backoff.Wait()));
    }
    // The same wait as in TDescriptorSource::Read, except that a poll ended by EINTR, or woken
    // only by the stop pipe, polls again.
    for (;;) {
        if (g_stop) return {TReadStatus::Stopped, 0, 0};
        pollfd fds[2] = {{fd_, POLLIN, 0}, {g_stop_pipe[0], POLLIN, 0}};
        const int ready = ::poll(fds, g_stop_pipe[0] >= 0 ? 2 : 1, -1);
        if (ready < 0 && errno != EINTR) return {TReadStatus::Error, 0, errno};
        if (g_stop) return {TReadStatus::Stopped, 0, 0};
        if (ready <= 0 || fds[0].revents == 0) continue;
        // A zero read or a lasting error closes the socket and returns Gap instead of End or
        // Error. The caller therefore keeps reading, and its next Read reconnects in the loop
        // above.
        const ssize_t n = ::read(fd_, buffer, size);
        if (n > 0) return {TReadStatus::Data, static_cast<std::size_t>(n), 0};
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        const std::string why =
            n == 0 ? std::string("the server closed the connection")
                   : std::string("the connection dropped (") + std::strerror(errno) + ")";
        ::close(fd_);
        fd_ = -1;
        if (note)
            note(host_ + ":" + port_ + ": " + why + "; connecting again in " +
                 Seconds_text(first_retry));
        return {TReadStatus::Gap, 0, 0};
    }
}

// --- Recordings

std::unique_ptr<TRecorder> TRecorder::Open(const std::string& path, std::string& error,
                                           std::string_view label) {
    // O_TRUNC replaces an older file instead of appending to it. The magic line is written first
    // so that TRecordingSource can recognise the file; if that write fails, the recorder is still
    // returned with failed() set.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = std::string(label) + path + ": cannot be written (" + std::strerror(errno) + ")";
        return nullptr;
    }
    std::unique_ptr<TRecorder> r(new TRecorder(fd, path, label));
    r->Write(kRecordingMagic);
    return r;
}

TRecorder::~TRecorder() {
    if (fd_ >= 0) ::close(fd_);
}

// Also false when close succeeds after an earlier write failed. A close error is kept only when no
// write error came first, so failure() names the first problem.
bool TRecorder::Close() {
    if (fd_ >= 0) {
        // Some file systems say only now that the data could not be stored.
        if (::close(fd_) != 0 && !failed_) Fail(errno);
        fd_ = -1;
    }
    return !failed_;
}

void TRecorder::Fail(int err) {
    failed_ = true;
    failure_ = label_ + path_ + ": the recording cannot be written (" + std::strerror(err) +
               "); it stops here, the check goes on";
}

// write may take fewer bytes than offered, so the loop continues from done. A write of zero bytes
// counts as EIO, because it would otherwise loop forever. After Fail, the rest is dropped.
void TRecorder::Write(std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size() && !failed_) {
        const ssize_t w = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            Fail(w < 0 ? errno : EIO);
        } else {
            done += static_cast<std::size_t>(w);
        }
    }
}

void TRecorder::Chunk(std::string_view bytes) {
    if (failed_) return;
    // One write per chunk, so that an interrupted session keeps every chunk
    // it received.
    std::string all = Recording_chunk_line(std::chrono::system_clock::now(), bytes.size());
    all.append(bytes);
    all.push_back('\n');
    Write(all);
}

TRecordingSource::TRecordingSource(std::unique_ptr<TByteSource> inner, bool pace)
    : inner_(std::move(inner)), pace_(pace) {}

namespace {

// A span of the recording's time in words: "3.0 h", "12.5 min", "0.8 s".
std::string Span_text(double seconds) {
    char b[48];
    if (seconds >= 3600) {
        std::snprintf(b, sizeof b, "%.1f h", seconds / 3600);
    } else if (seconds >= 60) {
        std::snprintf(b, sizeof b, "%.1f min", seconds / 60);
    } else {
        std::snprintf(b, sizeof b, "%.1f s", seconds);
    }
    return b;
}

}  // namespace

// The first chunk only starts the clock. Each later chunk is due at replay_start_ plus its stamp's
// distance from first_time_. Example: the first chunk is stamped 100.0 s; a chunk stamped 102.5 s
// that is read 1.0 s into the replay waits 1.5 s.
bool TRecordingSource::Wait_for(double time) {
    using namespace std::chrono;
    const auto now = steady_clock::now();
    const double previous = last_time_;
    last_time_ = time;
    if (!clock_started_) {
        clock_started_ = true;
        first_time_ = time;
        replay_start_ = now;
        return false;
    }
    // Seconds until the chunk is due, kept in floating point: a time stamp
    // far off must not overflow the clock's count.
    double wait = time - first_time_ - duration<double>(now - replay_start_).count();
    std::string why;
    // Example of the cap: the first chunk is at 10 s and the next is stamped 3610 s almost at
    // once. The wait of about 3600 s is cut to 5 s, and the clock restarts from this chunk 5 s
    // ahead of now. A chunk stamped 3611 s is then due 1 s after this one is handed on.
    if (time < previous) {
        why = "a chunk is stamped " + Span_text(previous - time) +
              " before the one ahead of it and is handed on at once";
        wait = 0;
    } else if (wait > static_cast<double>(kPaceMaxWait.count())) {
        why = "a gap of " + Span_text(time - previous) + " between two chunks is cut to " +
              std::to_string(kPaceMaxWait.count()) + " s";
        wait = static_cast<double>(kPaceMaxWait.count());
    }
    if (!why.empty()) {
        // The replay clock starts again from this chunk.
        first_time_ = time;
        // replay_start_ is set to when this chunk will actually be handed on, so later chunks keep
        // their spacing from it.
        replay_start_ = now + duration_cast<steady_clock::duration>(duration<double>(wait));
        if (!times_noted_ && note)
            note("--pace: the recording's times are not followed: " + why +
                 "; the chunks after it keep their recorded spacing");
        // Set whether or not note is present, so at most one such note is ever given.
        times_noted_ = true;
    }
    if (wait <= 0) return false;
    // Rounding up keeps a wait of 0.0004 s from becoming a 0 ms poll.
    return Wait_or_stop(std::chrono::ceil<milliseconds>(duration<double>(wait)));
}

// The first call reads until the buffer holds at least the magic line's length or the input ends.
// Any status other than Data or End returns before state_ changes, so the next call resumes with
// buf_ as it was.
TReadResult TRecordingSource::Read(char* buffer, std::size_t size) {
    if (state_ == TState::Unknown) {
        // Enough of the input to know its kind.
        constexpr std::size_t kBlock = 1 << 16;
        bool ended = false;
        while (buf_.size() < kRecordingMagic.size() && !ended) {
            const std::size_t old = buf_.size();
            buf_.resize(old + kBlock);
            const TReadResult r = inner_->Read(buf_.data() + old, kBlock);
            buf_.resize(old + (r.status == TReadStatus::Data ? r.count : 0));
            if (r.status == TReadStatus::End) {
                ended = true;
            } else if (r.status != TReadStatus::Data) {
                return r;
            }
        }
        // A short input that ended is judged on what it holds. For a recording, everything after
        // the magic line goes to the decoder and buf_ is freed. A plain input keeps buf_ and
        // serves it from pos_ before inner_ is read again.
        state_ = Is_recording_start(buf_) ? TState::Recording : TState::Plain;
        if (state_ == TState::Recording) {
            decoder_.Feed(std::string_view(buf_).substr(kRecordingMagic.size()));
            // Passes on to the decoder an end already seen while the kind was being found.
            if (ended) decoder_.Finish();
            buf_.clear();
            buf_.shrink_to_fit();
        }
    }
    if (state_ == TState::Plain) {
        if (pos_ < buf_.size()) {
            const std::size_t n = std::min(size, buf_.size() - pos_);
            std::memcpy(buffer, buf_.data() + pos_, n);
            pos_ += n;
            return {TReadStatus::Data, n, 0};
        }
        return inner_->Read(buffer, size);
    }
    std::string block;
    for (;;) {
        // Need_more pulls up to 64 KiB from inner_, and any status other than Data or End is
        // returned as it is. A chunk header sets the time and may pace. Bytes are copied into
        // buffer whole and returned at once.
        const TRecordingEvent e = decoder_.Next(size);
        switch (e.kind) {
            case TRecordingEvent::TKind::Need_more: {
                constexpr std::size_t kBlock = 1 << 16;
                block.resize(kBlock);
                const TReadResult r = inner_->Read(block.data(), kBlock);
                if (r.status == TReadStatus::Data) {
                    decoder_.Feed(std::string_view(block).substr(0, r.count));
                } else if (r.status == TReadStatus::End) {
                    decoder_.Finish();
                } else {
                    return r;
                }
                break;
            }
            case TRecordingEvent::TKind::Chunk:
                // The stamp, counted in seconds from the system clock's epoch, becomes the time
                // point that Received_at reports.
                chunk_time_ = std::chrono::system_clock::time_point(
                    std::chrono::duration_cast<std::chrono::system_clock::duration>(
                        std::chrono::duration<double>(e.time)));
                if (pace_ && Wait_for(e.time)) return {TReadStatus::Stopped, 0, 0};
                // An empty chunk is what TRecorder::Break writes, so it comes back as Gap.
                if (e.length == 0) return {TReadStatus::Gap, 0, 0};
                break;
            case TRecordingEvent::TKind::Bytes:
                std::memcpy(buffer, e.bytes.data(), e.bytes.size());
                return {TReadStatus::Data, e.bytes.size(), 0};
            case TRecordingEvent::TKind::End:
                return {TReadStatus::End, 0, 0};
            // A damaged recording ends the read like End; callers tell the two apart through
            // Damaged().
            case TRecordingEvent::TKind::Damaged:
                damaged_ = true;
                return {TReadStatus::End, 0, 0};
        }
    }
}
