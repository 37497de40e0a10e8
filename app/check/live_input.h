// Input of the terminal checker: captures, standard input and live serial
// ports, read until their end or until the user interrupts.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "links/d2xx_unit.h"

// SIGINT and SIGTERM end reading cleanly: the telegrams read so far keep
// their output and the exit status follows from them.
void Stop_on_interrupt();
bool Stop_requested();
// Waits until the time has passed or the user interrupts; true when
// interrupted.
bool Wait_or_stop(std::chrono::milliseconds time);

enum class TReadStatus {
    Data,     // count bytes were read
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
    // Live input: each telegram is shown as soon as it is complete.
    virtual bool Live() const = 0;
};

class TDescriptorSource : public TByteSource {
  public:
    // Takes ownership of fd unless it is standard input.
    TDescriptorSource(int fd, bool live) : fd_(fd), live_(live) {}
    ~TDescriptorSource() override;
    TDescriptorSource(const TDescriptorSource&) = delete;
    TDescriptorSource& operator=(const TDescriptorSource&) = delete;

    TReadResult Read(char* buffer, std::size_t size) override;
    bool Live() const override { return live_; }

  private:
    int fd_;
    bool live_;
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
