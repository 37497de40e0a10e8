// AES-128 and GHASH on AES-NI and PCLMULQDQ against the byte-oriented code they
// stand in for: the same bytes and the same tags for every vector, random message
// and frame, whatever pieces the text and the AAD come in.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <utility>

#include "KRYPTA.h"
#include "aes.h"
#include "aesni.h"
#include "gcm128.h"
#include "krypta_gcm_support.h"
#include "krypta_test_support.h"
#include "luxdecrypt.h"
#include "luxencrypt.h"

using krypta_test::Bytes;
using krypta_test::GcmResult;
using krypta_test::RunGcm;

namespace {

// Re-read by krypta_accel_select_from_environment: unset, empty or "0" keeps the accelerated code
// where supported, and any other value selects the portable code.
constexpr char kForcePortable[] = "KRYPTA_FORCE_PORTABLE";

// Equality compares only the output bytes and the tag, which is all the comparisons below need.
bool operator==(const GcmResult& a, const GcmResult& b) {
    return a.output == b.output && a.tag == b.tag;
}

class KryptaAccel : public testing::Test {
  protected:
    void SetUp() override {
        // Without the instructions there is nothing to compare, so every test of this fixture is
        // skipped on such processors.
        if (!krypta_accel_supported()) {
            GTEST_SKIP() << "this processor lacks AES-NI, PCLMULQDQ or SSSE3: "
                            "there is no accelerated code to compare";
        }
    }
    // Tests switch codes with krypta_accel_select, a process-wide setting; re-reading the
    // environment afterwards gives later tests the choice the variable asks for.
    void TearDown() override { krypta_accel_select_from_environment(); }

    // Runs f with the portable code selected. Because the selection is global, a Portable call and
    // an Accelerated call must never run at the same time.
    template <typename F>
    static auto Portable(F f) {
        krypta_accel_select(0);
        return f();
    }
    template <typename F>
    static auto Accelerated(F f) {
        // Must report 1, since SetUp already skipped processors that lack the instructions.
        EXPECT_EQ(krypta_accel_select(1), 1);
        return f();
    }

    // Draws from the fixture's fixed-seed generator, so a failing key or text comes back on every
    // run.
    Bytes RandomBytes(size_t n) {
        Bytes b(n);
        for (auto& x : b) x = static_cast<uint8_t>(rng_());
        return b;
    }
    // Ascending cut positions inside n bytes: short and long pieces mixed.
    std::vector<size_t> RandomCuts(size_t n) {
        // Each step moves ahead by 0 to 39 or 0 to 699 bytes, chosen at random, so there are
        // empty, short and many-block pieces; n = 0 gives no cuts.
        std::vector<size_t> cuts;
        for (size_t at = 0; n > 0;) {
            at += rng_() % (rng_() % 2 ? 40 : 700);
            if (at >= n) break;
            cuts.push_back(at);
        }
        return cuts;
    }

