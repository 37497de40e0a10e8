// Encrypted frame reader: finds Luxmetering and Sagemcom frames (DLMS/COSEM
// general-glo-ciphering messages) in the byte stream of a link.
//
// The reader checks only the frame's shape; whether the content is genuine is
// decided by the tag check of the decryption.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

enum T_lux_parse_state : std::uint8_t {
    LUX_PARSE_STATE_IDLE = 0,
    LUX_PARSE_STATE_MATCH_START_BYTE = 1,
    LUX_PARSE_STATE_MATCH_LENGTH_BYTE = 2,
    LUX_PARSE_STATE_READ_TITLE = 3,
    LUX_PARSE_STATE_MATCH_UNKNOWN_BYTE = 4,
    LUX_PARSE_STATE_READ_LENGTH = 5,
    LUX_PARSE_STATE_MATCH_30H_BYTE = 6,
    LUX_PARSE_STATE_READ_FRAMECOUNTER = 7,  // never entered: read within READ_FRAME
    LUX_PARSE_STATE_READ_FRAME = 8,
    LUX_PARSE_STATE_READ_GCM_TAG = 9,  // never entered: read within READ_FRAME
    LUX_PARSE_STATE_FRAME_FOUND = 10,
};

inline constexpr std::uint8_t START_BYTE = 0xDB;
inline constexpr std::uint8_t TITLE_LENGTH = 8;
inline constexpr std::uint8_t UNKNOWN_BYTE = 0x82;
inline constexpr std::uint8_t BYTE_30H = 0x30;

inline constexpr std::size_t START_BYTE_POS = 0;
inline constexpr std::size_t TITLE_LENGTH_POS = 1;
inline constexpr std::size_t TITLE_START_POS = 2;
inline constexpr std::size_t UNKNOWN_POS = 10;
inline constexpr std::size_t ENC_LENGTH_POS = 11;
inline constexpr std::size_t POS_FOR_30H = 13;
inline constexpr std::size_t FRAME_CNT_POS = 14;
inline constexpr std::size_t DATA_START_POS = 18;
inline constexpr std::size_t AAD_FIXED_LENGTH = 17;
inline constexpr std::size_t LUX_FRAME_SIZE = 4096;

// The length field counts from the security byte to the end of the tag; the
// bytes before the security byte make up the rest of the frame.
inline constexpr std::size_t FRAME_HEADER_LENGTH = POS_FOR_30H;
inline constexpr std::size_t GCM_TAG_LENGTH = 12;
// Security byte, frame counter and tag: a frame without ciphertext.
inline constexpr std::uint16_t MIN_FRAME_LENGTH_FIELD = 1 + 4 + GCM_TAG_LENGTH;
// The copied frame must fit the 4096-byte decryption buffer.
inline constexpr std::uint16_t MAX_FRAME_LENGTH_FIELD = LUX_FRAME_SIZE - FRAME_HEADER_LENGTH;

static_assert(TITLE_START_POS + TITLE_LENGTH == UNKNOWN_POS);
static_assert(ENC_LENGTH_POS + 2 == POS_FOR_30H);
static_assert(FRAME_CNT_POS + 4 == DATA_START_POS);
static_assert(MIN_FRAME_LENGTH_FIELD == AAD_FIXED_LENGTH);
static_assert(MAX_FRAME_LENGTH_FIELD == 4083);

// True when a frame with length field L can be held and decrypted.
constexpr bool Lux_frame_length_valid(std::uint32_t L) {
    return L >= MIN_FRAME_LENGTH_FIELD && L <= MAX_FRAME_LENGTH_FIELD;
}

// The frame's length field L, read from its two bytes (high byte first).
constexpr std::uint16_t Lux_frame_length_field(const std::uint8_t* frame) {
    return static_cast<std::uint16_t>(frame[ENC_LENGTH_POS] << 8 | frame[ENC_LENGTH_POS + 1]);
}

class ZT_LUX_parser {
  public:
    using TFrameBuffer = std::array<std::uint8_t, LUX_FRAME_SIZE + 1>;

    // Clears the buffer and starts the search for a start byte; keeps the last
    // length field. Call after every found frame before feeding further bytes.
    // Only the bytes stored since the last clearing are cleared (the rest are
    // still zero), so a restart costs the frame's size, not the buffer's.
    void lux_parse_init();

    // Processes one received byte. Once a frame is found, further bytes are
    // ignored until lux_parse_init.
    void lux_parse_byte(std::uint8_t b);

    // Feeds bytes until a frame is complete or the data ends; returns how many
    // bytes were taken, so the caller can copy the frame, call lux_parse_init
    // and go on with the rest.
    std::size_t lux_parse_bytes(std::span<const std::uint8_t> data);

    T_lux_parse_state lux_parse_state() const { return lux_parse_state_; }
    std::uint16_t lux_frame_length() const { return lux_frame_length_; }
    std::uint16_t lux_parse_frame_ptr() const { return lux_parse_frame_ptr_; }
    const TFrameBuffer& lux_parse_frame() const { return lux_parse_frame_; }

    bool Frame_found() const { return lux_parse_state_ == LUX_PARSE_STATE_FRAME_FOUND; }
    // The found frame, L + 13 bytes from its start byte; empty while none is found.
    std::span<const std::uint8_t> Found_frame() const;

  private:
    void Reset_search() {
        lux_parse_state_ = LUX_PARSE_STATE_MATCH_START_BYTE;
        lux_parse_frame_ptr_ = 0;
    }
    void Rescan_after_start_byte();
    // The search for a start byte over the data from `taken` on, quicker than
    // byte by byte and with the same outcome; returns the new `taken`, which
    // is unchanged when the bytes there must be read one at a time.
    std::size_t Take_search(std::span<const std::uint8_t> data, std::size_t taken);

    T_lux_parse_state lux_parse_state_ = LUX_PARSE_STATE_IDLE;
    std::uint16_t lux_parse_frame_ptr_ = 0;
    std::uint16_t lux_frame_length_ = 0;
    // Every byte of the buffer from here on is zero.
    std::uint16_t lux_parse_frame_used_ = 0;
    TFrameBuffer lux_parse_frame_{};
};
