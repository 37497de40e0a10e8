#include "codes/obis_table.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "common/text.h"
#include "codes/obis_table_data.h"
#include "codes/obis_table_reference.h"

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
    for (std::int32_t mode : obis_data::kFilledModes) {
        const obis_data::TRequirementLetters& column =
            obis_data::kRequirementColumns[static_cast<std::size_t>(mode)];
        for (const TObisRowSpec& r : kObisRowSpecs) {
            if (!obis_data::FillsRequirements(r)) continue;
            const std::size_t i = ByteIndex(mode, r.row);
            f.keep[i] = 0x00;
            f.set[i] = obis_data::Cell_requirement(column, poly_phase_meter, r.row);
        }
    }
    return f;
}

constexpr TMatrixFill kPolyPhaseFill = BuildMatrixFill(true);
constexpr TMatrixFill kOnePhaseFill = BuildMatrixFill(false);

// The generated fills write what the positional letter strings wrote, in
// every cell of every mode, for both kinds of meter. Modes numbered after
// those strings are left to RequirementsAreWellFormed.
constexpr bool FillMatchesReference(const TMatrixFill& f, bool poly_phase_meter) {
    for (std::int32_t mode = 0; mode < kMatrixModes; ++mode) {
        if (mode >= obis_reference::kModeCount && mode < kProtocolCount) continue;
        for (std::int32_t row = 0; row < kObisRows; ++row) {
            const std::size_t i = ByteIndex(mode, row);
            const std::int32_t want = obis_reference::Requirement(poly_phase_meter, mode, row);
            // The found byte is never written.
            if (f.keep[i + 1] != 0xFF || f.set[i + 1] != 0) return false;
            if (want < 0 ? (f.keep[i] != 0xFF || f.set[i] != 0)
                         : (f.keep[i] != 0x00 || f.set[i] != want)) {
                return false;
            }
        }
    }
    return true;
}
static_assert(FillMatchesReference(kPolyPhaseFill, true));
static_assert(FillMatchesReference(kOnePhaseFill, false));

// Spot checks of the derived fills against the letters they come from.
static_assert(kPolyPhaseFill.set[ByteIndex(NL_DSMR502, kRowVoltageL2)] == Mandatory);
static_assert(kOnePhaseFill.set[ByteIndex(NL_DSMR502, kRowVoltageL2)] == Superfluous);
static_assert(kPolyPhaseFill.set[ByteIndex(IR_DSMR5_v1, kRowHeader)] == Mandatory);
static_assert(kPolyPhaseFill.keep[ByteIndex(SE_DSMR5_v3, kRowHeader)] == 0xFF);
static_assert(kPolyPhaseFill.keep[ByteIndex(NL_DSMR502, kRowCrc)] == 0xFF);
static_assert(kPolyPhaseFill.keep[ByteIndex(NL_DSMR502, kRowUnused40)] == 0xFF);
static_assert(kPolyPhaseFill.keep[ByteIndex(NL_DSMR502, kRowNotApplicable)] == 0x00 &&
              kPolyPhaseFill.set[ByteIndex(NL_DSMR502, kRowNotApplicable)] == Unknown);

// All cells (Unknown, not found), for the reset.
constexpr std::array<std::uint8_t, kMatrixBytes> BuildResetMatrix() {
    std::array<std::uint8_t, kMatrixBytes> m{};
    for (std::size_t i = 0; i < kMatrixBytes; i += sizeof(T_OBIS_found_mandatory)) {
        m[i] = Unknown;
    }
    return m;
}

constexpr std::array<std::uint8_t, kMatrixBytes> kResetMatrix = BuildResetMatrix();

// The matrix after a reset and one fill: what nearly every fill produces.
constexpr std::array<std::uint8_t, kMatrixBytes> BuildFilledMatrix(const TMatrixFill& f) {
    std::array<std::uint8_t, kMatrixBytes> m{};
    for (std::size_t i = 0; i < kMatrixBytes; ++i) {
        m[i] = static_cast<std::uint8_t>((kResetMatrix[i] & f.keep[i]) | f.set[i]);
    }
    return m;
}

constexpr std::array<std::uint8_t, kMatrixBytes> kPolyPhaseMatrix =
    BuildFilledMatrix(kPolyPhaseFill);
constexpr std::array<std::uint8_t, kMatrixBytes> kOnePhaseMatrix = BuildFilledMatrix(kOnePhaseFill);

