// Byte sources shared by the terminal checker and the window: captures,
// standard input, live serial ports, network streams and recordings.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "links/d2xx_unit.h"
#include "links/recording_format.h"

// SIGINT and SIGTERM end reading cleanly: the telegrams read so far keep
// their output and the exit status follows from them.
void Stop_on_interrupt();
bool Stop_requested();
// Waits until the time has passed or the user interrupts; true when
// interrupted.
bool Wait_or_stop(std::chrono::milliseconds time);

enum class TReadStatus {
    Data,     // count bytes were read
    Gap,      // the input broke off and goes on (a network connection was made
              // again): bytes before and after do not belong together
    End,      // the end of a file or pipe
    HangUp,   // a live port went away (cable pulled, other end closed)
    Stopped,  // the user interrupted
    Error,    // error holds the system's error number
};

struct TReadResult {
    TReadStatus status = TReadStatus::End;
    std::size_t count = 0;
    int error = 0;
};

// Where the checker's bytes come from. Files, pipes and serial ports are read
// through a descriptor; a link read through a driver of its own (a USB cable
// read through its chip driver) is one more kind of source with the same
// Read, waiting for input and giving way to an interrupt the same way.
class TByteSource {
  public:
    virtual ~TByteSource() = default;
    // Waits until bytes arrive, the input ends or the user interrupts.
    virtual TReadResult Read(char* buffer, std::size_t size) = 0;
    // Live input: a device that can go away, read until interrupted.
    virtual bool Live() const = 0;
    // Each telegram's output is written as soon as its check ends (live
    // input, pipes, paced replays); files keep large buffered writes.
    virtual bool Flush_each() const { return Live(); }
    // When the bytes of the last Read were received, as far as the input
    // keeps it (a recording's times); none otherwise.
    virtual std::optional<std::chrono::system_clock::time_point> Received_at() const {
        return std::nullopt;
    }
};

class TDescriptorSource : public TByteSource {
  public:
    // Takes ownership of fd unless it is standard input. A descriptor that
    // is not a regular file (a pipe, a terminal) is flushed per telegram.
    TDescriptorSource(int fd, bool live);
    ~TDescriptorSource() override;
    TDescriptorSource(const TDescriptorSource&) = delete;
    TDescriptorSource& operator=(const TDescriptorSource&) = delete;

    TReadResult Read(char* buffer, std::size_t size) override;
    bool Live() const override { return live_; }
    bool Flush_each() const override { return flush_each_; }

  private:
    int fd_;
    bool live_;
    bool flush_each_;
};

// Where the udev rule that lets the plugdev group open FTDI devices lies in
// the sources.
inline constexpr std::string_view kFtdiUdevRulePath = "resources/udev/60-telvane-ftdi.rules";

// A USB P1 cable read through the cable layer (the same calls the window's
// cable link makes) at 115200 8N1 without flow control. The driver never
// waits for data, so an empty receive queue is looked at again every
// poll_interval, and an interrupt ends the wait at once.
class TD2xxSource : public TByteSource {
  public:
    // Opens the FTDI device with this USB serial number. Null with `error`
    // saying why in words: no device at all, none with that serial number
    // (with the ones that were found), or one that cannot be opened
    // (a missing permission names the udev rule that grants it).
    static std::unique_ptr<TD2xxSource> Open(TD2xxBackend& backend, std::string_view serial,
                                             std::string& error);
    ~TD2xxSource() override;
    TD2xxSource(const TD2xxSource&) = delete;
    TD2xxSource& operator=(const TD2xxSource&) = delete;

    // A cable whose queue can no longer be read (pulled out) hangs up.
    TReadResult Read(char* buffer, std::size_t size) override;
    bool Live() const override { return true; }

    std::chrono::milliseconds poll_interval{10};

  private:
    explicit TD2xxSource(TD2xxBackend& backend);

    D2XXUnit d2xx_;
};

// The raw byte stream of a network server (ser2net, a Wi-Fi P1 dongle) at
// HOST:PORT. When the peer closes or the connection drops, Read reports a
// Gap and the next Read connects again, waiting first_retry, then twice as
// long after each failed attempt, up to max_retry, until it succeeds or the
// user interrupts.
class TTcpSource : public TByteSource {
  public:
    // Connects for the first time; null with `error` saying why when the
    // address is not one or the server cannot be reached.
    static std::unique_ptr<TTcpSource> Open(std::string_view host_port, std::string& error);
    ~TTcpSource() override;
    TTcpSource(const TTcpSource&) = delete;
    TTcpSource& operator=(const TTcpSource&) = delete;

