// The library's own AES-128 and GCM against published vectors and against OpenSSL.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <sstream>

#include "aes.h"
#include "gcm128.h"
#include "krypta_test_support.h"
#include "test_data.h"

using krypta_test::Bytes;
using krypta_test::FromHex;

namespace {

const std::string kVectors = test_data::Path("vectors/");

// One GCM message through the library; text and AAD are fed in the pieces given
// by the cut positions (ascending offsets into the data).
struct GcmResult {
    Bytes output;
    Bytes tag;
};

GcmResult RunGcm(bool decrypt, const Bytes& key, const Bytes& iv, const Bytes& aad,
                 const Bytes& input, const std::vector<size_t>& text_cuts = {},
                 const std::vector<size_t>& aad_cuts = {}) {
    uint8_t schedule[AES_SCHEDULE_SIZE];
    aes_expand_key(key.data(), schedule);
    gcm128_set_key_to_use(schedule);
    GCM128_CONTEXT ctx;
    CRYPTO_gcm128_init(&ctx);
    EXPECT_EQ(CRYPTO_gcm128_setiv(&ctx, iv.data(), iv.size()), 0);

    size_t from = 0;
    std::vector<size_t> cuts = aad_cuts;
    cuts.push_back(aad.size());
    for (size_t cut : cuts) {
        EXPECT_EQ(CRYPTO_gcm128_aad(&ctx, aad.data() + from, cut - from), 0);
        from = cut;
    }

    GcmResult result;
    result.output.resize(input.size());
    from = 0;
    cuts = text_cuts;
    cuts.push_back(input.size());
    for (size_t cut : cuts) {
        const int rc = decrypt ? CRYPTO_gcm128_decrypt(&ctx, input.data() + from,
                                                       result.output.data() + from, cut - from)
                               : CRYPTO_gcm128_encrypt(&ctx, input.data() + from,
                                                       result.output.data() + from, cut - from);
        EXPECT_EQ(rc, 0);
        from = cut;
    }
    const uint8_t* tag = CRYPTO_gcm128_finish_GMAC(&ctx);
    result.tag.assign(tag, tag + 16);
    return result;
}

// Sections "[name]" of "field = hex" lines; "(empty)" stands for no bytes.
std::vector<std::map<std::string, Bytes>> ReadGcmReferenceCases() {
    std::istringstream in(krypta_test::ReadFile(kVectors + "gcm_spec_cases.txt"));
    std::vector<std::map<std::string, Bytes>> cases;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            cases.emplace_back();
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos || cases.empty()) continue;
        auto trim = [](std::string s) {
            s.erase(0, s.find_first_not_of(" \t\r"));
            s.erase(s.find_last_not_of(" \t\r") + 1);
            return s;
        };
        const std::string value = trim(line.substr(eq + 1));
        cases.back()[trim(line.substr(0, eq))] = value == "(empty)" ? Bytes{} : FromHex(value);
    }
    return cases;
}

TEST(KryptaAes, EncryptsTheFips197ExampleBlocks) {
    int blocks = 0;
    for (auto& c : ReadGcmReferenceCases()) {
        if (!c.count("Key")) continue;
        uint8_t schedule[AES_SCHEDULE_SIZE];
        aes_expand_key(c["Key"].data(), schedule);
        Bytes block = c["Plaintext"];
        aes_encr(block.data(), schedule);
        EXPECT_EQ(block, c["Ciphertext"]);
        block = c["Plaintext"];
        aes_encr_portable(block.data(), schedule);
        EXPECT_EQ(block, c["Ciphertext"]);
        ++blocks;
    }
    EXPECT_EQ(blocks, 2);
}

// aes_encr runs on the processor's AES instructions where it has them; the
// byte-oriented cipher must give the same blocks.
TEST(KryptaAes, ProcessorInstructionsAndByteOrientedCipherAgree) {
    std::mt19937 rng(7);
    for (int i = 0; i < 1000; ++i) {
        uint8_t key[AES_KEY_SIZE], a[AES_BLOCK_SIZE], b[AES_BLOCK_SIZE];
        for (auto& k : key) k = static_cast<uint8_t>(rng());
        for (size_t j = 0; j < AES_BLOCK_SIZE; ++j) a[j] = b[j] = static_cast<uint8_t>(rng());
        uint8_t schedule[AES_SCHEDULE_SIZE];
        aes_expand_key(key, schedule);
        aes_encr(a, schedule);
        aes_encr_portable(b, schedule);
        ASSERT_TRUE(std::equal(a, a + AES_BLOCK_SIZE, b)) << i;
    }
}

TEST(KryptaAes, ExpandsTheKeyOfTheFips197Example) {
    uint8_t schedule[AES_SCHEDULE_SIZE];
    aes_expand_key(FromHex("2b7e151628aed2a6abf7158809cf4f3c").data(), schedule);
    EXPECT_EQ(Bytes(schedule + 16, schedule + 32), FromHex("a0fafe1788542cb123a339392a6c7605"));
    EXPECT_EQ(Bytes(schedule + 160, schedule + 176), FromHex("d014f9a8c9ee2589e13f0cc8b6630ca6"));
}

TEST(KryptaGcm, MatchesTheMcGrewViegaTestCases) {
    int gcm_cases = 0;
    for (auto& c : ReadGcmReferenceCases()) {
        if (!c.count("K")) continue;
        SCOPED_TRACE("case " + std::to_string(gcm_cases + 1));
        const GcmResult enc = RunGcm(false, c["K"], c["IV"], c["A"], c["P"]);
        EXPECT_EQ(enc.output, c["C"]);
        EXPECT_EQ(enc.tag, c["T"]);
        const GcmResult dec = RunGcm(true, c["K"], c["IV"], c["A"], c["C"]);
        EXPECT_EQ(dec.output, c["P"]);
        EXPECT_EQ(dec.tag, c["T"]);
        ++gcm_cases;
    }
    EXPECT_EQ(gcm_cases, 4);
}

