// The rows of the OBIS reference table as constant data: the six texts of
// each row and its requirement letters per mode. The requirement matrix is
// derived from these strings at compile time (see obis_table.cpp).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "protocol/obis_table.h"

namespace obis_data {

// One row of the reference table. Texts are single-byte (Windows-1252); a few
// are stored already cut to their field's length, as the meters' documents
// show them.
//
// `requirements` holds one letter per filled mode, in the order of modes
// 0, 1 2 3, 4 5 6, 7 8, 9 10, 11 12, 14, 15, grouped by country and separated
// by single blanks: M Mandatory, O Optional, S Superfluous, U Unknown.
// `one_phase` is empty, or the letters that replace `requirements` when the
// meter has one phase only.
struct TObisRowSpec {
    // Position of the row in kObisRowSpecs. TableIsConsistent requires it to equal its array
    // index, so a row number can be used directly as kObisRowSpecs[row] without a search, and a
    // missing or extra entry shifts every later row and fails compilation.
    std::int32_t row;
    // Free text that TextsFitTheirFields does not measure. Together with the five other texts it
    // decides IsEmptyRow: a row whose six texts are all {} counts as unused.
    std::string_view description;
    std::string_view obis_ref;
    // Bounded by kAttributeMax. The text may carry extra words after the attribute number, such as
    // "3 (control state)", and is kept as written.
    std::string_view attribute;
    // Bounded by kClassIdMax. Texts such as "70 (Disconnector con" are entered already cut, as the
    // struct comment notes, so that they pass TextsFitTheirFields.
    std::string_view class_ID;
    // Bounded by kValueFormatMax. Some entries hold markup as literal text (the FONT tags on rows
    // 96 to 99 and 124 to 139), and that markup counts in full against the limit.
    std::string_view value_format;
    // Bounded by kValueUnitMax. It may be "" (rows 68 to 70) without the row becoming empty,
    // because IsEmptyRow needs all six texts empty.
    std::string_view value_unit;
    // Must have the exact 22-character shape checked by IsWellFormedRequirements. Its 15 letters
    // correspond, in order, to the 15 slots of kFilledModes and are read one at a time by
    // RequirementAt.
    std::string_view requirements;
    // TableIsConsistent demands a well-formed, all-'S' string here for each row in
    // kPhaseDependentRows, and {} for every other row.
    std::string_view one_phase;
};

// Field limits of T_OBIS_information.
inline constexpr std::size_t kObisRefMax = decltype(T_OBIS_information::obis_ref)::capacity;
// Each limit is the static capacity of the matching T_OBIS_information member type.
// TextsFitTheirFields compares the texts against these, so shrinking a field there makes
// compilation fail here instead of cutting texts. No limit is taken for description.
inline constexpr std::size_t kAttributeMax = decltype(T_OBIS_information::attribute)::capacity;
inline constexpr std::size_t kClassIdMax = decltype(T_OBIS_information::class_ID)::capacity;
inline constexpr std::size_t kValueFormatMax = decltype(T_OBIS_information::value_format)::capacity;
inline constexpr std::size_t kValueUnitMax = decltype(T_OBIS_information::value_unit)::capacity;

// clang-format off
inline constexpr std::array<TObisRowSpec, kObisRows> kObisRowSpecs{{
    // row, description, obis_ref, attribute, class_ID, value_format, value_unit,
    // requirements, one_phase
    {0, "na", "na", "na", "na", "na", "na", "U UUU UUU UU UU UU U U", {}},
    {1, "Header information", "/", "na", "na", "Manufacturer specific", "na",
     "M MMM MMM MM MM MM M M", {}},
    {2, "Version information for P1 output", "1-3:0.2.8.255", "2", "1 Data", "S2, tag 9", "na",
     "S MMM SSS MM MM MM M M", {}},
    {3, "Version information e-MUCS", "0-0:96.1.4.255", "2", "1 Data", "S2, tag 9", "na",
     "S SSS MMM SS SS SS S S", {}},
    {4, "Date-time stamp of the P1 message", "0-0:1.0.0.255", "2", "8", "TST", "YYMMDDhhmmssX",
     "S MMM MMM MM MM MM M M", {}},
    {5, "Equipment identifier", "0-0:96.1.1.255", "2 Value", "1 Data", "Sn (n=0..96), tag 9", "na",
     "M MMM MMM SS SS MM M M", {}},
    {6, "Meter Reading electricity delivered to client (Tariff 1) in 0,001 kWh", "1-0:1.8.1.255",
     "2 Value", "3 Register", "F9(3,3), tag 6", "kWh", "M MMM MMM SS SS MM M M", {}},
    {7, "Meter Reading electricity delivered to client (Tariff 2) in 0,001 kWh", "1-0:1.8.2.255",
     "2 Value", "3 Register", "F9(3,3), tag 6", "kWh", "M MMM MMM SS SS MM M M", {}},
    {8, "Meter Reading electricity delivered by client (Tariff 1) in 0,001 kWh", "1-0:2.8.1.255",
     "2 Value", "3 Register", "F9(3,3), tag 6", "kWh", "M MMM MMM SS SS MM M M", {}},
    {9, "Meter Reading electricity delivered by client (Tariff 2) in 0,001 kWh", "1-0:2.8.2.255",
     "2 Value", "3 Register", "F9(3,3), tag 6", "kWh", "M MMM MMM SS SS MM M M", {}},
    {10, "Tariff indicator electricity. (1-Low)", "0-0:96.14.0.255", "2 Value", "1 Data",
     "S4, tag 9", "na", "M MMM SSS SS SS MM M M", {}},
    {11, "Tariff indicator electricity. (2-Low) \"Belgium\"", "0-0:96.14.0.255", "2 Value",
     "1 Data", "S4, tag 9", "na", "S SSS MMM SS SS SS S S", {}},
    {12, "Actual electricity power delivered (+P) in 1 Watt resolution", "1-0:1.7.0.255", "2 Value",
     "3 Register", "F5(3,3), tag 18", "kW", "M MMM MMM SS SS MM M M", {}},
    {13, "Actual electricity power delivered (-P) in 1 Watt resolution", "1-0:2.7.0.255", "2 Value",
     "3 Register", "F5(3,3), tag 18", "kW", "M MMM MMM SS SS MM M M", {}},
    {14, "Number of power failures in any phase", "0-0:96.7.21.255", "2 Value", "1 Data",
     "F5(0,0), tag 18", "na", "S OOO OOO MM MM MM M M", {}},
    {15, "Number of long power failures in any phase", "0-0:96.7.9.255", "2 Value", "1 Data",
     "F5(0,0), tag 18", "na", "M OOO OOO SS SM MM M M", {}},
    {16, "Power Failure Event Log (long power failures)", "1-0:99.97.0.255", "2 Buffer",
     "7 Profile Generic",
     "TST, F10(0,0) - tag 6 Format applicable for the value within the log (OBIS code ",
     "Timestamp (end of failure) \x96 duration in", "O OOO OOO SS SO OO O O", {}},
    {17, "Number of voltage sags in phase L1", "1-0:32.32.0.255", "2 Value", "1 Data",
     "F5(0,0), tag 18", "na", "S OOO OOO MM MM MM M M", {}},
    {18, "Number of voltage sags in phase L2", "1-0:52.32.0.255", "2 Value", "1 Data",
     "F5(0,0), tag 18", "na", "S OOO OOO MM MM MM M M", {}},
    {19, "Number of voltage sags in phase L3", "1-0:72.32.0.255", "2 Value", "1 Data",
     "F5(0,0), tag 18", "na", "S OOO OOO MM MM MM M M", {}},
    {20, "Number of voltage swells in phase L1", "1-0:32.36.0.255", "2 Value", "1 Data",
     "F5(0,0), tag 18", "na", "S OOO OOO MM MM MM M M", {}},
    {21, "Number of voltage swells in phase L2", "1-0:52.36.0.255", "2 Value", "1 Data",
     "F5(0,0), tag 18", "na", "S OOO OOO MM MM MM M M", {}},
    {22, "Number of voltage swells in phase L3", "1-0:72.36.0.255", "2 Value", "1 Data",
     "F5(0,0), tag 18", "na", "S OOO OOO MM MM MM M M", {}},
    {23, "Text message max 1024 characters.", "0-0:96.13.0.255", "2 Value", "1 Data",
     "Sn (n=0..2048), tag 9", "na", "M MMM MMM SS SO MM M M", {}},
    {24, "Instantaneous voltage L1 in V resolution", "1-0:32.7.0.255", "2 Value", "3 Register",
     "F4(1,1), tag 18", "V", "S SSM MMM SM MS SS S S", {}},
    {25, "Instantaneous voltage L2 in V resolution", "1-0:52.7.0.255", "2 Value", "3 Register",
     "F4(1,1), tag 18", "V", "S SSM MMM SM MS SS S S", "S SSS SSS SS SS SS S S"},
    {26, "Instantaneous voltage L3 in V resolution", "1-0:72.7.0.255", "2 Value", "3 Register",
     "F4(1,1), tag 18", "V", "S SSM MMM SM MS SS S S", "S SSS SSS SS SS SS S S"},
    {27, "Instantaneous current L1 in A resolution", "1-0:31.7.0.255", "2 Value", "3 Register",
     "F3(0,0), tag 18", "A", "S MMM MSS MM MS MM M M", {}},
    {28, "Instantaneous current L2 in A resolution", "1-0:51.7.0.255", "2 Value", "3 Register",
     "F3(0,0), tag 18", "A", "S MMM MSS MM MS MM M M", "S SSS SSS SS SS SS S S"},
    {29, "Instantaneous current L3 in A resolution", "1-0:71.7.0.255", "2 Value", "3 Register",
     "F3(0,0), tag 18", "A", "S MMM MSS MM MS MM M M", "S SSS SSS SS SS SS S S"},
    // Mode 7 meters send the phase powers without a unit; the dispatcher
    // reports them on rows 72 to 77, so these kW rows cannot be required there.
    {30, "Instantaneous active power L1 (+P) in W resolution", "1-0:21.7.0.255", "2 Value",
     "3 Register", "F5(3,3), tag 18", "kW", "S MMM SSM SM MS MM M M", {}},
    {31, "Instantaneous active power L2 (+P) in W resolution", "1-0:41.7.0.255", "2 Value",
     "3 Register", "F5(3,3), tag 18", "kW", "S MMM SSM SM MM MM M M", "S SSS SSS SS SS SS S S"},
    {32, "Instantaneous active power L3 (+P) in W resolution", "1-0:61.7.0.255", "2 Value",
     "3 Register", "F5(3,3), tag 18", "kW", "S MMM SSM SM MM MM M M", "S SSS SSS SS SS SS S S"},
    {33, "Instantaneous active power L1 (-P) in W resolution", "1-0:22.7.0.255", "2 Value",
     "3 Register", "F5(3,3), tag 18", "kW", "S MMM SSM SM MS MM M M", {}},
    {34, "Instantaneous active power L2 (-P) in W resolution", "1-0:42.7.0.255", "2 Value",
     "3 Register", "F5(3,3), tag 18", "kW", "S MMM SSM SM MM MM M M", "S SSS SSS SS SS SS S S"},
    {35, "Instantaneous active power L3 (-P) in W resolution", "1-0:62.7.0.255", "2 Value",
     "3 Register", "F5(3,3), tag 18", "kW", "S MMM SSM SM MM MM M M", "S SSS SSS SS SS SS S S"},
    {36, "Consumer message code", "0-0:96.13.1.255", "2 Value", "1 Data", "Sn (n=0..128), tag 9",
     "na", "S SSS OOO SS SS SS S S", {}},
    {37, "Breaker state", "0-0:96.3.10.255", "3 (control state)", "70 (Disconnector con",
     "I1, tag 22", "na", "S SSS SSS SS SS SS S S", {}},
    {38, "Limiter threshold", "0-0:17.0.0.255", "3 (Threshold active)", "71 (Limiter)",
     "F4(1,1), tag 18", "kW", "S MSS MMM SS SS SS S S", {}},
    {39, "Fuse supervision threshold (L1)", "1-0:31.4.0.255", "2 (Thresholds)",
     "21 (Register Monitor", "F3(0,0), tag 18", "A", "S SSS MMM SS SS SS S S", {}},
    {40, {}, {}, {}, {}, {}, {}, "U UUU UUU UU UU UU U U", {}},
    {41, {}, {}, {}, {}, {}, {}, "U UUU UUU UU UU UU U U", {}},
    {42, "Valve state (channel 1)", "0-1:24.4.0.255", "3 (control state)", "70 (Disconnector con",
     "I1, tag 22", "na", "S SSS OOO OO OS SS S S", {}},
    {43, "Valve state (channel 2)", "0-2:24.4.0.255", "3 (control state)", "70 (Disconnector con",
     "I1, tag 22", "na", "S SSS OOO OO OS SS S S", {}},
    {44, "Valve state (channel 3)", "0-3:24.4.0.255", "3 (control state)", "70 (Disconnector con",
     "I1, tag 22", "na", "S SSS OOO OO OS SS S S", {}},
    {45, "Valve state (channel 4)", "0-4:24.4.0.255", "3 (control state)", "70 (Disconnector con",
     "I1, tag 22", "na", "S SSS OOO OO OS SS S S", {}},
    {46, "Logical device name", "0-0:42.0.0.255", "2 Value", "1 Data", "S32", "na",
     "S SSS SSS MM MS SS S S", {}},
    // Mode 9 meters send the totals as integer Wh and varh (e.g.
    // "1-0:1.8.0(006545766*Wh)"); the dispatcher reports them on rows 124, 127,
    // 132 and 133, so these kWh/kvarh rows cannot be required there.
    {47, "Total imported energy register (P+)", "1-0:1.8.0.255", "2 Value", "3 Register", "F9(3,3)",
     "kWh", "S SSS SSS MM SS SS S S", {}},
    {48, "Total exported energy register (P-)", "1-0:2.8.0.255", "2 Value", "3 Register", "F9(3,3)",
     "kWh", "S SSS SSS MM SS SS S S", {}},
    {49, "Total imported energy register (Q+)", "1-0:3.8.0.255", "2 Value", "3 Register", "F9(3,3)",
     "kvarh", "S SSS SSS MM SS SS S S", {}},
    {50, "Total exported energy register (Q-)", "1-0:4.8.0.255", "2 Value", "3 Register", "F9(3,3)",
     "kvarh", "S SSS SSS MM SS SS S S", {}},
    {51, "Instantaneous imported reactive power (Q+)", "1-0:3.7.0.255", "2 Value", "3 Register",
     "F5(3,3)", "kvar", "S SSS SSS OM MS SS S S", {}},
    {52, "Instantaneous exported reactive power (Q-)", "1-0:4.7.0.255", "2 Value", "3 Register",
     "F5(3,3)", "kvar", "S SSS SSS OM MS SS S S", {}},
    {53, "Active threshold (SMAX)", "0-0:17.0.0.255", "3 (Threshold active)", "71 Limiter",
     "F4(1,1)", "kVA", "S SSS SSS SM MS SS S S", {}},
    {54, "Breaker control state", "0-0:96.3.10.255", "3 (Threshold active)", "70 (Disconnector con",
     "I1, tag 22", "na", "S SSS SSS MM MS SS S S", {}},
    {55, "Long message E-meter", "0-0:96.13.0.255", "2 Value", "1 Data", "Sn (n=0..2048)", "na",
     "S SSS SSS MM MS SS S S", {}},
    {56, "Long message channel 1", "0-0:96.13.2.255", "2 Value", "1 Data", "Sn (n=0..2048)", "na",
     "S SSS SSS MM MS SS S S", {}},
    {57, "Long message channel 2", "0-0:96.13.3.255", "2 Value", "1 Data", "Sn (n=0..2048)", "na",
     "S SSS SSS MM MS SS S S", {}},
    {58, "Long message channel 3", "0-0:96.13.4.255", "2 Value", "1 Data", "Sn (n=0..2048)", "na",
     "S SSS SSS MM MS SS S S", {}},
    {59, "Long message channel 4", "0-0:96.13.5.255", "2 Value", "1 Data", "Sn (n=0..2048)", "na",
     "S SSS SSS MM MS SS S S", {}},
    {60, "Instantaneous imported active power (P+)", "1-0:1.7.0.255", "2 Value", "3 Register",
     "F5(3,3), tag 18", "kW", "S SSS SSS MM MS SS S S", {}},
    {61, "Instantaneous exported active power (P-)", "1-0:2.7.0.255", "2 Value", "3 Register",
     "F5(3,3), tag 18", "kW", "S SSS SSS MM MS SS S S", {}},
    {62, "Active threshold (SMAX)", "0-0:17.0.0.255", "3 (Threshold active)", "71 Limiter",
     "F5(3,3)", "no units", "S SSS SSS MS SS SS S S", {}},
    {63, "Instantaneous imported reactive power (Q+)", "1-0:3.7.0.255", "2 Value", "3 Register",
     "F5(3,3)", "no units", "S SSS SSS MS SS SS S S", {}},
    {64, "Instantaneous exported reactive power (Q-)", "1-0:4.7.0.255", "2 Value", "3 Register",
     "F5(3,3)", "no units", "S SSS SSS MS SS SS S S", {}},
    {65, "Instantaneous imported apparent power (+VA)", "1-0:9.7.0.255", "2 Value", "3 Register",
     "F5(3,3)", "kVA", "S SSS SSS SM MS SS S S", {}},
    {66, "Instantaneous exported apparent power (-VA)", "1-0:10.7.0.255", "2 Value", "3 Register",
     "F5(3,3)", "kVA", "S SSS SSS SM MS SS S S", {}},
    {67, "Threshold for maximum imported and exported current", "1-1:31.4.0.255", "2 Value",
     "21 Register Monitor", "F3(0,0), F3(0,0), signed", "A", "S SSS SSS SM MS SS S S", {}},
    {68, "Switch position Electricity (in/out/enabled)", "0-0:96.3.10.255", "3 (Threshold active)",
     "70 (Disconnector con", "I1, tag 22", "", "M MSS MMM SS SS SS S S", {}},
    {69, "Relay 1 control state", "0-1:96.3.10.255", "3 (Threshold active)", "70 (Disconnector con",
     "I1, tag 22", "", "S SSS SSS SM MS SS S S", {}},
    {70, "Relay 2 control state", "0-2:96.3.10.255", "3 (Threshold active)", "70 (Disconnector con",
     "I1, tag 22", "", "S SSS SSS SM MS SS S S", {}},
    {71, {}, {}, {}, {}, {}, {}, "U UUU UUU UU UU UU U U", {}},
    {72, "Instantaneous active power L1 (+P) in W resolution", "1-0:21.7.0.255", "2 Value",
     "3 Register", "F5(3,3), tag 18", "<FONT color=\"#FF0000\">no units</FONT>",
     "S SSS SSS MS SS SS S S", {}},
    {73, "Instantaneous active power L2 (+P) in W resolution", "1-0:41.7.0.255", "2 Value",
     "3 Register", "F5(3,3), tag 18", "<FONT color=\"#FF0000\">no units</FONT>",
     "S SSS SSS MS SS SS S S", {}},
    {74, "Instantaneous active power L3 (+P) in W resolution", "1-0:61.7.0.255", "2 Value",
     "3 Register", "F5(3,3), tag 18", "<FONT color=\"#FF0000\">no units</FONT>",
     "S SSS SSS MS SS SS S S", {}},
    {75, "Instantaneous active power L1 (-P) in W resolution", "1-0:22.7.0.255", "2 Value",
     "3 Register", "F5(3,3), tag 18", "<FONT color=\"#FF0000\">no units</FONT>",
     "S SSS SSS MS SS SS S S", {}},
    {76, "Instantaneous active power L2 (-P) in W resolution", "1-0:42.7.0.255", "2 Value",
     "3 Register", "F5(3,3), tag 18", "<FONT color=\"#FF0000\">no units</FONT>",
     "S SSS SSS MS SS SS S S", {}},
    {77, "Instantaneous active power L3 (-P) in W resolution", "1-0:62.7.0.255", "2 Value",
     "3 Register", "F5(3,3), tag 18", "<FONT color=\"#FF0000\">no units</FONT>",
     "S SSS SSS MS SS SS S S", {}},
    {78, "Instantaneous reactive power (Q+) L1", "1-0:23.7.0.255", "2 Value", "3 Register",
     "F5(3,3), tag 18", "kvar", "S SSS SSS SM MS SS S S", {}},
    {79, "Instantaneous reactive power (Q+) L2", "1-0:43.7.0.255", "2 Value", "3 Register",
     "F5(3,3), tag 18", "kvar", "S SSS SSS SM MS SS S S", {}},
    {80, "Instantaneous reactive power (Q+) L3", "1-0:63.7.0.255", "2 Value", "3 Register",
     "F5(3,3), tag 18", "kvar", "S SSS SSS SM MS SS S S", {}},
    {81, "Instantaneous reactive power (Q-) L1", "1-0:24.7.0.255", "2 Value", "3 Register",
     "F5(3,3), tag 18", "kvar", "S SSS SSS SM MS SS S S", {}},
    {82, "Instantaneous reactive power (Q-) L2", "1-0:44.7.0.255", "2 Value", "3 Register",
     "F5(3,3), tag 18", "kvar", "S SSS SSS SM MS SS S S", {}},
    {83, "Instantaneous reactive power (Q-) L3", "1-0:64.7.0.255", "2 Value", "3 Register",
     "F5(3,3), tag 18", "kvar", "S SSS SSS SM MS SS S S", {}},
    {84, "Device-Type on channel 1", "0-1:24.1.0.255", "9 Device type", "72 M-Bus client",
     "F3(0,0), tag 17", "na", "O OOO OOO OO OO OO O O", {}},
    {85, "Device-Type on channel 2", "0-2:24.1.0.255", "9 Device type", "72 M-Bus client",
     "F3(0,0), tag 17", "na", "O OOO OOO OO OO OO O O", {}},
    {86, "Device-Type on channel 3", "0-3:24.1.0.255", "9 Device type", "72 M-Bus client",
     "F3(0,0), tag 17", "na", "O OOO OOO OO OO OO O O", {}},
    {87, "Device-Type on channel 4", "0-4:24.1.0.255", "9 Device type", "72 M-Bus client",
     "F3(0,0), tag 17", "na", "O OOO OOO OO OO OO O O", {}},
    {88, "Equipment identifier channel 1", "0-1:96.1.0.255", "2 Value", "1 Data",
     "Sn (n=0..96), tag 9", "na", "O OOO OOO OO OO OO O O", {}},
    {89, "Equipment identifier channel 2", "0-2:96.1.0.255", "2 Value", "1 Data",
     "Sn (n=0..96), tag 9", "na", "O OOO OOO OO OO OO O O", {}},
    {90, "Equipment identifier channel 3", "0-3:96.1.0.255", "2 Value", "1 Data",
     "Sn (n=0..96), tag 9", "na", "O OOO OOO OO OO OO O O", {}},
    {91, "Equipment identifier channel 4", "0-4:96.1.0.255", "2 Value", "1 Data",
     "Sn (n=0..96), tag 9", "na", "O OOO OOO OO OO OO O O", {}},
    {92, "M-Bus Device ID 1 channel 1", "0-1:96.1.0.255", "2 Value", "1 Data",
     "Sn (n=0..96), tag 9", "na", "O OOO OOO OO OO OO O O", {}},
    {93, "M-Bus Device ID 1 channel 2", "0-2:96.1.0.255", "2 Value", "1 Data",
     "Sn (n=0..96), tag 9", "na", "O OOO OOO OO OO OO O O", {}},
    {94, "M-Bus Device ID 1 channel 3", "0-3:96.1.0.255", "2 Value", "1 Data",
     "Sn (n=0..96), tag 9", "na", "O OOO OOO OO OO OO O O", {}},
    {95, "M-Bus Device ID 1 channel 4", "0-4:96.1.0.255", "2 Value", "1 Data",
     "Sn (n=0..96), tag 9", "na", "O OOO OOO OO OO OO O O", {}},
    {96, "Equipment identifier channel 1", "0-1:96.1.0.255", "2 Value", "1 Data",
     "<FONT color=\"#FF0000\">S16</FONT>", "na", "O OOO OOO OO OO OO O O", {}},
    {97, "Equipment identifier channel 2", "0-2:96.1.0.255", "2 Value", "1 Data",
     "<FONT color=\"#FF0000\">S16</FONT>", "na", "O OOO OOO OO OO OO O O", {}},
    {98, "Equipment identifier channel 3", "0-3:96.1.0.255", "2 Value", "1 Data",
     "<FONT color=\"#FF0000\">S16</FONT>", "na", "O OOO OOO OO OO OO O O", {}},
    {99, "Equipment identifier channel 4", "0-4:96.1.0.255", "2 Value", "1 Data",
     "<FONT color=\"#FF0000\">S16</FONT>", "na", "O OOO OOO OO OO OO O O", {}},
    {100, "M-Bus Device ID 2 channel 1", "0-1:96.1.1.255", "2 Value", "1 Data",
     "Sn (n=0..96), tag 9", "na", "O OOO OOO OO OO OO O O", {}},
    {101, "M-Bus Device ID 2 channel 2", "0-2:96.1.1.255", "2 Value", "1 Data",
     "Sn (n=0..96), tag 9", "na", "O OOO OOO OO OO OO O O", {}},
    {102, "M-Bus Device ID 2 channel 3", "0-3:96.1.1.255", "2 Value", "1 Data",
     "Sn (n=0..96), tag 9", "na", "O OOO OOO OO OO OO O O", {}},
    {103, "M-Bus Device ID 2 channel 4", "0-4:96.1.1.255", "2 Value", "1 Data",
     "Sn (n=0..96), tag 9", "na", "O OOO OOO OO OO OO O O", {}},
    {104, "Last 5-minute value (temperature converted), gas delivered to client in m3",
     "0-1:24.2.1.255", "5 Capture time, 2 Va", "4 Extended Register",
     "TST, F8(2,2)/F8(3,3), tag 18 (See note 2) ", "m3", "O OOO OOO OO OO OO O O", {}},
    {105, "Last 5-minute value (temperature converted), gas delivered to client in m3",
     "0-2:24.2.1.255", "5 Capture time, 2 Va", "4 Extended Register",
     "TST, F8(2,2)/F8(3,3), tag 18 (See note 2) ", "m3", "O OOO OOO OO OO OO O O", {}},
    {106, "Last 5-minute value (temperature converted), gas delivered to client in m3",
     "0-3:24.2.1.255", "5 Capture time, 2 Va", "4 Extended Register",
     "TST, F8(2,2)/F8(3,3), tag 18 (See note 2) ", "m3", "O OOO OOO OO OO OO O O", {}},
    {107, "Last 5-minute value (temperature converted), gas delivered to client in m3",
     "0-4:24.2.1.255", "5 Capture time, 2 Va", "4 Extended Register",
     "TST, F8(2,2)/F8(3,3), tag 18 (See note 2) ", "m3", "O OOO OOO OO OO OO O O", {}},
    {108,
     "Last value of \x91not temperature corrected\x92 gas volume in m\xB3 (channel 1), including "
     "decimal values and capture time", "0-1:24.2.3.255", "5 Capture time, 2 Va",
     "4 Extended Register", "TST, F8(2,2)/F8(3,3), tag 18 (See note 2) ", "m3",
     "S SSS OOO SS SS SS S S", {}},
    {109,
     "Last value of \x91not temperature corrected\x92 gas volume in m\xB3 (channel 2), including "
     "decimal values and capture time", "0-2:24.2.3.255", "5 Capture time, 2 Va",
     "4 Extended Register", "TST, F8(2,2)/F8(3,3), tag 18 (See note 2) ", "m3",
     "S SSS OOO SS SS SS S S", {}},
    {110,
     "Last value of \x91not temperature corrected\x92 gas volume in m\xB3 (channel 3), including "
     "decimal values and capture time", "0-3:24.2.3.255", "5 Capture time, 2 Va",
     "4 Extended Register", "TST, F8(2,2)/F8(3,3), tag 18 (See note 2) ", "m3",
     "S SSS OOO SS SS SS S S", {}},
    {111,
     "Last value of \x91not temperature corrected\x92 gas volume in m\xB3 (channel 4), including "
     "decimal values and capture time", "0-4:24.2.3.255", "5 Capture time, 2 Va",
     "4 Extended Register", "TST, F8(2,2)/F8(3,3), tag 18 (See note 2) ", "m3",
     "S SSS OOO SS SS SS S S", {}},
    {112, "Last index Heat channel 1", "0-1:24.2.1.255", "5 Capture time, 2 Va",
     "4 Extended Register", "TST, F8(3,3)", "GJ", "O OOO OOO OO OO OO O O", {}},
    {113, "Last index Heat channel 2", "0-2:24.2.1.255", "5 Capture time, 2 Va",
     "4 Extended Register", "TST, F8(3,3)", "GJ", "O OOO OOO OO OO OO O O", {}},
    {114, "Last index Heat channel 3", "0-3:24.2.1.255", "5 Capture time, 2 Va",
     "4 Extended Register", "TST, F8(3,3)", "GJ", "O OOO OOO OO OO OO O O", {}},
    {115, "Last index Heat channel 4", "0-4:24.2.1.255", "5 Capture time, 2 Va",
     "4 Extended Register", "TST, F8(3,3)", "GJ", "O OOO OOO OO OO OO O O", {}},
    {116, "Last index Water channel 1", "0-1:24.2.1.255", "5 Capture time, 2 Va",
     "4 Extended Register", "TST, F8(3,3)", "m3", "O OOO OOO OO OO OO O O", {}},
    {117, "Last index Water channel 2", "0-2:24.2.1.255", "5 Capture time, 2 Va",
     "4 Extended Register", "TST, F8(3,3)", "m3", "O OOO OOO OO OO OO O O", {}},
    {118, "Last index Water channel 3", "0-3:24.2.1.255", "5 Capture time, 2 Va",
     "4 Extended Register", "TST, F8(3,3)", "m3", "O OOO OOO OO OO OO O O", {}},
    {119, "Last index Water channel 4", "0-4:24.2.1.255", "5 Capture time, 2 Va",
     "4 Extended Register", "TST, F8(3,3)", "m3", "O OOO OOO OO OO OO O O", {}},
    {120, "Actual metering value for gas meters in m3", "0-1:24.2.1.255", "5 Capture time, 2 Va",
     "4 Extended Register", "TST, F8(0,0) to F8(3,3), tag 18", "m3", "O OOO OOO OO OO OO O O", {}},
    {121, "Actual metering value for gas meters in m3", "0-2:24.2.1.255", "5 Capture time, 2 Va",
     "4 Extended Register", "TST, F8(0,0) to F8(3,3), tag 18", "m3", "O OOO OOO OO OO OO O O", {}},
    {122, "Actual metering value for gas meters in m3", "0-3:24.2.1.255", "5 Capture time, 2 Va",
     "4 Extended Register", "TST, F8(0,0) to F8(3,3), tag 18", "m3", "O OOO OOO OO OO OO O O", {}},
    {123, "Actual metering value for gas meters in m3", "0-4:24.2.1.255", "5 Capture time, 2 Va",
     "4 Extended Register", "TST, F8(0,0) to F8(3,3), tag 18", "m3", "O OOO OOO OO OO OO O O", {}},
    {124, "Total imported energy (P+)", "1-0:1.8.0.255", "2 Value", "3 Register",
     "<FONT color=\"#FF0000\">F9(0,0)</FONT>", "<FONT color=\"#FF0000\">Wh</FONT>",
     "S SSS SSS SS MM SS S S", {}},
    {125, "Total imported energy (Tariff 1)", "1-0:1.8.1.255", "2 Value", "3 Register",
     "<FONT color=\"#FF0000\">F9(0,0)</FONT>", "<FONT color=\"#FF0000\">Wh</FONT>",
     "S SSS SSS SS MM SS S S", {}},
    {126, "Total imported energy (Tariff 2)", "1-0:1.8.2.255", "2 Value", "3 Register",
     "<FONT color=\"#FF0000\">F9(0,0)</FONT>", "<FONT color=\"#FF0000\">Wh</FONT>",
     "S SSS SSS SS MM SS S S", {}},
    {127, "Total exported energy (P-)", "1-0:2.8.0.255", "2 Value", "3 Register",
     "<FONT color=\"#FF0000\">F9(0,0)</FONT>", "<FONT color=\"#FF0000\">Wh</FONT>",
     "S SSS SSS SS MM SS S S", {}},
    {128, "Total exported energy (Tariff 1)", "1-0:2.8.1.255", "2 Value", "3 Register",
     "<FONT color=\"#FF0000\">F9(0,0)</FONT>", "<FONT color=\"#FF0000\">Wh</FONT>",
     "S SSS SSS SS MM SS S S", {}},
    {129, "Total exported energy (Tariff 2)", "1-0:2.8.2.255", "2 Value", "3 Register",
     "<FONT color=\"#FF0000\">F9(0,0)</FONT>", "<FONT color=\"#FF0000\">Wh</FONT>",
     "S SSS SSS SS MM SS S S", {}},
    {130, "Instantaneous imported active power (P+)", "1-0:1.7.0.255", "2 Value", "3 Register",
     "<FONT color=\"#FF0000\">F9(0,0)</FONT>", "<FONT color=\"#FF0000\">W</FONT>",
     "S SSS SSS SS SM SS S S", {}},
    {131, "Instantaneous exported active power (P-)", "1-0:2.7.0.255", "2 Value", "3 Register",
     "<FONT color=\"#FF0000\">F9(0,0)</FONT>", "<FONT color=\"#FF0000\">W</FONT>",
     "S SSS SSS SS SM SS S S", {}},
    // Required in mode 9 too: the integer varh totals of the Sagemcom meters.
    {132, "Total imported reactive energy (Q+)", "1-0:3.8.0.255", "2 Value", "3 Register",
     "<FONT color=\"#FF0000\">F9(0,0)</FONT>", "<FONT color=\"#FF0000\">varh</FONT>",
     "S SSS SSS SS MM SS S S", {}},
    {133, "Total exported reactive energy (Q-)", "1-0:4.8.0.255", "2 Value", "3 Register",
     "<FONT color=\"#FF0000\">F9(0,0)</FONT>", "<FONT color=\"#FF0000\">varh</FONT>",
     "S SSS SSS SS MM SS S S", {}},
    {134, "Total imported reactive energy (Q+)(Tariff 1)", "1-0:3.8.1.255", "2 Value", "3 Register",
     "<FONT color=\"#FF0000\">F9(0,0)</FONT>", "<FONT color=\"#FF0000\">varh</FONT>",
     "S SSS SSS SS SM SS S S", {}},
    {135, "Total imported reactive energy (Q+)(Tariff 2)", "1-0:3.8.2.255", "2 Value", "3 Register",
     "<FONT color=\"#FF0000\">F9(0,0)</FONT>", "<FONT color=\"#FF0000\">varh</FONT>",
     "S SSS SSS SS SM SS S S", {}},
    {136, "Total exported reactive energy (Q-)(Tariff 1)", "1-0:4.8.1.255", "2 Value", "3 Register",
     "<FONT color=\"#FF0000\">F9(0,0)</FONT>", "<FONT color=\"#FF0000\">varh</FONT>",
     "S SSS SSS SS SM SS S S", {}},
    {137, "Total exported reactive energy (Q-)(Tariff 2)", "1-0:4.8.2.255", "2 Value", "3 Register",
     "<FONT color=\"#FF0000\">F9(0,0)</FONT>", "<FONT color=\"#FF0000\">varh</FONT>",
     "S SSS SSS SS SM SS S S", {}},
    {138, "Instantaneous imported reactive power (Q+)", "1-0:3.7.0.255", "2 Value", "3 Register",
     "<FONT color=\"#FF0000\">F9(0,0)</FONT>", "<FONT color=\"#FF0000\">var</FONT>",
     "S SSS SSS SS SM SS S S", {}},
    {139, "Instantaneous exported reactive power (Q-)", "1-0:4.7.0.255", "2 Value", "3 Register",
     "<FONT color=\"#FF0000\">F9(0,0)</FONT>", "<FONT color=\"#FF0000\">var</FONT>",
     "S SSS SSS SS SM SS S S", {}},
    {140, "Instantaneous current L1 in A resolution (Belgian v1.4 & v1.5)", "1-0:31.7.0.255",
     "2 Value", "3 Register", "F5(2,2), tag 18", "A", "S SSS SMM SS SS SS S S", {}},
    {141, "Instantaneous current L2 in A resolution (Belgian v1.4 & v1.5)", "1-0:51.7.0.255",
     "2 Value", "3 Register", "F5(2,2), tag 18", "A", "S SSS SMM SS SS SS S S",
     "S SSS SSS SS SS SS S S"},
    {142, "Instantaneous current L3 in A resolution (Belgian v1.4 & v1.5)", "1-0:71.7.0.255",
     "2 Value", "3 Register", "F5(2,2), tag 18", "A", "S SSS SMM SS SS SS S S",
     "S SSS SSS SS SS SS S S"},
    {143, {}, {}, {}, {}, {}, {}, "U UUU UUU UU UU UU U U", {}},
    {144, {}, {}, {}, {}, {}, {}, "U UUU UUU UU UU UU U U", {}},
    {145, {}, {}, {}, {}, {}, {}, "U UUU UUU UU UU UU U U", {}},
    {146, {}, {}, {}, {}, {}, {}, "U UUU UUU UU UU UU U U", {}},
    {147, {}, {}, {}, {}, {}, {}, "U UUU UUU UU UU UU U U", {}},
    {148, {}, {}, {}, {}, {}, {}, "U UUU UUU UU UU UU U U", {}},
    {149, "Unknown OBIS code", "unknown", "unknown", "unknown", "unknown", "unknown",
     "S SSS SSS SS SS SS S S", {}},
    {150, "CRC 16, from \".\" to \"!\"", "CRC", "MSB first", "na", "polynominal: x^16+x^15+x^2+1",
     "na", "U UUU UUU UU UU UU U U", {}},
}};
// clang-format on

// The modes a requirement string covers, letter by letter: the protocols
// with a requirement column, in column order. The others (and the matrix
// columns without a protocol) have no letters: they stay Unknown.
template <const auto& Table>
constexpr std::size_t Filled_mode_count() {
    // Counts the protocols of Table whose Requirement_column is zero or more. A negative column
    // means the protocol has no letter in the requirement strings.
    std::size_t n = 0;
    // A protocol with a negative column adds 0. The result sizes the array in Make_filled_modes,
    // so it must be a constant expression; taking Table as a reference template argument is what
    // makes it usable there.
    for (const TProtocol& p : Table) n += p.Requirement_column >= 0 ? 1 : 0;
    return n;
}
// Builds the inverse of the column map: slot i of the result holds the Mode of the protocol whose
// Requirement_column is i. This lets the i-th letter of a requirement string be tied to a mode.
template <const auto& Table>
constexpr auto Make_filled_modes() {
    // Value-initialised, so a slot that no protocol's column names stays 0. The static_assert
    // below pins the final contents.
    std::array<std::int32_t, Filled_mode_count<Table>()> modes{};
    // Each protocol with a column writes its Mode at that column. Two protocols with the same
    // column would overwrite each other, and the later one wins.
    for (const TProtocol& p : Table)
        if (p.Requirement_column >= 0)
            modes[static_cast<std::size_t>(p.Requirement_column)] = p.Mode;
    return modes;
}
// Computed once from kProtocolTable at compile time. The 15 slots match the 15 letters of every
// requirement string.
inline constexpr auto kFilledModes = Make_filled_modes<kProtocolTable>();
// Pins the slot order. Slot 13 is mode 14 and slot 14 is mode 15, and mode 13 has no slot, so no
// letter describes it. Reordering the columns in kProtocolTable would shift which letter belongs
// to which mode, so it breaks compilation here instead.
static_assert(kFilledModes ==
              std::array<std::int32_t, 15>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 15});

