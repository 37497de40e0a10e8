// The M-Bus channel lines: device type, identifiers, readings and valve of
// channels 1 to 4.
#include <gtest/gtest.h>

#include <string>

#include "common/date_time.h"
#include "codes/obis_table.h"
#include "telegram/line_dispatcher.h"
#include "record/p1_parsed_data.h"

#include "dispatcher_fixture.h"

namespace {

using MbusLines = DispatcherTest;

// Modes 1 to 12, 14 and 15; the loops below never run mode 0 or mode 13.
const std::int32_t kModes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 15};
// Modes 7 to 9 take their own reading and identifier rows (row_lux below, 96 for identifiers).
bool lux_family(std::int32_t m) {
    return m >= 7 && m <= 9;
}
// Modes 4 to 6 are the only ones that recognise the not-corrected reading 24.2.3 and the second
// identifier 96.1.1.
bool belgian(std::int32_t m) {
    return m >= 4 && m <= 6;
}

// In mode 3 a heat channel reads on row 112; 123.456 is kept as the raw currency 1234560, so four
// decimals.
TEST_F(MbusLines, HeatReadingOnChannel1IsStoredWithItsCaptureTime) {
    data.device_type_ch1 = mHEAT;
    const Outcome o = run(3, "0-1:24.2.1(101209112500W)(00123.456*GJ)");
    EXPECT_TRUE(o.recognised);
    EXPECT_EQ(o.obis, "0-1:24.2.1");
    EXPECT_EQ(o.row, 112);
    EXPECT_EQ(o.verdict, "OK");
    EXPECT_EQ(o.units, "GJ");
    EXPECT_EQ(o.time_stamp, "W");
    // The value text is the reading, three spaces, then the twelve capture digits as year, month,
    // day, hour, minute and second with the W suffix.
    EXPECT_EQ(o.value, "123.456   ( 2010-12-09 11:25:00 W )");
    EXPECT_EQ(data.mBus1_temp_corr_register__24_2_1, Currency::FromRaw(1234560));
    EXPECT_EQ(FormatDateTime_ymd_hns(data.mBus1_temp_corr_timestamp__24_2_1),
              "2010-12-09 11:25:00");
    EXPECT_EQ(data.mBus1_temp_corr_register__24_2_1_units, "GJ");
    EXPECT_EQ(data.mBus1_temp_corr_register__24_2_1_erco, "");
    // A recognised line also marks its row as found in the mode's requirement matrix.
    EXPECT_TRUE(tables.DSMR_obis_found_mandatory[3][112].found);
}

// On a gas channel outside modes 7 to 9 the reading goes to row 104 and must be in m3, so GJ gives
// NOK with the remark stored in the channel's erco field.
TEST_F(MbusLines, GasMeterExpectsCubicMetres) {
    data.device_type_ch1 = mGAS;
    const Outcome o = run(3, "0-1:24.2.1(101209112500W)(00123.456*GJ)");
    EXPECT_EQ(o.row, 104);
    EXPECT_EQ(o.verdict, "NOK");
    EXPECT_EQ(o.remark, "Unit mismatch.");
    EXPECT_EQ(data.mBus1_temp_corr_register__24_2_1_erco, "Unit mismatch.");
}

// Unit and row of a reading by the kind of meter on the channel, in every mode.
TEST_F(MbusLines, ReadingRowAndUnitFollowTheDeviceType) {
    // Row of the reading on channel 1; channel n adds n-1, e.g. gas on channel 2 gives 120+1=121
    // in mode 8 and 104+1=105 in mode 2.
    struct Case {
        Mbus_submeter_type type;
        const char* unit;
        std::int32_t row_lux, row_other;
    };
    // A channel with no type or an unknown type falls on the gas rows and unit of the
    // non-Luxmetering modes.
    const Case cases[] = {{mHEAT, "GJ", 112, 112},
                          {mWATER, "m3", 116, 116},
                          {mGAS, "m3", 120, 104},
                          {mNONE, "m3", 104, 104},
                          {mUNKNOWN, "m3", 104, 104}};
    for (const Case& c : cases) {
        for (std::int32_t mode : kModes) {
            for (int ch = 1; ch <= 4; ++ch) {
                SCOPED_TRACE("type " + std::to_string(c.type) + " mode " + std::to_string(mode) +
                             " channel " + std::to_string(ch));
                // Resetting the record between cases keeps the check on the other channels
                // meaningful.
                data.init();
                data.device_type_ch(ch) = c.type;
                const Outcome o = run(mode, "0-" + std::to_string(ch) +
                                                ":24.2.1(101209112500S)(12785.123*" + c.unit + ")");
                EXPECT_EQ(o.row, (lux_family(mode) ? c.row_lux : c.row_other) + ch - 1);
                EXPECT_EQ(o.verdict, "OK");
                const TMbusChannelFields f = data.mbus_channel(ch);
                // 12785.123 stored as raw 127851230.
                EXPECT_EQ(f.temp_corr_register__24_2_1, Currency::FromRaw(127851230));
                EXPECT_EQ(f.temp_corr_register__24_2_1_units, c.unit);
                // The other channels stay untouched.
                const TMbusChannelFields other = data.mbus_channel(ch % 4 + 1);
                EXPECT_EQ(other.temp_corr_register__24_2_1, Currency{});
            }
        }
    }
}

