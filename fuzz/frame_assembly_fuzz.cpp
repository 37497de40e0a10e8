// Feeds both plain paths of the frame assembly in chunk sizes taken from the
// input and checks that the USB way of finding telegrams does not depend on
// how the stream was cut into chunks. Then the encrypted paths: the input
// chooses the scheme and the keys, and its pieces become noise and texts that
// libKRYPTA encrypts into frames between the noise.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "decrypt/zt_aes_encryption.h"
#include "libkrypta/KRYPTA.h"
#include "links/frame_assembly.h"
#include "protocol/protocol_catalogue.h"
#include "record/p1_parsed_data.h"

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

// --- Encrypted input ----------------------------------------------------------

// Separates the pieces of the encrypted part of the input.
constexpr char kPieceMark = '\xFE';
// The longest text whose frame the reader can hold.
constexpr std::size_t kMaxText = MAX_FRAME_LENGTH_FIELD - MIN_FRAME_LENGTH_FIELD;

struct TSeenFrame {
    std::string title;
    std::uint32_t counter;
    bool decrypted;
    std::string telegram;
    bool operator==(const TSeenFrame&) const = default;
};

struct TEncryptedInput {
    T_encryptions type = Sagemcom_encryption;
    std::string dk_text, ak_text;  // the keys the frames are made with
    std::string stream;
    std::vector<std::string> texts;  // in the order of their frames
    // Some noise holds a whole frame header: the candidate it starts fails.
    bool noise_has_header = false;
};

std::string Hex_key(std::string_view bytes) {
    std::string key(bytes.substr(0, 16));
    key.resize(16, '\0');
    key[0] = static_cast<char>(key[0] | 1);  // an all-zero key is never accepted
    return UTILS_byte_string_to_HEX(key);
}

// Whether the bytes hold a whole frame header: start byte, title length,
// title, 0x82, a usable length field and the security byte.
bool Holds_header(std::string_view bytes) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    for (std::size_t i = 0; i + POS_FOR_30H < bytes.size(); ++i) {
        const std::uint8_t* h = p + i;
        if (h[START_BYTE_POS] == START_BYTE && h[TITLE_LENGTH_POS] == TITLE_LENGTH &&
            h[UNKNOWN_POS] == UNKNOWN_BYTE && h[POS_FOR_30H] == BYTE_30H &&
            Lux_frame_length_valid(Lux_frame_length_field(h)))
            return true;
    }
    return false;
}

// Pieces alternate: noise, text, noise, text, ...
TEncryptedInput Make_encrypted_input(std::string_view sizes, std::string_view input) {
    TEncryptedInput in;
    in.type = !sizes.empty() && (sizes[0] & 1) ? Luxmetering_enctryption : Sagemcom_encryption;
    in.dk_text = Hex_key(input.substr(0, std::min<std::size_t>(16, input.size())));
    input.remove_prefix(std::min<std::size_t>(16, input.size()));
    in.ak_text = Hex_key(input.substr(0, std::min<std::size_t>(16, input.size())));
    input.remove_prefix(std::min<std::size_t>(16, input.size()));

    T_AES_Key_16 dk{}, ak{};
    Convert_HEX_to_Byte_area(in.dk_text, dk);
    Convert_HEX_to_Byte_area(in.ak_text, ak);
    bool is_text = false;
    for (;;) {
        const std::size_t mark = input.find(kPieceMark);
        const std::string_view piece = input.substr(0, mark);
        if (is_text) {
            // The library takes the text up to its first zero byte.
            std::string text(piece.substr(0, std::min(piece.find('\0'), kMaxText)));
            if (in.type == Luxmetering_enctryption) {
                KRYPTA_encrypt(dk.data(), text.c_str());
            } else {
                SAGEMCOM_encrypt(dk.data(), ak.data(), text.c_str());
            }
            in.stream.append(reinterpret_cast<const char*>(KRYPTA_encrypt_get_encrypted_frame()),
                             KRYPTA_encrypt_get_encrypted_length());
            in.texts.push_back(std::move(text));
        } else {
            in.stream.append(piece);
            if (Holds_header(piece)) in.noise_has_header = true;
        }
        is_text = !is_text;
        if (mark == std::string_view::npos) break;
        input.remove_prefix(mark + 1);
    }
    return in;
}

