/*
 * Wires the checker's hooks to an advisor and to decryption diagnostics. Each hook reads the
 * checker's mode through the captured pointer when it runs, so both objects must outlive any call
 * of the hooks. Notes get at most one version hint for the whole life of this object. Advisories
 * replace the list's contents on every telegram.
 */
#include "check_extras.h"

#include <utility>

#include "protocol/protocol_catalogue.h"
#include "protocol/protocol_hints.h"

TCheckExtras::TCheckExtras(std::filesystem::path zone_directory)
    : advisor_(std::move(zone_directory)) {}

void TCheckExtras::Install(TChecker& checker) {
    TChecker* const c = &checker;
    checker.hooks.telegram_notes = [this, c](std::string_view, const TTelegramCheck& check,
                                             const TP1_parsed_data&,
                                             std::vector<std::string>& notes) {
        // Once a hint has been given, later telegrams get none, even if they show another version.
        if (version_hint_given_) return;
        const auto hint = Protocol_version_hint(check.lines(), c->mode());
        if (!hint) return;
        notes.push_back(hint->Text);
        version_hint_given_ = true;
    };
    checker.hooks.advisories = [this, c](std::string_view, const TTelegramCheck& check,
                                         const TP1_parsed_data&,
                                         std::optional<std::chrono::sys_seconds> arrival,
                                         std::vector<TAdvisory>& advisories) {
        std::optional<TClockCheck> clock;
        // Without an arrival time the advisor is called with no clock.
        if (arrival) clock = TClockCheck{*arrival};
        const std::span<const TAdvisory> found = advisor_.Advise(check.lines(), c->mode(), clock);
        // assign drops whatever the list held before, so the list holds only this telegram's
        // advisories.
        advisories.assign(found.begin(), found.end());
    };
    checker.hooks.frame_decrypted = [this](const TEncryptedFrame& f, std::int64_t number) {
        // Each decrypted frame is recorded with its system title, frame counter and number.
        diagnostics_.Frame_decrypted(f.system_title, f.frame_counter, number);
    };
    checker.hooks.frame_diagnosis = [this, c](const TEncryptedFrame& f, std::int64_t number,
                                              const TDecryption& decryption) {
        // The key store holds the keys in use: for the Luxmetering modes the
        // diagnosis takes the library's fixed key in place of ak.
        return diagnostics_.Frame_failed(f.frame, number, c->mode(), decryption.keys.GUEK(),
                                         decryption.keys.GAK());
    };
}
