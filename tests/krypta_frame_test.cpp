// Whole frames through the exported functions of libKRYPTA.so.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "KRYPTA.h"
#include "krypta_gcm_support.h"
#include "krypta_test_support.h"
#include "test_data.h"

using krypta_test::Bytes;
using krypta_test::FromHex;

namespace {

// The caller's frame buffer is 4096 bytes, and kGuard canary bytes of kCanary sit on each side of
// it to catch writes outside it.
constexpr size_t kFrameBuffer = 4096;
constexpr size_t kGuard = 64;
constexpr uint8_t kCanary = 0xA5;

const Bytes kKey = FromHex("000102030405060708090A0B0C0D0E0F");
const Bytes kAk = FromHex("D0D1D2D3D4D5D6D7D8D9DADBDCDDDEDF");
const Bytes kLuxAk = FromHex("5E4A3F1C2B7D9A08E1F6C3B2A4D5E7F9");

enum class Scheme { kLux, kSagemcom };

// The caller's 4096-byte frame buffer with canary bytes on both sides.
class GuardedFrame {
  public:
    // The canary fills the whole array before any frame is copied in, so buffer bytes after the
    // frame also start as 0xA5.
    GuardedFrame() { std::memset(raw_, kCanary, sizeof(raw_)); }
    explicit GuardedFrame(const Bytes& frame) : GuardedFrame() {
        std::memcpy(data(), frame.data(), frame.size());
    }
    uint8_t* data() { return raw_ + kGuard; }
    // Checks the 64 bytes before and the 64 after the 4096-byte area; any write outside the buffer
    // shows up here.
    bool GuardsIntact() const {
        for (size_t i = 0; i < kGuard; ++i) {
            if (raw_[i] != kCanary || raw_[kGuard + kFrameBuffer + i] != kCanary) return false;
        }
        return true;
    }
    // All() includes both guards, so comparing it before and after a call catches a change
    // anywhere.
    Bytes All() const { return Bytes(raw_, raw_ + sizeof(raw_)); }

