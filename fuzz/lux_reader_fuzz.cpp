// Arbitrary bytes through the encrypted frame reader, in chunk sizes taken from
// the input, and every found frame through both decryptions of the key store;
// some found frames are handed back as failed, so their bytes are read again.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "decrypt/zt_aes_encryption.h"
#include "decrypt/zt_lux_parser.h"

namespace {

void Decrypt_both(ZT_AES_Encryption& store, std::span<const std::uint8_t> frame) {
    if (!store.Load_frame(frame)) __builtin_trap();
    store.Decrypt_data_Luxmetering();
    if (store.Decrypted_frame().size() > AES_buffer_size) __builtin_trap();
    store.Load_frame(frame);
    store.Decrypt_data_Sagamcom();
    if (store.Decrypted_frame().size() > AES_buffer_size) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static ZT_AES_Encryption store = [] {
        ZT_AES_Encryption s;
        s.On_Check_Keys("BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
        return s;
    }();
    if (size < 2) return 0;
    // The first two bytes pick the chunk sizes; 0 means "everything at once".
    const std::size_t chunk_a = data[0] == 0 ? size : data[0];
    const std::size_t chunk_b = data[1] == 0 ? size : std::size_t{data[1]} * 16;
    std::span<const std::uint8_t> rest(data + 2, size - 2);

    ZT_LUX_parser reader;
    reader.lux_parse_init();
    for (bool odd = false; !rest.empty(); odd = !odd) {
        auto chunk = rest.first(std::min(rest.size(), odd ? chunk_b : chunk_a));
        rest = rest.subspan(chunk.size());
        while (!chunk.empty() || reader.Rereading()) {
            chunk = chunk.subspan(reader.lux_parse_bytes(chunk));
            if (!reader.Frame_found()) {
                if (reader.Rereading()) __builtin_trap();  // held bytes are read first
                break;
            }
            const auto frame = reader.Found_frame();
            if (!Lux_frame_length_valid(reader.lux_frame_length())) __builtin_trap();
            if (frame.size() != reader.lux_frame_length() + FRAME_HEADER_LENGTH) __builtin_trap();
            if (frame[START_BYTE_POS] != START_BYTE || frame[POS_FOR_30H] != BYTE_30H)
                __builtin_trap();
            Decrypt_both(store, frame);
            // The frame counter's last byte tells how the frame is taken: as
            // failed (its bytes read again), as genuine, or as the last of an
            // input.
            const std::uint8_t how = frame[DATA_START_POS - 1] % 3;
            if (how == 0) {
                reader.Reread_failed_frame();
            } else if (how == 1) {
                reader.Next_frame();
            } else {
                reader.lux_parse_init();
            }
        }
    }
    // Whatever the buffer holds, a decryption must stay inside it.
    auto& buffer = store.encryption_result_bytes();
    std::copy_n(data, std::min(size, buffer.size()), buffer.begin());
    store.Decrypt_data_Luxmetering();
    std::copy_n(data, std::min(size, buffer.size()), buffer.begin());
    store.Decrypt_data_Sagamcom();
    return 0;
}
