// What a session of checked telegrams saw, for a report and a statistics
// page: fed once per checked telegram (and per encrypted frame), from the
// moment reading starts or a file starts replaying, and kept bounded in
// memory however long the session runs.
//
// The window and the terminal checker keep it with the same code, so both
// give the same figures for the same input; the terminal checker's totals
// line is printed from totals().
//
// Bounds: the per-telegram series (series()) is a ring of the last
// kSessionSeriesPoints telegrams; the per-code table of findings holds at
// most kSessionMaxCodes codes (further findings are counted in
// other_code_findings());
// the gaps list keeps the last kSessionMaxGaps gaps (gap_count() counts them
// all); identity lines are at most kSessionMaxIdentity, each cut to
// kSessionIdentityText bytes; the last telegram's text is kept whole (a
// telegram is bounded by the frame assembly). Only totals().findings grows
// with the distinct codes of finding rows, as the totals line lists them.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "decrypt/decrypt_diagnostics.h"
#include "codes/obis_table.h"
#include "protocol/check_session.h"
#include "protocol/telegram_advisories.h"
#include "protocol/telegram_check.h"
#include "session/session_totals.h"
#include "record/p1_parsed_data.h"

inline constexpr std::size_t kSessionSeriesPoints = 10000;
inline constexpr std::size_t kSessionMaxCodes = 1000;
inline constexpr std::size_t kSessionMaxGaps = 100;
inline constexpr std::size_t kSessionMaxIdentity = 16;
inline constexpr std::size_t kSessionIdentityText = 256;
// A gap: a reception interval longer than this many times the mean of the
// intervals before it (once kGapMinIntervals intervals are known).
inline constexpr double kGapFactor = 2.0;
inline constexpr std::int64_t kGapMinIntervals = 3;

// The reception interval histogram: upper edges of its bins in seconds; the
// last bin takes everything above the last edge.
inline constexpr std::array<double, 10> kIntervalBinEdges{0.5,  1.5,  2.5,  3.5,  5.5,
                                                          10.5, 15.5, 30.5, 60.5, 120.5};
inline constexpr std::size_t kIntervalBins = kIntervalBinEdges.size() + 1;
// "< 0.5 s", "1 s", "2 s", "3 s", "4-5 s", "6-10 s", ..., "> 120 s".
std::string_view Interval_bin_label(std::size_t bin);
std::size_t Interval_bin(double seconds);

// The verdicts of finding rows, in the order of the report's columns.
enum class TFindingVerdict : std::uint8_t { NOK, Unknown, MIS };
inline constexpr std::size_t kFindingVerdicts = 3;
// "NOK", "???", "MIS".
std::string_view Finding_verdict_text(TFindingVerdict v);

// A short name of why a frame could not be decrypted ("the tag does not
// match the given keys", ...).
std::string_view Decrypt_cause_text(TDecryptCause cause);

// One checked telegram as the session is fed it.
struct TSessionTelegram {
    std::string_view text;                  // as checked
    const TTelegramCheck* check = nullptr;  // required
    const TP1_parsed_data* data = nullptr;  // the power of the trend; may be null
    const TObisTables* tables = nullptr;    // the detail texts of findings; may be null
    std::span<const TAdvisory> advisories;  // all of the telegram's own
    // The computer's clock when the telegram's last bytes came: now on live
    // input, the recorded time when a recording is replayed, none for a
    // capture without times. Intervals and the meter clock's offset need it.
    std::optional<std::chrono::system_clock::time_point> received;
    std::int32_t mode = 0;  // the parsing mode it was checked in

    // A telegram as a check session checked it.
    static TSessionTelegram Of(
        std::string_view text, const TCheckSession& session, std::int32_t mode,
        std::span<const TAdvisory> advisories = {},
        std::optional<std::chrono::system_clock::time_point> received = std::nullopt) {
        return {text, &session.check, &session.data, &session.tables, advisories, received, mode};
    }
};

