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

const TLineResult& TLineDispatcher::parse_line(std::int32_t DSMR_mode, std::string_view s) {
    TLineResult& o = result_;
    // s1, obis, units and the verdict are written on every path below; left
    // as they are until then, they mostly already hold the text this line
    // gives them ("???s1", "OK", the unit of the line before), which Set_text
    // then need not copy.
    o.recognised = false;
    o.row = 0;
    o.time_stamp.clear();
    o.value.clear();
    o.remark.clear();
    o.code = {};

    // The caller judges the CRC line.
    if (!s.empty() && s[0] == '!') {
        Set_text(o.s1, "empty");
        o.obis.clear();
        o.units.clear();
        o.verdict.clear();
        return o;
    }
    // Until a code matches, the outputs read as an unrecognised line; those
    // texts are written only where they survive (header and unknown lines).
    Set_text(o.s1, "???s1");
    if (s.size() > kMaxLineLength) {
        Too_long_line(DSMR_mode, s);
        return o;
    }

    TP1_parsed_data& d = p1_parsed_data_;

    if (!s.empty() && s[0] == '/') {
        o.s1.assign(s.substr(1));
        Set_text(o.obis, "/");
        o.code = "/";
        o.value.assign(o.s1, 0, kMaxHeaderLength);
        d.P1_header_found = true;
        place_ = 0;
        d.header_info = o.value;
        Set_text(o.units, "na");
        o.row = kRowHeader;
        // The matrix has columns for modes 0-19 only; a mode outside them
        // marks nothing.
        if (DSMR_mode >= 0 && DSMR_mode < kMatrixModes)
            obis_tables_.mark_found(DSMR_mode, kRowHeader);
        o.verdict = "OK";
        o.recognised = true;
        return o;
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
        if (m != nullptr && m->store == TLineMemoStore::Unknown) {
            Unknown_line();
            return o;
        }
        if (m != nullptr) {
            Replay(*m, DSMR_mode);
            o.recognised = true;
            return o;
        }
    }

    // The text before the line's first "(" names the code, when the mode
    // tries it; only that code's parser runs.
    const TObisFind find = obis_find(s, DSMR_mode);
    const int index = find.entry;
    if (index < 0) {
        Unknown_line();
        // Remembered too, as lines with a code are.
        if (memo_fits) {
            TKeep keep;
            keep.store = TLineMemoStore::Unknown;
            Remember(s, DSMR_mode, place, hash, index, 0, TObisField::None, keep);
        }
        return o;
    }
    const TObisCodeEntry& entry = Take_entry(index);
    const TObisRule& rule = obis_found_rule(index, DSMR_mode);
    // The parser need not search the line for the code again, nor for the
    // "(" when the finder met it. Text after the value is named in the
    // remark; the value is read without it.
    const std::string_view after = text_after_value(s);
    TLineParse p{
        entry, rule,      TObisCode::Found(find.open), s.substr(0, s.size() - after.size()),
        after, DSMR_mode, entry.row_of(rule),          {}};
    std::int32_t r = 0;
    switch (rule.parser) {
        case TObisParser::Integer:
            r = Parse_integer(p);
            break;
        case TObisParser::Decimal:
        case TObisParser::IntegerUnit:
        case TObisParser::DecimalNoUnit:
            r = Parse_number(p);
            break;
        case TObisParser::TwoValues:
            r = Parse_two_values(p);
            break;
        case TObisParser::Hex:
            r = Parse_hex(p);
            break;
        case TObisParser::TimeStamp:
            r = Parse_time_stamp(p);
            break;
        case TObisParser::Log:
            r = Parse_log(p);
            break;
        case TObisParser::MbusReading:
            r = Parse_mbus_reading(p);
            break;
        case TObisParser::None:
            o.units.clear();
            p.keep.kept = true;
            break;
    }

    o.row = p.row;
    Mark_row(entry, p.row, DSMR_mode);
    Mark_field_sent(d, rule.field, entry.channel);
    put_verdict(r, o.verdict);
    // Lines whose reading depends on more than the line itself, or writes
    // more of the record, are not remembered.
    if (memo_fits && p.keep.kept) Remember(s, DSMR_mode, place, hash, index, r, rule.field, p.keep);
    o.recognised = true;
    return o;
}

