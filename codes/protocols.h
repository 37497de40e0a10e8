// The protocol table: one row per protocol version (parsing mode) with
// everything that is known per version. The catalogue's mode list, the
// names and version lines of the hints, the families of the line
// dispatcher, the code table's mode sets, the requirement columns and the
// dashboard's choices are all derived from it, so a new version is one new
// row here, with the requirement rows that differ from its base version
// (plus the codes that differ in the code table).
//
// The builders take the table as a template argument, so that a table with
// more rows sizes every derived table by itself.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

#include "codes/obis_table_rows.h"
#include "codes/parsing_modes.h"

// How preparing a mode treats the encryption type and the key panel.
enum class TModeKind : std::uint8_t {
    Unchanged,    // nothing changes (modes without a version-list entry)
    Plain,        // plain text telegrams, key panel hidden
    Luxmetering,  // Luxmetering frames with the fixed AK
    Sagemcom,     // Sagemcom frames with the user's keys
};

// What the dashboard's tariff indicator does in a mode.
enum class TTariffRule : std::uint8_t {
    Keep,       // the text stays as it was
    SetText,    // "Normal" for the protocol's normal tariff, "Low" otherwise
    HidePanel,  // the protocol has no tariff indicator to show
};

// A requirement row of a version that differs from its base version: the
// row and its letter (M Mandatory, O Optional, S Superfluous, U Unknown).
struct TRequirementDelta {
    TObisRow Row;
    char Letter;
};

// Requirement_base of the root, DSMR 5.0.2: its letters are those of the
// reference rows (obis_table_data.h).
inline constexpr std::int32_t kRequirementRoot = -1;
// Requirement_base of a version without requirements: its cells stay Unknown.
inline constexpr std::int32_t kNoRequirements = -2;

inline constexpr std::string_view kVersionCodeDsmr = "1-3:0.2.8";
inline constexpr std::string_view kVersionCodeEmucs = "0-0:96.1.4";

struct TProtocol {
    std::int32_t Mode;
    std::string_view Constant;
    bool In_version_list;  // false: no country and version index gives this mode
    cc_country_type CC;
    std::int32_t VER;
    std::string_view Title;
    std::string_view Version_line;
    std::string_view Mode_name;
    TModeKind Kind;
    // Names --protocol takes (lower case): the primary one that
    // --list-protocols shows, and one more accepted name or empty.
    std::string_view Name;
    std::string_view Alias;
    // The version line the protocol expects; empty when the catalogue does
    // not settle its version.
    std::string_view Version_code;
    std::string_view Version_value;
    // Families: the e-MUCS protocols (their version line is checked against
    // the chosen one), the Luxmetering row set (Luxmetering and Sagemcom v1)
    // and the integer Wh registers of the Austrian meters.
    bool Belgian;
    bool Lux_rows;
    bool Watt_hour_registers;
    // Dashboard.
    TTariffRule Tariff;
    std::int32_t Normal_tariff;  // with SetText: the tariff that reads "Normal"
    bool Limiter_fuse_panels;
    // Requirements: those of the base version (a mode, kRequirementRoot or
    // kNoRequirements) with the rows that differ, in row order.
    std::int32_t Requirement_base;
    std::span<const TRequirementDelta> Requirement_deltas;
};

// clang-format off
// The requirement rows in which a version differs from its base version.
// DSMR 5.0.2 is the root; every other version names the one it is closest to.

