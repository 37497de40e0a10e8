#include "telegram/line_dispatcher.h"

#include <charconv>

#include "common/helpers.h"
#include "telegram/field_parsers.h"
#include "telegram/obis_code_table.h"

namespace {

// The header text shown and kept in the record.
constexpr std::size_t kMaxHeaderLength = 200;

// The longest text messages the reference table allows ("Sn (n=0..2048)")
// fit the longest line that is read, with their code and brackets.
constexpr std::size_t kMaxMessageDigits = 2048;
constexpr bool messages_fit() {
    for (const TObisCodeEntry& e : kObisCodeTable) {
        for (const TObisRule& r : e.rules) {
            if (r.parser == TObisParser::Hex &&
                e.code.size() + 2 + kMaxMessageDigits > kMaxLineLength)
                return false;
        }
    }
    return true;
}
static_assert(messages_fit(), "the longest text message is read");

// The remark of a line with text after its value's last ")", followed by
// that text (at most kMaxTextAfterValueShown bytes of it).
constexpr std::string_view kTextAfterValue = "Unexpected text after the value: ";
constexpr std::size_t kMaxTextAfterValueShown = 40;

// The text after the last ")" of a line that ends otherwise; empty when the
// line ends with ")", has none, or has nothing after it but CRs and LFs
// (which the CRC judgement leaves out of the text as well).
std::string_view text_after_value(std::string_view s) {
    if (s.empty() || s.back() == ')') return {};
    const std::size_t close = s.rfind(')');
    if (close == std::string_view::npos) return {};
    const std::string_view after = s.substr(close + 1);
    if (after.find_first_not_of("\r\n") == std::string_view::npos) return {};
    return after;
}

// Text after the value makes the line wrong whatever the value, and the
// remark names it; the parser's own remark comes first.
std::int32_t judge_text_after_value(std::int32_t r, std::string_view after, std::string& remark) {
    if (after.empty() || r <= 0) return r;
    if (!remark.empty()) {
        if (remark.back() == '.') {
            remark += ' ';
        } else if (remark.back() != ' ') {
            remark += ". ";
        }
    }
    remark += kTextAfterValue;
    // Meter text is one byte a character: it is cut anywhere.
    remark += after.substr(0, kMaxTextAfterValueShown);
    if (after.size() > kMaxTextAfterValueShown) remark += "...";
    return r < 3 ? 3 : r;
}

std::string_view format_pattern(TObisFormat f) {
    switch (f) {
        case TObisFormat::F0:
            return "0";
        case TObisFormat::F0_0:
            return "0.0";
        default:
            return "0.000";
    }
}

void assign_int(std::string& out, std::int32_t v) {
    char buf[16];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    Set_text(out, std::string_view(buf, static_cast<std::size_t>(res.ptr - buf)));
}

// The row of an M-Bus reading whose row follows its channel's kind of meter.
std::int32_t reading_row(const TObisCodeEntry& entry, const TMbusReadingChoice& c,
                         std::int32_t mode) {
    return (Protocol_lux_rows(mode) ? c.row_lux : c.row_other) + entry.channel - 1;
}

// Writes a text into a record field. The record starts every telegram with
// empty texts and most lines leave their remark empty; the general string
// assignment costs several times the test that spares it.
void put_text(std::string& field, const std::string& text) {
    Set_text(field, text);
}
template <std::size_t N>
void put_text(ShortText<N>& field, const std::string& text) {
    if (!field.empty() || !text.empty()) field = text;
}

// The record key (see TLineDispatcher::record_key) of a line written as a
// remembered line of this kind writes it. The header line and the
// power-failure log have keys of their own.
constexpr std::uint32_t Record_key(TLineMemoStore store, TObisField field, std::int32_t channel) {
    const std::uint32_t kind = static_cast<std::uint32_t>(store) << 16;
    const auto ch = static_cast<std::uint32_t>(channel & 0xFF);
    switch (store) {
        case TLineMemoStore::Nothing:
        case TLineMemoStore::Unknown:
            return 0;
        case TLineMemoStore::Value:
        case TLineMemoStore::Integer:
        case TLineMemoStore::Text:
            // Each field its own fields of the record (and none for the
            // fields a store function passes over).
            return kind | static_cast<std::uint32_t>(field);
        case TLineMemoStore::MbusEquipmentId:
        case TLineMemoStore::MbusDeviceId2:
        case TLineMemoStore::MbusDeviceType:
            return kind | ch;
        case TLineMemoStore::Version:
        case TLineMemoStore::TimeStamp:
            return kind;
        case TLineMemoStore::MbusReading:
            // The temperature-corrected reading or the other one.
            return kind | ch << 8 | (field == TObisField::MbusTempCorr ? 1u : 0u);
    }
    return TLineDispatcher::kRecordKeyOther;
}
static_assert(static_cast<std::uint32_t>(TLineMemoStore::Value) << 16 >
              TLineDispatcher::kRecordKeyLog);

// Parsing_Res_To_STring, inlined: every line gets its verdict text this way.
[[gnu::always_inline]] inline void put_verdict(std::int32_t r, std::string& verdict) {
    if (r < 0) return;
    switch (r) {
        case 0:
            Set_text(verdict, "not found");
            break;
        case 1:
            Set_text(verdict, "OK");
            break;
        case 2:
            Set_text(verdict, "PAR");
            break;
        default:
            Set_text(verdict, "NOK");
            break;
    }
}

template <class Value, class Unit, class Erco>
[[gnu::always_inline]] inline void store(Value& v, Unit& u, Erco& e, Currency value,
                                         const std::string& unit, const std::string& erco) {
    v = value;
    put_text(u, unit);
    put_text(e, erco);
}

// Record fields of the values read with a decimal or integer-with-unit parser.
void store_value(TP1_parsed_data& d, TObisField field, Currency v, const std::string& unit,
                 const std::string& erco) {
    using D = TObisField;
    switch (field) {
        case D::LuxPp:
            store(d.ele_lux_Pp__1_8_0, d.ele_lux_Pp__1_8_0_unit, d.ele_lux_Pp__1_8_0_erco, v, unit,
                  erco);
            break;
        case D::ToCt1:
            store(d.ele_toC_t1__1_8_1, d.ele_toC_t1__1_8_1_unit, d.ele_toC_t1__1_8_1_erco, v, unit,
                  erco);
            break;
        case D::ToCt2:
            store(d.ele_toC_t2__1_8_2, d.ele_toC_t2__1_8_2_unit, d.ele_toC_t2__1_8_2_erco, v, unit,
                  erco);
            break;
        case D::LuxPm:
            store(d.ele_lux_Pm__2_8_0, d.ele_lux_Pm__2_8_0_unit, d.ele_lux_Pm__2_8_0_erco, v, unit,
                  erco);
            break;
        case D::ByCt1:
            store(d.ele_byC_t1__2_8_1, d.ele_byC_t1__2_8_1_unit, d.ele_byC_t1__2_8_1_erco, v, unit,
                  erco);
            break;
        case D::ByCt2:
            store(d.ele_byC_t2__2_8_2, d.ele_byC_t2__2_8_2_unit, d.ele_byC_t2__2_8_2_erco, v, unit,
                  erco);
            break;
        case D::LuxQp:
            store(d.ele_lux_Qp__3_8_0, d.ele_lux_Qp__3_8_0_unit, d.ele_lux_Qp__3_8_0_erco, v, unit,
                  erco);
            break;
        case D::E10381:
            store(d.ele_10381, d.ele_10381_unit, d.ele_10381_erco, v, unit, erco);
            break;
        case D::E10382:
            store(d.ele_10382, d.ele_10382_unit, d.ele_10382_erco, v, unit, erco);
            break;
        case D::LuxQm:
            store(d.ele_lux_Qm__4_8_0, d.ele_lux_Qm__4_8_0_unit, d.ele_lux_Qm__4_8_0_erco, v, unit,
                  erco);
            break;
        case D::E10481:
            store(d.ele_10481, d.ele_10481_unit, d.ele_10481_erco, v, unit, erco);
            break;
        case D::E10482:
            store(d.ele_10482, d.ele_10482_unit, d.ele_10482_erco, v, unit, erco);
            break;
        case D::LuxQp37:
            store(d.ele_lux_Qp__3_7_0, d.ele_lux_Qp__3_7_0_unit, d.ele_lux_Qp__3_7_0_erco, v, unit,
                  erco);
            break;
        case D::LuxQm47:
            store(d.ele_lux_Qm__4_7_0, d.ele_lux_Qm__4_7_0_unit, d.ele_lux_Qm__4_7_0_erco, v, unit,
                  erco);
            break;
        case D::PPlus:
            store(d.p_plus__1_7_0, d.p_plus__1_7_0_unit, d.p_plus__1_7_0_erco, v, unit, erco);
            break;
        case D::PMinus:
            store(d.p_minus__2_7_0, d.p_minus__2_7_0_unit, d.p_minus__2_7_0_erco, v, unit, erco);
            break;
        case D::Limiter:
            store(d.limiter_threshold_17_0_0, d.limiter_threshold_17_0_0_unit,
                  d.limiter_threshold_17_0_0_erco, v, unit, erco);
            break;
        case D::VoltageL1:
            store(d.voltage_L1__32_7_0, d.voltage_L1__32_7_0_unit, d.voltage_L1__32_7_0_erco, v,
                  unit, erco);
            break;
        case D::VoltageL2:
            store(d.voltage_L2__52_7_0, d.voltage_L2__52_7_0_unit, d.voltage_L2__52_7_0_erco, v,
                  unit, erco);
            break;
        case D::VoltageL3:
            store(d.voltage_L3__72_7_0, d.voltage_L3__72_7_0_unit, d.voltage_L3__72_7_0_erco, v,
                  unit, erco);
            break;
        case D::CurrentL1:
            store(d.current_L1__31_7_0, d.current_L1__31_7_0_unit, d.current_L1__31_7_0_erco, v,
                  unit, erco);
            break;
        case D::CurrentL2:
            store(d.current_L2__51_7_0, d.current_L2__51_7_0_unit, d.current_L2__51_7_0_erco, v,
                  unit, erco);
            break;
        case D::CurrentL3:
            store(d.current_L3__71_7_0, d.current_L3__71_7_0_unit, d.current_L3__71_7_0_erco, v,
                  unit, erco);
            break;
        case D::ActivePlusL1:
            store(d.active_power_plus_L1__21_7_0, d.active_power_plus_L1__21_7_0_unit,
                  d.active_power_plus_L1__21_7_0_erco, v, unit, erco);
            break;
        case D::ActivePlusL2:
            store(d.active_power_plus_L2__41_7_0, d.active_power_plus_L2__41_7_0_unit,
                  d.active_power_plus_L2__41_7_0_erco, v, unit, erco);
            break;
        case D::ActivePlusL3:
            store(d.active_power_plus_L3__61_7_0, d.active_power_plus_L3__61_7_0_unit,
                  d.active_power_plus_L3__61_7_0_erco, v, unit, erco);
            break;
        case D::ActiveMinusL1:
            store(d.active_power_minus_L1__22_7_0, d.active_power_minus_L1__22_7_0_unit,
                  d.active_power_minus_L1__22_7_0_erco, v, unit, erco);
            break;
        case D::ActiveMinusL2:
            store(d.active_power_minus_L2__42_7_0, d.active_power_minus_L2__42_7_0_unit,
                  d.active_power_minus_L2__42_7_0_erco, v, unit, erco);
            break;
        case D::ActiveMinusL3:
            store(d.active_power_minus_L3__62_7_0, d.active_power_minus_L3__62_7_0_unit,
                  d.active_power_minus_L3__62_7_0_erco, v, unit, erco);
            break;
        case D::Fuse:
            store(d.fuse_supervision_31_4_0, d.fuse_supervision_31_4_0_unit,
                  d.fuse_supervision_31_4_0_erco, v, unit, erco);
            break;
        default:
            break;  // checked and shown, nothing kept
    }
}

// Record fields of an M-Bus channel's reading, temperature-corrected or not.
void store_mbus_reading(TMbusChannelFields ch, TObisField field, TDateTime stamp, Currency reading,
                        const std::string& units, const std::string& remark) {
    if (field == TObisField::MbusTempCorr) {
        ch.temp_corr_timestamp__24_2_1 = stamp;
        ch.temp_corr_register__24_2_1 = reading;
        ch.temp_corr_register__24_2_1_units = units;
        ch.temp_corr_register__24_2_1_erco = remark;
    } else {
        ch.not_temp_corr_timestamp__24_2_3 = stamp;
        ch.not_temp_corr_register__24_2_3 = reading;
        ch.not_temp_corr_register__24_2_3_units = units;
        ch.not_temp_corr_register__24_2_3_erco = remark;
    }
}

// Record fields of the plain integer codes.
void store_integer(TP1_parsed_data& d, TObisField field, std::int32_t v, const std::string& erco) {
    using D = TObisField;
    auto put = [&](std::int32_t& value, std::string& e) {
        value = v;
        put_text(e, erco);
    };
    switch (field) {
        case D::Tariff:
            put(d.tariff__96_14_0, d.tariff__96_14_0_erco);
            break;
        case D::FailuresAny:
            put(d.failures_any_phase__96_7_21, d.failures_any_phase__96_7_21_erco);
            break;
        case D::LongFailures:
            put(d.long_failures_any_phase__96_7_9, d.long_failures_any_phase__96_7_9_erco);
            break;
        case D::SagsL1:
            put(d.voltage_sags_L1__32_32_0, d.voltage_sags_L1__32_32_0_erco);
            break;
        case D::SagsL2:
            put(d.voltage_sags_L2__52_32_0, d.voltage_sags_L2__52_32_0_erco);
            break;
        case D::SagsL3:
            put(d.voltage_sags_L3__72_32_0, d.voltage_sags_L3__72_32_0_erco);
            break;
        case D::SwellsL1:
            put(d.voltage_swells_L1__32_36_0, d.voltage_swells_L1__32_36_0_erco);
            break;
        case D::SwellsL2:
            put(d.voltage_swells_L2__52_36_0, d.voltage_swells_L2__52_36_0_erco);
            break;
        case D::SwellsL3:
            put(d.voltage_swells_L3__72_36_0, d.voltage_swells_L3__72_36_0_erco);
            break;
        default:
            break;
    }
}

// Record fields of the hex-encoded texts outside the M-Bus channels.
void store_text(TP1_parsed_data& d, TObisField field, const std::string& text,
                const std::string& erco) {
    using D = TObisField;
    auto put = [&](std::string& t, std::string& e) {
        put_text(t, text);
        put_text(e, erco);
    };
    switch (field) {
        case D::EquipmentId:
            put(d.equipment_ID__96_1_1, d.equipment_ID__96_1_1_erco);
            break;
        case D::LogicalName:
            put(d.logical_name_ID__42_0_0, d.logical_name_ID__42_0_0_erco);
            break;
        case D::TextMessage:
            put(d.text_message__96_13_0, d.text_message__96_13_0_erco);
            break;
        case D::ConsumerMessage:
            put(d.consumer_message__96_13_1, d.consumer_message__96_13_1_erco);
            break;
        default:
            break;
    }
}

}  // namespace