// The frames found in the stream, fed whole or in chunks of the given sizes.
std::vector<TSeenFrame> Feed_encrypted(const TEncryptedInput& in, ZT_AES_Encryption& keys,
                                       std::optional<std::string_view> sizes) {
    TFrameAssembly fa([](bool) { return 0.0; });
    std::vector<TSeenFrame> seen;
    const auto feed = [&](std::string_view chunk) {
        fa.Encrypted_feed(chunk, in.type, keys, [&](const TEncryptedFrame& f) {
            Check(f.decrypted || f.telegram.empty());
            Check(f.frame_size >= DATA_START_POS + GCM_TAG_LENGTH &&
                  f.frame_size <= LUX_FRAME_SIZE);
            seen.push_back({std::string(f.system_title.begin(), f.system_title.end()),
                            f.frame_counter, f.decrypted, std::string(f.telegram)});
        });
    };
    if (sizes) {
        ForEachChunk(in.stream, *sizes, feed);
    } else {
        feed(in.stream);
    }
    return seen;
}

// The window's paths: every delivered telegram is one of the frames' texts
// (or empty for a failed frame); accumulators stay bounded.
void Encrypted_links(const TEncryptedInput& in, ZT_AES_Encryption& keys, std::string_view sizes,
                     const std::vector<TSeenFrame>& frames) {
    const auto known = [&](const std::string& t) {
        if (t.empty()) return true;
        for (const TSeenFrame& f : frames)
            if (f.telegram == t) return true;
        return false;
    };
    TFrameAssembly usb([](bool) { return 0.0; });
    TFrameAssembly radio([](bool) { return 0.0; });
    TP1_parsed_data rec;
    std::size_t n = 0;
    ForEachChunk(in.stream, sizes, [&](std::string_view chunk) {
        const bool waiting = usb.P1_frame_ready;
        const TUsbChunkResult u = usb.Usb_chunk(chunk, in.type, true, rec, keys);
        Check(!u.purge_usb_rx && u.delivered == (usb.P1_frame_ready && !waiting));
        Check(u.dropped == (waiting && !chunk.empty()));
        if (u.delivered) Check(known(usb.gs2));

        const bool radio_waiting = radio.P1_frame_ready;
        const TRadioChunkResult r = radio.Radio_chunk(chunk, in.type, keys);
        Check(radio.P1_part_incomplete.size() <= Radio_encrypted_accumulator_limit);
        Check(r.Memo1_changed);
        if (n % 64 == 0 || r.delivered)
            Check(radio.Memo1_text().size() <= 2 * Radio_encrypted_accumulator_limit);
        Check(r.dropped == (radio_waiting && !chunk.empty()));
        if (r.delivered) Check(known(radio.gs2) && radio.P1_part_incomplete.empty());

        // The consumer takes a telegram only every other chunk, so that
        // frames also arrive while one waits.
        if (++n % 2 == 0) {
            usb.Telegram_consumed();
            radio.Telegram_consumed();
        }
    });
}

void Encrypted(std::string_view sizes, std::string_view input) {
    const TEncryptedInput in = Make_encrypted_input(sizes, input);
    // A wrong key on demand: every frame then fails its tag.
    const bool wrong_key = sizes.size() > 1 && (sizes[1] & 1);
    std::string dk_text = in.dk_text;
    if (wrong_key) dk_text[31] = dk_text[31] == '2' ? '3' : '2';
    ZT_AES_Encryption keys;
    const TKey_check_result accepted = keys.On_Check_Keys(in.ak_text, dk_text);
    Check(accepted.ak_accepted && accepted.dk_accepted);

    const std::vector<TSeenFrame> whole = Feed_encrypted(in, keys, std::nullopt);
    Check(Feed_encrypted(in, keys, sizes) == whole);
    Check(Feed_encrypted(in, keys, std::string_view()) == whole);
    // Noise cannot hide a frame, whatever start bytes it holds: each one is
    // found, in order, and decrypts to its text unless the key is wrong. A
    // whole header in the noise starts a candidate that fails (once) and
    // may take the place of the failure of a frame it runs into; the frames
    // that decrypt are still all there.
    if (!in.noise_has_header) {
        Check(whole.size() == in.texts.size());
        for (std::size_t i = 0; i < whole.size(); ++i) {
            Check(whole[i].title == "-Norvex-");
            Check(whole[i].decrypted == !wrong_key);
            Check(whole[i].telegram == (wrong_key ? std::string() : in.texts[i]));
        }
    } else {
        std::vector<std::string> decrypted;
        for (const TSeenFrame& f : whole)
            if (f.decrypted) decrypted.push_back(f.telegram);
        Check(decrypted == (wrong_key ? std::vector<std::string>{} : in.texts));
    }
    Encrypted_links(in, keys, sizes, whole);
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

    Encrypted(sizes, stream);
    return 0;
}
