// Why a frame did not decrypt: frames that KRYPTA encrypts, frames built with
// a reference AES-128-GCM (no AAD, chosen counters), and damaged ones.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <string>
#include <vector>

#include "KRYPTA.h"
#include "decrypt/decrypt_diagnostics.h"
#include "krypta_test_support.h"
#include "protocol/protocol_catalogue.h"

namespace {

using krypta_test::Bytes;
using krypta_test::FromHex;

// A short plain telegram of 43 characters, so the frames built from it have a length field of 43 +
// 17 = 60 and a total size of 60 + 13 = 73 bytes.
const std::string kText = "/ISk5\\2MT382-1000\r\n\r\n1-3:0.2.8(50)\r\n!6EEE\r\n";
// Keys as hex text, kept so the diagnosis texts can be searched for them.
const std::string kDkHex = "000102030405060708090A0B0C0D0E0F";
const std::string kAkHex = "D0D1D2D3D4D5D6D7D8D9DADBDCDDDEDF";

// Fills a 16-byte key from 32 hex digits.
T_AES_Key_16 Key(const std::string& hex) {
    T_AES_Key_16 k{};
    const Bytes b = FromHex(hex);
    std::copy(b.begin(), b.end(), k.begin());
    return k;
}

const T_AES_Key_16 kDk = Key(kDkHex);
const T_AES_Key_16 kAk = Key(kAkHex);
// The library's public Luxembourg AK and fixed Luxmetering AK, so that frames can be built which
// authenticate with them.
const T_AES_Key_16 kPublicAk = Key(std::string(kLux_public_spec_AK));
const T_AES_Key_16 kFixedAk = Key(std::string(kLuxmetering_fixed_AK));

// The AAD a frame authenticates with: one byte 0x30 followed by the 16 key bytes, 17 bytes in all.
Bytes Aad(const T_AES_Key_16& ak) {
    Bytes aad(1 + ak.size(), 0x30);
    std::copy(ak.begin(), ak.end(), aad.begin() + 1);
    return aad;
}

// An 8-byte system title; it also forms the first 8 bytes of the IV.
const Bytes kTitle = {'S', 'A', 'G', 'M', '0', '0', '0', '1'};

// A frame built by hand with the reference AES-128-GCM: any title, counter and AAD.
Bytes Frame(const T_AES_Key_16& dk, const Bytes& aad, std::uint32_t counter,
            const Bytes& title = kTitle, const std::string& text = kText) {
    // The IV is the 8-byte title followed by the counter high byte first, so counter 0x2A ends the
    // IV with 00 00 00 2A, which the texts show as frame counter 0000002A.
    Bytes iv(12);
    std::copy(title.begin(), title.end(), iv.begin());
    for (int i = 0; i < 4; ++i) iv[8 + i] = static_cast<std::uint8_t>(counter >> (24 - 8 * i));
    const auto sealed = krypta_test::OpenSslGcmEncrypt(Bytes(dk.begin(), dk.end()), iv, aad,
                                                       Bytes(text.begin(), text.end()));
    // The length field counts everything from byte 13 on: that byte, the 4 counter bytes, the
    // ciphertext and the 12-byte tag, hence text + 17; the frame adds the 13 bytes before it.
    const std::size_t length = text.size() + 17;
    Bytes f(length + 13);
    // Bytes 0, 1 and 10 are fixed values, 2 to 9 hold the title, 11 and 12 the length high byte
    // first, 13 a fixed byte, 14 to 17 the counter, and the ciphertext starts at 18.
    f[0] = 0xDB;
    f[1] = 0x08;
    std::copy(title.begin(), title.end(), f.begin() + 2);
    f[10] = 0x82;
    f[11] = static_cast<std::uint8_t>(length >> 8);
    f[12] = static_cast<std::uint8_t>(length);
    f[13] = 0x30;
    std::copy(iv.begin() + 8, iv.end(), f.begin() + 14);
    std::copy(sealed.ciphertext.begin(), sealed.ciphertext.end(), f.begin() + 18);
    // Only the first 12 tag bytes go in, straight after the ciphertext, matching the 12-byte tag
    // the reference check sets.
    std::copy_n(sealed.tag.begin(), 12, f.begin() + 18 + static_cast<std::ptrdiff_t>(text.size()));
    return f;
}

// The library's own LU frame: KRYPTA_encrypt must return 1, and the frame is then copied out of
// the library into a Bytes of its own.
Bytes KryptaLuxFrame(const T_AES_Key_16& dk) {
    EXPECT_EQ(KRYPTA_encrypt(dk.data(), kText.c_str()), 1);
    const std::uint8_t* f = KRYPTA_encrypt_get_encrypted_frame();
    return Bytes(f, f + KRYPTA_encrypt_get_encrypted_length());
}

// The same for a Sagemcom frame, built with both a DK and an AK.
Bytes KryptaSagemcomFrame(const T_AES_Key_16& dk, const T_AES_Key_16& ak) {
    EXPECT_EQ(SAGEMCOM_encrypt(dk.data(), ak.data(), kText.c_str()), 1);
    const std::uint8_t* f = SAGEMCOM_encrypt_get_encrypted_frame();
    return Bytes(f, f + SAGEMCOM_encrypt_get_encrypted_length());
}

// The reference's answer for any AAD, an empty one included.
std::optional<bool> ReferenceTagCheck(std::span<const std::uint8_t> frame, const T_AES_Key_16& dk,
                                      std::span<const std::uint8_t> aad) {
    // A length field under 17, or a frame shorter than length + 13, is a failed check rather than
    // a read past the end.
    const std::size_t length = static_cast<std::size_t>(frame[11]) << 8 | frame[12];
    if (length < 17 || frame.size() < length + 13) return false;
    Bytes text(length - 17);
    std::uint8_t tag[12];
    // The tag sits right after the ciphertext, at 18 + (length - 17) = length + 1.
    std::copy_n(frame.begin() + static_cast<std::ptrdiff_t>(length + 1), 12, tag);
    std::uint8_t iv[12];
    std::copy_n(frame.begin() + 2, 8, iv);
    // The IV is rebuilt from the frame itself: title bytes 2 to 9, then counter bytes 14 to 17.
    std::copy_n(frame.begin() + 14, 4, iv + 8);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0;
    // An empty AAD or text skips its update step, so a frame built with no AAD is checked with no
    // AAD at all; any failed step makes the answer false.
    const bool set_up =
        ctx && EVP_DecryptInit_ex(ctx, EVP_aes_128_gcm(), nullptr, nullptr, nullptr) &&
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) &&
        EVP_DecryptInit_ex(ctx, nullptr, nullptr, dk.data(), iv) &&
        (aad.empty() ||
         EVP_DecryptUpdate(ctx, nullptr, &n, aad.data(), static_cast<int>(aad.size()))) &&
        (text.empty() || EVP_DecryptUpdate(ctx, text.data(), &n, frame.data() + 18,
                                           static_cast<int>(text.size()))) &&
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 12, tag);
    // EVP_DecryptFinal_ex returns a positive value only when the tag matches; the function always
    // returns a value and never an empty optional.
    const bool ok = set_up && EVP_DecryptFinal_ex(ctx, text.data() + text.size(), &n) > 0;
    EVP_CIPHER_CTX_free(ctx);
    return ok;
}

