#include "protocol/telegram_check.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "common/date_time.h"
#include "common/numbers.h"
#include "common/text.h"

namespace {

// The device-type line of M-Bus channel n is "0-n:24.1.0(" (n = 1 to 4); the
// three characters after the first one give the channel's type.
constexpr std::string_view kMbusTypeTail = "24.1.0(";

Mbus_submeter_type Mbus_type_from_number(std::int32_t n) {
    switch (n) {
        case 3:
            return mGAS;
        case 4:
            return mHEAT;
        case 7:
            return mWATER;
        default:
            return mUNKNOWN;
    }
}

// Sets every channel's device type from the first device-type line of that
// channel in the whole text, and tells whether the text holds a line of phase
// L2 or L3 (as Utils_Is_meter_polyphase). One pass over the colons (about one
// per line) serves both, instead of a substring search per channel and code:
// digits are everywhere in a telegram, colons are not.
bool Prescan_colons(std::string_view text, std::array<Mbus_submeter_type, 4>& types) {
    bool seen[5] = {};
    bool poly_phase = false;
    types.fill(mNONE);
    For_each_char(text, ':', [&](std::size_t colon) {
        if (colon < 3) return;
        // Only "1-0:" codes are of phase L2 or L3; most others fail at once.
        if (!poly_phase && text[colon - 1] == '0' && text[colon - 3] == '1') {
            poly_phase = Is_L2_L3_code_at_colon(text, colon);
        }
        const char n = text[colon - 1];
        if (n >= '1' && n <= '4' && text[colon - 2] == '-' && text[colon - 3] == '0' &&
            text.substr(colon + 1, kMbusTypeTail.size()) == kMbusTypeTail && !seen[n - '0']) {
            seen[n - '0'] = true;
            const std::size_t value = colon + 1 + kMbusTypeTail.size();
            types[static_cast<std::size_t>(n - '1')] = Mbus_type_from_number(StrToInt(text.substr(value, 3)));
        }
    });
    return poly_phase;
}

// A code the pre-scan looks for within the line: one of phase L2 or L3, or
// a channel's device type.
bool Holds_prescan_code(std::string_view line) {
    const char* const begin = line.data();
    const char* const end = begin + line.size();
    for (const char* p = begin; p < end; ++p) {
        p = static_cast<const char*>(std::memchr(p, ':', static_cast<std::size_t>(end - p)));
        if (p == nullptr) return false;
        const auto colon = static_cast<std::size_t>(p - begin);
        if (colon < 3) continue;
        if (Is_L2_L3_code_at_colon(line, colon)) return true;
        const char n = line[colon - 1];
        if (n >= '1' && n <= '4' && line[colon - 2] == '-' && line[colon - 3] == '0' &&
            line.substr(colon + 1, kMbusTypeTail.size()) == kMbusTypeTail)
            return true;
    }
    return false;
}

// Equality with a literal, compared in place: these tests run for every line
// of every telegram, and std::string's own comparison with a C string is a
// library call that measures the literal first.
template <std::size_t N>
bool Is(std::string_view text, const char (&literal)[N]) {
    return text.size() == N - 1 && std::memcmp(text.data(), literal, N - 1) == 0;
}

// "0" to "150", the texts of column 9, made when compiling.
struct TRowNumberTexts {
    char text[kObisRows][4] = {};
    std::uint8_t length[kObisRows] = {};
    constexpr TRowNumberTexts() {
        for (std::int32_t r = 0; r < kObisRows; ++r) {
            char digits[4] = {};
            std::uint8_t n = 0;
            std::int32_t v = r;
            do {
                digits[n++] = static_cast<char>('0' + v % 10);
                v /= 10;
            } while (v > 0);
            for (std::uint8_t i = 0; i < n; ++i) text[r][i] = digits[n - 1 - i];
            length[r] = n;
        }
    }
};
constexpr TRowNumberTexts kRowNumberTexts;
static_assert(kRowNumberTexts.length[kRowCrc] == 3 && kRowNumberTexts.text[kRowCrc][0] == '1' &&
              kRowNumberTexts.text[7][0] == '7' && kRowNumberTexts.length[0] == 1);

std::string_view Row_number_text(std::int32_t row) {
    const auto r = static_cast<std::size_t>(row);
    return std::string_view(kRowNumberTexts.text[r], kRowNumberTexts.length[r]);
}

}  // namespace

