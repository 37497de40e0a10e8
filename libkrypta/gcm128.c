/*
 * GCM (NIST SP 800-38D) with 4-bit table GHASH. Field elements are kept as two
 * 64-bit halves in GCM's bit order: bit 0 of the element is the top bit of hi.
 */
#include "gcm128.h"

#include <string.h>

#include "aesni.h"

static const uint8_t* GCM_KEY = NULL;

/* Reduction of the four bits shifted out of the low end, pre-shifted to the
 * top 16 bits of hi (x^128 = x^7 + x^2 + x + 1 in the reflected order). */
static const uint64_t rem_4bit[16] = {
    0x0000ULL << 48, 0x1C20ULL << 48, 0x3840ULL << 48, 0x2460ULL << 48,
    0x7080ULL << 48, 0x6CA0ULL << 48, 0x48C0ULL << 48, 0x54E0ULL << 48,
    0xE100ULL << 48, 0xFD20ULL << 48, 0xD940ULL << 48, 0xC560ULL << 48,
    0x9180ULL << 48, 0x8DA0ULL << 48, 0xA9C0ULL << 48, 0xB5E0ULL << 48,
};

static inline uint64_t load_be64(const uint8_t* p) {
    return ((uint64_t)p[0] << 56) | ((uint64_t)p[1] << 48) | ((uint64_t)p[2] << 40) |
           ((uint64_t)p[3] << 32) | ((uint64_t)p[4] << 24) | ((uint64_t)p[5] << 16) |
           ((uint64_t)p[6] << 8) | (uint64_t)p[7];
}

static inline void store_be64(uint8_t* p, uint64_t v) {
    for (int i = 7; i >= 0; --i) {
        p[i] = (uint8_t)v;
        v >>= 8;
    }
}

/* Table entry i holds H times the 4-bit polynomial i: entries 8, 4, 2, 1 are
 * H, H x, H x^2, H x^3; the others are sums of those. */
static void gcm_init_4bit(gcm128_u128 table[16], const uint8_t h[16]) {
    gcm128_u128 v = {load_be64(h), load_be64(h + 8)};
    table[0].hi = 0;
    table[0].lo = 0;
    table[8] = v;
    for (int i = 4; i > 0; i >>= 1) {
        /* Multiply by x: shift right one bit, reduce when a bit falls off. */
        const uint64_t reduce = 0xE100000000000000ULL & (0 - (v.lo & 1));
        v.lo = (v.hi << 63) | (v.lo >> 1);
        v.hi = (v.hi >> 1) ^ reduce;
        table[i] = v;
    }
    for (int i = 2; i < 16; i <<= 1) {
        for (int j = 1; j < i; ++j) {
            table[i + j].hi = table[i].hi ^ table[j].hi;
            table[i + j].lo = table[i].lo ^ table[j].lo;
        }
    }
}

/* x := x * H, half bytes from the last byte to the first, four bits per step. */
static void gcm_gmult_4bit(uint8_t x[16], const gcm128_u128 table[16]) {
    unsigned nlo = x[15] & 0xF;
    unsigned nhi = x[15] >> 4;
    gcm128_u128 z = table[nlo];
    int cnt = 15;
    for (;;) {
        unsigned rem = (unsigned)(z.lo & 0xF);
        z.lo = (z.hi << 60) | (z.lo >> 4);
        z.hi = (z.hi >> 4) ^ rem_4bit[rem] ^ table[nhi].hi;
        z.lo ^= table[nhi].lo;
        if (--cnt < 0) break;

        nlo = x[cnt] & 0xF;
        nhi = x[cnt] >> 4;
        rem = (unsigned)(z.lo & 0xF);
        z.lo = (z.hi << 60) | (z.lo >> 4);
        z.hi = (z.hi >> 4) ^ rem_4bit[rem] ^ table[nlo].hi;
        z.lo ^= table[nlo].lo;
    }
    store_be64(x, z.hi);
    store_be64(x + 8, z.lo);
}

/* x := x * H with the table the context was initialised for. */
static void gcm_gmult(GCM128_CONTEXT* ctx, uint8_t x[16]) {
#if defined(KRYPTA_HAVE_AESNI)
    if (ctx->accelerated) {
        aesni_gcm_gmult(x, ctx->hash_table);
        return;
    }
#endif
    gcm_gmult_4bit(x, ctx->hash_table);
}

/* The block counter is the last 32 bits, big-endian, and wraps modulo 2^32. */
static inline void increment_counter(uint8_t block[16]) {
    for (int i = 15; i >= 12; --i) {
        if (++block[i] != 0) break;
    }
}

