/*
 * KRYPTA: AES-128-GCM decryption and encryption of whole Luxmetering and
 * Sagemcom telegram frames (DLMS/COSEM general-glo-ciphering messages).
 *
 * Every buffer belongs to the caller. "key" and "ak" point to 16 bytes each.
 * A frame is decrypted in place; the accessors return addresses inside the
 * caller's buffer. The library is not reentrant: call it from one thread.
 */
#ifndef KRYPTA_H
#define KRYPTA_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(KRYPTA_BUILDING)
#define KRYPTA_API __attribute__((visibility("default")))
#else
#define KRYPTA_API
#endif

#define LUX_DECRYPT_SUCCESS 1
#define LUX_DECRYPT_FAIL 2

/* Frame decryption, Luxmetering (fixed authentication key). Returns
 * LUX_DECRYPT_SUCCESS when the tag is correct, LUX_DECRYPT_FAIL otherwise. */
KRYPTA_API int32_t KRYPTA_decrypt_frame(const uint8_t* key, uint8_t* frame);
/* frame + 18: the decrypted, zero-terminated telegram text. */
KRYPTA_API uint8_t* KRYPTA_decrypt_get_decrypted(uint8_t* frame);

/* Frame decryption, Sagemcom (authentication key given by the caller). */
KRYPTA_API int32_t SAGEMCOM_decrypt_frame(const uint8_t* key, const uint8_t* ak, uint8_t* frame);
KRYPTA_API uint8_t* SAGEMCOM_decrypt_get_decrypted(uint8_t* frame);

/* Frame encryption into the library's own frame buffer. */
KRYPTA_API int32_t KRYPTA_encrypt(const uint8_t* key, const char* text);
KRYPTA_API uint8_t* KRYPTA_encrypt_get_encrypted_frame(void);
KRYPTA_API int32_t KRYPTA_encrypt_get_encrypted_length(void);

KRYPTA_API int32_t SAGEMCOM_encrypt(const uint8_t* key, const uint8_t* ak, const char* text);
KRYPTA_API uint8_t* SAGEMCOM_encrypt_get_encrypted_frame(void);
KRYPTA_API int32_t SAGEMCOM_encrypt_get_encrypted_length(void);

#ifdef __cplusplus
}
#endif

#endif /* KRYPTA_H */