  private:
    uint8_t raw_[kGuard + kFrameBuffer + kGuard];
};

// Encrypts with the chosen scheme and copies the frame out of the storage the get functions
// return. The ak argument is used only by the SAGEMCOM_ scheme.
Bytes Encrypt(Scheme scheme, const std::string& text, const Bytes& ak = kAk) {
    const int32_t rc = scheme == Scheme::kLux
                           ? KRYPTA_encrypt(kKey.data(), text.c_str())
                           : SAGEMCOM_encrypt(kKey.data(), ak.data(), text.c_str());
    EXPECT_EQ(rc, 1);
    const uint8_t* frame = scheme == Scheme::kLux ? KRYPTA_encrypt_get_encrypted_frame()
                                                  : SAGEMCOM_encrypt_get_encrypted_frame();
    const int32_t length = scheme == Scheme::kLux ? KRYPTA_encrypt_get_encrypted_length()
                                                  : SAGEMCOM_encrypt_get_encrypted_length();
    return Bytes(frame, frame + length);
}

// Decrypts in place in the caller's buffer; as in Encrypt, ak matters only for the SAGEMCOM_
// scheme.
int32_t Decrypt(Scheme scheme, uint8_t* frame, const Bytes& ak = kAk) {
    return scheme == Scheme::kLux ? KRYPTA_decrypt_frame(kKey.data(), frame)
                                  : SAGEMCOM_decrypt_frame(kKey.data(), ak.data(), frame);
}

// Bytes 14 to 17 hold the frame counter big-endian, e.g. 00 00 00 01 gives 1.
uint32_t CounterOf(const Bytes& frame) {
    return uint32_t{frame[14]} << 24 | uint32_t{frame[15]} << 16 | uint32_t{frame[16]} << 8 |
           frame[17];
}

struct RoundTrip {
    Scheme scheme;
    size_t text_length;
};

class KryptaFrameRoundTrip : public testing::TestWithParam<RoundTrip> {};

TEST_P(KryptaFrameRoundTrip, EncryptsToTheFrameFormatAndDecryptsBackInPlace) {
    const RoundTrip p = GetParam();
    std::string text(p.text_length, '\0');
    // The text cycles through the 95 printable characters from ' ', so it has no zero byte that
    // would end the C string.
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(' ' + i % 95);
    // The Lux scheme's AAD holds the fixed kLuxAk, while Encrypt gives the other scheme kAk, so
    // the independent check must use the matching key.
    const Bytes& ak = p.scheme == Scheme::kLux ? kLuxAk : kAk;

    const Bytes frame = Encrypt(p.scheme, text);
    ASSERT_EQ(frame.size(), text.size() + 30);
    // Bytes 11 and 12 give the length big-endian, counting from byte 13 to the end. The 18-byte
    // header and 12-byte tag add 30, e.g. 3 bytes of text give a 33-byte frame and a length of 20.
    const unsigned length = frame[11] << 8 | frame[12];
    EXPECT_EQ(length, text.size() + 17);
    EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 2), FromHex("DB08"));
    EXPECT_EQ(std::string(frame.begin() + 2, frame.begin() + 10), "-Norvex-");
    EXPECT_EQ(frame[10], 0x82);
    EXPECT_EQ(frame[13], 0x30);

    // Independent check of IV (title, counter), AAD (0x30, AK) and the 12-byte tag.
    Bytes iv(frame.begin() + 2, frame.begin() + 10);
    // The 12-byte IV is the 8 title bytes followed by the 4 counter bytes, and the AAD is 0x30
    // followed by the 16-byte AK, 17 bytes in all.
    iv.insert(iv.end(), frame.begin() + 14, frame.begin() + 18);
    Bytes aad{0x30};
    aad.insert(aad.end(), ak.begin(), ak.end());
    // OpenSSL gives a GCM result that does not depend on the library; the frame keeps only the
    // first 12 of its 16 tag bytes.
    const auto ref = krypta_test::OpenSslGcmEncrypt(kKey, iv, aad, Bytes(text.begin(), text.end()));
    EXPECT_EQ(Bytes(frame.begin() + 18, frame.end() - 12), ref.ciphertext);
    EXPECT_EQ(Bytes(frame.end() - 12, frame.end()), Bytes(ref.tag.begin(), ref.tag.begin() + 12));

    GuardedFrame buffer(frame);
    // Decryption is in place: the text starts at byte 18, where the ciphertext was, and ends with
    // a zero byte.
    ASSERT_EQ(Decrypt(p.scheme, buffer.data()), LUX_DECRYPT_SUCCESS);
    const uint8_t* plain = p.scheme == Scheme::kLux ? KRYPTA_decrypt_get_decrypted(buffer.data())
                                                    : SAGEMCOM_decrypt_get_decrypted(buffer.data());
    EXPECT_EQ(plain, buffer.data() + 18);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(plain)), text);
    // Only the text and the first tag byte change.
    const Bytes after = buffer.All();
    // The tag starts at offset length + 1, e.g. 21 for a 3-byte text, so the bytes from length + 2
    // onward are its last 11, which must be left as they were.
    EXPECT_TRUE(std::equal(frame.end() - 11, frame.end(), after.begin() + kGuard + length + 2));
    EXPECT_TRUE(buffer.GuardsIntact());
}

// Lengths include 0, short texts, 1024 and 4066; 4066 + 30 = 4096 fills the caller's buffer
// exactly.
INSTANTIATE_TEST_SUITE_P(
    Texts, KryptaFrameRoundTrip,
    testing::Values(RoundTrip{Scheme::kLux, 0}, RoundTrip{Scheme::kLux, 3},
                    RoundTrip{Scheme::kLux, 1024}, RoundTrip{Scheme::kLux, 4066},
                    RoundTrip{Scheme::kSagemcom, 0}, RoundTrip{Scheme::kSagemcom, 17},
                    RoundTrip{Scheme::kSagemcom, 4066}),
    [](const auto& info) {
        // Gives instance names such as Lux3 or Sagemcom4066.
        return std::string(info.param.scheme == Scheme::kLux ? "Lux" : "Sagemcom") +
               std::to_string(info.param.text_length);
    });

