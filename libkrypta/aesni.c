/*
 * AES-128 and GHASH on AES-NI and PCLMULQDQ, and the choice between them and
 * the byte-oriented code.
 *
 * GHASH follows Gueron and Kounavis, "Intel Carry-Less Multiplication
 * Instruction and its Usage for Computing the GCM Mode": blocks are
 * byte-reversed, so that the bit-reflected field elements become plain 128-bit
 * polynomials; a carry-less product is shifted left by one bit to undo the
 * reflection and reduced modulo x^128 + x^127 + x^126 + x^121 + 1 with shifts.
 * Eight blocks are multiplied by H^8 ... H^1 and summed before one reduction,
 * while their counter blocks run through AES side by side.
 */
#include "aesni.h"

#include <stdlib.h>
#include <string.h>

static int accel_active = 0;

#if defined(KRYPTA_HAVE_AESNI)

#include <immintrin.h>

#define KRYPTA_AESNI __attribute__((target("aes,pclmul,ssse3")))

static int cpu_has_instructions(void) {
    __builtin_cpu_init();
    return __builtin_cpu_supports("aes") && __builtin_cpu_supports("pclmul") &&
           __builtin_cpu_supports("ssse3");
}

/* Clears stack copies of round keys and hash powers; the empty assembler
 * statement keeps the compiler from dropping the stores as dead. */
static void wipe_stack_copy(void* p, size_t n) {
    memset(p, 0, n);
    __asm__ __volatile__("" : : "r"(p) : "memory");
}

