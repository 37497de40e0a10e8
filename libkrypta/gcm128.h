/*
 * Galois/Counter Mode (NIST SP 800-38D) over the library's AES-128 (FIPS-197).
 *
 * GHASH multiplies with 4-bit tables (Shoup's method, the design of the
 * OpenSSL, Mbed TLS and BearSSL table code): 16 multiples of the hash subkey
 * H, one table look-up per half byte and a 16-entry reduction table.
 *
 * With AES-NI and PCLMULQDQ (aesni.h) the table holds powers of H for the
 * carry-less multiply instead, and whole blocks run eight at a time.
 *
 * The block cipher key is module-wide (GCM_KEY), so the module is not
 * reentrant; callers use it from one thread at a time.
 */
#ifndef KRYPTA_GCM128_H
#define KRYPTA_GCM128_H

#include <stddef.h>
#include <stdint.h>

#include "aes.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(KRYPTA_PRIVATE_NAMES)
/* libcrypto exports functions of the same names. Where these modules are linked
 * statically into a program that also loads libcrypto (the tests), its own
 * calls must not resolve to these; the shared library keeps them hidden anyway. */
#define CRYPTO_gcm128_init krypta_CRYPTO_gcm128_init
#define CRYPTO_gcm128_setiv_12bytes krypta_CRYPTO_gcm128_setiv_12bytes
#define CRYPTO_gcm128_setiv krypta_CRYPTO_gcm128_setiv
#define CRYPTO_gcm128_aad krypta_CRYPTO_gcm128_aad
#define CRYPTO_gcm128_encrypt krypta_CRYPTO_gcm128_encrypt
#define CRYPTO_gcm128_decrypt krypta_CRYPTO_gcm128_decrypt
#define CRYPTO_gcm128_finish_GMAC krypta_CRYPTO_gcm128_finish_GMAC
#endif

typedef struct {
    uint64_t hi;
    uint64_t lo;
} gcm128_u128;

/* One message's state; owned by the caller, usually on its stack. */
typedef struct {
    uint8_t counter_block[16];
    uint8_t keystream_block[16];
    uint8_t initial_keystream[16];
    uint64_t lengths[2]; /* bytes of AAD, bytes of text */
    uint8_t ghash_accumulator[16];
    uint8_t hash_subkey[16];
    gcm128_u128 hash_table[16];
    uint32_t text_offset;
    uint32_t aad_offset;
    /* Set by CRYPTO_gcm128_init when it built the table for the instructions. */
    uint32_t accelerated;
} GCM128_CONTEXT;

/* What a context derives from the key alone (H and its table), kept to start
 * many messages under one key without deriving it again. */
typedef struct {
    uint8_t hash_subkey[16];
    gcm128_u128 hash_table[16];
    uint32_t accelerated;
} GCM128_KEY;

/* Derives H and its table from GCM_KEY, as CRYPTO_gcm128_init does. */
void gcm128_derive_key(GCM128_KEY* key);
/* CRYPTO_gcm128_init with the derived part taken from key (derived from the
 * schedule that is GCM_KEY now); the context keeps key's kind of table. */
void gcm128_init_derived(GCM128_CONTEXT* ctx, const GCM128_KEY* key);

/* The schedule the GCM functions encrypt with; must outlive the message. */
void gcm128_set_key_to_use(const uint8_t* schedule);

/* Clears the context and derives H = E(K, 0^128) and its table from GCM_KEY. */
void CRYPTO_gcm128_init(GCM128_CONTEXT* ctx);

/* Starts a message with a 96-bit IV: J0 = IV || 0x00000001. */
void CRYPTO_gcm128_setiv_12bytes(GCM128_CONTEXT* ctx, const uint8_t iv[12]);

/* Starts a message with an IV of any non-zero length (J0 = GHASH of the IV for
 * lengths other than 12). Returns 0, or -1 for an empty IV, which GCM forbids. */
int CRYPTO_gcm128_setiv(GCM128_CONTEXT* ctx, const uint8_t* iv, size_t length);

/* Absorbs AAD, in as many calls as wanted before the text. Returns 0, -2 once
 * text has started (context unchanged), -1 beyond 2^61 bytes of AAD. */
int CRYPTO_gcm128_aad(GCM128_CONTEXT* ctx, const uint8_t* data, size_t length);

/* Counter-mode encryption with GHASH over the output; text may come in pieces of
 * any size and in == out is allowed. Returns 0, or -1 when the message would
 * exceed 2^36 - 32 bytes (the 32-bit block counter would wrap). */
int CRYPTO_gcm128_encrypt(GCM128_CONTEXT* ctx, const uint8_t* in, uint8_t* out, size_t length);

/* As CRYPTO_gcm128_encrypt, with GHASH over the input (the ciphertext). */
int CRYPTO_gcm128_decrypt(GCM128_CONTEXT* ctx, const uint8_t* in, uint8_t* out, size_t length);

/* Closes GHASH with the length block and returns the 16-byte tag, held in the
 * context. Call once per message. */
const uint8_t* CRYPTO_gcm128_finish_GMAC(GCM128_CONTEXT* ctx);

/* Block-cipher callback shape: out = E(GCM_KEY, in); in == out is allowed. */
void GCM_AES_encrypt(const uint8_t in[16], uint8_t out[16]);

#ifdef __cplusplus
}
#endif

#endif /* KRYPTA_GCM128_H */
