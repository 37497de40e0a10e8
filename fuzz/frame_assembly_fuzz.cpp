// Feeds both plain paths of the frame assembly in chunk sizes taken from the
// input and checks that the USB way of finding telegrams does not depend on
// how the stream was cut into chunks.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "links/frame_assembly.h"
#include "telegram/p1_parsed_data.h"

namespace {

constexpr std::size_t kSizeTableLength = 8;

void Check(bool ok) {
    if (!ok) std::abort();
}

// Chunk sizes cycle through a small table; a size byte b gives 1 + 37 * b so
// that both single bytes and chunks past the USB limit occur.
template <typename Fn>
void ForEachChunk(std::string_view stream, std::string_view sizes, Fn&& fn) {
    std::size_t i = 0;
    std::size_t k = 0;
    while (i < stream.size()) {
        std::size_t n = 1;
        if (!sizes.empty()) n += 37u * static_cast<unsigned char>(sizes[k++ % sizes.size()]);
        fn(stream.substr(i, n));
        i += n;
    }
}

void CheckUsbTelegram(const std::string& t) {
    Check(t.size() >= 7 && t.front() == '/' && t.compare(t.size() - 2, 2, "\r\n") == 0);
    Check(t[t.size() - 7] == '!');
    Check(t.find('!') == t.size() - 7);
}

// The first telegram the USB path delivers; later ones depend on what the
// purge after a delivery throws away, which is chunking by nature.
std::string UsbFirst(std::string_view stream, std::string_view sizes) {
    TFrameAssembly fa([](bool utc) { return utc ? 1.0 : 2.0; });
    TP1_parsed_data rec;
    std::string first;
    bool have = false;
    ForEachChunk(stream, sizes, [&](std::string_view chunk) {
        const TUsbChunkResult r = fa.Usb_plain_chunk(chunk, true, rec);
        Check(r.delivered == r.purge_usb_rx && r.delivered == fa.P1_frame_ready);
        // The accumulator is bounded by the limit plus one chunk.
        Check(fa.gs.size() < USB_accumulator_limit + chunk.size());
        if (r.delivered) {
            CheckUsbTelegram(fa.gs2);
            Check(rec.P1_server_stamp == 1.0);
            if (!have) first = fa.gs2;
            have = true;
            fa.Telegram_consumed();
        }
    });
    return first;
}

std::vector<std::string> CutterAll(std::string_view stream, std::string_view sizes) {
    TUsbPlainCutter cutter;
    std::vector<std::string> all;
    ForEachChunk(stream, sizes, [&](std::string_view chunk) {
        for (auto& t : cutter.Feed(chunk)) {
            CheckUsbTelegram(t);
            all.push_back(std::move(t));
        }
        Check(cutter.pending().empty() || cutter.pending().front() == '/');
    });
    return all;
}

void Radio(std::string_view stream, std::string_view sizes) {
    TFrameAssembly fa([](bool) { return 0.0; });
    ForEachChunk(stream, sizes, [&](std::string_view chunk) {
        if (fa.Radio_plain_chunk(chunk)) {
            const std::string& t = fa.gs2;
            Check(t.size() >= 8 && t.front() == '/' && t[t.size() - 7] == '!');
            Check(t.find('!') == t.size() - 7);
            fa.Telegram_consumed();
        } else {
            // Waiting text starts at the "/" it waits on.
            Check(fa.P1_part_incomplete.empty() || fa.P1_part_incomplete.front() == '/');
        }
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string_view sizes = input.substr(0, std::min(kSizeTableLength, input.size()));
    const std::string_view stream = input.substr(sizes.size());

    Radio(stream, sizes);
    Radio(stream, {});

    const std::vector<std::string> whole = Usb_plain_split_capture(stream);
    Check(CutterAll(stream, sizes) == whole);
    Check(CutterAll(stream, {}) == whole);

    const std::string first = UsbFirst(stream, sizes);
    const std::string first_bytewise = UsbFirst(stream, {});
    UsbFirst(stream, std::string_view("\xff", 1));
    // Below the limit the accumulator never gives up, so the chunking cannot
    // matter; the first telegram is the capture's first.
    if (stream.size() < USB_accumulator_limit) {
        Check(first == first_bytewise);
        Check(first == (whole.empty() ? std::string() : whole.front()));
    }
    return 0;
}