TEST(KryptaFrame, RejectsEveryChangedTitleCounterCiphertextOrTagByte) {
    const std::string text = "/ISK5\\2M550T-1012\r\n\r\n1-3:0.2.8(50)\r\n!";
    for (Scheme scheme : {Scheme::kLux, Scheme::kSagemcom}) {
        const Bytes frame = Encrypt(scheme, text);
        std::vector<size_t> positions;
        // Title bytes 2 to 9, then everything from the counter at 14 to the end of the tag; the
        // length field is checked separately below.
        for (size_t i = 2; i < 10; ++i) positions.push_back(i);
        for (size_t i = 14; i < frame.size(); ++i) positions.push_back(i);
        for (size_t at : positions) {
            // Flips the lowest and the highest bit of each byte, each in a fresh copy of the
            // frame.
            for (uint8_t flip : {0x01, 0x80}) {
                GuardedFrame buffer(frame);
                buffer.data()[at] ^= flip;
                EXPECT_EQ(Decrypt(scheme, buffer.data()), LUX_DECRYPT_FAIL)
                    << "byte " << at << " xor " << int{flip};
                EXPECT_TRUE(buffer.GuardsIntact());
            }
        }
        GuardedFrame wrong_key(frame);
        // kAk given as the decryption key must be rejected as a wrong key.
        EXPECT_EQ(SAGEMCOM_decrypt_frame(kAk.data(), kAk.data(), wrong_key.data()),
                  LUX_DECRYPT_FAIL);
    }
}

TEST(KryptaFrame, BuildsTheAbcAndEmptyFramesWithARisingSharedCounter) {
    const Bytes abc = Encrypt(Scheme::kLux, "abc");
    ASSERT_EQ(abc.size(), 33u);
    // Bytes 11 to 12 give 0x0014 = 20 = 3 + 17; for the empty text below they give 0x0011 = 17 in
    // a 30-byte frame.
    EXPECT_EQ(Bytes(abc.begin() + 10, abc.begin() + 14), FromHex("82001430"));

    const Bytes empty = Encrypt(Scheme::kSagemcom, "");
    ASSERT_EQ(empty.size(), 30u);
    EXPECT_EQ(Bytes(empty.begin() + 10, empty.begin() + 14), FromHex("82001130"));
    // Both schemes draw from one counter, which rises by one for each frame built.
    EXPECT_EQ(CounterOf(empty), CounterOf(abc) + 1);

    GuardedFrame buffer(empty);
    ASSERT_EQ(Decrypt(Scheme::kSagemcom, buffer.data()), LUX_DECRYPT_SUCCESS);
    // The empty text decrypts to nothing but the terminating zero at byte 18.
    EXPECT_EQ(buffer.data()[18], 0);
}

TEST(KryptaFrame, LuxmeteringFrameDecryptsAsSagemcomOnlyWithTheFixedKeyAsAk) {
    const Bytes frame = Encrypt(Scheme::kLux, "1-0:1.8.1(000123.456*kWh)");
    GuardedFrame with_fixed(frame);
    // A Lux frame's AAD carries kLuxAk, so the SAGEMCOM_ decryptor accepts it only when given that
    // key as its AK.
    EXPECT_EQ(Decrypt(Scheme::kSagemcom, with_fixed.data(), kLuxAk), LUX_DECRYPT_SUCCESS);
    GuardedFrame with_other(frame);
    EXPECT_EQ(Decrypt(Scheme::kSagemcom, with_other.data(), kAk), LUX_DECRYPT_FAIL);
}

