#include "decrypt/zt_lux_parser.h"

#include <algorithm>
#include <cstring>

namespace {

// Whether the n bytes at p can begin a frame: every fixed byte among them is
// right, and so is the length field once both its bytes are there.
bool Header_prefix_valid(const std::uint8_t* p, std::size_t n) {
    if (n > START_BYTE_POS && p[START_BYTE_POS] != START_BYTE) return false;
    if (n > TITLE_LENGTH_POS && p[TITLE_LENGTH_POS] != TITLE_LENGTH) return false;
    if (n > UNKNOWN_POS && p[UNKNOWN_POS] != UNKNOWN_BYTE) return false;
    if (n > ENC_LENGTH_POS + 1 && !Lux_frame_length_valid(Lux_frame_length_field(p))) return false;
    if (n > POS_FOR_30H && p[POS_FOR_30H] != BYTE_30H) return false;
    return true;
}

}  // namespace

void ZT_LUX_parser::Clear_frame() {
    std::fill_n(lux_parse_frame_.begin(), lux_parse_frame_used_, std::uint8_t{0});
    lux_parse_frame_used_ = 0;
    Reset_search();
}

void ZT_LUX_parser::lux_parse_init() {
    Clear_frame();
    replay_pos_ = 0;
    replay_length_ = 0;
}

void ZT_LUX_parser::Next_frame() {
    Clear_frame();
}

void ZT_LUX_parser::lux_parse_byte(std::uint8_t b) {
    if (lux_parse_state_ == LUX_PARSE_STATE_FRAME_FOUND) return;
    ++input_position_;
    Step(b);
}

void ZT_LUX_parser::Step(std::uint8_t b) {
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
            if (b == TITLE_LENGTH) {
                lux_parse_state_ = LUX_PARSE_STATE_READ_TITLE;
            } else {
                Resynchronise();
            }
            break;
        case LUX_PARSE_STATE_READ_TITLE:
            if (n >= UNKNOWN_POS) lux_parse_state_ = LUX_PARSE_STATE_MATCH_UNKNOWN_BYTE;
            break;
        case LUX_PARSE_STATE_MATCH_UNKNOWN_BYTE:
            if (b == UNKNOWN_BYTE) {
                lux_parse_state_ = LUX_PARSE_STATE_READ_LENGTH;
            } else {
                Resynchronise();
            }
            break;
        case LUX_PARSE_STATE_READ_LENGTH:
            if (n >= POS_FOR_30H) {
                const std::uint16_t length = Lux_frame_length_field(lux_parse_frame_.data());
                if (Lux_frame_length_valid(length)) {
                    lux_frame_length_ = length;
                    lux_parse_state_ = LUX_PARSE_STATE_MATCH_30H_BYTE;
                } else {
                    // Such a frame could be neither held nor decrypted.
                    Resynchronise();
                }
            }
            break;
        case LUX_PARSE_STATE_MATCH_30H_BYTE:
            if (b == BYTE_30H) {
                lux_parse_state_ = LUX_PARSE_STATE_READ_FRAME;
            } else {
                Resynchronise();
            }
            break;
        case LUX_PARSE_STATE_READ_FRAME:
            if (n >= static_cast<std::size_t>(lux_frame_length_) + FRAME_HEADER_LENGTH) {
                lux_parse_state_ = LUX_PARSE_STATE_FRAME_FOUND;
            }
            break;
    }
}

void ZT_LUX_parser::Resynchronise() {
    // The candidate breaks at its last byte, at most the security byte, so
    // fewer than 14 bytes are looked at again. The first place from which
    // they can still begin a frame becomes the candidate, as if they had been
    // read again one by one; the byte that broke the candidate may be the new
    // start byte.
    const std::size_t n = lux_parse_frame_ptr_;
    std::size_t from = 1;
    while (from < n && !Header_prefix_valid(lux_parse_frame_.data() + from, n - from)) ++from;
    std::memmove(lux_parse_frame_.data(), lux_parse_frame_.data() + from, n - from);
    lux_parse_frame_ptr_ = static_cast<std::uint16_t>(n - from);
    Settle_state();
}