// Rows 25, 26, 28, 29, 31, 32, 34, 35, 141 and 142: the L2 and L3 lines that a
// one-phase meter does not have.
inline constexpr std::array<std::int32_t, 10> kPhaseDependentRows{25, 26, 28, 29,  31,
                                                                  32, 34, 35, 141, 142};

// Accepts exactly the four upper-case letters. A lower-case 'm', a digit or a tab fails, and so
// does the whole string in IsWellFormedRequirements.
constexpr bool IsRequirementLetter(char c) {
    return c == 'M' || c == 'O' || c == 'S' || c == 'U';
}

// "S MMM SSS MM MM MM M M": groups of 1, 3, 3, 2, 2, 2, 1 and 1 letters.
constexpr bool IsWellFormedRequirements(std::string_view s) {
    // Template of 22 characters: 'x' marks a letter position and ' ' a required blank. That gives
    // 1+3+3+2+2+2+1+1 = 15 letters and 7 blanks.
    constexpr std::string_view kShape = "x xxx xxx xx xx xx x x";
    // A wrong length is rejected before any character is looked at. This includes the empty
    // string, which is how an empty one_phase on a phase-dependent row gets caught.
    if (s.size() != kShape.size()) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // At a blank position the input must hold a blank; elsewhere it must hold a requirement
        // letter. For example, "S MMMSSS MM MM MM M M" fails because index 5 holds 'S' where
        // kShape has a blank.
        if (kShape[i] == ' ' ? s[i] != ' ' : !IsRequirementLetter(s[i])) return false;
    }
    // Every position matched the shape, so the string has exactly 15 letters in the expected
    // groups.
    return true;
}