KRYPTA_AESNI static inline __m128i byte_reverse(__m128i v) {
    return _mm_shuffle_epi8(v, _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
}

KRYPTA_AESNI static inline __m128i load(const void* p) {
    return _mm_loadu_si128((const __m128i*)p);
}

KRYPTA_AESNI static inline void store(void* p, __m128i v) {
    _mm_storeu_si128((__m128i*)p, v);
}

/* ---- AES-128 ---- */

/* Next round key from the previous one and AESKEYGENASSIST's output: the last
 * word of `assist` is RotWord(SubWord(w3)) ^ Rcon. */
KRYPTA_AESNI static inline __m128i next_round_key(__m128i key, __m128i assist) {
    assist = _mm_shuffle_epi32(assist, 0xFF);
    key = _mm_xor_si128(key, _mm_slli_si128(key, 4));
    key = _mm_xor_si128(key, _mm_slli_si128(key, 4));
    key = _mm_xor_si128(key, _mm_slli_si128(key, 4));
    return _mm_xor_si128(key, assist);
}

/* AESKEYGENASSIST takes the round constant as an immediate. */
#define EXPAND_ROUND(i, rcon)                                  \
    k = next_round_key(k, _mm_aeskeygenassist_si128(k, rcon)); \
    store(schedule + 16 * (i), k)

KRYPTA_AESNI void aesni_expand_key(const uint8_t key[AES_KEY_SIZE],
                                   uint8_t schedule[AES_SCHEDULE_SIZE]) {
    __m128i k = load(key);
    store(schedule, k);
    EXPAND_ROUND(1, 0x01);
    EXPAND_ROUND(2, 0x02);
    EXPAND_ROUND(3, 0x04);
    EXPAND_ROUND(4, 0x08);
    EXPAND_ROUND(5, 0x10);
    EXPAND_ROUND(6, 0x20);
    EXPAND_ROUND(7, 0x40);
    EXPAND_ROUND(8, 0x80);
    EXPAND_ROUND(9, 0x1B);
    EXPAND_ROUND(10, 0x36);
}

KRYPTA_AESNI static inline __m128i encrypt_block(__m128i b, const uint8_t* schedule) {
    b = _mm_xor_si128(b, load(schedule));
    for (int round = 1; round < 10; ++round) b = _mm_aesenc_si128(b, load(schedule + 16 * round));
    return _mm_aesenclast_si128(b, load(schedule + 160));
}

KRYPTA_AESNI void aesni_encr(uint8_t block[AES_BLOCK_SIZE],
                             const uint8_t schedule[AES_SCHEDULE_SIZE]) {
    store(block, encrypt_block(load(block), schedule));
}

/* ---- GHASH ---- */

/* lo, mid, hi += the partial products of a and b (Karatsuba: three multiplies;
 * b_halves holds b's two 64-bit halves xored together). The middle sum is
 * corrected by reduce(). */
KRYPTA_AESNI static inline void clmul_add(__m128i a, __m128i b, __m128i b_halves, __m128i* lo,
                                          __m128i* mid, __m128i* hi) {
    *lo = _mm_xor_si128(*lo, _mm_clmulepi64_si128(a, b, 0x00));
    *hi = _mm_xor_si128(*hi, _mm_clmulepi64_si128(a, b, 0x11));
    const __m128i a_halves = _mm_xor_si128(a, _mm_shuffle_epi32(a, 0x4E));
    *mid = _mm_xor_si128(*mid, _mm_clmulepi64_si128(a_halves, b_halves, 0x00));
}

/* The sum of products in lo, mid, hi, shifted left by one bit and reduced. */
KRYPTA_AESNI static inline __m128i reduce(__m128i lo, __m128i mid, __m128i hi) {
    mid = _mm_xor_si128(mid, _mm_xor_si128(lo, hi));
    lo = _mm_xor_si128(lo, _mm_slli_si128(mid, 8));
    hi = _mm_xor_si128(hi, _mm_srli_si128(mid, 8));

    /* hi:lo <<= 1, carrying between the 32-bit lanes and from lo into hi. */
    const __m128i carry_lo = _mm_srli_epi32(lo, 31);
    const __m128i carry_hi = _mm_srli_epi32(hi, 31);
    const __m128i across = _mm_srli_si128(carry_lo, 12);
    lo = _mm_or_si128(_mm_slli_epi32(lo, 1), _mm_slli_si128(carry_lo, 4));
    hi = _mm_or_si128(_mm_slli_epi32(hi, 1), _mm_or_si128(_mm_slli_si128(carry_hi, 4), across));

    /* First phase: fold lo's bits times x^127 + x^126 + x^121 back into lo. */
    const __m128i t = _mm_xor_si128(_mm_xor_si128(_mm_slli_epi32(lo, 31), _mm_slli_epi32(lo, 30)),
                                    _mm_slli_epi32(lo, 25));
    const __m128i t_rest = _mm_srli_si128(t, 4);
    lo = _mm_xor_si128(lo, _mm_slli_si128(t, 12));
    /* Second phase. */
    __m128i u = _mm_xor_si128(_mm_xor_si128(_mm_srli_epi32(lo, 1), _mm_srli_epi32(lo, 2)),
                              _mm_srli_epi32(lo, 7));
    u = _mm_xor_si128(u, t_rest);
    return _mm_xor_si128(hi, _mm_xor_si128(lo, u));
}

KRYPTA_AESNI static inline __m128i halves(__m128i v) {
    return _mm_xor_si128(v, _mm_shuffle_epi32(v, 0x4E));
}

KRYPTA_AESNI static inline __m128i gf_mul(__m128i a, __m128i b) {
    __m128i lo = _mm_setzero_si128(), mid = _mm_setzero_si128(), hi = _mm_setzero_si128();
    clmul_add(a, b, halves(b), &lo, &mid, &hi);
    return reduce(lo, mid, hi);
}

/* Entry i of the table holds H^(i+1), byte-reversed, and entry 8 + i the xor of
 * that power's two 64-bit halves, for Karatsuba's middle product. */
typedef struct {
    __m128i power[8];
    __m128i halves[8];
} hash_powers;

KRYPTA_AESNI void aesni_gcm_init(gcm128_u128 table[16], const uint8_t h[16]) {
    const __m128i h1 = byte_reverse(load(h));
    __m128i power = h1;
    for (int i = 0; i < 8; ++i) {
        if (i > 0) power = gf_mul(power, h1);
        store(&table[i], power);
        store(&table[8 + i], halves(power));
    }
}

KRYPTA_AESNI static inline void load_powers(hash_powers* p, const gcm128_u128 table[16]) {
    for (int i = 0; i < 8; ++i) {
        p->power[i] = load(&table[i]);
        p->halves[i] = load(&table[8 + i]);
    }
}

KRYPTA_AESNI void aesni_gcm_gmult(uint8_t x[16], const gcm128_u128 table[16]) {
    __m128i lo = _mm_setzero_si128(), mid = _mm_setzero_si128(), hi = _mm_setzero_si128();
    clmul_add(byte_reverse(load(x)), load(&table[0]), load(&table[8]), &lo, &mid, &hi);
    store(x, byte_reverse(reduce(lo, mid, hi)));
}

/* acc := (acc ^ b[0]) H^n ^ b[1] H^(n-1) ^ ... ^ b[n-1] H, for 1 <= n <= 8 blocks
 * in GCM's byte order. */
KRYPTA_AESNI static inline __m128i ghash_blocks(__m128i acc, const __m128i* b, int n,
                                                const hash_powers* h) {
    __m128i lo = _mm_setzero_si128(), mid = _mm_setzero_si128(), hi = _mm_setzero_si128();
    clmul_add(_mm_xor_si128(acc, byte_reverse(b[0])), h->power[n - 1], h->halves[n - 1], &lo, &mid,
              &hi);
    for (int i = 1; i < n; ++i) {
        clmul_add(byte_reverse(b[i]), h->power[n - 1 - i], h->halves[n - 1 - i], &lo, &mid, &hi);
    }
    return reduce(lo, mid, hi);
}

KRYPTA_AESNI void aesni_gcm_ghash(uint8_t x[16], const gcm128_u128 table[16], const uint8_t* in,
                                  size_t blocks) {
    if (blocks == 1) {
        /* One block (as in a frame's AAD) needs H alone. */
        __m128i lo = _mm_setzero_si128(), mid = _mm_setzero_si128(), hi = _mm_setzero_si128();
        clmul_add(_mm_xor_si128(byte_reverse(load(x)), byte_reverse(load(in))), load(&table[0]),
                  load(&table[8]), &lo, &mid, &hi);
        store(x, byte_reverse(reduce(lo, mid, hi)));
        return;
    }
    hash_powers h;
    load_powers(&h, table);
    __m128i acc = byte_reverse(load(x));
    while (blocks > 0) {
        const int n = blocks < 8 ? (int)blocks : 8;
        __m128i b[8];
        for (int i = 0; i < n; ++i) b[i] = load(in + 16 * i);
        acc = ghash_blocks(acc, b, n, &h);
        in += 16 * n;
        blocks -= (size_t)n;
    }
    store(x, byte_reverse(acc));
    wipe_stack_copy(&h, sizeof(h));
}

/* ---- Counter mode with GHASH ---- */

/* The counter block is kept byte-reversed, so that its big-endian 32-bit counter
 * is the lowest lane and an epi32 addition wraps it as GCM's inc32 does. */
#define AES_ROUND8(k)                 \
    do {                              \
        b0 = _mm_aesenc_si128(b0, k); \
        b1 = _mm_aesenc_si128(b1, k); \
        b2 = _mm_aesenc_si128(b2, k); \
        b3 = _mm_aesenc_si128(b3, k); \
        b4 = _mm_aesenc_si128(b4, k); \
        b5 = _mm_aesenc_si128(b5, k); \
        b6 = _mm_aesenc_si128(b6, k); \
        b7 = _mm_aesenc_si128(b7, k); \
    } while (0)

#define AES_LAST_ROUND8(k)                \
    do {                                  \
        b0 = _mm_aesenclast_si128(b0, k); \
        b1 = _mm_aesenclast_si128(b1, k); \
        b2 = _mm_aesenclast_si128(b2, k); \
        b3 = _mm_aesenclast_si128(b3, k); \
        b4 = _mm_aesenclast_si128(b4, k); \
        b5 = _mm_aesenclast_si128(b5, k); \
        b6 = _mm_aesenclast_si128(b6, k); \
        b7 = _mm_aesenclast_si128(b7, k); \
    } while (0)

KRYPTA_AESNI void aesni_gcm_ctr_ghash(uint8_t x[16], const gcm128_u128 table[16],
                                      uint8_t counter_block[16],
                                      const uint8_t schedule[AES_SCHEDULE_SIZE], const uint8_t* in,
                                      uint8_t* out, size_t blocks, int decrypting) {
    __m128i key[11];
    hash_powers h;
    for (int i = 0; i < 11; ++i) key[i] = load(schedule + 16 * i);
    load_powers(&h, table);
    const __m128i one = _mm_set_epi32(0, 0, 0, 1);
    __m128i acc = byte_reverse(load(x));
    __m128i counter = byte_reverse(load(counter_block));

#define NEXT_COUNTER(b)                                   \
    do {                                                  \
        b = _mm_xor_si128(byte_reverse(counter), key[0]); \
        counter = _mm_add_epi32(counter, one);            \
    } while (0)

    /* Eight blocks at a time: their counter blocks through AES side by side,
     * then block by block the output and the GHASH terms, summed before one
     * reduction. Each block is read before it is written (in == out), and the
     * blocks are taken one at a time after AES, so that few values are live
     * at once: the processor has 16 vector registers. The two directions
     * differ in the block GHASH takes: the ciphertext is the input when
     * decrypting and the output when encrypting. */
#define CTR_GHASH_BLOCK(i, b, ghash_input)                                 \
    do {                                                                   \
        const __m128i c = load(in + 16 * (i));                             \
        const __m128i o = _mm_xor_si128(c, b);                             \
        store(out + 16 * (i), o);                                          \
        __m128i g = byte_reverse(ghash_input);                             \
        if ((i) == 0) g = _mm_xor_si128(g, acc);                           \
        clmul_add(g, h.power[7 - (i)], h.halves[7 - (i)], &lo, &mid, &hi); \
    } while (0)
#define CTR_GHASH_LOOP(ghash_input)                                                            \
    for (; blocks >= 8; blocks -= 8, in += 128, out += 128) {                                  \
        __m128i b0, b1, b2, b3, b4, b5, b6, b7;                                                \
        NEXT_COUNTER(b0);                                                                      \
        NEXT_COUNTER(b1);                                                                      \
        NEXT_COUNTER(b2);                                                                      \
        NEXT_COUNTER(b3);                                                                      \
        NEXT_COUNTER(b4);                                                                      \
        NEXT_COUNTER(b5);                                                                      \
        NEXT_COUNTER(b6);                                                                      \
        NEXT_COUNTER(b7);                                                                      \
        AES_ROUND8(key[1]);                                                                    \
        AES_ROUND8(key[2]);                                                                    \
        AES_ROUND8(key[3]);                                                                    \
        AES_ROUND8(key[4]);                                                                    \
        AES_ROUND8(key[5]);                                                                    \
        AES_ROUND8(key[6]);                                                                    \
        AES_ROUND8(key[7]);                                                                    \
        AES_ROUND8(key[8]);                                                                    \
        AES_ROUND8(key[9]);                                                                    \
        AES_LAST_ROUND8(key[10]);                                                              \
        __m128i lo = _mm_setzero_si128(), mid = _mm_setzero_si128(), hi = _mm_setzero_si128(); \
        CTR_GHASH_BLOCK(0, b0, ghash_input);                                                   \
        CTR_GHASH_BLOCK(1, b1, ghash_input);                                                   \
        CTR_GHASH_BLOCK(2, b2, ghash_input);                                                   \
        CTR_GHASH_BLOCK(3, b3, ghash_input);                                                   \
        CTR_GHASH_BLOCK(4, b4, ghash_input);                                                   \
        CTR_GHASH_BLOCK(5, b5, ghash_input);                                                   \
        CTR_GHASH_BLOCK(6, b6, ghash_input);                                                   \
        CTR_GHASH_BLOCK(7, b7, ghash_input);                                                   \
        acc = reduce(lo, mid, hi);                                                             \
    }
    if (decrypting) {
        CTR_GHASH_LOOP(c);
    } else {
        CTR_GHASH_LOOP(o);
    }
#undef CTR_GHASH_LOOP
#undef CTR_GHASH_BLOCK

    if (blocks > 0) {
        /* The last one to seven blocks: eight counter blocks run through AES as
         * above (straight code is shorter than loops over the rounds); the
         * counter advances by the blocks used only, and the key stream of the
         * others is never used and is wiped. */
        const int n = (int)blocks;
        __m128i b0, b1, b2, b3, b4, b5, b6, b7;
        NEXT_COUNTER(b0);
        NEXT_COUNTER(b1);
        NEXT_COUNTER(b2);
        NEXT_COUNTER(b3);
        NEXT_COUNTER(b4);
        NEXT_COUNTER(b5);
        NEXT_COUNTER(b6);
        NEXT_COUNTER(b7);
        counter = _mm_sub_epi32(counter, _mm_set_epi32(0, 0, 0, 8 - n));
        AES_ROUND8(key[1]);
        AES_ROUND8(key[2]);
        AES_ROUND8(key[3]);
        AES_ROUND8(key[4]);
        AES_ROUND8(key[5]);
        AES_ROUND8(key[6]);
        AES_ROUND8(key[7]);
        AES_ROUND8(key[8]);
        AES_ROUND8(key[9]);
        AES_LAST_ROUND8(key[10]);
        __m128i b[8] = {b0, b1, b2, b3, b4, b5, b6, b7};
        __m128i lo = _mm_setzero_si128(), mid = _mm_setzero_si128(), hi = _mm_setzero_si128();
        for (int i = 0; i < n; ++i) {
            const __m128i c = load(in + 16 * i);
            const __m128i o = _mm_xor_si128(c, b[i]);
            store(out + 16 * i, o);
            __m128i g = byte_reverse(decrypting ? c : o);
            if (i == 0) g = _mm_xor_si128(g, acc);
            clmul_add(g, h.power[n - 1 - i], h.halves[n - 1 - i], &lo, &mid, &hi);
        }
        acc = reduce(lo, mid, hi);
        wipe_stack_copy(b, sizeof(b));
    }
#undef NEXT_COUNTER

    store(x, byte_reverse(acc));
    store(counter_block, byte_reverse(counter));
    wipe_stack_copy(key, sizeof(key));
    wipe_stack_copy(&h, sizeof(h));
}

#else

static int cpu_has_instructions(void) {
    return 0;
}

#endif /* KRYPTA_HAVE_AESNI */

int krypta_accel_supported(void) {
    return cpu_has_instructions();
}

int krypta_accel_active(void) {
    return accel_active;
}

int krypta_accel_select(int wanted) {
    accel_active = wanted && cpu_has_instructions();
    return accel_active;
}

int krypta_accel_select_from_environment(void) {
    const char* force_portable = getenv("KRYPTA_FORCE_PORTABLE");
    const int portable =
        force_portable != NULL && force_portable[0] != '\0' && strcmp(force_portable, "0") != 0;
    return krypta_accel_select(!portable);
}

/* The choice is made once, when the library is loaded, before any frame. */
__attribute__((constructor)) static void krypta_accel_choose_at_load(void) {
    krypta_accel_select_from_environment();
}
