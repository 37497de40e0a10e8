// Encrypted input of the frame assembly: frames that libKRYPTA encrypts, fed
// through the USB and the radio paths in every way a link can cut them, and
// the real Sagemcom frame of the test data.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "decrypt/zt_aes_encryption.h"
#include "libkrypta/KRYPTA.h"
#include "links/frame_assembly.h"
#include "protocol/protocol_catalogue.h"
#include "record/p1_parsed_data.h"
#include "test_data.h"

namespace {

const std::string kDK = "0F1E2D3C4B5A69788796A5B4C3D2E1F0";
const std::string kAK = "A1B2C3D4E5F60718293A4B5C6D7E8F90";
const std::string kWrongDK = "0F1E2D3C4B5A69788796A5B4C3D2E1F1";

T_AES_Key_16 Key(const std::string& hex) {
    T_AES_Key_16 key{};
    EXPECT_TRUE(Convert_HEX_to_Byte_area(hex, key));
    return key;
}

// A frame of the given scheme as the bytes on the wire.
std::string Encrypt(T_encryptions type, const std::string& text, const std::string& dk = kDK) {
    const T_AES_Key_16 key = Key(dk);
    const T_AES_Key_16 auth = Key(kAK);
    if (type == Luxmetering_enctryption) {
        KRYPTA_encrypt(key.data(), text.c_str());
    } else {
        SAGEMCOM_encrypt(key.data(), auth.data(), text.c_str());
    }
    const auto* frame = reinterpret_cast<const char*>(KRYPTA_encrypt_get_encrypted_frame());
    return std::string(frame, KRYPTA_encrypt_get_encrypted_length());
}

const std::string kTextA = "/AAA5\r\n1-0:1.8.1(000001.000*kWh)\r\n!1234\r\n";
const std::string kTextB = "/BBB5\r\n1-0:1.8.1(000002.000*kWh)\r\n!5678\r\n";
const std::string kTextC = "/CCC5\r\n1-0:1.8.1(000003.000*kWh)\r\n!9ABC\r\n";

// Bytes between frames as a link sees them: line noise with start bytes that
// do not begin a frame.
const std::string kNoise = std::string("\x00\xDB\x07\r\nxyz\xDB\xDB", 10);

enum class TPath { Usb, Radio };

struct PathCase {
    const char* name;
    TPath path;
    T_encryptions type;
};

void PrintTo(const PathCase& c, std::ostream* os) {
    *os << c.name;
}

// What one chunk did, the same for both paths.
struct Step {
    bool delivered = false;
    bool dropped = false;
    std::string status_text;
};

class EncryptedPaths : public ::testing::TestWithParam<PathCase> {
  protected:
    void SetUp() override {
        const TKey_check_result r = keys_.On_Check_Keys(kAK, kDK);
        ASSERT_TRUE(r.ak_accepted && r.dk_accepted);
    }

    std::string Frame(const std::string& text, const std::string& dk = kDK) {
        return Encrypt(GetParam().type, text, dk);
    }

    Step Feed(std::string_view chunk) {
        if (GetParam().path == TPath::Usb) {
            TP1_parsed_data rec;
            const TUsbChunkResult r = fa_.Usb_chunk(chunk, GetParam().type, true, rec, keys_);
            // Encrypted input never asks for a purge.
            EXPECT_FALSE(r.purge_usb_rx);
            return {r.delivered, r.dropped, r.status_text};
        }
        const TRadioChunkResult r = fa_.Radio_chunk(chunk, GetParam().type, keys_);
        EXPECT_TRUE(r.Memo1_changed);
        return {r.delivered, r.dropped, r.status_text};
    }

    // Feeds the chunks, consuming each telegram at once; returns what each
    // chunk delivered ("-" for nothing).
    std::vector<std::string> FeedAll(const std::vector<std::string>& chunks) {
        std::vector<std::string> out;
        for (const std::string& c : chunks) {
            const Step s = Feed(c);
            EXPECT_EQ(s.delivered, fa_.P1_frame_ready);
            out.push_back(s.delivered ? fa_.gs2 : "-");
            fa_.Telegram_consumed();
        }
        return out;
    }