TEST_F(MbusLines, GasOnChannel2UsesTheRowsOfTheModeFamily) {
    data.device_type_ch2 = mGAS;
    EXPECT_EQ(run(8, "0-2:24.2.1(101209112500W)(12785.123*m3)").row, 121);
    EXPECT_EQ(run(2, "0-2:24.2.1(101209112500W)(12785.123*m3)").row, 105);
}

// Water on channel 3 reads on row 116+2=118; the capture suffix X is neither S nor W, so the
// reading is kept but the verdict drops to PAR and the stored time becomes the default one.
TEST_F(MbusLines, RejectedCaptureTimeShowsTheDefaultTimeAndQuestionMark) {
    data.device_type_ch3 = mWATER;
    const Outcome o = run(3, "0-3:24.2.1(101209112500X)(12785.123*m3)");
    EXPECT_EQ(o.row, 118);
    EXPECT_EQ(o.verdict, "PAR");
    EXPECT_EQ(o.remark, "Timestamp error. ");
    EXPECT_EQ(o.time_stamp, "?");
    EXPECT_EQ(o.value, "12785.123   ( 2000-01-01 00:01:00 ? )");
    EXPECT_EQ(data.mBus3_temp_corr_timestamp__24_2_1, DefaultTimeStamp());
}

// Outside modes 4 to 6 the line is unknown and lands on row 149; inside them it fills only the
// not-corrected field, leaving 24.2.1 at zero.
TEST_F(MbusLines, NotCorrectedReadingOnlyInTheBelgianModes) {
    for (std::int32_t mode : kModes) {
        SCOPED_TRACE(mode);
        data.init();
        const Outcome o = run(mode, "0-4:24.2.3(101209112500W)(12785.123*m3)");
        if (belgian(mode)) {
            EXPECT_EQ(o.row, 111);
            EXPECT_EQ(o.verdict, "OK");
            EXPECT_EQ(data.mBus4_not_temp_corr_register__24_2_3, Currency::FromRaw(127851230));
            EXPECT_EQ(data.mBus4_not_temp_corr_register__24_2_3_units, "m3");
            EXPECT_EQ(data.mBus4_temp_corr_register__24_2_1, Currency{});
        } else {
            EXPECT_FALSE(o.recognised);
            EXPECT_EQ(o.row, 149);
        }
    }
}

// The device type rows run 84 to 87 for channels 1 to 4 in every mode.
TEST_F(MbusLines, DeviceTypeShowsItsTextInEveryMode) {
    for (std::int32_t mode : kModes) {
        SCOPED_TRACE(mode);
        Outcome o = run(mode, "0-1:24.1.0(003)");
        EXPECT_EQ(o.row, 84);
        EXPECT_EQ(o.verdict, "OK");
        EXPECT_EQ(o.value, "(3) Gas meter");
        EXPECT_EQ(o.units, "na");
        EXPECT_EQ(data.mBus1_device_type__24_1_0, 3);

        // Two digits instead of three still store the type 7, with a PAR verdict and a remark.
        o = run(mode, "0-4:24.1.0(07)");
        EXPECT_EQ(o.row, 87);
        EXPECT_EQ(o.verdict, "PAR");
        EXPECT_EQ(o.value, "(7) Water meter");
        EXPECT_EQ(o.remark, "Incorrect number of digits. ");
        EXPECT_EQ(data.mBus4_device_type__24_1_0, 7);
        EXPECT_EQ(data.mBus4_device_type__24_1_0_erco, "Incorrect number of digits. ");
    }
}

