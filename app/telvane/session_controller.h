// The window's session: what the window's check saw since reading started
// (or a file started replaying, or "Reset counters"), kept with the same
// code as telvane-check's totals and report (TSessionFigures), and the
// received telegrams for "Save results..." as a recording.
//
// Bounds: the figures are bounded as TSessionFigures says; the telegrams for
// the recording are a ring of the last kSessionKeptTelegrams, or all of them
// while "Record..." is on (Set_keep_all).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/zone_rules.h"
#include "protocol/check_session.h"
#include "protocol/telegram_advisories.h"
#include "session/session_figures.h"

inline constexpr std::size_t kSessionKeptTelegrams = 10000;

class TSessionController {
  public:
    explicit TSessionController(
        std::filesystem::path zone_directory = std::filesystem::path(kSystemZoneDirectory));

    // A new session: reading starts, a file starts replaying, "Reset counters".
    void Reset();

    // One telegram the window's check has just checked in `mode`. received:
    // when its last bytes came (now on live input, the recorded time of a
    // replayed recording, none for a capture or a pasted telegram); live:
    // the meter's clock is compared with the computer's (advisories).
    void Add_checked(std::string_view telegram, TCheckSession& check, std::int32_t mode,
                     std::optional<std::chrono::system_clock::time_point> received, bool live);
    // An encrypted frame decrypted (its telegram comes through Add_checked),
    // or one that could not be.
    void Add_frame(bool decrypted);

    const TSessionFigures& Figures() const { return figures_; }
    // Grows with every telegram and frame added, and on Reset: a page that
    // shows the figures redraws only when it changed.
    std::uint64_t Generation() const { return generation_; }

    // While on, every received telegram is kept for the recording (the
    // window records all of them too); off, the ring keeps the last
    // kSessionKeptTelegrams.
    void Set_keep_all(bool on);
    std::size_t Kept_telegrams() const { return kept_.size(); }
    // The kept telegrams in the recording format (telvane-check --record):
    // one chunk per telegram at its reception time (the time it was added
    // when none was known).
    std::string Recording() const;

  private:
    struct TKept {
        std::chrono::system_clock::time_point time;
        std::string text;
    };
    TSessionFigures figures_;
    TTelegramAdvisor advisor_;
    std::deque<TKept> kept_;
    bool keep_all_ = false;
    std::uint64_t generation_ = 0;
};