TTelegramCheck::TTelegramCheck(TP1_parsed_data& p1_parsed_data, TObisTables& obis_tables,
                               TLineDispatcher& dispatcher, TResultsGrid& grid, TClock clock)
    : p1_parsed_data_(p1_parsed_data),
      obis_tables_(obis_tables),
      dispatcher_(dispatcher),
      grid_(grid),
      clock_(std::move(clock)) {
    if (!clock_) clock_ = [] { return NowLocal(); };
    Start_time = clock_();
    status_panel[1] = crc_.Status_panel1_text();

    // What a fresh build holds for each phase count, to tell whether the
    // matrix in use already fits the telegram at hand.
    TObisTables fresh;
    for (int poly = 0; poly < 2; ++poly) {
        fresh.Init_DSMR_whole_table();
        fresh.Init_DSMR_info_tables(poly == 1);
        fresh.Init_DSMR_found_table();
        auto& snapshot = fresh_requirements_[poly];
        snapshot.reserve(static_cast<std::size_t>(kMatrixModes) * kObisRows);
        for (std::int32_t m = 0; m < kMatrixModes; ++m) {
            for (std::int32_t r = 0; r < kObisRows; ++r) {
                snapshot.push_back(fresh.DSMR_obis_found_mandatory[m][r]);
            }
        }
    }
    lines_.reserve(64);
    finding_codes_.reserve(64);
}

void TTelegramCheck::Reading_started() {
    Start_time = clock_();
    P1_frame_counter = 0;
}

void TTelegramCheck::Reset_counters() {
    crc_.Reset_counter();
    P1_frame_counter = 0;
    status_panel[1] = crc_.Status_panel1_text();
    status_panel[4] = "Frame cnt = 0";
    Start_time = clock_();
}

void TTelegramCheck::Write_running_time() {
    // Whole seconds; a clock set back shows 00:00 rather than a negative time.
    const double seconds = (clock_() - Start_time) * 86400.0;
    std::int64_t whole = seconds > 0 ? static_cast<std::int64_t>(std::floor(seconds + 1e-6)) : 0;
    whole %= 3600;
    const int mm = static_cast<int>(whole / 60), ss = static_cast<int>(whole % 60);
    // Made aside and written only when it changes, once a second.
    char text[] = "RT=mm:ss";
    text[3] = static_cast<char>('0' + mm / 10);
    text[4] = static_cast<char>('0' + mm % 10);
    text[6] = static_cast<char>('0' + ss / 10);
    text[7] = static_cast<char>('0' + ss % 10);
    Set_text(status_panel[5], std::string_view(text, sizeof text - 1));
}

void TTelegramCheck::Prepare_requirements(bool poly_phase, std::int32_t mode) {
    // The matrix always comes from a fresh build (start-up, protocol change or
    // the end of the previous check), so when the column of this mode already
    // matches a fresh build for this phase count there is nothing to do.
    // Otherwise (the first telegram, or a meter of the other phase count) it is
    // rebuilt now, so that a one-phase meter is not asked for L2 and L3 lines.
    const T_OBIS_found_mandatory* want =
        fresh_requirements_[poly_phase ? 1 : 0].data() + static_cast<std::size_t>(mode) * kObisRows;
    const T_OBIS_found_mandatory* have = obis_tables_.DSMR_obis_found_mandatory[mode];
    static_assert(sizeof(T_OBIS_found_mandatory) == 2 &&
                  std::is_trivially_copyable_v<T_OBIS_found_mandatory>);
    const bool same = std::memcmp(have, want, sizeof(T_OBIS_found_mandatory) * kObisRows) == 0;
    if (same) return;
    obis_tables_.Rebuild_requirements(poly_phase);
}

void TTelegramCheck::Put_row(std::int32_t row,
                             const std::array<std::string_view, kGridColumns>& cells) {
    grid_.PutRow(row, cells);
}