std::int32_t TLineDispatcher::Parse_integer(TLineParse& p) {
    TLineResult& o = result_;
    TP1_parsed_data& d = p1_parsed_data_;
    std::string& remark = o.remark;
    std::int32_t iv = 0;
    std::int32_t r = parse_linie_z_value_integer(p.line, p.found, p.rule.n_digits, iv, remark);
    if (p.entry.notes & kNoteA_Version) {
        const std::int32_t expected = Protocol_belgian_version(p.mode);
        // A wrong digit count (r = 2) is reported as such, not as a wrong version.
        if (expected >= 0 && r == 1 && iv != expected) {
            r = 2;
            remark = "Wrong protocol version";
        }
        r = judge_text_after_value(r, p.after, remark);
        assign_int(o.value, iv);
        Set_text(o.units, "na");
        d.version_information__96_1_4 = o.value;
        d.version_information__96_1_4_erco = remark;
        p.keep.kept = true;
        p.keep.store = TLineMemoStore::Version;
    } else if (p.entry.notes & kNoteG_Breaker) {
        // Only the meter's own breaker knows states 0-3.
        if (p.rule.field == TObisField::Breaker && iv > 3) r = 5;
        remark = breaker_str(iv, remark);
        r = judge_text_after_value(r, p.after, remark);
        o.value = remark;
        Set_text(o.units, "na");
        if (p.rule.field == TObisField::Breaker) {
            d.breaker_state__96_3_10 = iv;
            d.breaker_state__96_3_10_erco = remark;
        }
    } else if (p.rule.field == TObisField::MbusDeviceType) {
        r = judge_text_after_value(r, p.after, remark);
        TMbusChannelFields ch = d.mbus_channel(p.entry.channel);
        ch.device_type__24_1_0 = iv;
        ch.device_type__24_1_0_erco = remark;
        o.value = MBusTypeToStr(iv);
        Set_text(o.units, "na");
        p.keep.integer = iv;
        p.keep.kept = true;
        p.keep.store = TLineMemoStore::MbusDeviceType;
    } else if (p.rule.field == TObisField::MbusValve) {
        TMbusChannelFields ch = d.mbus_channel(p.entry.channel);
        remark = valve_str(iv, remark);
        r = judge_text_after_value(r, p.after, remark);
        o.value = remark;
        ch.valve_state__24_4_0 = iv;
        ch.valve_state__24_4_0_erco = remark;
        Set_text(o.units, "na");
    } else {
        r = judge_text_after_value(r, p.after, remark);
        store_integer(d, p.rule.field, iv, remark);
        assign_int(o.value, iv);
        Set_text(o.units, "na");
        p.keep.integer = iv;
        p.keep.kept = true;
        p.keep.store = TLineMemoStore::Integer;
    }
    return r;
}

std::int32_t TLineDispatcher::Parse_number(TLineParse& p) {
    TLineResult& o = result_;
    const TObisRule& rule = p.rule;
    Currency cv;
    std::int32_t r;
    if (rule.parser == TObisParser::Decimal) {
        r = parse_linie_z_value_i_unit(p.line, p.found, rule.n_digits, rule.d_digits, rule.unit, cv,
                                       o.units, o.remark);
    } else if (rule.parser == TObisParser::IntegerUnit) {
        r = parse_linie_z_value_i_unit_integer(p.line, p.found, rule.n_digits, rule.unit, cv,
                                               o.units, o.remark);
    } else {
        o.units.clear();
        r = parse_linie_z_value_i_no_unit(p.line, p.found, rule.n_digits, rule.d_digits, cv,
                                          o.remark);
    }
    r = judge_text_after_value(r, p.after, o.remark);
    if (format_values) FormatCurrency(cv, format_pattern(rule.format), o.value);
    store_value(p1_parsed_data_, rule.field, cv, o.units, o.remark);
    p.keep.number = cv;
    p.keep.kept = true;
    p.keep.store = TLineMemoStore::Value;
    return r;
}

std::int32_t TLineDispatcher::Parse_two_values(TLineParse& p) {
    TLineResult& o = result_;
    TP1_parsed_data& d = p1_parsed_data_;
    Currency v1, v2;
    std::int32_t r = parse_linie_z_double_value_i_unit_integer(
        p.line, p.found, p.rule.n_digits, p.rule.unit, v1, v2, o.units, o.remark);
    r = judge_text_after_value(r, p.after, o.remark);
    if (format_values) {
        o.value = "(";
        o.value += FormatCurrency(v1, "0");
        o.value += ")(";
        o.value += FormatCurrency(v2, "0");
        o.value += ")";
    }
    d.fuse_supervision_31_4_0_unit = o.units;
    d.fuse_supervision_31_4_0_erco = o.remark;
    return r;
}

