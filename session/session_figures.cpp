/*
 * Gathers per-session statistics from each checked telegram: totals, per-code findings split by
 * verdict, missing codes, identity lines, reception intervals with a histogram and gaps, the meter
 * clock's offset, net power, and a series of points for plots. Add_telegram is the entry point: it
 * updates the totals, maps finding codes to entries of codes_ in Count_findings, reads the lines,
 * then builds one TSessionPoint. The texts of findings come from grid rows through Learn_rows,
 * either at once when the check filled the grid or later through Learn_texts. Learn_texts relies
 * on figures_ as the last Count_findings left it. Gaps and the series are rings whose next index
 * also marks the oldest entry.
 */
#include "session/session_figures.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/numbers.h"
#include "common/text.h"
#include "common/zone_rules.h"
#include "protocol/protocol_catalogue.h"

namespace {

// Marks the point fields that are not known for a telegram.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

constexpr std::array<std::string_view, kIntervalBins> kBinLabels{
    "< 0.5 s", "1 s",     "2 s",     "3 s",      "4-5 s",  "6-10 s",
    "11-15 s", "16-30 s", "31-60 s", "61-120 s", "> 120 s"};

// Indexed by the values of TFindingVerdict: NOK, Unknown, MIS.
constexpr std::array<std::string_view, kFindingVerdicts> kVerdictTexts{"NOK", "???", "MIS"};

// Counts whole and fractional seconds since system_clock's epoch, which is 1970 UTC.
double Seconds_of(std::chrono::system_clock::time_point t) {
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

// Reads the two decimal digits at at and at+1; callers must already have checked that both are
// digits.
int Two(std::string_view s, std::size_t at) {
    return (s[at] - '0') * 10 + (s[at + 1] - '0');
}

// The meter time "YYMMDDhhmmssX" in seconds since 1970 UTC, its season
// letter giving the country's summer or winter offset; none for a text that
// is no time.
std::optional<double> Meter_utc(std::string_view stamp, std::int32_t mode) {
    // A stamp such as "231216120000W" has 13 characters: twelve digits and then the season letter.
    if (stamp.size() != 13) return std::nullopt;
    for (std::size_t i = 0; i < 12; ++i)
        if (stamp[i] < '0' || stamp[i] > '9') return std::nullopt;
    const int month = Two(stamp, 2), day = Two(stamp, 4);
    const int hour = Two(stamp, 6), minute = Two(stamp, 8), second = Two(stamp, 10);
    // Each field is checked only against its own range, so a day up to 31 passes in any month.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    // A mode outside kModes falls back to the NL zone.
    const cc_country_type cc =
        mode >= 0 && mode < kModeCount ? kModes[static_cast<std::size_t>(mode)].CC : NL;
    const TCountryZone& zone = kCountryZones[cc];
    // Only 'S' picks the summer offset; 'W' and any other letter take the winter offset.
    const std::int32_t offset = stamp[12] == 'S' ? zone.Summer_offset : zone.Winter_offset;
    // The year is 2000 plus the two digits; subtracting the zone's offset turns the local seconds
    // into UTC.
    const std::int64_t local = Zone_days_from_civil(2000 + Two(stamp, 0), month, day) * 86400 +
                               hour * 3600 + minute * 60 + second;
    return static_cast<double>(local - offset);
}

// The identity lines by the end of their code.
struct TIdentityCode {
    std::string_view suffix;
    TIdentityLine::TKind kind;
    bool mbus_channel;  // only on channels 1 to 4 (0-n:..)
};
// Read_lines tries these entries in order and takes the first whose suffix ends the code.
constexpr std::array<TIdentityCode, 6> kIdentityCodes{{
    {":96.1.1", TIdentityLine::TKind::Equipment, false},
    {":42.0.0", TIdentityLine::TKind::Equipment, false},
    {":0.2.8", TIdentityLine::TKind::Version, false},
    {":96.1.4", TIdentityLine::TKind::Version, false},
    {":24.1.0", TIdentityLine::TKind::MBus, true},
    {":96.1.0", TIdentityLine::TKind::MBus, true},
}};

}  // namespace

std::string_view Interval_bin_label(std::size_t bin) {
    // A bin past the last one gives an empty view.
    return bin < kBinLabels.size() ? kBinLabels[bin] : std::string_view();
}

// Returns the first bin whose upper edge exceeds seconds: 2.0 s passes 0.5 and 1.5 and stops at
// 2.5, giving bin 2 ("2 s"). 200 s passes every edge and gives bin 10 ("> 120 s"), and so does
// NaN, since every comparison with it is false.
std::size_t Interval_bin(double seconds) {
    for (std::size_t i = 0; i < kIntervalBinEdges.size(); ++i)
        if (seconds < kIntervalBinEdges[i]) return i;
    return kIntervalBinEdges.size();
}

std::string_view Finding_verdict_text(TFindingVerdict v) {
    // No range check: v must be one of the three verdicts.
    return kVerdictTexts[static_cast<std::size_t>(v)];
}

std::string_view Decrypt_cause_text(TDecryptCause cause) {
    switch (cause) {
        case TDecryptCause::FrameTooShort:
            return "frame too short";
        case TDecryptCause::LengthOutOfRange:
            return "length field out of range";
        case TDecryptCause::FrameCut:
            return "frame cut";
        case TDecryptCause::TagMatchesGivenKeys:
            return "tag matches the given keys";
        case TDecryptCause::PublicLuxAk:
            return "authenticates with the public Luxembourg authentication key";
        case TDecryptCause::LuxmeteringFixedAk:
            return "authenticates with the fixed Luxmetering key";
        case TDecryptCause::KeysSwapped:
            return "authenticates with the keys swapped";
        case TDecryptCause::NoAad:
            return "authenticates only without additional authenticated data";
        case TDecryptCause::TagMismatch:
            return "the tag does not match the given keys";
        case TDecryptCause::CounterNotIncreased:
            return "the frame counter did not increase";
    }
    // Reached only for a value that none of the cases name.
    return "cause not known";
}

void TRunningFigure::Add(double v) {
    // The first value sets both min and max, whatever the zero defaults hold.
    if (count == 0 || v < min) min = v;
    if (count == 0 || v > max) max = v;
    last = v;
    sum += v;
    ++count;
}

void TSessionFigures::Reset() {
    *this = TSessionFigures();
}

void TSessionFigures::Add_frame_decrypted() {
    ++frames_decrypted_;
}

void TSessionFigures::Add_frame_failed(std::span<const TDecryptCause> causes) {
    ++totals_.frames_failed;
    // A failure with no causes lands in the extra "not known" slot.
    if (causes.empty()) ++decrypt_causes_[kDecryptCauses];
    // Each cause gets its own count, so a frame with two causes adds to two slots but to
    // frames_failed only once. An index past the known causes goes to the "not known" slot.
    for (TDecryptCause c : causes) {
        const auto i = static_cast<std::size_t>(c);
        ++decrypt_causes_[i < kDecryptCauses ? i : kDecryptCauses];
    }
}

// Finds or adds the code's entry, and returns null once kSessionMaxCodes codes are stored. Callers
// keep an index rather than the pointer, since a later emplace_back may reallocate codes_.
TCodeFigures* TSessionFigures::Code(std::string_view code) {
    const auto it = code_index_.find(code);
    if (it != code_index_.end()) return &codes_[it->second];
    if (codes_.size() >= kSessionMaxCodes) return nullptr;
    code_index_.emplace(std::string(code), codes_.size());
    codes_.emplace_back().code.assign(code);
    return &codes_.back();
}

bool TSessionFigures::Texts_wanted() const {
    // Entries of -1, codes beyond the bound, are passed over.
    for (std::int32_t i : figures_)
        if (i >= 0 && !codes_[static_cast<std::size_t>(i)].texts_known) return true;
    return false;
}

void TSessionFigures::Learn_texts(const TSessionTelegram& t) {
    const std::vector<std::string_view>& codes = t.check->finding_codes();
    // Gives up when the check did not fill the grid or its finding codes differ in number or in
    // any place from those last counted. This way texts are never taken from a different telegram.
    if (!t.check->fill_grid || codes.size() != figures_.size()) return;
    for (std::size_t i = 0; i < codes.size(); ++i)
        if (figures_[i] >= 0 && codes_[static_cast<std::size_t>(figures_[i])].code != codes[i])
            return;
    Learn_rows(t);
    wants_rows_ = Texts_wanted();
}

// Pairs the k-th finding row of the grid with figures_[k]. Learning happens once per code, from
// the first grid row that shows it.
void TSessionFigures::Learn_rows(const TSessionTelegram& t) {
    const TTelegramCheck& check = *t.check;
    const TResultsGrid& grid = check.grid();
    // The finding rows come in the order of the finding codes.
    std::size_t k = 0;
    for (std::int32_t row = 1; row <= check.filled_rows && k < figures_.size(); ++row) {
        const auto* cells = grid.RowCells(row);
        if (!cells) break;
        const std::string_view verdict = (*cells)[1];
        // Only the finding verdicts take a place. A failed CRC row shows "NOK" and so takes one,
        // matching its place among the finding codes.
        if (verdict != "NOK" && verdict != "???" && verdict != "MIS") continue;
        const std::int32_t at = figures_[k++];
        if (at < 0 || codes_[static_cast<std::size_t>(at)].texts_known) continue;
        TCodeFigures& f = codes_[static_cast<std::size_t>(at)];
        f.texts_known = true;
        f.verdict = verdict;
        f.line = (*cells)[2];
        f.remark = (*cells)[8];
        // A line finding (neither MIS nor the CRC row) fixes the code's line verdict. The findings
        // that waited in unsplit are then moved to it.
        if (verdict != "MIS" && (*cells)[4] != "CRC") {
            f.line_verdict = verdict == "NOK" ? TFindingVerdict::NOK : TFindingVerdict::Unknown;
            f.verdicts[static_cast<std::size_t>(*f.line_verdict)] += f.unsplit;
            f.unsplit = 0;
        }
        // The row-number column gives the table row whose detail texts are copied when tables are
        // at hand.
        f.table_row = StrToInt((*cells)[kColumnRowNumber]);
        if (t.tables && f.table_row > 0 && f.table_row <= Max_OBIS_elements) {
            const T_OBIS_information& info = t.tables->DSMR_info_table[f.table_row];
            f.description = info.description;
            f.reference = info.obis_ref.str();
            f.attribute = info.attribute.str();
            f.class_id = info.class_ID.str();
            f.value_format = info.value_format.str();
            f.value_unit = info.value_unit.str();
        }
    }
}

void TSessionFigures::Count_findings(const TSessionTelegram& t) {
    const TTelegramCheck& check = *t.check;
    const TCheckCounts& c = check.counts;
    const std::vector<std::string_view>& codes = check.finding_codes();
    // Line findings first, then the CRC row's, then the missing rows'.
    const auto n = codes.size();
    // Clamped to 0 through n. For example, n=5, mis=2 and a failed CRC give crc_at=2, MIS at
    // places 3 and 4, and lines at 0 and 1. With the CRC OK, or with all codes MIS, crc_at is n,
    // which no place reaches.
    const auto mis = std::min<std::size_t>(static_cast<std::size_t>(std::max(c.mis, 0)), n);
    const std::size_t crc_at = check.crc_ok || n == mis ? n : n - mis - 1;
    // Only grows, so places beyond this telegram keep what earlier, longer ones left there.
    if (recent_codes_.size() < n) recent_codes_.resize(n, -1);
    figures_.assign(n, -1);
    bool unknown_texts = false;
    for (std::size_t i = 0; i < n; ++i) {
        // A meter's findings mostly come back in the same order: the code in
        // this place last time is tried first.
        std::int32_t& recent = recent_codes_[i];
        // A cache miss looks the code up, or adds it, and stores its index, or -1 beyond the
        // bound.
        if (recent < 0 || codes_[static_cast<std::size_t>(recent)].code != codes[i]) {
            const TCodeFigures* f = Code(codes[i]);
            recent = f ? static_cast<std::int32_t>(f - codes_.data()) : -1;
        }
        figures_[i] = recent;
        // Missing codes are counted even when the code has no entry in codes_, up to
        // kSessionMaxCodes distinct codes.
        if (i >= n - mis) {
            const auto it = missing_.find(codes[i]);
            if (it != missing_.end()) {
                ++it->second;
            } else if (missing_.size() < kSessionMaxCodes) {
                missing_.emplace(std::string(codes[i]), 1);
            }
        }
        // Codes beyond the bound are still counted, but only as a total.
        if (recent < 0) {
            ++other_code_findings_;
            continue;
        }
        TCodeFigures& f = codes_[static_cast<std::size_t>(recent)];
        ++f.findings;
        unknown_texts = unknown_texts || !f.texts_known;
        std::optional<TFindingVerdict> v;
        if (i >= n - mis) {
            v = TFindingVerdict::MIS;
        } else if (i == crc_at) {
            v = TFindingVerdict::NOK;
        } else if (f.line_verdict) {
            v = f.line_verdict;
        } else if (c.unknown == 0) {
            v = TFindingVerdict::NOK;
        } else if (c.nok == 0) {
            v = TFindingVerdict::Unknown;
        }
        if (v) {
            ++f.verdicts[static_cast<std::size_t>(*v)];
        } else {
            ++f.unsplit;
        }
    }
    // With the grid filled, the texts can be read now. Otherwise wants_rows_ tells the caller to
    // fill it for a later telegram.
    if (unknown_texts && check.fill_grid) Learn_rows(t);
    if (unknown_texts) wants_rows_ = Texts_wanted();
}

void TSessionFigures::Note_identity(TIdentityLine::TKind kind, std::string_view code,
                                    std::string_view line) {
    // The line is cut before comparing, so a change beyond kSessionIdentityText bytes is not
    // counted.
    line = line.substr(0, kSessionIdentityText);
    for (TIdentityLine& l : identity_) {
        if (l.kind != kind || l.code != code) continue;
        if (l.text != line) {
            l.text.assign(line);
            ++l.changes;
        }
        return;
    }
    // New identities are dropped once the list is full. Known ones still update.
    if (identity_.size() >= kSessionMaxIdentity) return;
    identity_.push_back({kind, std::string(code), std::string(line), 0});
}

void TSessionFigures::Read_lines(const TSessionTelegram& t, bool& has_power,
                                 std::string_view& stamp) {
    const std::vector<std::string_view>& lines = t.check->lines();
    if (places_.size() < lines.size()) places_.resize(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        TLinePlace& place = places_[i];
        // The same line as last time at this place: the same identity line,
        // or none.
        if (place.role != TLineRole::Stamp && Same_text(lines[i], place.text)) {
            has_power = has_power || place.role == TLineRole::Power;
            continue;
        }
        place.text.assign(lines[i]);
        place.role = TLineRole::Other;
        std::string_view line = lines[i];
        // The trailing CR is stripped from the parsed view, while place.text keeps the line as it
        // came.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        if (line[0] == '/') {
            place.role = TLineRole::Identity;
            Note_identity(TIdentityLine::TKind::Header, {}, line);
            continue;
        }
        const std::size_t open = line.find('(');
        // A code must have at least 7 characters before its "(".
        if (open == std::string_view::npos || open < 7) continue;
        const std::string_view code = line.substr(0, open);
        if (code == "0-0:1.0.0") {
            place.role = TLineRole::Stamp;
            const std::size_t close = line.find(')', open);
            // Only the first stamp line of a telegram is taken.
            if (close != std::string_view::npos && stamp.empty())
                stamp = line.substr(open + 1, close - open - 1);
            continue;
        }
        if (code == "1-0:1.7.0") {
            place.role = TLineRole::Power;
            has_power = true;
            continue;
        }
        for (const TIdentityCode& c : kIdentityCodes) {
            if (!code.ends_with(c.suffix)) continue;
            // The code is on an M-Bus channel when it starts with "0-1" to "0-4".
            const bool channel = code.size() > 2 && code[0] == '0' && code[1] == '-' &&
                                 code[2] >= '1' && code[2] <= '4';
            // A suffix that matches but sits on the wrong kind of channel ends the search for this
            // line.
            if (c.mbus_channel != channel) break;
            place.role = TLineRole::Identity;
            Note_identity(c.kind, code, line);
            break;
        }
    }
    if (stamp.empty()) return;
    // Stored at most 32 characters long.
    stamp = stamp.substr(0, 32);
    if (first_meter_time_.empty()) first_meter_time_.assign(stamp);
    if (last_meter_time_ != stamp) last_meter_time_.assign(stamp);
}