    TReadResult Read(char* buffer, std::size_t size) override;
    bool Live() const override { return true; }

    std::chrono::milliseconds first_retry{500};
    std::chrono::milliseconds max_retry{30000};
    // Tells about drops and reconnections (standard error in the program).
    std::function<void(const std::string&)> note;

  private:
    TTcpSource(std::string host, std::string port);
    // One attempt; false with error set.
    bool Connect(std::string& error);

    std::string host_, port_;
    int fd_ = -1;
};

// Writes every received chunk with its arrival time into a recording:
// the magic line, then per chunk a line "SECONDS.MICROSECONDS LENGTH", the
// chunk's bytes and a line end; a chunk of length 0 marks a break in the
// input.
class TRecorder {
  public:
    // Creates (or empties) the file; null with `error` saying why. The caller
    // makes sure first that the file is none of the run's inputs. Messages
    // name the file after `label`.
    static std::unique_ptr<TRecorder> Open(const std::string& path, std::string& error,
                                           std::string_view label = "--record ");
    ~TRecorder();
    TRecorder(const TRecorder&) = delete;
    TRecorder& operator=(const TRecorder&) = delete;

    void Chunk(std::string_view bytes);
    void Break() { Chunk({}); }
    // Closes the file; false when it or an earlier write failed.
    bool Close();
    // After the first failed write nothing more is written; failure() says
    // what failed, in words, naming the file.
    bool failed() const { return failed_; }
    const std::string& failure() const { return failure_; }

  private:
    TRecorder(int fd, std::string path, std::string_view label)
        : fd_(fd), path_(std::move(path)), label_(label) {}
    void Write(std::string_view bytes);
    void Fail(int err);
    int fd_;
    std::string path_;
    std::string label_;
    bool failed_ = false;
    std::string failure_;
};

// The longest wait of a paced replay between two chunks; a longer gap in the
// recording (a pause of hours, a clock that jumped) is cut to this.
inline constexpr std::chrono::seconds kPaceMaxWait{5};

// Reads a recording as the bytes it holds, chunk by chunk, and any other
// input as it is: a recording is known by its magic line. With pace, each
// chunk is handed on at its recorded time after the first. A wait longer
// than kPaceMaxWait is cut to it, and the replay goes on from that chunk at
// the recorded spacing; a chunk stamped earlier than the one before it is
// handed on at once and the replay goes on from it. Either is told once
// through `note`.
class TRecordingSource : public TByteSource {
  public:
    TRecordingSource(std::unique_ptr<TByteSource> inner, bool pace);

    std::function<void(const std::string&)> note;

    TReadResult Read(char* buffer, std::size_t size) override;
    bool Live() const override { return inner_->Live(); }
    bool Flush_each() const override { return pace_ || inner_->Flush_each(); }
    // Known after the first Read.
    bool Is_recording() const { return state_ == TState::Recording; }
    // A recording that broke off in the middle of a chunk or a chunk line.
    bool Damaged() const { return damaged_; }
    // The recorded time of the chunk the last bytes came from.
    std::optional<std::chrono::system_clock::time_point> Received_at() const override {
        return chunk_time_;
    }

  private:
    enum class TState { Unknown, Plain, Recording };
    // Paced replay: waits until the chunk recorded at `time` is due; true
    // when interrupted.
    bool Wait_for(double time);

    std::unique_ptr<TByteSource> inner_;
    bool pace_;
    TState state_ = TState::Unknown;
    // Until the kind is known and, for a plain input, what was read to know it.
    std::string buf_;
    std::size_t pos_ = 0;
    TRecordingDecoder decoder_;
    bool damaged_ = false;
    // Paced replay: the chunk the replay clock runs from, its recorded time
    // and when it was handed on, and the recorded time of the last chunk.
    bool clock_started_ = false;
    double first_time_ = 0;
    std::chrono::steady_clock::time_point replay_start_;
    double last_time_ = 0;
    bool times_noted_ = false;
    std::optional<std::chrono::system_clock::time_point> chunk_time_;
};
