// A check session started again is as at start-up: nothing of the telegrams
// before (counters, record) is left, and its next check is the check a fresh
// session makes.
#include "protocol/check_session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codes/parsing_modes.h"
#include "test_data.h"

namespace {

TCheckSessionOptions Options() {
    return {.rows_read = true, .clock = [] { return TDateTime{45000.5}; }};
}

// Every cell of the rows the last check filled, the title row included.
std::vector<std::string> Rows(const TCheckSession& s) {
    std::vector<std::string> cells;
    for (std::int32_t row = 0; row <= s.check.filled_rows; ++row) {
        for (std::int32_t col = 0; col < kGridColumns; ++col)
            cells.push_back(s.grid.Cell(col, row));
    }
    return cells;
}

TEST(CheckSession, StartedAgainItChecksAsAFreshSession) {
    const std::string three_phase = test_data::Telegram("dsmr_parser__v5.txt");
    std::string damaged = three_phase;
    damaged[damaged.size() / 2] ^= 0x01;  // a bad CRC raises the error counter

    TCheckSession used(Options());
    used.Start();
    used.Check(three_phase, NL_DSMR502);
    used.Check(damaged, NL_DSMR502);
    ASSERT_GT(used.check.CRC_error_counter(), 0);

    used.Start();
    TCheckSession fresh(Options());
    fresh.Start();
    EXPECT_EQ(used.check.P1_frame_counter, 0);
    EXPECT_EQ(used.check.CRC_error_counter(), 0);
    EXPECT_TRUE(used.data == fresh.data);

    // Another protocol and a one-phase meter.
    const std::string one_phase = test_data::Telegram("fluvius_v171_one_phase.txt");
    used.Check(one_phase, BE_DSMR50215);
    fresh.Check(one_phase, BE_DSMR50215);
    EXPECT_EQ(Rows(used), Rows(fresh));
    EXPECT_EQ(used.check.finding_codes(), fresh.check.finding_codes());
    EXPECT_EQ(used.check.poly_phase, fresh.check.poly_phase);
    EXPECT_EQ(used.check.channel_types, fresh.check.channel_types);
}

}  // namespace
