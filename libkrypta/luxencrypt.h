/*
 * Frame encryption into the library's own buffer, in the frame format of
 * luxdecrypt.h, with the system title "-Norvex-" and the library's frame counter.
 */
#ifndef KRYPTA_LUXENCRYPT_H
#define KRYPTA_LUXENCRYPT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define LUX_ENCRYPTED_FRAME_SIZE 8192
/* The longest text whose frame still fits LUX_encrypted_frame. */
#define LUX_MAX_TEXT_LENGTH (LUX_ENCRYPTED_FRAME_SIZE - 30)

extern const uint8_t luxencrypt_title[8];
/* 0 when the library is loaded, incremented before each frame; both schemes share it. */
extern uint32_t luxencrypt_frame_counter;
extern uint8_t LUX_encrypted_frame[LUX_ENCRYPTED_FRAME_SIZE];
extern uint16_t LUX_frame_length;

/* 1 when the frame was built; 0 for a null pointer or a text longer than
 * LUX_MAX_TEXT_LENGTH, in which case the buffer, length and counter are unchanged. */
int32_t luxencrypt_encrypt_frame(const uint8_t* key, const char* text);
int32_t sagemcom_encrypt_frame(const uint8_t* key, const uint8_t* ak, const char* text);
uint8_t* luxencrypt_get_encrypted_frame(void);
int32_t luxencrypt_get_encrypted_frame_length(void);

#ifdef __cplusplus
}
#endif

#endif /* KRYPTA_LUXENCRYPT_H */