std::int32_t TLineDispatcher::Parse_hex(TLineParse& p) {
    TLineResult& o = result_;
    TP1_parsed_data& d = p1_parsed_data_;
    const TObisField field = p.rule.field;
    std::int32_t r = parse_line_with_hex(p.line, p.found, p.rule.n_digits, o.value, o.remark);
    Set_text(o.units, "na");
    const bool message = field == TObisField::TextMessage || field == TObisField::ConsumerMessage;
    if (message && o.value.empty() && o.remark.empty()) o.remark = "Empty";
    r = judge_text_after_value(r, p.after, o.remark);
    p.keep.kept = true;
    if (field == TObisField::MbusEquipmentId) {
        TMbusChannelFields ch = d.mbus_channel(p.entry.channel);
        ch.Equipment_ID__96_1_0 = o.value;
        ch.Equipment_ID__96_1_0_erco = o.remark;
        p.keep.store = TLineMemoStore::MbusEquipmentId;
    } else if (field == TObisField::MbusDeviceId2) {
        TMbusChannelFields ch = d.mbus_channel(p.entry.channel);
        ch.device_ID2__96_1_1 = o.value;
        ch.device_ID2__96_1_1_erco = o.remark;
        p.keep.store = TLineMemoStore::MbusDeviceId2;
    } else {
        store_text(d, field, o.value, o.remark);
        p.keep.store = TLineMemoStore::Text;
    }
    return r;
}

std::int32_t TLineDispatcher::Parse_time_stamp(TLineParse& p) {
    TLineResult& o = result_;
    TP1_parsed_data& d = p1_parsed_data_;
    TDateTime tm = DefaultTimeStamp();
    std::int32_t r = parse_P1_timestamp(p.line, p.found, o.value, o.units, tm, o.remark);
    r = judge_text_after_value(r, p.after, o.remark);
    d.P1_timestamp_found = true;
    d.P1_time_stamp = tm;
    p.keep.stamp = tm;
    p.keep.kept = true;
    p.keep.store = TLineMemoStore::TimeStamp;
    return r;
}

std::int32_t TLineDispatcher::Parse_log(TLineParse& p) {
    TLineResult& o = result_;
    TP1_parsed_data& d = p1_parsed_data_;
    std::int32_t r = parse_power_failure_log(p.line, p.found, d, o.remark);
    r = judge_text_after_value(r, p.after, o.remark);
    o.value = d.full_log;
    Set_text(o.units, "na");
    return r;
}

std::int32_t TLineDispatcher::Parse_mbus_reading(TLineParse& p) {
    TLineResult& o = result_;
    TP1_parsed_data& d = p1_parsed_data_;
    std::string_view unit = p.rule.unit;
    if (p.rule.row_by_device_type) {
        p.keep.device_type_channel = p.entry.channel;
        const TMbusReadingChoice c = mbus_reading_choice(d.device_type_ch(p.entry.channel));
        unit = c.unit;
        p.row = reading_row(p.entry, c, p.mode);
    }
    TDateTime ts = DefaultTimeStamp();
    Currency reg;
    std::int32_t r =
        parse_linie_z_gas_value(p.line, p.found, unit, ts, o.time_stamp, reg, o.units, o.remark);
    r = judge_text_after_value(r, p.after, o.remark);
    store_mbus_reading(d.mbus_channel(p.entry.channel), p.rule.field, ts, reg, o.units, o.remark);
    if (format_values) {
        FormatCurrency(reg, "0.000", o.value);
        o.value += "   ( ";
        o.value += FormatDateTime_ymd_hns(ts);
        o.value += " ";
        o.value += o.time_stamp;
        o.value += " )";
    }
    p.keep.number = reg;
    p.keep.stamp = ts;
    p.keep.kept = true;
    p.keep.store = TLineMemoStore::MbusReading;
    return r;
}

void TLineDispatcher::Remember(std::string_view s, std::int32_t DSMR_mode, std::size_t place,
                               std::uint64_t hash, int index, std::int32_t r, TObisField field,
                               const TKeep& keep) {
    const TLineResult& o = result_;
    if (place < kPlaceHints)
        place_hint_[place] = static_cast<std::uint16_t>(TLineMemo::Slot_of(hash));
    TLineMemoEntry& m = memo_.Slot(s, DSMR_mode, format_values, hash);
    m.store = keep.store;
    if (keep.store == TLineMemoStore::Unknown) return;
    m.entry = index;
    m.row = o.row;
    m.result = r;
    m.field = field;
    m.number = keep.number;
    m.integer = keep.integer;
    m.stamp = keep.stamp;
    m.value = o.value;
    m.units = o.units;
    m.remark = o.remark;
    m.time_stamp = o.time_stamp;
    m.device_type_channel = keep.device_type_channel;
    m.device_type = keep.device_type_channel >= 0
                        ? p1_parsed_data_.device_type_ch(keep.device_type_channel)
                        : 0;
}