// Turns one requirement letter into its T_mandatory value. RequirementAt calls it on the letter
// found at the requested slot.
constexpr T_mandatory LetterToMandatory(char c) {
    switch (c) {
        case 'M':
            return Mandatory;
        case 'O':
            return Optional;
        case 'S':
            return Superfluous;
        // Covers 'U' and any other character. Strings that passed IsWellFormedRequirements contain
        // only M, O, S and U, so for them only 'U' reaches this branch.
        default:
            return Unknown;
    }
}

// The letter of mode slot `slot` (an index into kFilledModes).
constexpr T_mandatory RequirementAt(std::string_view s, std::size_t slot) {
    // Counts letters, not characters. Blanks are skipped, so slot is an index into the 15 letters
    // and lines up with kFilledModes, not with positions in the string.
    std::size_t seen = 0;
    for (char c : s) {
        if (c == ' ') continue;
        // Worked example on row 24's "S SSM MMM SM MS SS S S" with slot 3: S, S and S are counted
        // as 0, 1 and 2, then 'M' is reached with seen == 3. It returns Mandatory for mode
        // kFilledModes[3], which is 3.
        if (seen == slot) return LetterToMandatory(c);
        ++seen;
    }
    // Reached when slot is 15 or more, or when the string has fewer letters (for example an empty
    // one_phase). The answer is then Unknown rather than an out-of-range read.
    return Unknown;
}

