#include "decrypt/zt_lux_parser.h"

#include <algorithm>
#include <cstring>

void ZT_LUX_parser::lux_parse_init() {
    std::fill_n(lux_parse_frame_.begin(), lux_parse_frame_used_, std::uint8_t{0});
    lux_parse_frame_used_ = 0;
    Reset_search();
}

void ZT_LUX_parser::lux_parse_byte(std::uint8_t b) {
    if (lux_parse_state_ == LUX_PARSE_STATE_FRAME_FOUND) return;
    // Before the first initialisation nothing is examined; the buffer must
    // still not overflow however long a link talks before start-up ends.
    if (lux_parse_frame_ptr_ >= lux_parse_frame_.size()) {
        if (lux_parse_state_ == LUX_PARSE_STATE_IDLE) return;
        Reset_search();  // unreachable with a checked length field; kept as a bound
    }

    lux_parse_frame_[lux_parse_frame_ptr_] = b;
    ++lux_parse_frame_ptr_;
    const std::size_t n = lux_parse_frame_ptr_;
    lux_parse_frame_used_ = std::max(lux_parse_frame_used_, lux_parse_frame_ptr_);

    switch (lux_parse_state_) {
        case LUX_PARSE_STATE_IDLE:
        case LUX_PARSE_STATE_READ_FRAMECOUNTER:
        case LUX_PARSE_STATE_READ_GCM_TAG:
        case LUX_PARSE_STATE_FRAME_FOUND:
            break;
        case LUX_PARSE_STATE_MATCH_START_BYTE:
            if (b == START_BYTE) {
                lux_parse_state_ = LUX_PARSE_STATE_MATCH_LENGTH_BYTE;
            } else {
                lux_parse_frame_ptr_ = 0;
            }
            break;
        case LUX_PARSE_STATE_MATCH_LENGTH_BYTE:
            // A second 0xDB here is not taken as a new start: the search goes
            // on with the byte after it.
            if (b == TITLE_LENGTH) {
                lux_parse_state_ = LUX_PARSE_STATE_READ_TITLE;
            } else {
                Reset_search();
            }
            break;
        case LUX_PARSE_STATE_READ_TITLE:
            if (n >= UNKNOWN_POS) lux_parse_state_ = LUX_PARSE_STATE_MATCH_UNKNOWN_BYTE;
            break;
        case LUX_PARSE_STATE_MATCH_UNKNOWN_BYTE:
            if (b == UNKNOWN_BYTE) {
                lux_parse_state_ = LUX_PARSE_STATE_READ_LENGTH;
            } else {
                Reset_search();
            }
            break;
        case LUX_PARSE_STATE_READ_LENGTH:
            if (n >= POS_FOR_30H) {
                const std::uint16_t length = Lux_frame_length_field(lux_parse_frame_.data());
                if (Lux_frame_length_valid(length)) {
                    lux_frame_length_ = length;
                    lux_parse_state_ = LUX_PARSE_STATE_MATCH_30H_BYTE;
                } else {
                    // Such a frame could be neither held nor decrypted. The
                    // candidate is dropped, but its bytes may hide the start of
                    // a real frame.
                    Rescan_after_start_byte();
                }
            }
            break;
        case LUX_PARSE_STATE_MATCH_30H_BYTE:
            if (b == BYTE_30H) {
                lux_parse_state_ = LUX_PARSE_STATE_READ_FRAME;
            } else {
                Reset_search();
            }
            break;
        case LUX_PARSE_STATE_READ_FRAME:
            if (n >= static_cast<std::size_t>(lux_frame_length_) + FRAME_HEADER_LENGTH) {
                lux_parse_state_ = LUX_PARSE_STATE_FRAME_FOUND;
            }
            break;
    }
}

