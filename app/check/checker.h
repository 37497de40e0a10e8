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

#include "check_output.h"
#include "decrypt/zt_aes_encryption.h"
#include "links/capture_cutter.h"
#include "links/frame_assembly.h"
#include "links/live_input.h"
#include "protocol/check_session.h"
#include "session/session_figures.h"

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
    // its causes, and one line (Text) that names the frame by its number,
    // system title and counter, in place of the plain report; an empty Text
    // when nothing more can be said.
    std::function<TDecryptDiagnosis(const TEncryptedFrame& frame, std::int64_t number,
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
    // A report is made: the summary, which does not fill the results grid,
    // checks a telegram once more with the grid filled when its findings'
    // texts are not known yet (Fill_last_rows does so for the last one).
    bool keep_rows = false;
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
    const TCheckTotals& totals() const { return figures_.totals(); }
    // What the run saw, for a report; the totals are its count.
    const TSessionFigures& session() const { return figures_; }
    // The last telegram's check: its grid rows, for a report.
    const TTelegramCheck& check() const { return session_.check; }
    // Fills the grid with the last telegram's rows when the check did not
    // (the summary); nothing is counted.
    void Fill_last_rows();
    TBufferedWriter& out() { return out_; }

  private:
    // turned: the telegram's LF line ends were turned into CR LF.
    void Check_one(std::string_view telegram, std::string_view file,
                   std::optional<std::chrono::sys_seconds> arrival, bool flush,
                   bool turned = false);
    void Report_failed_frame(const TEncryptedFrame& f, std::string_view file);
    // Counts the telegram just checked in the session (and its totals).
    void Add_to_session(std::string_view telegram);
    // Checks the telegram once more with the grid filled, for the texts of
    // its findings (keep_rows in the summary).
    void Recheck_with_rows(std::string_view telegram, bool learn);
    // A received chunk (an empty one: a break) into the recording.
    void Record(std::string_view chunk);
    bool protocol_chosen_ = false;

    TCheckOptions options_;
    TCheckSession session_;
    TBufferedWriter out_;
    // What the output form rendered for the telegrams before.
    TRenderCache rendered_;
    // The same assembly as the window's: its frame reader and decryption.
    TFrameAssembly assembly_;

    std::int64_t telegram_number_ = 0;  // telegrams and encrypted frames, as found
    std::int64_t checked_ = 0;
    bool any_finding_ = false;
    bool csv_header_done_ = false;
    TSessionFigures figures_;
    // The computer's clock when the last chunk came (live input), or its
    // recorded time (a recording); none for a capture.
    std::optional<std::chrono::system_clock::time_point> received_;
    std::vector<std::string> notes_;
    std::vector<TAdvisory> advisories_;
    TAdvisoryRepeats advisory_repeats_;
    std::vector<TAdvisory> new_advisories_;  // the ones the text forms print
    std::string turned_;                     // a telegram with its LF line ends turned into CR LF
};

// A telegram whose lines end in LF alone (its CR were taken out on the way).
bool Line_ends_converted(std::string_view telegram);