// A small JSON reader, enough for the Wycheproof files: objects, arrays,
// strings (escapes kept verbatim but for \" and \\), numbers and literals.
struct Json {
    enum Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = kNull;
    std::string text;  // string contents, or the number as written
    std::vector<Json> items;
    std::vector<std::pair<std::string, Json>> members;

    const Json& operator[](const std::string& key) const {
        for (auto& [k, v] : members) {
            if (k == key) return v;
        }
        throw std::runtime_error("no member " + key);
    }
    bool Has(const std::string& key) const {
        for (auto& m : members) {
            if (m.first == key) return true;
        }
        return false;
    }
    int Int() const { return std::stoi(text); }
};

class JsonReader {
  public:
    explicit JsonReader(const std::string& s) : s_(s) {}

    Json Parse() {
        Json v = Value();
        Skip();
        if (pos_ != s_.size()) Fail();
        return v;
    }

  private:
    [[noreturn]] void Fail() { throw std::runtime_error("bad JSON at " + std::to_string(pos_)); }
    void Skip() {
        while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_]))) ++pos_;
    }
    char Peek() {
        Skip();
        if (pos_ >= s_.size()) Fail();
        return s_[pos_];
    }
    void Expect(char c) {
        if (Peek() != c) Fail();
        ++pos_;
    }
    std::string String() {
        Expect('"');
        std::string out;
        while (pos_ < s_.size() && s_[pos_] != '"') {
            if (s_[pos_] == '\\') {
                if (++pos_ >= s_.size()) Fail();
                if (s_[pos_] != '"' && s_[pos_] != '\\') out += '\\';
            }
            out += s_[pos_++];
        }
        Expect('"');
        return out;
    }
    Json Value() {
        Json v;
        const char c = Peek();
        if (c == '{') {
            v.kind = Json::kObject;
            ++pos_;
            if (Peek() == '}') return ++pos_, v;
            do {
                std::string key = String();
                Expect(':');
                v.members.emplace_back(std::move(key), Value());
            } while (Peek() == ',' && ++pos_);
            Expect('}');
        } else if (c == '[') {
            v.kind = Json::kArray;
            ++pos_;
            if (Peek() == ']') return ++pos_, v;
            do {
                v.items.push_back(Value());
            } while (Peek() == ',' && ++pos_);
            Expect(']');
        } else if (c == '"') {
            v.kind = Json::kString;
            v.text = String();
        } else {
            const size_t start = pos_;
            while (pos_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[pos_])) ||
                                        s_[pos_] == '-' || s_[pos_] == '+' || s_[pos_] == '.')) {
                ++pos_;
            }
            if (start == pos_) Fail();
            v.text = s_.substr(start, pos_ - start);
            v.kind = (v.text == "true" || v.text == "false") ? Json::kBool
                     : v.text == "null"                      ? Json::kNull
                                                             : Json::kNumber;
        }
        return v;
    }

    const std::string& s_;
    size_t pos_ = 0;
};

const Json& Wycheproof() {
    static const std::string text = krypta_test::ReadFile(kVectors + "aes_gcm_test.json");
    static const Json root = JsonReader(text).Parse();
    return root;
}

struct WycheproofCase {
    int id;
    Bytes key, iv, aad, msg, ct, tag;
    bool valid;
};

std::vector<WycheproofCase> WycheproofCases(bool iv96) {
    std::vector<WycheproofCase> out;
    for (const Json& group : Wycheproof()["testGroups"].items) {
        if (group["keySize"].Int() != 128 || (group["ivSize"].Int() == 96) != iv96) continue;
        for (const Json& t : group["tests"].items) {
            out.push_back({t["tcId"].Int(), FromHex(t["key"].text), FromHex(t["iv"].text),
                           FromHex(t["aad"].text), FromHex(t["msg"].text), FromHex(t["ct"].text),
                           FromHex(t["tag"].text), t["result"].text == "valid"});
        }
    }
    return out;
}

TEST(KryptaGcm, PassesEveryWycheproofCaseWith96BitIv) {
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
            const GcmResult dec = RunGcm(true, c.key, c.iv, c.aad, c.ct, {cut});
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
    EXPECT_EQ(cases.size(), 67u);
    EXPECT_EQ(valid, 40);
    EXPECT_EQ(rejected, 27);
}

TEST(KryptaGcm, DerivesTheCounterFromIvsOfOtherLengths) {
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
        EXPECT_EQ(enc.output == c.ct && enc.tag == c.tag, c.valid);
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

TEST(KryptaGcm, RefusesAadOnceTextHasStartedAndKeepsTheContext) {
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

TEST(KryptaGcm, AgreesWithOpenSslOnRandomMessagesFedInRandomPieces) {
    std::mt19937 rng(20260316);
    auto random_bytes = [&](size_t n) {
        Bytes b(n);
        for (auto& x : b) x = static_cast<uint8_t>(rng());
        return b;
    };
    auto random_cuts = [&](size_t n) {
        std::vector<size_t> cuts;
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
        ASSERT_EQ(enc.output, ref.ciphertext);
        ASSERT_EQ(enc.tag, ref.tag);
        const GcmResult dec = RunGcm(true, key, iv, aad, ref.ciphertext, random_cuts(text.size()),
                                     random_cuts(aad.size()));
        ASSERT_EQ(dec.output, text);
        ASSERT_EQ(dec.tag, ref.tag);
    }
}

}  // namespace