void gcm128_set_key_to_use(const uint8_t* schedule) {
    GCM_KEY = schedule;
}

void GCM_AES_encrypt(const uint8_t in[16], uint8_t out[16]) {
    if (out != in) memcpy(out, in, 16);
    aes_encr(out, GCM_KEY);
}

void CRYPTO_gcm128_init(GCM128_CONTEXT* ctx) {
    memset(ctx, 0, sizeof(*ctx));
    GCM_AES_encrypt(ctx->hash_subkey, ctx->hash_subkey);
#if defined(KRYPTA_HAVE_AESNI)
    if (krypta_accel_active()) {
        ctx->accelerated = 1;
        aesni_gcm_init(ctx->hash_table, ctx->hash_subkey);
        return;
    }
#endif
    gcm_init_4bit(ctx->hash_table, ctx->hash_subkey);
}

void gcm128_derive_key(GCM128_KEY* key) {
    GCM128_CONTEXT ctx;
    CRYPTO_gcm128_init(&ctx);
    memcpy(key->hash_subkey, ctx.hash_subkey, sizeof(key->hash_subkey));
    memcpy(key->hash_table, ctx.hash_table, sizeof(key->hash_table));
    key->accelerated = ctx.accelerated;
    memset(&ctx, 0, sizeof(ctx));
    __asm__ __volatile__("" : : "r"(&ctx) : "memory");
}

void gcm128_init_derived(GCM128_CONTEXT* ctx, const GCM128_KEY* key) {
    memset(ctx, 0, sizeof(*ctx));
    memcpy(ctx->hash_subkey, key->hash_subkey, sizeof(ctx->hash_subkey));
    memcpy(ctx->hash_table, key->hash_table, sizeof(ctx->hash_table));
    ctx->accelerated = key->accelerated;
}

static void start_message(GCM128_CONTEXT* ctx) {
    ctx->lengths[0] = 0;
    ctx->lengths[1] = 0;
    memset(ctx->ghash_accumulator, 0, 16);
    ctx->text_offset = 0;
    ctx->aad_offset = 0;
    GCM_AES_encrypt(ctx->counter_block, ctx->initial_keystream);
    increment_counter(ctx->counter_block);
}

void CRYPTO_gcm128_setiv_12bytes(GCM128_CONTEXT* ctx, const uint8_t iv[12]) {
    memcpy(ctx->counter_block, iv, 12);
    ctx->counter_block[12] = 0;
    ctx->counter_block[13] = 0;
    ctx->counter_block[14] = 0;
    ctx->counter_block[15] = 1;
    start_message(ctx);
}

int CRYPTO_gcm128_setiv(GCM128_CONTEXT* ctx, const uint8_t* iv, size_t length) {
    if (length == 12) {
        CRYPTO_gcm128_setiv_12bytes(ctx, iv);
        return 0;
    }
    if (length == 0) return -1;

    /* J0 = GHASH(IV || zero padding || 0^64 || bit length of IV). */
    uint8_t* j0 = ctx->counter_block;
    memset(j0, 0, 16);
    for (size_t i = 0; i < length; i += 16) {
        const size_t n = length - i < 16 ? length - i : 16;
        for (size_t k = 0; k < n; ++k) j0[k] ^= iv[i + k];
        gcm_gmult(ctx, j0);
    }
    uint8_t len_block[16] = {0};
    store_be64(len_block + 8, (uint64_t)length << 3);
    for (int k = 0; k < 16; ++k) j0[k] ^= len_block[k];
    gcm_gmult(ctx, j0);
    start_message(ctx);
    return 0;
}

int CRYPTO_gcm128_aad(GCM128_CONTEXT* ctx, const uint8_t* data, size_t length) {
    if (ctx->lengths[1] != 0) return -2;
    const uint64_t total = ctx->lengths[0] + (uint64_t)length;
    if (total > (1ULL << 61) || total < ctx->lengths[0]) return -1;
    ctx->lengths[0] = total;

    uint32_t n = ctx->aad_offset;
    size_t i = 0;
    while (i < length) {
#if defined(KRYPTA_HAVE_AESNI)
        if (ctx->accelerated && n == 0 && length - i >= 16) {
            const size_t blocks = (length - i) / 16;
            aesni_gcm_ghash(ctx->ghash_accumulator, ctx->hash_table, data + i, blocks);
            i += 16 * blocks;
            continue;
        }
#endif
        ctx->ghash_accumulator[n] ^= data[i++];
        if (++n == 16) {
            gcm_gmult(ctx, ctx->ghash_accumulator);
            n = 0;
        }
    }
    ctx->aad_offset = n;
    return 0;
}