TEST(KryptaFrame, LuxmeteringCallAfterASagemcomCallUsesTheFixedAadAgain) {
    const Bytes lux = Encrypt(Scheme::kLux, "lux");
    const Bytes sagemcom = Encrypt(Scheme::kSagemcom, "sagemcom");
    // An encryption right after a Sagemcom one is a Luxmetering frame again.
    const Bytes lux_again = Encrypt(Scheme::kLux, "lux again");

    GuardedFrame a(sagemcom), b(lux), c(lux_again);
    // Frames are decrypted out of the order they were built in, and each must verify under its own
    // scheme.
    EXPECT_EQ(Decrypt(Scheme::kSagemcom, a.data()), LUX_DECRYPT_SUCCESS);
    EXPECT_EQ(Decrypt(Scheme::kLux, b.data()), LUX_DECRYPT_SUCCESS);
    EXPECT_EQ(Decrypt(Scheme::kLux, c.data()), LUX_DECRYPT_SUCCESS);

    // Also after a Sagemcom call that was turned down for its length field.
    GuardedFrame bad(sagemcom), d(lux);
    // 0xFF in the high length byte makes the length far too large for the buffer, so the call is
    // rejected, and the Lux decryption after it must still succeed.
    bad.data()[11] = 0xFF;
    EXPECT_EQ(Decrypt(Scheme::kSagemcom, bad.data()), LUX_DECRYPT_FAIL);
    EXPECT_EQ(Decrypt(Scheme::kLux, d.data()), LUX_DECRYPT_SUCCESS);
}

TEST(KryptaFrame, LeavesFramesWithALengthFieldOutsideTheBufferUntouched) {
    const Bytes frame = Encrypt(Scheme::kLux, "0-0:96.1.1(4B384547303034303436333935353037)");
    // A frame takes 13 + L bytes, so 4084 needs 4097, one past the buffer, and 16 is one below the
    // 17-byte minimum.
    for (unsigned length : {0u, 1u, 16u, 4084u, 4095u, 0x8000u, 0xFFFFu}) {
        for (Scheme scheme : {Scheme::kLux, Scheme::kSagemcom}) {
            GuardedFrame buffer(frame);
            buffer.data()[11] = static_cast<uint8_t>(length >> 8);
            buffer.data()[12] = static_cast<uint8_t>(length);
            const Bytes before = buffer.All();
            EXPECT_EQ(Decrypt(scheme, buffer.data()), LUX_DECRYPT_FAIL) << "L = " << length;
            // The whole guarded area is unchanged, so a rejected frame leaves even the ciphertext
            // bytes alone.
            EXPECT_EQ(buffer.All(), before) << "L = " << length;
        }
    }
    // A null frame and a null AK are refused too.
    EXPECT_EQ(KRYPTA_decrypt_frame(kKey.data(), nullptr), LUX_DECRYPT_FAIL);
    GuardedFrame buffer(frame);
    EXPECT_EQ(SAGEMCOM_decrypt_frame(kKey.data(), nullptr, buffer.data()), LUX_DECRYPT_FAIL);
}

// A Luxmetering-shaped frame sealed by the library's own GCM functions with
// any AAD (none at all, as some meters send).
Bytes SealedFrame(const std::string& text, const Bytes& aad,
                  const Bytes& counter = {0x00, 0x00, 0x01, 0x2C}) {
    // The title followed by the counter forms the 12-byte IV, as in the library's frames; the
    // default counter 00 00 01 2C is 300.
    const Bytes title = {'-', 'N', 'o', 'r', 'v', 'e', 'x', '-'};
    Bytes iv = title;
    iv.insert(iv.end(), counter.begin(), counter.end());
    const krypta_test::GcmResult sealed =
        krypta_test::RunGcm(false, kKey, iv, aad, Bytes(text.begin(), text.end()));
    const size_t length = text.size() + 17;
    Bytes f = {0xDB, 0x08};
    f.insert(f.end(), title.begin(), title.end());
    // The length bytes are derived as text + 17, big-endian, e.g. 0 and 20 for a 3-byte text.
    f.insert(f.end(),
             {0x82, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length), 0x30});
    f.insert(f.end(), counter.begin(), counter.end());
    f.insert(f.end(), sealed.output.begin(), sealed.output.end());
    // Only the first 12 of the 16 tag bytes go into the frame.
    f.insert(f.end(), sealed.tag.begin(), sealed.tag.begin() + 12);
    return f;
}

