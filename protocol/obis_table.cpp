#include "protocol/obis_table.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "protocol/obis_table_data.h"

namespace {

using obis_data::kObisRowSpecs;
using obis_data::TObisRowSpec;

constexpr std::size_t kCells = static_cast<std::size_t>(kMatrixModes) * kObisRows;
constexpr std::size_t kMatrixBytes = kCells * sizeof(T_OBIS_found_mandatory);

// The table fill is applied to the matrix bytes directly: each cell is the
// requirement byte followed by the found byte.
static_assert(sizeof(T_OBIS_found_mandatory) == 2);
static_assert(offsetof(T_OBIS_found_mandatory, mandatory) == 0);
static_assert(offsetof(T_OBIS_found_mandatory, found) == 1);
static_assert(std::is_trivially_copyable_v<T_OBIS_found_mandatory>);
static_assert(sizeof(TObisTables::DSMR_obis_found_mandatory) == kMatrixBytes);

// What one table fill does to the matrix, byte by byte: new = (old & keep) | set.
// Cells that the fill writes get keep 0 on their requirement byte; everything
// else (found flags, mode 13 and 16 to 19, empty rows, the CRC row) keeps all
// its bits.
struct TMatrixFill {
    std::array<std::uint8_t, kMatrixBytes> keep{};
    std::array<std::uint8_t, kMatrixBytes> set{};
};

constexpr std::size_t ByteIndex(std::int32_t mode, std::int32_t row) {
    return (static_cast<std::size_t>(mode) * kObisRows + static_cast<std::size_t>(row)) *
           sizeof(T_OBIS_found_mandatory);
}

constexpr TMatrixFill BuildMatrixFill(bool poly_phase_meter) {
    TMatrixFill f;
    for (auto& b : f.keep) b = 0xFF;
    for (const TObisRowSpec& r : kObisRowSpecs) {
        if (!obis_data::FillsRequirements(r)) continue;
        const std::string_view letters =
            (!poly_phase_meter && !r.one_phase.empty()) ? r.one_phase : r.requirements;
        for (std::size_t slot = 0; slot < obis_data::kFilledModes.size(); ++slot) {
            const std::size_t i = ByteIndex(obis_data::kFilledModes[slot], r.row);
            f.keep[i] = 0x00;
            f.set[i] = obis_data::RequirementAt(letters, slot);
        }
    }
    return f;
}

constexpr TMatrixFill kPolyPhaseFill = BuildMatrixFill(true);
constexpr TMatrixFill kOnePhaseFill = BuildMatrixFill(false);

// Spot checks of the derived fills against the letters they come from.
static_assert(kPolyPhaseFill.set[ByteIndex(3, 25)] == Mandatory);
static_assert(kOnePhaseFill.set[ByteIndex(3, 25)] == Superfluous);
static_assert(kPolyPhaseFill.set[ByteIndex(15, 1)] == Mandatory);
static_assert(kPolyPhaseFill.keep[ByteIndex(13, 1)] == 0xFF);
static_assert(kPolyPhaseFill.keep[ByteIndex(3, kRowCrc)] == 0xFF);
static_assert(kPolyPhaseFill.keep[ByteIndex(3, 40)] == 0xFF);
static_assert(kPolyPhaseFill.keep[ByteIndex(3, 0)] == 0x00 &&
              kPolyPhaseFill.set[ByteIndex(3, 0)] == Unknown);

void ApplyFill(T_OBIS_found_mandatory (&matrix)[kMatrixModes][kObisRows], const TMatrixFill& f) {
    // Byte access keeps this a plain vectorisable pass over the matrix.
    auto* bytes = reinterpret_cast<unsigned char*>(&matrix[0][0]);
    for (std::size_t i = 0; i < kMatrixBytes; ++i) {
        bytes[i] = static_cast<unsigned char>((bytes[i] & f.keep[i]) | f.set[i]);
    }
}

void WriteTexts(T_OBIS_information& info, const TObisRowSpec& r) {
    info.description.assign(r.description);
    info.obis_ref = r.obis_ref;
    info.attribute = r.attribute;
    info.class_ID = r.class_ID;
    info.value_format = r.value_format;
    info.value_unit = r.value_unit;
}

}  // namespace