// Drops the last byte, leaving the frame one byte shorter than its length field announces.
Bytes Cut(Bytes f) {
    f.pop_back();
    return f;
}

// Krypta_tag_check must agree with the reference: the right DK and AAD pass, while another AK in
// the AAD, the AK used as DK, one flipped ciphertext bit, a missing AAD or a cut frame fail.
TEST(KryptaTagCheck, AgreesWithTheReferenceWithAndWithoutAad) {
    const Bytes frame = Frame(kDk, Aad(kAk), 7);
    EXPECT_EQ(Krypta_tag_check(frame, kDk, Aad(kAk)), std::optional<bool>(true));
    EXPECT_EQ(ReferenceTagCheck(frame, kDk, Aad(kAk)), std::optional<bool>(true));
    EXPECT_EQ(Krypta_tag_check(frame, kDk, Aad(kPublicAk)), std::optional<bool>(false));
    EXPECT_EQ(Krypta_tag_check(frame, kAk, Aad(kAk)), std::optional<bool>(false));
    Bytes damaged = frame;
    // Byte 20 lies in the ciphertext, which starts at 18.
    damaged[20] ^= 0x01;
    EXPECT_EQ(Krypta_tag_check(damaged, kDk, Aad(kAk)), std::optional<bool>(false));
    // {} checks with an empty AAD, not with the AAD the frame was built with.
    EXPECT_EQ(Krypta_tag_check(frame, kDk, {}), std::optional<bool>(false));
    const Bytes no_aad = Frame(kDk, {}, 7);
    EXPECT_EQ(Krypta_tag_check(no_aad, kDk, {}), std::optional<bool>(true));
    EXPECT_EQ(ReferenceTagCheck(no_aad, kDk, {}), std::optional<bool>(true));
    EXPECT_EQ(Krypta_tag_check(no_aad, kDk, Aad(kAk)), std::optional<bool>(false));
    EXPECT_EQ(Krypta_tag_check(Cut(no_aad), kDk, {}), std::optional<bool>(false));
    // The frame handed in stays as it was: the library only reads it.
    const Bytes before = frame;
    (void)Krypta_tag_check(frame, kDk, Aad(kAk));
    EXPECT_EQ(frame, before);
}

