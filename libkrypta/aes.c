/*
 * AES-128 (FIPS-197). The state is kept as 16 bytes in column order
 * (byte 4 * column + row), the layout in which the standard lists its
 * examples, so blocks and round keys need no reordering.
 *
 * On processors with the AES instructions (AES-NI) the forward cipher runs
 * on them: the same round keys in the same byte order, about ten times
 * faster, and without table look-ups whose timing depends on the data.
 */
#include "aes.h"

#include <string.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <wmmintrin.h>
#define KRYPTA_AES_NI 1
#endif

static const uint8_t sbox[256] = {
    0x63, 0x7c, 0x77, 0x7b, 0xf2, 0x6b, 0x6f, 0xc5, 0x30, 0x01, 0x67, 0x2b, 0xfe, 0xd7, 0xab, 0x76,
    0xca, 0x82, 0xc9, 0x7d, 0xfa, 0x59, 0x47, 0xf0, 0xad, 0xd4, 0xa2, 0xaf, 0x9c, 0xa4, 0x72, 0xc0,
    0xb7, 0xfd, 0x93, 0x26, 0x36, 0x3f, 0xf7, 0xcc, 0x34, 0xa5, 0xe5, 0xf1, 0x71, 0xd8, 0x31, 0x15,
    0x04, 0xc7, 0x23, 0xc3, 0x18, 0x96, 0x05, 0x9a, 0x07, 0x12, 0x80, 0xe2, 0xeb, 0x27, 0xb2, 0x75,
    0x09, 0x83, 0x2c, 0x1a, 0x1b, 0x6e, 0x5a, 0xa0, 0x52, 0x3b, 0xd6, 0xb3, 0x29, 0xe3, 0x2f, 0x84,
    0x53, 0xd1, 0x00, 0xed, 0x20, 0xfc, 0xb1, 0x5b, 0x6a, 0xcb, 0xbe, 0x39, 0x4a, 0x4c, 0x58, 0xcf,
    0xd0, 0xef, 0xaa, 0xfb, 0x43, 0x4d, 0x33, 0x85, 0x45, 0xf9, 0x02, 0x7f, 0x50, 0x3c, 0x9f, 0xa8,
    0x51, 0xa3, 0x40, 0x8f, 0x92, 0x9d, 0x38, 0xf5, 0xbc, 0xb6, 0xda, 0x21, 0x10, 0xff, 0xf3, 0xd2,
    0xcd, 0x0c, 0x13, 0xec, 0x5f, 0x97, 0x44, 0x17, 0xc4, 0xa7, 0x7e, 0x3d, 0x64, 0x5d, 0x19, 0x73,
    0x60, 0x81, 0x4f, 0xdc, 0x22, 0x2a, 0x90, 0x88, 0x46, 0xee, 0xb8, 0x14, 0xde, 0x5e, 0x0b, 0xdb,
    0xe0, 0x32, 0x3a, 0x0a, 0x49, 0x06, 0x24, 0x5c, 0xc2, 0xd3, 0xac, 0x62, 0x91, 0x95, 0xe4, 0x79,
    0xe7, 0xc8, 0x37, 0x6d, 0x8d, 0xd5, 0x4e, 0xa9, 0x6c, 0x56, 0xf4, 0xea, 0x65, 0x7a, 0xae, 0x08,
    0xba, 0x78, 0x25, 0x2e, 0x1c, 0xa6, 0xb4, 0xc6, 0xe8, 0xdd, 0x74, 0x1f, 0x4b, 0xbd, 0x8b, 0x8a,
    0x70, 0x3e, 0xb5, 0x66, 0x48, 0x03, 0xf6, 0x0e, 0x61, 0x35, 0x57, 0xb9, 0x86, 0xc1, 0x1d, 0x9e,
    0xe1, 0xf8, 0x98, 0x11, 0x69, 0xd9, 0x8e, 0x94, 0x9b, 0x1e, 0x87, 0xe9, 0xce, 0x55, 0x28, 0xdf,
    0x8c, 0xa1, 0x89, 0x0d, 0xbf, 0xe6, 0x42, 0x68, 0x41, 0x99, 0x2d, 0x0f, 0xb0, 0x54, 0xbb, 0x16,
};

/* Rcon[i] = x^(i-1) in GF(2^8); entry 0 is never used by AES-128. */
static const uint8_t Rcon[11] = {0x8d, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x1b, 0x36};

/* Multiplication by x in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1, without branches. */
static inline uint8_t galois_mul2(uint8_t b) {
    return (uint8_t)((b << 1) ^ ((b >> 7) * 0x1b));
}