TObisTables::TObisTables() = default;

void TObisTables::Init_DSMR_whole_table() {
    std::fill(&DSMR_obis_found_mandatory[0][0], &DSMR_obis_found_mandatory[0][0] + kCells,
              T_OBIS_found_mandatory{Unknown, false});
}

void TObisTables::Init_DSMR_info_tables(bool poly_phase_meter, Mbus_submeter_type,
                                        Mbus_submeter_type, Mbus_submeter_type,
                                        Mbus_submeter_type) {
    // The texts are constant: writing them once is enough, and keeps the fill
    // that follows every telegram cheap.
    if (!texts_written_) {
        for (const TObisRowSpec& r : kObisRowSpecs) {
            if (!obis_data::IsEmptyRow(r)) WriteTexts(DSMR_info_table[r.row], r);
        }
        texts_written_ = true;
    }
    ApplyFill(DSMR_obis_found_mandatory, poly_phase_meter ? kPolyPhaseFill : kOnePhaseFill);
}

void TObisTables::Init_DSMR_found_table() {
    for (auto& mode : DSMR_obis_found_mandatory) {
        for (auto& c : mode) c.found = false;
    }
}

void TObisTables::set_MOS_all_DSMR_variants(std::int32_t row, T_mandatory requirement) {
    if (row < 0 || row > Max_OBIS_elements) return;
    for (std::int32_t mode : obis_data::kFilledModes) {
        DSMR_obis_found_mandatory[mode][row].mandatory = requirement;
    }
}

void TObisTables::Rebuild(bool poly_phase_meter) {
    Init_DSMR_whole_table();
    Init_DSMR_info_tables(poly_phase_meter);
    Init_DSMR_found_table();
}

std::string Mandatory_to_string(T_mandatory m) {
    switch (m) {
        case Optional:
            return "O";
        case Mandatory:
            return "M";
        case Superfluous:
            return "S";
        default:
            return "?";
    }
}

void Parsing_Res_To_STring(std::int32_t code, std::string& destination) {
    if (code < 0) return;
    switch (code) {
        case 0:
            destination = "not found";
            break;
        case 1:
            destination = "OK";
            break;
        case 2:
            destination = "PAR";
            break;
        default:
            destination = "NOK";
            break;
    }
}

std::string MBusTypeToStr(std::int32_t device_type) {
    switch (device_type) {
        case 3:
            return "(3) Gas meter";
        case 4:
            return "(4) Heat meter";
        case 7:
            return "(7) Water meter";
        default:
            return "Unknown type";
    }
}

std::string Modbus_types_to_string(const TP1_parsed_data& data) {
    std::string s;
    s.reserve(16);
    for (int ch = 1; ch <= 4; ++ch) {
        const char digit = static_cast<char>('0' + ch);
        switch (data.device_type_ch(ch)) {
            case mGAS:
                s += digit;
                s += "-G,";
                break;
            case mWATER:
                s += digit;
                s += "-W,";
                break;
            case mHEAT:
                s += digit;
                s += "-H,";
                break;
            case mUNKNOWN:
                s += digit;
                s += "-?,";
                break;
            case mNONE:
                // Deliberately asymmetric: an absent channel 4 closes the
                // summary without a comma, a present one keeps it ("4-W,").
                s += digit;
                s += (ch == 4) ? "-x" : "-x,";
                break;
        }
    }
    return s;
}

bool Utils_Is_meter_polyphase(std::string_view telegram_text) {
    // Every code sought is "1-0:" followed by one of these; scanning the
    // colons (about one per line) finds them all in a single pass.
    static constexpr std::array<std::string_view, 8> kL2L3Codes{
        "41.7.0", "61.7.0", "42.7.0", "62.7.0", "52.7.0", "72.7.0", "51.7.0", "71.7.0"};
    std::size_t colon = telegram_text.find(':', 3);
    while (colon != std::string_view::npos) {
        if (telegram_text.compare(colon - 3, 3, "1-0") == 0) {
            const std::string_view rest = telegram_text.substr(colon + 1);
            for (std::string_view code : kL2L3Codes) {
                if (rest.starts_with(code)) return true;
            }
        }
        colon = telegram_text.find(':', colon + 1);
    }
    return false;
}
