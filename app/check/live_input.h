// Input of the terminal checker: captures, standard input and live serial
// ports, read until their end or until the user interrupts.
#pragma once

#include <cstddef>
#include <string>

// SIGINT ends reading cleanly: the telegrams read so far keep their output
// and the exit status follows from them.
void Stop_on_interrupt();
bool Stop_requested();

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
