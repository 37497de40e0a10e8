// The protocol table and what is derived from it: a table with further
// protocol versions (mode numbers beyond today's last one) sizes every
// derived table by itself.
#include "codes/protocols.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <span>
#include <string_view>

#include "dashboard/dashboard.h"
#include "codes/obis_table.h"
#include "codes/obis_table_data.h"
#include "protocol/protocol_catalogue.h"
#include "protocol/protocol_hints.h"
#include "codes/obis_code_table.h"

namespace {

// The requirement rows in which the first added version differs from e-MUCS
// 1.5, its base (there: M, S, M).
constexpr TRequirementDelta kAddedVersionDeltas[] = {
    {kRowTimeStamp, 'O'},
    {kRowWhPPlus, 'M'},
    {kRowCurrentCentiL1, 'S'},
};

// Today's rows with more rows behind them, made like BE_DSMR50215 with new
// mode numbers, names, versions and Belgian version indices. The first added
// version names e-MUCS 1.5 as its base with the rows above; each further one
// takes the one before it as it is.
template <std::size_t Extra>
constexpr std::array<TProtocol, kProtocolTable.size() + Extra> With_more_versions() {
    constexpr std::string_view kNames[] = {"e-mucs-9.1", "e-mucs-9.2", "e-mucs-9.3", "e-mucs-9.4",
                                           "e-mucs-9.5"};
    constexpr std::string_view kValues[] = {"50291", "50292", "50293", "50294", "50295"};
    std::array<TProtocol, kProtocolTable.size() + Extra> t{};
    std::copy(kProtocolTable.begin(), kProtocolTable.end(), t.begin());
    for (std::size_t i = 0; i < Extra; ++i) {
        TProtocol p = kProtocolTable[BE_DSMR50215];
        p.Mode = static_cast<std::int32_t>(kProtocolTable.size() + i);
        p.Constant = "BE_TEST";
        p.VER = Utils_country_version_count(BE) + static_cast<std::int32_t>(i);
        p.Name = kNames[i];
        p.Version_value = kValues[i];
        p.Requirement_base = i == 0 ? BE_DSMR50215 : p.Mode - 1;
        p.Requirement_deltas = i == 0 ? std::span<const TRequirementDelta>(kAddedVersionDeltas)
                                      : std::span<const TRequirementDelta>();
        t[kProtocolTable.size() + i] = p;
    }
    return t;
}

constexpr auto kOneMore = With_more_versions<1>();
constexpr auto kFiveMore = With_more_versions<5>();
// The mode of the first added row.
constexpr std::int32_t kAddedMode = kProtocolCount;
using TOneMoreSet = TModeSetOf<kOneMore.size()>;

static_assert(protocols_checks::ModesAreIndexedByNumber<kOneMore>());
static_assert(protocols_checks::RowsAreComplete<kOneMore>());
static_assert(protocols_checks::RowsAreComplete<kFiveMore>());

// Mode sets and the matrix columns: never fewer than 20 columns, one per
// mode past that.
static_assert(TOneMoreSet::kSize == kProtocolTable.size() + 1);
static_assert(Protocol_modes_where<kOneMore>([](const TProtocol& p) { return p.Belgian; }) ==
              TOneMoreSet{BE_DSMR50213, BE_DSMR50214, BE_DSMR50215, BE_DSMR50217, kAddedMode});
static_assert(kMatrixModesOf<kOneMore> == std::max<std::int32_t>(20, kAddedMode + 1));
static_assert(kFiveMore.size() > 20 && kMatrixModesOf<kFiveMore> == kFiveMore.size());

// Names, version lines and requirement columns.
static_assert(Make_protocol_names<kOneMore>().size() == kProtocolNames.size() + 1);
static_assert(Make_expected_versions<kOneMore>().size() == kExpectedVersions.size() + 1);
static_assert(obis_data::Make_filled_modes<kOneMore>().size() ==
              obis_data::kFilledModes.size() + 1);
static_assert(obis_data::Make_filled_modes<kOneMore>().back() == kAddedMode);
static_assert(obis_data::RequirementsAreWellFormed<kOneMore>());
static_assert(obis_data::RequirementsAreWellFormed<kFiveMore>());

// Tables whose requirements cannot be generated, or list a row for nothing.
template <std::int32_t Base, std::size_t N>
constexpr std::array<TProtocol, kOneMore.size()> With_added_requirements(
    const TRequirementDelta (&deltas)[N]) {
    auto t = kOneMore;
    t[kAddedMode].Requirement_base = Base;
    t[kAddedMode].Requirement_deltas = deltas;
    return t;
}
constexpr TRequirementDelta kSameAsBase[] = {{kRowHeader, 'M'}};
constexpr TRequirementDelta kOutOfOrder[] = {{kRowWhPPlus, 'M'}, {kRowTimeStamp, 'O'}};
constexpr TRequirementDelta kUnwrittenRow[] = {{kRowCrc, 'M'}};
constexpr TRequirementDelta kNoLetter[] = {{kRowTimeStamp, 'X'}};
constexpr auto kSameAsBaseTable = With_added_requirements<BE_DSMR50215>(kSameAsBase);
constexpr auto kOutOfOrderTable = With_added_requirements<BE_DSMR50215>(kOutOfOrder);
constexpr auto kUnwrittenRowTable = With_added_requirements<BE_DSMR50215>(kUnwrittenRow);
constexpr auto kNoLetterTable = With_added_requirements<BE_DSMR50215>(kNoLetter);
constexpr auto kOwnBaseTable = With_added_requirements<kAddedMode>(kAddedVersionDeltas);
constexpr auto kBaseWithoutTable = With_added_requirements<SE_DSMR5_v3>(kAddedVersionDeltas);
constexpr auto kSecondRootTable = [] {
    auto t = kOneMore;
    t[kAddedMode].Requirement_base = kRequirementRoot;
    t[kAddedMode].Requirement_deltas = {};
    return t;
}();
static_assert(!obis_data::RequirementsAreWellFormed<kSameAsBaseTable>());
static_assert(!obis_data::RequirementsAreWellFormed<kOutOfOrderTable>());
static_assert(!obis_data::RequirementsAreWellFormed<kUnwrittenRowTable>());
static_assert(!obis_data::RequirementsAreWellFormed<kNoLetterTable>());
static_assert(!obis_data::RequirementsAreWellFormed<kOwnBaseTable>());
static_assert(!obis_data::RequirementsAreWellFormed<kBaseWithoutTable>());
static_assert(!obis_data::RequirementsAreWellFormed<kSecondRootTable>());

// The families.
static_assert(Protocol_belgian_version<kOneMore>(kAddedMode) == 50291);
static_assert(Protocol_belgian_version<kOneMore>(BE_DSMR50217) == 50217);
static_assert(Protocol_belgian_version<kOneMore>(kAddedMode + 1) == -1);
static_assert(!Protocol_lux_rows<kOneMore>(kAddedMode));

// The code table's rule index has a row per mode; a mode the codes were not
// written for is tried by none of them.
static_assert(Make_obis_rule_index<kOneMore.size()>().size() == kOneMore.size());
static_assert(kObisRuleIndex.size() == kProtocolTable.size());
static_assert(std::is_same_v<decltype(TObisRule::modes), TModeSet>);

TEST(ProtocolTable, AddedModeGetsItsNameVersionAndColumn) {
    const auto names = Make_protocol_names<kOneMore>();
    const auto* n = std::find_if(names.begin(), names.end(),
                                 [](const TProtocolName& x) { return x.Name == "e-mucs-9.1"; });
    ASSERT_NE(n, names.end());
    EXPECT_EQ(n->Mode, kAddedMode);
    EXPECT_TRUE(n->Primary);
    // The other accepted names still come after every primary name.
    EXPECT_FALSE(names.back().Primary);
    EXPECT_EQ(names.back().Name, "ir-dsmr-5-v1");

    const auto versions = Make_expected_versions<kOneMore>();
    EXPECT_EQ(versions.back().Mode, kAddedMode);
    EXPECT_EQ(versions.back().Code, kVersionCodeEmucs);
    EXPECT_EQ(versions.back().Value, "50291");

    const auto index = Make_obis_rule_index<kOneMore.size()>();
    for (std::size_t e = 0; e < kObisCodeTable.size(); ++e) {
        EXPECT_EQ(index[kAddedMode][e], -1) << kObisCodeTable[e].code;
        for (std::size_t m = 0; m < kProtocolTable.size(); ++m)
            EXPECT_EQ(index[m][e], kObisRuleIndex[m][e]) << kObisCodeTable[e].code;
    }
}

// The added version's requirement column is e-MUCS 1.5's with its own rows
// over it; the versions after it take it as it is. Today's columns stay.
TEST(ProtocolTable, AddedVersionInheritsItsBaseAndOverridesItsRows) {
    const auto columns = obis_data::Make_requirement_columns<kFiveMore>();
    const auto& base = obis_data::kRequirementColumns[BE_DSMR50215];
    for (std::int32_t row = 0; row < kObisRows; ++row) {
        SCOPED_TRACE(row);
        const auto* d = std::find_if(std::begin(kAddedVersionDeltas), std::end(kAddedVersionDeltas),
                                     [&](const TRequirementDelta& x) { return x.Row == row; });
        const char want = d != std::end(kAddedVersionDeltas) ? d->Letter : base[row];
        for (std::size_t mode = kAddedMode; mode < kFiveMore.size(); ++mode)
            EXPECT_EQ(columns[mode][row], want) << mode;
        for (std::size_t mode = 0; mode < kProtocolTable.size(); ++mode)
            EXPECT_EQ(columns[mode][row], obis_data::kRequirementColumns[mode][row]) << mode;
    }
    EXPECT_EQ(columns[kAddedMode][kRowTimeStamp], 'O');
    EXPECT_EQ(base[kRowTimeStamp], 'M');
}

TEST(ProtocolTable, DerivedTablesMatchTheRows) {
    // Each listed protocol: one primary name, the right choice back, and the
    // version line of its row.
    for (const TProtocol& p : kProtocolTable) {
        EXPECT_EQ(Protocol_name(p.Mode), p.Name) << p.Constant;
        if (!p.In_version_list) continue;
        const TProtocolChoice c = Protocol_parse_choice(p.Name);
        EXPECT_TRUE(c.Valid && c.Mode == p.Mode && c.CC == p.CC && c.VER == p.VER) << p.Constant;
        const auto* v = std::find_if(kExpectedVersions.begin(), kExpectedVersions.end(),
                                     [&](const TExpectedVersion& e) { return e.Mode == p.Mode; });
        EXPECT_EQ(v != kExpectedVersions.end(), !p.Version_code.empty()) << p.Constant;
    }
    EXPECT_EQ(Protocol_parse_choice("IR-DSMR-5-V1").Mode, IR_DSMR5_v1);
}

struct TModeSetCase {
    std::int32_t mode;
    bool fits;
};

class ModeSet : public testing::TestWithParam<TModeSetCase> {};

// A set of 70 modes spans two words; modes outside it are not held.
TEST_P(ModeSet, HoldsEveryModeOfItsSize) {
    const auto [mode, fits] = GetParam();
    TModeSetOf<70> s;
    s.set(mode);
    EXPECT_EQ(s.test(mode), fits);
    EXPECT_EQ(s.none(), !fits);
    for (std::int32_t other : {0, 15, 16, 63, 64, 69})
        if (other != mode) {
            EXPECT_FALSE(s.test(other)) << other;
        }
    const TModeSetOf<70> both = s | TModeSetOf<70>{5};
    EXPECT_TRUE(both.test(5));
    EXPECT_EQ(both.without(TModeSetOf<70>{5}), s);
    EXPECT_EQ((both & TModeSetOf<70>{5}), TModeSetOf<70>{5});
}

INSTANTIATE_TEST_SUITE_P(Modes, ModeSet,
                         testing::Values(TModeSetCase{0, true}, TModeSetCase{16, true},
                                         TModeSetCase{63, true}, TModeSetCase{64, true},
                                         TModeSetCase{69, true}, TModeSetCase{70, false},
                                         TModeSetCase{-1, false}));

// The dashboard's choices come from the rows: tariff text, hidden tariff
// panel and the limiter and fuse panels.
TEST(ProtocolTable, DashboardFollowsTheRows) {
    for (const TProtocol& p : kProtocolTable) {
        for (std::int32_t tariff : {1, 2}) {
            TDashboard dashboard;
            TP1_parsed_data d;
            d.init();
            d.tariff__96_14_0 = tariff;
            Mark_field_sent(d, TObisField::Tariff, 0);
            const TDashboardView& v = dashboard.Visualize_data(d, p.Mode);
            EXPECT_EQ(v.panel_tariff, p.Tariff != TTariffRule::HidePanel) << p.Constant;
            const std::string_view text = p.Tariff != TTariffRule::SetText ? "unknown"
                                          : tariff == p.Normal_tariff      ? "Normal"
                                                                           : "Low";
            EXPECT_EQ(v.tariff_text, text) << p.Constant;
            EXPECT_EQ(v.Panel_Limiter_threshold, p.Limiter_fuse_panels) << p.Constant;
        }
    }
}

}  // namespace