void ZT_LUX_parser::Rescan_after_start_byte() {
    // Bytes 1 to 12 hold no complete header of their own (that needs 13 bytes),
    // so the rescan never reaches another length field and cannot recurse.
    std::array<std::uint8_t, ENC_LENGTH_POS + 1> held{};
    std::copy_n(lux_parse_frame_.begin() + 1, held.size(), held.begin());
    Reset_search();
    for (std::uint8_t b : held) lux_parse_byte(b);
}

std::size_t ZT_LUX_parser::lux_parse_bytes(std::span<const std::uint8_t> data) {
    std::size_t taken = 0;
    while (taken < data.size() && !Frame_found()) {
        if (lux_parse_state_ == LUX_PARSE_STATE_READ_FRAME) {
            // The body of a frame is not examined: it is stored in one copy,
            // up to the frame's last byte, exactly as byte by byte.
            const std::size_t frame_end =
                static_cast<std::size_t>(lux_frame_length_) + FRAME_HEADER_LENGTH;
            const std::size_t n = std::min(frame_end - lux_parse_frame_ptr_, data.size() - taken);
            std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(taken), n,
                        lux_parse_frame_.begin() + lux_parse_frame_ptr_);
            lux_parse_frame_ptr_ = static_cast<std::uint16_t>(lux_parse_frame_ptr_ + n);
            lux_parse_frame_used_ = std::max(lux_parse_frame_used_, lux_parse_frame_ptr_);
            taken += n;
            if (lux_parse_frame_ptr_ >= frame_end) lux_parse_state_ = LUX_PARSE_STATE_FRAME_FOUND;
            continue;
        }
        if (lux_parse_state_ == LUX_PARSE_STATE_MATCH_START_BYTE && lux_parse_frame_ptr_ == 0) {
            const std::size_t taken_at_start = taken;
            taken = Take_search(data, taken);
            if (taken != taken_at_start) continue;
        }
        lux_parse_byte(data[taken]);
        ++taken;
    }
    return taken;
}

std::size_t ZT_LUX_parser::Take_search(std::span<const std::uint8_t> data, std::size_t taken) {
    // Each byte before the next start byte would be stored at position 0 and
    // dropped: only the last of them stays in the buffer.
    const std::uint8_t* const p = data.data() + taken;
    const std::size_t available = data.size() - taken;
    const void* start = std::memchr(p, START_BYTE, available);
    const std::size_t skip =
        start == nullptr ? available
                         : static_cast<std::size_t>(static_cast<const std::uint8_t*>(start) - p);
    if (skip > 0) {
        lux_parse_frame_[0] = p[skip - 1];
        lux_parse_frame_used_ = std::max<std::uint16_t>(lux_parse_frame_used_, 1);
        return taken + skip;
    }
    // A whole header at hand whose fixed bytes and length field are right is
    // taken at once, ending where the byte-by-byte reading would; anything
    // else is left to that reading, which knows how to resynchronise.
    if (available <= POS_FOR_30H) return taken;
    const std::uint16_t length = Lux_frame_length_field(p);
    if (p[TITLE_LENGTH_POS] != TITLE_LENGTH || p[UNKNOWN_POS] != UNKNOWN_BYTE ||
        p[POS_FOR_30H] != BYTE_30H || !Lux_frame_length_valid(length))
        return taken;
    constexpr std::uint16_t kHeader = POS_FOR_30H + 1;
    std::copy_n(p, kHeader, lux_parse_frame_.begin());
    lux_parse_frame_ptr_ = kHeader;
    lux_parse_frame_used_ = std::max(lux_parse_frame_used_, kHeader);
    lux_frame_length_ = length;
    lux_parse_state_ = LUX_PARSE_STATE_READ_FRAME;
    return taken + kHeader;
}

std::span<const std::uint8_t> ZT_LUX_parser::Found_frame() const {
    if (!Frame_found()) return {};
    return {lux_parse_frame_.data(),
            static_cast<std::size_t>(lux_frame_length_) + FRAME_HEADER_LENGTH};
}