// A code's finding rows over the session (NOK, ???, MIS; a CRC row that is
// not OK as "CRC" with NOK). Their texts come from the first grid that
// showed one of them (a check with TTelegramCheck::fill_grid); until then
// texts_known is false.
struct TCodeFigures {
    std::string code;           // as TTelegramCheck::finding_codes names it
    std::int64_t findings = 0;  // as the totals count the code
    // By verdict. A finding whose verdict could not be told apart (NOK or
    // ???, before a grid showed the code) waits in unsplit until one does.
    std::array<std::int64_t, kFindingVerdicts> verdicts{};
    std::int64_t unsplit = 0;
    bool texts_known = false;
    // The verdict of its line findings (NOK or ???) once a grid showed it;
    // a code keeps it in a mode.
    std::optional<TFindingVerdict> line_verdict;
    // Its first finding row as the grid showed it, and the detail panel's
    // texts of its table row.
    std::string verdict;
    std::string line;    // the unparsed line (meter text)
    std::string remark;  // the remark column
    std::int32_t table_row = 0;
    // The detail panel's texts of that table row (TResultsGrid::CellClicked).
    std::string description, reference, attribute, class_id, value_format, value_unit;
};

// A line of the meter's identity as it came, the last one seen.
struct TIdentityLine {
    enum class TKind : std::uint8_t { Header, Equipment, Version, MBus };
    TKind kind = TKind::Header;
    std::string code;          // "" for the header line
    std::string text;          // the whole line (meter text), at most kSessionIdentityText bytes
    std::int64_t changes = 0;  // how often it came different from the time before
};

struct TSessionGap {
    std::int64_t telegram = 0;  // the telegram after the gap (its number in the session)
    std::chrono::system_clock::time_point received;
    double seconds = 0;
    double mean_before = 0;
};

// One telegram in the series for plots. NaN: not known.
struct TSessionPoint {
    std::int64_t telegram = 0;  // its number in the session, from 1
    double received = 0;        // seconds since 1970 UTC; NaN without a reception time
    double interval = 0;        // seconds since the telegram before
    bool crc_failed = false;
    std::int32_t findings = 0;  // NOK, ??? and MIS rows
    double clock_offset = 0;    // meter clock minus computer clock, seconds
    double power = 0;           // net power (1.7.0 minus 2.7.0), watts
};

// Minimum, maximum, mean and last of a series of numbers.
struct TRunningFigure {
    std::int64_t count = 0;
    double last = 0, min = 0, max = 0, sum = 0;
    void Add(double v);
    double mean() const { return count > 0 ? sum / static_cast<double>(count) : 0; }
};

class TSessionFigures {
  public:
    // Forgets everything: a new session (reading starts, "Reset counters").
    void Reset();

    // A checked telegram. Counts it in totals() (with the codes of its
    // findings) as the terminal checker's totals count it.
    void Add_telegram(const TSessionTelegram& t);
    // An encrypted frame that decrypted (its telegram comes through
    // Add_telegram), and one that could not be: counted in
    // totals().frames_failed, by cause (an empty list: cause not known).
    void Add_frame_decrypted();
    void Add_frame_failed(std::span<const TDecryptCause> causes = {});