std::int32_t TTelegramCheck::Next_row() {
    ++row_counter_;
    if (fill_grid && grid_.RowCount() - 2 < row_counter_) grid_.AddRow();
    return row_counter_ + 1;
}

bool TTelegramCheck::Row_holds(std::int32_t row, const TLineSource& source,
                               T_mandatory requirement) const {
    // The reference texts are constant once written, and the rest of the
    // row follows from the remembered entry and the requirement.
    if (source.entry == nullptr || !obis_tables_.Texts_written()) return false;
    const auto r = static_cast<std::size_t>(row);
    if (r >= row_sources_.size()) return false;
    const TRowSource& was = row_sources_[r];
    return was.source == source && was.requirement == requirement &&
           was.grid == grid_.Identity() && was.stamp != 0 && was.stamp == grid_.RowStamp(row);
}

bool TTelegramCheck::Texts_wanted(const void* context, const TLineMemoEntry& entry) {
    const auto& check = *static_cast<const TTelegramCheck*>(context);
    // Without a grid nothing reads them.
    if (!check.fill_grid) return false;
    if (entry.row < 0 || entry.row > Max_OBIS_elements) return true;
    const T_mandatory requirement =
        check.obis_tables_.DSMR_obis_found_mandatory[check.mode_][entry.row].mandatory;
    return !check.Row_holds(check.row_counter_ + 2, {&entry, entry.version}, requirement);
}

std::uint8_t TTelegramCheck::Verdict_class(std::string_view v) {
    // In the order of TCheckCounts: ok, par, nok, sup, ???, mis, other.
    if (Is(v, "OK")) return 0;
    if (v.size() == 3) {
        if (Is(v, "PAR")) return 1;
        if (Is(v, "NOK")) return 2;
        if (Is(v, "SUP")) return 3;
        if (Is(v, "???")) return 4;
        if (Is(v, "MIS")) return 5;
    }
    return 6;
}

std::int32_t* TTelegramCheck::Counter(std::uint8_t verdict_class) {
    std::int32_t* const counters[] = {&counts.ok,      &counts.par, &counts.nok,  &counts.sup,
                                      &counts.unknown, &counts.mis, &counts.other};
    return counters[verdict_class];
}

std::uint64_t TTelegramCheck::Line_row(std::int32_t row, std::string_view line,
                                       std::int32_t obis_index, T_mandatory requirement,
                                       const TLineSource& source) {
    // A line whose texts the dispatcher spared is on a row that holds them
    // (the same test, asked before).
    const bool written = dispatcher_.texts_spared() || Row_holds(row, source, requirement);
    if (!written) {
        const T_OBIS_information& info = obis_tables_.DSMR_info_table[obis_index];
        Put_row(row, {Mandatory_to_string(requirement), verdict_, line, info.obis_ref.str(),
                      obis_, value_, units_, info.description, remark_,
                      Row_number_text(obis_index)});
    }
    const auto r = static_cast<std::size_t>(row);
    if (row_sources_.size() <= r) row_sources_.resize(r + 1);
    const bool known = source.entry != nullptr && obis_tables_.Texts_written();
    row_sources_[r] = known ? TRowSource{source, requirement, grid_.Identity(), grid_.RowStamp(row)}
                            : TRowSource{};
    return grid_.RowStamp(row);
}

void TTelegramCheck::Add_finding_code(std::string_view code_shown, std::string_view reference,
                                      std::string_view line) {
    if (!code_shown.empty() && code_shown != "Unknown") {
        finding_codes_.push_back(code_shown);
    } else if (!reference.empty() && reference != "unknown") {
        if (reference.ends_with(".255")) reference.remove_suffix(4);
        finding_codes_.push_back(reference);
    } else {
        // An unknown line: the code before its first bracket.
        finding_codes_.push_back(line.substr(0, std::min<std::size_t>(line.find('('), 32)));
    }
}

TTelegramCheck::TPrescan TTelegramCheck::Prescan(std::string_view text) {
    TPrescan p;
    p.poly_phase = Prescan_colons(text, p.device_types);
    return p;
}

