/*
 * Frame decryption and the AAD shared by both directions.
 *
 * Frame (DLMS/COSEM general-glo-ciphering), numbers big-endian:
 *   0 0xDB | 1 0x08 | 2..9 system title | 10 0x82 | 11..12 L | 13 0x30 |
 *   14..17 frame counter | 18.. ciphertext (L - 17 bytes) | L + 1.. 12-byte tag
 * A frame is L + 13 bytes. AES-128-GCM (FIPS-197, NIST SP 800-38D): the IV is the
 * title followed by the counter, the AAD is 0x30 followed by the 16-byte
 * authentication key, the tag is the first 12 bytes of the GCM tag.
 */
#ifndef KRYPTA_LUXDECRYPT_H
#define KRYPTA_LUXDECRYPT_H

#include <stdint.h>

#include "aes.h"
#include "gcm128.h"

#ifdef __cplusplus
extern "C" {
#endif

#define LUX_FRAME_HEADER_SIZE 18
#define LUX_FRAME_TAG_SIZE 12
#define LUX_FRAME_OVERHEAD (LUX_FRAME_HEADER_SIZE + LUX_FRAME_TAG_SIZE)
#define LUX_AAD_SIZE 17
/* The caller's frame buffer; a frame longer than this cannot be in it. */
#define LUX_FRAME_BUFFER_SIZE 4096
#define LUX_MIN_LENGTH_FIELD 17
#define LUX_MAX_LENGTH_FIELD (LUX_FRAME_BUFFER_SIZE - 13)

/* 0x30 followed by the fixed Luxmetering authentication key. */
extern const uint8_t AAD_fixed[LUX_AAD_SIZE];
/* 0x30 followed by the caller's authentication key (Sagemcom). */
extern uint8_t AAD_dynamic[LUX_AAD_SIZE];
/* Raised by a Sagemcom entry point, consumed by the frame operation it calls. */
extern int32_t UseAADdynamic;

/* Fills AAD_dynamic from ak and raises UseAADdynamic. */
void luxdecrypt_use_ak(const uint8_t* ak);
/* The AAD of the current frame operation; lowers UseAADdynamic. */
const uint8_t* luxdecrypt_take_aad(void);

/* 1 (LUX_DECRYPT_SUCCESS) or 2 (LUX_DECRYPT_FAIL); see KRYPTA.h. */
int32_t luxdecrypt_decrypt_frame(const uint8_t* key, uint8_t* frame);
int32_t sagemcom_decrypt_frame(const uint8_t* key, const uint8_t* ak, uint8_t* frame);
/* Whether the frame's tag is right for key and this AAD (any length, none for
 * 0); the frame is only read. See KRYPTA_check_tag. */
int32_t luxdecrypt_check_tag(const uint8_t* key, const uint8_t* aad, uint32_t aad_length,
                             const uint8_t* frame);

/* Overwrites secrets so that they do not linger on the stack. */
void luxdecrypt_wipe(void* p, unsigned long n);

/* The GCM state of one frame operation, in both directions. */
typedef struct {
    uint8_t schedule[AES_SCHEDULE_SIZE];
    GCM128_CONTEXT ctx;
} LUX_FRAME_GCM;

/* Expands the key, makes it the GCM key, and feeds the IV taken from the
 * frame's title and counter and the 17-byte AAD. */
void lux_frame_gcm_begin(LUX_FRAME_GCM* g, const uint8_t* key, const uint8_t* frame,
                         const uint8_t* aad);
/* The same with an AAD of any length (none for 0). */
void lux_frame_gcm_begin_aad(LUX_FRAME_GCM* g, const uint8_t* key, const uint8_t* frame,
                             const uint8_t* aad, uint32_t aad_length);
/* Drops the GCM key and wipes the state. */
void lux_frame_gcm_end(LUX_FRAME_GCM* g);

#ifdef __cplusplus
}
#endif

#endif /* KRYPTA_LUXDECRYPT_H */