// One row of the failed-frame table: the frame, the mode it is read in, the keys given, and the
// causes the diagnosis must list, in order.
struct TCase {
    const char* name;
    Bytes frame;
    std::int32_t mode;
    T_AES_Key_16 dk, ak;
    bool reference_check;  // the reference in place of Krypta_tag_check
    std::vector<TDecryptCause> causes;
};

class FailedFrame : public testing::TestWithParam<TCase> {};

TEST_P(FailedFrame, NamesTheCause) {
    const TCase& c = GetParam();
    TDecryptDiagnostics diagnostics(c.reference_check ? TTagCheck(ReferenceTagCheck) : TTagCheck{});
    const Bytes before = c.frame;
    // 3 is the frame number the text must name.
    const TDecryptDiagnosis d = diagnostics.Frame_failed(c.frame, 3, c.mode, c.dk, c.ak);
    EXPECT_EQ(d.Causes, c.causes) << d.Text;
    EXPECT_EQ(c.frame, before);
    // Neither the telegram nor a given key reaches the text.
    EXPECT_EQ(d.Text.find("ISk5"), std::string::npos) << d.Text;
    EXPECT_EQ(d.Text.find(kDkHex), std::string::npos) << d.Text;
    EXPECT_EQ(d.Text.find(kAkHex), std::string::npos) << d.Text;
    // rfind starting at position 0 matches only at the start, so this checks how the text begins.
    EXPECT_EQ(d.Text.rfind("frame 3: cannot be decrypted", 0), 0u) << d.Text;
}

// Overwrites the length field, high byte first, without touching the rest, so the field no longer
// fits the bytes.
Bytes WithLength(Bytes f, std::uint16_t length) {
    f[11] = static_cast<std::uint8_t>(length >> 8);
    f[12] = static_cast<std::uint8_t>(length);
    return f;
}

// Flips the top bit of one byte.
Bytes Flipped(Bytes f, std::size_t at) {
    f[at] ^= 0x80;
    return f;
}

using C = TDecryptCause;
// The DK bytes in reverse order: a key other than kDk.
const T_AES_Key_16 kOtherDk = Key("0FC6D1207101BA3E6C3D096E4657EA9A");