// DSMR 4.2.2: DSMR 5.0.2 without the voltages.
inline constexpr TRequirementDelta kRequirementsNL_DSMR422[] = {
    {kRowVoltageL1, 'S'}, {kRowVoltageL2, 'S'}, {kRowVoltageL3, 'S'},
};
// DSMR 4.0.7: DSMR 4.2.2 with the limiter and the switch.
inline constexpr TRequirementDelta kRequirementsNL_DSMR407[] = {
    {kRowLimiterThreshold, 'M'}, {kRowSwitchPosition, 'M'},
};
// DSMR 2.2: DSMR 5.0.2 without version line, time stamp, quality counters
// and phase values.
inline constexpr TRequirementDelta kRequirementsDSMR22[] = {
    {kRowVersionDsmr, 'S'}, {kRowTimeStamp, 'S'},
    {kRowFailuresAny, 'S'}, {kRowLongFailures, 'M'},
    {kRowSagsL1, 'S'}, {kRowSagsL2, 'S'}, {kRowSagsL3, 'S'},
    {kRowSwellsL1, 'S'}, {kRowSwellsL2, 'S'}, {kRowSwellsL3, 'S'},
    {kRowVoltageL1, 'S'}, {kRowVoltageL2, 'S'}, {kRowVoltageL3, 'S'},
    {kRowCurrentL1, 'S'}, {kRowCurrentL2, 'S'}, {kRowCurrentL3, 'S'},
    {kRowActivePlusL1, 'S'}, {kRowActivePlusL2, 'S'}, {kRowActivePlusL3, 'S'},
    {kRowActiveMinusL1, 'S'}, {kRowActiveMinusL2, 'S'}, {kRowActiveMinusL3, 'S'},
    {kRowSwitchPosition, 'M'},
};
// e-MUCS 1.3: its own version line and tariff indicator, limiter, fuse and
// switch, no phase powers.
inline constexpr TRequirementDelta kRequirementsBE_DSMR50213[] = {
    {kRowVersionDsmr, 'S'}, {kRowVersionEmucs, 'M'},
    {kRowTariff, 'S'}, {kRowTariffBelgian, 'M'},
    {kRowActivePlusL1, 'S'}, {kRowActivePlusL2, 'S'}, {kRowActivePlusL3, 'S'},
    {kRowActiveMinusL1, 'S'}, {kRowActiveMinusL2, 'S'}, {kRowActiveMinusL3, 'S'},
    {kRowConsumerMessage, 'O'}, {kRowLimiterThreshold, 'M'}, {kRowFuseThreshold, 'M'},
    {kRowValveCh1, 'O'}, {kRowValveCh2, 'O'}, {kRowValveCh3, 'O'}, {kRowValveCh4, 'O'},
    {kRowSwitchPosition, 'M'},
    {kRowGasNotCorrectedCh1, 'O'}, {kRowGasNotCorrectedCh2, 'O'},
    {kRowGasNotCorrectedCh3, 'O'}, {kRowGasNotCorrectedCh4, 'O'},
};
// e-MUCS 1.4: the currents with two decimals.
inline constexpr TRequirementDelta kRequirementsBE_DSMR50214[] = {
    {kRowCurrentL1, 'S'}, {kRowCurrentL2, 'S'}, {kRowCurrentL3, 'S'},
    {kRowCurrentCentiL1, 'M'}, {kRowCurrentCentiL2, 'M'}, {kRowCurrentCentiL3, 'M'},
};
// e-MUCS 1.5: with the phase powers.
inline constexpr TRequirementDelta kRequirementsBE_DSMR50215[] = {
    {kRowActivePlusL1, 'M'}, {kRowActivePlusL2, 'M'}, {kRowActivePlusL3, 'M'},
    {kRowActiveMinusL1, 'M'}, {kRowActiveMinusL2, 'M'}, {kRowActiveMinusL3, 'M'},
};
// e-MUCS 1.7.1: e-MUCS 1.5 with the capacity tariff's three lines.
inline constexpr TRequirementDelta kRequirementsBE_DSMR50217[] = {
    {kRowDemandAverage, 'M'}, {kRowMonthPeak, 'M'}, {kRowPeakHistory, 'M'},
};
// The Swedish DSMR 5 (and the Swiss and Irish ones, which take it as it is):
// the quality counters required, no voltages.
inline constexpr TRequirementDelta kRequirementsSE_DSMR5_v1[] = {
    {kRowFailuresAny, 'M'}, {kRowLongFailures, 'M'},
    {kRowSagsL1, 'M'}, {kRowSagsL2, 'M'}, {kRowSagsL3, 'M'},
    {kRowSwellsL1, 'M'}, {kRowSwellsL2, 'M'}, {kRowSwellsL3, 'M'},
    {kRowVoltageL1, 'S'}, {kRowVoltageL2, 'S'}, {kRowVoltageL3, 'S'},
};
// The Austrian DSMR 5: the integer Wh / W / varh / var registers in place of
// the kWh and kW ones.
inline constexpr TRequirementDelta kRequirementsAT_DSMR5_v2[] = {
    {kRowEquipmentId, 'S'},
    {kRowToClientT1, 'S'}, {kRowToClientT2, 'S'}, {kRowByClientT1, 'S'}, {kRowByClientT2, 'S'},
    {kRowTariff, 'S'}, {kRowPowerPlus, 'S'}, {kRowPowerMinus, 'S'}, {kRowTextMessage, 'O'},
    {kRowCurrentL1, 'S'}, {kRowCurrentL2, 'S'}, {kRowCurrentL3, 'S'},
    {kRowActivePlusL1, 'S'}, {kRowActiveMinusL1, 'S'},
    {kRowWhPPlus, 'M'}, {kRowWhPPlusT1, 'M'}, {kRowWhPPlusT2, 'M'},
    {kRowWhPMinus, 'M'}, {kRowWhPMinusT1, 'M'}, {kRowWhPMinusT2, 'M'},
    {kRowWPowerPlus, 'M'}, {kRowWPowerMinus, 'M'},
    {kRowVarhQPlus, 'M'}, {kRowVarhQMinus, 'M'},
    {kRowVarhQPlusT1, 'M'}, {kRowVarhQPlusT2, 'M'}, {kRowVarhQMinusT1, 'M'}, {kRowVarhQMinusT2, 'M'},
    {kRowVarReactiveQPlus, 'M'}, {kRowVarReactiveQMinus, 'M'},
};
// Luxmetering v2: the Luxmetering row set in place of the Dutch rows.
inline constexpr TRequirementDelta kRequirementsLU_LUX_v2[] = {
    {kRowEquipmentId, 'S'},
    {kRowToClientT1, 'S'}, {kRowToClientT2, 'S'}, {kRowByClientT1, 'S'}, {kRowByClientT2, 'S'},
    {kRowTariff, 'S'}, {kRowPowerPlus, 'S'}, {kRowPowerMinus, 'S'},
    {kRowFailuresAny, 'M'}, {kRowLongFailures, 'S'}, {kRowFailureLog, 'S'},
    {kRowSagsL1, 'M'}, {kRowSagsL2, 'M'}, {kRowSagsL3, 'M'},
    {kRowSwellsL1, 'M'}, {kRowSwellsL2, 'M'}, {kRowSwellsL3, 'M'},
    {kRowTextMessage, 'S'},
    {kRowValveCh1, 'O'}, {kRowValveCh2, 'O'}, {kRowValveCh3, 'O'}, {kRowValveCh4, 'O'},
    {kRowLogicalName, 'M'},
    {kRowLuxEnergyPPlus, 'M'}, {kRowLuxEnergyPMinus, 'M'},
    {kRowLuxEnergyQPlus, 'M'}, {kRowLuxEnergyQMinus, 'M'},
    {kRowLuxReactiveQPlus, 'M'}, {kRowLuxReactiveQMinus, 'M'},
    {kRowLuxActiveThreshold, 'M'}, {kRowLuxBreakerControl, 'M'},
    {kRowLuxLongMessage, 'M'}, {kRowLuxLongMessageCh1, 'M'}, {kRowLuxLongMessageCh2, 'M'},
    {kRowLuxLongMessageCh3, 'M'}, {kRowLuxLongMessageCh4, 'M'},
    {kRowLuxPowerPlus, 'M'}, {kRowLuxPowerMinus, 'M'},
    {kRowLuxApparentPlus, 'M'}, {kRowLuxApparentMinus, 'M'},
    {kRowLuxCurrentThreshold, 'M'}, {kRowLuxRelay1, 'M'}, {kRowLuxRelay2, 'M'},
    {kRowLuxReactivePlusL1, 'M'}, {kRowLuxReactivePlusL2, 'M'}, {kRowLuxReactivePlusL3, 'M'},
    {kRowLuxReactiveMinusL1, 'M'}, {kRowLuxReactiveMinusL2, 'M'}, {kRowLuxReactiveMinusL3, 'M'},
};
// Luxmetering v1: no voltages, apparent powers, current threshold, relays or
// reactive powers per phase. Its meters send the phase powers, the active
// threshold and the reactive powers without a unit; the dispatcher reports
// those on the unit-less rows, so the rows with units cannot be required.
inline constexpr TRequirementDelta kRequirementsLU_LUX_v1[] = {
    {kRowVoltageL1, 'S'}, {kRowVoltageL2, 'S'}, {kRowVoltageL3, 'S'},
    {kRowActivePlusL1, 'S'}, {kRowActivePlusL2, 'S'}, {kRowActivePlusL3, 'S'},
    {kRowActiveMinusL1, 'S'}, {kRowActiveMinusL2, 'S'}, {kRowActiveMinusL3, 'S'},
    {kRowLuxReactiveQPlus, 'O'}, {kRowLuxReactiveQMinus, 'O'}, {kRowLuxActiveThreshold, 'S'},
    {kRowLux1ActiveThreshold, 'M'}, {kRowLux1ReactiveQPlus, 'M'}, {kRowLux1ReactiveQMinus, 'M'},
    {kRowLuxApparentPlus, 'S'}, {kRowLuxApparentMinus, 'S'}, {kRowLuxCurrentThreshold, 'S'},
    {kRowLuxRelay1, 'S'}, {kRowLuxRelay2, 'S'},
    {kRowLux1ActivePlusL1, 'M'}, {kRowLux1ActivePlusL2, 'M'}, {kRowLux1ActivePlusL3, 'M'},
    {kRowLux1ActiveMinusL1, 'M'}, {kRowLux1ActiveMinusL2, 'M'}, {kRowLux1ActiveMinusL3, 'M'},
    {kRowLuxReactivePlusL1, 'S'}, {kRowLuxReactivePlusL2, 'S'}, {kRowLuxReactivePlusL3, 'S'},
    {kRowLuxReactiveMinusL1, 'S'}, {kRowLuxReactiveMinusL2, 'S'}, {kRowLuxReactiveMinusL3, 'S'},
};
// Sagemcom v1: its meters send the totals as integer Wh and varh (e.g.
// "1-0:1.8.0(006545766*Wh)"); the dispatcher reports them on the Wh / varh
// rows, so the kWh / kvarh rows cannot be required.
inline constexpr TRequirementDelta kRequirementsAT_Sagemcom_v1[] = {
    {kRowLuxEnergyPPlus, 'S'}, {kRowLuxEnergyPMinus, 'S'},
    {kRowLuxEnergyQPlus, 'S'}, {kRowLuxEnergyQMinus, 'S'},
    {kRowWhPPlus, 'M'}, {kRowWhPPlusT1, 'M'}, {kRowWhPPlusT2, 'M'},
    {kRowWhPMinus, 'M'}, {kRowWhPMinusT1, 'M'}, {kRowWhPMinusT2, 'M'},
    {kRowVarhQPlus, 'M'}, {kRowVarhQMinus, 'M'},
};