void TTelegramCheck::Write_status_texts(const TPrescan& prescan) {
    Set_text(status_panel[2], prescan.poly_phase ? "3-phases" : "1-phase");
    // The channels' text follows from their types alone.
    std::string& p3 = status_panel[3];
    if (!panel3_made_ || !(prescan.device_types == panel3_types_) ||
        !Same_text(p3, panel3_text_)) {
        Modbus_types_to_string(p1_parsed_data_, p3);
        panel3_made_ = true;
        panel3_types_ = prescan.device_types;
        Set_text(panel3_text_, p3);
    }
    std::string& p4 = status_panel[4];
    p4.clear();
    p4.append("Frame cnt = ");
    char buf[16];
    p4.append(buf, std::to_chars(buf, buf + sizeof buf, P1_frame_counter).ptr);
    Write_running_time();
    Set_text(status_panel[7], "Timing OK");
}

void TTelegramCheck::Crc_row(bool lines_hold_no_cr) {
    const std::int32_t row = Next_row();
    const std::string_view verdict = crc_.Judge(lines_, p1_parsed_data_, lines_hold_no_cr);
    Set_text(crc_verdict, verdict);
    crc_ok = Is(verdict, "OK");
    if (!crc_ok) {
        status_panel[1] = crc_.Status_panel1_text();
        finding_codes_.push_back("CRC");
    }
    if (fill_grid) {
        Put_row(row, {"M",
                      verdict,
                      p1_parsed_data_.CRC_received.str(),
                      obis_tables_.DSMR_info_table[kRowCrc].obis_ref.str(),
                      "CRC",
                      p1_parsed_data_.CRC_calculated.str(),
                      {},
                      "CRC calculation",
                      {},
                      Row_number_text(kRowCrc)});
    }
}

bool TTelegramCheck::parsuj_P1_frame_z_memo(std::string_view text, std::int32_t DSMR_mode) {
    if (DSMR_mode < 0 || DSMR_mode >= kMatrixModes) return false;
    mode_ = DSMR_mode;

    // Lines: those of the telegram before, at the same places, when the two
    // texts differ in a few characters that are no line ends.
    differences_known_ = false;
    bool lines_hold_no_cr;
    if (repeat_unchanged_lines && Lines_as_last(text)) {
        lines_hold_no_cr = last_.lines_hold_no_cr;
    } else {
        lines_hold_no_cr = Split_telegram_lines(text, lines_);
        lines_text_ = text.data();
    }

    // Grid: the titles again. Clearing every cell and then writing the rows
    // gives the same grid as writing every cell of the rows this check fills
    // and clearing the rows below; the latter leaves unchanged cells alone,
    // which is most of them in a stream from one meter.
    if (fill_grid) {
        grid_.Set_titles();
        grid_.PutCell(kColumnRowNumber, 0, {});
    }

    // Phases, and the M-Bus pre-scan: every channel's type is known before
    // any line, also for value lines ahead of their channel's device-type
    // line.
    std::optional<TPrescan> prescan;
    if (!repeat_unchanged_lines ||
        !Check_changed_lines(text, DSMR_mode, prescan, lines_hold_no_cr)) {
        if (!prescan) prescan = Prescan(text);
        Check_all_lines(text, DSMR_mode, *prescan, lines_hold_no_cr);
    }

    // Dashboard and counter.
    const bool update_dashboard = P1_frame_counter != 0;
    // A long capture can outrun the counter; it stops at its top instead of
    // wrapping to a negative count.
    if (P1_frame_counter < std::numeric_limits<std::int32_t>::max()) ++P1_frame_counter;
    return update_dashboard;
}

bool TTelegramCheck::Lines_as_last(std::string_view text) {
    const TLastCheck& last = last_;
    if (!last.valid || text.size() != last.text.size()) return false;
    // The split into lines follows the CRs and LFs alone.
    constexpr std::size_t kMaxDifferences = 64;
    const char* const a = text.data();
    const char* const b = last.text.data();
    if (!Differences(a, b, text.size(), kMaxDifferences, differences_)) return false;
    for (const std::size_t i : differences_) {
        if (a[i] == '\r' || a[i] == '\n' || b[i] == '\r' || b[i] == '\n') return false;
    }
    // A caller that hands each telegram in the same buffer finds the lines
    // where they are already.
    if (a != lines_text_ || lines_.size() != last.lines.size()) {
        lines_.resize(last.lines.size());
        for (std::size_t i = 0; i < lines_.size(); ++i)
            lines_[i] = std::string_view(a + last.lines[i].first, last.lines[i].second);
        lines_text_ = a;
    }
    differences_known_ = true;
    return true;
}