TLineDispatcher::TLineDispatcher(TP1_parsed_data& p1_parsed_data, TObisTables& obis_tables)
    : p1_parsed_data_(p1_parsed_data), obis_tables_(obis_tables) {}

bool TLineDispatcher::parse_line(std::int32_t DSMR_mode, std::int32_t& obis_index,
                                 std::string_view s, std::string& s1, std::string& obis,
                                 std::string& time_stamp, std::string& value, std::string& units,
                                 std::string& remark, std::string& parsing_result_str) {
    return parse_line(DSMR_mode, obis_index, s, s1, obis, time_stamp, value, units, remark,
                      parsing_result_str, nullptr, nullptr);
}

bool TLineDispatcher::parse_line(std::int32_t DSMR_mode, std::int32_t& obis_index,
                                 std::string_view s, std::string& s1, std::string& obis,
                                 std::string& time_stamp, std::string& value, std::string& units,
                                 std::string& remark, std::string& parsing_result_str,
                                 TTextsWanted texts_wanted, const void* context) {
    // s1, obis, units and the verdict are written on every path below; left
    // as they are until then, they mostly already hold the text this line
    // gives them ("???s1", "OK", the unit of the line before), which Set_text
    // then need not copy.
    time_stamp.clear();
    value.clear();
    remark.clear();
    obis_index = kRowNotApplicable;
    code_found_ = {};
    memo_source_ = nullptr;
    texts_spared_ = false;
    record_key_ = 0;
    entry_found_ = -1;
    requirements_changed_ = false;

    // The matrix has columns for modes 0-19 only; a mode outside them marks nothing.
    const bool matrix_mode = DSMR_mode >= 0 && DSMR_mode < kMatrixModes;
    auto mark_found = [&](std::int32_t row) {
        if (matrix_mode) obis_tables_.mark_found(DSMR_mode, row);
    };

    // The caller judges the CRC line.
    if (!s.empty() && s[0] == '!') {
        Set_text(s1, "empty");
        obis.clear();
        units.clear();
        parsing_result_str.clear();
        return false;
    }
    // Until a code matches, the outputs read as an unrecognised line; those
    // texts are written only where they survive (header and unknown lines).
    Set_text(s1, "???s1");
    if (s.size() > kMaxLineLength)
        return Too_long_line(DSMR_mode, obis_index, s, obis, units, remark, parsing_result_str);

    TP1_parsed_data& d = p1_parsed_data_;

    if (!s.empty() && s[0] == '/') {
        s1.assign(s.substr(1));
        Set_text(obis, "/");
        code_found_ = "/";
        value.assign(s1, 0, kMaxHeaderLength);
        d.P1_header_found = true;
        record_key_ = kRecordKeyHeader;
        place_ = 0;
        d.header_info = value;
        Set_text(units, "na");
        obis_index = kRowHeader;
        mark_found(kRowHeader);
        parsing_result_str = "OK";
        return true;
    }

    // A line met before gives what it gave then.
    const bool memo_fits = use_memo && s.size() <= TLineMemo::kMaxLine;
    const std::size_t place = place_++;
    std::uint64_t hash = 0;
    if (memo_fits) {
        // An M-Bus reading holds only while its channel keeps its device type.
        const auto usable = [&](const TLineMemoEntry* e) {
            return e != nullptr && (e->device_type_channel < 0 ||
                                    d.device_type_ch(e->device_type_channel) == e->device_type);
        };
        const TLineMemoEntry* m = nullptr;
        if (place < kPlaceHints) m = memo_.Find_at(place_hint_[place], s, DSMR_mode, format_values);
        if (!usable(m)) {
            hash = TLineMemo::Hash(s, DSMR_mode, format_values);
            m = memo_.Find(s, DSMR_mode, format_values, hash);
            if (!usable(m)) {
                m = nullptr;
            } else if (place < kPlaceHints) {
                place_hint_[place] = static_cast<std::uint16_t>(TLineMemo::Slot_of(hash));
            }
        }
        memo_source_ = m;
        if (m != nullptr && m->store == TLineMemoStore::Unknown) {
            Unknown_line(obis_index, obis, units, remark, parsing_result_str);
            return false;
        }
        if (m != nullptr) {
            Replay(*m, DSMR_mode, obis_index, obis, time_stamp, value, units, remark,
                   parsing_result_str, texts_wanted, context);
            return true;
        }
    }

    // The text before the line's first "(" names the code, when the mode
    // tries it; only that code's parser runs.
    const TObisFind find = obis_find(s, DSMR_mode);
    const int index = find.entry;
    if (index < 0) {
        Unknown_line(obis_index, obis, units, remark, parsing_result_str);
        // Remembered too, as lines with a code are.
        if (memo_fits) {
            if (place < kPlaceHints)
                place_hint_[place] = static_cast<std::uint16_t>(TLineMemo::Slot_of(hash));
            TLineMemoEntry& m = memo_.Slot(s, DSMR_mode, format_values, hash);
            m.store = TLineMemoStore::Unknown;
            memo_source_ = &m;
        }
        return false;
    }
    const TObisCodeEntry& entry = Take_entry(index, format_values, obis);
    const TObisRule& rule = obis_found_rule(index, DSMR_mode);
    // The parser need not search the line for the code again, nor for the
    // "(" when the finder met it.
    const TObisCode found = TObisCode::Found(find.open);
    // Text after the value is named in the remark; the value is read
    // without it.
    const std::string_view after = text_after_value(s);
    const std::string_view line = s.substr(0, s.size() - after.size());
    std::int32_t row = entry.row_of(rule);
    std::int32_t r = 0;
    // How the line is remembered; lines whose reading depends on more than
    // the line itself, or writes more of the record, are not.
    bool memo_kept = false;
    TLineMemoStore memo_store = TLineMemoStore::Nothing;
    Currency memo_number;
    std::int32_t memo_integer = 0;
    TDateTime memo_stamp = 0;
    std::int32_t memo_device_type_channel = -1;
    const auto keep = [&](TLineMemoStore how) {
        memo_kept = true;
        memo_store = how;
    };

    switch (rule.parser) {
        case TObisParser::Integer: {
            std::int32_t iv = 0;
            r = parse_linie_z_value_integer(line, found, rule.n_digits, iv, remark);
            if (entry.notes & kNoteA_Version) {
                const std::int32_t expected = Protocol_belgian_version(DSMR_mode);
                // A wrong digit count (r = 2) is reported as such, not as a wrong version.
                if (expected >= 0 && r == 1 && iv != expected) {
                    r = 2;
                    remark = "Wrong protocol version";
                }
                r = judge_text_after_value(r, after, remark);
                assign_int(value, iv);
                Set_text(units, "na");
                d.version_information__96_1_4 = value;
                d.version_information__96_1_4_erco = remark;
                keep(TLineMemoStore::Version);
            } else if (entry.notes & kNoteG_Breaker) {
                // Only the meter's own breaker knows states 0-3.
                if (rule.field == TObisField::Breaker && iv > 3) r = 5;
                remark = breaker_str(iv, remark);
                r = judge_text_after_value(r, after, remark);
                value = remark;
                Set_text(units, "na");
                if (rule.field == TObisField::Breaker) {
                    d.breaker_state__96_3_10 = iv;
                    d.breaker_state__96_3_10_erco = remark;
                }
            } else if (rule.field == TObisField::MbusDeviceType) {
                r = judge_text_after_value(r, after, remark);
                TMbusChannelFields ch = d.mbus_channel(entry.channel);
                ch.device_type__24_1_0 = iv;
                ch.device_type__24_1_0_erco = remark;
                value = MBusTypeToStr(iv);
                Set_text(units, "na");
                memo_integer = iv;
                keep(TLineMemoStore::MbusDeviceType);
            } else if (rule.field == TObisField::MbusValve) {
                TMbusChannelFields ch = d.mbus_channel(entry.channel);
                remark = valve_str(iv, remark);
                r = judge_text_after_value(r, after, remark);
                value = remark;
                ch.valve_state__24_4_0 = iv;
                ch.valve_state__24_4_0_erco = remark;
                Set_text(units, "na");
            } else {
                r = judge_text_after_value(r, after, remark);
                store_integer(d, rule.field, iv, remark);
                assign_int(value, iv);
                Set_text(units, "na");
                memo_integer = iv;
                keep(TLineMemoStore::Integer);
            }
            break;
        }
        case TObisParser::Decimal:
        case TObisParser::IntegerUnit:
        case TObisParser::DecimalNoUnit: {
            Currency cv;
            if (rule.parser == TObisParser::Decimal) {
                r = parse_linie_z_value_i_unit(line, found, rule.n_digits, rule.d_digits, rule.unit,
                                               cv, units, remark);
            } else if (rule.parser == TObisParser::IntegerUnit) {
                r = parse_linie_z_value_i_unit_integer(line, found, rule.n_digits, rule.unit, cv,
                                                       units, remark);
            } else {
                units.clear();
                r = parse_linie_z_value_i_no_unit(line, found, rule.n_digits, rule.d_digits, cv,
                                                  remark);
            }
            r = judge_text_after_value(r, after, remark);
            if (format_values) FormatCurrency(cv, format_pattern(rule.format), value);
            store_value(d, rule.field, cv, units, remark);
            memo_number = cv;
            keep(TLineMemoStore::Value);
            break;
        }
        case TObisParser::TwoValues: {
            Currency v1, v2;
            r = parse_linie_z_double_value_i_unit_integer(line, found, rule.n_digits, rule.unit, v1,
                                                          v2, units, remark);
            r = judge_text_after_value(r, after, remark);
            if (format_values) {
                value = "(";
                value += FormatCurrency(v1, "0");
                value += ")(";
                value += FormatCurrency(v2, "0");
                value += ")";
            }
            d.fuse_supervision_31_4_0_unit = units;
            d.fuse_supervision_31_4_0_erco = remark;
            break;
        }
        case TObisParser::Hex: {
            r = parse_line_with_hex(line, found, rule.n_digits, value, remark);
            Set_text(units, "na");
            const bool message =
                rule.field == TObisField::TextMessage || rule.field == TObisField::ConsumerMessage;
            if (message && value.empty() && remark.empty()) remark = "Empty";
            r = judge_text_after_value(r, after, remark);
            if (rule.field == TObisField::MbusEquipmentId) {
                TMbusChannelFields ch = d.mbus_channel(entry.channel);
                ch.Equipment_ID__96_1_0 = value;
                ch.Equipment_ID__96_1_0_erco = remark;
                keep(TLineMemoStore::MbusEquipmentId);
            } else if (rule.field == TObisField::MbusDeviceId2) {
                TMbusChannelFields ch = d.mbus_channel(entry.channel);
                ch.device_ID2__96_1_1 = value;
                ch.device_ID2__96_1_1_erco = remark;
                keep(TLineMemoStore::MbusDeviceId2);
            } else {
                store_text(d, rule.field, value, remark);
                keep(TLineMemoStore::Text);
            }
            break;
        }
        case TObisParser::TimeStamp: {
            TDateTime tm = DefaultTimeStamp();
            r = parse_P1_timestamp(line, found, value, units, tm, remark);
            r = judge_text_after_value(r, after, remark);
            d.P1_timestamp_found = true;
            d.P1_time_stamp = tm;
            memo_stamp = tm;
            keep(TLineMemoStore::TimeStamp);
            break;
        }
        case TObisParser::Log: {
            r = parse_power_failure_log(line, found, d, remark);
            r = judge_text_after_value(r, after, remark);
            value = d.full_log;
            Set_text(units, "na");
            break;
        }
        case TObisParser::MbusReading: {
            std::string_view unit = rule.unit;
            if (rule.row_by_device_type) {
                memo_device_type_channel = entry.channel;
                const TMbusReadingChoice c = mbus_reading_choice(d.device_type_ch(entry.channel));
                unit = c.unit;
                row = reading_row(entry, c, DSMR_mode);
            }
            TDateTime ts = DefaultTimeStamp();
            Currency reg;
            r = parse_linie_z_gas_value(line, found, unit, ts, time_stamp, reg, units, remark);
            r = judge_text_after_value(r, after, remark);
            store_mbus_reading(d.mbus_channel(entry.channel), rule.field, ts, reg, units, remark);
            if (format_values) {
                FormatCurrency(reg, "0.000", value);
                value += "   ( ";
                value += FormatDateTime_ymd_hns(ts);
                value += " ";
                value += time_stamp;
                value += " )";
            }
            memo_number = reg;
            memo_stamp = ts;
            keep(TLineMemoStore::MbusReading);
            break;
        }
        case TObisParser::None:
            units.clear();
            keep(TLineMemoStore::Nothing);
            break;
    }

    obis_index = row;
    Mark_row(entry, row, DSMR_mode);
    Mark_field_sent(d, rule.field, entry.channel);
    put_verdict(r, parsing_result_str);
    record_key_ = memo_kept ? Record_key(memo_store, rule.field, entry.channel)
                  : rule.parser == TObisParser::Log ? kRecordKeyLog
                                                    : kRecordKeyOther;
    if (memo_fits && memo_kept) {
        if (place < kPlaceHints)
            place_hint_[place] = static_cast<std::uint16_t>(TLineMemo::Slot_of(hash));
        TLineMemoEntry& m = memo_.Slot(s, DSMR_mode, format_values, hash);
        m.entry = index;
        m.row = row;
        m.result = r;
        m.store = memo_store;
        m.field = rule.field;
        m.number = memo_number;
        m.integer = memo_integer;
        m.stamp = memo_stamp;
        m.value = value;
        m.units = units;
        m.remark = remark;
        m.time_stamp = time_stamp;
        m.device_type_channel = memo_device_type_channel;
        m.device_type =
            memo_device_type_channel >= 0 ? d.device_type_ch(memo_device_type_channel) : 0;
        memo_source_ = &m;
    }
    return true;
}