void ZT_LUX_parser::Settle_state() {
    const std::size_t n = lux_parse_frame_ptr_;
    if (n == 0) {
        lux_parse_state_ = LUX_PARSE_STATE_MATCH_START_BYTE;
    } else if (n == TITLE_LENGTH_POS) {
        lux_parse_state_ = LUX_PARSE_STATE_MATCH_LENGTH_BYTE;
    } else if (n < UNKNOWN_POS) {
        lux_parse_state_ = LUX_PARSE_STATE_READ_TITLE;
    } else if (n == UNKNOWN_POS) {
        lux_parse_state_ = LUX_PARSE_STATE_MATCH_UNKNOWN_BYTE;
    } else if (n < POS_FOR_30H) {
        lux_parse_state_ = LUX_PARSE_STATE_READ_LENGTH;
    } else {
        // The length field is whole and usable; the security byte is next.
        lux_frame_length_ = Lux_frame_length_field(lux_parse_frame_.data());
        lux_parse_state_ = LUX_PARSE_STATE_MATCH_30H_BYTE;
    }
}

std::size_t ZT_LUX_parser::lux_parse_bytes(std::span<const std::uint8_t> data) {
    if (Rereading()) {
        replay_pos_ = static_cast<std::uint16_t>(
            replay_pos_ + Read(std::span<const std::uint8_t>(replay_.data() + replay_pos_,
                                                             replay_length_ - replay_pos_)));
        if (Frame_found()) return 0;
        replay_pos_ = 0;
        replay_length_ = 0;
    }
    const std::size_t taken = Read(data);
    input_position_ += taken;
    return taken;
}

std::size_t ZT_LUX_parser::Read(std::span<const std::uint8_t> data) {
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
        Step(data[taken]);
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
    constexpr std::uint16_t kHeader = POS_FOR_30H + 1;
    if (available < kHeader || !Header_prefix_valid(p, kHeader)) return taken;
    std::copy_n(p, kHeader, lux_parse_frame_.begin());
    lux_parse_frame_ptr_ = kHeader;
    lux_parse_frame_used_ = std::max(lux_parse_frame_used_, kHeader);
    lux_frame_length_ = Lux_frame_length_field(p);
    lux_parse_state_ = LUX_PARSE_STATE_READ_FRAME;
    return taken + kHeader;
}

std::uint64_t ZT_LUX_parser::Frame_start_position() const {
    return input_position_ - (replay_length_ - replay_pos_) - lux_parse_frame_ptr_;
}

bool ZT_LUX_parser::Found_frame_within_failed() const {
    return Frame_found() && Frame_start_position() < failed_until_;
}

bool ZT_LUX_parser::Frame_begun() const {
    return lux_parse_frame_ptr_ > 0 && lux_parse_state_ != LUX_PARSE_STATE_IDLE && !Frame_found() &&
           Frame_start_position() >= failed_until_;
}

void ZT_LUX_parser::Reread_failed_frame() {
    const std::span<const std::uint8_t> frame = Found_frame();
    if (frame.empty()) return;
    const std::uint64_t start = Frame_start_position();
    if (start >= failed_until_) failed_until_ = start + frame.size();
    // The bytes still held come right after the frame's last byte. They are
    // the rest of a failed frame that this one started in, so the frame's
    // bytes after its start byte and they together are fewer than the
    // buffer's size; the bound only keeps a broken promise inside the buffer.
    const std::size_t again = frame.size() - 1;
    const std::size_t held =
        std::min<std::size_t>(replay_length_ - replay_pos_, replay_.size() - again);
    std::memmove(replay_.data() + again, replay_.data() + replay_pos_, held);
    std::copy_n(frame.begin() + 1, again, replay_.begin());
    replay_pos_ = 0;
    replay_length_ = static_cast<std::uint16_t>(again + held);
    Clear_frame();
}

std::span<const std::uint8_t> ZT_LUX_parser::Found_frame() const {
    if (!Frame_found()) return {};
    return {lux_parse_frame_.data(),
            static_cast<std::size_t>(lux_frame_length_) + FRAME_HEADER_LENGTH};
}
