/* The exported entry points: each one is a plain call of the internal function. */
#include "KRYPTA.h"

#include <stddef.h>

#include "luxdecrypt.h"
#include "luxencrypt.h"

int32_t KRYPTA_decrypt_frame(const uint8_t* key, uint8_t* frame) {
    return luxdecrypt_decrypt_frame(key, frame);
}

/* A null frame gives null instead of an address just past null; otherwise the text starts right
   after the fixed header, in the caller's own buffer. */
uint8_t* KRYPTA_decrypt_get_decrypted(uint8_t* frame) {
    return frame == NULL ? NULL : frame + LUX_FRAME_HEADER_SIZE;
}

int32_t SAGEMCOM_decrypt_frame(const uint8_t* key, const uint8_t* ak, uint8_t* frame) {
    return sagemcom_decrypt_frame(key, ak, frame);
}

/* Sagemcom frames share the Luxmetering layout, so the same header offset finds the text. */
uint8_t* SAGEMCOM_decrypt_get_decrypted(uint8_t* frame) {
    return frame == NULL ? NULL : frame + LUX_FRAME_HEADER_SIZE;
}

int32_t KRYPTA_check_tag(const uint8_t* key, const uint8_t* aad, uint32_t aad_length,
                         const uint8_t* frame) {
    return luxdecrypt_check_tag(key, aad, aad_length, frame);
}

/* The result goes to the library's buffer, read through the two accessors below. */
int32_t KRYPTA_encrypt(const uint8_t* key, const char* text) {
    return luxencrypt_encrypt_frame(key, text);
}

uint8_t* KRYPTA_encrypt_get_encrypted_frame(void) {
    return luxencrypt_get_encrypted_frame();
}

int32_t KRYPTA_encrypt_get_encrypted_length(void) {
    return luxencrypt_get_encrypted_frame_length();
}

int32_t SAGEMCOM_encrypt(const uint8_t* key, const uint8_t* ak, const char* text) {
    return sagemcom_encrypt_frame(key, ak, text);
}

/* Both schemes share one output buffer and length, so an encryption of either scheme overwrites
   what the other built. */
uint8_t* SAGEMCOM_encrypt_get_encrypted_frame(void) {
    return luxencrypt_get_encrypted_frame();
}

int32_t SAGEMCOM_encrypt_get_encrypted_length(void) {
    return luxencrypt_get_encrypted_frame_length();
}