bool TLineDispatcher::Too_long_line(std::int32_t DSMR_mode, std::int32_t& obis_index,
                                    std::string_view s, std::string& obis, std::string& units,
                                    std::string& remark, std::string& parsing_result_str) {
    // Nothing of the line is read, and the record keeps what it held.
    ++place_;
    units.clear();
    remark = "Line too long (";
    char buf[24];
    remark.append(buf, std::to_chars(buf, buf + sizeof buf, s.size()).ptr);
    remark += " characters)";
    Set_text(parsing_result_str, "NOK");
    if (s[0] == '/') {
        Set_text(obis, "/");
        code_found_ = "/";
        obis_index = kRowHeader;
        if (DSMR_mode >= 0 && DSMR_mode < kMatrixModes)
            obis_tables_.mark_found(DSMR_mode, kRowHeader);
        return true;
    }
    const int index = obis_find(s, DSMR_mode).entry;
    if (index < 0) {
        obis_index = kRowUnspecified;
        Set_text(obis, "Unknown");
        code_found_ = "Unknown";
        return false;
    }
    // The code came: its row is marked found as for any wrong value.
    const TObisCodeEntry& entry = Take_entry(index, format_values, obis);
    const TObisRule& rule = obis_found_rule(index, DSMR_mode);
    obis_index =
        rule.row_by_device_type
            ? reading_row(entry, mbus_reading_choice(p1_parsed_data_.device_type_ch(entry.channel)),
                          DSMR_mode)
            : entry.row_of(rule);
    Mark_row(entry, obis_index, DSMR_mode);
    return true;
}