inline constexpr std::array<TProtocol, 17> kProtocolTable = {{
    // Mode, Constant, In_version_list, CC, VER, Title, Version_line, Mode_name, Kind,
    // Name, Alias, Version_code, Version_value,
    // Belgian, Lux_rows, Watt_hour_registers, Tariff, Normal_tariff, Limiter_fuse_panels,
    // Requirement_base, Requirement_deltas
    {DSMR22, "DSMR22", false, NL, -1, "", "", "DSMR 2.2", TModeKind::Unchanged,
     "", "", "", "",
     false, false, false, TTariffRule::Keep, 0, false,
     NL_DSMR502, kRequirementsDSMR22},
    {NL_DSMR407, "NL_DSMR407", true, NL, 0, "DSMR 4.0", "version 4.0.7", "(NL) DSMR 4.0.7", TModeKind::Plain,
     "dsmr-4.0.7", "", kVersionCodeDsmr, "40",
     false, false, false, TTariffRule::SetText, 2, false,
     NL_DSMR422, kRequirementsNL_DSMR407},
    {NL_DSMR422, "NL_DSMR422", true, NL, 1, "DSMR 4.2", "version 4.2.2", "(NL) DSMR 4.2.2", TModeKind::Plain,
     "dsmr-4.2.2", "", kVersionCodeDsmr, "42",
     false, false, false, TTariffRule::SetText, 2, false,
     NL_DSMR502, kRequirementsNL_DSMR422},
    {NL_DSMR502, "NL_DSMR502", true, NL, 2, "DSMR 5.0", "version 5.0.2", "(NL) DSMR 5.0.2", TModeKind::Plain,
     "dsmr-5.0.2", "", kVersionCodeDsmr, "50",
     false, false, false, TTariffRule::SetText, 2, false,
     kRequirementRoot, {}},
    {BE_DSMR50213, "BE_DSMR50213", true, BE, 0, "e-MUCS P1", "version 1.3", "(BE) DSMR 5.0.2.1.3", TModeKind::Plain,
     "e-mucs-1.3", "", kVersionCodeEmucs, "50213",
     true, false, false, TTariffRule::SetText, 1, true,
     NL_DSMR502, kRequirementsBE_DSMR50213},
    {BE_DSMR50214, "BE_DSMR50214", true, BE, 1, "e-MUCS P1", "version 1.4", "(BE) DSMR 5.0.2.1.4", TModeKind::Plain,
     "e-mucs-1.4", "", kVersionCodeEmucs, "50214",
     true, false, false, TTariffRule::Keep, 0, false,
     BE_DSMR50213, kRequirementsBE_DSMR50214},
    {BE_DSMR50215, "BE_DSMR50215", true, BE, 2, "e-MUCS P1", "version 1.5", "(BE) DSMR 5.0.2.1.5", TModeKind::Plain,
     "e-mucs-1.5", "", kVersionCodeEmucs, "50215",
     true, false, false, TTariffRule::Keep, 0, false,
     BE_DSMR50214, kRequirementsBE_DSMR50215},
    {LU_LUX_v1, "LU_LUX_v1", true, LU, 0, "Luxmetering", "version 1", "(LU) LUXmetering", TModeKind::Luxmetering,
     "luxmetering-v1", "", "", "",
     false, true, false, TTariffRule::HidePanel, 0, false,
     LU_LUX_v2, kRequirementsLU_LUX_v1},
    {LU_LUX_v2, "LU_LUX_v2", true, LU, 1, "Luxmetering", "version 2", "(LU) LUXmetering new", TModeKind::Luxmetering,
     "luxmetering-v2", "", "", "",
     false, true, false, TTariffRule::HidePanel, 0, false,
     NL_DSMR502, kRequirementsLU_LUX_v2},
    {AT_Sagemcom_v1, "AT_Sagemcom_v1", true, AT, 0, "Sagemcom", "version 1", "(AT) SAGEMCOM v1", TModeKind::Sagemcom,
     "sagemcom-v1", "", "", "",
     false, true, true, TTariffRule::HidePanel, 0, false,
     LU_LUX_v2, kRequirementsAT_Sagemcom_v1},
    {AT_DSMR5_v2, "AT_DSMR5_v2", true, AT, 1, "DSMR 5.0.2", "version 2", "(AT) DSMR5 v2", TModeKind::Sagemcom,
     "at-dsmr-5-v2", "", kVersionCodeDsmr, "50",
     false, false, true, TTariffRule::HidePanel, 0, false,
     SE_DSMR5_v1, kRequirementsAT_DSMR5_v2},
    {SE_DSMR5_v1, "SE_DSMR5_v1", true, SE, 0, "DSMR 5.0", "version 1", "(SE) DSMR5 v1", TModeKind::Plain,
     "se-dsmr-5-v1", "", kVersionCodeDsmr, "50",
     false, false, false, TTariffRule::Keep, 0, false,
     NL_DSMR502, kRequirementsSE_DSMR5_v1},
    {SE_DSMR5_v2, "SE_DSMR5_v2", true, SE, 1, "DSMR 5.0", "version 2", "(SE) DSMR5 v2", TModeKind::Plain,
     "se-dsmr-5-v2", "", kVersionCodeDsmr, "50",
     false, false, false, TTariffRule::Keep, 0, false,
     SE_DSMR5_v1, {}},
    {SE_DSMR5_v3, "SE_DSMR5_v3", false, SE, -1, "", "", "(SE) Start Kelmor v3", TModeKind::Unchanged,
     "", "", "", "",
     false, false, false, TTariffRule::Keep, 0, false,
     kNoRequirements, {}},
    {CH_DSMR5_v1, "CH_DSMR5_v1", true, CH, 0, "DSMR 5.0", "version 1", "(CH) DSMR5 v1", TModeKind::Plain,
     "ch-dsmr-5-v1", "", kVersionCodeDsmr, "50",
     false, false, false, TTariffRule::Keep, 0, false,
     SE_DSMR5_v1, {}},
    // IE is Ireland's code; the catalogue calls it IR.
    {IR_DSMR5_v1, "IR_DSMR5_v1", true, IR, 0, "DSMR 5.0", "version 1", "(IR) DSMR5 v1", TModeKind::Plain,
     "ie-dsmr-5-v1", "ir-dsmr-5-v1", kVersionCodeDsmr, "50",
     false, false, false, TTariffRule::Keep, 0, false,
     SE_DSMR5_v1, {}},
    // After 1.5 in the Belgian version list.
    {BE_DSMR50217, "BE_DSMR50217", true, BE, 3, "e-MUCS 1.7", "version 1.7.1", "(BE) DSMR 5.0.2.1.7.1", TModeKind::Plain,
     "e-mucs-1.7.1", "", kVersionCodeEmucs, "50217",
     true, false, false, TTariffRule::Keep, 0, false,
     BE_DSMR50215, kRequirementsBE_DSMR50217},
}};
// clang-format on

