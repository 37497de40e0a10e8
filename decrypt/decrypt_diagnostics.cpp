/*
 * Works out why an encrypted frame failed to decrypt. Frame_failed checks the header size, the
 * length field and the announced length, then retries the tag through tag_check_ with alternative
 * keys in a fixed order and stops at the first that authenticates. It also compares the frame
 * counter with last_, the per-title record that Frame_decrypted keeps. CauseText turns each cause
 * without figures into advice worded for advice_, and the Hex helpers format the title and counter
 * for the text's head.
 */
#include "decrypt/decrypt_diagnostics.h"

#include <algorithm>
#include <utility>

#include "KRYPTA.h"
#include "protocol/protocol_catalogue.h"
#include "protocol/protocol_hints.h"

namespace {

// The key starts zeroed and is filled by Convert_HEX_to_Byte_area from the hex text.
T_AES_Key_16 KeyFromHex(std::string_view hex) {
    T_AES_Key_16 key{};
    Convert_HEX_to_Byte_area(hex, key);
    return key;
}

using TAad = std::array<std::uint8_t, AAD_FIXED_LENGTH>;

// The AAD is BYTE_30H followed by the 16 key bytes, so AAD_FIXED_LENGTH must be at least 17; any
// bytes after the key stay zero.
TAad AadOf(const T_AES_Key_16& ak) {
    TAad aad{};
    aad[0] = BYTE_30H;
    std::copy(ak.begin(), ak.end(), aad.begin() + 1);
    return aad;
}

// Uppercase, two digits per byte, high nibble first: byte 0x2A gives "2A", and an empty span gives
// an empty string.
std::string Hex(std::span<const std::uint8_t> bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (std::uint8_t b : bytes) {
        out += kHex[b >> 4];
        out += kHex[b & 0xF];
    }
    return out;
}

// Big-endian, always eight digits: counter 42 gives "0000002A".
std::string CounterHex(std::uint32_t counter) {
    const std::uint8_t bytes[4] = {
        static_cast<std::uint8_t>(counter >> 24), static_cast<std::uint8_t>(counter >> 16),
        static_cast<std::uint8_t>(counter >> 8), static_cast<std::uint8_t>(counter)};
    return Hex(bytes);
}

// Printable here means every byte is in 0x20 to 0x7E, so a title with any control or high byte is
// shown as hex only.
std::string TitleText(std::span<const std::uint8_t> title) {
    std::string text = Hex(title);
    const bool printable =
        std::all_of(title.begin(), title.end(), [](std::uint8_t b) { return b >= 0x20 && b < 0x7F; });
    if (printable) text += " (\"" + std::string(title.begin(), title.end()) + "\")";
    return text;
}

// A mode outside kModes reads as Unchanged, so it is never taken for a Luxmetering mode.
TModeKind KindOf(std::int32_t mode) {
    return mode >= 0 && mode < kModeCount ? kModes[static_cast<std::size_t>(mode)].Kind
                                          : TModeKind::Unchanged;
}

// The protocols of the lists of one kind, named for the advice.
std::string ProtocolsOfKind(TModeKind kind) {
    // The first pass counts the matching protocols so the second knows which joint is the last:
    // three names A, B, C give "A, B or C", one gives "A", none gives an empty string.
    std::string names;
    std::int32_t count = 0;
    for (const auto& m : kModes)
        if (m.In_version_list && m.Kind == kind) ++count;
    std::int32_t n = 0;
    for (const auto& m : kModes) {
        if (!m.In_version_list || m.Kind != kind) continue;
        if (n > 0) names += n + 1 == count ? " or " : ", ";
        names += Protocol_display_name(m.Mode);
        ++n;
    }
    return names;
}

// The advice argument decides whether the key is named as the window's AK field or as the --ak
// option; causes that carry figures get an empty text here.
std::string CauseText(TDecryptCause cause, std::int32_t mode, TDecryptAdvice advice) {
    const bool luxmetering = KindOf(mode) == TModeKind::Luxmetering;
    const bool window = advice == TDecryptAdvice::Window;
    switch (cause) {
        case TDecryptCause::TagMatchesGivenKeys:
            return "its tag matches the given keys, so the failure lies elsewhere";
        case TDecryptCause::PublicLuxAk:
            // A Luxmetering mode has no AK of its own to change, so the advice is to switch to a
            // Sagemcom protocol that takes the key.
            if (luxmetering) {
                return "it authenticates with the authentication key of the public Luxembourg P1 "
                       "specification, " +
                       std::string(kLux_public_spec_AK) +
                       ", instead of the fixed Luxmetering key of " + Protocol_display_name(mode) +
                       ": choose " + ProtocolsOfKind(TModeKind::Sagemcom) +
                       (window ? " and enter that key as AK"
                               : " with --ak " + std::string(kLux_public_spec_AK));
            }
            return "it authenticates with the authentication key of the public Luxembourg P1 "
                   "specification, " +
                   std::string(kLux_public_spec_AK) + ", instead of the given one: " +
                   (window ? "enter that key as AK"
                           : "give --ak " + std::string(kLux_public_spec_AK));
        case TDecryptCause::LuxmeteringFixedAk:
            return "it authenticates with the fixed Luxmetering key instead of the given "
                   "authentication key: choose " +
                   ProtocolsOfKind(TModeKind::Luxmetering) +
                   (window ? ", which use that key of their own" : ", which take no --ak");
        case TDecryptCause::KeysSwapped:
            return "it authenticates with the two keys swapped: the decryption key was given as "
                   "the authentication key and the other way round";
        case TDecryptCause::NoAad:
            return "it authenticates only without additional authenticated data (the meter "
                   "leaves the authentication key out), which the decryption does not take";
        case TDecryptCause::TagMismatch:
            return luxmetering ? "the tag does not match the given key (a wrong decryption key or "
                                 "a damaged frame)"
                               : "the tag does not match the given keys (a wrong decryption key, "
                                 "a wrong authentication key or a damaged frame)";
        default:
            return {};  // the causes with figures are written where they arise
    }
}

}  // namespace

