// Output of the terminal checker: a buffered writer, and the forms of one
// checked telegram (text rows, summary header, CSV, JSON) and of the totals
// at the end of a run. All text goes through the safe-text pass: UTF-8 out,
// no control character raw.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "buffered_writer.h"
#include "common/types.h"
#include "protocol/telegram_advisories.h"
#include "protocol/telegram_check.h"
#include "safe_text.h"
#include "telegram/p1_parsed_data.h"

enum class TOutputForm { Rows, Summary, Json, Csv };

// Terminal colours of the verdicts; empty texts when colours are off.
struct TColors {
    bool on = false;
    // The colour of a verdict ("OK", "PAR", "NOK", "MIS", "SUP", "???"), or
    // of a CRC verdict; empty for anything else.
    std::string_view Of(std::string_view verdict) const;
    std::string_view Reset() const { return on ? std::string_view("\x1b[0m") : std::string_view(); }
};

// One checked telegram as the output forms see it.
struct TTelegramView {
    std::int64_t number = 0;
    std::string_view file;
    const TTelegramCheck* check = nullptr;
    const TP1_parsed_data* data = nullptr;
    // Notes on the telegram as a whole (line ends converted, a version line
    // naming another protocol), in the program's own words.
    const std::vector<std::string>* notes = nullptr;
    const std::vector<TAdvisory>* advisories = nullptr;
    // Only rows whose verdict is not OK.
    bool problems_only = false;
};

// What the output forms rendered for one stream of telegrams: the rows, the
// heads and the record object of the last telegram in each form. In a
// stream from one meter nearly every grid row stays the same from telegram
// to telegram, and the grid tells which rows were written since
// (TResultsGrid::RowStamp): those are rendered, the others copied as they
// came out the last time. The writer of a stream keeps one (the checker); a
// fresh one renders everything. The output is the same either way.
class TRenderCache {
  public:
    TRenderCache();
    ~TRenderCache();
    TRenderCache(const TRenderCache&) = delete;
    TRenderCache& operator=(const TRenderCache&) = delete;

    struct TParts;  // check_output.cpp
    TParts& parts() { return *parts_; }

  private:
    std::unique_ptr<TParts> parts_;
};

// A grid row's verdict is a finding for the exit status.
bool Is_finding_verdict(std::string_view verdict);
// The telegram has a row that --problems shows: a verdict other than OK.
bool Has_problem_rows(const TTelegramCheck& check);

// "telegram N: ..." with the CRC verdict and the verdict counts.
void Write_header_line(TBufferedWriter& out, TRenderCache& rendered, std::int64_t number,
                       const TTelegramCheck& check, const TP1_parsed_data& data,
                       const TColors& colors = {});
// One line per filled grid row: the ten columns separated by tabs.
void Write_text_rows(TBufferedWriter& out, TRenderCache& rendered, const TTelegramCheck& check,
                     bool problems_only = false, const TColors& colors = {});
// "note: ..." lines, then "advisory<TAB>OBIS<TAB>text" lines.
void Write_text_notes(TBufferedWriter& out, const TTelegramView& t);

// Which advisories the text forms print, telegram after telegram: each one
// when it first appears, and again only when it changes or comes back after
// a telegram without it (a meter repeats its advisories in every telegram).
// An advisory is known by its kind, its code and its place among those of
// its kind and code in the telegram; it changes when its text changes in
// more than its numbers (a value, a time stamp, a duration: these move on
// from telegram to telegram).
class TAdvisoryRepeats {
  public:
    // shown: the advisories of the telegram that are to be printed.
    void Next_telegram(const std::vector<TAdvisory>& all, std::vector<TAdvisory>& shown);

  private:
    struct TSeen {
        TAdvisoryKind kind{};
        std::string obis;
        std::string gist;  // the text with each run of digits as one "#"
    };
    std::vector<TSeen> last_, now_;
};