inline constexpr std::int32_t kProtocolCount = static_cast<std::int32_t>(kProtocolTable.size());

// Columns of the requirement matrix: one per protocol, and never fewer than
// the 20 that the matrix has always had (modes without a row stay Unknown).
template <const auto& Table>
inline constexpr std::int32_t kMatrixModesOf = Table.size() > 20
                                                   ? static_cast<std::int32_t>(Table.size())
                                                   : 20;
inline constexpr std::int32_t kMatrixModes = kMatrixModesOf<kProtocolTable>;
// Highest mode number of the mode-name table.
inline constexpr std::int32_t Max_protocols_number = kMatrixModes;

// --- Mode sets -------------------------------------------------------------------

// A set of parsing modes, sized by the number of protocols: a constexpr
// bit set (std::bitset cannot be built in constant expressions).
template <std::size_t N>
class TModeSetOf {
  public:
    static constexpr std::size_t kSize = N;

    constexpr TModeSetOf() = default;
    constexpr TModeSetOf(std::initializer_list<std::int32_t> modes) {
        for (std::int32_t m : modes) set(m);
    }

    // Adds a mode; a mode outside 0 to N-1 does not fit and is not added.
    constexpr void set(std::int32_t mode) {
        if (mode < 0 || static_cast<std::size_t>(mode) >= N) return;
        const auto m = static_cast<std::size_t>(mode);
        words_[m / 64] |= std::uint64_t{1} << (m % 64);
    }
    constexpr bool test(std::int32_t mode) const {
        if (mode < 0 || static_cast<std::size_t>(mode) >= N) return false;
        const auto m = static_cast<std::size_t>(mode);
        return ((words_[m / 64] >> (m % 64)) & 1u) != 0;
    }
    constexpr bool none() const {
        for (std::uint64_t w : words_)
            if (w != 0) return false;
        return true;
    }
    constexpr TModeSetOf operator|(const TModeSetOf& o) const {
        TModeSetOf r;
        for (std::size_t i = 0; i < kWords; ++i) r.words_[i] = words_[i] | o.words_[i];
        return r;
    }
    constexpr TModeSetOf operator&(const TModeSetOf& o) const {
        TModeSetOf r;
        for (std::size_t i = 0; i < kWords; ++i) r.words_[i] = words_[i] & o.words_[i];
        return r;
    }
    // The modes of this set that are not in o.
    constexpr TModeSetOf without(const TModeSetOf& o) const {
        TModeSetOf r;
        for (std::size_t i = 0; i < kWords; ++i) r.words_[i] = words_[i] & ~o.words_[i];
        return r;
    }
    constexpr bool operator==(const TModeSetOf&) const = default;

