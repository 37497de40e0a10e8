#include "links/frame_assembly.h"

#include <algorithm>
#include <utility>

#include "common/helpers.h"
#include "telegram/p1_parsed_data.h"

namespace {

// "!" and the four CRC characters after it.
constexpr std::size_t kUsbEndLength = 1 + 4;
// The radio link also takes the two line-end characters after the CRC, and
// waits for one more character before it trusts the line end to be there.
constexpr std::size_t kRadioEndLength = 1 + 4 + 2;

const std::string kLineEnd = "\r\n";

}  // namespace

TUsbPlainMatch Usb_plain_locate(std::string_view text, std::size_t bang_search_from) {
    TUsbPlainMatch m;
    m.start = text.find('/');
    if (m.start == std::string_view::npos) return m;
    m.bang = text.find('!', std::max(m.start, bang_search_from));
    if (m.bang == std::string_view::npos) return m;
    if (text.size() - m.bang < kUsbEndLength) return m;
    m.length = m.bang - m.start + kUsbEndLength;
    return m;
}

std::size_t Usb_plain_find_telegram(std::string& gs) {
    const TUsbPlainMatch m = Usb_plain_locate(gs);
    // Without a "/" the text is kept: it still counts towards the size limit.
    if (m.start == std::string_view::npos) return 0;
    gs.erase(0, m.start);
    return m.length;
}

std::vector<std::string> TUsbPlainCutter::Feed(std::string_view chunk) {
    std::vector<std::string> telegrams;
    Feed(chunk, [&telegrams](std::string_view t) { telegrams.emplace_back(t); });
    return telegrams;
}

void TUsbPlainCutter::Feed(std::string_view chunk,
                           const std::function<void(std::string_view)>& telegram) {
    gs_.append(chunk);
    // Walk with an offset and cut the buffer once: a capture may hold
    // thousands of telegrams. A waiting telegram is not searched again for
    // its "!", so a long one fed in many small blocks costs no more than one
    // fed at once.
    std::size_t offset = 0;
    std::size_t bang_from = bang_search_from_;
    bang_search_from_ = 0;
    for (;;) {
        const std::string_view rest = std::string_view(gs_).substr(offset);
        const TUsbPlainMatch m = Usb_plain_locate(rest, bang_from);
        bang_from = 0;
        if (m.start == std::string_view::npos) {
            // Nothing before a "/" can become part of a telegram.
            offset = gs_.size();
            break;
        }
        // A "/" whose "!" does not come within the USB limit could never be
        // delivered by the cable link either; it is given up for the next
        // "/", so a "/" in noise cannot hold the rest of a capture in memory.
        // The rule looks only at the text, so chunking cannot change it.
        const std::size_t bang_or_end = m.bang == std::string_view::npos ? rest.size() : m.bang;
        if (bang_or_end - m.start > USB_accumulator_limit) {
            offset += m.start + 1;
            bang_from = bang_or_end - (m.start + 1);  // no "!" before that
            continue;
        }
        if (m.length == 0) {
            bang_search_from_ = bang_or_end - m.start;
            offset += m.start;
            break;
        }
        offset += m.start;
        telegram_.assign(gs_, offset, m.length);
        telegram_ += kLineEnd;
        offset += m.length;
        telegram(telegram_);
    }
    gs_.erase(0, offset);
}

std::vector<std::string> Usb_plain_split_capture(std::string_view capture) {
    TUsbPlainCutter cutter;
    return cutter.Feed(capture);
}

TFrameAssembly::TFrameAssembly(TClock clock) : clock_(std::move(clock)) {
    if (!clock_) clock_ = [](bool utc) { return utc ? NowUTC() : NowLocal(); };
}

TUsbChunkResult TFrameAssembly::Usb_plain_chunk(std::string_view chunk, bool time_in_UTC,
                                                TP1_parsed_data& p1_parsed_data) {
    TUsbChunkResult result;
    // A full accumulator takes no more input: it gets one last look for a
    // telegram and is then given up, together with this chunk.
    const bool overflow = gs.size() >= USB_accumulator_limit;
    if (!overflow) gs.append(chunk);

    const std::size_t length = Usb_plain_find_telegram(gs);
    if (length > 0) {
        p1_parsed_data.P1_server_stamp = clock_(time_in_UTC);
        // The telegram always ends with one CR LF of our own; what followed
        // the CRC (the meter's line end, the next telegram) is dropped along
        // with the cable's receive buffer.
        gs2.assign(gs, 0, length);
        gs2 += kLineEnd;
        P1_frame_ready = true;
        result.delivered = true;
        result.status_text = "Frame size = " + std::to_string(gs.size());
        gs.clear();
        result.purge_usb_rx = true;
    }
    if (overflow) gs.clear();
    return result;
}

bool TFrameAssembly::Radio_plain_chunk(std::string_view chunk) {
    P1_part_incomplete.append(chunk);
    // Characters before the first "/" never become part of a telegram; they
    // are dropped now rather than at the next delivery so that a stream
    // without any "/" does not pile up.
    const std::size_t s = P1_part_incomplete.find('/');
    if (s == std::string::npos) {
        P1_part_incomplete.clear();
        return false;
    }
    P1_part_incomplete.erase(0, s);

    const std::size_t bang = P1_part_incomplete.find('!');
    if (bang == std::string::npos) {
        // Without any "!" the accumulator would grow for as long as the
        // receiver sends noise. Keep it within the USB limit: a telegram can
        // only start at a "/" that leaves room for its end.
        if (P1_part_incomplete.size() > USB_accumulator_limit) {
            const std::size_t keep =
                P1_part_incomplete.find('/', P1_part_incomplete.size() - USB_accumulator_limit);
            if (keep == std::string::npos) {
                P1_part_incomplete.clear();
            } else {
                P1_part_incomplete.erase(0, keep);
            }
        }
        return false;
    }
    // One character beyond the line end must have arrived.
    if (P1_part_incomplete.size() - bang < kRadioEndLength + 1) return false;

    const std::size_t end = bang + kRadioEndLength;
    gs2.assign(P1_part_incomplete, 0, end);
    P1_frame_ready = true;
    P1_part_incomplete.erase(0, end);
    return true;
}
