// The live dashboard: what the "Electricity data" and "mBus data" pages show
// for the telegram just checked. Visualize_data turns the parsed record into a
// plain view object; the window only paints it.
//
// Field names follow the window's element names. Dial values are already
// limited to their dial's range; labels hold their final texts.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "common/types.h"
#include "dashboard/power_trend.h"

class TP1_parsed_data;

// Range of a dial, in the dial's unit. Values outside are drawn at the
// nearest end.
struct TDialRange {
    std::int64_t min;
    std::int64_t max;
};

inline constexpr TDialRange kPowerDialRange{-5000, 5000};  // W, Ele_gauge and GaugePowerLn
inline constexpr TDialRange kCurrentDialRange{0, 50};      // A, AmerLn
inline constexpr TDialRange kLimiterDialRange{0, 100};     // kW
inline constexpr TDialRange kFuseDialRange{0, 1000};       // A
inline constexpr TDialRange kUsageDialRange{0, 100};       // liters
inline constexpr TDialRange kSwitchPositionRange{0, 2};    // breaker and valve switches
inline constexpr TDialRange kDemandDialRange{0, 20};       // kW, the capacity tariff's dial
inline constexpr TDialRange kVoltageBarScale{190, 250};    // V, bar meters, not limited
inline constexpr int kVoltageBarStep = 10;

// Position texts of the breaker and valve switches.
inline constexpr std::array<const char*, 3> kSwitchPositionTexts = {
    "(0) Disconnected", "(1) Connected", "(2) Ready for connection"};
static_assert(kSwitchPositionTexts.size() ==
              kSwitchPositionRange.max - kSwitchPositionRange.min + 1);

// The tooltip of an indicator whose line did not come in the last telegram:
// it is shown empty and greyed, never with the record's reset value.
inline constexpr char kNotSentTip[] = "not in the last telegram";

inline constexpr TRgb kCrcGoodColour{221, 255, 221};
inline constexpr TRgb kCrcBadColour{255, 193, 193};

// One phase group: L[0] is GaugePowerL1, AmerL1, VoltageL1 and their labels.
struct TPhaseView {
    Currency GaugePower;        // W, limited
    std::string power_label;    // the dial's value, "0"
    Currency Amer;              // A, limited
    std::string current_label;  // the dial's position, "0"
    Currency Voltage;           // V, bar meter, not limited
    std::string voltage_label;  // "0.0"
    std::string sags;           // "Sags:"
    std::string swells;         // "Swells:"
    // Whether the lines came (the power: either direction); texts of
    // values not sent are empty.
    bool power_sent = false;
    bool current_sent = false;
    bool voltage_sent = false;
    bool sags_sent = false;
    bool swells_sent = false;
};

// One "mBus [n]" group of the "mBus data" page.
struct TMbusChannelView {
    bool visible = true;
    std::string ID1;
    std::string ID2;
    std::string device_type;
    std::string temp_corr_register;  // "000000.000"
    std::string temp_corr_timestamp;
    std::string not_temp_corr_register;  // "000000.000"
    std::string not_temp_corr_timestamp;
    int valve_switch_position = 0;  // limited to the switch
    Currency usage_dial;            // liters, limited
    std::string usage_label;        // "0", not limited
    // Whether the lines came; texts of values not sent are empty.
    bool ID1_sent = false;
    bool ID2_sent = false;
    bool device_type_sent = false;
    bool temp_corr_sent = false;  // register, time stamp and usage
    bool not_temp_corr_sent = false;
    bool valve_sent = false;
};

// The "Capacity tariff" group (e-MUCS 1.7.1 only): the current quarter-hour's
// average demand on a dial with the month's peak as its first extra needle,
// the month's peak with its time, and the peaks of the last 13 months.
inline constexpr std::size_t kPeakMonths = 13;
struct TCapacityView {
    bool panel = false;
    Currency demand_dial;       // kW, limited
    std::string demand_label;   // "00.000"
    Currency peak_needle;       // kW, limited
    std::string peak_label;     // "00.000"
    std::string peak_time;      // "yyyy-mm-dd hh:nn:ss"
    // The months of the history, oldest first: "yyyy-mm", the month the
    // peak belongs to (the one before its entry's month stamp), and its peak
    // in kW; months past the count are empty.
    std::size_t months = 0;
    std::array<std::string, kPeakMonths> month_names;
    std::array<Currency, kPeakMonths> month_peaks{};
    bool demand_sent = false;
    bool peak_sent = false;
    bool history_sent = false;
};