void ApplyFill(T_OBIS_found_mandatory (&matrix)[kMatrixModes][kObisRows], const TMatrixFill& f) {
    // Eight bytes at a time: a fill without a reset before it is rare, but
    // must still stay cheap. The whole two-dimensional array is copied in and
    // out as one object, so no access ever reaches past a row through a
    // pointer into it.
    static_assert(kMatrixBytes % sizeof(std::uint64_t) == 0);
    static_assert(sizeof matrix == kMatrixBytes);
    std::array<std::uint64_t, kMatrixBytes / sizeof(std::uint64_t)> words, keep, set;
    std::memcpy(words.data(), &matrix, kMatrixBytes);
    std::memcpy(keep.data(), f.keep.data(), kMatrixBytes);
    std::memcpy(set.data(), f.set.data(), kMatrixBytes);
    for (std::size_t i = 0; i < words.size(); ++i) words[i] = (words[i] & keep[i]) | set[i];
    std::memcpy(&matrix, words.data(), kMatrixBytes);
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

void TObisTables::WriteTextsOnce() {
    // The texts are constant: writing them once is enough, and keeps the fill
    // that follows every telegram cheap.
    if (texts_written_) return;
    for (const TObisRowSpec& r : kObisRowSpecs) {
        if (!obis_data::IsEmptyRow(r)) WriteTexts(DSMR_info_table[r.row], r);
    }
    texts_written_ = true;
}

void TObisTables::Init_DSMR_whole_table() {
    std::memcpy(&DSMR_obis_found_mandatory[0][0], kResetMatrix.data(), kMatrixBytes);
}

void TObisTables::Init_DSMR_info_tables(bool poly_phase_meter, Mbus_submeter_type,
                                        Mbus_submeter_type, Mbus_submeter_type,
                                        Mbus_submeter_type) {
    WriteTextsOnce();
    // Straight after a reset the outcome is known in full and is copied in;
    // otherwise the fill must keep the cells it does not own.
    if (std::memcmp(&DSMR_obis_found_mandatory[0][0], kResetMatrix.data(), kMatrixBytes) == 0) {
        std::memcpy(&DSMR_obis_found_mandatory[0][0],
                    (poly_phase_meter ? kPolyPhaseMatrix : kOnePhaseMatrix).data(), kMatrixBytes);
        return;
    }
    ApplyFill(DSMR_obis_found_mandatory, poly_phase_meter ? kPolyPhaseFill : kOnePhaseFill);
}

void TObisTables::Rebuild_requirements(bool poly_phase_meter) {
    WriteTextsOnce();
    std::memcpy(&DSMR_obis_found_mandatory[0][0],
                (poly_phase_meter ? kPolyPhaseMatrix : kOnePhaseMatrix).data(), kMatrixBytes);
}

void TObisTables::Init_DSMR_found_table() {
    for (auto& mode : DSMR_obis_found_mandatory) {
        for (auto& c : mode) c.found = false;
    }
}

void TObisTables::set_MOS_all_DSMR_variants(std::int32_t row, T_mandatory requirement) {
    if (row < 0 || row > Max_OBIS_elements) return;
    // Unrolled: one store per mode, no loop over the mode list.
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        ((DSMR_obis_found_mandatory[obis_data::kFilledModes[I]][row].mandatory = requirement), ...);
    }
    (std::make_index_sequence<obis_data::kFilledModes.size()>{});
}

void TObisTables::Rebuild(bool poly_phase_meter) {
    // The copy leaves every found flag cleared.
    Rebuild_requirements(poly_phase_meter);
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
            Set_text(destination, "not found");
            break;
        case 1:
            Set_text(destination, "OK");
            break;
        case 2:
            Set_text(destination, "PAR");
            break;
        default:
            Set_text(destination, "NOK");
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
    Modbus_types_to_string(data, s);
    return s;
}

void Modbus_types_to_string(const TP1_parsed_data& data, std::string& s) {
    Modbus_types_to_string({data.device_type_ch(1), data.device_type_ch(2), data.device_type_ch(3),
                            data.device_type_ch(4)},
                           s);
}

void Modbus_types_to_string(const std::array<Mbus_submeter_type, 4>& types, std::string& s) {
    s.clear();
    for (int ch = 1; ch <= 4; ++ch) {
        const char digit = static_cast<char>('0' + ch);
        switch (types[static_cast<std::size_t>(ch - 1)]) {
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
}

bool Is_L2_L3_code_at_colon(std::string_view telegram_text, std::size_t colon) {
    // Each code is "1-0:" + one of these; all of them end in ".7.0".
    static constexpr std::array<std::string_view, 8> kL2L3Codes{
        "41.7.0", "61.7.0", "42.7.0", "62.7.0", "52.7.0", "72.7.0", "51.7.0", "71.7.0"};
    if (colon < 3 || colon >= telegram_text.size()) return false;
    const std::string_view rest = telegram_text.substr(colon + 1);
    if (rest.size() < 6 || rest.substr(2, 4) != ".7.0" ||
        telegram_text.substr(colon - 3, 3) != "1-0") {
        return false;
    }
    for (std::string_view code : kL2L3Codes) {
        if (rest[0] == code[0] && rest[1] == code[1]) return true;
    }
    return false;
}

bool Utils_Is_meter_polyphase(std::string_view telegram_text) {
    // Scanning the colons (about one per line) finds every candidate in a
    // single pass over the text.
    for (std::size_t colon = telegram_text.find(':', 3); colon != std::string_view::npos;
         colon = telegram_text.find(':', colon + 1)) {
        if (Is_L2_L3_code_at_colon(telegram_text, colon)) return true;
    }
    return false;
}