// A known valve state puts its text in both the value and the remark.
TEST_F(MbusLines, ValveStateTexts) {
    Outcome o = run(3, "0-3:24.4.0(1)");
    EXPECT_EQ(o.row, 44);
    EXPECT_EQ(o.verdict, "OK");
    EXPECT_EQ(o.value, "(1) Connected");
    EXPECT_EQ(o.remark, "(1) Connected");
    EXPECT_EQ(data.mBus3_valve_state__24_4_0, 1);
    EXPECT_EQ(data.mBus3_valve_state__24_4_0_erco, "(1) Connected");

    // State 7 has no text but is still OK and stored.
    o = run(3, "0-3:24.4.0(7)");
    EXPECT_EQ(o.verdict, "OK");
    EXPECT_EQ(o.value, "");
    EXPECT_EQ(data.mBus3_valve_state__24_4_0, 7);

    // Two digits give PAR, and the value column then shows the remark text.
    o = run(8, "0-2:24.4.0(10)");
    EXPECT_EQ(o.row, 43);
    EXPECT_EQ(o.verdict, "PAR");
    EXPECT_EQ(o.value, "Incorrect number of digits. ");
}

// Every mode reports an equipment identifier against a row of that code and
// channel: the Dutch rows in the DSMR 5 style modes, the "M-Bus Device ID 1"
// rows in the Belgian modes, the own rows of Luxmetering and Sagemcom.
TEST_F(MbusLines, EquipmentIdentifierRowBelongsToItsCodeAndChannel) {
    // Identifier rows begin at 92 in modes 4 to 6, at 96 in modes 7 to 9 and at 88 elsewhere, plus
    // channel minus one.
    for (std::int32_t mode : kModes) {
        const std::int32_t first = belgian(mode) ? 92 : lux_family(mode) ? 96 : 88;
        for (int ch = 1; ch <= 4; ++ch) {
            SCOPED_TRACE("mode " + std::to_string(mode) + " channel " + std::to_string(ch));
            const std::string code = "0-" + std::to_string(ch) + ":96.1.0";
            // The sixteen hex digits come out as the eight characters of the expected value.
            const Outcome o = run(mode, code + "(3232323241424344)");
            EXPECT_EQ(o.row, first + ch - 1);
            EXPECT_EQ(o.verdict, "OK");
            EXPECT_EQ(o.value, "2222ABCD");
            // The row's reference code is the line's code with .255 appended.
            EXPECT_EQ(tables.DSMR_info_table[o.row].obis_ref.str(), code + ".255");
            EXPECT_EQ(data.mbus_channel(ch).Equipment_ID__96_1_0, "2222ABCD");
        }
    }
}

// 200 hex digits give a 100-character value text, but the stored identifier keeps 96 characters.
TEST_F(MbusLines, IdentifiersKeepTheirFirst96Characters) {
    std::string hex;
    for (int i = 0; i < 100; ++i) hex += "41";
    const Outcome o = run(4, "0-2:96.1.1(" + hex + ")");
    EXPECT_EQ(o.row, 101);
    EXPECT_EQ(o.value.size(), 100u);
    EXPECT_EQ(data.mBus2_device_ID2__96_1_1.size(), 96u);

    // Empty parentheses give PAR with "No value", also kept in the erco field.
    const Outcome empty = run(3, "0-2:96.1.0()");
    EXPECT_EQ(empty.verdict, "PAR");
    EXPECT_EQ(empty.remark, "No value");
    EXPECT_EQ(data.mBus2_Equipment_ID__96_1_0_erco, "No value");
}

TEST_F(MbusLines, SecondDeviceIdOnlyInTheBelgianModes) {
    for (std::int32_t mode : kModes) {
        SCOPED_TRACE(mode);
        const Outcome o = run(mode, "0-1:96.1.1(3232)");
        // Channel 1 of 96.1.1 sits on row 100 in modes 4 to 6; in any other mode the line is
        // unknown, on row 149.
        EXPECT_EQ(o.row, belgian(mode) ? 100 : 149);
        EXPECT_EQ(o.recognised, belgian(mode));
    }
}

}  // namespace
