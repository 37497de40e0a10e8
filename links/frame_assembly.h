// Assembly of received byte chunks into telegram texts.
//
// The USB cable link and the radio receiver link hand over whatever bytes
// they read, in chunks of any size. The assembly cuts complete plain-text
// telegrams out of that stream, or finds the encrypted frames of the
// Luxmetering and Sagemcom meters in it and decrypts them, and leaves one
// telegram at a time in gs2 for the telegram consumer, with P1_frame_ready
// raised.
//
// Text is 8-bit (Latin-1): one byte is one character.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/types.h"
#include "decrypt/zt_lux_parser.h"
#include "codes/parsing_modes.h"

class TP1_parsed_data;
class ZT_AES_Encryption;

// The USB accumulator is given up when it has grown to this many characters
// without yielding a telegram.
inline constexpr std::size_t USB_accumulator_limit = 8096;

// Where the USB link finds a telegram in text: start is the position of the
// first "/" (npos when there is none), length the telegram's length from
// there through the fourth character after the first "!" that follows, or 0
// while those characters have not all arrived.
struct TUsbPlainMatch {
    std::size_t start = std::string_view::npos;
    std::size_t bang = std::string_view::npos;  // position of that "!"
    std::size_t length = 0;
};
// The "!" is looked for from bang_search_from on (or from the "/" when that
// comes later): a caller that has already searched part of the text for it
// need not do so again.
TUsbPlainMatch Usb_plain_locate(std::string_view text, std::size_t bang_search_from = 0);

// Looks for a telegram in the USB accumulator gs: cuts everything before the
// first "/" and, once the first "!" and the four CRC characters after it have
// arrived, returns the telegram's length (from "/" through the last CRC
// character). Returns 0 while the telegram is incomplete; gs is then left as
// it was, apart from the cut.
std::size_t Usb_plain_find_telegram(std::string& gs);

// Cuts a plain stream into telegrams the way the USB link finds one, but
// keeps going with whatever follows each telegram instead of discarding it.
// Each telegram ends with one CR LF of its own, whatever followed its CRC.
// A "/" whose "!" is more than USB_accumulator_limit characters away is not
// a telegram start (the cable link could never deliver it); the search goes
// on at the next "/". Used to split recorded captures.
class TUsbPlainCutter {
  public:
    // Appends the chunk and returns the telegrams it completed, in order.
    std::vector<std::string> Feed(std::string_view chunk);
    // The same, handing each telegram to `telegram` as it is cut. The text
    // is valid during the call only: its storage is reused, so a long
    // capture is cut without an allocation per telegram.
    void Feed(std::string_view chunk, const std::function<void(std::string_view)>& telegram);

    // The same, with each telegram's offset (of its "/") in the whole
    // stream, and `given_up` told the offset of every "/" whose "!" did not
    // come within the limit (it may be empty).
    using TTelegramAt = std::function<void(std::string_view telegram, std::uint64_t offset)>;
    using TGivenUp = std::function<void(std::uint64_t offset)>;
    void Feed(std::string_view chunk, const TTelegramAt& telegram, const TGivenUp& given_up);

    // The characters waiting for the rest of a telegram, and the stream
    // offset of the first of them.
    const std::string& pending() const { return gs_; }
    std::uint64_t pending_offset() const { return consumed_; }
    // Throws away what waits (the input broke off).
    void Drop_pending();

  private:
    std::string gs_;
    std::string telegram_;        // the telegram being handed on
    std::uint64_t consumed_ = 0;  // stream offset of gs_[0]
    // gs_ holds no "!" before this position; only meaningful while gs_
    // starts with "/".
    std::size_t bang_search_from_ = 0;
};

// Splits a whole capture into telegrams; an incomplete last telegram is left out.
std::vector<std::string> Usb_plain_split_capture(std::string_view capture);

// The radio accumulator keeps at most this many of the last received bytes
// while encrypted input forms no frame: a frame is at most 4096 bytes, so the
// one being read always lies within them.
inline constexpr std::size_t Radio_encrypted_accumulator_limit = 8192;

// What a USB chunk asks of the link after the assembly has taken it.
struct TUsbChunkResult {
    bool delivered = false;     // a telegram was put into gs2
    bool purge_usb_rx = false;  // discard the cable's receive buffer (Purge_USB_Device_In)
    bool dropped = false;       // encrypted input lost because a telegram still waits
    std::string status_text;    // new text of status panel 0; empty: leave it as it is
};

// What a radio chunk changes in the window after the assembly has taken it.
struct TRadioChunkResult {
    bool delivered = false;   // a telegram was put into gs2
    bool dropped = false;     // encrypted input lost because a telegram still waits
    std::string status_text;  // new text of status panel 0; empty: leave it as it is
    // The hexadecimal view Memo1 ("P1 frame" page) has a new text, which
    // TFrameAssembly::Memo1_text makes on demand (the view is usually hidden).
    bool Memo1_changed = false;
};

// One encrypted frame that the reader found, after its decryption.
struct TEncryptedFrame {
    std::array<std::uint8_t, TITLE_LENGTH> system_title{};
    std::uint32_t frame_counter = 0;
    std::size_t frame_size = 0;  // bytes from the start byte through the tag
    // The frame as received, from its start byte through the tag (frame_size
    // bytes). Valid during the hand-over only: it lies in the frame reader's
    // buffer, which starts on the next frame after the hand-over.
    std::span<const std::uint8_t> frame;
    bool decrypted = false;  // the tag was correct
    // The decrypted telegram text; empty when the tag was wrong. Valid during
    // the hand-over only: the key store's buffer is reused for the next frame.
    std::string_view telegram;
};

