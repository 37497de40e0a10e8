/*
 * KRYPTA: AES-128-GCM decryption and encryption of whole Luxmetering and
 * Sagemcom telegram frames (DLMS/COSEM general-glo-ciphering messages).
 * AES-128 follows FIPS-197, GCM NIST SP 800-38D (96-bit IV, tag cut to 12 bytes).
 *
 * Frame: 0xDB 0x08, 8-byte system title, 0x82, length field L (2 bytes, high
 * first), 0x30, 4-byte frame counter, L - 17 bytes of ciphertext, 12-byte tag;
 * L + 13 bytes in all. The IV is title and counter; the AAD is 0x30 followed by
 * the authentication key: a fixed key for Luxmetering, "ak" for Sagemcom.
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

/* Frame decryption, Luxmetering (fixed authentication key), in place in the
 * caller's 4096-byte frame buffer. Returns LUX_DECRYPT_SUCCESS when the tag is
 * correct; the byte after the text (the first tag byte) is then set to zero.
 * Returns LUX_DECRYPT_FAIL when the tag is wrong (the buffer then holds the
 * unauthenticated text, which must not be used), and also, without reading or
 * writing past offset 12, when L is below 17 or above 4083 (the frame would not
 * fit the buffer) or a pointer is null.
 * The key is kept expanded for the next frame (a meter's frames share one key)
 * and wiped when a frame comes with another key, when the library is unloaded,
 * and on a call with a null key, which does nothing else: callers use it to
 * wipe the kept key when they drop theirs. Sagemcom decryption keeps its key in
 * the same way. */
KRYPTA_API int32_t KRYPTA_decrypt_frame(const uint8_t* key, uint8_t* frame);
/* frame + 18: the decrypted, zero-terminated telegram text. */
KRYPTA_API uint8_t* KRYPTA_decrypt_get_decrypted(uint8_t* frame);

/* Frame decryption, Sagemcom (authentication key given by the caller); results
 * and limits as for KRYPTA_decrypt_frame. */
KRYPTA_API int32_t SAGEMCOM_decrypt_frame(const uint8_t* key, const uint8_t* ak, uint8_t* frame);
KRYPTA_API uint8_t* SAGEMCOM_decrypt_get_decrypted(uint8_t* frame);

/* Tag check without decryption: whether the frame's tag is right for key and
 * the AAD given here (aad_length bytes, any length; 0 for none, aad may then be
 * null), instead of the AAD of the decrypt functions. The frame is read, never
 * written. Returns LUX_DECRYPT_SUCCESS for a right tag, LUX_DECRYPT_FAIL for a
 * wrong one, and LUX_DECRYPT_FAIL, without reading past offset 12, for the
 * length fields and null pointers that the decrypt functions refuse. The tags
 * are compared in constant time; the key schedule and GCM state are wiped.
 * It tells why a frame failed (some meters authenticate without AAD); it never
 * makes a frame's text usable. */
KRYPTA_API int32_t KRYPTA_check_tag(const uint8_t* key, const uint8_t* aad, uint32_t aad_length,
                                    const uint8_t* frame);

/* Frame encryption into the library's own 8192-byte frame buffer, which the
 * next encryption overwrites. Returns 1 when the frame was built. Returns 0 and
 * builds nothing (buffer, length and frame counter unchanged) for a null pointer
 * or a text longer than 8162 bytes. The title is "-Norvex-"; the frame counter
 * starts at 1 after loading and is shared by both schemes. Frames longer than
 * 4096 bytes (texts over 4066 bytes) cannot be decrypted by this library. */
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