    ZT_AES_Encryption keys_;
    TFrameAssembly fa_{[](bool) { return 0.0; }};
};

TEST_P(EncryptedPaths, FrameSplitAtAnyByteIsDeliveredWithItsLastByte) {
    const std::string frame = Frame(kTextA);
    for (std::size_t cut = 1; cut < frame.size(); ++cut) {
        SCOPED_TRACE(cut);
        EXPECT_EQ(FeedAll({frame.substr(0, cut), frame.substr(cut)}),
                  (std::vector<std::string>{"-", kTextA}));
    }
    // Byte by byte, with noise around it.
    std::vector<std::string> bytes;
    for (char c : kNoise + frame + kNoise) bytes.emplace_back(1, c);
    const std::vector<std::string> got = FeedAll(bytes);
    const std::size_t last = kNoise.size() + frame.size() - 1;
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], i == last ? kTextA : "-") << i;
}

TEST_P(EncryptedPaths, SecondFrameOfOneChunkReplacesTheFirst) {
    const std::string both = Frame(kTextA) + kNoise + Frame(kTextB);
    EXPECT_EQ(FeedAll({both}), std::vector<std::string>{kTextB});
}

TEST_P(EncryptedPaths, FrameArrivingWhileATelegramWaitsIsDroppedAndTheNextIsRead) {
    const Step a = Feed(Frame(kTextA));
    ASSERT_TRUE(a.delivered);
    const Step b = Feed(Frame(kTextB));
    EXPECT_FALSE(b.delivered);
    EXPECT_TRUE(b.dropped);
    EXPECT_EQ(fa_.gs2, kTextA);
    fa_.Telegram_consumed();
    EXPECT_EQ(FeedAll({Frame(kTextC)}), std::vector<std::string>{kTextC});
}

// A frame begun before the drop cannot take the bytes after it as its rest:
// the frame that follows the drop is read whole, not lost to a failed tag.
TEST_P(EncryptedPaths, FrameCutByADropDoesNotSwallowTheNextFrame) {
    const std::string b = Frame(kTextB);
    ASSERT_TRUE(Feed(Frame(kTextA) + b.substr(0, b.size() / 2)).delivered);
    EXPECT_TRUE(Feed(b.substr(b.size() / 2)).dropped);
    fa_.Telegram_consumed();
    const std::string c = Frame(kTextC);
    EXPECT_EQ(FeedAll({c.substr(0, 20), c.substr(20)}), (std::vector<std::string>{"-", kTextC}));
}

TEST_P(EncryptedPaths, FailedTagHandsOverAnEmptyTelegramAndReadingGoesOn) {
    std::string damaged = Frame(kTextB);
    damaged[DATA_START_POS + 3] ^= 0x01;
    EXPECT_EQ(FeedAll({Frame(kTextA, kWrongDK), damaged, Frame(kTextC)}),
              (std::vector<std::string>{"", "", kTextC}));
}

// The window's view of the last frame hears of every frame a chunk path
// finds, a failed one and one that a later frame of the same chunk replaces
// included; a dropped chunk finds none.
TEST_P(EncryptedPaths, EveryFoundFrameIsToldWhetherItDecrypted) {
    std::vector<std::pair<bool, std::size_t>> seen;  // decrypted, size
    fa_.Frame_seen = [&](const TEncryptedFrame& f) {
        EXPECT_EQ(f.frame.size(), f.frame_size);
        seen.emplace_back(f.decrypted, f.frame_size);
    };
    const std::string a = Frame(kTextA, kWrongDK), b = Frame(kTextB), c = Frame(kTextC);
    FeedAll({a, b + kNoise + c.substr(0, 7), c.substr(7)});
    ASSERT_TRUE(Feed(b).delivered);
    EXPECT_TRUE(Feed(a).dropped);
    EXPECT_EQ(seen, (std::vector<std::pair<bool, std::size_t>>{
                        {false, a.size()}, {true, b.size()}, {true, c.size()}, {true, b.size()}}));
}

TEST_P(EncryptedPaths, StatusPanelShowsTheFrameSize) {
    const std::string frame = Frame(kTextA);
    const Step first = Feed(frame.substr(0, 10));
    EXPECT_EQ(first.status_text, "Frame size = 10");
    const Step second = Feed(frame.substr(10));
    // The USB path counts the chunk, the radio path what it has gathered.
    const std::size_t shown = GetParam().path == TPath::Usb ? frame.size() - 10 : frame.size();
    EXPECT_EQ(second.status_text, "Frame size = " + std::to_string(shown));
    // A dropped chunk is still counted (the radio path emptied what it had
    // gathered at the frame).
    const Step dropped = Feed("xyz");
    EXPECT_TRUE(dropped.dropped);
    EXPECT_EQ(dropped.status_text, "Frame size = 3");
}