// Rows without texts: their texts and cells are never written.
constexpr bool IsEmptyRow(const TObisRowSpec& r) {
    // Only the six texts decide this; requirements and one_phase are not looked at. Row 0 holds
    // "na" texts, so it is not empty even though all its letters are U.
    return r.description.empty() && r.obis_ref.empty() && r.attribute.empty() &&
           r.class_ID.empty() && r.value_format.empty() && r.value_unit.empty();
}

// Whether the table fill writes the requirement cells of a row. The CRC row
// is added by the telegram check and is never required, nor superfluous.
constexpr bool FillsRequirements(const TObisRowSpec& r) {
    // Empty rows and the row numbered kRowCrc are excluded, and every other row counts as filled.
    // Row 149, for example, has texts and an all-'S' string, so its letters are used.
    return !IsEmptyRow(r) && r.row != kRowCrc;
}

// Linear search over the 10 entries of kPhaseDependentRows. It is constexpr so that
// TableIsConsistent can use it inside a static_assert.
constexpr bool IsPhaseDependentRow(std::int32_t row) {
    // Row 27 (L1 current) is not in the list, so it is not phase-dependent, while rows 28 and 29
    // are.
    for (std::int32_t r : kPhaseDependentRows) {
        if (r == row) return true;
    }
    return false;
}

