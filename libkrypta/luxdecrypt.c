#include "luxdecrypt.h"

#include <string.h>

#include "KRYPTA.h"
#include "aes.h"
#include "aesni.h"
#include "gcm128.h"

const uint8_t AAD_fixed[LUX_AAD_SIZE] = {0x30, 0x5E, 0x4A, 0x3F, 0x1C, 0x2B, 0x7D, 0x9A, 0x08,
                                         0xE1, 0xF6, 0xC3, 0xB2, 0xA4, 0xD5, 0xE7, 0xF9};
uint8_t AAD_dynamic[LUX_AAD_SIZE];
int32_t UseAADdynamic = 0;

void luxdecrypt_wipe(void* p, unsigned long n) {
    memset(p, 0, n);
    /* An assembler statement that may read all memory: the compiler cannot drop
     * the stores as dead, yet they run at memset's speed, not a byte at a time. */
    __asm__ __volatile__("" : : "r"(p) : "memory");
}

void luxdecrypt_use_ak(const uint8_t* ak) {
    AAD_dynamic[0] = 0x30;
    memcpy(AAD_dynamic + 1, ak, LUX_AAD_SIZE - 1);
    UseAADdynamic = 1;
}

void lux_frame_gcm_begin(LUX_FRAME_GCM* g, const uint8_t* key, const uint8_t* frame,
                         const uint8_t* aad) {
    lux_frame_gcm_begin_aad(g, key, frame, aad, LUX_AAD_SIZE);
}

void lux_frame_gcm_begin_aad(LUX_FRAME_GCM* g, const uint8_t* key, const uint8_t* frame,
                             const uint8_t* aad, uint32_t aad_length) {
    uint8_t iv[12];
    memcpy(iv, frame + 2, 8);
    memcpy(iv + 8, frame + 14, 4);
    aes_expand_key(key, g->schedule);
    gcm128_set_key_to_use(g->schedule);
    CRYPTO_gcm128_init(&g->ctx);
    CRYPTO_gcm128_setiv_12bytes(&g->ctx, iv);
    if (aad_length > 0) CRYPTO_gcm128_aad(&g->ctx, aad, aad_length);
}

void lux_frame_gcm_end(LUX_FRAME_GCM* g) {
    gcm128_set_key_to_use(NULL);
    luxdecrypt_wipe(g, sizeof(*g));
}

const uint8_t* luxdecrypt_take_aad(void) {
    const uint8_t* aad = UseAADdynamic ? AAD_dynamic : AAD_fixed;
    UseAADdynamic = 0;
    return aad;
}

/* The key of the last decryption, expanded, with the GCM part derived from it:
 * a meter's frames all come under one key, so it is expanded once, not once a
 * frame. Wiped when a frame comes with another key, on a call with a null key,
 * and when the library is unloaded. */
static struct {
    int valid;
    uint8_t key[AES_KEY_SIZE];
    uint8_t schedule[AES_SCHEDULE_SIZE];
    GCM128_KEY gcm;
} kept;

static void forget_kept_key(void) {
    luxdecrypt_wipe(&kept, sizeof(kept));
}

__attribute__((destructor)) static void forget_kept_key_at_unload(void) {
    forget_kept_key();
}

/* Makes key the kept key (unless it is already, for the code now chosen) and
 * the key GCM encrypts with. */
static const GCM128_KEY* use_kept_key(const uint8_t* key) {
    const uint32_t accelerated = krypta_accel_active() ? 1u : 0u;
    if (!kept.valid || memcmp(kept.key, key, AES_KEY_SIZE) != 0 ||
        kept.gcm.accelerated != accelerated) {
        forget_kept_key();
        memcpy(kept.key, key, AES_KEY_SIZE);
        aes_expand_key(key, kept.schedule);
        gcm128_set_key_to_use(kept.schedule);
        gcm128_derive_key(&kept.gcm);
        kept.valid = 1;
    }
    gcm128_set_key_to_use(kept.schedule);
    return &kept.gcm;
}