void aes_expand_key(const uint8_t key[AES_KEY_SIZE], uint8_t schedule[AES_SCHEDULE_SIZE]) {
    memcpy(schedule, key, AES_KEY_SIZE);
    for (unsigned i = AES_KEY_SIZE; i < AES_SCHEDULE_SIZE; i += 4) {
        uint8_t t0 = schedule[i - 4];
        uint8_t t1 = schedule[i - 3];
        uint8_t t2 = schedule[i - 2];
        uint8_t t3 = schedule[i - 1];
        if (i % AES_KEY_SIZE == 0) {
            /* RotWord, SubWord and the round constant once per round key. */
            const uint8_t r0 = t0;
            t0 = (uint8_t)(sbox[t1] ^ Rcon[i / AES_KEY_SIZE]);
            t1 = sbox[t2];
            t2 = sbox[t3];
            t3 = sbox[r0];
        }
        schedule[i + 0] = schedule[i - 16] ^ t0;
        schedule[i + 1] = schedule[i - 15] ^ t1;
        schedule[i + 2] = schedule[i - 14] ^ t2;
        schedule[i + 3] = schedule[i - 13] ^ t3;
    }
}

/* SubBytes and ShiftRows in one pass: row r of the result comes from column c + r. */
static inline void sub_shift(const uint8_t s[16], uint8_t t[16]) {
    t[0] = sbox[s[0]];
    t[1] = sbox[s[5]];
    t[2] = sbox[s[10]];
    t[3] = sbox[s[15]];
    t[4] = sbox[s[4]];
    t[5] = sbox[s[9]];
    t[6] = sbox[s[14]];
    t[7] = sbox[s[3]];
    t[8] = sbox[s[8]];
    t[9] = sbox[s[13]];
    t[10] = sbox[s[2]];
    t[11] = sbox[s[7]];
    t[12] = sbox[s[12]];
    t[13] = sbox[s[1]];
    t[14] = sbox[s[6]];
    t[15] = sbox[s[11]];
}

void aes_encr_portable(uint8_t block[AES_BLOCK_SIZE], const uint8_t schedule[AES_SCHEDULE_SIZE]) {
    uint8_t s[16];
    uint8_t t[16];
    for (unsigned i = 0; i < 16; ++i) s[i] = block[i] ^ schedule[i];

    for (unsigned round = 1; round < 10; ++round) {
        const uint8_t* rk = schedule + 16 * round;
        sub_shift(s, t);
        for (unsigned c = 0; c < 16; c += 4) {
            /* MixColumns as a0 ^ (a0 ^ a1 ^ a2 ^ a3) ^ 2 (a0 ^ a1), one multiplication per row. */
            const uint8_t a0 = t[c], a1 = t[c + 1], a2 = t[c + 2], a3 = t[c + 3];
            const uint8_t all = a0 ^ a1 ^ a2 ^ a3;
            s[c + 0] = a0 ^ all ^ galois_mul2(a0 ^ a1) ^ rk[c + 0];
            s[c + 1] = a1 ^ all ^ galois_mul2(a1 ^ a2) ^ rk[c + 1];
            s[c + 2] = a2 ^ all ^ galois_mul2(a2 ^ a3) ^ rk[c + 2];
            s[c + 3] = a3 ^ all ^ galois_mul2(a3 ^ a0) ^ rk[c + 3];
        }
    }

    sub_shift(s, t);
    for (unsigned i = 0; i < 16; ++i) block[i] = t[i] ^ schedule[160 + i];
}

#ifdef KRYPTA_AES_NI

static int aes_ni_available = 0;

/* Decided once when the library is loaded, before any caller can run. */
__attribute__((constructor)) static void aes_detect_instructions(void) {
    unsigned a = 0, b = 0, c = 0, d = 0;
    aes_ni_available = __get_cpuid(1, &a, &b, &c, &d) && (c & bit_AES) != 0;
}

__attribute__((target("aes,sse2"))) static void aes_encr_ni(
    uint8_t block[AES_BLOCK_SIZE], const uint8_t schedule[AES_SCHEDULE_SIZE]) {
    __m128i s = _mm_xor_si128(_mm_loadu_si128((const __m128i*)block),
                              _mm_loadu_si128((const __m128i*)schedule));
    for (unsigned round = 1; round < 10; ++round) {
        s = _mm_aesenc_si128(s, _mm_loadu_si128((const __m128i*)(schedule + 16 * round)));
    }
    s = _mm_aesenclast_si128(s, _mm_loadu_si128((const __m128i*)(schedule + 160)));
    _mm_storeu_si128((__m128i*)block, s);
}

#endif

void aes_encr(uint8_t block[AES_BLOCK_SIZE], const uint8_t schedule[AES_SCHEDULE_SIZE]) {
#ifdef KRYPTA_AES_NI
    if (aes_ni_available) {
        aes_encr_ni(block, schedule);
        return;
    }
#endif
    aes_encr_portable(block, schedule);
}