  private:
    static constexpr std::size_t kWords = (N + 63) / 64;
    std::array<std::uint64_t, kWords> words_{};
};

using TModeSet = TModeSetOf<kProtocolTable.size()>;

// The modes of a table whose row passes a test.
template <const auto& Table, class Pred>
constexpr TModeSetOf<Table.size()> Protocol_modes_where(Pred pred) {
    TModeSetOf<Table.size()> s;
    for (const TProtocol& p : Table)
        if (pred(p)) s.set(p.Mode);
    return s;
}

// --- Derived per-mode facts --------------------------------------------------------

namespace protocols_detail {
constexpr std::int32_t Digits_value(std::string_view s) {
    std::int32_t v = 0;
    for (char c : s) v = v * 10 + (c - '0');
    return v;
}
}  // namespace protocols_detail

// The version number an e-MUCS protocol announces in its version line; -1
// for the other protocols, whose version value is not compared.
template <const auto& Table = kProtocolTable>
constexpr std::int32_t Protocol_belgian_version(std::int32_t mode) {
    if (mode < 0 || static_cast<std::size_t>(mode) >= Table.size()) return -1;
    const TProtocol& p = Table[static_cast<std::size_t>(mode)];
    return p.Belgian ? protocols_detail::Digits_value(p.Version_value) : -1;
}

