#include "links/frame_assembly.h"

#include <algorithm>
#include <span>
#include <utility>

#include "common/date_time.h"
#include "decrypt/zt_aes_encryption.h"
#include "protocol/protocol_catalogue.h"
#include "record/p1_parsed_data.h"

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
    Feed(
        chunk, [&telegram](std::string_view t, std::uint64_t) { telegram(t); }, TGivenUp{});
}

void TUsbPlainCutter::Feed(std::string_view chunk, const TTelegramAt& telegram,
                           const TGivenUp& given_up) {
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
            if (given_up) given_up(consumed_ + offset + m.start);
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
        const std::uint64_t at = consumed_ + offset;
        offset += m.length;
        telegram(telegram_, at);
    }
    gs_.erase(0, offset);
    consumed_ += offset;
}

void TUsbPlainCutter::Drop_pending() {
    consumed_ += gs_.size();
    gs_.clear();
    bang_search_from_ = 0;
}

std::vector<std::string> Usb_plain_split_capture(std::string_view capture) {
    TUsbPlainCutter cutter;
    return cutter.Feed(capture);
}

TFrameAssembly::TFrameAssembly(TClock clock) : clock_(std::move(clock)) {
    if (!clock_) clock_ = [](bool utc) { return utc ? NowUTC() : NowLocal(); };
    lux_parser.lux_parse_init();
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

// --- Encrypted input ---------------------------------------------------------

namespace {

std::string Frame_size_text(std::size_t size) {
    return "Frame size = " + std::to_string(size);
}

}  // namespace

TEncryptedFrame TFrameAssembly::Decrypt_found_frame(T_encryptions type, ZT_AES_Encryption& keys) {
    const std::span<const std::uint8_t> found = lux_parser.Found_frame();
    TEncryptedFrame f;
    f.frame_size = found.size();
    f.frame = found;
    std::copy_n(found.begin() + TITLE_START_POS, TITLE_LENGTH, f.system_title.begin());
    for (std::size_t i = 0; i < 4; ++i)
        f.frame_counter = f.frame_counter << 8 | found[FRAME_CNT_POS + i];

    keys.Load_frame(found);
    f.decrypted = type == Luxmetering_enctryption ? keys.Decrypt_data_Luxmetering()
                                                  : keys.Decrypt_data_Sagamcom();
    // A wrong tag leaves the text empty: that empty text is the telegram.
    f.telegram = keys.Decrypted_frame();
    return f;
}

void TFrameAssembly::Encrypted_feed(std::string_view chunk, T_encryptions type,
                                    ZT_AES_Encryption& keys,
                                    const std::function<void(const TEncryptedFrame&)>& frame) {
    std::span<const std::uint8_t> rest(reinterpret_cast<const std::uint8_t*>(chunk.data()),
                                       chunk.size());
    // A failed frame's bytes are read again before the rest of the chunk, so
    // the loop goes on while any wait.
    while (!rest.empty() || lux_parser.Rereading()) {
        rest = rest.subspan(lux_parser.lux_parse_bytes(rest));
        if (!lux_parser.Frame_found()) break;
        // The frame stays in the reader's buffer through the hand-over; the
        // reader goes on after it (or, when it failed, with its bytes after
        // the start byte), also when the hand-over throws.
        struct TGoOn {
            ZT_LUX_parser& parser;
            bool failed = false;
            ~TGoOn() {
                if (failed) {
                    parser.Reread_failed_frame();
                } else {
                    parser.Next_frame();
                }
            }
        } go_on{lux_parser};
        const TEncryptedFrame f = Decrypt_found_frame(type, keys);
        go_on.failed = !f.decrypted;
        // A failure inside a failed frame already handed over is the same
        // one: a header-like pattern in its ciphertext, or what is left of a
        // cut frame.
        if (f.decrypted || !lux_parser.Found_frame_within_failed()) frame(f);
    }
}

void TFrameAssembly::Abandon_partial_frame() {
    // The dropped bytes may have been the rest of that frame; the bytes that
    // come next would be taken in their place and the frame they start lost.
    if (lux_parser.lux_parse_frame_ptr() > 0) lux_parser.lux_parse_init();
}

TUsbChunkResult TFrameAssembly::Usb_encrypted_chunk(std::string_view chunk, T_encryptions type,
                                                    ZT_AES_Encryption& keys) {
    TUsbChunkResult result;
    result.status_text = Frame_size_text(chunk.size());
    if (P1_frame_ready) {
        result.dropped = !chunk.empty();
        Abandon_partial_frame();
        return result;
    }
    Encrypted_feed(chunk, type, keys, [&](const TEncryptedFrame& f) {
        if (Frame_seen) Frame_seen(f);
        gs2.assign(f.telegram);
        P1_frame_ready = true;
        result.delivered = true;
    });
    return result;
}

TUsbChunkResult TFrameAssembly::Usb_chunk(std::string_view chunk, T_encryptions type,
                                          bool time_in_UTC, TP1_parsed_data& p1_parsed_data,
                                          ZT_AES_Encryption& keys) {
    if (type == no_enctryption) return Usb_plain_chunk(chunk, time_in_UTC, p1_parsed_data);
    return Usb_encrypted_chunk(chunk, type, keys);
}

TRadioChunkResult TFrameAssembly::Radio_encrypted_chunk(std::string_view chunk, T_encryptions type,
                                                        ZT_AES_Encryption& keys) {
    TRadioChunkResult result;
    P1_part_incomplete.append(chunk);
    if (P1_part_incomplete.size() > Radio_encrypted_accumulator_limit) {
        P1_part_incomplete.erase(0, P1_part_incomplete.size() - Radio_encrypted_accumulator_limit);
    }
    result.status_text = Frame_size_text(P1_part_incomplete.size());
    result.Memo1_changed = true;
    memo1_shows_frame_ = false;

    if (P1_frame_ready) {
        result.dropped = !chunk.empty();
        Abandon_partial_frame();
        return result;
    }
    Encrypted_feed(chunk, type, keys, [&](const TEncryptedFrame& f) {
        if (Frame_seen) Frame_seen(f);
        gs2.assign(f.telegram);
        P1_frame_ready = true;
        result.delivered = true;
        // Memo1 keeps showing what led to the frame; the accumulator starts
        // again. Swapping keeps both buffers' storage for the next frames.
        memo1_frame_bytes_.swap(P1_part_incomplete);
        P1_part_incomplete.clear();
        memo1_shows_frame_ = true;
    });
    return result;
}

std::string TFrameAssembly::Memo1_text() const {
    return UTILS_byte_string_to_HEX(memo1_shows_frame_ ? memo1_frame_bytes_ : P1_part_incomplete);
}

TRadioChunkResult TFrameAssembly::Radio_chunk(std::string_view chunk, T_encryptions type,
                                              ZT_AES_Encryption& keys) {
    if (type != no_enctryption) return Radio_encrypted_chunk(chunk, type, keys);
    TRadioChunkResult result;
    result.delivered = Radio_plain_chunk(chunk);
    return result;
}