// Blanks are skipped. A string with no letters at all, including "", returns true, which is why
// TableIsConsistent checks the shape before calling this on one_phase.
constexpr bool AllLettersAre(std::string_view s, char letter) {
    for (char c : s) {
        // Stops at the first letter that differs: for "S SSS SOS ..." with 'S', the 'O' returns
        // false.
        if (c != ' ' && c != letter) return false;
    }
    return true;
}

// Walks every row once and returns false at the first broken rule; the static_assert further down
// turns a false result into a compile error. It checks four rules: each row sits at its own index,
// every requirement string is well-formed, one_phase is present and all 'S' exactly on the
// phase-dependent rows, and rows that are not filled carry only 'U'.
constexpr bool TableIsConsistent() {
    for (std::size_t i = 0; i < kObisRowSpecs.size(); ++i) {
        const TObisRowSpec& r = kObisRowSpecs[i];
        // The entry {40, ...} must sit at index 40. Deleting or inserting an entry anywhere shifts
        // all later rows and fails here.
        if (r.row != static_cast<std::int32_t>(i)) return false;
        // Every row needs a full 22-character string, even an unused one; empty rows use "U UUU
        // UUU UU UU UU U U".
        if (!IsWellFormedRequirements(r.requirements)) return false;
        // Only the L2/L3 rows have a one-phase variant, and it is all Superfluous.
        if (IsPhaseDependentRow(r.row)) {
            // The shape is checked first because AllLettersAre("", 'S') is true. Without that
            // check, a phase-dependent row that left one_phase as {} would pass.
            if (!IsWellFormedRequirements(r.one_phase) || !AllLettersAre(r.one_phase, 'S')) {
                return false;
            }
        } else if (!r.one_phase.empty()) {
            // A one_phase on any other row fails the table. For example, giving row 24 (L1
            // voltage) one would be rejected, because IsPhaseDependentRow(24) is false.
            return false;
        }
        // Rows whose cells are not written read Unknown after a reset; their
        // letters say so.
        if (!FillsRequirements(r) && !AllLettersAre(r.requirements, 'U')) return false;
    }
    // All 151 rows passed, so RequirementAt can read any row's strings and one_phase is present
    // exactly where kPhaseDependentRows says.
    return true;
}