// Whether a mode reports against the Luxmetering row set.
template <const auto& Table = kProtocolTable>
constexpr bool Protocol_lux_rows(std::int32_t mode) {
    return mode >= 0 && static_cast<std::size_t>(mode) < Table.size() &&
           Table[static_cast<std::size_t>(mode)].Lux_rows;
}

// --- Checks ------------------------------------------------------------------------

namespace protocols_checks {
template <const auto& Table>
constexpr bool ModesAreIndexedByNumber() {
    for (std::size_t i = 0; i < Table.size(); ++i)
        if (Table[i].Mode != static_cast<std::int32_t>(i)) return false;
    return true;
}
constexpr bool IsDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}
// A listed protocol has a primary name, an unlisted one none; a version
// line has a code and a value of digits; an e-MUCS protocol expects one.
// (The requirement bases and rows are checked with the reference rows, in
// obis_table_data.h.)
template <const auto& Table>
constexpr bool RowsAreComplete() {
    for (const TProtocol& p : Table) {
        if (p.In_version_list == p.Name.empty()) return false;
        if (!p.In_version_list && !p.Alias.empty()) return false;
        if (p.Version_code.empty() != p.Version_value.empty()) return false;
        if (!p.Version_value.empty() && !IsDigits(p.Version_value)) return false;
        if (p.Belgian && p.Version_code != kVersionCodeEmucs) return false;
    }
    return true;
}
static_assert(ModesAreIndexedByNumber<kProtocolTable>());
static_assert(RowsAreComplete<kProtocolTable>());
static_assert(kProtocolTable.size() == BE_DSMR50217 + 1);
static_assert(Protocol_belgian_version(BE_DSMR50214) == 50214);
static_assert(Protocol_belgian_version(NL_DSMR502) == -1);
}  // namespace protocols_checks
