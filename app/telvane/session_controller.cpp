/*
 * Collects a session's figures and a bounded or unbounded list of received telegrams, and turns
 * that list into a recording. Every added telegram or frame, and Reset, increments generation_, so
 * readers can tell that the figures changed.
 */
#include "app/telvane/session_controller.h"

#include "links/recording_format.h"

TSessionController::TSessionController(std::filesystem::path zone_directory)
    : advisor_(std::move(zone_directory)) {}

void TSessionController::Reset() {
    figures_.Reset();
    kept_.clear();
    ++generation_;
}

void TSessionController::Add_checked(std::string_view telegram, TCheckSession& check,
                                     std::int32_t mode,
                                     std::optional<std::chrono::system_clock::time_point> received,
                                     bool live) {
    // The advisories as telvane-check gives them: the meter's clock is held
    // against the computer's on live input only.
    std::optional<TClockCheck> clock;
    // The reception time is truncated to whole seconds; for example, 12:00:05.9 becomes 12:00:05.
    if (live && received) clock = TClockCheck{std::chrono::floor<std::chrono::seconds>(*received)};
    const std::span<const TAdvisory> advisories =
        advisor_.Advise(check.check.lines(), mode, clock);
    figures_.Add_telegram(TSessionTelegram::Of(telegram, check, mode, advisories, received));
    ++generation_;

    // While keep_all_ is off the deque stays at kSessionKeptTelegrams, so the 10001st telegram
    // pushes out the first.
    if (!keep_all_ && kept_.size() >= kSessionKeptTelegrams) {
        // The oldest one's buffer is taken over.
        TKept oldest = std::move(kept_.front());
        kept_.pop_front();
        oldest.text.assign(telegram);
        oldest.time = received.value_or(std::chrono::system_clock::now());
        kept_.push_back(std::move(oldest));
    } else {
        kept_.push_back({received.value_or(std::chrono::system_clock::now()), std::string(telegram)});
    }
}

void TSessionController::Add_frame(bool decrypted) {
    if (decrypted) {
        figures_.Add_frame_decrypted();
    } else {
        figures_.Add_frame_failed();
    }
    ++generation_;
}

void TSessionController::Set_keep_all(bool on) {
    keep_all_ = on;
    while (!keep_all_ && kept_.size() > kSessionKeptTelegrams) kept_.pop_front();
}

std::string TSessionController::Recording() const {
    std::string out(kRecordingMagic);
    for (const TKept& k : kept_) {
        // Each telegram follows the chunk line made from its time and length, and ends with a
        // newline.
        out += Recording_chunk_line(k.time, k.text.size());
        out += k.text;
        out += '\n';
    }
    return out;
}