    std::mt19937 rng_{20260402};
};

TEST(KryptaAccelChoice, UsesTheInstructionsUnlessTheEnvironmentAsksForThePortableCode) {
    // The variable as it was at process start decides what krypta_accel_active reports before this
    // test selects anything.
    const char* at_load = std::getenv(kForcePortable);
    const std::string saved = at_load ? at_load : "";
    const int supported = krypta_accel_supported();
    const bool forced = at_load && saved != "" && saved != "0";
    EXPECT_EQ(krypta_accel_active(), forced ? 0 : supported) << "choice made at load";

    struct {
        const char* value;
        int active;
    } cases[] = {{nullptr, supported}, {"", supported}, {"0", supported}, {"1", 0}, {"yes", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? std::string("\"") + c.value + "\"" : "unset");
        if (c.value) {
            setenv(kForcePortable, c.value, 1);
        } else {
            unsetenv(kForcePortable);
        }
        EXPECT_EQ(krypta_accel_select_from_environment(), c.active);
        EXPECT_EQ(krypta_accel_active(), c.active);
    }
    // An explicit selection ignores the environment: 0 always gives the portable code, and 1 gives
    // the accelerated code only where it is supported.
    EXPECT_EQ(krypta_accel_select(0), 0);
    EXPECT_EQ(krypta_accel_select(1), supported);

    // The variable and the selection are put back as they were at load, so tests that run later in
    // this process see the same choice.
    if (at_load) {
        setenv(kForcePortable, saved.c_str(), 1);
    } else {
        unsetenv(kForcePortable);
    }
    krypta_accel_select_from_environment();
}

TEST_F(KryptaAccel, ExpandsKeysAndEncryptsBlocksAsThePortableCode) {
    // All-zero and all-one keys plus 1000 random ones; for each, the whole expanded schedule and
    // one encrypted block must match.
    std::vector<Bytes> keys = {Bytes(16, 0x00), Bytes(16, 0xFF)};
    for (int i = 0; i < 1000; ++i) keys.push_back(RandomBytes(16));
    for (const Bytes& key : keys) {
        const Bytes block = RandomBytes(16);
        auto run = [&] {
            std::array<uint8_t, AES_SCHEDULE_SIZE> schedule;
            aes_expand_key(key.data(), schedule.data());
            Bytes out = block;
            aes_encr(out.data(), schedule.data());
            return std::make_pair(schedule, out);
        };
        // std::pair and std::array compare element by element, so any differing byte in the
        // schedule or the block fails, and the key is printed.
        ASSERT_EQ(Portable(run), Accelerated(run)) << testing::PrintToString(key);
    }
}

TEST_F(KryptaAccel, GivesThePortableBytesForEveryVectorCutAtEveryPoint) {
    struct Case {
        std::string name;
        Bytes key, iv, aad, plain, cipher;
    };
    std::vector<Case> cases;
    for (bool iv96 : {true, false}) {
        for (const auto& c : krypta_test::WycheproofCases(iv96)) {
            // Vectors with an empty IV are skipped, since GCM needs an IV.
            if (c.iv.empty()) continue;  // no GCM message without IV
            cases.push_back({"tcId " + std::to_string(c.id), c.key, c.iv, c.aad, c.msg, c.ct});
        }
    }
    int published_cases = 0;
    for (auto& c : krypta_test::ReadGcmReferenceCases()) {
        // Only reference records that carry a key field K become cases.
        if (!c.count("K")) continue;
        cases.push_back(
            {"published case " + std::to_string(++published_cases), c["K"], c["IV"], c["A"], c["P"], c["C"]});
    }
    // Keeps the test from passing when the vector sources give almost nothing.
    ASSERT_GT(cases.size(), 100u);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool decrypt : {false, true}) {
            const Bytes& input = decrypt ? c.cipher : c.plain;
            // The reference runs in one piece. Then every cut of the text, and separately every
            // cut of the AAD, must give the same output and tag.
            const GcmResult ref =
                Portable([&] { return RunGcm(decrypt, c.key, c.iv, c.aad, input); });
            // cut runs up to input.size() inclusive, so the cuts that leave an empty first or last
            // piece are included.
            for (size_t cut = 0; cut <= input.size(); ++cut) {
                const GcmResult got =
                    Accelerated([&] { return RunGcm(decrypt, c.key, c.iv, c.aad, input, {cut}); });
                EXPECT_TRUE(got == ref)
                    << (decrypt ? "decryption" : "encryption") << ", text cut at " << cut;
            }
            for (size_t cut = 0; cut <= c.aad.size(); ++cut) {
                const GcmResult got = Accelerated(
                    [&] { return RunGcm(decrypt, c.key, c.iv, c.aad, input, {}, {cut}); });
                EXPECT_TRUE(got == ref)
                    << (decrypt ? "decryption" : "encryption") << ", AAD cut at " << cut;
            }
        }
    }
}

