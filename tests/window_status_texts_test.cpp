// The status bar's texts the window makes from the check's counters and facts.
#include "app/telvane/status_texts.h"

#include <gtest/gtest.h>

namespace {

// Counters print as plain decimals up to the int maximum. Each channel type maps to one letter, x
// for none and ? for unknown, and the letters are joined by commas.
TEST(StatusTexts, CountersPhasesAndChannels) {
    EXPECT_EQ(Crc_errors_text(0), "CRC errors = 0");
    EXPECT_EQ(Crc_errors_text(12345), "CRC errors = 12345");
    EXPECT_EQ(Frame_count_text(0), "Frame cnt = 0");
    EXPECT_EQ(Frame_count_text(2147483647), "Frame cnt = 2147483647");
    EXPECT_EQ(Phases_text(true), "3-phases");
    EXPECT_EQ(Phases_text(false), "1-phase");
    EXPECT_EQ(Channel_types_text({mNONE, mNONE, mNONE, mNONE}), "1-x,2-x,3-x,4-x");
    EXPECT_EQ(Channel_types_text({mGAS, mWATER, mHEAT, mUNKNOWN}), "1-G,2-W,3-H,4-?,");
}

// The end time is the start plus the seconds as a fraction of an 86400-second day. Only the
// minutes and seconds within the hour are shown, so 3601 s reads 00:01. A negative span reads
// 00:00.
TEST(StatusTexts, RunningTimeShowsMinutesAndSecondsAndWrapsAfterAnHour) {
    const TDateTime start = 45000.5;
    const struct {
        double seconds;
        const char* text;
    } cases[] = {{0, "RT=00:00"},
                 {65, "RT=01:05"},
                 {3599, "RT=59:59"},
                 {3601, "RT=00:01"},
                 {-5, "RT=00:00"}};
    for (const auto& k : cases) {
        EXPECT_EQ(Running_time_text(start, start + k.seconds / 86400), k.text) << k.seconds;
    }
}

}  // namespace