void TSessionFigures::Add_gap(const TSessionGap& gap) {
    // Every gap is counted, but only the last kSessionMaxGaps are kept. Once the ring is full, the
    // oldest one at gaps_next_ is overwritten.
    ++gap_count_;
    if (gaps_.size() < kSessionMaxGaps) {
        gaps_.push_back(gap);
        return;
    }
    gaps_[gaps_next_] = gap;
    gaps_next_ = (gaps_next_ + 1) % kSessionMaxGaps;
}

void TSessionFigures::Add_telegram(const TSessionTelegram& t) {
    const TTelegramCheck& check = *t.check;
    // The totals are updated first. The point's telegram number and any gap take totals_.telegrams
    // as it stands afterwards.
    totals_.Add(check, t.advisories.size());
    const TCheckCounts& c = check.counts;
    const bool findings = !check.crc_ok || c.nok > 0 || c.unknown > 0 || c.mis > 0;
    if (findings) totals_.Add_finding_codes(check);

    for (const TAdvisory& a : t.advisories) {
        const auto k = static_cast<std::size_t>(a.Kind);
        if (k < advisory_kinds_.size()) ++advisory_kinds_[k];
    }
    if (findings) Count_findings(t);

    bool has_power = false;
    std::string_view stamp;
    Read_lines(t, has_power, stamp);

    TSessionPoint p;
    p.telegram = totals_.telegrams;
    p.received = kNaN;
    p.interval = kNaN;
    p.clock_offset = kNaN;
    p.power = kNaN;
    p.crc_failed = !check.crc_ok;
    p.findings = c.nok + c.unknown + c.mis;
    if (t.received) {
        p.received = Seconds_of(*t.received);
        if (last_received_) {
            const double interval =
                std::chrono::duration<double>(*t.received - *last_received_).count();
            p.interval = interval;
            // The gap test uses the mean of the earlier intervals, before this one is added. After
            // at least 3 intervals with a mean of 1.0 s, a 2.5 s interval exceeds 2.0 s and is a
            // gap.
            if (intervals_.count >= kGapMinIntervals && interval > kGapFactor * intervals_.mean())
                Add_gap({totals_.telegrams, *t.received, interval, intervals_.mean()});
            intervals_.Add(interval);
            ++histogram_[Interval_bin(interval)];
        } else {
            // The first telegram with a reception time has no interval.
            first_received_ = t.received;
        }
        last_received_ = t.received;
        // Needs a stamp that parses as a meter time. A positive offset means the meter clock is
        // ahead.
        if (const auto meter = Meter_utc(stamp, t.mode)) {
            p.clock_offset = *meter - p.received;
            clock_offset_.Add(p.clock_offset);
        }
    }
    if (has_power && t.data) {
        // Import minus export, scaled by 1000 for watts.
        p.power = (t.data->p_plus__1_7_0 - t.data->p_minus__2_7_0).ToDouble() * 1000.0;
        power_.Add(p.power);
    }
    // Fills up to kSessionSeriesPoints, then overwrites the oldest point at series_next_.
    if (series_.size() < kSessionSeriesPoints) {
        series_.push_back(p);
    } else {
        series_[series_next_] = p;
        series_next_ = (series_next_ + 1) % kSessionSeriesPoints;
    }
    last_telegram_.assign(t.text);
    last_mode_ = t.mode;
}