// Each row changes one thing in a frame the keys would otherwise open: a wrong key, a flipped tag
// byte (18 + kText.size() + 3 is the fourth tag byte), a library AK in the frame, swapped keys, no
// AAD, a length field of 16 or 4084 just outside 17..4083, a cut frame or a bare header. Test
// names come from TCase::name.
INSTANTIATE_TEST_SUITE_P(
    Table, FailedFrame,
    testing::Values(
        TCase{"lux_wrong_dk", KryptaLuxFrame(kDk), LU_LUX_v1, kOtherDk, {}, false,
              {C::TagMismatch}},
        TCase{"sagemcom_wrong_ak", KryptaSagemcomFrame(kDk, kAk), AT_Sagemcom_v1, kDk, kOtherDk,
              false, {C::TagMismatch}},
        TCase{"damaged_tag", Flipped(KryptaSagemcomFrame(kDk, kAk), 18 + kText.size() + 3),
              AT_Sagemcom_v1, kDk, kAk, false, {C::TagMismatch}},
        TCase{"lux_frame_with_public_ak", KryptaSagemcomFrame(kDk, kPublicAk), LU_LUX_v2, kDk, {},
              false, {C::PublicLuxAk}},
        TCase{"sagemcom_frame_with_public_ak", KryptaSagemcomFrame(kDk, kPublicAk), AT_DSMR5_v2,
              kDk, kAk, false, {C::PublicLuxAk}},
        TCase{"luxmetering_frame_read_as_sagemcom", KryptaLuxFrame(kDk), AT_Sagemcom_v1, kDk, kAk,
              false, {C::LuxmeteringFixedAk}},
        TCase{"keys_swapped", KryptaSagemcomFrame(kDk, kAk), AT_Sagemcom_v1, kAk, kDk, false,
              {C::KeysSwapped}},
        // The tag is right: the failure was elsewhere, and it is said so.
        TCase{"tag_matches", KryptaSagemcomFrame(kDk, kAk), AT_Sagemcom_v1, kDk, kAk, false,
              {C::TagMatchesGivenKeys}},
        TCase{"no_aad", Frame(kDk, {}, 9), AT_Sagemcom_v1, kDk, kAk, true, {C::NoAad}},
        TCase{"no_aad_lux", Frame(kDk, {}, 9), LU_LUX_v1, kDk, {}, true, {C::NoAad}},
        TCase{"no_aad_through_the_library", Frame(kDk, {}, 9), AT_Sagemcom_v1, kDk, kAk, false,
              {C::NoAad}},
        TCase{"no_aad_lux_through_the_library", Frame(kDk, {}, 9), LU_LUX_v2, kDk, {}, false,
              {C::NoAad}},
        TCase{"length_too_small", WithLength(KryptaLuxFrame(kDk), 16), LU_LUX_v1, kDk, {}, false,
              {C::LengthOutOfRange}},
        TCase{"length_too_large", WithLength(KryptaLuxFrame(kDk), 4084), LU_LUX_v1, kDk, {}, false,
              {C::LengthOutOfRange}},
        TCase{"frame_cut", Cut(KryptaLuxFrame(kDk)), LU_LUX_v1, kDk, {}, false, {C::FrameCut}},
        TCase{"header_only", Bytes(10, 0xDB), LU_LUX_v1, kDk, {}, false, {C::FrameTooShort}}),
    [](const testing::TestParamInfo<TCase>& info) { return std::string(info.param.name); });

