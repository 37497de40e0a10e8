// The recording format and the reconnect schedule of network inputs, shared
// by the terminal checker and the window.
//
// A recording is the line kRecordingMagic, then per received chunk a line
// "SECONDS.MICROSECONDS LENGTH" (seconds since 1970-01-01 UTC), the chunk's
// LENGTH bytes as received and a line feed. A chunk of length 0 marks a break
// in the input (a dropped connection).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The first line of a recording.
inline constexpr std::string_view kRecordingMagic = "telvane-check recording 1\n";

// The line that comes before a chunk of `length` bytes received at `now`.
std::string Recording_chunk_line(std::chrono::system_clock::time_point now, std::size_t length);

// Whether bytes from the start of a file are those of a recording. A file
// shorter than the magic line is no recording.
inline bool Is_recording_start(std::string_view first_bytes) {
    return first_bytes.starts_with(kRecordingMagic);
}

// One step of a recording being read.
struct TRecordingEvent {
    enum class TKind {
        Need_more,  // feed more of the file (or Finish) first
        Chunk,      // a chunk line: time and length; length 0 is a break
        Bytes,      // bytes of the current chunk
        End,        // the recording ended at a chunk boundary
        Damaged,    // it broke off in a chunk or a chunk line, or a line is no chunk line
    };
    TKind kind = TKind::Need_more;
    double time = 0;
    std::size_t length = 0;
    // Bytes: valid until the next Feed.
    std::string_view bytes;
};

// Reads the chunks of a recording from its bytes after the magic line, as
// they are fed, never waiting for anything: the blocking reader of the
// terminal checker and the window's replay both take their chunks from it.
class TRecordingDecoder {
  public:
    using TKind = TRecordingEvent::TKind;

    void Feed(std::string_view bytes);
    // The file has ended; nothing more is fed.
    void Finish() { finished_ = true; }
    // The next step; Bytes hands out at most max_bytes at a time.
    TRecordingEvent Next(std::size_t max_bytes = static_cast<std::size_t>(-1));
    bool Damaged() const { return state_ == TState::Damaged; }
    // Bytes fed and not yet handed out.
    std::size_t Buffered() const { return buf_.size() - pos_; }

  private:
    enum class TState { Line, Data, Chunk_end, Ended, Damaged };
    TRecordingEvent Stop(TState state);

    std::string buf_;
    std::size_t pos_ = 0;
    bool finished_ = false;
    TState state_ = TState::Line;
    std::size_t chunk_left_ = 0;
};

// The waits between the reconnection attempts of a network input: first,
// then twice as long after each failed attempt, up to max.
class TReconnectBackoff {
  public:
    explicit TReconnectBackoff(std::chrono::milliseconds first = std::chrono::milliseconds(500),
                               std::chrono::milliseconds max = std::chrono::milliseconds(30000))
        : first_(first), max_(max), wait_(first) {}
    // The wait before the next attempt.
    std::chrono::milliseconds Wait() const { return wait_; }
    // An attempt failed: the next wait is twice as long, at most max.
    void Failed() { wait_ = std::min(wait_ * 2, max_); }
    // Connected: the next drop waits first again.
    void Reset() { wait_ = first_; }
    std::chrono::milliseconds first() const { return first_; }

  private:
    std::chrono::milliseconds first_, max_, wait_;
};
