/*
 * AES-128 (FIPS-197) and GHASH (NIST SP 800-38D) with the x86 AES-NI and
 * PCLMULQDQ instructions.
 *
 * The library picks this code once, when it is loaded, if the processor offers
 * AES-NI, PCLMULQDQ and SSSE3; otherwise it keeps the byte-oriented code of aes.c
 * and gcm128.c, which also serves as the reference: both give the same bytes for
 * every input. Setting the environment variable KRYPTA_FORCE_PORTABLE to a value
 * other than "" or "0" before loading keeps the byte-oriented code (comparison
 * runs). The functions here are compiled for these instructions alone through
 * target attributes, so the library still runs on any x86 processor and builds
 * for other architectures, where only the byte-oriented code exists.
 */
#ifndef KRYPTA_AESNI_H
#define KRYPTA_AESNI_H

#include <stddef.h>
#include <stdint.h>

#include "aes.h"
#include "gcm128.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when the processor has the instructions; always 0 off x86. */
int krypta_accel_supported(void);
/* 1 while AES and GHASH run on the instructions. A GCM context keeps the code it
 * was initialised with until its message ends. */
int krypta_accel_active(void);
/* Turns the instructions on (only where supported) or off; returns the outcome. */
int krypta_accel_select(int wanted);
/* The choice made at load time: supported, unless KRYPTA_FORCE_PORTABLE says no. */
int krypta_accel_select_from_environment(void);

#if defined(__x86_64__) || defined(__i386__)
#define KRYPTA_HAVE_AESNI 1

/* The FIPS-197 schedule of aes_expand_key, built with AESKEYGENASSIST. */
void aesni_expand_key(const uint8_t key[AES_KEY_SIZE], uint8_t schedule[AES_SCHEDULE_SIZE]);
/* One block encrypted in place, as aes_encr. */
void aesni_encr(uint8_t block[AES_BLOCK_SIZE], const uint8_t schedule[AES_SCHEDULE_SIZE]);

/* Fills the context's 256-byte hash table with H, H^2, ..., H^8 in the
 * instructions' representation and, for Karatsuba's middle products, the xor of
 * each power's two halves (it replaces the 4-bit table). */
void aesni_gcm_init(gcm128_u128 table[16], const uint8_t h[16]);
/* x := x * H, x in GCM's byte order. */
void aesni_gcm_gmult(uint8_t x[16], const gcm128_u128 table[16]);
/* GHASH over whole blocks: x := (... ((x ^ b1) H ^ b2) H ...) H. */
void aesni_gcm_ghash(uint8_t x[16], const gcm128_u128 table[16], const uint8_t* in, size_t blocks);
/* Counter mode over whole blocks from counter_block (advanced by `blocks`, its
 * last 32 bits wrapping), with GHASH over the ciphertext: the output when
 * encrypting, the input when decrypting. in == out is allowed. */
void aesni_gcm_ctr_ghash(uint8_t x[16], const gcm128_u128 table[16], uint8_t counter_block[16],
                         const uint8_t schedule[AES_SCHEDULE_SIZE], const uint8_t* in, uint8_t* out,
                         size_t blocks, int decrypting);
#endif

#ifdef __cplusplus
}
#endif

#endif /* KRYPTA_AESNI_H */
