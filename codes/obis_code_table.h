// The list of OBIS codes that the line dispatcher knows, each with
// its rules per parsing mode: which field parser, which expected format,
// which reference row and which record field.
//
// A line carries a code when the whole text before its first "(" is that
// code (or the whole line, when it has no "("), so no line matches two codes
// and the order of the list decides nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "codes/obis_table.h"
#include "codes/protocols.h"
#include "record/p1_parsed_data.h"

enum class TObisParser : std::uint8_t {
    None,           // rule slot not used
    Integer,        // parse_linie_z_value_integer
    Decimal,        // parse_linie_z_value_i_unit
    IntegerUnit,    // parse_linie_z_value_i_unit_integer
    DecimalNoUnit,  // parse_linie_z_value_i_no_unit
    TwoValues,      // parse_linie_z_double_value_i_unit_integer
    Hex,            // parse_line_with_hex
    TimeStamp,      // parse_P1_timestamp
    Log,            // parse_power_failure_log
    MbusReading,    // parse_linie_z_gas_value
    StampedValue,   // parse_stamped_value
    PeakProfile,    // parse_peak_profile
};

// Value text patterns of the decimal kinds.
enum class TObisFormat : std::uint8_t { None, F0, F0_0, F0_000 };

// TObisField (where a recognised value goes in the record) comes from the
// record field list, record/record_fields.def.

// Special outcome rules of single codes.
enum TObisNote : std::uint8_t {
    kNoteNone = 0,
    kNoteA_Version = 1 << 0,         // protocol version, checked in the Belgian modes
    kNoteB_TimeStamp = 1 << 1,       // meter time stamp
    kNoteC_Limiter = 1 << 2,         // limiter threshold
    kNoteD_FailureLog = 1 << 3,      // power-failure log
    kNoteE_SagsSwellsL23 = 1 << 4,   // requirement follows the mode family
    kNoteF_ActivePowerL23 = 1 << 5,  // mandatory in the Luxmetering and Sagemcom modes
    kNoteG_Breaker = 1 << 6,         // breaker state texts
    kNoteH_FuseTwoValues = 1 << 7,   // two-value fuse supervision
};

// Parsing modes that the dispatcher has rules for: every mode of the version lists.
inline constexpr TModeSet kObisAllModes =
    Protocol_modes_where<kProtocolTable>([](const TProtocol& p) { return p.In_version_list; });

// One rule of a code: the modes it holds for and what it does there.
struct TObisRule {
    TModeSet modes;
    TObisParser parser = TObisParser::None;
    std::int8_t n_digits = 0;  // integer digits (or minimum length of a hex text)
    std::int8_t d_digits = 0;  // decimals
    std::string_view unit;     // expected unit
    std::int16_t row = 0;      // reference row; of channel 1 for the M-Bus codes
    TObisFormat format = TObisFormat::None;
    TObisField field = TObisField::None;
    // The row and unit of an M-Bus reading follow the kind of meter on its channel.
    bool row_by_device_type = false;
};

inline constexpr std::size_t kObisMaxRules = 4;

struct TObisCodeEntry {
    std::string_view code;
    std::uint8_t notes = kNoteNone;
    std::int8_t channel = 0;  // M-Bus channel 1 to 4; 0 for the other codes
    std::array<TObisRule, kObisMaxRules> rules{};