TEST_F(KryptaAccel, GivesThePortableBytesForRandomMessagesInRandomPieces) {
    for (int round = 0; round < 400; ++round) {
        const Bytes key = RandomBytes(16);
        // Every fourth round uses an IV of 1 to 40 bytes instead of 12, which GCM turns into the
        // first counter block through GHASH rather than by appending a counter.
        const Bytes iv = RandomBytes(round % 4 == 3 ? 1 + rng_() % 40 : 12);
        const Bytes aad = RandomBytes(rng_() % 41);
        // Every length of the last partial block first, then up to 5000 bytes.
        const Bytes text = RandomBytes(round < 40 ? round : rng_() % 5001);
        SCOPED_TRACE("round " + std::to_string(round) + ": " + std::to_string(text.size()) +
                     " bytes, IV " + std::to_string(iv.size()) + ", AAD " +
                     std::to_string(aad.size()));

        // The portable code seals in one piece, and the accelerated code must give the same bytes
        // and tag from random pieces of both text and AAD.
        const GcmResult sealed = Portable([&] { return RunGcm(false, key, iv, aad, text); });
        const GcmResult sealed_fast = Accelerated([&] {
            return RunGcm(false, key, iv, aad, text, RandomCuts(text.size()),
                          RandomCuts(aad.size()));
        });
        ASSERT_TRUE(sealed_fast == sealed);

        // Decrypting, once as sealed and once with a flipped bit: both codes
        // compute the same tag, so they accept and reject the same messages.
        Bytes changed = sealed.output;
        // An empty text has no byte to flip, so then both decryption inputs below are the
        // unchanged sealed output.
        if (!changed.empty())
            changed[rng_() % changed.size()] ^= static_cast<uint8_t>(1 << rng_() % 8);
        for (const Bytes* input : {&sealed.output, static_cast<const Bytes*>(&changed)}) {
            const GcmResult ref = Portable([&] {
                return RunGcm(true, key, iv, aad, *input, RandomCuts(text.size()),
                              RandomCuts(aad.size()));
            });
            const GcmResult got = Accelerated([&] {
                return RunGcm(true, key, iv, aad, *input, RandomCuts(text.size()),
                              RandomCuts(aad.size()));
            });
            ASSERT_TRUE(got == ref);
            // The recomputed tag equals the sealing tag exactly when the input is unchanged; with
            // an empty text both inputs are unchanged and both match.
            EXPECT_EQ(got.tag == sealed.tag, *input == sealed.output);
        }
        // Decrypting the sealed output in one piece must give back the original text.
        EXPECT_EQ(Portable([&] { return RunGcm(true, key, iv, aad, sealed.output); }).output, text);
    }
}

TEST_F(KryptaAccel, WrapsTheBlockCounterWithinItsLast32BitsAsThePortableCode) {
    // A counter block near the wrap, as an IV of another length than 12 bytes
    // can give: the 32-bit counter wraps, the bytes before it stay.
    const Bytes key = RandomBytes(16), iv = RandomBytes(12), text = RandomBytes(40 * 16 + 5);
    // Start values just below the wrap, at the maximum, and where a carry crosses into the top
    // byte or sets the top bit. The 41 blocks encrypted from the first two cross the wrap.
    for (uint32_t start : {0xFFFFFFF0u, 0xFFFFFFFFu, 0x00FFFFFFu, 0x7FFFFFFEu}) {
        SCOPED_TRACE(start);
        auto run = [&] {
            uint8_t schedule[AES_SCHEDULE_SIZE];
            aes_expand_key(key.data(), schedule);
            gcm128_set_key_to_use(schedule);
            GCM128_CONTEXT ctx;
            CRYPTO_gcm128_init(&ctx);
            CRYPTO_gcm128_setiv_12bytes(&ctx, iv.data());
            for (int i = 0; i < 4; ++i)
                ctx.counter_block[12 + i] = static_cast<uint8_t>(start >> (24 - 8 * i));
            Bytes out(text.size());
            CRYPTO_gcm128_encrypt(&ctx, text.data(), out.data(), 3);
            // The first call takes 3 bytes, so the second starts in the middle of a block and must
            // carry on the keystream across the call.
            CRYPTO_gcm128_encrypt(&ctx, text.data() + 3, out.data() + 3, text.size() - 3);
            const uint8_t* tag = CRYPTO_gcm128_finish_GMAC(&ctx);
            return std::make_pair(out, Bytes(tag, tag + 16));
        };
        EXPECT_EQ(Portable(run), Accelerated(run));
    }
}

