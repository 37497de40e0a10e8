/*
 * Builds one encrypted frame into the module-wide buffer LUX_encrypted_frame and keeps its size in
 * LUX_frame_length for the two getters. The header carries the title, the length field and the
 * incremented counter, the text is encrypted in place with AES-GCM, and the first 12 tag bytes
 * follow it. The AAD is taken once per call, so a preceding luxdecrypt_use_ak applies to exactly
 * the next frame. The buffer, the counter and the GCM key are shared module state, so calls must
 * not overlap.
 */
#include "luxencrypt.h"

#include <stddef.h>
#include <string.h>

#include "aes.h"
#include "gcm128.h"
#include "luxdecrypt.h"

const uint8_t luxencrypt_title[8] = {'-', 'N', 'o', 'r', 'v', 'e', 'x', '-'};
uint32_t luxencrypt_frame_counter = 0;
uint8_t LUX_encrypted_frame[LUX_ENCRYPTED_FRAME_SIZE];
uint16_t LUX_frame_length = 0;

/* Length up to the zero byte, but never scans further than one byte past the limit. */
static size_t bounded_length(const char* text) {
    size_t n = 0;
    while (n <= LUX_MAX_TEXT_LENGTH && text[n] != '\0') ++n;
    return n;
}

int32_t luxencrypt_encrypt_frame(const uint8_t* key, const char* text) {
    /* Taken before the checks, so a rejected call still lowers UseAADdynamic and the next frame
       falls back to AAD_fixed. */
    const uint8_t* aad = luxdecrypt_take_aad();
    if (key == NULL || text == NULL) return 0;
    const size_t n = bounded_length(text);
    /* n only exceeds the limit when the scan stopped one byte past it without a zero byte. */
    if (n > LUX_MAX_TEXT_LENGTH) return 0;

    uint8_t* frame = LUX_encrypted_frame;
    /* L counts 0x30, the 4 counter bytes, the text and the 12-byte tag: for n = 5, L = 22 and the
       frame is L + 13 = 35 bytes. */
    const unsigned length = (unsigned)n + LUX_MIN_LENGTH_FIELD;
    frame[0] = 0xDB;
    frame[1] = 0x08;
    memcpy(frame + 2, luxencrypt_title, 8);
    frame[10] = 0x82;
    frame[11] = (uint8_t)(length >> 8);
    frame[12] = (uint8_t)length;
    frame[13] = 0x30;
    /* Incremented only after the text passed, so a rejected text leaves the counter unchanged. */
    ++luxencrypt_frame_counter;
    frame[14] = (uint8_t)(luxencrypt_frame_counter >> 24);
    frame[15] = (uint8_t)(luxencrypt_frame_counter >> 16);
    frame[16] = (uint8_t)(luxencrypt_frame_counter >> 8);
    frame[17] = (uint8_t)luxencrypt_frame_counter;
    memmove(frame + LUX_FRAME_HEADER_SIZE, text, n); /* text may lie in this buffer */

    LUX_FRAME_GCM g;
    lux_frame_gcm_begin(&g, key, frame, aad);
    CRYPTO_gcm128_encrypt(&g.ctx, frame + LUX_FRAME_HEADER_SIZE, frame + LUX_FRAME_HEADER_SIZE, n);
    /* The tag starts at byte 18 + n, which is L + 1, where the decryption reads it. */
    memcpy(frame + LUX_FRAME_HEADER_SIZE + n, CRYPTO_gcm128_finish_GMAC(&g.ctx),
           LUX_FRAME_TAG_SIZE);
    lux_frame_gcm_end(&g);

    /* At most LUX_MAX_TEXT_LENGTH + 30 = 8192, so it fits 16 bits. */
    LUX_frame_length = (uint16_t)(n + LUX_FRAME_OVERHEAD);
    return 1;
}

int32_t sagemcom_encrypt_frame(const uint8_t* key, const uint8_t* ak, const char* text) {
    if (ak == NULL) {
        UseAADdynamic = 0;
        return 0;
    }
    luxdecrypt_use_ak(ak);
    return luxencrypt_encrypt_frame(key, text);
}

uint8_t* luxencrypt_get_encrypted_frame(void) {
    return LUX_encrypted_frame;
}

int32_t luxencrypt_get_encrypted_frame_length(void) {
    return LUX_frame_length;
}
