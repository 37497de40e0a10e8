// The terminal checker's run: reads inputs, cuts them into telegrams (or
// finds and decrypts the encrypted frames in them), checks each telegram as
// the window does, writes it in the chosen output form, keeps the totals and
// tells on standard error what was seen that is not a telegram.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "links/capture_cutter.h"
#include "check_output.h"
#include "decrypt/zt_aes_encryption.h"
#include "links/frame_assembly.h"
#include "links/live_input.h"
#include "protocol/obis_table.h"
#include "protocol/results_grid.h"
#include "protocol/telegram_check.h"
#include "telegram/line_dispatcher.h"
#include "telegram/p1_parsed_data.h"

inline constexpr int kExitGood = 0;
inline constexpr int kExitFindings = 1;
inline constexpr int kExitUsage = 2;

// The input is read as encrypted frames with these keys.
struct TDecryption {
    T_encryptions type = no_enctryption;
    ZT_AES_Encryption keys;
};

// Where further checks plug in. Every hook may stay empty; none of them can
// change a verdict.
struct TCheckHooks {
    // Notes on a checked telegram as a whole (a version line that names
    // another protocol than the chosen one, say).
    std::function<void(std::string_view telegram, const TTelegramCheck& check,
                       const TP1_parsed_data& data, std::vector<std::string>& notes)>
        telegram_notes;
    // Advisories on a checked telegram; arrival is set on live input only: the
    // computer's clock when the telegram's last bytes came (a meter time far
    // from it matters there).
    std::function<void(std::string_view telegram, const TTelegramCheck& check,
                       const TP1_parsed_data& data, std::optional<std::chrono::sys_seconds> arrival,
                       std::vector<TAdvisory>& advisories)>
        advisories;
    // Every encrypted frame that decrypted, with its number in the run.
    std::function<void(const TEncryptedFrame& frame, std::int64_t number)> frame_decrypted;
    // Why an encrypted frame could not be decrypted, as far as can be known:
    // one line that names the frame by its number, system title and counter,
    // in place of the plain report; empty when nothing more can be said.
    std::function<std::string(const TEncryptedFrame& frame, std::int64_t number,
                              const TDecryption& decryption)>
        frame_diagnosis;
};

struct TCheckOptions {
    std::int32_t mode = 0;
    TOutputForm form = TOutputForm::Rows;
    bool problems_only = false;  // --problems
    bool strict = false;         // advisories count as findings
    bool name_files = false;     // a "file NAME" line before each input's telegrams
    TColors colors;
    std::optional<std::int64_t> count;  // stop after this many checked telegrams
};

class TChecker {
  public:
    TChecker(TCheckOptions options, int out_fd);

    TDecryption* decryption = nullptr;  // encrypted input when set
    // Every received chunk goes here too; a failed write is told on standard
    // error at once.
    TRecorder* recorder = nullptr;
    TCheckHooks hooks;
    // --protocol auto: gives the protocol for the first telegram of the run,
    // which it is called with before that telegram is checked; the whole run
    // is then checked in that mode.
    std::function<std::int32_t(std::string_view telegram)> choose_protocol;
    // Messages on standard error; the program prefixes its name.
    std::function<void(const std::string&)> error = [](const std::string&) {};

    // Reads one input to its end (or the count, or an interrupt) and checks
    // each telegram as it completes. Returns the exit status this input asks
    // for (0 when it was fine; findings are counted, not returned).
    int Check_input(TByteSource& source, const std::string& name);
    // Writes the totals block (in JSON a final object); false when the
    // output could not be written.
    bool Finish();

    // The parsing mode the telegrams are checked in.
    std::int32_t mode() const { return options_.mode; }
    bool Count_reached() const { return options_.count && checked_ >= *options_.count; }
    // Some telegram had a finding (or a frame failed, or, with --strict, an
    // advisory was given).
    bool Any_finding() const { return any_finding_; }
    const TCheckTotals& totals() const { return totals_; }
    TBufferedWriter& out() { return out_; }

  private:
    // turned: the telegram's LF line ends were turned into CR LF.
    void Check_one(std::string_view telegram, std::string_view file,
                   std::optional<std::chrono::sys_seconds> arrival, bool flush,
                   bool turned = false);
    void Report_failed_frame(const TEncryptedFrame& f, std::string_view file);
    // A received chunk (an empty one: a break) into the recording.
    void Record(std::string_view chunk);
    bool protocol_chosen_ = false;

    TCheckOptions options_;
    TP1_parsed_data data_;
    TObisTables tables_;
    TResultsGrid grid_;
    TLineDispatcher dispatcher_{data_, tables_};
    TTelegramCheck check_{data_, tables_, dispatcher_, grid_};
    TBufferedWriter out_;
    // What the output form rendered for the telegrams before.
    TRenderCache rendered_;
    // The same assembly as the window's: its frame reader and decryption.
    TFrameAssembly assembly_;

    std::int64_t telegram_number_ = 0;  // telegrams and encrypted frames, as found
    std::int64_t checked_ = 0;
    bool any_finding_ = false;
    bool csv_header_done_ = false;
    TCheckTotals totals_;
    std::vector<std::string> notes_;
    std::vector<TAdvisory> advisories_;
    TAdvisoryRepeats advisory_repeats_;
    std::vector<TAdvisory> new_advisories_;  // the ones the text forms print
    std::string turned_;                     // a telegram with its LF line ends turned into CR LF
};

// A telegram whose lines end in LF alone (its CR were taken out on the way).
bool Line_ends_converted(std::string_view telegram);