TEST(KryptaCheckTag, TellsTheAadATagCoversAndLeavesTheFrameAsItWas) {
    Bytes lux_aad = {0x30};
    lux_aad.insert(lux_aad.end(), kLuxAk.begin(), kLuxAk.end());
    const std::string text(700, 'x');  // more than one piece of the check's scratch buffer
    // Frames sealed with no AAD pass a check with no AAD but fail one with the 17-byte Lux AAD,
    // fail the ordinary decryptor, and are left unchanged.
    for (const Bytes& frame : {SealedFrame(text, {}), SealedFrame("", {})}) {
        GuardedFrame buffer(frame);
        const Bytes before = buffer.All();
        EXPECT_EQ(KRYPTA_check_tag(kKey.data(), nullptr, 0, buffer.data()), LUX_DECRYPT_SUCCESS);
        EXPECT_EQ(KRYPTA_check_tag(kKey.data(), lux_aad.data(), 17, buffer.data()),
                  LUX_DECRYPT_FAIL);
        EXPECT_EQ(KRYPTA_decrypt_frame(kKey.data(), Bytes(frame).data()), LUX_DECRYPT_FAIL);
        EXPECT_EQ(buffer.All(), before);
    }
    // A frame of the usual kind: right with its AAD only, whichever way it is given.
    const Bytes usual = Encrypt(Scheme::kLux, text);
    // With the Lux AAD and the same counter, SealedFrame rebuilds the library's frame byte for
    // byte.
    EXPECT_EQ(usual, SealedFrame(text, lux_aad, Bytes(usual.begin() + 14, usual.begin() + 18)));
    GuardedFrame buffer(usual);
    const Bytes before = buffer.All();
    EXPECT_EQ(KRYPTA_check_tag(kKey.data(), lux_aad.data(), 17, buffer.data()),
              LUX_DECRYPT_SUCCESS);
    EXPECT_EQ(KRYPTA_check_tag(kKey.data(), nullptr, 0, buffer.data()), LUX_DECRYPT_FAIL);
    // Passing only 16 of the 17 AAD bytes fails, so the tag covers all 17.
    EXPECT_EQ(KRYPTA_check_tag(kKey.data(), lux_aad.data(), 16, buffer.data()), LUX_DECRYPT_FAIL);
    // kAk used as the decryption key fails.
    EXPECT_EQ(KRYPTA_check_tag(kAk.data(), lux_aad.data(), 17, buffer.data()), LUX_DECRYPT_FAIL);
    EXPECT_EQ(buffer.All(), before);
    // One byte each in the title (2), the counter (17), the first ciphertext byte (18) and the
    // last tag byte; each flip must fail.
    for (size_t at : {size_t{2}, size_t{17}, size_t{18}, usual.size() - 1}) {
        GuardedFrame changed(usual);
        changed.data()[at] ^= 0x01;
        EXPECT_EQ(KRYPTA_check_tag(kKey.data(), lux_aad.data(), 17, changed.data()),
                  LUX_DECRYPT_FAIL)
            << "byte " << at;
    }
}

