// The cut of a plain byte stream into telegrams, for captures and recordings
// (the terminal checker and the window read files through it): the rules of the
// USB cable path (a telegram runs from a "/" to the first "!" after it and
// the four CRC characters; a "/" whose "!" is more than
// USB_accumulator_limit characters away starts no telegram), and besides
// the telegrams, what was seen on the way: where each telegram began, the
// "/" that were given up, and what waits at the end.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "links/frame_assembly.h"

class TCaptureCutter {
  public:
    // A telegram (ending with one CR LF of its own, whatever followed its
    // CRC) and the offset of its "/" in the stream. The text is valid during
    // the call only.
    using TTelegram = std::function<void(std::string_view telegram, std::uint64_t offset)>;
    // A "/" given up because its "!" had not come within the limit.
    using TTooLong = std::function<void(std::uint64_t offset)>;

    void Feed(std::string_view chunk, const TTelegram& telegram, const TTooLong& too_long);
    // The input broke off (a dropped connection): what waits is thrown
    // away. Returns the offset of the telegram that was cut, or -1 when
    // nothing had begun.
    std::int64_t Break();

    // The characters waiting for the rest of a telegram, from its "/" on
    // when one has come.
    const std::string& pending() const { return cutter_.pending(); }
    std::uint64_t pending_offset() const { return cutter_.pending_offset(); }
    bool Telegram_begun() const { return !pending().empty() && pending()[0] == '/'; }
    std::uint64_t bytes_seen() const { return pending_offset() + pending().size(); }
    bool slash_seen() const { return slash_seen_; }

  private:
    TUsbPlainCutter cutter_;
    bool slash_seen_ = false;
};
