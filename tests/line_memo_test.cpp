// Lines remembered by the dispatcher must give exactly what parsing them
// again gives: the grid, the verdict counts, the record and the requirement
// matrix of a check with the memory match those of a check without it, over
// a stream where the same lines come back among changed and damaged ones.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "protocol/protocol_catalogue.h"
#include "protocol/telegram_check.h"
#include "test_data.h"

namespace {

struct TCheckSetup {
    TP1_parsed_data data;
    TObisTables tables;
    TResultsGrid grid;
    TLineDispatcher dispatcher{data, tables};
    TTelegramCheck check{data, tables, dispatcher, grid, [] { return TDateTime{45000.5}; }};

    TCheckSetup(bool memo, bool format_values) {
        tables.Rebuild(true);
        dispatcher.use_memo = memo;
        dispatcher.format_values = format_values;
        check.fill_grid = format_values;
    }
};

// The reference telegrams, each followed by copies with one line damaged in
// a seeded random way, then the originals again.
std::vector<std::string> Stream() {
    const char* names[] = {"dsmr_parser__v5.txt", "dsmr_parser__v4_2.txt",
                           "dsmr_parser__fluvius_v171.txt", "dsmr_parser__sagemcom_t210_d_r.txt",
                           "fluvius_v171_one_phase.txt"};
    std::vector<std::string> originals;
    for (const char* n : names) originals.push_back(test_data::Telegram(n));
    std::vector<std::string> stream = originals;
    std::mt19937 random(7);
    const char marks[] = "()*.:-0123456789ABCDEFWSkVh";
    for (const std::string& t : originals) {
        for (int i = 0; i < 40; ++i) {
            std::string d = t;
            const std::size_t at = random() % d.size();
            switch (random() % 3) {
                case 0:
                    d[at] = marks[random() % (sizeof marks - 1)];
                    break;
                case 1:
                    d.erase(at, 1);
                    break;
                default:
                    d.insert(at, 1, marks[random() % (sizeof marks - 1)]);
                    break;
            }
            stream.push_back(d);
            stream.push_back(t);
        }
    }
    for (const std::string& t : originals) stream.push_back(t);
    // Telegrams that differ from the one before in a few values only, as a
    // meter sends them; then in a power-failure log that keeps its event
    // count only when it can be read, a code that comes twice, a line whose
    // code changes, a line too long to be read, text after a value and a
    // code with a character too many.
    const auto moving = [](int i, std::string_view log, const std::string& extra) {
        std::string t = "/ISK5\\2M550T-1012\r\n\r\n1-3:0.2.8(50)\r\n0-0:1.0.0(2312161200";
        t += std::to_string(10 + i % 50);
        t += "W)\r\n1-0:1.8.1(00123";
        t += std::to_string(1000 + i);
        t += ".000*kWh)\r\n1-0:1.7.0(0";
        t += std::to_string(i % 10);
        t += ".123*kW)\r\n";
        t += log;
        t += extra;
        t += "1-0:32.7.0(230.1*V)\r\n0-1:24.1.0(003)\r\n0-1:24.2.1(231216120000W)(00";
        t += std::to_string(100 + i % 3);
        t += ".789*m3)\r\n!";
        t += (i % 4 == 0) ? "XXXX" : "0000";
        t += "\r\n";
        return t;
    };
    const std::string too_long = "0-0:96.13.0(" + std::string(kMaxLineLength, '4') + ")\r\n";
    const std::string extras[] = {"",
                                  "1-0:52.7.0(231.1*V)\r\n",
                                  "1-0:32.7.0(231.1*V)\r\n",
                                  "1-0:32.7.0(231.1*A)\r\n",
                                  "1-0:1.7.0(00.999*kW)\r\n",
                                  "1-0:52.7.1(231.1*V)\r\n",
                                  too_long,
                                  "1-0:32.7.0(231.1*V)x\r\n",
                                  "1-0:32.7.00(231.1*V)\r\n"};
    constexpr int kExtras = sizeof extras / sizeof extras[0];
    for (int i = 0; i < 2 * kExtras; ++i) {
        const char* logs[] = {"1-0:99.97.0(1)(0-0:96.7.19)(170108161107W)(0000000240*s)\r\n",
                              "1-0:99.97.0(1(0-0:96.7.19)(170108161107W)(0000000240*s)\r\n"};
        for (int k = 0; k < 4; ++k)
            stream.push_back(moving(i * 4 + k, logs[k / 2], extras[i % kExtras]));
    }
    // The same reading line under channels of changing device types: its
    // row and unit follow the type.
    for (const char* type : {"003", "007", "004", "003", "999", "007"}) {
        stream.push_back(std::string("/ISK5\\2M550T-1012\r\n\r\n1-3:0.2.8(50)\r\n0-1:24.1.0(") + type +
                         ")\r\n0-1:24.2.1(231216220000W)(00456.789*m3)\r\n"
                         "0-1:24.2.3(231216220000W)(00012.345*GJ)\r\n!0000\r\n");
    }
    return stream;
}

void Expect_same(const TCheckSetup& a, const TCheckSetup& b, std::int32_t mode) {
    const TCheckCounts& x = a.check.counts;
    const TCheckCounts& y = b.check.counts;
    EXPECT_EQ(std::vector<int>({x.ok, x.par, x.nok, x.sup, x.unknown, x.mis, x.other}),
              std::vector<int>({y.ok, y.par, y.nok, y.sup, y.unknown, y.mis, y.other}));
    EXPECT_EQ(a.check.filled_rows, b.check.filled_rows);
    EXPECT_EQ(a.check.finding_codes(), b.check.finding_codes());
    EXPECT_TRUE(a.data == b.data);
    EXPECT_EQ(std::memcmp(a.tables.DSMR_obis_found_mandatory[mode],
                          b.tables.DSMR_obis_found_mandatory[mode],
                          sizeof a.tables.DSMR_obis_found_mandatory[mode]),
              0);
    for (std::int32_t row = 0; row <= a.check.filled_rows; ++row) {
        for (std::int32_t col = 0; col < kGridColumns; ++col) {
            ASSERT_EQ(a.grid.Cell(col, row), b.grid.Cell(col, row))
                << "mode " << mode << " row " << row << " column " << col;
        }
    }
}

class LineMemo : public testing::TestWithParam<bool> {};

TEST_P(LineMemo, GivesWhatParsingGivesInEveryMode) {
    const bool format_values = GetParam();
    const std::vector<std::string> stream = Stream();
    for (std::int32_t mode = 0; mode < kModeCount; ++mode) {
        TCheckSetup remembered(true, format_values), parsed(false, format_values);
        for (const std::string& t : stream) {
            remembered.check.parsuj_P1_frame_z_memo(t, mode);
            parsed.check.parsuj_P1_frame_z_memo(t, mode);
            Expect_same(remembered, parsed, mode);
            if (testing::Test::HasFailure()) return;
        }
    }
}

// A check with the line memory writes again the grid rows that somebody
// else wrote since, and follows a mode or a form that changed.
TEST(LineMemoInAStream, WritesTouchedRowsAgainAndFollowsChanges) {
    const std::string a = test_data::Telegram("dsmr_parser__v5.txt");
    std::string b = a;
    const std::size_t at = b.find("1-0:1.7.0(");
    ASSERT_NE(at, std::string::npos);
    b[at + 12] = b[at + 12] == '9' ? '8' : '9';
    TCheckSetup remembered(true, true), parsed(false, true);
    const auto both = [&](const std::string& t, std::int32_t mode) {
        remembered.check.parsuj_P1_frame_z_memo(t, mode);
        parsed.check.parsuj_P1_frame_z_memo(t, mode);
        Expect_same(remembered, parsed, mode);
    };
    both(a, NL_DSMR502);
    both(b, NL_DSMR502);
    // Somebody clears a cell and writes another.
    remembered.grid.PutCell(1, 3, "");   // a verdict
    remembered.grid.PutCell(5, 5, "x");  // a value
    both(a, NL_DSMR502);
    both(b, NL_DSMR502);
    remembered.grid.PutCell(8, remembered.check.filled_rows, "x");  // a missing row's remark
    both(a, NL_DSMR502);
    both(a, BE_DSMR50215);
    both(b, BE_DSMR50215);
    remembered.check.fill_grid = parsed.check.fill_grid = false;
    remembered.dispatcher.format_values = parsed.dispatcher.format_values = false;
    both(a, BE_DSMR50215);
    remembered.check.fill_grid = parsed.check.fill_grid = true;
    remembered.dispatcher.format_values = parsed.dispatcher.format_values = true;
    both(b, BE_DSMR50215);
    both(a, BE_DSMR50215);
    // Telegrams handed in one buffer, as the terminal checker's cutter does.
    std::string buffer = a;
    for (const std::string* t : std::initializer_list<const std::string*>{&b, &a, &a, &b}) {
        buffer.assign(*t);
        both(buffer, NL_DSMR502);
    }
}

// A line whose value moves from telegram to telegram is not remembered, and
// one that stops moving is remembered again.
TEST(LineMemoInAStream, RemembersALineAgainOnceItStopsMoving) {
    TP1_parsed_data data;
    TObisTables tables;
    tables.Rebuild(true);
    TLineDispatcher dispatcher{data, tables};
    const auto power = [&](const char* kw) {
        dispatcher.parse_line(NL_DSMR502, "/XMX5LGBBFG1012463170");
        return dispatcher.parse_line(NL_DSMR502, std::string("1-0:1.7.0(") + kw + "*kW)").memo_id;
    };
    for (const char* kw : {"00.100", "00.200", "00.300", "00.400", "00.400"})
        EXPECT_EQ(power(kw), 0u) << kw;
    EXPECT_NE(power("00.400"), 0u);
    // The values that moved were not kept.
    EXPECT_EQ(power("00.300"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Forms, LineMemo, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& i) {
                             return i.param ? "Formatted" : "Unformatted";
                         });

}  // namespace
