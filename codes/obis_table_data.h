// The rows of the OBIS reference table as constant data: the six texts of
// each row and its requirement in DSMR 5.0.2. The requirement matrix is
// derived at compile time from these letters and the rows in which the
// protocol table's versions differ from their base versions (see
// obis_table.cpp).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "codes/obis_table.h"

namespace obis_data {

// One row of the reference table. Texts are single-byte (Windows-1252); a few
// are stored already cut to their field's length, as the meters' documents
// show them.
//
// `requirement` is the row's letter in DSMR 5.0.2, the root of the protocol
// table's requirements: M Mandatory, O Optional, S Superfluous, U Unknown.
struct TObisRowSpec {
    // Index of the row in the reference table. TableIsConsistent requires it to equal the entry's
    // position in kObisRowSpecs, so it can index DSMR_info_table, the matrix (through ByteIndex)
    // and kObisRowSpecs itself without a search.
    std::int32_t row;
    // Copied into the std::string of T_OBIS_information by WriteTexts, so it has no length limit.
    // Together with the five other texts, it also decides IsEmptyRow: a row is empty only when all
    // six are empty.
    std::string_view description;
    // Must fit kObisRefMax, which TextsFitTheirFields checks at compile time. Several rows share
    // one code, such as the tariff rows or the channel rows for gas, heat and water, so this text
    // does not identify a row.
    std::string_view obis_ref;
    // Must fit kAttributeMax. Some entries are stored already cut to that length, such as "5
    // Capture time, 2 Va".
    std::string_view attribute;
    // Must fit kClassIdMax. The "70 (Disconnector con" entries are stored cut so that they pass
    // TextsFitTheirFields.
    std::string_view class_ID;
    // Must fit kValueFormatMax. Some entries hold HTML font markup, which counts towards the limit
    // in full.
    std::string_view value_format;
    // Must fit kValueUnitMax. An empty text here does not make a row empty, because its other
    // texts are not empty, as the switch and relay rows show.
    std::string_view value_unit;
    // One of 'M', 'O', 'S' or 'U', which TableIsConsistent enforces. A row that FillsRequirements
    // rejects must carry 'U', because its cells keep the Unknown of the reset. Protocol deltas
    // override this letter per mode in Requirement_letters.
    char requirement;
};

// Field limits of T_OBIS_information.
inline constexpr std::size_t kObisRefMax = decltype(T_OBIS_information::obis_ref)::capacity;
// Each limit is the capacity of the field's ShortText type, so resizing a field in
// T_OBIS_information moves the limit that TextsFitTheirFields checks with no edit here. The
// description has no limit, being a std::string.
inline constexpr std::size_t kAttributeMax = decltype(T_OBIS_information::attribute)::capacity;
inline constexpr std::size_t kClassIdMax = decltype(T_OBIS_information::class_ID)::capacity;
inline constexpr std::size_t kValueFormatMax = decltype(T_OBIS_information::value_format)::capacity;
inline constexpr std::size_t kValueUnitMax = decltype(T_OBIS_information::value_unit)::capacity;

// clang-format off
inline constexpr std::array<TObisRowSpec, kObisRows> kObisRowSpecs{{
    // row, description, obis_ref, attribute, class_ID, value_format, value_unit,
    // requirement (the letter of DSMR 5.0.2)
    {kRowNotApplicable, "na", "na", "na", "na", "na", "na", 'U'},
    {kRowHeader, "Header information", "/", "na", "na", "Manufacturer specific", "na", 'M'},
    {kRowVersionDsmr, "Version information for P1 output", "1-3:0.2.8.255", "2", "1 Data",
     "S2, tag 9", "na", 'M'},
    {kRowVersionEmucs, "Version information e-MUCS", "0-0:96.1.4.255", "2", "1 Data", "S2, tag 9",
     "na", 'S'},
    {kRowTimeStamp, "Date-time stamp of the P1 message", "0-0:1.0.0.255", "2", "8", "TST",
     "YYMMDDhhmmssX", 'M'},
    {kRowEquipmentId, "Equipment identifier", "0-0:96.1.1.255", "2 Value", "1 Data",
     "Sn (n=0..96), tag 9", "na", 'M'},
    {kRowToClientT1, "Meter Reading electricity delivered to client (Tariff 1) in 0,001 kWh",
     "1-0:1.8.1.255", "2 Value", "3 Register", "F9(3,3), tag 6", "kWh", 'M'},
    {kRowToClientT2, "Meter Reading electricity delivered to client (Tariff 2) in 0,001 kWh",
     "1-0:1.8.2.255", "2 Value", "3 Register", "F9(3,3), tag 6", "kWh", 'M'},
    {kRowByClientT1, "Meter Reading electricity delivered by client (Tariff 1) in 0,001 kWh",
     "1-0:2.8.1.255", "2 Value", "3 Register", "F9(3,3), tag 6", "kWh", 'M'},
    {kRowByClientT2, "Meter Reading electricity delivered by client (Tariff 2) in 0,001 kWh",
     "1-0:2.8.2.255", "2 Value", "3 Register", "F9(3,3), tag 6", "kWh", 'M'},
    {kRowTariff, "Tariff indicator electricity. (1-Low)", "0-0:96.14.0.255", "2 Value", "1 Data",
     "S4, tag 9", "na", 'M'},
    {kRowTariffBelgian, "Tariff indicator electricity. (2-Low) \"Belgium\"", "0-0:96.14.0.255",
     "2 Value", "1 Data", "S4, tag 9", "na", 'S'},
    {kRowPowerPlus, "Actual electricity power delivered (+P) in 1 Watt resolution", "1-0:1.7.0.255",
     "2 Value", "3 Register", "F5(3,3), tag 18", "kW", 'M'},
    {kRowPowerMinus, "Actual electricity power delivered (-P) in 1 Watt resolution",
     "1-0:2.7.0.255", "2 Value", "3 Register", "F5(3,3), tag 18", "kW", 'M'},
    {kRowFailuresAny, "Number of power failures in any phase", "0-0:96.7.21.255", "2 Value",
     "1 Data", "F5(0,0), tag 18", "na", 'O'},
    {kRowLongFailures, "Number of long power failures in any phase", "0-0:96.7.9.255", "2 Value",
     "1 Data", "F5(0,0), tag 18", "na", 'O'},
    {kRowFailureLog, "Power Failure Event Log (long power failures)", "1-0:99.97.0.255", "2 Buffer",
     "7 Profile Generic",
     "TST, F10(0,0) - tag 6 Format applicable for the value within the log (OBIS code ",
     "Timestamp (end of failure) \x96 duration in", 'O'},
    {kRowSagsL1, "Number of voltage sags in phase L1", "1-0:32.32.0.255", "2 Value", "1 Data",
     "F5(0,0), tag 18", "na", 'O'},
    {kRowSagsL2, "Number of voltage sags in phase L2", "1-0:52.32.0.255", "2 Value", "1 Data",
     "F5(0,0), tag 18", "na", 'O'},
    {kRowSagsL3, "Number of voltage sags in phase L3", "1-0:72.32.0.255", "2 Value", "1 Data",
     "F5(0,0), tag 18", "na", 'O'},
    {kRowSwellsL1, "Number of voltage swells in phase L1", "1-0:32.36.0.255", "2 Value", "1 Data",
     "F5(0,0), tag 18", "na", 'O'},
    {kRowSwellsL2, "Number of voltage swells in phase L2", "1-0:52.36.0.255", "2 Value", "1 Data",
     "F5(0,0), tag 18", "na", 'O'},
    {kRowSwellsL3, "Number of voltage swells in phase L3", "1-0:72.36.0.255", "2 Value", "1 Data",
     "F5(0,0), tag 18", "na", 'O'},
    {kRowTextMessage, "Text message max 1024 characters.", "0-0:96.13.0.255", "2 Value", "1 Data",
     "Sn (n=0..2048), tag 9", "na", 'M'},
    {kRowVoltageL1, "Instantaneous voltage L1 in V resolution", "1-0:32.7.0.255", "2 Value",
     "3 Register", "F4(1,1), tag 18", "V", 'M'},
    {kRowVoltageL2, "Instantaneous voltage L2 in V resolution", "1-0:52.7.0.255", "2 Value",
     "3 Register", "F4(1,1), tag 18", "V", 'M'},
    {kRowVoltageL3, "Instantaneous voltage L3 in V resolution", "1-0:72.7.0.255", "2 Value",
     "3 Register", "F4(1,1), tag 18", "V", 'M'},
    {kRowCurrentL1, "Instantaneous current L1 in A resolution", "1-0:31.7.0.255", "2 Value",
     "3 Register", "F3(0,0), tag 18", "A", 'M'},
    {kRowCurrentL2, "Instantaneous current L2 in A resolution", "1-0:51.7.0.255", "2 Value",
     "3 Register", "F3(0,0), tag 18", "A", 'M'},
    {kRowCurrentL3, "Instantaneous current L3 in A resolution", "1-0:71.7.0.255", "2 Value",
     "3 Register", "F3(0,0), tag 18", "A", 'M'},
    {kRowActivePlusL1, "Instantaneous active power L1 (+P) in W resolution", "1-0:21.7.0.255",
     "2 Value", "3 Register", "F5(3,3), tag 18", "kW", 'M'},
    {kRowActivePlusL2, "Instantaneous active power L2 (+P) in W resolution", "1-0:41.7.0.255",
     "2 Value", "3 Register", "F5(3,3), tag 18", "kW", 'M'},
    {kRowActivePlusL3, "Instantaneous active power L3 (+P) in W resolution", "1-0:61.7.0.255",
     "2 Value", "3 Register", "F5(3,3), tag 18", "kW", 'M'},
    {kRowActiveMinusL1, "Instantaneous active power L1 (-P) in W resolution", "1-0:22.7.0.255",
     "2 Value", "3 Register", "F5(3,3), tag 18", "kW", 'M'},
    {kRowActiveMinusL2, "Instantaneous active power L2 (-P) in W resolution", "1-0:42.7.0.255",
     "2 Value", "3 Register", "F5(3,3), tag 18", "kW", 'M'},
    {kRowActiveMinusL3, "Instantaneous active power L3 (-P) in W resolution", "1-0:62.7.0.255",
     "2 Value", "3 Register", "F5(3,3), tag 18", "kW", 'M'},
    {kRowConsumerMessage, "Consumer message code", "0-0:96.13.1.255", "2 Value", "1 Data",
     "Sn (n=0..128), tag 9", "na", 'S'},
    {kRowBreakerState, "Breaker state", "0-0:96.3.10.255", "3 (control state)",
     "70 (Disconnector con", "I1, tag 22", "na", 'S'},
    {kRowLimiterThreshold, "Limiter threshold", "0-0:17.0.0.255", "3 (Threshold active)",
     "71 (Limiter)", "F4(1,1), tag 18", "kW", 'S'},
    {kRowFuseThreshold, "Fuse supervision threshold (L1)", "1-0:31.4.0.255", "2 (Thresholds)",
     "21 (Register Monitor", "F3(0,0), tag 18", "A", 'S'},
    {kRowUnused40, {}, {}, {}, {}, {}, {}, 'U'},
    {kRowUnused41, {}, {}, {}, {}, {}, {}, 'U'},
    {kRowValveCh1, "Valve state (channel 1)", "0-1:24.4.0.255", "3 (control state)",
     "70 (Disconnector con", "I1, tag 22", "na", 'S'},
    {kRowValveCh2, "Valve state (channel 2)", "0-2:24.4.0.255", "3 (control state)",
     "70 (Disconnector con", "I1, tag 22", "na", 'S'},
    {kRowValveCh3, "Valve state (channel 3)", "0-3:24.4.0.255", "3 (control state)",
     "70 (Disconnector con", "I1, tag 22", "na", 'S'},
    {kRowValveCh4, "Valve state (channel 4)", "0-4:24.4.0.255", "3 (control state)",
     "70 (Disconnector con", "I1, tag 22", "na", 'S'},
    {kRowLogicalName, "Logical device name", "0-0:42.0.0.255", "2 Value", "1 Data", "S32", "na",
     'S'},
    {kRowLuxEnergyPPlus, "Total imported energy register (P+)", "1-0:1.8.0.255", "2 Value",
     "3 Register", "F9(3,3)", "kWh", 'S'},
    {kRowLuxEnergyPMinus, "Total exported energy register (P-)", "1-0:2.8.0.255", "2 Value",
     "3 Register", "F9(3,3)", "kWh", 'S'},
    {kRowLuxEnergyQPlus, "Total imported energy register (Q+)", "1-0:3.8.0.255", "2 Value",
     "3 Register", "F9(3,3)", "kvarh", 'S'},
    {kRowLuxEnergyQMinus, "Total exported energy register (Q-)", "1-0:4.8.0.255", "2 Value",
     "3 Register", "F9(3,3)", "kvarh", 'S'},
    {kRowLuxReactiveQPlus, "Instantaneous imported reactive power (Q+)", "1-0:3.7.0.255", "2 Value",
     "3 Register", "F5(3,3)", "kvar", 'S'},
    {kRowLuxReactiveQMinus, "Instantaneous exported reactive power (Q-)", "1-0:4.7.0.255",
     "2 Value", "3 Register", "F5(3,3)", "kvar", 'S'},
    {kRowLuxActiveThreshold, "Active threshold (SMAX)", "0-0:17.0.0.255", "3 (Threshold active)",
     "71 Limiter", "F4(1,1)", "kVA", 'S'},
    {kRowLuxBreakerControl, "Breaker control state", "0-0:96.3.10.255", "3 (Threshold active)",
     "70 (Disconnector con", "I1, tag 22", "na", 'S'},
    {kRowLuxLongMessage, "Long message E-meter", "0-0:96.13.0.255", "2 Value", "1 Data",
     "Sn (n=0..2048)", "na", 'S'},
    {kRowLuxLongMessageCh1, "Long message channel 1", "0-0:96.13.2.255", "2 Value", "1 Data",
     "Sn (n=0..2048)", "na", 'S'},
    {kRowLuxLongMessageCh2, "Long message channel 2", "0-0:96.13.3.255", "2 Value", "1 Data",
     "Sn (n=0..2048)", "na", 'S'},
    {kRowLuxLongMessageCh3, "Long message channel 3", "0-0:96.13.4.255", "2 Value", "1 Data",
     "Sn (n=0..2048)", "na", 'S'},
    {kRowLuxLongMessageCh4, "Long message channel 4", "0-0:96.13.5.255", "2 Value", "1 Data",
     "Sn (n=0..2048)", "na", 'S'},
    {kRowLuxPowerPlus, "Instantaneous imported active power (P+)", "1-0:1.7.0.255", "2 Value",
     "3 Register", "F5(3,3), tag 18", "kW", 'S'},
    {kRowLuxPowerMinus, "Instantaneous exported active power (P-)", "1-0:2.7.0.255", "2 Value",
     "3 Register", "F5(3,3), tag 18", "kW", 'S'},
    {kRowLux1ActiveThreshold, "Active threshold (SMAX)", "0-0:17.0.0.255", "3 (Threshold active)",
     "71 Limiter", "F5(3,3)", "no units", 'S'},
    {kRowLux1ReactiveQPlus, "Instantaneous imported reactive power (Q+)", "1-0:3.7.0.255",
     "2 Value", "3 Register", "F5(3,3)", "no units", 'S'},
    {kRowLux1ReactiveQMinus, "Instantaneous exported reactive power (Q-)", "1-0:4.7.0.255",
     "2 Value", "3 Register", "F5(3,3)", "no units", 'S'},
    {kRowLuxApparentPlus, "Instantaneous imported apparent power (+VA)", "1-0:9.7.0.255", "2 Value",
     "3 Register", "F5(3,3)", "kVA", 'S'},
    {kRowLuxApparentMinus, "Instantaneous exported apparent power (-VA)", "1-0:10.7.0.255",
     "2 Value", "3 Register", "F5(3,3)", "kVA", 'S'},
    {kRowLuxCurrentThreshold, "Threshold for maximum imported and exported current",
     "1-1:31.4.0.255", "2 Value", "21 Register Monitor", "F3(0,0), F3(0,0), signed", "A", 'S'},
    {kRowSwitchPosition, "Switch position Electricity (in/out/enabled)", "0-0:96.3.10.255",
     "3 (Threshold active)", "70 (Disconnector con", "I1, tag 22", "", 'S'},
    {kRowLuxRelay1, "Relay 1 control state", "0-1:96.3.10.255", "3 (Threshold active)",
     "70 (Disconnector con", "I1, tag 22", "", 'S'},
    {kRowLuxRelay2, "Relay 2 control state", "0-2:96.3.10.255", "3 (Threshold active)",
     "70 (Disconnector con", "I1, tag 22", "", 'S'},
    {kRowUnused71, {}, {}, {}, {}, {}, {}, 'U'},
    {kRowLux1ActivePlusL1, "Instantaneous active power L1 (+P) in W resolution", "1-0:21.7.0.255",
     "2 Value", "3 Register", "F5(3,3), tag 18", "<FONT color=\"#FF0000\">no units</FONT>", 'S'},
    {kRowLux1ActivePlusL2, "Instantaneous active power L2 (+P) in W resolution", "1-0:41.7.0.255",
     "2 Value", "3 Register", "F5(3,3), tag 18", "<FONT color=\"#FF0000\">no units</FONT>", 'S'},
    {kRowLux1ActivePlusL3, "Instantaneous active power L3 (+P) in W resolution", "1-0:61.7.0.255",
     "2 Value", "3 Register", "F5(3,3), tag 18", "<FONT color=\"#FF0000\">no units</FONT>", 'S'},
    {kRowLux1ActiveMinusL1, "Instantaneous active power L1 (-P) in W resolution", "1-0:22.7.0.255",
     "2 Value", "3 Register", "F5(3,3), tag 18", "<FONT color=\"#FF0000\">no units</FONT>", 'S'},
    {kRowLux1ActiveMinusL2, "Instantaneous active power L2 (-P) in W resolution", "1-0:42.7.0.255",
     "2 Value", "3 Register", "F5(3,3), tag 18", "<FONT color=\"#FF0000\">no units</FONT>", 'S'},
    {kRowLux1ActiveMinusL3, "Instantaneous active power L3 (-P) in W resolution", "1-0:62.7.0.255",
     "2 Value", "3 Register", "F5(3,3), tag 18", "<FONT color=\"#FF0000\">no units</FONT>", 'S'},
    {kRowLuxReactivePlusL1, "Instantaneous reactive power (Q+) L1", "1-0:23.7.0.255", "2 Value",
     "3 Register", "F5(3,3), tag 18", "kvar", 'S'},
    {kRowLuxReactivePlusL2, "Instantaneous reactive power (Q+) L2", "1-0:43.7.0.255", "2 Value",
     "3 Register", "F5(3,3), tag 18", "kvar", 'S'},
    {kRowLuxReactivePlusL3, "Instantaneous reactive power (Q+) L3", "1-0:63.7.0.255", "2 Value",
     "3 Register", "F5(3,3), tag 18", "kvar", 'S'},
    {kRowLuxReactiveMinusL1, "Instantaneous reactive power (Q-) L1", "1-0:24.7.0.255", "2 Value",
     "3 Register", "F5(3,3), tag 18", "kvar", 'S'},
    {kRowLuxReactiveMinusL2, "Instantaneous reactive power (Q-) L2", "1-0:44.7.0.255", "2 Value",
     "3 Register", "F5(3,3), tag 18", "kvar", 'S'},
    {kRowLuxReactiveMinusL3, "Instantaneous reactive power (Q-) L3", "1-0:64.7.0.255", "2 Value",
     "3 Register", "F5(3,3), tag 18", "kvar", 'S'},
    {kRowDeviceTypeCh1, "Device-Type on channel 1", "0-1:24.1.0.255", "9 Device type",
     "72 M-Bus client", "F3(0,0), tag 17", "na", 'O'},
    {kRowDeviceTypeCh2, "Device-Type on channel 2", "0-2:24.1.0.255", "9 Device type",
     "72 M-Bus client", "F3(0,0), tag 17", "na", 'O'},
    {kRowDeviceTypeCh3, "Device-Type on channel 3", "0-3:24.1.0.255", "9 Device type",
     "72 M-Bus client", "F3(0,0), tag 17", "na", 'O'},
    {kRowDeviceTypeCh4, "Device-Type on channel 4", "0-4:24.1.0.255", "9 Device type",
     "72 M-Bus client", "F3(0,0), tag 17", "na", 'O'},
    {kRowEquipmentIdCh1, "Equipment identifier channel 1", "0-1:96.1.0.255", "2 Value", "1 Data",
     "Sn (n=0..96), tag 9", "na", 'O'},
    {kRowEquipmentIdCh2, "Equipment identifier channel 2", "0-2:96.1.0.255", "2 Value", "1 Data",
     "Sn (n=0..96), tag 9", "na", 'O'},
    {kRowEquipmentIdCh3, "Equipment identifier channel 3", "0-3:96.1.0.255", "2 Value", "1 Data",
     "Sn (n=0..96), tag 9", "na", 'O'},
    {kRowEquipmentIdCh4, "Equipment identifier channel 4", "0-4:96.1.0.255", "2 Value", "1 Data",
     "Sn (n=0..96), tag 9", "na", 'O'},
    {kRowDeviceId1Ch1, "M-Bus Device ID 1 channel 1", "0-1:96.1.0.255", "2 Value", "1 Data",
     "Sn (n=0..96), tag 9", "na", 'O'},
    {kRowDeviceId1Ch2, "M-Bus Device ID 1 channel 2", "0-2:96.1.0.255", "2 Value", "1 Data",
     "Sn (n=0..96), tag 9", "na", 'O'},
    {kRowDeviceId1Ch3, "M-Bus Device ID 1 channel 3", "0-3:96.1.0.255", "2 Value", "1 Data",
     "Sn (n=0..96), tag 9", "na", 'O'},
    {kRowDeviceId1Ch4, "M-Bus Device ID 1 channel 4", "0-4:96.1.0.255", "2 Value", "1 Data",
     "Sn (n=0..96), tag 9", "na", 'O'},
    {kRowLuxEquipmentIdCh1, "Equipment identifier channel 1", "0-1:96.1.0.255", "2 Value", "1 Data",
     "<FONT color=\"#FF0000\">S16</FONT>", "na", 'O'},
    {kRowLuxEquipmentIdCh2, "Equipment identifier channel 2", "0-2:96.1.0.255", "2 Value", "1 Data",
     "<FONT color=\"#FF0000\">S16</FONT>", "na", 'O'},
    {kRowLuxEquipmentIdCh3, "Equipment identifier channel 3", "0-3:96.1.0.255", "2 Value", "1 Data",
     "<FONT color=\"#FF0000\">S16</FONT>", "na", 'O'},
    {kRowLuxEquipmentIdCh4, "Equipment identifier channel 4", "0-4:96.1.0.255", "2 Value", "1 Data",
     "<FONT color=\"#FF0000\">S16</FONT>", "na", 'O'},
    {kRowDeviceId2Ch1, "M-Bus Device ID 2 channel 1", "0-1:96.1.1.255", "2 Value", "1 Data",
     "Sn (n=0..96), tag 9", "na", 'O'},
    {kRowDeviceId2Ch2, "M-Bus Device ID 2 channel 2", "0-2:96.1.1.255", "2 Value", "1 Data",
     "Sn (n=0..96), tag 9", "na", 'O'},
    {kRowDeviceId2Ch3, "M-Bus Device ID 2 channel 3", "0-3:96.1.1.255", "2 Value", "1 Data",
     "Sn (n=0..96), tag 9", "na", 'O'},
    {kRowDeviceId2Ch4, "M-Bus Device ID 2 channel 4", "0-4:96.1.1.255", "2 Value", "1 Data",
     "Sn (n=0..96), tag 9", "na", 'O'},
    {kRowGasCh1, "Last 5-minute value (temperature converted), gas delivered to client in m3",
     "0-1:24.2.1.255", "5 Capture time, 2 Va", "4 Extended Register",
     "TST, F8(2,2)/F8(3,3), tag 18 (See note 2) ", "m3", 'O'},
    {kRowGasCh2, "Last 5-minute value (temperature converted), gas delivered to client in m3",
     "0-2:24.2.1.255", "5 Capture time, 2 Va", "4 Extended Register",
     "TST, F8(2,2)/F8(3,3), tag 18 (See note 2) ", "m3", 'O'},
    {kRowGasCh3, "Last 5-minute value (temperature converted), gas delivered to client in m3",
     "0-3:24.2.1.255", "5 Capture time, 2 Va", "4 Extended Register",
     "TST, F8(2,2)/F8(3,3), tag 18 (See note 2) ", "m3", 'O'},
    {kRowGasCh4, "Last 5-minute value (temperature converted), gas delivered to client in m3",
     "0-4:24.2.1.255", "5 Capture time, 2 Va", "4 Extended Register",
     "TST, F8(2,2)/F8(3,3), tag 18 (See note 2) ", "m3", 'O'},
    {kRowGasNotCorrectedCh1,
     "Last value of \x91not temperature corrected\x92 gas volume in m\xB3 (channel 1), including "
     "decimal values and capture time", "0-1:24.2.3.255", "5 Capture time, 2 Va",
     "4 Extended Register", "TST, F8(2,2)/F8(3,3), tag 18 (See note 2) ", "m3", 'S'},
    {kRowGasNotCorrectedCh2,
     "Last value of \x91not temperature corrected\x92 gas volume in m\xB3 (channel 2), including "
     "decimal values and capture time", "0-2:24.2.3.255", "5 Capture time, 2 Va",
     "4 Extended Register", "TST, F8(2,2)/F8(3,3), tag 18 (See note 2) ", "m3", 'S'},
    {kRowGasNotCorrectedCh3,
     "Last value of \x91not temperature corrected\x92 gas volume in m\xB3 (channel 3), including "
     "decimal values and capture time", "0-3:24.2.3.255", "5 Capture time, 2 Va",
     "4 Extended Register", "TST, F8(2,2)/F8(3,3), tag 18 (See note 2) ", "m3", 'S'},
    {kRowGasNotCorrectedCh4,
     "Last value of \x91not temperature corrected\x92 gas volume in m\xB3 (channel 4), including "
     "decimal values and capture time", "0-4:24.2.3.255", "5 Capture time, 2 Va",
     "4 Extended Register", "TST, F8(2,2)/F8(3,3), tag 18 (See note 2) ", "m3", 'S'},
    {kRowHeatCh1, "Last index Heat channel 1", "0-1:24.2.1.255", "5 Capture time, 2 Va",
     "4 Extended Register", "TST, F8(3,3)", "GJ", 'O'},
    {kRowHeatCh2, "Last index Heat channel 2", "0-2:24.2.1.255", "5 Capture time, 2 Va",
     "4 Extended Register", "TST, F8(3,3)", "GJ", 'O'},
    {kRowHeatCh3, "Last index Heat channel 3", "0-3:24.2.1.255", "5 Capture time, 2 Va",
     "4 Extended Register", "TST, F8(3,3)", "GJ", 'O'},
    {kRowHeatCh4, "Last index Heat channel 4", "0-4:24.2.1.255", "5 Capture time, 2 Va",
     "4 Extended Register", "TST, F8(3,3)", "GJ", 'O'},
    {kRowWaterCh1, "Last index Water channel 1", "0-1:24.2.1.255", "5 Capture time, 2 Va",
     "4 Extended Register", "TST, F8(3,3)", "m3", 'O'},
    {kRowWaterCh2, "Last index Water channel 2", "0-2:24.2.1.255", "5 Capture time, 2 Va",
     "4 Extended Register", "TST, F8(3,3)", "m3", 'O'},
    {kRowWaterCh3, "Last index Water channel 3", "0-3:24.2.1.255", "5 Capture time, 2 Va",
     "4 Extended Register", "TST, F8(3,3)", "m3", 'O'},
    {kRowWaterCh4, "Last index Water channel 4", "0-4:24.2.1.255", "5 Capture time, 2 Va",
     "4 Extended Register", "TST, F8(3,3)", "m3", 'O'},
    {kRowLuxGasCh1, "Actual metering value for gas meters in m3", "0-1:24.2.1.255",
     "5 Capture time, 2 Va", "4 Extended Register", "TST, F8(0,0) to F8(3,3), tag 18", "m3", 'O'},
    {kRowLuxGasCh2, "Actual metering value for gas meters in m3", "0-2:24.2.1.255",
     "5 Capture time, 2 Va", "4 Extended Register", "TST, F8(0,0) to F8(3,3), tag 18", "m3", 'O'},
    {kRowLuxGasCh3, "Actual metering value for gas meters in m3", "0-3:24.2.1.255",
     "5 Capture time, 2 Va", "4 Extended Register", "TST, F8(0,0) to F8(3,3), tag 18", "m3", 'O'},
    {kRowLuxGasCh4, "Actual metering value for gas meters in m3", "0-4:24.2.1.255",
     "5 Capture time, 2 Va", "4 Extended Register", "TST, F8(0,0) to F8(3,3), tag 18", "m3", 'O'},
    {kRowWhPPlus, "Total imported energy (P+)", "1-0:1.8.0.255", "2 Value", "3 Register",
     "<FONT color=\"#FF0000\">F9(0,0)</FONT>", "<FONT color=\"#FF0000\">Wh</FONT>", 'S'},
    {kRowWhPPlusT1, "Total imported energy (Tariff 1)", "1-0:1.8.1.255", "2 Value", "3 Register",
     "<FONT color=\"#FF0000\">F9(0,0)</FONT>", "<FONT color=\"#FF0000\">Wh</FONT>", 'S'},
    {kRowWhPPlusT2, "Total imported energy (Tariff 2)", "1-0:1.8.2.255", "2 Value", "3 Register",
     "<FONT color=\"#FF0000\">F9(0,0)</FONT>", "<FONT color=\"#FF0000\">Wh</FONT>", 'S'},
    {kRowWhPMinus, "Total exported energy (P-)", "1-0:2.8.0.255", "2 Value", "3 Register",
     "<FONT color=\"#FF0000\">F9(0,0)</FONT>", "<FONT color=\"#FF0000\">Wh</FONT>", 'S'},
    {kRowWhPMinusT1, "Total exported energy (Tariff 1)", "1-0:2.8.1.255", "2 Value", "3 Register",
     "<FONT color=\"#FF0000\">F9(0,0)</FONT>", "<FONT color=\"#FF0000\">Wh</FONT>", 'S'},
    {kRowWhPMinusT2, "Total exported energy (Tariff 2)", "1-0:2.8.2.255", "2 Value", "3 Register",
     "<FONT color=\"#FF0000\">F9(0,0)</FONT>", "<FONT color=\"#FF0000\">Wh</FONT>", 'S'},
    {kRowWPowerPlus, "Instantaneous imported active power (P+)", "1-0:1.7.0.255", "2 Value",
     "3 Register", "<FONT color=\"#FF0000\">F9(0,0)</FONT>", "<FONT color=\"#FF0000\">W</FONT>",
     'S'},
    {kRowWPowerMinus, "Instantaneous exported active power (P-)", "1-0:2.7.0.255", "2 Value",
     "3 Register", "<FONT color=\"#FF0000\">F9(0,0)</FONT>", "<FONT color=\"#FF0000\">W</FONT>",
     'S'},
    {kRowVarhQPlus, "Total imported reactive energy (Q+)", "1-0:3.8.0.255", "2 Value", "3 Register",
     "<FONT color=\"#FF0000\">F9(0,0)</FONT>", "<FONT color=\"#FF0000\">varh</FONT>", 'S'},
    {kRowVarhQMinus, "Total exported reactive energy (Q-)", "1-0:4.8.0.255", "2 Value",
     "3 Register", "<FONT color=\"#FF0000\">F9(0,0)</FONT>", "<FONT color=\"#FF0000\">varh</FONT>",
     'S'},
    {kRowVarhQPlusT1, "Total imported reactive energy (Q+)(Tariff 1)", "1-0:3.8.1.255", "2 Value",
     "3 Register", "<FONT color=\"#FF0000\">F9(0,0)</FONT>", "<FONT color=\"#FF0000\">varh</FONT>",
     'S'},
    {kRowVarhQPlusT2, "Total imported reactive energy (Q+)(Tariff 2)", "1-0:3.8.2.255", "2 Value",
     "3 Register", "<FONT color=\"#FF0000\">F9(0,0)</FONT>", "<FONT color=\"#FF0000\">varh</FONT>",
     'S'},
    {kRowVarhQMinusT1, "Total exported reactive energy (Q-)(Tariff 1)", "1-0:4.8.1.255", "2 Value",
     "3 Register", "<FONT color=\"#FF0000\">F9(0,0)</FONT>", "<FONT color=\"#FF0000\">varh</FONT>",
     'S'},
    {kRowVarhQMinusT2, "Total exported reactive energy (Q-)(Tariff 2)", "1-0:4.8.2.255", "2 Value",
     "3 Register", "<FONT color=\"#FF0000\">F9(0,0)</FONT>", "<FONT color=\"#FF0000\">varh</FONT>",
     'S'},
    {kRowVarReactiveQPlus, "Instantaneous imported reactive power (Q+)", "1-0:3.7.0.255", "2 Value",
     "3 Register", "<FONT color=\"#FF0000\">F9(0,0)</FONT>", "<FONT color=\"#FF0000\">var</FONT>",
     'S'},
    {kRowVarReactiveQMinus, "Instantaneous exported reactive power (Q-)", "1-0:4.7.0.255",
     "2 Value", "3 Register", "<FONT color=\"#FF0000\">F9(0,0)</FONT>",
     "<FONT color=\"#FF0000\">var</FONT>", 'S'},
    {kRowCurrentCentiL1, "Instantaneous current L1 in A resolution (Belgian v1.4 & v1.5)",
     "1-0:31.7.0.255", "2 Value", "3 Register", "F5(2,2), tag 18", "A", 'S'},
    {kRowCurrentCentiL2, "Instantaneous current L2 in A resolution (Belgian v1.4 & v1.5)",
     "1-0:51.7.0.255", "2 Value", "3 Register", "F5(2,2), tag 18", "A", 'S'},
    {kRowCurrentCentiL3, "Instantaneous current L3 in A resolution (Belgian v1.4 & v1.5)",
     "1-0:71.7.0.255", "2 Value", "3 Register", "F5(2,2), tag 18", "A", 'S'},
    {kRowDemandAverage, "Current average demand (quarter-hour) in W resolution", "1-0:1.4.0.255",
     "2 Value", "5 Demand Register", "F5(3,3), tag 18", "kW", 'U'},
    {kRowMonthPeak, "Maximum demand of the running month with its time stamp", "1-0:1.6.0.255",
     "2 Value", "4 Extended Register", "TST, F5(3,3)", "kW", 'U'},
    {kRowPeakHistory, "Maximum demand of the last 13 months", "0-0:98.1.0.255", "2 Buffer",
     "7 Profile Generic", "TST, TST, F5(3,3)", "kW", 'U'},
    {kRowUnused146, {}, {}, {}, {}, {}, {}, 'U'},
    {kRowUnused147, {}, {}, {}, {}, {}, {}, 'U'},
    {kRowUnused148, {}, {}, {}, {}, {}, {}, 'U'},
    {kRowUnspecified, "Unknown OBIS code", "unknown", "unknown", "unknown", "unknown", "unknown",
     'S'},
    {kRowCrc, "CRC 16, from \".\" to \"!\"", "CRC", "MSB first", "na",
     "polynominal: x^16+x^15+x^2+1", "na", 'U'},
}};
// clang-format on

// Rows 25, 26, 28, 29, 31, 32, 34, 35, 141 and 142: the L2 and L3 lines that a
// one-phase meter does not have. For such a meter they are Superfluous in
// every mode with requirements.
inline constexpr std::array<std::int32_t, 10> kPhaseDependentRows{
    kRowVoltageL2,    kRowVoltageL3,     kRowCurrentL2,     kRowCurrentL3,      kRowActivePlusL2,
    kRowActivePlusL3, kRowActiveMinusL2, kRowActiveMinusL3, kRowCurrentCentiL2, kRowCurrentCentiL3};

// The four letters that the row table and the protocol deltas may use. Both TableIsConsistent and
// RequirementsAreWellFormed reject any other char, so LetterToMandatory never meets one from the
// tables.
constexpr bool IsRequirementLetter(char c) {
    return c == 'M' || c == 'O' || c == 'S' || c == 'U';
}

// Maps a letter to the value written into a cell. 'U', and any letter not listed, becomes Unknown,
// the same value the reset writes. Filling a 'U' cell therefore leaves it reading as it did after
// a reset.
constexpr T_mandatory LetterToMandatory(char c) {
    switch (c) {
        case 'M':
            return Mandatory;
        case 'O':
            return Optional;
        case 'S':
            return Superfluous;
        default:
            return Unknown;
    }
}

// Rows without texts: their texts and cells are never written.
constexpr bool IsEmptyRow(const TObisRowSpec& r) {
    // All six texts must be empty. WriteTextsOnce skips such rows, so their info entries keep
    // default texts, and FillsRequirements excludes them, so their cells keep whatever the matrix
    // held.
    return r.description.empty() && r.obis_ref.empty() && r.attribute.empty() &&
           r.class_ID.empty() && r.value_format.empty() && r.value_unit.empty();
}

// Whether the table fill writes the requirement cells of a row. The CRC row
// is added by the telegram check and is never required, nor superfluous.
constexpr bool FillsRequirements(const TObisRowSpec& r) {
    // The CRC row has texts, so WriteTextsOnce writes them, but the fill leaves its cells alone.
    // Its keep bytes stay 0xFF in both fills, as the spot checks in obis_table.cpp confirm.
    return !IsEmptyRow(r) && r.row != kRowCrc;
}

// A linear scan over the ten entries of kPhaseDependentRows. Cell_requirement calls it once per
// filled cell while the two fills are built.
constexpr bool IsPhaseDependentRow(std::int32_t row) {
    for (std::int32_t r : kPhaseDependentRows) {
        if (r == row) return true;
    }
    return false;
}

// --- Requirement columns ----------------------------------------------------------

// The modes whose requirements the table fill writes: the protocols with
// requirements, in table order. The others (and the matrix columns without a
// protocol) stay Unknown.
template <const auto& Table>
constexpr std::size_t Filled_mode_count() {
    // Counts the protocols whose Requirement_base is not kNoRequirements. Table is a reference
    // template parameter, so the count is a constant expression and can size the array in
    // Make_filled_modes.
    std::size_t n = 0;
    for (const TProtocol& p : Table) n += p.Requirement_base != kNoRequirements ? 1 : 0;
    return n;
}
template <const auto& Table>
constexpr auto Make_filled_modes() {
    // Sized by the count above, so every slot is written exactly once by the loop below.
    std::array<std::int32_t, Filled_mode_count<Table>()> modes{};
    std::size_t n = 0;
    // Records p.Mode, not the protocol's position, in table order. BuildMatrixFill and
    // set_MOS_all_DSMR_variants then write cells in the same order.
    for (const TProtocol& p : Table)
        if (p.Requirement_base != kNoRequirements) modes[n++] = p.Mode;
    return modes;
}
// The list of matrix columns that a fill owns. set_MOS_all_DSMR_variants unrolls its stores over
// exactly these modes.
inline constexpr auto kFilledModes = Make_filled_modes<kProtocolTable>();

// One column of the requirement matrix as letters, one per row.
using TRequirementLetters = std::array<char, kObisRows>;

// The letters of a mode with requirements: the reference rows' letters with
// the rows that differ of every version from the root down to the mode.
// The bases must lead to the root (RequirementsAreWellFormed); a loop does
// not compile.
template <const auto& Table>
constexpr TRequirementLetters Requirement_letters(std::int32_t mode) {
    // Holds the modes from `mode` up to the root, the root's own mode included. For example, a
    // mode X whose base is NL_DSMR502 gives chain = {X, NL_DSMR502} and n = 2. Its size,
    // Table.size(), bounds a walk that cannot repeat a mode.
    std::array<std::int32_t, Table.size()> chain{};
    std::size_t n = 0;
    // Follows the base links until a protocol whose Requirement_base is kRequirementRoot has been
    // pushed. Called with the root's own mode, the chain has just that mode.
    for (std::int32_t m = mode; m != kRequirementRoot;
         m = Table[static_cast<std::size_t>(m)].Requirement_base) {
        chain[n++] = m;
    }
    // Starts from the DSMR 5.0.2 letters of every row. Every row of kObisRowSpecs has an entry, so
    // every slot is written.
    TRequirementLetters letters{};
    for (const TObisRowSpec& r : kObisRowSpecs)
        letters[static_cast<std::size_t>(r.row)] = r.requirement;
    // Pops the chain from its root end towards `mode`, so the deltas of a version nearer `mode`
    // are applied last and override those of its bases. For {X, NL_DSMR502}, the root's empty
    // delta list runs first, then X's deltas.
    while (n > 0) {
        for (const TRequirementDelta& d :
             Table[static_cast<std::size_t>(chain[--n])].Requirement_deltas)
            letters[static_cast<std::size_t>(d.Row)] = d.Letter;
    }
    // The result is a complete column: reference letters with every delta along the chain applied.
    return letters;
}

// The letters of every mode of a table; 'U' throughout for the modes without
// requirements.
template <const auto& Table>
constexpr std::array<TRequirementLetters, Table.size()> Make_requirement_columns() {
    // One column per table entry, placed at the index p.Mode. BuildMatrixFill reads only the
    // columns of kFilledModes.
    std::array<TRequirementLetters, Table.size()> columns{};
    for (const TProtocol& p : Table) {
        auto& c = columns[static_cast<std::size_t>(p.Mode)];
        if (p.Requirement_base == kNoRequirements) {
            // A protocol without requirements gets 'U' throughout. Such modes are absent from
            // kFilledModes, so these columns are never written into the matrix.
            c.fill('U');
        } else {
            // Each call walks the chain for this mode from scratch. The cost is paid only at
            // compile time, because kRequirementColumns is constexpr.
            c = Requirement_letters<Table>(p.Mode);
        }
    }
    return columns;
}
// Indexed by mode number, as BuildMatrixFill reads it with kRequirementColumns[mode].
inline constexpr auto kRequirementColumns = Make_requirement_columns<kProtocolTable>();

// The requirement the table fill writes into a cell of a mode with
// requirements and a row that FillsRequirements: the mode's letter, but
// Superfluous for the L2 and L3 rows of a one-phase meter.
constexpr T_mandatory Cell_requirement(const TRequirementLetters& column, bool poly_phase_meter,
                                       std::int32_t row) {
    // The phase override is tested before the letter, so it wins even over 'M'. For example,
    // NL_DSMR502 has 'M' at kRowVoltageL2, which gives Mandatory for a polyphase meter and
    // Superfluous for a one-phase meter, as the static_asserts in obis_table.cpp check.
    if (!poly_phase_meter && IsPhaseDependentRow(row)) return Superfluous;
    // Otherwise the column's letter decides. A 'U' yields Unknown, which is why
    // kRowNotApplicable's cells are written (keep 0x00) but still read Unknown.
    return LetterToMandatory(column[static_cast<std::size_t>(row)]);
}

// --- Checks ------------------------------------------------------------------------

constexpr bool TableIsConsistent() {
    // Walks every entry in order. It stops at the first violation, which fails the static_assert
    // below.
    for (std::size_t i = 0; i < kObisRowSpecs.size(); ++i) {
        const TObisRowSpec& r = kObisRowSpecs[i];
        // The position check that lets other code index kObisRowSpecs by row number.
        // RequirementsAreWellFormed and the phase check below rely on it.
        if (r.row != static_cast<std::int32_t>(i)) return false;
        // Rejects any letter outside M, O, S and U, so LetterToMandatory's default branch is
        // reached only by 'U'.
        if (!IsRequirementLetter(r.requirement)) return false;
        // Rows whose cells are not written read Unknown after a reset; their
        // letter says so.
        if (!FillsRequirements(r) && r.requirement != 'U') return false;
    }
    // A phase-dependent row that the fill skipped would never receive its Superfluous override.
    // Each of them must therefore be a row whose cells are written.
    for (std::int32_t row : kPhaseDependentRows)
        if (!FillsRequirements(kObisRowSpecs[static_cast<std::size_t>(row)])) return false;
    // Every row passed the position, letter and fill checks.
    return true;
}

// One root (DSMR 5.0.2's place, which lists no rows of its own); every other
// version with requirements names a version with requirements as its base,
// and the bases lead to the root. A version's rows are rows whose cells the
// fill writes, in row order, each once, each with a letter that differs from
// its base's.
template <const auto& Table>
constexpr bool RequirementsAreWellFormed() {
    // Counts the protocols marked kRequirementRoot. Exactly one is allowed, as the return at the
    // end enforces.
    std::size_t roots = 0;
    for (const TProtocol& p : Table) {
        // Protocols with no requirements and the root may list no deltas. The root's letters are
        // those of the reference table itself, and the others are never filled.
        if (p.Requirement_base == kNoRequirements || p.Requirement_base == kRequirementRoot) {
            if (!p.Requirement_deltas.empty()) return false;
            roots += p.Requirement_base == kRequirementRoot ? 1 : 0;
            continue;
        }
        // Walks the base links from this protocol until the root marker. It fails on a
        // self-reference, on a link to a protocol without requirements, or on more steps than the
        // table has entries, which catches any cycle.
        std::int32_t m = p.Mode;
        for (std::size_t steps = 0; m != kRequirementRoot; ++steps) {
            const std::int32_t base = Table[static_cast<std::size_t>(m)].Requirement_base;
            if (steps == Table.size() || base == m || base == kNoRequirements) return false;
            // An index out of range would be read on the next step, so it is rejected before m
            // takes it.
            if (base != kRequirementRoot &&
                (base < 0 || static_cast<std::size_t>(base) >= Table.size()))
                return false;
            // Advances to the base. Each step is checked before Table is indexed with it.
            m = base;
        }
        // Runs only after the walk above has proved that the chain ends at the root.
        // Requirement_letters can therefore assume a well-formed chain and will not run past its
        // array.
        const TRequirementLetters base = Requirement_letters<Table>(p.Requirement_base);
        // Starts at -1, so the ascending check below also rejects a negative first row.
        std::int32_t previous = -1;
        for (const TRequirementDelta& d : p.Requirement_deltas) {
            // Rows must rise strictly, which rules out both duplicates and disorder. For example,
            // deltas at rows 25 and 25, or at 26 and 25, both fail.
            if (d.Row <= previous || d.Row >= kObisRows) return false;
            // A delta on a row that the fill does not write would never reach the matrix. Such
            // deltas, for the empty rows and the CRC row, are rejected.
            if (!FillsRequirements(kObisRowSpecs[static_cast<std::size_t>(d.Row)])) return false;
            if (!IsRequirementLetter(d.Letter)) return false;
            // A delta equal to the base's letter changes nothing, so it is refused. Every listed
            // delta therefore marks a real difference from the base version.
            if (d.Letter == base[static_cast<std::size_t>(d.Row)]) return false;
            previous = d.Row;
        }
    }
    // Fails when there is no root or more than one.
    return roots == 1;
}

// Texts longer than their field would be cut silently; the cut ones are
// listed already cut, so every listed text fits.
constexpr bool TextsFitTheirFields() {
    // Checks the five fixed-size texts of each row against their field capacities. The description
    // is not checked, because it is a std::string.
    for (const TObisRowSpec& r : kObisRowSpecs) {
        if (r.obis_ref.size() > kObisRefMax || r.attribute.size() > kAttributeMax ||
            r.class_ID.size() > kClassIdMax || r.value_format.size() > kValueFormatMax ||
            r.value_unit.size() > kValueUnitMax) {
            return false;
        }
    }
    // Every listed text fits its field.
    return true;
}

// 151 entries, matching the rows 0 to 150 that the matrix and DSMR_info_table are sized for.
static_assert(kObisRowSpecs.size() == 151);
// Fails the build on a misplaced row, an unknown letter, or a non-'U' letter on a row that is not
// filled.
static_assert(TableIsConsistent());
// Fails the build on a base cycle, a missing or second root, or a badly ordered, redundant or
// out-of-range delta.
static_assert(RequirementsAreWellFormed<kProtocolTable>());
// The root is NL_DSMR502's entry, so its column equals the reference letters unchanged.
static_assert(kProtocolTable[NL_DSMR502].Requirement_base == kRequirementRoot);
// Fails the build when any fixed-size text exceeds its field.
static_assert(TextsFitTheirFields());
// Spot checks that the unused rows at both ends of the table are detected as empty.
static_assert(IsEmptyRow(kObisRowSpecs[kRowUnused40]) && IsEmptyRow(kObisRowSpecs[kRowUnused148]));
// kRowNotApplicable holds "na" texts, so unlike the unused rows it is written by the fill. Its
// letter 'U' makes the written value Unknown.
static_assert(!IsEmptyRow(kObisRowSpecs[kRowNotApplicable]) &&
              FillsRequirements(kObisRowSpecs[kRowNotApplicable]));
// The CRC row has texts but is still kept out of the fill.
static_assert(!FillsRequirements(kObisRowSpecs[kRowCrc]));

}  // namespace obis_data
