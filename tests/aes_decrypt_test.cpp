// Decryption of found frames through the KRYPTA library: frames built by the
// library's own encryption, and a real Sagemcom frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "decrypt/zt_aes_encryption.h"
#include "decrypt/zt_lux_parser.h"
#include "libkrypta/KRYPTA.h"
#include "protocol/protocol_catalogue.h"
#include "test_data.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// kDK and kAK are the data and authentication keys that SetUp checks into the store. kOtherKey
// differs from kDK only in its final digit, so a frame encrypted with it cannot be decrypted under
// the stored key.
const std::string kDK = "0F1E2D3C4B5A69788796A5B4C3D2E1F0";
const std::string kAK = "A1B2C3D4E5F60718293A4B5C6D7E8F90";
const std::string kOtherKey = "0F1E2D3C4B5A69788796A5B4C3D2E1F1";

// Chooses both the library encryption that builds a frame and the store method that decrypts it.
// The parameterised suite runs every case under both values.
enum class TScheme { Luxmetering, Sagemcom };

// Converts a key text into its 16 bytes, starting from a zero-initialised key. A text the
// conversion refuses records a test failure, but the key is still returned.
T_AES_Key_16 Key(const std::string& hex) {
    T_AES_Key_16 key{};
    EXPECT_TRUE(Convert_HEX_to_Byte_area(hex, key));
    return key;
}

// The Luxmetering call takes only the data key, so ak matters only for the other scheme. Either
// way the frame is read back from the library's encrypted-frame accessors and copied into a vector
// the test owns.
Bytes Encrypt(TScheme scheme, const std::string& text, const std::string& dk = kDK,
              const std::string& ak = kAK) {
    const T_AES_Key_16 key = Key(dk);
    const T_AES_Key_16 auth = Key(ak);
    if (scheme == TScheme::Luxmetering) {
        EXPECT_EQ(KRYPTA_encrypt(key.data(), text.c_str()), 1);
    } else {
        EXPECT_EQ(SAGEMCOM_encrypt(key.data(), auth.data(), text.c_str()), 1);
    }
    const std::uint8_t* frame = KRYPTA_encrypt_get_encrypted_frame();
    return Bytes(frame, frame + KRYPTA_encrypt_get_encrypted_length());
}

// Reads the whole file as raw bytes. A missing file records a failure and yields an empty vector,
// which the later size assertions then reject.
Bytes Read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << "test data file missing or unreadable: " << path;
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The way the frame assembly does it: every byte through the reader, a found
// frame into the decryption buffer.
std::vector<Bytes> Found_frames(const Bytes& stream) {
    // Re-initialising the reader after each find lets one stream yield several frames. The tests
    // expect exactly one frame among the surrounding garbage.
    ZT_LUX_parser reader;
    reader.lux_parse_init();
    std::vector<Bytes> frames;
    for (std::uint8_t b : stream) {
        reader.lux_parse_byte(b);
        if (reader.Frame_found()) {
            frames.emplace_back(reader.Found_frame().begin(), reader.Found_frame().end());
            reader.lux_parse_init();
        }
    }
    return frames;
}

// Load_frame has to succeed before either decryption method runs. Decrypted_frame is read from the
// same store afterwards.
bool Decrypt(ZT_AES_Encryption& store, TScheme scheme, const Bytes& frame) {
    EXPECT_TRUE(store.Load_frame(frame));
    return scheme == TScheme::Luxmetering ? store.Decrypt_data_Luxmetering()
                                          : store.Decrypt_data_Sagamcom();
}

// Each test gets a fresh store. SetUp accepts both key texts through On_Check_Keys, which is the
// step that lets Check_Keys report true.
class AesDecrypt : public testing::TestWithParam<TScheme> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(store.On_Check_Keys(kAK, kDK).view.ak_indicator == kiGREEN);
        ASSERT_TRUE(store.Check_Keys());
    }
    ZT_AES_Encryption store;
};

TEST_P(AesDecrypt, ReturnsTheTelegramOfFramesFoundInTheStream) {
    const Bytes telegram_bytes =
        Read_file(test_data::Path("telegrams/dsmr_parser__sagemcom_t210_d_r.txt"));
    const std::string telegram(telegram_bytes.begin(), telegram_bytes.end());
    std::string latin1;
    // Collects every byte value from 1 to 255, to show that decrypted bytes come back unchanged
    // whatever their value.
    for (int c = 1; c < 256; ++c) latin1 += static_cast<char>(c);
    const std::string texts[] = {"abc", "", telegram, latin1, std::string(4066, 'x')};

    for (const auto& text : texts) {
        SCOPED_TRACE(text.size());
        const Bytes frame = Encrypt(GetParam(), text);
        // The garbage holds START_BYTE followed by a CR LF on both sides of the frame. The reader
        // therefore has to drop a false start and still report the real frame exactly once.
        const Bytes garbage{0x00, START_BYTE, 0x07, '\r', '\n'};
        Bytes stream = garbage;
        stream.insert(stream.end(), frame.begin(), frame.end());
        stream.insert(stream.end(), garbage.begin(), garbage.end());

        const auto frames = Found_frames(stream);
        ASSERT_EQ(frames.size(), 1u);
        ASSERT_TRUE(Decrypt(store, GetParam(), frames[0]));
        EXPECT_EQ(store.Decrypted_frame(), text);
    }
}