int32_t luxdecrypt_decrypt_frame(const uint8_t* key, uint8_t* frame) {
    /* Taken first so that a rejected frame still leaves the next call on AAD_fixed. */
    const uint8_t* aad = luxdecrypt_take_aad();
    if (key == NULL) forget_kept_key();
    if (key == NULL || frame == NULL) return LUX_DECRYPT_FAIL;

    /* A length field outside these bounds would have the ciphertext or the tag
     * outside the 4096-byte frame buffer; such a frame is not touched. */
    const unsigned length = ((unsigned)frame[11] << 8) | frame[12];
    if (length < LUX_MIN_LENGTH_FIELD || length > LUX_MAX_LENGTH_FIELD) return LUX_DECRYPT_FAIL;
    const unsigned text_length = length - LUX_MIN_LENGTH_FIELD;

    uint8_t iv[12];
    memcpy(iv, frame + 2, 8);
    memcpy(iv + 8, frame + 14, 4);
    GCM128_CONTEXT ctx;
    gcm128_init_derived(&ctx, use_kept_key(key));
    CRYPTO_gcm128_setiv_12bytes(&ctx, iv);
    CRYPTO_gcm128_aad(&ctx, aad, LUX_AAD_SIZE);
    CRYPTO_gcm128_decrypt(&ctx, frame + LUX_FRAME_HEADER_SIZE, frame + LUX_FRAME_HEADER_SIZE,
                          text_length);
    const uint8_t* tag = CRYPTO_gcm128_finish_GMAC(&ctx);

    uint8_t* received = frame + length + 1;
    uint8_t diff = 0;
    for (unsigned i = 0; i < LUX_FRAME_TAG_SIZE; ++i) diff |= (uint8_t)(tag[i] ^ received[i]);

    gcm128_set_key_to_use(NULL);
    luxdecrypt_wipe(&ctx, sizeof(ctx));

    if (diff != 0) return LUX_DECRYPT_FAIL;
    /* Terminates the text so that the caller can read it as a C string. */
    received[0] = 0;
    return LUX_DECRYPT_SUCCESS;
}

int32_t sagemcom_decrypt_frame(const uint8_t* key, const uint8_t* ak, uint8_t* frame) {
    if (ak == NULL) {
        UseAADdynamic = 0;
        return LUX_DECRYPT_FAIL;
    }
    luxdecrypt_use_ak(ak);
    return luxdecrypt_decrypt_frame(key, frame);
}

int32_t luxdecrypt_check_tag(const uint8_t* key, const uint8_t* aad, uint32_t aad_length,
                             const uint8_t* frame) {
    if (key == NULL || frame == NULL || (aad == NULL && aad_length > 0)) return LUX_DECRYPT_FAIL;
    /* The limits of the decryption: the frame must fit the 4096-byte buffer. */
    const unsigned length = ((unsigned)frame[11] << 8) | frame[12];
    if (length < LUX_MIN_LENGTH_FIELD || length > LUX_MAX_LENGTH_FIELD) return LUX_DECRYPT_FAIL;
    const unsigned text_length = length - LUX_MIN_LENGTH_FIELD;

    /* The frame is only read: the text is decrypted piece by piece into a
     * scratch buffer (GHASH runs over the ciphertext), which is wiped. */
    LUX_FRAME_GCM g;
    uint8_t scratch[256];
    lux_frame_gcm_begin_aad(&g, key, frame, aad, aad_length);
    const uint8_t* text = frame + LUX_FRAME_HEADER_SIZE;
    for (unsigned done = 0; done < text_length;) {
        const unsigned n =
            text_length - done < sizeof(scratch) ? text_length - done : (unsigned)sizeof(scratch);
        CRYPTO_gcm128_decrypt(&g.ctx, text + done, scratch, n);
        done += n;
    }
    const uint8_t* tag = CRYPTO_gcm128_finish_GMAC(&g.ctx);

    const uint8_t* received = frame + length + 1;
    uint8_t diff = 0;
    for (unsigned i = 0; i < LUX_FRAME_TAG_SIZE; ++i) diff |= (uint8_t)(tag[i] ^ received[i]);

    lux_frame_gcm_end(&g);
    luxdecrypt_wipe(scratch, sizeof(scratch));
    return diff == 0 ? LUX_DECRYPT_SUCCESS : LUX_DECRYPT_FAIL;
}
