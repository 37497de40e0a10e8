#include "protocol/telegram_check.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "common/helpers.h"

namespace {

// The device-type line of each M-Bus channel; the three characters after
// the first one give the channel's type before any line is parsed.
constexpr std::array<std::string_view, 4> kMbusTypePrefix{"0-1:24.1.0(", "0-2:24.1.0(",
                                                          "0-3:24.1.0(", "0-4:24.1.0("};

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

void Assign_int(std::string& dst, std::int32_t v) {
    char buf[16];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    dst.assign(buf, res.ptr);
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
    std::string& p = status_panel[5];
    p.assign("RT=");
    p.push_back(static_cast<char>('0' + mm / 10));
    p.push_back(static_cast<char>('0' + mm % 10));
    p.push_back(':');
    p.push_back(static_cast<char>('0' + ss / 10));
    p.push_back(static_cast<char>('0' + ss % 10));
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
    bool same = true;
    for (std::int32_t r = 0; r < kObisRows && same; ++r) {
        same = have[r].mandatory == want[r].mandatory && have[r].found == want[r].found;
    }
    if (same) return;
    obis_tables_.Init_DSMR_whole_table();
    obis_tables_.Init_DSMR_info_tables(poly_phase);
}

std::int32_t TTelegramCheck::Next_row() {
    ++row_counter_;
    if (grid_.RowCount() - 2 < row_counter_) grid_.AddRow();
    return row_counter_ + 1;
}

void TTelegramCheck::Count_verdict(std::string_view v) {
    if (v == "OK") {
        ++counts.ok;
    } else if (v == "PAR") {
        ++counts.par;
    } else if (v == "NOK") {
        ++counts.nok;
    } else if (v == "SUP") {
        ++counts.sup;
    } else if (v == "???") {
        ++counts.unknown;
    } else if (v == "MIS") {
        ++counts.mis;
    } else {
        ++counts.other;
    }
}

bool TTelegramCheck::parsuj_P1_frame_z_memo(std::string_view text, std::int32_t DSMR_mode) {
    if (DSMR_mode < 0 || DSMR_mode >= kMatrixModes) return false;

    // 1. Record.
    p1_parsed_data_.init();
    counts = TCheckCounts{};
    row_counter_ = -1;

    // 2. Lines.
    Split_telegram_lines(text, lines_);
    const std::size_t n = lines_.size();

    // 3. Grid.
    grid_.ClearCells();
    grid_.Set_titles();

    // 4. Phases.
    const bool poly_phase = Utils_Is_meter_polyphase(text);
    p1_parsed_data_.meter_is_polyphase = poly_phase;
    status_panel[2] = poly_phase ? "3-phases" : "1-phase";
    Prepare_requirements(poly_phase, DSMR_mode);

    // 5. M-Bus pre-scan: every channel's type is known before any line,
    // also for value lines ahead of their channel's device-type line.
    for (int ch = 1; ch <= 4; ++ch) {
        Mbus_submeter_type& type = p1_parsed_data_.device_type_ch(ch);
        type = mNONE;
        const std::string_view prefix = kMbusTypePrefix[ch - 1];
        const std::size_t at = text.find(prefix);
        if (at != std::string_view::npos) {
            type = Mbus_type_from_number(StrToInt(text.substr(at + prefix.size(), 3)));
        }
    }

    // 6. Status texts.
    status_panel[3] = Modbus_types_to_string(p1_parsed_data_);
    std::string& p4 = status_panel[4];
    p4.assign("Frame cnt = ");
    char buf[16];
    p4.append(buf, std::to_chars(buf, buf + sizeof buf, P1_frame_counter).ptr);
    Write_running_time();
    status_panel[7] = "Timing OK";

    // 7. Lines, and one more empty one after the last, which is passed over.
    for (std::size_t i = 0; i < n; ++i) {
        const std::string_view line = lines_[i];
        if (line.size() < kCheckMinLineLength || line.size() > kCheckMaxLineLength) continue;
        line_.assign(line);
        std::int32_t obis_index = 0;
        dispatcher_.parse_line(DSMR_mode, obis_index, line_, s1_, obis_, time_stamp_, value_,
                               units_, remark_, verdict_);
        if (s1_ == "empty") continue;
        // The dispatcher's contract is rows 0 to 150; a stray number must
        // not index past the tables.
        if (obis_index < 0 || obis_index > Max_OBIS_elements) obis_index = 0;

        const std::int32_t row = Next_row();
        const T_mandatory requirement =
            obis_tables_.DSMR_obis_found_mandatory[DSMR_mode][obis_index].mandatory;
        const bool superfluous = requirement == Superfluous;
        if (superfluous && (verdict_ == "OK" || verdict_ == "PAR")) verdict_.assign("SUP");
        const T_OBIS_information& info = obis_tables_.DSMR_info_table[obis_index];

        grid_.CellRef(0, row).assign(Mandatory_to_string(requirement));
        grid_.CellRef(1, row).assign(verdict_);
        grid_.CellRef(2, row).assign(line_);
        grid_.CellRef(3, row).assign(info.obis_ref.str());
        grid_.CellRef(4, row).assign(obis_);
        grid_.CellRef(5, row).assign(value_);
        grid_.CellRef(6, row).assign(units_);
        grid_.CellRef(7, row).assign(info.description);
        std::string& remark = grid_.CellRef(8, row);
        remark.assign(remark_);
        if (superfluous) remark.append(" OBIS is Superfluous.");
        Assign_int(grid_.CellRef(9, row), obis_index);
        Count_verdict(verdict_);
    }

    // 8. CRC row.
    {
        const std::int32_t row = Next_row();
        const std::string_view verdict = crc_.Judge(lines_, p1_parsed_data_);
        crc_verdict.assign(verdict);
        crc_ok = verdict == "OK";
        if (!crc_ok) status_panel[1] = crc_.Status_panel1_text();
        grid_.CellRef(0, row).assign("M");
        grid_.CellRef(1, row).assign(verdict);
        grid_.CellRef(2, row).assign(p1_parsed_data_.CRC_received.str());
        grid_.CellRef(3, row).assign(obis_tables_.DSMR_info_table[kRowCrc].obis_ref.str());
        grid_.CellRef(4, row).assign("CRC");
        grid_.CellRef(5, row).assign(p1_parsed_data_.CRC_calculated.str());
        grid_.CellRef(7, row).assign("CRC calculation");
        grid_.CellRef(9, row).assign("150");
    }

    // 9. Mandatory codes that did not come.
    for (std::int32_t r = 1; r <= Max_OBIS_elements; ++r) {
        const T_OBIS_found_mandatory& cell = obis_tables_.DSMR_obis_found_mandatory[DSMR_mode][r];
        if (cell.mandatory != Mandatory || cell.found) continue;
        const std::int32_t row = Next_row();
        const T_OBIS_information& info = obis_tables_.DSMR_info_table[r];
        grid_.CellRef(0, row).assign("M");
        grid_.CellRef(1, row).assign("MIS");
        grid_.CellRef(3, row).assign(info.obis_ref.str());
        grid_.CellRef(7, row).assign(info.description);
        grid_.CellRef(8, row).assign("OBIS is missing");
        Assign_int(grid_.CellRef(9, row), r);
        ++counts.mis;
    }
    filled_rows = row_counter_ + 1;

    // 10. Requirements for the next telegram.
    obis_tables_.Init_DSMR_whole_table();
    obis_tables_.Init_DSMR_info_tables(poly_phase);

    // 11. Dashboard and counter.
    const bool update_dashboard = P1_frame_counter != 0;
    // A long capture can outrun the counter; it stops at its top instead of
    // wrapping to a negative count.
    if (P1_frame_counter < std::numeric_limits<std::int32_t>::max()) ++P1_frame_counter;
    return update_dashboard;
}
