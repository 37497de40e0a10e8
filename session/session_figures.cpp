#include "session/session_figures.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/zone_rules.h"
#include "protocol/protocol_catalogue.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

constexpr std::array<std::string_view, kIntervalBins> kBinLabels{
    "< 0.5 s", "1 s",      "2 s",       "3 s",       "4-5 s",  "6-10 s",
    "11-15 s", "16-30 s",  "31-60 s",   "61-120 s",  "> 120 s"};

constexpr std::array<std::string_view, kRowVerdicts> kVerdictTexts{"OK",  "PAR", "NOK",
                                                                   "SUP", "???", "MIS"};

// The verdict of a grid row; kRowVerdicts for any other text (the CRC row's
// "NOK" counts as NOK).
std::uint8_t Verdict_of(std::string_view v) {
    for (std::size_t i = 0; i < kVerdictTexts.size(); ++i)
        if (v == kVerdictTexts[i]) return static_cast<std::uint8_t>(i);
    return static_cast<std::uint8_t>(kRowVerdicts);
}

bool Is_finding(std::uint8_t verdict) {
    return verdict == static_cast<std::uint8_t>(TRowVerdict::NOK) ||
           verdict == static_cast<std::uint8_t>(TRowVerdict::Unknown) ||
           verdict == static_cast<std::uint8_t>(TRowVerdict::MIS);
}

// The code a grid row is about, as TTelegramCheck names its findings: the
// code column, else the reference code without ".255", else the line's text
// before its first "(" (at most 32 characters).
std::string_view Row_code(const std::array<std::string, kGridColumns>& cells) {
    const std::string_view shown = cells[4];
    if (!shown.empty() && shown != "Unknown") return shown;
    std::string_view reference = cells[3];
    if (!reference.empty() && reference != "unknown") {
        if (reference.ends_with(".255")) reference.remove_suffix(4);
        return reference;
    }
    const std::string_view line = cells[2];
    return line.substr(0, std::min<std::size_t>(line.find('('), 32));
}

double Seconds_of(std::chrono::system_clock::time_point t) {
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

int Two(std::string_view s, std::size_t at) {
    return (s[at] - '0') * 10 + (s[at + 1] - '0');
}

// The meter time "YYMMDDhhmmssX" in seconds since 1970 UTC, its season
// letter giving the country's summer or winter offset; none for a text that
// is no time.
std::optional<double> Meter_utc(std::string_view stamp, std::int32_t mode) {
    if (stamp.size() != 13) return std::nullopt;
    for (std::size_t i = 0; i < 12; ++i)
        if (stamp[i] < '0' || stamp[i] > '9') return std::nullopt;
    const int month = Two(stamp, 2), day = Two(stamp, 4);
    const int hour = Two(stamp, 6), minute = Two(stamp, 8), second = Two(stamp, 10);
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    const cc_country_type cc =
        mode >= 0 && mode < kModeCount ? kModes[static_cast<std::size_t>(mode)].CC : NL;
    const TCountryZone& zone = kCountryZones[cc];
    const std::int32_t offset = stamp[12] == 'S' ? zone.Summer_offset : zone.Winter_offset;
    const std::int64_t local =
        Zone_days_from_civil(2000 + Two(stamp, 0), month, day) * 86400 + hour * 3600 +
        minute * 60 + second;
    return static_cast<double>(local - offset);
}

// The identity lines by the end of their code.
struct TIdentityCode {
    std::string_view suffix;
    TIdentityLine::TKind kind;
    bool mbus_channel;  // only on channels 1 to 4 (0-n:..)
};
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
    return bin < kBinLabels.size() ? kBinLabels[bin] : std::string_view();
}

std::size_t Interval_bin(double seconds) {
    for (std::size_t i = 0; i < kIntervalBinEdges.size(); ++i)
        if (seconds < kIntervalBinEdges[i]) return i;
    return kIntervalBinEdges.size();
}

std::string_view Row_verdict_text(TRowVerdict v) {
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
    return "cause not known";
}

void TRunningFigure::Add(double v) {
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
    if (causes.empty()) ++decrypt_causes_[kDecryptCauses];
    for (TDecryptCause c : causes) {
        const auto i = static_cast<std::size_t>(c);
        ++decrypt_causes_[i < kDecryptCauses ? i : kDecryptCauses];
    }
}