TEST(KryptaCheckTag, RefusesWhatTheDecryptFunctionsRefuse) {
    const Bytes frame = SealedFrame("0-0:96.1.1(4B38)", {});
    // The same kind of out-of-range length fields that the decrypt functions refuse.
    for (unsigned length : {0u, 16u, 4084u, 0xFFFFu}) {
        GuardedFrame buffer(frame);
        buffer.data()[11] = static_cast<uint8_t>(length >> 8);
        buffer.data()[12] = static_cast<uint8_t>(length);
        EXPECT_EQ(KRYPTA_check_tag(kKey.data(), nullptr, 0, buffer.data()), LUX_DECRYPT_FAIL)
            << "L = " << length;
        EXPECT_TRUE(buffer.GuardsIntact());
    }
    GuardedFrame buffer(frame);
    // A null key, a null frame, or an AAD length of 5 with a null AAD pointer is refused.
    EXPECT_EQ(KRYPTA_check_tag(nullptr, nullptr, 0, buffer.data()), LUX_DECRYPT_FAIL);
    EXPECT_EQ(KRYPTA_check_tag(kKey.data(), nullptr, 0, nullptr), LUX_DECRYPT_FAIL);
    EXPECT_EQ(KRYPTA_check_tag(kKey.data(), nullptr, 5, buffer.data()), LUX_DECRYPT_FAIL);
}

TEST(KryptaFrame, EncryptsTextsUpTo8162BytesAndBuildsNothingForLongerOnesOrNullPointers) {
    // 8162 + 30 = 8192 bytes of frame, and a length field of 8162 + 17 = 8179.
    const std::string longest(8162, 'x');
    const Bytes full = Encrypt(Scheme::kLux, longest);
    ASSERT_EQ(full.size(), 8192u);
    EXPECT_EQ(full[11] << 8 | full[12], 8179);

    const std::string too_long(8163, 'x');
    // One byte more, or a null text, key or AK, returns 0 from either encryptor.
    EXPECT_EQ(KRYPTA_encrypt(kKey.data(), too_long.c_str()), 0);
    EXPECT_EQ(SAGEMCOM_encrypt(kKey.data(), kAk.data(), too_long.c_str()), 0);
    EXPECT_EQ(KRYPTA_encrypt(kKey.data(), nullptr), 0);
    EXPECT_EQ(KRYPTA_encrypt(nullptr, "abc"), 0);
    EXPECT_EQ(SAGEMCOM_encrypt(kKey.data(), nullptr, "abc"), 0);
    // Nothing was built: buffer, length and counter are those of the last frame.
    const uint8_t* buffer = KRYPTA_encrypt_get_encrypted_frame();
    ASSERT_EQ(KRYPTA_encrypt_get_encrypted_length(), 8192);
    EXPECT_EQ(Bytes(buffer, buffer + 8192), full);

    // The failed Sagemcom calls left no authentication key behind.
    const Bytes next = Encrypt(Scheme::kLux, "next");
    // The counter moves on by exactly one from the full frame, so the refused calls used no
    // counter values.
    EXPECT_EQ(CounterOf(next), CounterOf(full) + 1);
    GuardedFrame frame(next);
    // The Lux frame still decrypts with its fixed AAD, so the refused SAGEMCOM_ calls left no AK
    // in effect.
    EXPECT_EQ(Decrypt(Scheme::kLux, frame.data()), LUX_DECRYPT_SUCCESS);
}

