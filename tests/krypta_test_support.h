// Helpers shared by the frame crypto tests: hex, files and a reference
// AES-128-GCM from OpenSSL's libcrypto (the library itself never links it).
#pragma once

#include <openssl/evp.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace krypta_test {

using Bytes = std::vector<uint8_t>;

// Provides hex decoding, whole-file reading and a reference AES-128-GCM encryption through
// OpenSSL's EVP interface, plus a CRC-16. FromHex and ReadFile throw on bad input rather than
// returning something empty, so a malformed or missing vector file fails the test loudly.
// OpenSslGcmEncrypt yields the ciphertext and full 16-byte tag that the library's results are
// compared against.
inline Bytes FromHex(const std::string& hex) {
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        throw std::invalid_argument("not a hex digit");
    };
    if (hex.size() % 2 != 0) throw std::invalid_argument("odd hex length");
    Bytes out(hex.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) {
        // The first character of each pair is the high nibble: "3f" becomes 0x3f.
        out[i] = static_cast<uint8_t>(nibble(hex[2 * i]) << 4 | nibble(hex[2 * i + 1]));
    }
    return out;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("test data file missing or unreadable: " + path);
    // Binary mode keeps the bytes as stored, with no newline translation.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Sealed {
    Bytes ciphertext;
    Bytes tag;  // all 16 bytes
};

inline Sealed OpenSslGcmEncrypt(const Bytes& key, const Bytes& iv, const Bytes& aad,
                                const Bytes& text) {
    Sealed out;
    out.ciphertext.resize(text.size());
    out.tag.resize(16);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0;
    // The && chain stops at the first failing call, and ctx is freed either way. The IV length is
    // set before key and IV so that lengths other than 12 work, and an empty AAD or text skips its
    // update call.
    bool ok =
        ctx && EVP_EncryptInit_ex(ctx, EVP_aes_128_gcm(), nullptr, nullptr, nullptr) &&
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(iv.size()), nullptr) &&
        EVP_EncryptInit_ex(ctx, nullptr, nullptr, key.data(), iv.data()) &&
        (aad.empty() ||
         EVP_EncryptUpdate(ctx, nullptr, &n, aad.data(), static_cast<int>(aad.size()))) &&
        (text.empty() || EVP_EncryptUpdate(ctx, out.ciphertext.data(), &n, text.data(),
                                           static_cast<int>(text.size()))) &&
        EVP_EncryptFinal_ex(ctx, out.ciphertext.data() + text.size(), &n) &&
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, out.tag.data());
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) throw std::runtime_error("OpenSSL AES-128-GCM failed");
    return out;
}

// CRC-16/ARC: polynomial 0x8005 reflected (0xA001), initial value 0, no final xor.
inline uint16_t Crc16Arc(const std::string& data) {
    uint16_t crc = 0;
    for (unsigned char c : data) {
        crc ^= c;
        // Each byte is folded in low bits first; whenever a 1 bit is shifted out, 0xA001 is xored
        // in.
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return crc;
}

}  // namespace krypta_test
