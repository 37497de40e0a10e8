/*
 * Writes the line that comes before each recorded chunk, and reads a recording back as a series of
 * events. TRecordingDecoder keeps the fed bytes in buf_, and pos_ marks how much of them has been
 * handed out. Next moves through a small state machine: a chunk line, then the chunk's bytes, then
 * its closing line feed, then the next line. Stop sets a final End or Damaged state. Until Finish
 * is called, a truncated recording only yields Need_more.
 */
#include "links/recording_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

std::string Recording_chunk_line(std::chrono::system_clock::time_point now, std::size_t length) {
    using namespace std::chrono;
    const auto us = duration_cast<microseconds>(now.time_since_epoch()).count();
    long long seconds = us / 1000000;
    long long micro = us % 1000000;
    // A time before the epoch gives a negative remainder, so one second is borrowed to keep the
    // fraction in 0 to 999999. For example, -1500000 us gives -1 and -500000, then -2 and 500000,
    // written "-2.500000", which is still -1.5 s.
    if (micro < 0) {
        micro += 1000000;
        --seconds;
    }
    char line[64];
    const int n = std::snprintf(line, sizeof line, "%lld.%06lld %zu\n", seconds, micro, length);
    return std::string(line, static_cast<std::size_t>(n));
}

void TRecordingDecoder::Feed(std::string_view bytes) {
    constexpr std::size_t kKeep = 1 << 16;
    // What was handed out goes once it is large, so a long recording is
    // read in a buffer of steady size.
    if (pos_ > kKeep || pos_ == buf_.size()) {
        // The buffer is erased only here, before the append, so a Bytes view stays valid until the
        // next Feed.
        buf_.erase(0, pos_);
        pos_ = 0;
    }
    buf_.append(bytes);
}

TRecordingEvent TRecordingDecoder::Stop(TState state) {
    // Once state_ is Ended or Damaged, the switch in Next returns that same kind on every later
    // call.
    state_ = state;
    TRecordingEvent e;
    e.kind = state == TState::Ended ? TKind::End : TKind::Damaged;
    return e;
}

TRecordingEvent TRecordingDecoder::Next(std::size_t max_bytes) {
    // The longest chunk line, its line feed included, is 64 characters.
    constexpr std::size_t kLineMax = 64;
    const std::size_t available = buf_.size() - pos_;
    TRecordingEvent e;
    switch (state_) {
        case TState::Ended:
            e.kind = TKind::End;
            return e;
        case TState::Damaged:
            e.kind = TKind::Damaged;
            return e;
        case TState::Data: {
            // When no chunk bytes are buffered, the result is Need_more while the file goes on;
            // after Finish, the recording broke off inside a chunk.
            if (available == 0) return finished_ ? Stop(TState::Damaged) : e;
            // With 3 bytes left in the chunk, max_bytes 2 and 10 bytes buffered, two calls hand
            // out 2 bytes and then 1, and the second call moves to Chunk_end.
            const std::size_t n = std::min({chunk_left_, max_bytes, available});
            e.kind = TKind::Bytes;
            e.bytes = std::string_view(buf_).substr(pos_, n);
            pos_ += n;
            chunk_left_ -= n;
            if (chunk_left_ == 0) state_ = TState::Chunk_end;
            return e;
        }
        case TState::Chunk_end:
            if (available == 0) return finished_ ? Stop(TState::Damaged) : e;
            if (buf_[pos_] != '\n') return Stop(TState::Damaged);
            ++pos_;
            state_ = TState::Line;
            return Next(max_bytes);
        case TState::Line:
            break;
    }
    // The chunk line: "SECONDS.MICROSECONDS LENGTH".
    const std::string_view rest =
        std::string_view(buf_).substr(pos_, std::min(available, kLineMax + 1));
    const std::size_t eol = rest.find('\n');
    if (eol == std::string_view::npos) {
        if (rest.size() > kLineMax) return Stop(TState::Damaged);
        // The end of the recording at a chunk boundary is its end.
        if (finished_) return Stop(available == 0 ? TState::Ended : TState::Damaged);
        return e;
    }
    if (eol + 1 > kLineMax) return Stop(TState::Damaged);
    const std::string_view line = rest.substr(0, eol);
    const std::size_t space = line.find(' ');
    double time = 0;
    std::size_t length = 0;
    const bool good =
        space != std::string_view::npos &&
        std::from_chars(line.data(), line.data() + space, time).ec == std::errc() &&
        std::isfinite(time) &&
        std::from_chars(line.data() + space + 1, line.data() + line.size(), length).ptr ==
            line.data() + line.size();
    if (!good) return Stop(TState::Damaged);
    // For "12.500000 3\n", time is 12.5 and length is 3, and the decoder goes on to Data. A length
    // of 0 goes straight to Chunk_end, which still expects its line feed.
    pos_ += eol + 1;
    chunk_left_ = length;
    state_ = length > 0 ? TState::Data : TState::Chunk_end;
    e.kind = TKind::Chunk;
    e.time = time;
    e.length = length;
    return e;
}