TEST(KryptaFrame, DecryptsTheRecordedSagemcomFrameToATelegramWithAMatchingCrc) {
    const std::string base =
        test_data::Path("telegrams/dsmr_parser__sagemcom_t210_d_r_encrypted_test_frame");
    const std::string recorded = krypta_test::ReadFile(base + ".bin");
    const std::string keys = krypta_test::ReadFile(base + ".keys");
    // The keys file labels each key DK= or AK=, and the 32 hex digits after each label give 16 key
    // bytes.
    const Bytes dk = FromHex(keys.substr(keys.find("DK=") + 3, 32));
    const Bytes ak = FromHex(keys.substr(keys.find("AK=") + 3, 32));
    ASSERT_LE(recorded.size(), kFrameBuffer);

    GuardedFrame lux(Bytes(recorded.begin(), recorded.end()));
    // Under the Lux decryptor, whose AAD holds kLuxAk, the recorded frame must fail.
    EXPECT_EQ(KRYPTA_decrypt_frame(dk.data(), lux.data()), LUX_DECRYPT_FAIL);

    GuardedFrame buffer(Bytes(recorded.begin(), recorded.end()));
    ASSERT_EQ(SAGEMCOM_decrypt_frame(dk.data(), ak.data(), buffer.data()), LUX_DECRYPT_SUCCESS);
    EXPECT_TRUE(buffer.GuardsIntact());
    const std::string telegram(
        reinterpret_cast<const char*>(SAGEMCOM_decrypt_get_decrypted(buffer.data())));
    // The telegram is the frame minus its 30 bytes of framing.
    EXPECT_EQ(telegram.size(), recorded.size() - 30);

    ASSERT_EQ(telegram.front(), '/');
    const size_t bang = telegram.find('!');
    ASSERT_NE(bang, std::string::npos);
    ASSERT_GE(telegram.size(), bang + 5);
    // The CRC-16/ARC covers the telegram from '/' through '!' inclusive and is written as four hex
    // digits right after the '!'.
    const uint16_t crc = krypta_test::Crc16Arc(telegram.substr(0, bang + 1));
    EXPECT_EQ(std::stoul(telegram.substr(bang + 1, 4), nullptr, 16), crc) << telegram;
}

}  // namespace

// The library keeps the last key expanded: frames under changing keys, with a
// forgetting call (null key) between some, must each decrypt under their own
// key only.
TEST(KryptaFrame, KeptKeyFollowsEveryChangeOfKey) {
    const Bytes other = FromHex("F0E0D0C0B0A090807060504030201000");
    // Encrypting under other builds a frame that only that key opens.
    ASSERT_EQ(KRYPTA_encrypt(other.data(), "other"), 1);
    const Bytes other_frame(
        KRYPTA_encrypt_get_encrypted_frame(),
        KRYPTA_encrypt_get_encrypted_frame() + KRYPTA_encrypt_get_encrypted_length());
    const Bytes frame = Encrypt(Scheme::kLux, "mine");
    struct TStep {
        const Bytes* key;
        const Bytes* frame;
        bool forget_first;
        int32_t result;
    };
    // Steps alternate between the two keys in both orders, and the last two call the forgetting
    // step first; each frame must open only under its own key.
    const TStep steps[] = {
        {&kKey, &frame, false, LUX_DECRYPT_SUCCESS},
        {&kKey, &other_frame, false, LUX_DECRYPT_FAIL},
        {&other, &other_frame, false, LUX_DECRYPT_SUCCESS},
        {&other, &frame, false, LUX_DECRYPT_FAIL},
        {&kKey, &frame, false, LUX_DECRYPT_SUCCESS},
        {&kKey, &frame, true, LUX_DECRYPT_SUCCESS},
        {&other, &other_frame, true, LUX_DECRYPT_SUCCESS},
    };
    int n = 0;
    for (const TStep& s : steps) {
        SCOPED_TRACE(n++);
        if (s.forget_first) {
            // A null key with a null frame must fail; per the comment above it forgets the kept
            // key, and the next decryption must still succeed under the key it is given.
            EXPECT_EQ(KRYPTA_decrypt_frame(nullptr, nullptr), LUX_DECRYPT_FAIL);
        }
        GuardedFrame g(*s.frame);
        EXPECT_EQ(KRYPTA_decrypt_frame(s.key->data(), g.data()), s.result);
        if (s.result == LUX_DECRYPT_SUCCESS) {
            // A successful decryption must also give back the exact text of that frame.
            EXPECT_STREQ(reinterpret_cast<const char*>(KRYPTA_decrypt_get_decrypted(g.data())),
                         s.frame == &frame ? "mine" : "other");
        }
    }
}
