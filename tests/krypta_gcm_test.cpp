// The library's own AES-128 and GCM against published vectors and against
// OpenSSL, on the byte-oriented code and on AES-NI with PCLMULQDQ.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "aes.h"
#include "gcm128.h"
#include "krypta_gcm_support.h"
#include "krypta_test_support.h"

using krypta_test::Bytes;
using krypta_test::FromHex;
using krypta_test::GcmResult;
using krypta_test::ReadGcmReferenceCases;
using krypta_test::RunGcm;
using krypta_test::WycheproofCases;

namespace {

// Checks AES-128 block encryption and key expansion, then GCM, on both implementations through the
// shared fixture. Vector tests take their cases from the reference file and the Wycheproof JSON
// and check both directions, including text and AAD split at every position. The remaining tests
// compare against OpenSSL on random messages fed in random pieces, and check that AAD offered
// after text is refused without changing the context.
class KryptaAes : public krypta_test::KryptaPathTest {};
class KryptaGcm : public krypta_test::KryptaPathTest {};
KRYPTA_ON_BOTH_PATHS(KryptaAes);
KRYPTA_ON_BOTH_PATHS(KryptaGcm);

TEST_P(KryptaAes, EncryptsTheFips197ExampleBlocks) {
    int blocks = 0;
    // The reference file mixes AES sections, recognised by a Key field, with GCM ones. The final
    // count fails if a section is lost or renamed.
    for (auto& c : ReadGcmReferenceCases()) {
        if (!c.count("Key")) continue;
        uint8_t schedule[AES_SCHEDULE_SIZE];
        aes_expand_key(c["Key"].data(), schedule);
        Bytes block = c["Plaintext"];
        aes_encr(block.data(), schedule);
        EXPECT_EQ(block, c["Ciphertext"]);
        ++blocks;
    }
    EXPECT_EQ(blocks, 2);
}

TEST_P(KryptaAes, ExpandsTheKeyOfTheFips197Example) {
    uint8_t schedule[AES_SCHEDULE_SIZE];
    aes_expand_key(FromHex("2b7e151628aed2a6abf7158809cf4f3c").data(), schedule);
    // The schedule is read as consecutive 16-byte round keys, so offset 16 holds the first derived
    // one and offset 160 the last of eleven.
    EXPECT_EQ(Bytes(schedule + 16, schedule + 32), FromHex("a0fafe1788542cb123a339392a6c7605"));
    EXPECT_EQ(Bytes(schedule + 160, schedule + 176), FromHex("d014f9a8c9ee2589e13f0cc8b6630ca6"));
}

TEST_P(KryptaGcm, MatchesTheMcGrewViegaTestCases) {
    int gcm_cases = 0;
    for (auto& c : ReadGcmReferenceCases()) {
        if (!c.count("K")) continue;
        SCOPED_TRACE("case " + std::to_string(gcm_cases + 1));
        const GcmResult enc = RunGcm(false, c["K"], c["IV"], c["A"], c["P"]);
        EXPECT_EQ(enc.output, c["C"]);
        EXPECT_EQ(enc.tag, c["T"]);
        // Decrypting C must give back P and the same tag, since the GCM tag is taken over the
        // ciphertext in both directions.
        const GcmResult dec = RunGcm(true, c["K"], c["IV"], c["A"], c["C"]);
        EXPECT_EQ(dec.output, c["P"]);
        EXPECT_EQ(dec.tag, c["T"]);
        ++gcm_cases;
    }
    EXPECT_EQ(gcm_cases, 4);
}

TEST_P(KryptaGcm, PassesEveryWycheproofCaseWith96BitIv) {
    int valid = 0, rejected = 0;
    const auto cases = WycheproofCases(true);
    for (const auto& c : cases) {
        SCOPED_TRACE("tcId " + std::to_string(c.id));
        if (c.valid) {
            const GcmResult enc = RunGcm(false, c.key, c.iv, c.aad, c.msg);
            EXPECT_EQ(enc.output, c.ct);
            EXPECT_EQ(enc.tag, c.tag);
        }
        // Decryption with the text and then the AAD cut in two at every position.
        for (size_t cut = 0; cut <= c.ct.size(); ++cut) {
            // A single cut splits the text in two. Cut 0 makes the first call empty, and a cut
            // equal to the size makes the last one empty.
            const GcmResult dec = RunGcm(true, c.key, c.iv, c.aad, c.ct, {cut});
            // Invalid cases carry a tag the computation must not reproduce, and their output is
            // left unchecked.
            EXPECT_EQ(dec.tag == c.tag, c.valid) << "text cut at " << cut;
            if (c.valid) {
                EXPECT_EQ(dec.output, c.msg) << "text cut at " << cut;
            }
        }
        for (size_t cut = 0; cut <= c.aad.size(); ++cut) {
            const GcmResult dec = RunGcm(true, c.key, c.iv, c.aad, c.ct, {}, {cut});
            EXPECT_EQ(dec.tag == c.tag, c.valid) << "AAD cut at " << cut;
        }
        (c.valid ? valid : rejected)++;
    }
    // The counts tie the test to the vector file's contents, so a changed file shows up here.
    EXPECT_EQ(cases.size(), 67u);
    EXPECT_EQ(valid, 40);
    EXPECT_EQ(rejected, 27);
}

TEST_P(KryptaGcm, DerivesTheCounterFromIvsOfOtherLengths) {
    int checked = 0;
    for (const auto& c : WycheproofCases(false)) {
        SCOPED_TRACE("tcId " + std::to_string(c.id));
        if (c.iv.empty()) {
            // GCM has no message without IV; the library refuses to start one.
            uint8_t schedule[AES_SCHEDULE_SIZE];
            aes_expand_key(c.key.data(), schedule);
            gcm128_set_key_to_use(schedule);
            GCM128_CONTEXT ctx;
            CRYPTO_gcm128_init(&ctx);
            EXPECT_EQ(CRYPTO_gcm128_setiv(&ctx, c.iv.data(), 0), -1);
            EXPECT_FALSE(c.valid);
            continue;
        }
        const GcmResult enc = RunGcm(false, c.key, c.iv, c.aad, c.msg);
        // A valid case needs both output and tag to match; an invalid one passes when either
        // differs.
        EXPECT_EQ(enc.output == c.ct && enc.tag == c.tag, c.valid);
        ++checked;
    }
    // Guards against a filter that leaves no case to check.
    EXPECT_GT(checked, 0);
}

// Five AAD bytes and seven text bytes go in. A further AAD call must then return -2 and leave
// every byte of the context unchanged, and the other 13 text bytes follow. OpenSSL over the same 5
// AAD bytes and 20 text bytes must then agree, showing that the refused call left no trace.
TEST_P(KryptaGcm, RefusesAadOnceTextHasStartedAndKeepsTheContext) {
    const Bytes key(16, 0x11), iv(12, 0x22), text(20, 0x33);
    uint8_t schedule[AES_SCHEDULE_SIZE];
    aes_expand_key(key.data(), schedule);
    gcm128_set_key_to_use(schedule);
    GCM128_CONTEXT ctx;
    CRYPTO_gcm128_init(&ctx);
    CRYPTO_gcm128_setiv_12bytes(&ctx, iv.data());
    ASSERT_EQ(CRYPTO_gcm128_aad(&ctx, text.data(), 5), 0);
    Bytes out(text.size());
    ASSERT_EQ(CRYPTO_gcm128_encrypt(&ctx, text.data(), out.data(), 7), 0);

    GCM128_CONTEXT before;
    std::memcpy(&before, &ctx, sizeof(ctx));
    EXPECT_EQ(CRYPTO_gcm128_aad(&ctx, text.data(), 3), -2);
    EXPECT_EQ(std::memcmp(&before, &ctx, sizeof(ctx)), 0);

    ASSERT_EQ(CRYPTO_gcm128_encrypt(&ctx, text.data() + 7, out.data() + 7, 13), 0);
    const uint8_t* tag = CRYPTO_gcm128_finish_GMAC(&ctx);
    const auto ref =
        krypta_test::OpenSslGcmEncrypt(key, iv, Bytes(text.begin(), text.begin() + 5), text);
    EXPECT_EQ(out, ref.ciphertext);
    EXPECT_EQ(Bytes(tag, tag + 16), ref.tag);
}

TEST_P(KryptaGcm, AgreesWithOpenSslOnRandomMessagesFedInRandomPieces) {
    // The fixed seed makes every round repeatable. Rounds 0 to 19 use texts of exactly that many
    // bytes, so empty and short texts are always covered; later rounds go up to 5000 bytes.
    std::mt19937 rng(20260316);
    auto random_bytes = [&](size_t n) {
        Bytes b(n);
        for (auto& x : b) x = static_cast<uint8_t>(rng());
        return b;
    };
    auto random_cuts = [&](size_t n) {
        std::vector<size_t> cuts;
        // Steps of up to 39 or up to 699 bytes are drawn at random. A step of 0 repeats a cut and
        // gives an empty piece, and an empty input gets no cuts.
        for (size_t at = 0; n > 0;) {
            at += rng() % (rng() % 2 ? 40 : 700);
            if (at >= n) break;
            cuts.push_back(at);
        }
        return cuts;
    };
    for (int round = 0; round < 300; ++round) {
        const Bytes key = random_bytes(16), iv = random_bytes(12);
        const Bytes aad = random_bytes(rng() % 41);
        const Bytes text = random_bytes(round < 20 ? round : rng() % 5001);
        SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(text.size()) +
                     " bytes");
        const auto ref = krypta_test::OpenSslGcmEncrypt(key, iv, aad, text);

        const GcmResult enc =
            RunGcm(false, key, iv, aad, text, random_cuts(text.size()), random_cuts(aad.size()));
        // ASSERT stops at the first failing round, whose trace gives its number and size.
        ASSERT_EQ(enc.output, ref.ciphertext);
        ASSERT_EQ(enc.tag, ref.tag);
        const GcmResult dec = RunGcm(true, key, iv, aad, ref.ciphertext, random_cuts(text.size()),
                                     random_cuts(aad.size()));
        ASSERT_EQ(dec.output, text);
        ASSERT_EQ(dec.tag, ref.tag);
    }
}

}  // namespace