    // Index of the rule for a mode, or -1 when the code is not tried in that mode.
    constexpr int rule_index(std::int32_t mode) const {
        for (std::size_t i = 0; i < rules.size(); ++i) {
            if (rules[i].parser != TObisParser::None && rules[i].modes.test(mode)) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }
    constexpr bool tried_in(std::int32_t mode) const { return rule_index(mode) >= 0; }
    // The rule for a mode, or nullptr when the code is not tried in that mode.
    constexpr const TObisRule* rule_for(std::int32_t mode) const {
        const int i = rule_index(mode);
        return i < 0 ? nullptr : &rules[static_cast<std::size_t>(i)];
    }
    // Row of the rule for this entry's channel.
    constexpr std::int32_t row_of(const TObisRule& r) const {
        return r.row + (channel > 0 ? channel - 1 : 0);
    }
};

namespace obis_code_table_detail {

using P = TObisParser;
using F = TObisFormat;
using D = TObisField;

constexpr TObisRule integer(TModeSet modes, int digits, int row, D field) {
    return {modes,   P::Integer, static_cast<std::int8_t>(digits),
            0,       {},         static_cast<std::int16_t>(row),
            F::None, field,      false};
}
constexpr TObisRule decimal(TModeSet modes, int n, int d, std::string_view unit, int row, F format,
                            D field) {
    return {modes,
            P::Decimal,
            static_cast<std::int8_t>(n),
            static_cast<std::int8_t>(d),
            unit,
            static_cast<std::int16_t>(row),
            format,
            field,
            false};
}
constexpr TObisRule integer_unit(TModeSet modes, int n, std::string_view unit, int row, D field) {
    return {modes, P::IntegerUnit, static_cast<std::int8_t>(n),
            0,     unit,           static_cast<std::int16_t>(row),
            F::F0, field,          false};
}
constexpr TObisRule no_unit(TModeSet modes, int n, int d, int row, F format, D field) {
    return {modes,
            P::DecimalNoUnit,
            static_cast<std::int8_t>(n),
            static_cast<std::int8_t>(d),
            {},
            static_cast<std::int16_t>(row),
            format,
            field,
            false};
}
constexpr TObisRule hex(TModeSet modes, int min_len, int row, D field) {
    return {modes,   P::Hex, static_cast<std::int8_t>(min_len),
            0,       {},     static_cast<std::int16_t>(row),
            F::None, field,  false};
}
constexpr TObisRule other(TModeSet modes, P parser, int digits, std::string_view unit, int row,
                          D field, bool by_device_type = false) {
    return {modes,   parser, static_cast<std::int8_t>(digits),
            0,       unit,   static_cast<std::int16_t>(row),
            F::None, field,  by_device_type};
}

constexpr TModeSet M(std::initializer_list<std::int32_t> modes) {
    return TModeSet(modes);
}
// The modes of the list not named in the earlier rules of the same code.
constexpr TModeSet others(std::initializer_list<TModeSet> named) {
    TModeSet set = kObisAllModes;
    for (const TModeSet& n : named) set = set.without(n);
    return set;
}

inline constexpr TModeSet kAll = kObisAllModes;
inline constexpr TModeSet kBel =
    Protocol_modes_where<kProtocolTable>([](const TProtocol& p) { return p.Belgian; });
inline constexpr TModeSet kLux =
    Protocol_modes_where<kProtocolTable>([](const TProtocol& p) { return p.Lux_rows; });
// The Luxmetering row set without Luxmetering v1.
inline constexpr TModeSet kLuxNew = kLux.without(M({LU_LUX_v1}));
inline constexpr TModeSet kWattHourModes =
    Protocol_modes_where<kProtocolTable>([](const TProtocol& p) { return p.Watt_hour_registers; });
// The equipment identifier of a channel: the Belgian family reports against
// the "M-Bus Device ID 1" rows, the Luxmetering and Sagemcom family against
// their own rows, and every DSMR 5 style protocol against the Dutch rows.
inline constexpr TModeSet kMbusIdDutch = kAll.without(kBel).without(kLux);

// Electricity registers: integer Wh form in modes 9 and 10, kWh form elsewhere.
constexpr TObisCodeEntry energy(std::string_view code, std::string_view wh_unit, int wh_row,
                                std::string_view kwh_unit, int kwh_row, D field) {
    return {code,
            kNoteNone,
            0,
            {integer_unit(kWattHourModes, 9, wh_unit, wh_row, field),
             decimal(others({kWattHourModes}), 6, 3, kwh_unit, kwh_row, F::F0_000, field)}};
}
constexpr TObisCodeEntry wh_only(std::string_view code, std::string_view unit, int row, D field) {
    return {code, kNoteNone, 0, {integer_unit(kWattHourModes, 9, unit, row, field)}};
}
constexpr TObisCodeEntry lux_decimal(std::string_view code, std::string_view unit, int row) {
    return {code, kNoteNone, 0, {decimal(kLuxNew, 2, 3, unit, row, F::F0_000, D::None)}};
}
constexpr TObisCodeEntry counter(std::string_view code, int row, D field,
                                 std::uint8_t notes = kNoteNone) {
    return {code, notes, 0, {integer(kAll, 5, row, field)}};
}
constexpr TObisCodeEntry message(std::string_view code, int row) {
    return {code, kNoteNone, 0, {hex(kAll, 0, row, D::TextMessage)}};
}
constexpr TObisCodeEntry voltage(std::string_view code, int row, D field) {
    return {code, kNoteNone, 0, {decimal(kAll, 3, 1, "V", row, F::F0_0, field)}};
}
constexpr TObisCodeEntry current(std::string_view code, int be_row, int row, D field) {
    const TModeSet be_new = M({BE_DSMR50214, BE_DSMR50215, BE_DSMR50217});
    return {code,
            kNoteNone,
            0,
            {decimal(be_new, 3, 2, "A", be_row, F::F0, field),
             integer_unit(others({be_new}), 3, "A", row, field)}};
}
// Phase power: mode 7 sends it without unit.
constexpr TObisCodeEntry phase_power(std::string_view code, int lux1_row, int row, D field,
                                     std::uint8_t notes = kNoteNone) {
    const TModeSet lux1 = M({LU_LUX_v1});
    return {code,
            notes,
            0,
            {no_unit(lux1, 2, 3, lux1_row, F::F0_000, field),
             decimal(others({lux1}), 2, 3, "kW", row, F::F0_000, field)}};
}
// The capacity tariff's lines of e-MUCS 1.7.1: kW values in F5(3,3).
inline constexpr TModeSet kCapacity = M({BE_DSMR50217});
constexpr TObisCodeEntry capacity(std::string_view code, P parser, int row, D field) {
    return {code,
            kNoteNone,
            0,
            {TObisRule{kCapacity, parser, 2, 3, "kW", static_cast<std::int16_t>(row), F::F0_000,
                       field, false}}};
}
constexpr TObisCodeEntry mbus(std::string_view code, int channel, TObisRule r1, TObisRule r2 = {},
                              TObisRule r3 = {}) {
    return {code, kNoteNone, static_cast<std::int8_t>(channel), {r1, r2, r3}};
}

}  // namespace obis_code_table_detail

// clang-format off
inline constexpr std::array<TObisCodeEntry, 90> kObisCodeTable = [] {
    using namespace obis_code_table_detail;
    return std::array<TObisCodeEntry, 90>{{
        /*  1 */ {"0-0:96.1.4", kNoteA_Version, 0, {integer(kBel, 5, kRowVersionEmucs, D::Version)}},
        /*  2 */ {"1-3:0.2.8", kNoteA_Version, 0, {integer(others({kBel}), 2, kRowVersionDsmr, D::Version)}},
        /*  3 */ {"0-0:1.0.0", kNoteB_TimeStamp, 0, {other(kAll, P::TimeStamp, 0, {}, kRowTimeStamp, D::TimeStamp)}},
        /*  4 */ {"0-0:96.1.1", kNoteNone, 0, {hex(kAll, 1, kRowEquipmentId, D::EquipmentId)}},
        /*  5 */ {"0-0:42.0.0", kNoteNone, 0, {hex(kAll, 1, kRowLogicalName, D::LogicalName)}},
        /*  6 */ {"0-0:96.13.0", kNoteNone, 0, {hex(kLux, 0, kRowLuxLongMessage, D::TextMessage),
                                              hex(others({kLux}), 0, kRowTextMessage, D::TextMessage)}},
        /*  7 */ {"0-0:96.14.0", kNoteNone, 0, {integer(kBel, 4, kRowTariffBelgian, D::Tariff),
                                              integer(others({kBel, M({LU_LUX_v1, LU_LUX_v2})}), 4, kRowTariff, D::Tariff)}},
        /*  8 */ {"0-0:96.13.1", kNoteNone, 0, {hex(kBel, 0, kRowConsumerMessage, D::ConsumerMessage),
                                              hex(kLux, 0, kRowLuxLongMessageCh1, D::ConsumerMessage),
                                              hex(others({kBel, kLux}), 0, kRowConsumerMessage, D::ConsumerMessage)}},
        /*  9 */ message("0-0:96.13.2", kRowLuxLongMessageCh1),
        /* 10 */ message("0-0:96.13.3", kRowLuxLongMessageCh2),
        /* 11 */ message("0-0:96.13.4", kRowLuxLongMessageCh3),
        /* 12 */ message("0-0:96.13.5", kRowLuxLongMessageCh4),
        // Modes 9 and 10 report the integer Wh / varh rows, the form that
        // Sagemcom meters send.
        /* 13 */ energy("1-0:1.8.0", "Wh", kRowWhPPlus, "kWh", kRowLuxEnergyPPlus, D::LuxPp),
        /* 14 */ energy("1-0:1.8.1", "Wh", kRowWhPPlusT1, "kWh", kRowToClientT1, D::ToCt1),
        /* 15 */ energy("1-0:1.8.2", "Wh", kRowWhPPlusT2, "kWh", kRowToClientT2, D::ToCt2),
        /* 16 */ energy("1-0:2.8.0", "Wh", kRowWhPMinus, "kWh", kRowLuxEnergyPMinus, D::LuxPm),
        /* 17 */ energy("1-0:2.8.1", "Wh", kRowWhPMinusT1, "kWh", kRowByClientT1, D::ByCt1),
        /* 18 */ energy("1-0:2.8.2", "Wh", kRowWhPMinusT2, "kWh", kRowByClientT2, D::ByCt2),
        /* 19 */ energy("1-0:3.8.0", "varh", kRowVarhQPlus, "kvarh", kRowLuxEnergyQPlus, D::LuxQp),
        /* 20 */ wh_only("1-0:3.8.1", "varh", kRowVarhQPlusT1, D::E10381),
        /* 21 */ wh_only("1-0:3.8.2", "varh", kRowVarhQPlusT2, D::E10382),
        /* 22 */ energy("1-0:4.8.0", "varh", kRowVarhQMinus, "kvarh", kRowLuxEnergyQMinus, D::LuxQm),
        /* 23 */ wh_only("1-0:4.8.1", "varh", kRowVarhQMinusT1, D::E10481),
        /* 24 */ wh_only("1-0:4.8.2", "varh", kRowVarhQMinusT2, D::E10482),
        /* 25 */ {"1-0:3.7.0", kNoteNone, 0, {integer_unit(M({AT_DSMR5_v2}), 9, "var", kRowVarReactiveQPlus, D::LuxQp37),
                                            decimal(M({LU_LUX_v1}), 2, 3, "kvar", kRowLux1ReactiveQPlus, F::F0_000, D::LuxQp37),
                                            decimal(others({M({AT_DSMR5_v2}), M({LU_LUX_v1})}), 2, 3, "kvar", kRowLuxReactiveQPlus, F::F0_000, D::LuxQp37)}},
        /* 26 */ {"1-0:4.7.0", kNoteNone, 0, {integer_unit(M({AT_DSMR5_v2}), 9, "var", kRowVarReactiveQMinus, D::LuxQm47),
                                            decimal(M({LU_LUX_v1}), 2, 3, "kvar", kRowLux1ReactiveQMinus, F::F0_000, D::LuxQm47),
                                            decimal(others({M({AT_DSMR5_v2}), M({LU_LUX_v1})}), 2, 3, "kvar", kRowLuxReactiveQMinus, F::F0_000, D::LuxQm47)}},
        /* 27 */ lux_decimal("1-0:9.7.0", "kVA", kRowLuxApparentPlus),
        /* 28 */ lux_decimal("1-0:10.7.0", "kVA", kRowLuxApparentMinus),
        /* 29 */ {"1-0:1.7.0", kNoteNone, 0, {integer_unit(M({AT_DSMR5_v2}), 9, "W", kRowWPowerPlus, D::PPlus),
                                            decimal(kLux, 2, 3, "kW", kRowLuxPowerPlus, F::F0_000, D::PPlus),
                                            decimal(others({M({AT_DSMR5_v2}), kLux}), 2, 3, "kW", kRowPowerPlus, F::F0_000, D::PPlus)}},
        /* 30 */ {"1-0:2.7.0", kNoteNone, 0, {integer_unit(M({AT_DSMR5_v2}), 9, "W", kRowWPowerMinus, D::PMinus),
                                            decimal(kLux, 2, 3, "kW", kRowLuxPowerMinus, F::F0_000, D::PMinus),
                                            decimal(others({M({AT_DSMR5_v2}), kLux}), 2, 3, "kW", kRowPowerMinus, F::F0_000, D::PMinus)}},
        // Only the Belgian modes keep the limiter threshold in the record.
        /* 31 */ {"0-0:17.0.0", kNoteC_Limiter, 0, {decimal(M({NL_DSMR407}), 3, 1, "kW", kRowLimiterThreshold, F::F0_0, D::None),
                                                 decimal(kBel, 3, 1, "kW", kRowLimiterThreshold, F::F0_0, D::Limiter),
                                                 no_unit(M({LU_LUX_v1}), 2, 3, kRowLux1ActiveThreshold, F::F0_0, D::None),
                                                 decimal(kLuxNew, 3, 1, "kVA", kRowLuxActiveThreshold, F::F0_0, D::None)}},
        /* 32 */ counter("0-0:96.7.21", kRowFailuresAny, D::FailuresAny),
        /* 33 */ counter("0-0:96.7.9", kRowLongFailures, D::LongFailures),
        /* 34 */ {"1-0:99.97.0", kNoteD_FailureLog, 0, {other(kAll, P::Log, 0, {}, kRowFailureLog, D::FailureLog)}},
        /* 35 */ counter("1-0:32.32.0", kRowSagsL1, D::SagsL1),
        /* 36 */ counter("1-0:52.32.0", kRowSagsL2, D::SagsL2, kNoteE_SagsSwellsL23),
        /* 37 */ counter("1-0:72.32.0", kRowSagsL3, D::SagsL3, kNoteE_SagsSwellsL23),
        /* 38 */ counter("1-0:32.36.0", kRowSwellsL1, D::SwellsL1),
        /* 39 */ counter("1-0:52.36.0", kRowSwellsL2, D::SwellsL2, kNoteE_SagsSwellsL23),
        /* 40 */ counter("1-0:72.36.0", kRowSwellsL3, D::SwellsL3, kNoteE_SagsSwellsL23),
        /* 41 */ voltage("1-0:32.7.0", kRowVoltageL1, D::VoltageL1),
        /* 42 */ voltage("1-0:52.7.0", kRowVoltageL2, D::VoltageL2),
        /* 43 */ voltage("1-0:72.7.0", kRowVoltageL3, D::VoltageL3),
        /* 44 */ current("1-0:31.7.0", kRowCurrentCentiL1, kRowCurrentL1, D::CurrentL1),
        /* 45 */ current("1-0:51.7.0", kRowCurrentCentiL2, kRowCurrentL2, D::CurrentL2),
        /* 46 */ current("1-0:71.7.0", kRowCurrentCentiL3, kRowCurrentL3, D::CurrentL3),
        // Mode 7 reports the unit-less rows 72-77, the form Luxmetering v1 meters send.
        /* 47 */ phase_power("1-0:21.7.0", kRowLux1ActivePlusL1, kRowActivePlusL1, D::ActivePlusL1),
        /* 48 */ phase_power("1-0:41.7.0", kRowLux1ActivePlusL2, kRowActivePlusL2, D::ActivePlusL2, kNoteF_ActivePowerL23),
        /* 49 */ phase_power("1-0:61.7.0", kRowLux1ActivePlusL3, kRowActivePlusL3, D::ActivePlusL3, kNoteF_ActivePowerL23),
        /* 50 */ phase_power("1-0:22.7.0", kRowLux1ActiveMinusL1, kRowActiveMinusL1, D::ActiveMinusL1),
        /* 51 */ phase_power("1-0:42.7.0", kRowLux1ActiveMinusL2, kRowActiveMinusL2, D::ActiveMinusL2, kNoteF_ActivePowerL23),
        /* 52 */ phase_power("1-0:62.7.0", kRowLux1ActiveMinusL3, kRowActiveMinusL3, D::ActiveMinusL3, kNoteF_ActivePowerL23),
        /* 53 */ lux_decimal("1-0:23.7.0", "kvar", kRowLuxReactivePlusL1),
        /* 54 */ lux_decimal("1-0:43.7.0", "kvar", kRowLuxReactivePlusL2),
        /* 55 */ lux_decimal("1-0:63.7.0", "kvar", kRowLuxReactivePlusL3),
        /* 56 */ lux_decimal("1-0:24.7.0", "kvar", kRowLuxReactiveMinusL1),
        /* 57 */ lux_decimal("1-0:44.7.0", "kvar", kRowLuxReactiveMinusL2),
        /* 58 */ lux_decimal("1-0:64.7.0", "kvar", kRowLuxReactiveMinusL3),
        /* 59 */ mbus("0-1:24.1.0", 1, integer(kAll, 3, kRowDeviceTypeCh1, D::MbusDeviceType)),
        /* 60 */ mbus("0-2:24.1.0", 2, integer(kAll, 3, kRowDeviceTypeCh1, D::MbusDeviceType)),
        /* 61 */ mbus("0-3:24.1.0", 3, integer(kAll, 3, kRowDeviceTypeCh1, D::MbusDeviceType)),
        /* 62 */ mbus("0-4:24.1.0", 4, integer(kAll, 3, kRowDeviceTypeCh1, D::MbusDeviceType)),
        /* 63 */ mbus("0-1:96.1.0", 1, hex(kMbusIdDutch, 1, kRowEquipmentIdCh1, D::MbusEquipmentId), hex(kBel, 1, kRowDeviceId1Ch1, D::MbusEquipmentId), hex(kLux, 1, kRowLuxEquipmentIdCh1, D::MbusEquipmentId)),
        /* 64 */ mbus("0-2:96.1.0", 2, hex(kMbusIdDutch, 1, kRowEquipmentIdCh1, D::MbusEquipmentId), hex(kBel, 1, kRowDeviceId1Ch1, D::MbusEquipmentId), hex(kLux, 1, kRowLuxEquipmentIdCh1, D::MbusEquipmentId)),
        /* 65 */ mbus("0-3:96.1.0", 3, hex(kMbusIdDutch, 1, kRowEquipmentIdCh1, D::MbusEquipmentId), hex(kBel, 1, kRowDeviceId1Ch1, D::MbusEquipmentId), hex(kLux, 1, kRowLuxEquipmentIdCh1, D::MbusEquipmentId)),
        /* 66 */ mbus("0-4:96.1.0", 4, hex(kMbusIdDutch, 1, kRowEquipmentIdCh1, D::MbusEquipmentId), hex(kBel, 1, kRowDeviceId1Ch1, D::MbusEquipmentId), hex(kLux, 1, kRowLuxEquipmentIdCh1, D::MbusEquipmentId)),
        /* 67 */ mbus("0-1:96.1.1", 1, hex(kBel, 1, kRowDeviceId2Ch1, D::MbusDeviceId2)),
        /* 68 */ mbus("0-2:96.1.1", 2, hex(kBel, 1, kRowDeviceId2Ch1, D::MbusDeviceId2)),
        /* 69 */ mbus("0-3:96.1.1", 3, hex(kBel, 1, kRowDeviceId2Ch1, D::MbusDeviceId2)),
        /* 70 */ mbus("0-4:96.1.1", 4, hex(kBel, 1, kRowDeviceId2Ch1, D::MbusDeviceId2)),
        /* 71 */ {"0-0:96.3.10", kNoteG_Breaker, 0, {integer((M({NL_DSMR407}) | kBel), 1, kRowSwitchPosition, D::Breaker),
                                                  integer(kLux, 1, kRowLuxBreakerControl, D::Breaker),
                                                  integer(others({(M({NL_DSMR407}) | kBel), kLux}), 1, kRowBreakerState, D::Breaker)}},
        /* 72 */ {"0-1:96.3.10", kNoteG_Breaker, 0, {integer(kLuxNew, 1, kRowLuxRelay1, D::None)}},
        /* 73 */ {"0-2:96.3.10", kNoteG_Breaker, 0, {integer(kLuxNew, 1, kRowLuxRelay2, D::None)}},
        /* 74 */ {"1-1:31.4.0", kNoteH_FuseTwoValues, 0, {other(kLuxNew, P::TwoValues, 3, "A", kRowLuxCurrentThreshold, D::FuseTwoValues)}},
        /* 75 */ {"1-0:31.4.0", kNoteNone, 0, {integer_unit(kBel, 3, "A", kRowFuseThreshold, D::Fuse)}},
        /* 76 */ mbus("0-1:24.2.1", 1, other(kAll, P::MbusReading, 0, "m3", kRowGasCh1, D::MbusTempCorr, true)),
        /* 77 */ mbus("0-2:24.2.1", 2, other(kAll, P::MbusReading, 0, "m3", kRowGasCh1, D::MbusTempCorr, true)),
        /* 78 */ mbus("0-3:24.2.1", 3, other(kAll, P::MbusReading, 0, "m3", kRowGasCh1, D::MbusTempCorr, true)),
        /* 79 */ mbus("0-4:24.2.1", 4, other(kAll, P::MbusReading, 0, "m3", kRowGasCh1, D::MbusTempCorr, true)),
        /* 80 */ mbus("0-1:24.2.3", 1, other(kBel, P::MbusReading, 0, "m3", kRowGasNotCorrectedCh1, D::MbusNotTempCorr)),
        /* 81 */ mbus("0-2:24.2.3", 2, other(kBel, P::MbusReading, 0, "m3", kRowGasNotCorrectedCh1, D::MbusNotTempCorr)),
        /* 82 */ mbus("0-3:24.2.3", 3, other(kBel, P::MbusReading, 0, "m3", kRowGasNotCorrectedCh1, D::MbusNotTempCorr)),
        /* 83 */ mbus("0-4:24.2.3", 4, other(kBel, P::MbusReading, 0, "m3", kRowGasNotCorrectedCh1, D::MbusNotTempCorr)),
        /* 84 */ mbus("0-1:24.4.0", 1, integer(kAll, 1, kRowValveCh1, D::MbusValve)),
        /* 85 */ mbus("0-2:24.4.0", 2, integer(kAll, 1, kRowValveCh1, D::MbusValve)),
        /* 86 */ mbus("0-3:24.4.0", 3, integer(kAll, 1, kRowValveCh1, D::MbusValve)),
        /* 87 */ mbus("0-4:24.4.0", 4, integer(kAll, 1, kRowValveCh1, D::MbusValve)),
        /* 88 */ capacity("1-0:1.4.0", P::Decimal, kRowDemandAverage, D::DemandAverage),
        /* 89 */ capacity("1-0:1.6.0", P::StampedValue, kRowMonthPeak, D::MonthPeak),
        /* 90 */ capacity("0-0:98.1.0", P::PeakProfile, kRowPeakHistory, D::PeakHistory),
    }};
}();
// clang-format on

// Unit and rows of an M-Bus reading (0-n:24.2.1) by the kind of meter on
// its channel; rows are those of channel 1.
struct TMbusReadingChoice {
    std::string_view unit;
    std::int16_t row_lux;    // modes 7, 8, 9
    std::int16_t row_other;  // every other mode
};
constexpr TMbusReadingChoice mbus_reading_choice(Mbus_submeter_type type) {
    switch (type) {
        case mHEAT:
            return {"GJ", kRowHeatCh1, kRowHeatCh1};
        case mWATER:
            return {"m3", kRowWaterCh1, kRowWaterCh1};
        case mGAS:
            return {"m3", kRowLuxGasCh1, kRowGasCh1};
        default:
            return {"m3", kRowGasCh1, kRowGasCh1};  // mNONE, mUNKNOWN
    }
}

// Index in kObisCodeTable of a code, or -1.
constexpr int obis_code_index(std::string_view code) {
    for (std::size_t i = 0; i < kObisCodeTable.size(); ++i) {
        if (kObisCodeTable[i].code == code) return static_cast<int>(i);
    }
    return -1;
}

// Index in kObisCodeTable of the entry whose code is the line's text before
// its first "(" (the whole line when it has none), when that code is tried
// in mode; -1 otherwise. Looks at the line's first 16 characters only.
int obis_find_entry(std::string_view line, std::int32_t mode);

// The same entry, and where the line's first "(" stands (npos when the line
// is the code alone); open is npos as well when no entry is found.
struct TObisFind {
    int entry = -1;
    std::size_t open = std::string_view::npos;
};
TObisFind obis_find(std::string_view line, std::int32_t mode);

// rule_index of every entry in every mode, made once: the dispatcher
// needs the rule of the entry found for every line, and a look-up costs less
// than going through the entry's rules.
template <std::size_t Modes>
constexpr auto Make_obis_rule_index() {
    std::array<std::array<std::int8_t, kObisCodeTable.size()>, Modes> t{};
    for (std::size_t mode = 0; mode < Modes; ++mode) {
        for (std::size_t i = 0; i < kObisCodeTable.size(); ++i) {
            t[mode][i] = static_cast<std::int8_t>(
                kObisCodeTable[i].rule_index(static_cast<std::int32_t>(mode)));
        }
    }
    return t;
}
inline constexpr auto kObisRuleIndex = Make_obis_rule_index<kProtocolTable.size()>();

// The rule of an entry that obis_find_entry found for this mode.
inline const TObisRule& obis_found_rule(int entry, std::int32_t mode) {
    const auto e = static_cast<std::size_t>(entry);
    return kObisCodeTable[e]
        .rules[static_cast<std::size_t>(kObisRuleIndex[static_cast<std::size_t>(mode)][e])];
}