TEST_P(AesDecrypt, FailsCleanlyOnAWrongKeyOrAChangedFrame) {
    const std::string text = "/ISK5\\2M550T-1012\r\n\r\n1-3:0.2.8(50)\r\n!F46A\r\n";
    struct {
        std::string name;
        Bytes frame;
    } cases[] = {
        {"wrong_dk", Encrypt(GetParam(), text, kOtherKey)},
        {"title_changed", Encrypt(GetParam(), text)},
        {"counter_changed", Encrypt(GetParam(), text)},
        {"ciphertext_changed", Encrypt(GetParam(), text)},
        {"tag_changed", Encrypt(GetParam(), text)},
    };
    // Each copy gets one bit flipped in a different region: title, frame counter, ciphertext and
    // last byte. Every one of them must make decryption fail.
    cases[1].frame[TITLE_START_POS + 3] ^= 0x01;
    cases[2].frame[FRAME_CNT_POS + 3] ^= 0x80;
    cases[3].frame[DATA_START_POS + 5] ^= 0x10;
    cases[4].frame.back() ^= 0x01;

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A success just before must not be reported again as this frame's text.
        ASSERT_TRUE(Decrypt(store, GetParam(), Encrypt(GetParam(), "previous")));
        // A failed decryption must also leave Decrypted_frame empty, even right after a successful
        // one.
        EXPECT_FALSE(Decrypt(store, GetParam(), c.frame));
        EXPECT_EQ(store.Decrypted_frame(), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Schemes, AesDecrypt,
                         testing::Values(TScheme::Luxmetering, TScheme::Sagemcom),
                         [](const auto& info) {
                             // Names the instantiations after the scheme, so a failure report
                             // shows which decryption path broke.
                             return info.param == TScheme::Luxmetering ? "Luxmetering" : "Sagemcom";
                         });

TEST(AesDecryptSagemcom, FailsWithAWrongAuthenticationKeyEvenWithTheRightDK) {
    ZT_AES_Encryption store;
    // kOtherKey is a valid key text, so the check accepts it and Check_Keys passes. Only the
    // decryption itself can notice that it is the wrong authentication key.
    store.On_Check_Keys(kOtherKey, kDK);
    ASSERT_TRUE(store.Check_Keys());
    EXPECT_FALSE(Decrypt(store, TScheme::Sagemcom, Encrypt(TScheme::Sagemcom, "abc")));
    EXPECT_EQ(store.Decrypted_frame(), "");
}

// The protocol choice hands this constant to the key store; it has to be the key
// the library puts into every Luxmetering frame.
TEST(AesDecryptLuxmetering, FixedAuthenticationKeyIsTheLibrarys) {
    ZT_AES_Encryption store;
    store.On_Check_Keys(std::string(kLuxmetering_fixed_AK), kDK);
    ASSERT_TRUE(store.Check_Keys());
    // The Luxmetering frame is decrypted through the Sagamcom method, which authenticates with the
    // stored AK. Success therefore shows that kLuxmetering_fixed_AK is the key the library wrote
    // into the frame.
    EXPECT_TRUE(Decrypt(store, TScheme::Sagemcom, Encrypt(TScheme::Luxmetering, "lux")));
    EXPECT_EQ(store.Decrypted_frame(), "lux");
}

TEST(AesDecryptSagemcom, DecryptsTheRealMeterFrame) {
    const std::string base =
        test_data::Path("telegrams/dsmr_parser__sagemcom_t210_d_r_encrypted_test_frame");
    std::map<std::string, std::string> keys;
    std::ifstream key_file(base + ".keys");
    EXPECT_TRUE(key_file) << "test data file missing or unreadable: " << base << ".keys";
    // The .keys file holds name=value lines. Exactly two entries, AK and DK, are expected.
    for (std::string line; std::getline(key_file, line);) {
        // Strips a CR left by CR LF line endings, so the key text has no trailing character that
        // the check would refuse.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto eq = line.find('=');
        // Lines without '=' are skipped. A repeated name overwrites the earlier value, and the
        // size check then still sees two entries.
        if (eq != std::string::npos) keys[line.substr(0, eq)] = line.substr(eq + 1);
    }
    ASSERT_EQ(keys.size(), 2u);
    const Bytes expected_bytes =
        Read_file(test_data::Path("telegrams/dsmr_parser__sagemcom_t210_d_r.txt"));
    const std::string expected(expected_bytes.begin(), expected_bytes.end());

    ZT_AES_Encryption store;
    const TKey_check_result r = store.On_Check_Keys(keys["AK"], keys["DK"]);
    ASSERT_TRUE(r.ak_accepted && r.dk_accepted);
    ASSERT_TRUE(store.Check_Keys());

    // The recorded meter stream must contain exactly one frame that the reader finds.
    const auto frames = Found_frames(Read_file(base + ".bin"));
    ASSERT_EQ(frames.size(), 1u);
    ASSERT_TRUE(Decrypt(store, TScheme::Sagemcom, frames[0]));
    EXPECT_EQ(store.Decrypted_frame(), expected);
    EXPECT_EQ(store.Decrypted_frame().substr(0, 5), "/EST5");
}

// The library trusts the length field; the key store must not hand it one that
// runs past the buffer or leaves no room for the tag.
TEST(AesDecrypt, RefusesFramesWithAnUnusableLengthField) {
    ZT_AES_Encryption store;
    store.On_Check_Keys(kAK, kDK);
    const Bytes good = Encrypt(TScheme::Sagemcom, "abc");
    // Each length is written into an otherwise valid frame, and both decryption methods must
    // refuse it.
    for (std::uint16_t length : {0, 16, 4084, 0xFFFF}) {
        SCOPED_TRACE(length);
        Bytes frame = good;
        // The length field is two bytes, high byte first. For example, 4084 is 0x0FF4, so 0x0F
        // goes to ENC_LENGTH_POS and 0xF4 to the byte after it.
        frame[ENC_LENGTH_POS] = static_cast<std::uint8_t>(length >> 8);
        frame[ENC_LENGTH_POS + 1] = static_cast<std::uint8_t>(length);
        EXPECT_FALSE(Decrypt(store, TScheme::Luxmetering, frame));
        EXPECT_FALSE(Decrypt(store, TScheme::Sagemcom, frame));
        EXPECT_EQ(store.Decrypted_frame(), "");
    }
    // A frame one byte larger than ENCRYPTION_BUFFER_SIZE is refused at loading, before any
    // decryption.
    EXPECT_FALSE(store.Load_frame(Bytes(ENCRYPTION_BUFFER_SIZE + 1, 0)));
}

}  // namespace

