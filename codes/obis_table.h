// The OBIS reference table (one row per kind of telegram line) and the
// requirement matrix (mandatory / optional / superfluous per mode and row).
// Its rows (0 to 150) are named in obis_table_rows.h; the line dispatcher,
// the telegram check and the results grid share them.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "common/types.h"
#include "codes/obis_table_rows.h"
#include "codes/protocols.h"
#include "record/p1_parsed_data.h"

enum T_mandatory : std::uint8_t {
    Optional = 0,
    Mandatory = 1,
    Superfluous = 2,
    Unknown = 3,
    Zero = 4,
    Four = 5,
};

struct T_OBIS_information {
    std::string description;
    ShortText<20> obis_ref;
    ShortText<20> attribute;
    ShortText<20> class_ID;
    ShortText<80> value_format;
    ShortText<40> value_unit;
};

struct T_OBIS_found_mandatory {
    T_mandatory mandatory = Unknown;
    bool found = false;
};

// Owns the reference table and the requirement matrix. The program has one;
// tests make fresh ones.
class TObisTables {
  public:
    TObisTables();

    std::array<T_OBIS_information, kObisRows> DSMR_info_table;
    // Indexed by mode (0 to 19), then by row.
    T_OBIS_found_mandatory DSMR_obis_found_mandatory[kMatrixModes][kObisRows];

    // Every cell of the matrix to (Unknown, not found).
    void Init_DSMR_whole_table();
    // Writes the texts of the table and the requirements of modes 0 to 12,
    // 14 and 15; the device types take no part. Found flags, modes 13 and 16
    // to 19, the empty rows and the CRC row are left as they are. The texts
    // are constant and written by the first call only.
    void Init_DSMR_info_tables(bool poly_phase_meter, Mbus_submeter_type ch1 = mNONE,
                               Mbus_submeter_type ch2 = mNONE, Mbus_submeter_type ch3 = mNONE,
                               Mbus_submeter_type ch4 = mNONE);
    // Clears every found flag, keeps the requirements.
    void Init_DSMR_found_table();
    // The requirement of one row in modes 0 to 12, 14 and 15.
    void set_MOS_all_DSMR_variants(std::int32_t row, T_mandatory requirement);

    // Reset, fill and clear the found flags: the state at start-up and after
    // a change of protocol.
    void Rebuild(bool poly_phase_meter);
    // The same result as Init_DSMR_whole_table followed by
    // Init_DSMR_info_tables, in one copy: the rebuild after every telegram.
    void Rebuild_requirements(bool poly_phase_meter);

    T_OBIS_found_mandatory& cell(std::int32_t mode, std::int32_t row) {
        return DSMR_obis_found_mandatory[mode][row];
    }
    void mark_found(std::int32_t mode, std::int32_t row) { cell(mode, row).found = true; }

    // Calls missing(row) for every row from 1 to 150, in row order, that the
    // mode requires (Mandatory) and that was not found.
    template <class F>
    void For_each_missing(std::int32_t mode, F&& missing) const;

    // The texts of DSMR_info_table are written (by the first fill); they do
    // not change afterwards.
    bool Texts_written() const { return texts_written_; }

  private:
    void WriteTextsOnce();

    bool texts_written_ = false;
};

template <class F>
void TObisTables::For_each_missing(std::int32_t mode, F&& missing) const {
    // The check asks this after every telegram, and nearly every row is
    // present or not required; four cells are tested per step, a missing
    // cell being a 16-bit lane equal to (Mandatory, not found).
    static_assert(sizeof(T_OBIS_found_mandatory) == 2 && std::endian::native == std::endian::little,
                  "a cell is one 16-bit lane, the first cell in the low one");
    constexpr std::uint64_t kMissing4 =
        std::bit_cast<std::uint64_t>(std::array<T_OBIS_found_mandatory, 4>{
            {{Mandatory, false}, {Mandatory, false}, {Mandatory, false}, {Mandatory, false}}});
    constexpr std::uint64_t kLow15 = 0x7FFF7FFF7FFF7FFFu, kHigh = 0x8000800080008000u;
    const T_OBIS_found_mandatory* cells = DSMR_obis_found_mandatory[mode];
    std::int32_t r = 0;
    for (; r + 4 <= kObisRows; r += 4) {
        std::uint64_t w = 0;
        std::memcpy(&w, cells + r, sizeof w);
        const std::uint64_t x = w ^ kMissing4;
        // The high bit of each lane that is zero; no carry crosses lanes.
        std::uint64_t zero = ~(((x & kLow15) + kLow15) | x) & kHigh;
        for (; zero != 0; zero &= zero - 1) {
            const std::int32_t row = r + std::countr_zero(zero) / 16;
            if (row >= 1) missing(row);
        }
    }
    for (; r < kObisRows; ++r) {
        if (cells[r].mandatory == Mandatory && !cells[r].found) missing(r);
    }
}

// "O", "M", "S", and "?" for every other value.
std::string Mandatory_to_string(T_mandatory m);
// 0 "not found", 1 "OK", 2 "PAR", 3 and above "NOK"; a negative code leaves
// the destination unchanged.
void Parsing_Res_To_STring(std::int32_t code, std::string& destination);
// "(3) Gas meter", "(4) Heat meter", "(7) Water meter", otherwise "Unknown type".
std::string MBusTypeToStr(std::int32_t device_type);
// The M-Bus channel summary of the status bar, e.g. "1-G,2-x,3-?,4-x".
std::string Modbus_types_to_string(const TP1_parsed_data& data);
// The same written into s, whose storage is reused.
void Modbus_types_to_string(const TP1_parsed_data& data, std::string& s);
// The same from the types of channels 1 to 4.
void Modbus_types_to_string(const std::array<Mbus_submeter_type, 4>& types, std::string& s);
// True when the telegram text holds a line of phase L2 or L3.
bool Utils_Is_meter_polyphase(std::string_view telegram_text);
// True when the ":" at `colon` (at least 3) is the colon of an L2 or L3 code;
// for callers that walk a telegram's colons for other reasons as well.
bool Is_L2_L3_code_at_colon(std::string_view telegram_text, std::size_t colon);
