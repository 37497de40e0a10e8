// The requirement letters as positional strings, one letter per mode: the
// form the requirement matrix was written in before each protocol version
// named a base version and the rows that differ from it. Kept only as the
// reference that obis_table.cpp compares the generated matrix with when
// compiling, cell by cell, for both kinds of meter. Nothing else includes it.
//
// A deliberate change of a requirement changes the letter here as well.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "codes/obis_table.h"
#include "codes/obis_table_data.h"

namespace obis_reference {

// The letters of a row, in the order of modes 0, 1 2 3, 4 5 6, 7 8, 9 10,
// 11 12, 14, 15, grouped by country: M Mandatory, O Optional, S Superfluous,
// U Unknown. `one_phase`, where not empty, replaces them for a meter with one
// phase only.
struct TReferenceRow {
    std::string_view requirements;
    std::string_view one_phase;
};

inline constexpr std::array<std::int32_t, 15> kModes{0, 1, 2,  3,  4,  5,  6, 7,
                                                     8, 9, 10, 11, 12, 14, 15};
// The modes the reference knows; every mode with a higher number came later.
inline constexpr std::int32_t kModeCount = 16;
// Rows whose cells no fill writes: the rows without texts and the CRC row.
// Rows 143 to 145 (the capacity tariff of e-MUCS 1.7.1) came later: the
// fill writes Unknown into them, the value of a reset, in these modes.
inline constexpr std::array<std::int32_t, 7> kUnwrittenRows{40, 41, 71, 146, 147, 148, 150};

// clang-format off
inline constexpr std::array<TReferenceRow, kObisRows> kRows{{
    {"U UUU UUU UU UU UU U U", {}},  // 0
    {"M MMM MMM MM MM MM M M", {}},  // 1
    {"S MMM SSS MM MM MM M M", {}},  // 2
    {"S SSS MMM SS SS SS S S", {}},  // 3
    {"S MMM MMM MM MM MM M M", {}},  // 4
    {"M MMM MMM SS SS MM M M", {}},  // 5
    {"M MMM MMM SS SS MM M M", {}},  // 6
    {"M MMM MMM SS SS MM M M", {}},  // 7
    {"M MMM MMM SS SS MM M M", {}},  // 8
    {"M MMM MMM SS SS MM M M", {}},  // 9
    {"M MMM SSS SS SS MM M M", {}},  // 10
    {"S SSS MMM SS SS SS S S", {}},  // 11
    {"M MMM MMM SS SS MM M M", {}},  // 12
    {"M MMM MMM SS SS MM M M", {}},  // 13
    {"S OOO OOO MM MM MM M M", {}},  // 14
    {"M OOO OOO SS SM MM M M", {}},  // 15
    {"O OOO OOO SS SO OO O O", {}},  // 16
    {"S OOO OOO MM MM MM M M", {}},  // 17
    {"S OOO OOO MM MM MM M M", {}},  // 18
    {"S OOO OOO MM MM MM M M", {}},  // 19
    {"S OOO OOO MM MM MM M M", {}},  // 20
    {"S OOO OOO MM MM MM M M", {}},  // 21
    {"S OOO OOO MM MM MM M M", {}},  // 22
    {"M MMM MMM SS SO MM M M", {}},  // 23
    {"S SSM MMM SM MS SS S S", {}},  // 24
    {"S SSM MMM SM MS SS S S", "S SSS SSS SS SS SS S S"},  // 25
    {"S SSM MMM SM MS SS S S", "S SSS SSS SS SS SS S S"},  // 26
    {"S MMM MSS MM MS MM M M", {}},  // 27
    {"S MMM MSS MM MS MM M M", "S SSS SSS SS SS SS S S"},  // 28
    {"S MMM MSS MM MS MM M M", "S SSS SSS SS SS SS S S"},  // 29
    {"S MMM SSM SM MS MM M M", {}},  // 30
    {"S MMM SSM SM MM MM M M", "S SSS SSS SS SS SS S S"},  // 31
    {"S MMM SSM SM MM MM M M", "S SSS SSS SS SS SS S S"},  // 32
    {"S MMM SSM SM MS MM M M", {}},  // 33
    {"S MMM SSM SM MM MM M M", "S SSS SSS SS SS SS S S"},  // 34
    {"S MMM SSM SM MM MM M M", "S SSS SSS SS SS SS S S"},  // 35
    {"S SSS OOO SS SS SS S S", {}},  // 36
    {"S SSS SSS SS SS SS S S", {}},  // 37
    {"S MSS MMM SS SS SS S S", {}},  // 38
    {"S SSS MMM SS SS SS S S", {}},  // 39
    {"U UUU UUU UU UU UU U U", {}},  // 40
    {"U UUU UUU UU UU UU U U", {}},  // 41
    {"S SSS OOO OO OS SS S S", {}},  // 42
    {"S SSS OOO OO OS SS S S", {}},  // 43
    {"S SSS OOO OO OS SS S S", {}},  // 44
    {"S SSS OOO OO OS SS S S", {}},  // 45
    {"S SSS SSS MM MS SS S S", {}},  // 46
    {"S SSS SSS MM SS SS S S", {}},  // 47
    {"S SSS SSS MM SS SS S S", {}},  // 48
    {"S SSS SSS MM SS SS S S", {}},  // 49
    {"S SSS SSS MM SS SS S S", {}},  // 50
    {"S SSS SSS OM MS SS S S", {}},  // 51
    {"S SSS SSS OM MS SS S S", {}},  // 52
    {"S SSS SSS SM MS SS S S", {}},  // 53
    {"S SSS SSS MM MS SS S S", {}},  // 54
    {"S SSS SSS MM MS SS S S", {}},  // 55
    {"S SSS SSS MM MS SS S S", {}},  // 56
    {"S SSS SSS MM MS SS S S", {}},  // 57
    {"S SSS SSS MM MS SS S S", {}},  // 58
    {"S SSS SSS MM MS SS S S", {}},  // 59
    {"S SSS SSS MM MS SS S S", {}},  // 60
    {"S SSS SSS MM MS SS S S", {}},  // 61
    {"S SSS SSS MS SS SS S S", {}},  // 62
    {"S SSS SSS MS SS SS S S", {}},  // 63
    {"S SSS SSS MS SS SS S S", {}},  // 64
    {"S SSS SSS SM MS SS S S", {}},  // 65
    {"S SSS SSS SM MS SS S S", {}},  // 66
    {"S SSS SSS SM MS SS S S", {}},  // 67
    {"M MSS MMM SS SS SS S S", {}},  // 68
    {"S SSS SSS SM MS SS S S", {}},  // 69
    {"S SSS SSS SM MS SS S S", {}},  // 70
    {"U UUU UUU UU UU UU U U", {}},  // 71
    {"S SSS SSS MS SS SS S S", {}},  // 72
    {"S SSS SSS MS SS SS S S", {}},  // 73
    {"S SSS SSS MS SS SS S S", {}},  // 74
    {"S SSS SSS MS SS SS S S", {}},  // 75
    {"S SSS SSS MS SS SS S S", {}},  // 76
    {"S SSS SSS MS SS SS S S", {}},  // 77
    {"S SSS SSS SM MS SS S S", {}},  // 78
    {"S SSS SSS SM MS SS S S", {}},  // 79
    {"S SSS SSS SM MS SS S S", {}},  // 80
    {"S SSS SSS SM MS SS S S", {}},  // 81
    {"S SSS SSS SM MS SS S S", {}},  // 82
    {"S SSS SSS SM MS SS S S", {}},  // 83
    {"O OOO OOO OO OO OO O O", {}},  // 84
    {"O OOO OOO OO OO OO O O", {}},  // 85
    {"O OOO OOO OO OO OO O O", {}},  // 86
    {"O OOO OOO OO OO OO O O", {}},  // 87
    {"O OOO OOO OO OO OO O O", {}},  // 88
    {"O OOO OOO OO OO OO O O", {}},  // 89
    {"O OOO OOO OO OO OO O O", {}},  // 90
    {"O OOO OOO OO OO OO O O", {}},  // 91
    {"O OOO OOO OO OO OO O O", {}},  // 92
    {"O OOO OOO OO OO OO O O", {}},  // 93
    {"O OOO OOO OO OO OO O O", {}},  // 94
    {"O OOO OOO OO OO OO O O", {}},  // 95
    {"O OOO OOO OO OO OO O O", {}},  // 96
    {"O OOO OOO OO OO OO O O", {}},  // 97
    {"O OOO OOO OO OO OO O O", {}},  // 98
    {"O OOO OOO OO OO OO O O", {}},  // 99
    {"O OOO OOO OO OO OO O O", {}},  // 100
    {"O OOO OOO OO OO OO O O", {}},  // 101
    {"O OOO OOO OO OO OO O O", {}},  // 102
    {"O OOO OOO OO OO OO O O", {}},  // 103
    {"O OOO OOO OO OO OO O O", {}},  // 104
    {"O OOO OOO OO OO OO O O", {}},  // 105
    {"O OOO OOO OO OO OO O O", {}},  // 106
    {"O OOO OOO OO OO OO O O", {}},  // 107
    {"S SSS OOO SS SS SS S S", {}},  // 108
    {"S SSS OOO SS SS SS S S", {}},  // 109
    {"S SSS OOO SS SS SS S S", {}},  // 110
    {"S SSS OOO SS SS SS S S", {}},  // 111
    {"O OOO OOO OO OO OO O O", {}},  // 112
    {"O OOO OOO OO OO OO O O", {}},  // 113
    {"O OOO OOO OO OO OO O O", {}},  // 114
    {"O OOO OOO OO OO OO O O", {}},  // 115
    {"O OOO OOO OO OO OO O O", {}},  // 116
    {"O OOO OOO OO OO OO O O", {}},  // 117
    {"O OOO OOO OO OO OO O O", {}},  // 118
    {"O OOO OOO OO OO OO O O", {}},  // 119
    {"O OOO OOO OO OO OO O O", {}},  // 120
    {"O OOO OOO OO OO OO O O", {}},  // 121
    {"O OOO OOO OO OO OO O O", {}},  // 122
    {"O OOO OOO OO OO OO O O", {}},  // 123
    {"S SSS SSS SS MM SS S S", {}},  // 124
    {"S SSS SSS SS MM SS S S", {}},  // 125
    {"S SSS SSS SS MM SS S S", {}},  // 126
    {"S SSS SSS SS MM SS S S", {}},  // 127
    {"S SSS SSS SS MM SS S S", {}},  // 128
    {"S SSS SSS SS MM SS S S", {}},  // 129
    {"S SSS SSS SS SM SS S S", {}},  // 130
    {"S SSS SSS SS SM SS S S", {}},  // 131
    {"S SSS SSS SS MM SS S S", {}},  // 132
    {"S SSS SSS SS MM SS S S", {}},  // 133
    {"S SSS SSS SS SM SS S S", {}},  // 134
    {"S SSS SSS SS SM SS S S", {}},  // 135
    {"S SSS SSS SS SM SS S S", {}},  // 136
    {"S SSS SSS SS SM SS S S", {}},  // 137
    {"S SSS SSS SS SM SS S S", {}},  // 138
    {"S SSS SSS SS SM SS S S", {}},  // 139
    {"S SSS SMM SS SS SS S S", {}},  // 140
    {"S SSS SMM SS SS SS S S", "S SSS SSS SS SS SS S S"},  // 141
    {"S SSS SMM SS SS SS S S", "S SSS SSS SS SS SS S S"},  // 142
    {"U UUU UUU UU UU UU U U", {}},  // 143
    {"U UUU UUU UU UU UU U U", {}},  // 144
    {"U UUU UUU UU UU UU U U", {}},  // 145
    {"U UUU UUU UU UU UU U U", {}},  // 146
    {"U UUU UUU UU UU UU U U", {}},  // 147
    {"U UUU UUU UU UU UU U U", {}},  // 148
    {"S SSS SSS SS SS SS S S", {}},  // 149
    {"U UUU UUU UU UU UU U U", {}},  // 150
}};
// clang-format on

// What a fill writes into a cell: its requirement, or -1 where the fill
// leaves the cell as it is.
constexpr std::int32_t Requirement(bool poly_phase_meter, std::int32_t mode, std::int32_t row) {
    for (std::int32_t r : kUnwrittenRows)
        if (r == row) return -1;
    const TReferenceRow& ref = kRows[static_cast<std::size_t>(row)];
    const std::string_view letters =
        !poly_phase_meter && !ref.one_phase.empty() ? ref.one_phase : ref.requirements;
    std::size_t slot = 0;
    while (slot < kModes.size() && kModes[slot] != mode) ++slot;
    if (slot == kModes.size()) return -1;
    std::size_t seen = 0;
    for (char c : letters) {
        if (c == ' ') continue;
        if (seen++ != slot) continue;
        return obis_data::LetterToMandatory(c);
    }
    return -1;
}

}  // namespace obis_reference