// The length checks come before the library call, so KRYPTA_check_tag only gets a frame at least
// as long as its length field announces. An AAD too long for the library's 32-bit length gives
// nullopt, and an empty AAD is passed as a null pointer.
std::optional<bool> Krypta_tag_check(std::span<const std::uint8_t> frame, const T_AES_Key_16& dk,
                                     std::span<const std::uint8_t> aad) {
    if (frame.size() < DATA_START_POS) return false;
    const std::uint16_t length = Lux_frame_length_field(frame.data());
    if (!Lux_frame_length_valid(length) || frame.size() < length + FRAME_HEADER_LENGTH) return false;
    if (aad.size() > UINT32_MAX) return std::nullopt;
    // The library reads the frame in place and writes nothing into it.
    const std::int32_t result = KRYPTA_check_tag(dk.data(), aad.empty() ? nullptr : aad.data(),
                                                 static_cast<std::uint32_t>(aad.size()),
                                                 frame.data());
    return result == LUX_DECRYPT_SUCCESS;
}

bool TDecryptDiagnosis::Has(TDecryptCause c) const {
    return std::find(Causes.begin(), Causes.end(), c) != Causes.end();
}

// An empty tag check falls back to Krypta_tag_check, so tag_check_ is always callable.
TDecryptDiagnostics::TDecryptDiagnostics(TTagCheck tag_check, TDecryptAdvice advice)
    : tag_check_(std::move(tag_check)), advice_(advice) {
    if (!tag_check_) tag_check_ = Krypta_tag_check;
}

// The pointer points into last_ and becomes invalid after any emplace_back, so it must not be kept
// across a call to Frame_decrypted.
TDecryptDiagnostics::TLast* TDecryptDiagnostics::Last_of(
    std::span<const std::uint8_t, TITLE_LENGTH> title) {
    for (TLast& l : last_)
        if (std::equal(title.begin(), title.end(), l.title.begin())) return &l;
    return nullptr;
}

// An existing title's counter and frame number are overwritten, whether the new counter is higher
// or lower.
void TDecryptDiagnostics::Frame_decrypted(std::span<const std::uint8_t, TITLE_LENGTH> system_title,
                                          std::uint32_t frame_counter, std::int64_t frame_number) {
    TLast* last = Last_of(system_title);
    if (last == nullptr) {
        last = &last_.emplace_back();
        std::copy(system_title.begin(), system_title.end(), last->title.begin());
    }
    last->counter = frame_counter;
    last->frame_number = frame_number;
}