// The text names the frame number, the title in hex with its text in quotes, and the counter in 8
// hex digits, then each cause with the mode or --ak to choose; a title with bytes such as 00 or FF
// gets no quoted text.
TEST(FailedFrameText, NamesFrameTitleCounterAndWhatToChoose) {
    // Fresh each time: no counter of an earlier frame comes into the text.
    const auto diagnose = [](const Bytes& frame, std::int64_t number, std::int32_t mode,
                             const T_AES_Key_16& dk, const T_AES_Key_16& ak) {
        return TDecryptDiagnostics().Frame_failed(frame, number, mode, dk, ak).Text;
    };
    const Bytes lux_public = Frame(kDk, Aad(kPublicAk), 0x2A);
    EXPECT_EQ(diagnose(lux_public, 12, LU_LUX_v1, kDk, kAk),
              "frame 12: cannot be decrypted, system title 5341474D30303031 (\"SAGM0001\"), frame "
              "counter 0000002A: it authenticates with the authentication key of the public "
              "Luxembourg P1 specification, 00112233445566778899AABBCCDDEEFF, instead of the "
              "fixed Luxmetering key of luxmetering-v1 (LU:0): choose sagemcom-v1 (AT:0) or "
              "at-dsmr-5-v2 (AT:1) with --ak 00112233445566778899AABBCCDDEEFF");

    // A wrong DK with the right AAD leaves the tag mismatch as the only cause.
    const Bytes binary_title = Frame(kDk, Aad(kAk), 1, {0x00, 0x1B, 'A', 'B', 0xFF, 1, 2, 3});
    EXPECT_EQ(diagnose(binary_title, 13, AT_Sagemcom_v1, kOtherDk, kAk),
              "frame 13: cannot be decrypted, system title 001B4142FF010203, frame counter "
              "00000001: the tag does not match the given keys (a wrong decryption key, a wrong "
              "authentication key or a damaged frame)");

    EXPECT_EQ(diagnose(Frame(kDk, Aad(kFixedAk), 2), 14, AT_DSMR5_v2, kDk, kAk),
              "frame 14: cannot be decrypted, system title 5341474D30303031 (\"SAGM0001\"), frame "
              "counter 00000002: it authenticates with the fixed Luxmetering key instead of the "
              "given authentication key: choose luxmetering-v1 (LU:0) or luxmetering-v2 (LU:1), "
              "which take no --ak");

    // 5000 is past the upper limit of 4083; the length field is rewritten after the frame is
    // built, so the rest of the frame still fits the original length.
    EXPECT_EQ(diagnose(WithLength(Frame(kDk, Aad(kAk), 3), 5000), 15, AT_Sagemcom_v1, kDk, kAk),
              "frame 15: cannot be decrypted, system title 5341474D30303031 (\"SAGM0001\"), frame "
              "counter 00000003: its length field 5000 is out of range (17 to 4083)");
}

// Window advice names the key field (enter that key as AK) instead of command-line options, so no
// text may contain --.
TEST(FailedFrameText, TheWindowsAdviceNamesItsKeyFieldsAndTheCausesStandApart) {
    TDecryptDiagnostics window({}, TDecryptAdvice::Window);
    const auto causes = [&](const Bytes& frame, std::int32_t mode) {
        // Both public-AK frames carry counter 1; without the reset the second would also be named
        // as a counter that did not increase.
        window.Reset();
        const TDecryptDiagnosis d = window.Frame_failed(frame, 4, mode, kDk, kAk);
        // The text is the head and the causes' texts, joined.
        std::string joined;
        for (std::size_t i = 0; i < d.Cause_texts.size(); ++i)
            joined += (i == 0 ? ": " : "; ") + d.Cause_texts[i];
        EXPECT_EQ(d.Cause_texts.size(), d.Causes.size());
        EXPECT_TRUE(d.Text.ends_with(joined)) << d.Text;
        EXPECT_EQ(d.Text.find("--"), std::string::npos) << d.Text;
        return d.Cause_texts;
    };
    EXPECT_EQ(causes(Frame(kDk, Aad(kPublicAk), 1), AT_Sagemcom_v1),
              std::vector<std::string>{
                  "it authenticates with the authentication key of the public Luxembourg P1 "
                  "specification, 00112233445566778899AABBCCDDEEFF, instead of the given one: "
                  "enter that key as AK"});
    EXPECT_TRUE(causes(Frame(kDk, Aad(kPublicAk), 1), LU_LUX_v1)
                    .front()
                    .ends_with(": choose sagemcom-v1 (AT:0) or at-dsmr-5-v2 (AT:1) and enter "
                               "that key as AK"));
    EXPECT_TRUE(causes(Frame(kDk, Aad(kFixedAk), 1), AT_Sagemcom_v1)
                    .front()
                    .ends_with("(LU:1), which use that key of their own"));
    // The cut frame keeps 72 bytes while its length field, 60, announces 60 + 13 = 73.
    EXPECT_EQ(causes(Cut(Frame(kDk, Aad(kAk), 1)), AT_Sagemcom_v1),
              std::vector<std::string>{
                  "the frame is cut: 72 of the 73 bytes its length field announces"});
}