class TFrameAssembly {
  public:
    // The current wall-clock time, in UTC when asked for.
    using TClock = std::function<TDateTime(bool utc)>;

    explicit TFrameAssembly(TClock clock = {});

    // --- Hand-over to the telegram consumer. Only the consumer clears
    // P1_frame_ready; a plain telegram completed before that replaces gs2.
    std::string gs2;
    bool P1_frame_ready = false;

    // --- Accumulators
    std::string gs;                  // USB, plain text
    std::string P1_part_incomplete;  // radio link

    // A USB chunk of plain text. On delivery the completion time goes into
    // p1_parsed_data.P1_server_stamp (UTC when time_in_UTC is set).
    TUsbChunkResult Usb_plain_chunk(std::string_view chunk, bool time_in_UTC,
                                    TP1_parsed_data& p1_parsed_data);

    // A radio chunk of plain text. Returns whether a telegram was put into
    // gs2. At most one telegram is delivered per chunk; a further complete
    // one waits in P1_part_incomplete for the next chunk. While no "!" has
    // come, P1_part_incomplete keeps at most USB_accumulator_limit
    // characters, from a "/" on.
    bool Radio_plain_chunk(std::string_view chunk);

    // --- Encrypted input (types 1 Luxmetering and 2 Sagemcom). The frame
    // reader is ready to search from the start; the keys and the decryption
    // are those of the key store handed in.
    ZT_LUX_parser lux_parser;

    // Told of every frame the USB and radio chunk paths find, decrypted or
    // not, before it is handed over (the window's "last frame" view).
    std::function<void(const TEncryptedFrame&)> Frame_seen;

    // A USB chunk of encrypted input. While a telegram waits for the
    // consumer the whole chunk is dropped; otherwise every frame it completes
    // is decrypted into gs2 (a later one replacing an earlier one), and a
    // frame whose tag is wrong hands over an empty telegram.
    TUsbChunkResult Usb_encrypted_chunk(std::string_view chunk, T_encryptions type,
                                        ZT_AES_Encryption& keys);

    // A USB chunk of either kind, by the selected protocol's encryption type.
    TUsbChunkResult Usb_chunk(std::string_view chunk, T_encryptions type, bool time_in_UTC,
                              TP1_parsed_data& p1_parsed_data, ZT_AES_Encryption& keys);

    // A radio chunk of encrypted input: kept in P1_part_incomplete (at most
    // its last Radio_encrypted_accumulator_limit bytes), shown in Memo1, and
    // read through the frame reader unless a telegram waits; a found frame
    // empties P1_part_incomplete. Luxmetering frames are read the same way
    // as Sagemcom frames, with their own decryption.
    TRadioChunkResult Radio_encrypted_chunk(std::string_view chunk, T_encryptions type,
                                            ZT_AES_Encryption& keys);

    // The text of Memo1 after the last encrypted radio chunk: what the radio
    // accumulator held, a found frame included, as hexadecimal digits.
    std::string Memo1_text() const;

    // A radio chunk of either kind, by the selected protocol's encryption type.
    TRadioChunkResult Radio_chunk(std::string_view chunk, T_encryptions type,
                                  ZT_AES_Encryption& keys);

    // Feeds encrypted input through the frame reader and hands every found
    // frame, decrypted, to `frame` as soon as its last byte is read; no
    // frame is dropped or replaced; the frame reader starts on the next frame
    // after each hand-over. A frame that fails its tag check is handed over
    // too, and then its bytes after the start byte are searched again for a
    // whole frame header, so a frame cut short does not swallow the next
    // one; a frame that starts inside a failed frame and fails as well is
    // not handed over (it is part of the same failure), so a wrong key makes
    // one failure per frame. The chunk paths above are built on it; a
    // reader of recorded captures uses it directly. Type 1 decrypts as
    // Luxmetering, any other type as Sagemcom.
    void Encrypted_feed(std::string_view chunk, T_encryptions type, ZT_AES_Encryption& keys,
                        const std::function<void(const TEncryptedFrame&)>& frame);

    // Reading has been switched on.
    void Reading_started() { gs.clear(); }
    // The radio device list has been cleared.
    void Radio_list_cleared() {
        P1_part_incomplete.clear();
        memo1_shows_frame_ = false;
    }
    // A serial or network input broke off (a dropped connection, a closed
    // port): what waits in the radio accumulator, and a frame the reader has
    // begun, cannot be completed by what comes after.
    void Input_broke_off() {
        P1_part_incomplete.clear();
        Abandon_partial_frame();
    }
    // The consumer has checked gs2.
    void Telegram_consumed() { P1_frame_ready = false; }

  private:
    TEncryptedFrame Decrypt_found_frame(T_encryptions type, ZT_AES_Encryption& keys);
    // Input is being dropped: a frame the reader has begun can no longer be
    // completed with the bytes that belong to it.
    void Abandon_partial_frame();

    TClock clock_;
    // What the radio accumulator held when a frame emptied it, for Memo1.
    std::string memo1_frame_bytes_;
    bool memo1_shows_frame_ = false;
};