const TObisCodeEntry& TLineDispatcher::Take_entry(int index, bool format_values,
                                                  std::string& obis) {
    const TObisCodeEntry& entry = kObisCodeTable[static_cast<std::size_t>(index)];
    code_found_ = entry.code;
    entry_found_ = index;
    // Copying the code is a good share of a line's cost when nothing shows it.
    if (format_values) {
        Set_text(obis, entry.code);
    } else {
        obis.clear();
    }
    return entry;
}

void TLineDispatcher::Unknown_line(std::int32_t& obis_index, std::string& obis, std::string& units,
                                   std::string& remark, std::string& parsing_result_str) {
    obis_index = kRowUnspecified;
    Set_text(remark, "Unspecified P1 line.");
    Set_text(obis, "Unknown");
    code_found_ = "Unknown";
    units.clear();
    Set_text(parsing_result_str, "???");
}

[[gnu::always_inline]] inline void TLineDispatcher::Mark_row(const TObisCodeEntry& entry,
                                                             std::int32_t row,
                                                             std::int32_t DSMR_mode) {
    if (entry.notes & kNoteE_SagsSwellsL23) {
        obis_tables_.set_MOS_all_DSMR_variants(row,
                                               Protocol_lux_rows(DSMR_mode) ? Mandatory : Optional);
        requirements_changed_ = true;
    }
    if ((entry.notes & kNoteF_ActivePowerL23) && Protocol_lux_rows(DSMR_mode)) {
        obis_tables_.set_MOS_all_DSMR_variants(row, Mandatory);
        requirements_changed_ = true;
    }
    // Found means present, whatever the verdict. The matrix has columns for
    // modes 0-19 only; a mode outside them marks nothing.
    if (DSMR_mode >= 0 && DSMR_mode < kMatrixModes) obis_tables_.mark_found(DSMR_mode, row);
}