TCodeFigures* TSessionFigures::Code(std::string_view code) {
    const auto it = code_index_.find(code);
    if (it != code_index_.end()) return &codes_[it->second];
    if (codes_.size() >= kSessionMaxCodes) return nullptr;
    code_index_.emplace(std::string(code), codes_.size());
    codes_.emplace_back().code.assign(code);
    return &codes_.back();
}

void TSessionFigures::Count_row(std::size_t place,
                                const std::array<std::string, kGridColumns>& cells,
                                const TObisTables* tables) {
    TRowMemo& memo = rows_[place];
    const std::string_view code = Row_code(cells);
    TCodeFigures* f = nullptr;
    if (memo.code >= 0 && codes_[static_cast<std::size_t>(memo.code)].code == code) {
        f = &codes_[static_cast<std::size_t>(memo.code)];
    } else {
        f = Code(code);
        memo.code = f ? static_cast<std::int32_t>(f - codes_.data()) : -1;
    }
    memo.verdict = Verdict_of(cells[1]);
    if (!f) {
        ++other_code_rows_;
        return;
    }
    if (memo.verdict < kRowVerdicts) ++f->verdicts[memo.verdict];
    if (!Is_finding(memo.verdict)) return;
    ++f->findings;
    // The finding's texts, as the grid and the detail panel show them.
    f->verdict = cells[1];
    f->line = cells[2];
    f->remark = cells[8];
    const std::int32_t table_row = StrToInt(cells[kColumnRowNumber]);
    if (tables && (table_row != f->table_row || f->description.empty()) && table_row > 0 &&
        table_row <= Max_OBIS_elements) {
        const T_OBIS_information& info = tables->DSMR_info_table[table_row];
        f->description = info.description;
        f->reference = info.obis_ref.str();
        f->attribute = info.attribute.str();
        f->class_id = info.class_ID.str();
        f->value_format = info.value_format.str();
        f->value_unit = info.value_unit.str();
    }
    f->table_row = table_row;
}

void TSessionFigures::Count_rows(const TSessionTelegram& t) {
    const TTelegramCheck& check = *t.check;
    const TResultsGrid& grid = check.grid();
    const auto rows = static_cast<std::size_t>(std::max(check.filled_rows, 0));
    if (grid.Identity() != grid_identity_) {
        grid_identity_ = grid.Identity();
        rows_.assign(rows_.size(), TRowMemo{});
    }
    if (rows_.size() < rows) rows_.resize(rows);
    for (std::size_t i = 0; i < rows; ++i) {
        const auto row = static_cast<std::int32_t>(i + 1);
        const std::uint64_t stamp = grid.RowStamp(row);
        TRowMemo& memo = rows_[i];
        // A row the grid has not written since holds what it gave last time.
        if (stamp != 0 && stamp == memo.stamp && memo.verdict != 255) {
            if (memo.code < 0) {
                ++other_code_rows_;
                continue;
            }
            TCodeFigures& f = codes_[static_cast<std::size_t>(memo.code)];
            if (memo.verdict < kRowVerdicts) ++f.verdicts[memo.verdict];
            if (Is_finding(memo.verdict)) ++f.findings;
            continue;
        }
        memo.stamp = stamp;
        const auto* cells = grid.RowCells(row);
        if (cells) Count_row(i, *cells, t.tables);
    }
}

void TSessionFigures::Note_identity(TIdentityLine::TKind kind, std::string_view code,
                                    std::string_view line) {
    line = line.substr(0, kSessionIdentityText);
    for (TIdentityLine& l : identity_) {
        if (l.kind != kind || l.code != code) continue;
        if (l.text != line) {
            l.text.assign(line);
            ++l.changes;
        }
        return;
    }
    if (identity_.size() >= kSessionMaxIdentity) return;
    identity_.push_back({kind, std::string(code), std::string(line), 0});
}