std::vector<const TCodeFigures*> TSessionFigures::Codes_by_findings() const {
    std::vector<const TCodeFigures*> v;
    v.reserve(codes_.size());
    for (const TCodeFigures& f : codes_) v.push_back(&f);
    // Pointers into codes_, valid until codes_ next grows.
    std::sort(v.begin(), v.end(), [](const TCodeFigures* a, const TCodeFigures* b) {
        if (a->findings != b->findings) return a->findings > b->findings;
        return a->code < b->code;
    });
    return v;
}

std::vector<std::pair<std::string, std::int64_t>> TSessionFigures::Missing_by_count() const {
    std::vector<std::pair<std::string, std::int64_t>> v(missing_.begin(), missing_.end());
    // A stable sort keeps the map's code order among equal counts.
    std::stable_sort(v.begin(), v.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    return v;
}

std::vector<TSessionGap> TSessionFigures::Gaps() const {
    // Before the ring is full, gaps_next_ is 0 and the copy is in push order. After that,
    // gaps_next_ marks the oldest gap, so the two halves are joined oldest first.
    std::vector<TSessionGap> v(gaps_.begin() + static_cast<std::ptrdiff_t>(gaps_next_),
                               gaps_.end());
    v.insert(v.end(), gaps_.begin(), gaps_.begin() + static_cast<std::ptrdiff_t>(gaps_next_));
    return v;
}

std::vector<TSessionPoint> TSessionFigures::Series() const {
    // Unrolls the ring the same way as Gaps.
    std::vector<TSessionPoint> v(series_.begin() + static_cast<std::ptrdiff_t>(series_next_),
                                 series_.end());
    v.insert(v.end(), series_.begin(), series_.begin() + static_cast<std::ptrdiff_t>(series_next_));
    return v;
}
