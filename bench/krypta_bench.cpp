// Frames of 1 KB decrypted through libKRYPTA.so (on AES-NI and PCLMULQDQ where
// the processor has them), through the library's byte-oriented code, and through
// OpenSSL's EVP AES-128-GCM, one core, in one run. The three take turns in short
// rounds so that a busy machine slows them alike; each keeps its best round.
// Goal: KRYPTA at half of OpenSSL's frames per second or better.
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "KRYPTA.h"
#include "aesni.h"
#include "luxdecrypt.h"

namespace {

constexpr int kFrames = 64;
constexpr size_t kTextLength = 1024 - 30;
constexpr size_t kBuffer = 4096;
constexpr int kRounds = 5;
constexpr double kRoundSeconds = 0.3;

using Clock = std::chrono::steady_clock;

const uint8_t kLuxAad[17] = {0x30, 0x5E, 0x4A, 0x3F, 0x1C, 0x2B, 0x7D, 0x9A, 0x08,
                             0xE1, 0xF6, 0xC3, 0xB2, 0xA4, 0xD5, 0xE7, 0xF9};

bool OpenSslDecryptFrame(EVP_CIPHER_CTX* ctx, const uint8_t* key, uint8_t* frame) {
    const int length = frame[11] << 8 | frame[12];
    const int text = length - 17;
    uint8_t iv[12];
    std::memcpy(iv, frame + 2, 8);
    std::memcpy(iv + 8, frame + 14, 4);
    int n = 0;
    uint8_t final_block[16];
    return EVP_DecryptInit_ex(ctx, EVP_aes_128_gcm(), nullptr, key, iv) &&
           EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 12, frame + length + 1) &&
           EVP_DecryptUpdate(ctx, nullptr, &n, kLuxAad, sizeof(kLuxAad)) &&
           EVP_DecryptUpdate(ctx, frame + 18, &n, frame + 18, text) &&
           EVP_DecryptFinal_ex(ctx, final_block, &n) > 0;
}

// Runs `decrypt` over fresh copies of the frames for about `seconds`; frames per second.
template <typename Decrypt>
double Measure(const std::vector<std::vector<uint8_t>>& frames, double seconds, Decrypt decrypt) {
    std::vector<uint8_t> buffer(kBuffer);
    long done = 0;
    long failures = 0;
    const auto start = Clock::now();
    std::chrono::duration<double> elapsed{};
    do {
        for (const auto& frame : frames) {
            std::memcpy(buffer.data(), frame.data(), frame.size());
            if (!decrypt(buffer.data())) ++failures;
        }
        done += static_cast<long>(frames.size());
        elapsed = Clock::now() - start;
    } while (elapsed.count() < seconds);
    if (failures != 0) std::printf("decryption failures: %ld\n", failures);
    return done / elapsed.count();
}

}  // namespace

int main() {
    std::mt19937 rng(7);
    uint8_t key[16];
    for (auto& b : key) b = static_cast<uint8_t>(rng());

    std::vector<std::vector<uint8_t>> frames;
    for (int i = 0; i < kFrames; ++i) {
        std::string text(kTextLength, ' ');
        for (auto& c : text) c = static_cast<char>('0' + rng() % 75);
        if (KRYPTA_encrypt(key, text.c_str()) != 1) return 1;
        const uint8_t* frame = KRYPTA_encrypt_get_encrypted_frame();
        frames.emplace_back(frame, frame + KRYPTA_encrypt_get_encrypted_length());
    }

    // The library's own modules, linked statically, give the byte-oriented
    // code; libKRYPTA.so makes the same choice at load as they did.
    const bool accelerated = krypta_accel_select_from_environment() == 1;
    krypta_accel_select(0);

    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    double krypta = 0, portable = 0, openssl = 0;
    for (int round = 0; round < kRounds; ++round) {
        krypta = std::max(krypta, Measure(frames, kRoundSeconds, [&](uint8_t* frame) {
                              return KRYPTA_decrypt_frame(key, frame) == LUX_DECRYPT_SUCCESS;
                          }));
        portable = std::max(portable, Measure(frames, kRoundSeconds / 4, [&](uint8_t* frame) {
                                return luxdecrypt_decrypt_frame(key, frame) == LUX_DECRYPT_SUCCESS;
                            }));
        openssl = std::max(openssl, Measure(frames, kRoundSeconds, [&](uint8_t* frame) {
                               return OpenSslDecryptFrame(ctx, key, frame);
                           }));
    }
    EVP_CIPHER_CTX_free(ctx);

    std::printf("frame_bytes: %zu\n", frames.front().size());
    std::printf("krypta_code: %s\n", accelerated ? "aes-ni+pclmulqdq" : "byte-oriented");
    std::printf("krypta_frames_per_second: %.0f\n", krypta);
    std::printf("krypta_byte_oriented_frames_per_second: %.0f\n", portable);
    std::printf("openssl_frames_per_second: %.0f\n", openssl);
    std::printf("ratio: %.3f (goal 0.5 or more)\n", krypta / openssl);
    std::printf("byte_oriented_ratio: %.3f\n", portable / openssl);
    std::printf("speed-up_over_byte_oriented: %.1f\n", krypta / portable);
    return 0;
}