// CSV (RFC 4180, CR LF line ends): a header row, then per grid row the
// telegram number, the kind ("row", "note" or "advisory") and the ten
// columns; text fields always quoted.
void Write_csv_header(TBufferedWriter& out);
void Write_csv_telegram(TBufferedWriter& out, TRenderCache& rendered, const TTelegramView& t);

// One JSON object on one line.
void Write_json_telegram(TBufferedWriter& out, TRenderCache& rendered, const TTelegramView& t);
// A JSON string of the given kind of text.
void Write_json_string(TBufferedWriter& out, std::string_view s, TTextKind kind = TTextKind::Meter);

// What a whole run saw, for the totals block at its end.
struct TCheckTotals {
    std::int64_t telegrams = 0;
    std::int64_t crc_ok = 0, crc_nok = 0;
    std::int64_t ok = 0, par = 0, nok = 0, sup = 0, unknown = 0, mis = 0;
    std::int64_t advisories = 0;
    std::int64_t frames_failed = 0;  // encrypted frames that could not be decrypted
    std::int64_t with_findings = 0;  // telegrams with a bad CRC or a finding row
    // Finding rows (NOK, ???, MIS, and a bad CRC as "CRC") by code.
    std::map<std::string, std::int64_t, std::less<>> findings;

    // Counts the telegram, without the codes of its findings.
    void Add(const TTelegramCheck& check, std::size_t advisories_seen);
    // Adds the codes of the telegram's finding rows.
    void Add_finding_codes(const TTelegramCheck& check);
    // The codes with findings, most frequent first, then by code.
    std::vector<std::pair<std::string, std::int64_t>> Findings_by_count() const;

  private:
    // Where the codes of the last telegram's findings are in findings, by
    // their place in that telegram. A copy starts without (the places are
    // those of the original's map).
    struct TRecentCodes {
        std::vector<std::map<std::string, std::int64_t, std::less<>>::iterator> places;
        TRecentCodes() = default;
        TRecentCodes(const TRecentCodes&) {}
        TRecentCodes& operator=(const TRecentCodes&) {
            places.clear();
            return *this;
        }
    };
    TRecentCodes recent_;
};

// "totals: ..." and one line per code with findings.
void Write_totals_text(TBufferedWriter& out, const TCheckTotals& totals,
                       const TColors& colors = {});
// {"totals":{...}} on one line.
void Write_totals_json(TBufferedWriter& out, const TCheckTotals& totals);

