// Throughput of the encrypted frame reader and of reader plus decryption, on a
// stream of Sagemcom frames with garbage between them.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "decrypt/zt_aes_encryption.h"
#include "decrypt/zt_lux_parser.h"
#include "libkrypta/KRYPTA.h"

int main() {
    ZT_AES_Encryption store;
    // The store receives the two hex keys, and GUEK() and GAK() then hand them to
    // SAGEMCOM_encrypt.
    store.On_Check_Keys("BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
    std::string telegram = "/ISK5\\2M550T-1012\r\n";
    while (telegram.size() < 900) telegram += "1-0:1.8.1(000123.456*kWh)\r\n";
    telegram += "!0000\r\n";
    // The telegram is encrypted once, and that one frame is copied 2000 times into the stream.
    SAGEMCOM_encrypt(store.GUEK().data(), store.GAK().data(), telegram.c_str());
    const std::uint8_t* f = SAGEMCOM_encrypt_get_encrypted_frame();
    const std::vector<std::uint8_t> frame(f, f + SAGEMCOM_encrypt_get_encrypted_length());

    std::vector<std::uint8_t> stream;
    const int kFrames = 2000;
    for (int i = 0; i < kFrames; ++i) {
        // Each frame is preceded by five noise bytes that include START_BYTE, so the reader meets
        // that byte outside a frame every time.
        stream.insert(stream.end(), {0x00, START_BYTE, 0x07, '\r', '\n'});
        stream.insert(stream.end(), frame.begin(), frame.end());
    }

    for (bool decrypt : {false, true}) {
        ZT_LUX_parser reader;
        // The reader is initialised here and again after every found frame, so each frame is
        // looked for from a clean state.
        reader.lux_parse_init();
        int found = 0, decrypted = 0;
        const auto t0 = std::chrono::steady_clock::now();
        for (std::uint8_t b : stream) {
            reader.lux_parse_byte(b);
            if (!reader.Frame_found()) continue;
            ++found;
            if (decrypt) {
                // Decrypt_data_Sagamcom's result is added to the count, so the printout shows how
                // many frames it reported as decrypted.
                store.Load_frame(reader.Found_frame());
                decrypted += store.Decrypt_data_Sagamcom();
            }
            reader.lux_parse_init();
        }
        const double s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // MB/s is measured over the whole stream, noise included, and us/frame divides by kFrames
        // rather than by the count of frames found.
        std::printf("%-22s %d frames of %zu bytes, %d decrypted: %.1f MB/s, %.1f us/frame\n",
                    decrypt ? "reader + decryption" : "reader only", found, frame.size(), decrypted,
                    stream.size() / s / 1e6, s / kFrames * 1e6);
    }
    return 0;
}