void TTelegramCheck::Check_all_lines(std::string_view text, std::int32_t DSMR_mode,
                                     const TPrescan& prescan, bool lines_hold_no_cr) {
    // 1. Record.
    p1_parsed_data_.init();
    counts = TCheckCounts{};
    finding_codes_.clear();
    row_counter_ = -1;
    const std::size_t n = lines_.size();
    line_sources_.assign(n, TLineSource{});
    outcomes_.assign(n, TLineOutcome{});

    // 2. Phases and channels.
    for (std::size_t ch = 0; ch < prescan.device_types.size(); ++ch)
        p1_parsed_data_.device_type_ch(static_cast<int>(ch) + 1) = prescan.device_types[ch];
    p1_parsed_data_.meter_is_polyphase = prescan.poly_phase;
    Prepare_requirements(prescan.poly_phase, DSMR_mode);

    // 3. Status texts.
    Write_status_texts(prescan);

    // 4. Lines, and one more empty one after the last, which is passed over.
    for (std::size_t i = 0; i < n; ++i) {
        const std::string_view line = lines_[i];
        if (line.size() < kCheckMinLineLength) continue;
        // parse_line empties its outputs itself.
        std::int32_t obis_index = kRowNotApplicable;
        dispatcher_.parse_line(DSMR_mode, obis_index, line, s1_, obis_, time_stamp_, value_, units_,
                               remark_, verdict_, &Texts_wanted, this);
        if (const TLineMemoEntry* entry = dispatcher_.memo_source())
            line_sources_[i] = {entry, entry->version};
        const TLineSource& source = line_sources_[i];
        TLineOutcome& outcome = outcomes_[i];
        outcome.record_key = dispatcher_.record_key();
        if (Is(s1_, "empty")) continue;
        // The dispatcher's contract is rows 0 to 150; a stray number must
        // not index past the tables.
        if (obis_index < 0 || obis_index > Max_OBIS_elements) obis_index = kRowNotApplicable;
        // A header row that holds line ends of its own is more than the
        // header (a telegram whose lines end without CR is one line): never OK.
        if (obis_index == kRowHeader && line.find_first_of("\r\n") != std::string_view::npos) {
            Set_text(verdict_, "NOK");
            remark_.append("Header runs over several lines: their ends are not CR LF.");
        }

        const std::int32_t row = Next_row();
        const T_mandatory requirement =
            obis_tables_.DSMR_obis_found_mandatory[DSMR_mode][obis_index].mandatory;
        const bool superfluous = requirement == Superfluous;
        if (superfluous && (Is(verdict_, "OK") || Is(verdict_, "PAR"))) Set_text(verdict_, "SUP");
        const T_OBIS_information& info = obis_tables_.DSMR_info_table[obis_index];

        const std::uint8_t verdict_class = Verdict_class(verdict_);
        ++*Counter(verdict_class);
        const bool finding = verdict_class == 2 || verdict_class == 4 || verdict_class == 5;
        outcome.gives_row = true;
        outcome.row = row;
        outcome.obis_index = obis_index;
        outcome.entry = dispatcher_.entry_found();
        outcome.requirement = requirement;
        outcome.verdict_class = verdict_class;
        // A row the table names "CRC" counts as the CRC row does.
        if (obis_index == kRowCrc ? !Is(verdict_, "OK") : finding) {
            if (obis_index == kRowCrc) {
                finding_codes_.push_back("CRC");
            } else {
                Add_finding_code(dispatcher_.code_found(), info.obis_ref.str(), line);
            }
            outcome.finding = true;
            outcome.code = finding_codes_.back();
            outcome.code_in_line = outcome.code.data() == line.data();
        }
        if (superfluous) remark_.append(" OBIS is Superfluous.");
        if (fill_grid) outcome.stamp = Line_row(row, line, obis_index, requirement, source);
    }
    const std::int32_t line_rows = row_counter_ + 1;
    const std::string_view verdict_after = verdict_;

    // 5. CRC row.
    Crc_row(lines_hold_no_cr);

    // 6. Mandatory codes that did not come.
    const std::size_t codes_before_missing = finding_codes_.size();
    std::vector<std::uint64_t>& missing_stamps = last_.missing_stamps;
    missing_stamps.clear();
    obis_tables_.For_each_missing(DSMR_mode, [&](std::int32_t r) {
        const std::int32_t row = Next_row();
        const T_OBIS_information& info = obis_tables_.DSMR_info_table[r];
        if (fill_grid) {
            Put_row(row, {"M",
                          "MIS",
                          {},
                          info.obis_ref.str(),
                          {},
                          {},
                          {},
                          info.description,
                          "OBIS is missing",
                          Row_number_text(r)});
            missing_stamps.push_back(grid_.RowStamp(row));
        }
        ++counts.mis;
        Add_finding_code({}, info.obis_ref.str(), {});
    });
    filled_rows = row_counter_ + 1;
    if (fill_grid) grid_.ClearRowsFrom(filled_rows + 1);

    // 7. Requirements for the next telegram.
    obis_tables_.Rebuild_requirements(prescan.poly_phase);

    // 8. What checking the next telegram again needs.
    TLastCheck& last = last_;
    last.valid = true;
    last.mode = DSMR_mode;
    last.fill_grid = fill_grid;
    last.format_values = dispatcher_.format_values;
    last.grid = grid_.Identity();
    last.prescan = prescan;
    last.lines_hold_no_cr = lines_hold_no_cr;
    last.last_parsed = n;
    for (std::size_t i = 0; i < n; ++i) {
        if (lines_[i].size() >= kCheckMinLineLength) last.last_parsed = i;
    }
    last.text.assign(text);
    last.lines.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        last.lines[i] = {static_cast<std::size_t>(lines_[i].data() - text.data()), lines_[i].size()};
    last.outcomes.swap(outcomes_);
    last.counts = counts;
    last.filled_rows = filled_rows;
    last.line_rows = line_rows;
    last.missing_codes.assign(finding_codes_.begin() + static_cast<std::ptrdiff_t>(codes_before_missing),
                              finding_codes_.end());
    last.verdict_after.assign(verdict_after);
    // Every line wrote the record in a way its key tells, and no two lines
    // wrote the same fields.
    keys_.clear();
    last.keys_fit = true;
    for (const TLineOutcome& o : last.outcomes) {
        if (o.record_key == TLineDispatcher::kRecordKeyOther) last.keys_fit = false;
        if (o.record_key != 0) keys_.push_back(o.record_key);
    }
    std::sort(keys_.begin(), keys_.end());
    if (std::adjacent_find(keys_.begin(), keys_.end()) != keys_.end()) last.keys_fit = false;
}