TDecryptDiagnosis TDecryptDiagnostics::Frame_failed(std::span<const std::uint8_t> frame,
                                                    std::int64_t frame_number, std::int32_t mode,
                                                    const T_AES_Key_16& dk,
                                                    const T_AES_Key_16& ak) {
    TDecryptDiagnosis d;
    // Causes and Cause_texts are only appended together here, which keeps them parallel.
    const auto add = [&](TDecryptCause c, std::string text) {
        d.Causes.push_back(c);
        d.Cause_texts.push_back(std::move(text));
    };
    // The first cause is joined with ": " and later ones with "; ", with no trailing newline.
    const auto finish = [&](std::string head) {
        d.Text = std::move(head);
        for (std::size_t i = 0; i < d.Cause_texts.size(); ++i)
            d.Text += (i == 0 ? ": " : "; ") + d.Cause_texts[i];
        return d;
    };
    const std::string number = "frame " + std::to_string(frame_number) + ": cannot be decrypted";

    // Without the full header neither title nor counter can be read, so the head names only the
    // frame number.
    if (frame.size() < DATA_START_POS) {
        add(TDecryptCause::FrameTooShort, "the frame has only " + std::to_string(frame.size()) +
                                              " bytes, too few for its header");
        return finish(number);
    }
    const std::span<const std::uint8_t, TITLE_LENGTH> title =
        frame.subspan(TITLE_START_POS).first<TITLE_LENGTH>();
    std::uint32_t counter = 0;
    // The four counter bytes at FRAME_CNT_POS are read big-endian.
    for (std::size_t i = 0; i < 4; ++i) counter = counter << 8 | frame[FRAME_CNT_POS + i];
    const std::string head =
        number + ", system title " + TitleText(title) + ", frame counter " + CounterHex(counter);

    const std::uint16_t length = Lux_frame_length_field(frame.data());
    if (!Lux_frame_length_valid(length)) {
        add(TDecryptCause::LengthOutOfRange,
            "its length field " + std::to_string(length) + " is out of range (" +
                std::to_string(MIN_FRAME_LENGTH_FIELD) + " to " +
                std::to_string(MAX_FRAME_LENGTH_FIELD) + ")");
        return finish(head);
    }
    const std::size_t announced = length + FRAME_HEADER_LENGTH;
    if (frame.size() < announced) {
        add(TDecryptCause::FrameCut, "the frame is cut: " + std::to_string(frame.size()) +
                                         " of the " + std::to_string(announced) +
                                         " bytes its length field announces");
        return finish(head);
    }
    // Bytes after the tag are dropped, so every tag check sees exactly the announced frame.
    frame = frame.first(announced);

    const bool luxmetering = KindOf(mode) == TModeKind::Luxmetering;
    const T_AES_Key_16 fixed_ak = KeyFromHex(kLuxmetering_fixed_AK);
    const T_AES_Key_16 public_ak = KeyFromHex(kLux_public_spec_AK);
    // Luxmetering modes authenticate with the fixed key, whatever ak was given.
    const T_AES_Key_16& chosen_ak = luxmetering ? fixed_ak : ak;
    // With AAD 0x30 and the authentication key ak_in_aad, or without AAD.
    const auto authenticates = [&](const T_AES_Key_16& key, const T_AES_Key_16* ak_in_aad) {
        // The AAD holds a key, so it is wiped after every check.
        TAad aad = ak_in_aad ? AadOf(*ak_in_aad) : TAad{};
        const std::optional<bool> ok =
            tag_check_(frame, key, ak_in_aad ? std::span<const std::uint8_t>(aad)
                                             : std::span<const std::uint8_t>());
        clean_byte_area(aad);
        // A nullopt answer counts as not authenticating.
        return ok == std::optional<bool>(true);
    };

    // The counter is compared before this frame may become the last one.
    const TLast* last = Last_of(title);
    std::optional<std::string> counter_text;
    // An equal counter also counts as not increased: a last counter of 0000002A and this frame's
    // 0000002A give the cause.
    if (last != nullptr && counter <= last->counter) {
        counter_text = "the frame counter did not increase (" +
                       (last->frame_number > 0 ? "frame " + std::to_string(last->frame_number)
                                               : std::string("the last frame")) +
                       " of this system title had " + CounterHex(last->counter) + ")";
    }

    bool genuine = true;
    // The first key combination that authenticates wins, so at most one of the tag causes is
    // added. Each guard skips a combination that would repeat an earlier check; for example, when
    // ak equals dk, the swapped check is the same as the first.
    if (authenticates(dk, &chosen_ak)) {
        add(TDecryptCause::TagMatchesGivenKeys,
            CauseText(TDecryptCause::TagMatchesGivenKeys, mode, advice_));
    } else if (chosen_ak != public_ak && authenticates(dk, &public_ak)) {
        add(TDecryptCause::PublicLuxAk, CauseText(TDecryptCause::PublicLuxAk, mode, advice_));
    } else if (!luxmetering && ak != fixed_ak && authenticates(dk, &fixed_ak)) {
        add(TDecryptCause::LuxmeteringFixedAk,
            CauseText(TDecryptCause::LuxmeteringFixedAk, mode, advice_));
    } else if (!luxmetering && ak != dk && authenticates(ak, &dk)) {
        add(TDecryptCause::KeysSwapped, CauseText(TDecryptCause::KeysSwapped, mode, advice_));
    } else if (authenticates(dk, nullptr)) {
        add(TDecryptCause::NoAad, CauseText(TDecryptCause::NoAad, mode, advice_));
    } else {
        // Only a tag mismatch marks the frame as not genuine, which keeps its counter out of
        // last_.
        genuine = false;
        add(TDecryptCause::TagMismatch, CauseText(TDecryptCause::TagMismatch, mode, advice_));
    }
    // The counter cause always comes after the tag cause, in both Causes and the text.
    if (counter_text) add(TDecryptCause::CounterNotIncreased, *counter_text);
    // A frame that authenticates with some key is the meter's own: its
    // counter is the one later frames must exceed. One that does not may be
    // noise, and its counter says nothing.
    if (genuine) Frame_decrypted(title, counter, frame_number);
    return finish(head);
}