// Frame_decrypted records counter 100 for title SAGM0001 from frame 7. Later failed frames with
// that title and a counter of 100 or less get CounterNotIncreased added after their other cause.
TEST(FrameCounter, AFailedFrameWhoseCounterDidNotIncreaseIsNamed) {
    TDecryptDiagnostics diagnostics;
    const Bytes other_title = {'O', 'T', 'H', 'E', 'R', '0', '0', '1'};
    std::array<std::uint8_t, 8> title{};
    std::copy(kTitle.begin(), kTitle.end(), title.begin());
    // 100 appears in the text as 00000064, in 8 hex digits.
    diagnostics.Frame_decrypted(title, 100, 7);

    // Same counter: named, with the frame that had it.
    TDecryptDiagnosis d = diagnostics.Frame_failed(Frame(kDk, Aad(kAk), 100), 8, AT_Sagemcom_v1,
                                                   kOtherDk, kAk);
    EXPECT_EQ(d.Causes, (std::vector<C>{C::TagMismatch, C::CounterNotIncreased}));
    EXPECT_NE(d.Text.find("; the frame counter did not increase (frame 7 of this system title had "
                          "00000064)"),
              std::string::npos)
        << d.Text;

    // A frame that authenticates with no key proves nothing: its counter
    // does not become the one to exceed.
    d = diagnostics.Frame_failed(Frame(kDk, Aad(kAk), 5000), 9, AT_Sagemcom_v1, kOtherDk, kAk);
    EXPECT_EQ(d.Causes, (std::vector<C>{C::TagMismatch}));
    d = diagnostics.Frame_failed(Frame(kDk, Aad(kAk), 101), 10, AT_Sagemcom_v1, kOtherDk, kAk);
    EXPECT_EQ(d.Causes, (std::vector<C>{C::TagMismatch}));

    // A lower counter, and a frame that authenticates with the public key,
    // which then is the last genuine one.
    d = diagnostics.Frame_failed(Frame(kDk, Aad(kPublicAk), 99), 11, AT_Sagemcom_v1, kDk, kAk);
    // 99 is below the recorded 100, so both causes appear, and since this frame authenticates with
    // the public AK, 99 from frame 11 becomes the counter to exceed.
    EXPECT_EQ(d.Causes, (std::vector<C>{C::PublicLuxAk, C::CounterNotIncreased}));
    d = diagnostics.Frame_failed(Frame(kDk, Aad(kAk), 99), 12, AT_Sagemcom_v1, kOtherDk, kAk);
    EXPECT_EQ(d.Causes, (std::vector<C>{C::TagMismatch, C::CounterNotIncreased}));
    // 00000063 is 99 in the text's hex.
    EXPECT_NE(d.Text.find("(frame 11 of this system title had 00000063)"), std::string::npos)
        << d.Text;

    // Another meter's title has counters of its own.
    d = diagnostics.Frame_failed(Frame(kDk, Aad(kAk), 1, other_title), 13, AT_Sagemcom_v1,
                                 kOtherDk, kAk);
    EXPECT_EQ(d.Causes, (std::vector<C>{C::TagMismatch}));

    // Reset forgets the recorded counters, so counter 1 is not named though it is below 99.
    diagnostics.Reset();
    d = diagnostics.Frame_failed(Frame(kDk, Aad(kAk), 1), 14, AT_Sagemcom_v1, kOtherDk, kAk);
    EXPECT_EQ(d.Causes, (std::vector<C>{C::TagMismatch}));
}

}  // namespace