    // --- Figures ---------------------------------------------------------
    const TSessionTotals& totals() const { return totals_; }
    // Telegrams and frames received; checked: the telegrams checked.
    std::int64_t received() const { return totals_.telegrams + totals_.frames_failed; }
    std::int64_t checked() const { return totals_.telegrams; }
    // The codes with findings, most findings first, then by code.
    std::vector<const TCodeFigures*> Codes_by_findings() const;
    const std::vector<TCodeFigures>& codes() const { return codes_; }
    // Findings of codes beyond kSessionMaxCodes.
    std::int64_t other_code_findings() const { return other_code_findings_; }
    // A code with findings came whose texts no grid has shown yet: a caller
    // whose check does not fill the grid (the terminal checker's summary)
    // may fill it for the next telegram.
    bool Wants_rows() const { return wants_rows_; }
    // The telegram last given to Add_telegram, checked once more with the
    // grid filled: the texts of its findings are taken from the grid when
    // it gives the same finding codes; nothing is counted.
    void Learn_texts(const TSessionTelegram& t);
    // Mandatory codes reported missing, by code, how often.
    const std::map<std::string, std::int64_t, std::less<>>& missing() const { return missing_; }
    std::vector<std::pair<std::string, std::int64_t>> Missing_by_count() const;
    // Advisories by kind (TAdvisoryKind as index).
    const std::array<std::int64_t, kAdvisoryKindCount>& advisories_by_kind() const { return advisory_kinds_; }
    std::int64_t frames_decrypted() const { return frames_decrypted_; }
    // Failed frames by cause; index kDecryptCauses: cause not known.
    static constexpr std::size_t kDecryptCauses = 10;
    const std::array<std::int64_t, kDecryptCauses + 1>& decrypt_failures() const {
        return decrypt_causes_;
    }
    // The meter's identity, in the order first seen.
    const std::vector<TIdentityLine>& identity() const { return identity_; }
    // The first and last meter time stamps (0-0:1.0.0) as they came, e.g.
    // "231216120000W"; empty when none came.
    const std::string& first_meter_time() const { return first_meter_time_; }
    const std::string& last_meter_time() const { return last_meter_time_; }
    // Reception intervals in seconds (telegrams with a reception time).
    const TRunningFigure& intervals() const { return intervals_; }
    const std::array<std::int64_t, kIntervalBins>& interval_histogram() const { return histogram_; }
    std::optional<std::chrono::system_clock::time_point> first_received() const {
        return first_received_;
    }
    std::optional<std::chrono::system_clock::time_point> last_received() const {
        return last_received_;
    }
    // Gaps, oldest first (the last kSessionMaxGaps), and how many there were.
    std::vector<TSessionGap> Gaps() const;
    std::int64_t gap_count() const { return gap_count_; }
    // The meter clock minus the computer's clock, in seconds, over the
    // telegrams with a meter time and a reception time.
    const TRunningFigure& clock_offset() const { return clock_offset_; }
    // Net power in watts over the telegrams that carried 1-0:1.7.0.
    const TRunningFigure& power() const { return power_; }
    // The per-telegram series, oldest first (the last kSessionSeriesPoints).
    std::vector<TSessionPoint> Series() const;
    // The last telegram as checked, and the mode it was checked in.
    const std::string& last_telegram() const { return last_telegram_; }
    std::int32_t last_mode() const { return last_mode_; }

  private:
    void Count_findings(const TSessionTelegram& t);
    // Takes the texts of the telegram's finding rows from the grid.
    void Learn_rows(const TSessionTelegram& t);
    // Whether a code among the telegram's findings has no texts yet.
    bool Texts_wanted() const;
    TCodeFigures* Code(std::string_view code);
    // The identity lines; whether 1-0:1.7.0 came; the meter time stamp.
    void Read_lines(const TSessionTelegram& t, bool& has_power, std::string_view& stamp);
    void Note_identity(TIdentityLine::TKind kind, std::string_view code, std::string_view line);
    void Add_gap(const TSessionGap& gap);

    TSessionTotals totals_;
    std::vector<TCodeFigures> codes_;
    std::map<std::string, std::size_t, std::less<>> code_index_;
    std::int64_t other_code_findings_ = 0;
    bool wants_rows_ = false;
    // The places in codes_ of the last telegram's findings, by their place
    // among its finding codes (-1: beyond the bound), tried first.
    std::vector<std::int32_t> recent_codes_;
    // The places in codes_ of the findings of the telegram at hand (-1:
    // none), by their place among its finding codes.
    std::vector<std::int32_t> figures_;
    // The identity, stamp and power lines of the last telegram by place,
    // with the text of each: the same text at the same place has the same
    // role and notes nothing new.
    enum class TLineRole : std::uint8_t { Other, Identity, Stamp, Power };
    struct TLinePlace {
        std::string text;
        TLineRole role = TLineRole::Other;
    };
    std::vector<TLinePlace> places_;

    std::map<std::string, std::int64_t, std::less<>> missing_;
    std::array<std::int64_t, kAdvisoryKindCount> advisory_kinds_{};
    std::int64_t frames_decrypted_ = 0;
    std::array<std::int64_t, kDecryptCauses + 1> decrypt_causes_{};
    std::vector<TIdentityLine> identity_;
    std::string first_meter_time_, last_meter_time_;

    TRunningFigure intervals_;
    std::array<std::int64_t, kIntervalBins> histogram_{};
    std::optional<std::chrono::system_clock::time_point> first_received_, last_received_;
    std::vector<TSessionGap> gaps_;  // a ring
    std::size_t gaps_next_ = 0;
    std::int64_t gap_count_ = 0;
    TRunningFigure clock_offset_;
    TRunningFigure power_;

    std::vector<TSessionPoint> series_;  // a ring
    std::size_t series_next_ = 0;

    std::string last_telegram_;
    std::int32_t last_mode_ = 0;
};
