// Speed of one dashboard update as the window runs it after a checked
// telegram: Visualize_data, both pages taking the view, and the power trend
// chart refilled from the trend's series. The telegram check before it is
// not timed. The pages are shown on the offscreen platform; the painting
// that an update causes is timed apart, by letting the event loop run
// after each update.
//
// Usage: dashboard_update_bench [updates]
#include <QApplication>
#include <QTabWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dashboard/dashboard.h"
#include "protocol/crc16.h"
#include "codes/obis_table.h"
#include "codes/parsing_modes.h"
#include "protocol/results_grid.h"
#include "protocol/telegram_check.h"
#include "telegram/line_dispatcher.h"
#include "record/p1_parsed_data.h"
#include "ui/pages/electricity_page.h"
#include "ui/pages/mbus_page.h"

namespace {

using Clock = std::chrono::steady_clock;

// A three-phase meter with a gas meter on channel 1; power, currents,
// voltages and the gas register move from telegram to telegram, so that
// every update changes the indicators.
std::string Make_telegram(long i) {
    // The text is formatted into this stack buffer, and n is the length that snprintf reports for
    // it.
    char b[4096];
    // p, the power in kW, cycles over 97 steps: i = 0 gives 0.1 and i = 96 gives 4.9, then it
    // starts again. g, the gas register, grows by 0.01 per telegram, so i = 100 gives 1235.567.
    const double p = 0.1 + (i % 97) * 0.05, g = 1234.567 + i * 0.01;
    // The three voltages cycle with periods 11, 7 and 5, so their combination repeats only every
    // 385 telegrams.
    const double v1 = 225 + (i % 11), v2 = 226 + (i % 7), v3 = 228 + (i % 5);
    // The time stamp takes its hour, minute and second from i. For example, i = 3725 gives
    // 01:02:05. The L1 current is i % 60, printed as three digits.
    const int n =
        std::snprintf(b, sizeof b,
                      "/XMX5LGBBFG1012463170\r\n\r\n"
                      "1-3:0.2.8(50)\r\n"
                      "0-0:1.0.0(231216%02ld%02ld%02ldW)\r\n"
                      "0-0:96.1.1(4530303331303033323032383532353135)\r\n"
                      "1-0:1.8.1(%010.3f*kWh)\r\n"
                      "1-0:1.8.2(002345.678*kWh)\r\n"
                      "1-0:2.8.1(000000.000*kWh)\r\n"
                      "1-0:2.8.2(000000.000*kWh)\r\n"
                      "0-0:96.14.0(0002)\r\n"
                      "1-0:1.7.0(%06.3f*kW)\r\n"
                      "1-0:2.7.0(00.000*kW)\r\n"
                      "0-0:96.7.21(00004)\r\n"
                      "0-0:96.7.9(00002)\r\n"
                      "1-0:99.97.0(1)(0-0:96.7.19)(170108161107W)(0000000240*s)\r\n"
                      "1-0:32.32.0(00002)\r\n1-0:52.32.0(00001)\r\n1-0:72.32.0(00000)\r\n"
                      "1-0:32.36.0(00000)\r\n1-0:52.36.0(00003)\r\n1-0:72.36.0(00000)\r\n"
                      "0-0:96.13.0(416C6C6573206F6B)\r\n"
                      "1-0:32.7.0(%05.1f*V)\r\n1-0:52.7.0(%05.1f*V)\r\n1-0:72.7.0(%05.1f*V)\r\n"
                      "1-0:31.7.0(%03ld*A)\r\n1-0:51.7.0(002*A)\r\n1-0:71.7.0(001*A)\r\n"
                      "1-0:21.7.0(%06.3f*kW)\r\n1-0:41.7.0(00.100*kW)\r\n1-0:61.7.0(00.050*kW)\r\n"
                      "1-0:22.7.0(00.000*kW)\r\n1-0:42.7.0(00.000*kW)\r\n1-0:62.7.0(00.000*kW)\r\n"
                      "0-1:24.1.0(003)\r\n"
                      "0-1:96.1.0(4730303339303031363532303530323136)\r\n"
                      "0-1:24.2.1(231216120000W)(%09.3f*m3)\r\n"
                      "!",
                      i / 3600 % 24, i / 60 % 60, i % 60, 1234.567 + i * 0.001, p, v1, v2, v3,
                      i % 60, p * 0.6, g);
    // The CRC is computed over the text from '/' up to and including '!'. Its four uppercase hex
    // digits and CRLF are then appended after it.
    std::string t(b, static_cast<std::size_t>(n));
    char crc[8];
    // The 8-byte buffer holds four hex digits, CR, LF and the terminator.
    std::snprintf(crc, sizeof crc, "%04X\r\n", static_cast<unsigned>(crc16reverse(t)));
    return t + crc;
}

// Converts a clock duration to fractional microseconds.
double Micros(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

// Sorts the samples in place and prints the mean, the median (element size/2), p99 (element
// size*99/100) and the max. With 3000 samples, the median is element 1500 and p99 is element 2970.
// The vector must not be empty.
void Report(const char* what, std::vector<double>& us) {
    std::sort(us.begin(), us.end());
    double sum = 0;
    for (double v : us) sum += v;
    std::printf("%-40s mean %7.1f us  median %7.1f us  p99 %7.1f us  max %7.1f us\n", what,
                sum / static_cast<double>(us.size()), us[us.size() / 2], us[us.size() * 99 / 100],
                us.back());
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The floor of 10 keeps both sample vectors non-empty for Report.
    const long updates = argc > 1 ? std::max(10L, std::atol(argv[1])) : 3000;
    QApplication app(argc, argv);

    // The check parses each telegram into data, and Visualize_data then reads the same data, so
    // these objects share that record across the loop.
    TP1_parsed_data data;
    TObisTables tables;
    TResultsGrid grid;
    TLineDispatcher dispatcher{data, tables};
    TTelegramCheck check{data, tables, dispatcher, grid, [] { return 45000.5; }};
    TDashboard dashboard;

    QTabWidget host;
    auto* electricity = new TElectricityPage;
    auto* mbus = new TMbusPage;
    host.addTab(electricity, QStringLiteral("Electricity data"));
    host.addTab(mbus, QStringLiteral("mBus data"));
    host.resize(1250, 624);
    // Showing the window and processing events lets the first layout and paint finish outside the
    // timed loop.
    host.show();
    QApplication::processEvents();

    std::vector<std::string> telegrams;
    // 500 different telegrams are used in turn, indexed by i modulo 500.
    for (long i = 0; i < 500; ++i) telegrams.push_back(Make_telegram(i));

    std::vector<double> update_us, paint_us;
    update_us.reserve(static_cast<std::size_t>(updates));
    paint_us.reserve(static_cast<std::size_t>(updates));
    long done = 0;
    // i counts every pass, including rejected telegrams and the warm-up. done counts only recorded
    // samples, so the loop ends after exactly `updates` measurements.
    for (long i = 0; done < updates; ++i) {
        const std::string& t = telegrams[static_cast<std::size_t>(i) % telegrams.size()];
        // A telegram the check rejects is skipped, and parsing is never inside the timed span.
        if (!check.parsuj_P1_frame_z_memo(t, NL_DSMR502)) continue;
        const auto t0 = Clock::now();
        // v refers to the dashboard's view, which the pages read right after.
        const TDashboardView& v = dashboard.Visualize_data(data, NL_DSMR502);
        electricity->Show(v);
        electricity->Show_trend(dashboard.trend);
        mbus->Show(v);
        const auto t1 = Clock::now();
        // The span from t1 to t2 is the event processing, which includes the repaint the update
        // scheduled.
        QApplication::processEvents();
        const auto t2 = Clock::now();
        // Passes 0 to 100 are never recorded. With every telegram accepted and 3000 updates, the
        // loop therefore ends at i = 3100.
        if (i > 100) {  // past the warm-up
            update_us.push_back(Micros(t1 - t0));
            paint_us.push_back(Micros(t2 - t1));
            ++done;
        }
    }
    std::printf("%ld dashboard updates, Electricity data page in front, 1250 x 624\n", updates);
    Report("update + chart refill (goal < 1000 us):", update_us);
    Report("repaint that follows (offscreen):", paint_us);
    return 0;
}