// Texts longer than their field would be cut silently; the cut ones are
// listed already cut, so every listed text fits.
constexpr bool TextsFitTheirFields() {
    // Covers every row, empty ones included; their {} texts have size 0 and always fit.
    for (const TObisRowSpec& r : kObisRowSpecs) {
        // Compares size() in bytes, which equals characters for these single-byte texts; an escape
        // such as "\xB3" counts as one byte. Markup inside a text counts as well, so a unit
        // written with FONT tags must fit whole.
        if (r.obis_ref.size() > kObisRefMax || r.attribute.size() > kAttributeMax ||
            r.class_ID.size() > kClassIdMax || r.value_format.size() > kValueFormatMax ||
            r.value_unit.size() > kValueUnitMax) {
            // One text over its limit fails the whole table, and the static_assert below stops
            // compilation.
            return false;
        }
    }
    // Every text fits its T_OBIS_information field, so copying them in cannot cut them.
    return true;
}

// The array is declared with kObisRows elements. More initialisers would not compile, and fewer
// would leave trailing elements with row 0 and an empty requirements string, which
// TableIsConsistent rejects; this line also fixes kObisRows at 151.
static_assert(kObisRowSpecs.size() == 151);
// Evaluates the row rules at compile time, so a malformed letter string or a misplaced row stops
// the build instead of producing a wrong matrix.
static_assert(TableIsConsistent());
// Enforces the field limits at compile time, so a new text that is too long has to be shortened in
// this table.
static_assert(TextsFitTheirFields());
// Spot checks of the empty-row rule: row 40 lies in the gap 40–41 and row 148 ends the run
// 143–148. Filling either with text would change which rows FillsRequirements accepts.
static_assert(IsEmptyRow(kObisRowSpecs[40]) && IsEmptyRow(kObisRowSpecs[148]));
// Row 0 is the "na" row: it has texts, so its all-'U' letters count as filled.
static_assert(!IsEmptyRow(kObisRowSpecs[0]) && FillsRequirements(kObisRowSpecs[0]));
// The row at kRowCrc must not be filled, which also keeps its letters bound to the all-'U' rule in
// TableIsConsistent.
static_assert(!FillsRequirements(kObisRowSpecs[kRowCrc]));

}  // namespace obis_data
