// Encrypted frame reader: finds Luxmetering and Sagemcom frames (DLMS/COSEM
// general-glo-ciphering messages) in the byte stream of a link.
//
// The reader checks only the frame's shape; whether the content is genuine is
// decided by the tag check of the decryption.
//
// Resynchronisation. A candidate frame whose header breaks (a wrong title
// length, 0x82 or security byte, or an unusable length field) is dropped,
// and its bytes after the start byte are examined again, the one that broke
// it included: a start byte in noise cannot hide the frame that follows it
// (0xDB 0xDB 0x08 ... synchronises on the second start byte). A candidate
// whose header is whole takes its full length, whatever those bytes are; when
// its tag check then fails, the caller hands it back (Reread_failed_frame) and
// its bytes after the start byte are read again ahead of the bytes that follow,
// so a frame cut short does not swallow the next one. Only a whole header
// (start byte, 0x08, the title, 0x82, a usable length field, 0x30) starts a
// frame there, so stray 0xDB bytes in a ciphertext start none.
//
// A failed frame that starts inside the bytes of a failed frame already
// reported is a header-like pattern in that frame's ciphertext, or the rest of
// the same loss: Found_frame_within_failed tells the caller not to report it
// again, so a frame that fails because the keys are wrong is one failure.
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
    // length field. Bytes held for reading again are dropped: call it at
    // start-up and when the input breaks off (the bytes before cannot belong
    // to a frame of the bytes after). Only the bytes stored since the last
    // clearing are cleared (the rest are still zero), so a restart costs the
    // frame's size, not the buffer's.
    void lux_parse_init();

    // Processes one received byte. Once a frame is found, further bytes are
    // ignored until lux_parse_init, Next_frame or Reread_failed_frame. Bytes
    // held for reading again are read by lux_parse_bytes only.
    void lux_parse_byte(std::uint8_t b);

    // Feeds bytes until a frame is complete or the data ends; returns how many
    // bytes of data were taken, so the caller can copy the frame, call
    // Next_frame (or Reread_failed_frame) and go on with the rest. Bytes held
    // for reading again are read first: a frame found among them is signalled
    // with none of data taken.
    std::size_t lux_parse_bytes(std::span<const std::uint8_t> data);

    // --- After a found frame was handed on
    // The frame decrypted: the search goes on after it.
    void Next_frame();
    // The frame failed its tag check: its bytes after the start byte are held
    // to be read again, ahead of any still held, before the next data.
    void Reread_failed_frame();
    // Bytes wait to be read again: call lux_parse_bytes even without data.
    bool Rereading() const { return replay_pos_ < replay_length_; }
    // The found frame starts inside the bytes of a failed frame already handed
    // back (and not itself inside another one): if it fails too, that is the
    // same failure.
    bool Found_frame_within_failed() const;

    // A frame has begun and is not complete: its start byte and header bytes
    // are stored and the input has not reached its end. false when it starts
    // inside the bytes of a failed frame (it is part of that failure).
    bool Frame_begun() const;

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
    void Clear_frame();
    // The state machine for one byte.
    void Step(std::uint8_t b);
    // The candidate in the buffer cannot be a frame: the search goes on with
    // the bytes after its start byte.
    void Resynchronise();
    // The state after the buffer's lux_parse_frame_ptr_ bytes, which begin a
    // frame's header.
    void Settle_state();
    // The state machine over data, bytes held for reading again or not.
    std::size_t Read(std::span<const std::uint8_t> data);
    // The search for a start byte over the data from `taken` on, quicker than
    // byte by byte and with the same outcome; returns the new `taken`, which
    // is unchanged when the bytes there must be read one at a time.
    std::size_t Take_search(std::span<const std::uint8_t> data, std::size_t taken);
    // Position in the input (bytes handed in, counted from the first) of the
    // buffer's first byte.
    std::uint64_t Frame_start_position() const;

    T_lux_parse_state lux_parse_state_ = LUX_PARSE_STATE_IDLE;
    std::uint16_t lux_parse_frame_ptr_ = 0;
    std::uint16_t lux_frame_length_ = 0;
    // Every byte of the buffer from here on is zero.
    std::uint16_t lux_parse_frame_used_ = 0;
    TFrameBuffer lux_parse_frame_{};

    // Bytes handed in so far.
    std::uint64_t input_position_ = 0;
    // The bytes to read again: the last ones handed in before input_position_,
    // of which those from replay_pos_ on are still to be read. They are the
    // rest of one failed frame, so they fit its size.
    std::array<std::uint8_t, LUX_FRAME_SIZE> replay_{};
    std::uint16_t replay_pos_ = 0;
    std::uint16_t replay_length_ = 0;
    // Input position just after the last failed frame reported.
    std::uint64_t failed_until_ = 0;
};