// Every value field of the parsed record, by name; the group keys
// (ID_..._last) are left out.
#define TELVANE_RECORD_JSON_FIELDS(X)             \
    X(meter_is_polyphase)                         \
    X(device_type_ch1)                            \
    X(device_type_ch2)                            \
    X(device_type_ch3)                            \
    X(device_type_ch4)                            \
    X(CRC_received)                               \
    X(CRC_calculated)                             \
    X(CRC_correct)                                \
    X(P1_header_found)                            \
    X(P1_timestamp_found)                         \
    X(P1_time_stamp)                              \
    X(P1_server_stamp)                            \
    X(time_diff_P1)                               \
    X(breaker_state__96_3_10)                     \
    X(breaker_state__96_3_10_erco)                \
    X(limiter_threshold_17_0_0)                   \
    X(limiter_threshold_17_0_0_unit)              \
    X(limiter_threshold_17_0_0_erco)              \
    X(fuse_supervision_31_4_0)                    \
    X(fuse_supervision_31_4_0_unit)               \
    X(fuse_supervision_31_4_0_erco)               \
    X(failures_any_phase__96_7_21)                \
    X(failures_any_phase__96_7_21_erco)           \
    X(long_failures_any_phase__96_7_9)            \
    X(long_failures_any_phase__96_7_9_erco)       \
    X(voltage_sags_L1__32_32_0)                   \
    X(voltage_sags_L1__32_32_0_erco)              \
    X(voltage_sags_L2__52_32_0)                   \
    X(voltage_sags_L2__52_32_0_erco)              \
    X(voltage_sags_L3__72_32_0)                   \
    X(voltage_sags_L3__72_32_0_erco)              \
    X(voltage_swells_L1__32_36_0)                 \
    X(voltage_swells_L1__32_36_0_erco)            \
    X(voltage_swells_L2__52_36_0)                 \
    X(voltage_swells_L2__52_36_0_erco)            \
    X(voltage_swells_L3__72_36_0)                 \
    X(voltage_swells_L3__72_36_0_erco)            \
    X(ele_toC_t1__1_8_1)                          \
    X(ele_toC_t1__1_8_1_erco)                     \
    X(ele_toC_t1__1_8_1_unit)                     \
    X(ele_toC_t2__1_8_2)                          \
    X(ele_toC_t2__1_8_2_erco)                     \
    X(ele_toC_t2__1_8_2_unit)                     \
    X(ele_byC_t1__2_8_1)                          \
    X(ele_byC_t1__2_8_1_erco)                     \
    X(ele_byC_t1__2_8_1_unit)                     \
    X(ele_byC_t2__2_8_2)                          \
    X(ele_byC_t2__2_8_2_erco)                     \
    X(ele_byC_t2__2_8_2_unit)                     \
    X(ele_lux_Pp__1_8_0)                          \
    X(ele_lux_Pp__1_8_0_unit)                     \
    X(ele_lux_Pp__1_8_0_erco)                     \
    X(ele_lux_Pm__2_8_0)                          \
    X(ele_lux_Pm__2_8_0_unit)                     \
    X(ele_lux_Pm__2_8_0_erco)                     \
    X(ele_lux_Qp__3_8_0)                          \
    X(ele_lux_Qp__3_8_0_unit)                     \
    X(ele_lux_Qp__3_8_0_erco)                     \
    X(ele_lux_Qm__4_8_0)                          \
    X(ele_lux_Qm__4_8_0_unit)                     \
    X(ele_lux_Qm__4_8_0_erco)                     \
    X(ele_lux_Qp__3_7_0)                          \
    X(ele_lux_Qp__3_7_0_unit)                     \
    X(ele_lux_Qp__3_7_0_erco)                     \
    X(ele_lux_Qm__4_7_0)                          \
    X(ele_lux_Qm__4_7_0_unit)                     \
    X(ele_lux_Qm__4_7_0_erco)                     \
    X(ele_10381)                                  \
    X(ele_10381_unit)                             \
    X(ele_10381_erco)                             \
    X(ele_10382)                                  \
    X(ele_10382_unit)                             \
    X(ele_10382_erco)                             \
    X(ele_10481)                                  \
    X(ele_10481_unit)                             \
    X(ele_10481_erco)                             \
    X(ele_10482)                                  \
    X(ele_10482_unit)                             \
    X(ele_10482_erco)                             \
    X(tariff__96_14_0)                            \
    X(tariff__96_14_0_erco)                       \
    X(power_balans)                               \
    X(max_power)                                  \
    X(min_power)                                  \
    X(p_plus__1_7_0)                              \
    X(p_plus__1_7_0_unit)                         \
    X(p_plus__1_7_0_erco)                         \
    X(p_minus__2_7_0)                             \
    X(p_minus__2_7_0_unit)                        \
    X(p_minus__2_7_0_erco)                        \
    X(current_L1__31_7_0)                         \
    X(current_L1__31_7_0_unit)                    \
    X(current_L1__31_7_0_erco)                    \
    X(current_L2__51_7_0)                         \
    X(current_L2__51_7_0_unit)                    \
    X(current_L2__51_7_0_erco)                    \
    X(current_L3__71_7_0)                         \
    X(current_L3__71_7_0_unit)                    \
    X(current_L3__71_7_0_erco)                    \
    X(active_power_plus_L1__21_7_0)               \
    X(active_power_plus_L1__21_7_0_unit)          \
    X(active_power_plus_L1__21_7_0_erco)          \
    X(active_power_plus_L2__41_7_0)               \
    X(active_power_plus_L2__41_7_0_unit)          \
    X(active_power_plus_L2__41_7_0_erco)          \
    X(active_power_plus_L3__61_7_0)               \
    X(active_power_plus_L3__61_7_0_unit)          \
    X(active_power_plus_L3__61_7_0_erco)          \
    X(active_power_minus_L1__22_7_0)              \
    X(active_power_minus_L1__22_7_0_unit)         \
    X(active_power_minus_L1__22_7_0_erco)         \
    X(active_power_minus_L2__42_7_0)              \
    X(active_power_minus_L2__42_7_0_unit)         \
    X(active_power_minus_L2__42_7_0_erco)         \
    X(active_power_minus_L3__62_7_0)              \
    X(active_power_minus_L3__62_7_0_unit)         \
    X(active_power_minus_L3__62_7_0_erco)         \
    X(voltage_L1__32_7_0)                         \
    X(voltage_L1__32_7_0_unit)                    \
    X(voltage_L1__32_7_0_erco)                    \
    X(voltage_L2__52_7_0)                         \
    X(voltage_L2__52_7_0_unit)                    \
    X(voltage_L2__52_7_0_erco)                    \
    X(voltage_L3__72_7_0)                         \
    X(voltage_L3__72_7_0_unit)                    \
    X(voltage_L3__72_7_0_erco)                    \
    X(text_message__96_13_0)                      \
    X(text_message__96_13_0_erco)                 \
    X(consumer_message__96_13_1)                  \
    X(consumer_message__96_13_1_erco)             \
    X(header_info)                                \
    X(version_P1_output__0_2_8)                   \
    X(version_P1_output__0_2_8_erco)              \
    X(version_information__96_1_4)                \
    X(version_information__96_1_4_erco)           \
    X(equipment_ID__96_1_1)                       \
    X(equipment_ID__96_1_1_erco)                  \
    X(logical_name_ID__42_0_0)                    \
    X(logical_name_ID__42_0_0_erco)               \
    X(mBus1_Equipment_ID__96_1_0)                 \
    X(mBus1_Equipment_ID__96_1_0_erco)            \
    X(mBus1_device_ID2__96_1_1)                   \
    X(mBus1_device_ID2__96_1_1_erco)              \
    X(mBus1_device_type__24_1_0)                  \
    X(mBus1_device_type__24_1_0_erco)             \
    X(mBus1_temp_corr_timestamp__24_2_1)          \
    X(mBus1_temp_corr_timestamp__24_2_1_erco)     \
    X(mBus1_temp_corr_register__24_2_1)           \
    X(mBus1_temp_corr_register__24_2_1_units)     \
    X(mBus1_temp_corr_register__24_2_1_erco)      \
    X(mBus1_gas_last)                             \
    X(mBus1_not_temp_corr_timestamp__24_2_3)      \
    X(mBus1_not_temp_corr_timestamp__24_2_3_erco) \
    X(mBus1_not_temp_corr_register__24_2_3)       \
    X(mBus1_not_temp_corr_register__24_2_3_units) \
    X(mBus1_not_temp_corr_register__24_2_3_erco)  \
    X(mBus1_valve_state__24_4_0)                  \
    X(mBus1_valve_state__24_4_0_erco)             \
    X(mBus2_Equipment_ID__96_1_0)                 \
    X(mBus2_Equipment_ID__96_1_0_erco)            \
    X(mBus2_device_ID2__96_1_1)                   \
    X(mBus2_device_ID2__96_1_1_erco)              \
    X(mBus2_device_type__24_1_0)                  \
    X(mBus2_device_type__24_1_0_erco)             \
    X(mBus2_temp_corr_timestamp__24_2_1)          \
    X(mBus2_temp_corr_timestamp__24_2_1_erco)     \
    X(mBus2_temp_corr_register__24_2_1)           \
    X(mBus2_temp_corr_register__24_2_1_units)     \
    X(mBus2_temp_corr_register__24_2_1_erco)      \
    X(mBus2_gas_last)                             \
    X(mBus2_not_temp_corr_timestamp__24_2_3)      \
    X(mBus2_not_temp_corr_timestamp__24_2_3_erco) \
    X(mBus2_not_temp_corr_register__24_2_3)       \
    X(mBus2_not_temp_corr_register__24_2_3_units) \
    X(mBus2_not_temp_corr_register__24_2_3_erco)  \
    X(mBus2_valve_state__24_4_0)                  \
    X(mBus2_valve_state__24_4_0_erco)             \
    X(mBus3_Equipment_ID__96_1_0)                 \
    X(mBus3_Equipment_ID__96_1_0_erco)            \
    X(mBus3_device_ID2__96_1_1)                   \
    X(mBus3_device_ID2__96_1_1_erco)              \
    X(mBus3_device_type__24_1_0)                  \
    X(mBus3_device_type__24_1_0_erco)             \
    X(mBus3_temp_corr_timestamp__24_2_1)          \
    X(mBus3_temp_corr_timestamp__24_2_1_erco)     \
    X(mBus3_temp_corr_register__24_2_1)           \
    X(mBus3_temp_corr_register__24_2_1_units)     \
    X(mBus3_temp_corr_register__24_2_1_erco)      \
    X(mBus3_gas_last)                             \
    X(mBus3_not_temp_corr_timestamp__24_2_3)      \
    X(mBus3_not_temp_corr_timestamp__24_2_3_erco) \
    X(mBus3_not_temp_corr_register__24_2_3)       \
    X(mBus3_not_temp_corr_register__24_2_3_units) \
    X(mBus3_not_temp_corr_register__24_2_3_erco)  \
    X(mBus3_valve_state__24_4_0)                  \
    X(mBus3_valve_state__24_4_0_erco)             \
    X(mBus4_Equipment_ID__96_1_0)                 \
    X(mBus4_Equipment_ID__96_1_0_erco)            \
    X(mBus4_device_ID2__96_1_1)                   \
    X(mBus4_device_ID2__96_1_1_erco)              \
    X(mBus4_device_type__24_1_0)                  \
    X(mBus4_device_type__24_1_0_erco)             \
    X(mBus4_temp_corr_timestamp__24_2_1)          \
    X(mBus4_temp_corr_timestamp__24_2_1_erco)     \
    X(mBus4_temp_corr_register__24_2_1)           \
    X(mBus4_temp_corr_register__24_2_1_units)     \
    X(mBus4_temp_corr_register__24_2_1_erco)      \
    X(mBus4_gas_last)                             \
    X(mBus4_not_temp_corr_timestamp__24_2_3)      \
    X(mBus4_not_temp_corr_timestamp__24_2_3_erco) \
    X(mBus4_not_temp_corr_register__24_2_3)       \
    X(mBus4_not_temp_corr_register__24_2_3_units) \
    X(mBus4_not_temp_corr_register__24_2_3_erco)  \
    X(mBus4_valve_state__24_4_0)                  \
    X(mBus4_valve_state__24_4_0_erco)             \
    X(event_count)                                \
    X(timestamp_0)                                \
    X(value_0)                                    \
    X(timestamp_1)                                \
    X(value_1)                                    \
    X(timestamp_2)                                \
    X(value_2)                                    \
    X(timestamp_3)                                \
    X(value_3)                                    \
    X(timestamp_4)                                \
    X(value_4)                                    \
    X(timestamp_5)                                \
    X(value_5)                                    \
    X(timestamp_6)                                \
    X(value_6)                                    \
    X(timestamp_7)                                \
    X(value_7)                                    \
    X(timestamp_8)                                \
    X(value_8)                                    \
    X(timestamp_9)                                \
    X(value_9)                                    \
    X(full_log)
