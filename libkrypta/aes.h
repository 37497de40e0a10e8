/*
 * AES-128 block cipher (FIPS-197), byte oriented.
 *
 * Only what the frame operations need is provided: the key expansion and the
 * forward cipher on one block. GCM (NIST SP 800-38D) never runs the inverse
 * cipher, so there is no decryption routine and no chaining mode here.
 * Both functions run on AES-NI when the library has chosen it (aesni.h), with
 * the same results.
 */
#ifndef KRYPTA_AES_H
#define KRYPTA_AES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define AES_BLOCK_SIZE 16
#define AES_KEY_SIZE 16
/* 11 round keys of 16 bytes, in the order of the FIPS-197 key expansion. */
#define AES_SCHEDULE_SIZE 176

/* FIPS-197 key expansion of a 16-byte key into the 176-byte schedule. */
void aes_expand_key(const uint8_t key[AES_KEY_SIZE], uint8_t schedule[AES_SCHEDULE_SIZE]);

/* Encrypts one 16-byte block in place with an expanded schedule. */
void aes_encr(uint8_t block[AES_BLOCK_SIZE], const uint8_t schedule[AES_SCHEDULE_SIZE]);

#ifdef __cplusplus
}
#endif

#endif /* KRYPTA_AES_H */