void TLineDispatcher::Too_long_line(std::int32_t DSMR_mode, std::string_view s) {
    TLineResult& o = result_;
    // Nothing of the line is read, and the record keeps what it held.
    ++place_;
    o.units.clear();
    o.remark = "Line too long (";
    char buf[24];
    o.remark.append(buf, std::to_chars(buf, buf + sizeof buf, s.size()).ptr);
    o.remark += " characters)";
    Set_text(o.verdict, "NOK");
    o.recognised = true;
    if (s[0] == '/') {
        Set_text(o.obis, "/");
        o.code = "/";
        o.row = kRowHeader;
        if (DSMR_mode >= 0 && DSMR_mode < kMatrixModes)
            obis_tables_.mark_found(DSMR_mode, kRowHeader);
        return;
    }
    const int index = obis_find(s, DSMR_mode).entry;
    if (index < 0) {
        o.row = kRowUnspecified;
        Set_text(o.obis, "Unknown");
        o.code = "Unknown";
        o.recognised = false;
        return;
    }
    // The code came: its row is marked found as for any wrong value.
    const TObisCodeEntry& entry = Take_entry(index);
    const TObisRule& rule = obis_found_rule(index, DSMR_mode);
    o.row =
        rule.row_by_device_type
            ? reading_row(entry, mbus_reading_choice(p1_parsed_data_.device_type_ch(entry.channel)),
                          DSMR_mode)
            : entry.row_of(rule);
    Mark_row(entry, o.row, DSMR_mode);
}

const TObisCodeEntry& TLineDispatcher::Take_entry(int index) {
    const TObisCodeEntry& entry = kObisCodeTable[static_cast<std::size_t>(index)];
    result_.code = entry.code;
    // Copying the code is a good share of a line's cost when nothing shows it.
    if (format_values) {
        Set_text(result_.obis, entry.code);
    } else {
        result_.obis.clear();
    }
    return entry;
}

void TLineDispatcher::Unknown_line() {
    TLineResult& o = result_;
    o.row = kRowUnspecified;
    Set_text(o.remark, "Unspecified P1 line.");
    Set_text(o.obis, "Unknown");
    o.code = "Unknown";
    o.units.clear();
    Set_text(o.verdict, "???");
}

[[gnu::always_inline]] inline void TLineDispatcher::Mark_row(const TObisCodeEntry& entry,
                                                             std::int32_t row,
                                                             std::int32_t DSMR_mode) {
    if (entry.notes & kNoteE_SagsSwellsL23) {
        obis_tables_.set_MOS_all_DSMR_variants(row,
                                               Protocol_lux_rows(DSMR_mode) ? Mandatory : Optional);
    }
    if ((entry.notes & kNoteF_ActivePowerL23) && Protocol_lux_rows(DSMR_mode)) {
        obis_tables_.set_MOS_all_DSMR_variants(row, Mandatory);
    }
    // Found means present, whatever the verdict. The matrix has columns for
    // modes 0-19 only; a mode outside them marks nothing.
    if (DSMR_mode >= 0 && DSMR_mode < kMatrixModes) obis_tables_.mark_found(DSMR_mode, row);
}

void TLineDispatcher::Replay(const TLineMemoEntry& m, std::int32_t DSMR_mode) {
    TLineResult& o = result_;
    const TObisCodeEntry& entry = kObisCodeTable[static_cast<std::size_t>(m.entry)];
    o.code = entry.code;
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
    o.row = m.row;
    Mark_row(entry, m.row, DSMR_mode);
    Mark_field_sent(d, m.field, entry.channel);
    put_verdict(m.result, o.verdict);
    if (format_values) {
        Set_text(o.obis, entry.code);
    } else {
        o.obis.clear();
    }
    Set_text(o.value, m.value);
    Set_text(o.units, m.units);
    Set_text(o.remark, m.remark);
    if (m.store == TLineMemoStore::MbusReading) Set_text(o.time_stamp, m.time_stamp);
}