void TLineDispatcher::Replay(const TLineMemoEntry& m, std::int32_t DSMR_mode,
                             std::int32_t& obis_index, std::string& obis, std::string& time_stamp,
                             std::string& value, std::string& units, std::string& remark,
                             std::string& parsing_result_str, TTextsWanted texts_wanted,
                             const void* context) {
    const TObisCodeEntry& entry = kObisCodeTable[static_cast<std::size_t>(m.entry)];
    code_found_ = entry.code;
    entry_found_ = m.entry;
    record_key_ = Record_key(m.store, m.field, entry.channel);
    TP1_parsed_data& d = p1_parsed_data_;
    switch (m.store) {
        case TLineMemoStore::Nothing:
            break;
        case TLineMemoStore::Value:
            store_value(d, m.field, m.number, m.units, m.remark);
            break;
        case TLineMemoStore::Integer:
            store_integer(d, m.field, m.integer, m.remark);
            break;
        case TLineMemoStore::Text:
            store_text(d, m.field, m.value, m.remark);
            break;
        case TLineMemoStore::MbusEquipmentId: {
            TMbusChannelFields ch = d.mbus_channel(entry.channel);
            ch.Equipment_ID__96_1_0 = m.value;
            ch.Equipment_ID__96_1_0_erco = m.remark;
            break;
        }
        case TLineMemoStore::MbusDeviceId2: {
            TMbusChannelFields ch = d.mbus_channel(entry.channel);
            ch.device_ID2__96_1_1 = m.value;
            ch.device_ID2__96_1_1_erco = m.remark;
            break;
        }
        case TLineMemoStore::MbusDeviceType: {
            TMbusChannelFields ch = d.mbus_channel(entry.channel);
            ch.device_type__24_1_0 = m.integer;
            ch.device_type__24_1_0_erco = m.remark;
            break;
        }
        case TLineMemoStore::Version:
            d.version_information__96_1_4 = m.value;
            d.version_information__96_1_4_erco = m.remark;
            break;
        case TLineMemoStore::TimeStamp:
            d.P1_timestamp_found = true;
            d.P1_time_stamp = m.stamp;
            break;
        case TLineMemoStore::Unknown:  // answered before any replay
            break;
        case TLineMemoStore::MbusReading:
            store_mbus_reading(d.mbus_channel(entry.channel), m.field, m.stamp, m.number, m.units,
                               m.remark);
            break;
    }
    obis_index = m.row;
    Mark_row(entry, m.row, DSMR_mode);
    Mark_field_sent(d, m.field, entry.channel);
    put_verdict(m.result, parsing_result_str);
    // A result without a verdict text leaves the verdict of the line before,
    // which only the caller's full texts can be judged with.
    if (texts_wanted != nullptr && m.result >= 0 && !texts_wanted(context, m)) {
        texts_spared_ = true;
        return;
    }
    if (format_values) {
        Set_text(obis, entry.code);
    } else {
        obis.clear();
    }
    Set_text(value, m.value);
    Set_text(units, m.units);
    Set_text(remark, m.remark);
    if (m.store == TLineMemoStore::MbusReading) Set_text(time_stamp, m.time_stamp);
}