INSTANTIATE_TEST_SUITE_P(
    Links, EncryptedPaths,
    ::testing::Values(PathCase{"UsbSagemcom", TPath::Usb, Sagemcom_encryption},
                      PathCase{"UsbLuxmetering", TPath::Usb, Luxmetering_enctryption},
                      PathCase{"RadioSagemcom", TPath::Radio, Sagemcom_encryption},
                      PathCase{"RadioLuxmetering", TPath::Radio, Luxmetering_enctryption}),
    [](const auto& info) { return std::string(info.param.name); });

class EncryptedAssembly : public ::testing::Test {
  protected:
    void SetUp() override {
        const TKey_check_result r = keys_.On_Check_Keys(kAK, kDK);
        ASSERT_TRUE(r.ak_accepted && r.dk_accepted);
    }
    ZT_AES_Encryption keys_;
    TFrameAssembly fa_{[](bool) { return 0.0; }};
};

TEST_F(EncryptedAssembly, FeedHandsOnEveryFrameWithTitleAndCounterInAnyChunking) {
    const std::string a = Encrypt(Sagemcom_encryption, kTextA);
    std::string wrong = Encrypt(Sagemcom_encryption, kTextB, kWrongDK);
    const std::string c = Encrypt(Sagemcom_encryption, kTextC);
    const std::string stream = kNoise + a + a + kNoise + wrong + c;

    struct Seen {
        std::string title;
        std::uint32_t counter;
        bool decrypted;
        std::string telegram;
        bool operator==(const Seen&) const = default;
    };
    const auto counter_of = [](const std::string& f) {
        std::uint32_t n = 0;
        for (std::size_t i = 0; i < 4; ++i)
            n = n << 8 | static_cast<std::uint8_t>(f[FRAME_CNT_POS + i]);
        return n;
    };
    const std::vector<Seen> expected{{"-Norvex-", counter_of(a), true, kTextA},
                                     {"-Norvex-", counter_of(a), true, kTextA},
                                     {"-Norvex-", counter_of(wrong), false, ""},
                                     {"-Norvex-", counter_of(c), true, kTextC}};
    for (std::size_t chunk : {1u, 7u, 64u, 100000u}) {
        SCOPED_TRACE(chunk);
        TFrameAssembly fa([](bool) { return 0.0; });
        std::vector<Seen> seen;
        for (std::size_t i = 0; i < stream.size(); i += chunk) {
            fa.Encrypted_feed(
                std::string_view(stream).substr(i, chunk), Sagemcom_encryption, keys_,
                [&](const TEncryptedFrame& f) {
                    EXPECT_EQ(f.frame_size, kTextA.size() + 30);
                    seen.push_back({std::string(f.system_title.begin(), f.system_title.end()),
                                    f.frame_counter, f.decrypted, std::string(f.telegram)});
                });
        }
        EXPECT_EQ(seen, expected);
        // Nothing of a frame is left waiting in the reader.
        EXPECT_EQ(fa.lux_parser.lux_parse_frame_ptr(), 0);
    }
}

// The Luxmetering decryption takes the library's fixed authentication key
// whatever the key store holds as AK; a Sagemcom frame built with another AK
// does not pass it.
TEST_F(EncryptedAssembly, EachTypeDecryptsWithItsOwnAuthenticationKey) {
    TP1_parsed_data rec;
    fa_.Usb_chunk(Encrypt(Sagemcom_encryption, kTextA), Luxmetering_enctryption, true, rec, keys_);
    EXPECT_TRUE(fa_.P1_frame_ready);
    EXPECT_EQ(fa_.gs2, "");
    fa_.Telegram_consumed();
    fa_.Usb_chunk(Encrypt(Luxmetering_enctryption, kTextB), Luxmetering_enctryption, true, rec,
                  keys_);
    EXPECT_EQ(fa_.gs2, kTextB);
}

