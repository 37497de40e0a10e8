// Cost of the session figures and of the session report.
//
// 1. Bookkeeping per telegram: DSMR 5.0.2 telegrams whose clock, power and
//    register move from telegram to telegram, checked as the terminal
//    checker checks them with the rows kept (as with --report), timed with
//    and without TSessionFigures::Add_telegram in alternating rounds of one
//    run; the difference is the session's share. Also the session alone,
//    fed the same checked telegram again and again.
// 2. The report of a session of 100,000 telegrams (Session_report_html).
//
// Goals: under 5 us per telegram, under 2 s for the report.
// Usage: session_bench [telegrams per round] [session size for the report]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "protocol/crc16.h"
#include "codes/obis_table.h"
#include "codes/parsing_modes.h"
#include "protocol/results_grid.h"
#include "protocol/telegram_check.h"
#include "session/session_figures.h"
#include "session/session_report.h"
#include "telegram/line_dispatcher.h"
#include "record/p1_parsed_data.h"
#include "moving_telegram.h"

namespace {

using Clock = std::chrono::steady_clock;

struct TCheckRig {
    TP1_parsed_data data;
    TObisTables tables;
    TResultsGrid grid;
    TLineDispatcher dispatcher{data, tables};
    TTelegramCheck check{data, tables, dispatcher, grid};
    TCheckRig() {
        tables.Rebuild(true);
        check.Reading_started();
    }
};

TSessionTelegram Fed(const TCheckRig& rig, const std::string& text, long i) {
    TSessionTelegram t;
    t.text = text;
    t.check = &rig.check;
    t.data = &rig.data;
    t.tables = &rig.tables;
    t.received = std::chrono::system_clock::time_point(std::chrono::seconds(1702724400 + i));
    t.mode = NL_DSMR502;
    return t;
}


}  // namespace

int main(int argc, char** argv) {
    const long per_round = argc > 1 ? std::atol(argv[1]) : 20000;
    const long report_size = argc > 2 ? std::atol(argv[2]) : 100000;
    const std::vector<std::string> telegrams = Hour_of_telegrams();

    // 1. Check with and without the session, alternating rounds.
    TCheckRig rig;
    TSessionFigures session;
    constexpr int kRounds = 10;
    const auto [with, without] = Alternating_rounds(
        telegrams, per_round, kRounds,
        [&](const std::string& t) { rig.check.parsuj_P1_frame_z_memo(t, NL_DSMR502); },
        [&](const std::string& t, long i) { session.Add_telegram(Fed(rig, t, i)); });
    const double n = static_cast<double>(per_round) * kRounds;
    std::printf("check alone:            %.3f us per telegram\n", without / n * 1e6);
    std::printf("check and session:      %.3f us per telegram\n", with / n * 1e6);
    std::printf("session bookkeeping:    %.3f us per telegram (goal < 5)\n",
                (with - without) / n * 1e6);

    // The check without the grid, as the summary runs it without --report.
    {
        TCheckRig bare;
        bare.check.fill_grid = false;
        bare.dispatcher.format_values = false;
        const long count = per_round * kRounds;
        const auto start = Clock::now();
        for (long i = 0; i < count; ++i)
            bare.check.parsuj_P1_frame_z_memo(
                telegrams[static_cast<std::size_t>(i) % telegrams.size()], NL_DSMR502);
        std::printf("check without the grid: %.3f us per telegram\n",
                    Seconds(start, Clock::now()) / static_cast<double>(count) * 1e6);
    }

    // The session alone, the same checked telegram fed again and again.
    {
        TSessionFigures alone;
        const long count = per_round * kRounds;
        const auto start = Clock::now();
        for (long i = 0; i < count; ++i) alone.Add_telegram(Fed(rig, telegrams[0], i));
        std::printf("session alone:          %.3f us per telegram\n",
                    Seconds(start, Clock::now()) / static_cast<double>(count) * 1e6);
    }

    // 2. The report of a long session.
    TCheckRig big_rig;
    TSessionFigures big;
    for (long i = 0; i < report_size; ++i) {
        const std::string& t = telegrams[static_cast<std::size_t>(i) % telegrams.size()];
        big_rig.check.parsuj_P1_frame_z_memo(t, NL_DSMR502);
        big.Add_telegram(Fed(big_rig, t, i));
    }
    TReportContext context;
    context.program_version = "session_bench";
    context.mode = NL_DSMR502;
    context.grid = &big_rig.grid;
    context.grid_rows = big_rig.check.filled_rows;
    const auto start = Clock::now();
    const std::string html = Session_report_html(big, context);
    std::printf("report of %ld telegrams: %.3f s, %zu bytes (goal < 2 s)\n", report_size,
                Seconds(start, Clock::now()), html.size());
    return 0;
}