void TSessionFigures::Read_lines(const TSessionTelegram& t, bool& has_power,
                                 std::string_view& stamp) {
    for (std::string_view line : t.check->lines()) {
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        if (line[0] == '/') {
            Note_identity(TIdentityLine::TKind::Header, {}, line);
            continue;
        }
        const std::size_t open = line.find('(');
        if (open == std::string_view::npos || open < 7) continue;
        const std::string_view code = line.substr(0, open);
        // Codes such as "0-0:1.0.0" and "1-0:1.7.0": the group after ":".
        if (code == "0-0:1.0.0") {
            const std::size_t close = line.find(')', open);
            if (close != std::string_view::npos && stamp.empty())
                stamp = line.substr(open + 1, close - open - 1);
            continue;
        }
        if (code == "1-0:1.7.0") {
            has_power = true;
            continue;
        }
        for (const TIdentityCode& c : kIdentityCodes) {
            if (!code.ends_with(c.suffix)) continue;
            const bool channel = code.size() > 2 && code[0] == '0' && code[1] == '-' &&
                                 code[2] >= '1' && code[2] <= '4';
            if (c.mbus_channel != channel) break;
            Note_identity(c.kind, code, line);
            break;
        }
    }
    if (stamp.empty()) return;
    stamp = stamp.substr(0, 32);
    if (first_meter_time_.empty()) first_meter_time_.assign(stamp);
    if (last_meter_time_ != stamp) last_meter_time_.assign(stamp);
}

void TSessionFigures::Add_gap(const TSessionGap& gap) {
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
    totals_.Add(check, t.advisories.size());
    const TCheckCounts& c = check.counts;
    const bool findings = !check.crc_ok || c.nok > 0 || c.unknown > 0 || c.mis > 0;
    if (findings) totals_.Add_finding_codes(check);

    for (const TAdvisory& a : t.advisories) {
        const auto k = static_cast<std::size_t>(a.Kind);
        if (k < advisory_kinds_.size()) ++advisory_kinds_[k];
    }
    // The missing rows are the last rows, so their codes are the last
    // finding codes.
    const std::vector<std::string_view>& codes = check.finding_codes();
    const auto mis = std::min<std::size_t>(static_cast<std::size_t>(std::max(c.mis, 0)),
                                           codes.size());
    for (std::size_t i = codes.size() - mis; i < codes.size(); ++i) {
        const auto it = missing_.find(codes[i]);
        if (it != missing_.end()) {
            ++it->second;
        } else if (missing_.size() < kSessionMaxCodes) {
            missing_.emplace(std::string(codes[i]), 1);
        }
    }
    if (check.fill_grid) {
        Count_rows(t);
    } else {
        for (std::size_t i = codes.size() - mis; i < codes.size(); ++i) {
            if (TCodeFigures* f = Code(codes[i])) {
                ++f->verdicts[static_cast<std::size_t>(TRowVerdict::MIS)];
                ++f->findings;
                f->verdict = "MIS";
            } else {
                ++other_code_rows_;
            }
        }
    }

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
            if (intervals_.count >= kGapMinIntervals && interval > kGapFactor * intervals_.mean())
                Add_gap({totals_.telegrams, *t.received, interval, intervals_.mean()});
            intervals_.Add(interval);
            ++histogram_[Interval_bin(interval)];
        } else {
            first_received_ = t.received;
        }
        last_received_ = t.received;
        if (const auto meter = Meter_utc(stamp, t.mode)) {
            p.clock_offset = *meter - p.received;
            clock_offset_.Add(p.clock_offset);
        }
    }
    if (has_power && t.data) {
        p.power = (t.data->p_plus__1_7_0 - t.data->p_minus__2_7_0).ToDouble() * 1000.0;
        power_.Add(p.power);
    }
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
    std::sort(v.begin(), v.end(), [](const TCodeFigures* a, const TCodeFigures* b) {
        if (a->findings != b->findings) return a->findings > b->findings;
        return a->code < b->code;
    });
    return v;
}

std::vector<std::pair<std::string, std::int64_t>> TSessionFigures::Missing_by_count() const {
    std::vector<std::pair<std::string, std::int64_t>> v(missing_.begin(), missing_.end());
    std::stable_sort(v.begin(), v.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    return v;
}

std::vector<TSessionGap> TSessionFigures::Gaps() const {
    std::vector<TSessionGap> v(gaps_.begin() + static_cast<std::ptrdiff_t>(gaps_next_), gaps_.end());
    v.insert(v.end(), gaps_.begin(), gaps_.begin() + static_cast<std::ptrdiff_t>(gaps_next_));
    return v;
}

std::vector<TSessionPoint> TSessionFigures::Series() const {
    std::vector<TSessionPoint> v(series_.begin() + static_cast<std::ptrdiff_t>(series_next_),
                                 series_.end());
    v.insert(v.end(), series_.begin(), series_.begin() + static_cast<std::ptrdiff_t>(series_next_));
    return v;
}