struct TDashboardView {
    // --- Energy counters, "000000.000"
    std::string LED_used_T1a;
    std::string LED_produced_T1a;
    std::string LED_used_T2a;
    std::string LED_produced_T2a;

    // --- Power balance (W)
    Currency Ele_gauge;              // limited
    Currency Ele_gauge_max_needle;   // first extra needle (red), limited
    Currency Ele_gauge_min_needle;   // second extra needle, limited
    std::string power_balans_label;  // "0", not limited

    // --- Phases
    bool gb_panel_L2 = true;
    bool gb_panel_L3 = true;
    std::array<TPhaseView, 3> L;

    // --- Breaker, limiter, fuse
    int VrRotarySwitch1 = 0;  // breaker position, limited to the switch
    bool Panel_Limiter_threshold = false;
    Currency limiter_dial;      // kW, limited
    std::string limiter_label;  // "00.000"
    bool Panel_Fuse_supervision = false;
    Currency fuse_dial;      // A, limited
    std::string fuse_label;  // "000"

    // --- Tariff
    bool panel_tariff = true;
    std::string tariff_number;
    std::string tariff_text = "unknown";

    // --- Messages and power failures
    std::string text_message;
    std::string consumer_message;
    std::string power_failures;
    std::string long_power_failures;
    std::string power_failure_log;
    std::string log_entry_count;  // "( n )"

    // --- Identification, time stamp and CRC
    std::string P1_timestamp;  // "yyyy-mm-dd hh:nn:ss"
    std::string ELE_ID;
    std::string header_info;
    std::string P1_version;
    std::string CRC_received;
    std::string CRC_calculated;
    TRgb CRC_colour = kCrcBadColour;

    // --- Capacity tariff
    TCapacityView capacity;

    // --- "mBus data"
    std::array<TMbusChannelView, 4> mBus;

    // --- Whether the lines of the indicators above came in the last
    // telegram. An indicator whose line did not come is shown as not sent:
    // its text is empty here, and the page greys it.
    bool LED_used_T1a_sent = false;
    bool LED_produced_T1a_sent = false;
    bool LED_used_T2a_sent = false;
    bool LED_produced_T2a_sent = false;
    bool power_balans_sent = false;  // either direction
    bool breaker_sent = false;
    bool limiter_sent = false;
    bool fuse_sent = false;
    bool tariff_sent = false;
    bool text_message_sent = false;
    bool consumer_message_sent = false;
    bool power_failures_sent = false;
    bool long_power_failures_sent = false;
    bool power_failure_log_sent = false;
    bool P1_timestamp_sent = false;
    bool ELE_ID_sent = false;
    bool P1_version_sent = false;
};

// The dashboard's state across telegrams: the view (indicators keep their
// last values), the first-measurement flag and the power trend. The running
// extremes and the previous gas volumes live in the parsed record.
class TDashboard {
  public:
    bool this_is_first_measurement = true;
    TPowerTrend trend;

    // Updates the view from the record of the telegram just checked, and the
    // record's power_balans, max_power, min_power and mBusN_gas_last. The
    // caller skips the first telegram after start-up, after reading is
    // switched on and after a counter reset, unless the telegram is whole
    // for sure (pasted by the user).
    //
    // again: the same telegram checked once more (with another protocol):
    // the view is made anew, but no trend point is added and the usage
    // since the telegram before stays as it was.
    const TDashboardView& Visualize_data(TP1_parsed_data& p1_parsed_data, std::int32_t DSMR_mode,
                                         bool again = false);

    const TDashboardView& view() const { return view_; }

  private:
    TDashboardView view_;
};

// The text of a switch position; positions outside the switch read as its
// nearest end.
const char* Switch_position_text(int position);