bool TTelegramCheck::Check_changed_lines(std::string_view text, std::int32_t DSMR_mode,
                                         std::optional<TPrescan>& prescan_made,
                                         bool lines_hold_no_cr) {
    TLastCheck& last = last_;
    const std::size_t n = lines_.size();
    if (!last.valid || !last.keys_fit || last.mode != DSMR_mode || last.fill_grid != fill_grid ||
        last.format_values != dispatcher_.format_values || last.lines.size() != n ||
        line_sources_.size() != n)
        return false;
    if (fill_grid && last.grid != grid_.Identity()) return false;

    // The lines that changed. The others give what they gave, on grid rows
    // that must still show it.
    const auto passed_over = [](std::size_t size) { return size < kCheckMinLineLength; };
    changed_.clear();
    bool prescan_touched = false;
    // A line that changed: taken when a part of the check can be made for it.
    const auto take_changed = [&](std::size_t i, std::string_view line, std::string_view was) {
        TLineOutcome& o = last.outcomes[i];
        // A changed header, or a line that was or is passed over or too long,
        // is not taken in part; a line that may leave some of its record
        // fields as they were neither.
        if (passed_over(line.size()) || passed_over(was.size()) || line.size() > kMaxLineLength ||
            was.size() > kMaxLineLength || line[0] == '/' || was[0] == '/' ||
            !TLineDispatcher::Writes_all_fields(o.record_key))
            return false;
        changed_.push_back(i);
        if (!prescan_touched) {
            if (o.prescan_code == 0) o.prescan_code = Holds_prescan_code(was) ? 2 : 1;
            prescan_touched = o.prescan_code == 2;
            // The line's new text, for the next time it changes.
            o.prescan_code = Holds_prescan_code(line) ? 2 : 1;
            prescan_touched = prescan_touched || o.prescan_code == 2;
        } else {
            o.prescan_code = 0;
        }
        return true;
    };
    std::size_t last_parsed = n;
    if (differences_known_) {
        // The lines lie where they lay: the differences tell which changed,
        // and every other line gives what it gave, on its row.
        last_parsed = last.last_parsed;
        if (fill_grid) {
            for (const TLineOutcome& o : last.outcomes) {
                if (o.gives_row && grid_.RowStamp(o.row) != o.stamp) return false;
            }
        }
        std::size_t i = 0;
        for (const std::size_t at : differences_) {
            while (i < n && last.lines[i].first + last.lines[i].second <= at) ++i;
            // Between lines lie only line ends, which do not differ.
            if (i == n || at < last.lines[i].first) return false;
            if (!changed_.empty() && changed_.back() == i) continue;
            const std::string_view was(last.text.data() + last.lines[i].first,
                                       last.lines[i].second);
            if (!take_changed(i, lines_[i], was)) return false;
        }
    } else {
        // Where the two texts first differ after the lines looked at, while
        // the lines lie at the same offsets in both: a line that ends before
        // it is the same without a compare of its own.
        const std::size_t common = std::min(text.size(), last.text.size());
        std::size_t differ = First_difference(text.data(), last.text.data(), common, 0);
        for (std::size_t i = 0; i < n; ++i) {
            const std::string_view line = lines_[i];
            if (!passed_over(line.size())) last_parsed = i;
            const std::size_t at = static_cast<std::size_t>(line.data() - text.data());
            const std::string_view was(last.text.data() + last.lines[i].first,
                                       last.lines[i].second);
            bool same;
            if (at == last.lines[i].first && line.size() == was.size()) {
                same = at + line.size() <= differ;
                if (!same)
                    differ = First_difference(text.data(), last.text.data(), common,
                                              at + line.size());
            } else {
                same = Same_text(line, was);
            }
            if (same) {
                const TLineOutcome& o = last.outcomes[i];
                if (fill_grid && o.gives_row && grid_.RowStamp(o.row) != o.stamp) return false;
                continue;
            }
            if (!take_changed(i, line, was)) return false;
        }
    }
    // The pre-scan looks at codes within lines only: without such a code in
    // the lines that changed, it finds what it found last time.
    if (prescan_touched) {
        prescan_made = Prescan(text);
        if (!(*prescan_made == last.prescan)) return false;
    }
    const TPrescan& prescan = last.prescan;
    if (fill_grid) {
        std::int32_t row = last.line_rows + 2;  // below the CRC row
        for (const std::uint64_t stamp : last.missing_stamps) {
            if (grid_.RowStamp(row++) != stamp) return false;
        }
    }

    // From here on the record is written; a line that does not fit after
    // all leaves the rest to the whole check, which writes everything anew.
    for (std::size_t ch = 0; ch < prescan.device_types.size(); ++ch)
        p1_parsed_data_.device_type_ch(static_cast<int>(ch) + 1) = prescan.device_types[ch];
    p1_parsed_data_.meter_is_polyphase = prescan.poly_phase;
    Prepare_requirements(prescan.poly_phase, DSMR_mode);
    counts = last.counts;
    for (const std::size_t i : changed_) {
        const std::string_view line = lines_[i];
        TLineOutcome& o = last.outcomes[i];
        // Texts_wanted asks about the next row.
        row_counter_ = o.row - 2;
        // A parser result without a verdict text leaves the verdict of the
        // line before; only the whole check can give that.
        verdict_.clear();
        std::int32_t obis_index = kRowNotApplicable;
        // A value that moved is seldom seen again: the line is parsed
        // without the line memory.
        const bool use_memo = dispatcher_.use_memo;
        dispatcher_.use_memo = false;
        dispatcher_.parse_line(DSMR_mode, obis_index, line, s1_, obis_, time_stamp_, value_, units_,
                               remark_, verdict_, &Texts_wanted, this);
        dispatcher_.use_memo = use_memo;
        const TLineMemoEntry* entry = dispatcher_.memo_source();
        line_sources_[i] = entry != nullptr ? TLineSource{entry, entry->version} : TLineSource{};
        // The matrix as the whole check leaves it: the line marked its own
        // row only. (The requirement it had is kept below.)
        if (dispatcher_.requirements_changed()) {
            obis_tables_.Rebuild_requirement_row(prescan.poly_phase, obis_index);
        } else if (dispatcher_.entry_found() >= 0) {
            obis_tables_.Rebuild_requirement_cell(prescan.poly_phase, DSMR_mode, obis_index);
        }
        if (dispatcher_.record_key() != o.record_key) return false;
        if (Is(s1_, "empty")) {
            if (o.gives_row) return false;
            continue;
        }
        if (!o.gives_row || verdict_.empty()) return false;
        if (obis_index < 0 || obis_index > Max_OBIS_elements) obis_index = kRowNotApplicable;
        if (obis_index != o.obis_index || dispatcher_.entry_found() != o.entry) return false;

        // The same code in the same place, after the same lines: the same
        // requirement as last time.
        const T_mandatory requirement = o.requirement;
        const bool superfluous = requirement == Superfluous;
        if (superfluous && (Is(verdict_, "OK") || Is(verdict_, "PAR"))) Set_text(verdict_, "SUP");
        const T_OBIS_information& info = obis_tables_.DSMR_info_table[obis_index];
        const std::uint8_t verdict_class = Verdict_class(verdict_);
        --*Counter(o.verdict_class);
        ++*Counter(verdict_class);
        o.verdict_class = verdict_class;
        const bool finding = verdict_class == 2 || verdict_class == 4 || verdict_class == 5;
        o.finding = obis_index == kRowCrc ? !Is(verdict_, "OK") : finding;
        if (o.finding) {
            finding_codes_.clear();
            if (obis_index == kRowCrc) {
                finding_codes_.push_back("CRC");
            } else {
                Add_finding_code(dispatcher_.code_found(), info.obis_ref.str(), line);
            }
            o.code = finding_codes_.back();
            o.code_in_line = o.code.data() == line.data();
        }
        if (superfluous) remark_.append(" OBIS is Superfluous.");
        if (fill_grid) o.stamp = Line_row(o.row, line, obis_index, requirement, line_sources_[i]);
    }

    // The verdict the line loop ends with: the last parsed line's.
    if (last_parsed < n &&
        !std::binary_search(changed_.begin(), changed_.end(), last_parsed))
        Set_text(verdict_, last.verdict_after);
    last.verdict_after.assign(verdict_);

    // Status texts, finding codes in row order, the CRC row; the missing
    // rows stay as they were.
    Write_status_texts(prescan);
    finding_codes_.clear();
    for (std::size_t i = 0; i < n; ++i) {
        const TLineOutcome& o = last.outcomes[i];
        if (!o.finding) continue;
        finding_codes_.push_back(o.code_in_line ? lines_[i].substr(0, o.code.size()) : o.code);
    }
    row_counter_ = last.line_rows - 1;
    Crc_row(lines_hold_no_cr);
    finding_codes_.insert(finding_codes_.end(), last.missing_codes.begin(),
                          last.missing_codes.end());
    filled_rows = last.filled_rows;
    row_counter_ = filled_rows - 1;
    if (fill_grid) grid_.ClearRowsFrom(filled_rows + 1);

    // What checking the next telegram again needs.
    last.counts = counts;
    last.lines_hold_no_cr = lines_hold_no_cr;
    last.last_parsed = last_parsed;
    last.text.assign(text);
    // Lines taken from the last places are still at them.
    if (!differences_known_) {
        for (std::size_t i = 0; i < n; ++i)
            last.lines[i] = {static_cast<std::size_t>(lines_[i].data() - text.data()),
                             lines_[i].size()};
    }
    return true;
}
