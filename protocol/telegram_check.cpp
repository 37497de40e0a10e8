#include "protocol/telegram_check.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "common/date_time.h"
#include "common/numbers.h"
#include "common/text.h"
#include "telegram/telegram_lines.h"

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
            types[static_cast<std::size_t>(n - '1')] =
                Mbus_type_from_number(StrToInt(text.substr(value, 3)));
        }
    });
    return poly_phase;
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
    Start_time = clock_();
}

bool TTelegramCheck::parsuj_P1_frame_z_memo(std::string_view text, std::int32_t DSMR_mode) {
    if (DSMR_mode < 0 || DSMR_mode >= kMatrixModes) return false;

    // 1. Lines.
    const bool lines_hold_no_cr = Split_telegram_lines(text, lines_);

    // 2. Grid: the titles again. Clearing every cell and then writing the
    // rows gives the same grid as writing every cell of the rows this check
    // fills and clearing the rows below; the latter leaves unchanged cells
    // alone, which is most of them in a stream from one meter.
    if (fill_grid) {
        grid_.Set_titles();
        grid_.PutCell(kColumnRowNumber, 0, {});
    }

    // 3. Record, requirements and status facts. Phases and the M-Bus
    // pre-scan: every channel's type is known before any line, also for
    // value lines ahead of their channel's device-type line.
    const TPrescan prescan = Prescan(text);
    Start_record(prescan);
    Keep_status_facts(prescan);

    // 4. Each line; a short line (the empty one after the header, the one
    // after the last line) is passed over.
    for (const std::string_view line : lines_) {
        if (line.size() >= kCheckMinLineLength) Check_line(line, DSMR_mode);
    }

    // 5. CRC row.
    Crc_row(lines_hold_no_cr);

    // 6. Mandatory codes that did not come.
    Missing_rows(DSMR_mode);
    filled_rows = row_counter_ + 1;
    if (fill_grid) grid_.ClearRowsFrom(filled_rows + 1);

    // 7. Dashboard and counter. The requirements stay as this telegram
    // left them; the next check starts from a fresh copy (Start_record).
    const bool update_dashboard = P1_frame_counter != 0;
    // A long capture can outrun the counter; it stops at its top instead of
    // wrapping to a negative count.
    if (P1_frame_counter < std::numeric_limits<std::int32_t>::max()) ++P1_frame_counter;
    return update_dashboard;
}

TTelegramCheck::TPrescan TTelegramCheck::Prescan(std::string_view text) {
    TPrescan p;
    p.poly_phase = Prescan_colons(text, p.device_types);
    return p;
}

void TTelegramCheck::Start_record(const TPrescan& prescan) {
    p1_parsed_data_.init();
    counts = TCheckCounts{};
    finding_codes_.clear();
    row_counter_ = -1;
    for (std::size_t ch = 0; ch < prescan.device_types.size(); ++ch)
        p1_parsed_data_.device_type_ch(static_cast<int>(ch) + 1) = prescan.device_types[ch];
    p1_parsed_data_.meter_is_polyphase = prescan.poly_phase;
    // The matrix as a fresh build gives it for the telegram's own phase
    // count, so that a one-phase meter is not asked for L2 and L3 lines.
    obis_tables_.Rebuild_requirements(prescan.poly_phase);
}

void TTelegramCheck::Keep_status_facts(const TPrescan& prescan) {
    poly_phase = prescan.poly_phase;
    channel_types = prescan.device_types;
}

void TTelegramCheck::Check_line(std::string_view line, std::int32_t DSMR_mode) {
    const TLineResult& res = dispatcher_.parse_line(DSMR_mode, line);
    if (!res.gives_row()) return;
    // The dispatcher's contract is rows 0 to 150; a stray number must not
    // index past the tables.
    const std::int32_t obis_index =
        res.row < 0 || res.row > Max_OBIS_elements ? kRowNotApplicable : res.row;
    std::string_view verdict = res.verdict;
    std::string_view remark = res.remark;
    const auto add_remark = [&](std::string_view more) {
        if (remark.data() != remark_.data()) remark_.assign(remark);
        remark_.append(more);
        remark = remark_;
    };
    // A header row that holds line ends of its own is more than the header
    // (a telegram whose lines end without CR is one line): never OK.
    if (obis_index == kRowHeader && line.find_first_of("\r\n") != std::string_view::npos) {
        verdict = "NOK";
        add_remark("Header runs over several lines: their ends are not CR LF.");
    }

    const std::int32_t row = Next_row();
    const T_mandatory requirement =
        obis_tables_.DSMR_obis_found_mandatory[DSMR_mode][obis_index].mandatory;
    const bool superfluous = requirement == Superfluous;
    if (superfluous && (Is(verdict, "OK") || Is(verdict, "PAR"))) verdict = "SUP";
    const T_OBIS_information& info = obis_tables_.DSMR_info_table[obis_index];

    const std::uint8_t verdict_class = Verdict_class(verdict);
    ++*Counter(verdict_class);
    const bool finding = verdict_class == 2 || verdict_class == 4 || verdict_class == 5;
    // A row the table names "CRC" counts as the CRC row does.
    if (obis_index == kRowCrc ? !Is(verdict, "OK") : finding) {
        if (obis_index == kRowCrc) {
            finding_codes_.push_back("CRC");
        } else {
            Add_finding_code(res.code, info.obis_ref.str(), line);
        }
    }
    if (!fill_grid || Row_holds(row, res.memo_id, requirement)) return;
    if (superfluous) add_remark(" OBIS is Superfluous.");
    Put_row(row, {Mandatory_to_string(requirement), verdict, line, info.obis_ref.str(), res.obis,
                  res.value, res.units, info.description, remark, Row_number_text(obis_index)});
    Note_row_source(row, res.memo_id, requirement);
}

bool TTelegramCheck::Row_holds(std::int32_t row, std::uint64_t memo_id,
                               T_mandatory requirement) const {
    if (memo_id == 0 || static_cast<std::size_t>(row) >= row_sources_.size()) return false;
    const TRowSource& s = row_sources_[static_cast<std::size_t>(row)];
    return s.memo_id == memo_id && s.requirement == requirement &&
           s.grid == grid_.Identity() && s.stamp == grid_.RowStamp(row);
}

void TTelegramCheck::Note_row_source(std::int32_t row, std::uint64_t memo_id,
                                     T_mandatory requirement) {
    if (static_cast<std::size_t>(row) >= row_sources_.size())
        row_sources_.resize(static_cast<std::size_t>(row) + 1);
    row_sources_[static_cast<std::size_t>(row)] = {memo_id, requirement, grid_.Identity(),
                                                   grid_.RowStamp(row)};
}

void TTelegramCheck::Crc_row(bool lines_hold_no_cr) {
    const std::int32_t row = Next_row();
    const std::string_view verdict = crc_.Judge(lines_, p1_parsed_data_, lines_hold_no_cr);
    Set_text(crc_verdict, verdict);
    crc_ok = Is(verdict, "OK");
    if (!crc_ok) finding_codes_.push_back("CRC");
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

void TTelegramCheck::Missing_rows(std::int32_t DSMR_mode) {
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
        }
        ++counts.mis;
        Add_finding_code({}, info.obis_ref.str(), {});
    });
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

std::int32_t TTelegramCheck::Next_row() {
    ++row_counter_;
    if (fill_grid && grid_.RowCount() - 2 < row_counter_) grid_.AddRow();
    return row_counter_ + 1;
}

void TTelegramCheck::Put_row(std::int32_t row,
                             const std::array<std::string_view, kGridColumns>& cells) {
    grid_.PutRow(row, cells);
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