TEST_F(EncryptedAssembly, PlainTypeTakesThePlainPaths) {
    TP1_parsed_data rec;
    const TUsbChunkResult usb = fa_.Usb_chunk("x/T!1234\r\n", no_enctryption, true, rec, keys_);
    EXPECT_TRUE(usb.delivered && usb.purge_usb_rx);
    EXPECT_EQ(fa_.gs2, "/T!1234\r\n");
    fa_.Telegram_consumed();
    const TRadioChunkResult radio = fa_.Radio_chunk("/R!1234\r\nx", no_enctryption, keys_);
    EXPECT_TRUE(radio.delivered);
    EXPECT_FALSE(radio.Memo1_changed);
    EXPECT_EQ(fa_.gs2, "/R!1234\r\n");
}

TEST_F(EncryptedAssembly, RadioShowsWhatItGatheredInHexAndEmptiesItAtAFrame) {
    const std::string frame = Encrypt(Sagemcom_encryption, kTextA);
    fa_.Radio_chunk(kNoise, Sagemcom_encryption, keys_);
    EXPECT_EQ(fa_.Memo1_text(), "00DB070D0A78797ADBDB");
    fa_.Radio_chunk(frame.substr(0, 5), Sagemcom_encryption, keys_);
    EXPECT_EQ(fa_.Memo1_text(),
              "00DB070D0A78797ADBDB" + UTILS_byte_string_to_HEX(frame.substr(0, 5)));
    const TRadioChunkResult r =
        fa_.Radio_chunk(frame.substr(5) + "\x01\x02", Sagemcom_encryption, keys_);
    EXPECT_TRUE(r.delivered);
    // The view shows everything up to the chunk that completed the frame; the
    // accumulator starts again after it.
    EXPECT_EQ(fa_.Memo1_text(), UTILS_byte_string_to_HEX(kNoise + frame + "\x01\x02"));
    EXPECT_EQ(fa_.P1_part_incomplete, "");
    fa_.Telegram_consumed();
    fa_.Radio_chunk("\xAB", Sagemcom_encryption, keys_);
    EXPECT_EQ(fa_.Memo1_text(), "AB");
}

TEST_F(EncryptedAssembly, RadioNoiseKeepsOnlyTheLastBytesAndAFrameAfterItIsFound) {
    std::string noise(1000, '\0');
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>(i * 7);
    TRadioChunkResult r;
    for (int i = 0; i < 100; ++i) {
        r = fa_.Radio_chunk(noise, Sagemcom_encryption, keys_);
        ASSERT_LE(fa_.P1_part_incomplete.size(), Radio_encrypted_accumulator_limit);
    }
    EXPECT_EQ(fa_.P1_part_incomplete.size(), Radio_encrypted_accumulator_limit);
    EXPECT_EQ(fa_.Memo1_text(),
              UTILS_byte_string_to_HEX(noise.substr(1000 - 192) + noise + noise + noise + noise +
                                       noise + noise + noise + noise));
    EXPECT_EQ(r.status_text, "Frame size = 8192");
    fa_.Radio_chunk(Encrypt(Sagemcom_encryption, kTextA), Sagemcom_encryption, keys_);
    EXPECT_EQ(fa_.gs2, kTextA);
}

std::map<std::string, std::string> Read_keys(const std::string& text) {
    std::map<std::string, std::string> keys;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto eq = line.find('=');
        if (eq != std::string::npos) keys[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return keys;
}

TEST(EncryptedAssemblyRealFrame, SagemcomMeterFrameIsDecryptedOnBothPaths) {
    const std::string base = "dsmr_parser__sagemcom_t210_d_r";
    const std::string frame = test_data::Telegram(base + "_encrypted_test_frame.bin");
    auto keys_text = Read_keys(test_data::Telegram(base + "_encrypted_test_frame.keys"));
    const std::string expected = test_data::Telegram(base + ".txt");
    ZT_AES_Encryption keys;
    const TKey_check_result r = keys.On_Check_Keys(keys_text["AK"], keys_text["DK"]);
    ASSERT_TRUE(r.ak_accepted && r.dk_accepted);

    TP1_parsed_data rec;
    TFrameAssembly usb([](bool) { return 0.0; });
    for (std::size_t i = 0; i < frame.size(); i += 64)
        usb.Usb_chunk(std::string_view(frame).substr(i, 64), Sagemcom_encryption, true, rec, keys);
    EXPECT_EQ(usb.gs2, expected);

    TFrameAssembly radio([](bool) { return 0.0; });
    for (std::size_t i = 0; i < frame.size(); i += 33)
        radio.Radio_chunk(std::string_view(frame).substr(i, 33), Sagemcom_encryption, keys);
    EXPECT_EQ(radio.gs2, expected);
}

}  // namespace