/* Shared body of encryption and decryption: only the byte fed to GHASH differs,
 * the ciphertext, which is the output when encrypting and the input when decrypting. */
static int gcm_crypt(GCM128_CONTEXT* ctx, const uint8_t* in, uint8_t* out, size_t length,
                     int decrypting) {
    if (length == 0) return 0;
    const uint64_t total = ctx->lengths[1] + (uint64_t)length;
    if (total > (1ULL << 36) - 32 || total < ctx->lengths[1]) return -1;
    ctx->lengths[1] = total;

    if (ctx->aad_offset != 0) {
        /* The text starts on a block boundary of GHASH's input. */
        gcm_gmult(ctx, ctx->ghash_accumulator);
        ctx->aad_offset = 0;
    }

    uint32_t n = ctx->text_offset;
    size_t i = 0;
    while (i < length) {
#if defined(KRYPTA_HAVE_AESNI)
        if (ctx->accelerated && n == 0 && length - i >= 16) {
            const size_t blocks = (length - i) / 16;
            aesni_gcm_ctr_ghash(ctx->ghash_accumulator, ctx->hash_table, ctx->counter_block,
                                GCM_KEY, in + i, out + i, blocks, decrypting);
            i += 16 * blocks;
            continue;
        }
#endif
        if (n == 0 && length - i >= 16) {
            GCM_AES_encrypt(ctx->counter_block, ctx->keystream_block);
            increment_counter(ctx->counter_block);
            for (unsigned k = 0; k < 16; ++k) {
                const uint8_t c_in = in[i + k];
                const uint8_t c_out = c_in ^ ctx->keystream_block[k];
                out[i + k] = c_out;
                ctx->ghash_accumulator[k] ^= decrypting ? c_in : c_out;
            }
            gcm_gmult(ctx, ctx->ghash_accumulator);
            i += 16;
            continue;
        }
        if (n == 0) {
            GCM_AES_encrypt(ctx->counter_block, ctx->keystream_block);
            increment_counter(ctx->counter_block);
            /* The last, partial block of the piece, whole-block wise: padded
             * with zeros, as GHASH takes it. The next piece goes on from n. */
            const size_t r = length - i;
            if (r < 16) {
                uint8_t c[16] = {0};
                uint8_t o[16];
                memcpy(c, in + i, r);
                for (unsigned k = 0; k < 16; ++k) o[k] = c[k] ^ ctx->keystream_block[k];
                memcpy(out + i, o, r);
                memset(o + r, 0, 16 - r);
                const uint8_t* ghash_input = decrypting ? c : o;
                for (unsigned k = 0; k < 16; ++k) ctx->ghash_accumulator[k] ^= ghash_input[k];
                n = (uint32_t)r;
                break;
            }
        }
        const uint8_t c_in = in[i];
        const uint8_t c_out = c_in ^ ctx->keystream_block[n];
        out[i] = c_out;
        ctx->ghash_accumulator[n] ^= decrypting ? c_in : c_out;
        ++i;
        if (++n == 16) {
            gcm_gmult(ctx, ctx->ghash_accumulator);
            n = 0;
        }
    }
    ctx->text_offset = n;
    return 0;
}

int CRYPTO_gcm128_encrypt(GCM128_CONTEXT* ctx, const uint8_t* in, uint8_t* out, size_t length) {
    return gcm_crypt(ctx, in, out, length, 0);
}

int CRYPTO_gcm128_decrypt(GCM128_CONTEXT* ctx, const uint8_t* in, uint8_t* out, size_t length) {
    return gcm_crypt(ctx, in, out, length, 1);
}

const uint8_t* CRYPTO_gcm128_finish_GMAC(GCM128_CONTEXT* ctx) {
    if (ctx->aad_offset != 0 || ctx->text_offset != 0) {
        gcm_gmult(ctx, ctx->ghash_accumulator);
    }
    uint8_t len_block[16];
    store_be64(len_block, ctx->lengths[0] << 3);
    store_be64(len_block + 8, ctx->lengths[1] << 3);
    for (int k = 0; k < 16; ++k) ctx->ghash_accumulator[k] ^= len_block[k];
    gcm_gmult(ctx, ctx->ghash_accumulator);
    for (int k = 0; k < 16; ++k) ctx->ghash_accumulator[k] ^= ctx->initial_keystream[k];
    ctx->aad_offset = 0;
    ctx->text_offset = 0;
    return ctx->ghash_accumulator;
}