TEST_F(KryptaAccel, BuildsDecryptsAndRejectsFramesByteForByteAsThePortableCode) {
    // Decryption buffers get the library's frame buffer size, padded with 0xA5 after the frame, so
    // both codes must leave the same bytes there too.
    constexpr size_t kBuffer = LUX_FRAME_BUFFER_SIZE;
    for (int round = 0; round < 200; ++round) {
        // Odd rounds use the sagemcom_* functions with an AK, and even rounds the luxencrypt and
        // luxdecrypt functions.
        const bool sagemcom = round % 2 == 1;
        const Bytes key = RandomBytes(16), ak = RandomBytes(16);
        std::string text(round < 40 ? round : rng_() % 4067, 'x');
        // Characters range from 1 to 255, so no zero byte ends the C string early; lengths are 0
        // to 39 first, then up to 4066.
        for (auto& ch : text) ch = static_cast<char>(1 + rng_() % 255);
        SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(text.size()) +
                     " bytes");

        const uint32_t counter = static_cast<uint32_t>(rng_());
        auto encrypt = [&] {
            // The global frame counter is reset before each run, so both codes build the frame
            // with the same counter and must give identical bytes.
            luxencrypt_frame_counter = counter;
            const int32_t rc = sagemcom
                                   ? sagemcom_encrypt_frame(key.data(), ak.data(), text.c_str())
                                   : luxencrypt_encrypt_frame(key.data(), text.c_str());
            EXPECT_EQ(rc, 1);
            // The frame is copied out of the library's globals before the next encryption writes
            // over them.
            return Bytes(LUX_encrypted_frame, LUX_encrypted_frame + LUX_frame_length);
        };
        const Bytes frame = Portable(encrypt);
        ASSERT_EQ(Accelerated(encrypt), frame);

        Bytes flipped = frame;
        // The bit flip lands at index 2 or later, and positions 10 to 13 are moved to 14, so bytes
        // 0 to 1 and 10 to 13 are never changed.
        const size_t at = 2 + rng_() % (frame.size() - 2);
        flipped[at < 10 || at >= 14 ? at : 14] ^= static_cast<uint8_t>(1 << rng_() % 8);
        Bytes wrong_key = key;
        // XOR with 0x40 changes one bit of one key byte.
        wrong_key[rng_() % 16] ^= 0x40;
        const struct {
            const char* name;
            const Bytes& frame;
            const Bytes& key;
            bool accepted;
        } variants[] = {{"intact", frame, key, true},
                        {"flipped", flipped, key, false},
                        {"wrong key", frame, wrong_key, false}};
        for (const auto& v : variants) {
            SCOPED_TRACE(v.name);
            auto decrypt = [&] {
                Bytes buffer(kBuffer, 0xA5);
                std::memcpy(buffer.data(), v.frame.data(), v.frame.size());
                const int32_t rc =
                    sagemcom ? sagemcom_decrypt_frame(v.key.data(), ak.data(), buffer.data())
                             : luxdecrypt_decrypt_frame(v.key.data(), buffer.data());
                return std::make_pair(rc, buffer);
            };
            const auto ref = Portable(decrypt);
            // The whole buffer, also the unauthenticated text a failure leaves.
            ASSERT_EQ(Accelerated(decrypt), ref);
            // Besides matching each other, both codes must accept the intact frame and reject the
            // flipped frame and the wrong key.
            EXPECT_EQ(ref.first, v.accepted ? LUX_DECRYPT_SUCCESS : LUX_DECRYPT_FAIL);
        }
    }
}

}  // namespace