// Loading clears only what earlier frames and decryptions changed; the
// buffer must still hold nothing but the new frame, whatever came before.
TEST(AesDecrypt, LoadingAFrameLeavesNoTraceOfEarlierOnes) {
    ZT_AES_Encryption store;
    store.On_Check_Keys(kAK, kDK);
    ASSERT_TRUE(store.Check_Keys());
    const Bytes small = Encrypt(TScheme::Luxmetering, "short");
    // True when every buffer byte from `from` up to AES_buffer_size is zero. Bytes past
    // AES_buffer_size are not examined.
    const auto rest_is_zero = [&](std::size_t from) {
        const auto& buffer = store.encryption_result_bytes();
        return std::all_of(buffer.begin() + static_cast<std::ptrdiff_t>(from),
                           buffer.begin() + AES_buffer_size, [](std::uint8_t b) { return b == 0; });
    };

    // A 2000-character text fills far more of the buffer than "short" does. Any leftover bytes
    // would therefore show past small.size().
    ASSERT_TRUE(Decrypt(store, TScheme::Luxmetering,
                        Encrypt(TScheme::Luxmetering, std::string(2000, 'x'))));
    ASSERT_TRUE(Decrypt(store, TScheme::Luxmetering, small));
    EXPECT_EQ(store.Decrypted_frame(), "short");
    EXPECT_TRUE(rest_is_zero(small.size()));

    // A length field running past the loaded bytes: the library writes up to
    // the frame it gives (here the tag check fails after decrypting in place).
    Bytes longer = small;
    // Setting the high length byte to 0x0F makes the field claim far more bytes than the frame
    // holds.
    longer[ENC_LENGTH_POS] = 0x0F;
    EXPECT_FALSE(Decrypt(store, TScheme::Luxmetering, longer));
    // Reloading the short frame must clear whatever the failed in-place decryption wrote past it.
    ASSERT_TRUE(store.Load_frame(small));
    EXPECT_TRUE(rest_is_zero(small.size()));

    // Bytes written through the buffer reference are cleared too; the last
    // byte lies outside the cleared area, as it always has.
    store.encryption_result_bytes().fill(0xAA);
    store.Init_encryption_buffers();
    EXPECT_TRUE(rest_is_zero(0));
    EXPECT_EQ(store.encryption_result_bytes().back(), 0xAA);
    EXPECT_EQ(store.Decrypted_frame(), "");
}
