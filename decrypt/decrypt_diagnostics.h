// Why an encrypted frame could not be decrypted, as far as can be known.
//
// Consulted only after a frame has failed; it tries the usual mistakes on a
// copy of the frame (the authentication key of the public Luxembourg P1
// standard, the fixed Luxmetering key, the two keys swapped, no
// additional authenticated data), reads the length field, and compares the
// frame counter with the last genuine frame of the same system title. A
// failed frame stays failed: nothing here hands out its text or marks it as
// decrypted, whatever key authenticates it.
//
// The keys are secrets: no text made here names a key given by the user.
// Like the KRYPTA library it calls, this is for one thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "decrypt/zt_aes_encryption.h"
#include "decrypt/zt_lux_parser.h"

// The authentication key that the public Luxembourg P1 standard gives for
// every meter; meters built to that standard authenticate with it.
inline constexpr std::string_view kLux_public_spec_AK = "00112233445566778899AABBCCDDEEFF";

// Whether the frame's tag is right for decryption key dk and this additional
// authenticated data (AAD; empty: none). nullopt when the check cannot tell.
// The frame is read, never written.
using TTagCheck = std::function<std::optional<bool>(
    std::span<const std::uint8_t> frame, const T_AES_Key_16& dk, std::span<const std::uint8_t> aad)>;

// The check through the library's KRYPTA_check_tag, for any AAD (an empty
// one included); the frame is only read. false for a frame shorter than its
// length field says or with a length field out of range.
std::optional<bool> Krypta_tag_check(std::span<const std::uint8_t> frame, const T_AES_Key_16& dk,
                                     std::span<const std::uint8_t> aad);

enum class TDecryptCause : std::uint8_t {
    FrameTooShort,         // not even the 18 bytes up to the ciphertext
    LengthOutOfRange,      // length field outside 17 to 4083
    FrameCut,              // fewer bytes than the length field announces
    TagMatchesGivenKeys,   // the tag is right after all: the failure lies elsewhere
    PublicLuxAk,           // authenticates with kLux_public_spec_AK
    LuxmeteringFixedAk,    // authenticates with the fixed Luxmetering key
    KeysSwapped,           // authenticates with decryption and authentication key swapped
    NoAad,                 // authenticates only without AAD
    TagMismatch,           // none of the above: the tag does not match the given keys
    CounterNotIncreased,   // not above the counter of the last genuine frame of this title
};

// How the advice names the keys to give: as the terminal checker's options
// (--ak) or as the window's key fields ("AK").
enum class TDecryptAdvice : std::uint8_t { Command_line, Window };

struct TDecryptDiagnosis {
    std::vector<TDecryptCause> Causes;  // in the order of the text
    // The text of each cause, in the same order, without the frame's head.
    std::vector<std::string> Cause_texts;
    // One line without a final newline, e.g. "frame 12: cannot be decrypted,
    // system title 5341474D30303031 ("SAGM0001"), frame counter 0000002A:
    // the tag does not match the given keys (...)"; causes are joined by "; ".
    // The title is quoted only when all its bytes are printable ASCII.
    std::string Text;

    bool Has(TDecryptCause c) const;
};

class TDecryptDiagnostics {
  public:
    // tag_check: how the tags are checked; Krypta_tag_check when empty.
    explicit TDecryptDiagnostics(TTagCheck tag_check = {},
                                 TDecryptAdvice advice = TDecryptAdvice::Command_line);

    // Every frame that decrypted, with its number in the input (0 when not
    // known): its title and counter are remembered for the counter check of
    // later frames.
    void Frame_decrypted(std::span<const std::uint8_t, TITLE_LENGTH> system_title,
                         std::uint32_t frame_counter, std::int64_t frame_number = 0);

    // A frame that did not decrypt, as found (the bytes before decryption, L +
    // 13 of them; extra bytes after the tag are not looked at), with its
    // number in the input and the chosen protocol's mode and keys: for the
    // Luxmetering modes the library's fixed key takes the place of ak. The
    // mode names the protocol to choose in the advice.
    TDecryptDiagnosis Frame_failed(std::span<const std::uint8_t> frame, std::int64_t frame_number,
                                   std::int32_t mode, const T_AES_Key_16& dk,
                                   const T_AES_Key_16& ak);

    // Forgets the counters (a new input whose counters start again).
    void Reset() { last_.clear(); }

  private:
    struct TLast {
        std::array<std::uint8_t, TITLE_LENGTH> title{};
        std::uint32_t counter = 0;
        std::int64_t frame_number = 0;  // 0 when not known
    };
    TLast* Last_of(std::span<const std::uint8_t, TITLE_LENGTH> title);

    TTagCheck tag_check_;
    TDecryptAdvice advice_;
    // Titles seen, in the order they came; a stream has one or a few.
    std::vector<TLast> last_;
};
