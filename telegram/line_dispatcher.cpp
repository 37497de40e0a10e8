#include "telegram/line_dispatcher.h"

#include <charconv>

#include "common/date_time.h"
#include "common/numbers.h"
#include "common/text.h"
#include "telegram/field_parsers.h"
#include "codes/obis_code_table.h"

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

// The values a line gives its record fields; each field takes the one its
// role and type ask for (see record_fields.def).
struct TLineValues {
    const std::string& text;
    const std::string& unit;
    const std::string& remark;
    Currency number{};
    std::int32_t integer = 0;
    TDateTime stamp = 0;
};

template <TFieldRole role, class T>
[[gnu::always_inline]] inline void put_field(T& field, const TLineValues& v) {
    if constexpr (role == TFieldRole::Unit) {
        put_text(field, v.unit);
    } else if constexpr (role == TFieldRole::Remark) {
        put_text(field, v.remark);
    } else if constexpr (role == TFieldRole::Found) {
        field = true;
    } else if constexpr (role == TFieldRole::Value) {
        if constexpr (std::is_same_v<T, Currency>) {
            field = v.number;
        } else if constexpr (std::is_same_v<T, std::int32_t>) {
            field = v.integer;
        } else if constexpr (std::is_same_v<T, TDateTime>) {
            field = v.stamp;
        } else {
            put_text(field, v.text);
        }
    }
}

// Whether line `f` writes a field of `line` in `role`: its own fields, and
// the unit and remark of the line whose fields it shares. Fields its parser
// writes are not written here.
constexpr bool stores(TObisField f, TObisField line, TFieldRole role) {
    if (line == TObisField::None || role == TFieldRole::None || role == TFieldRole::Parsed)
        return false;
    if (line == f) return true;
    return Fields_of(f) == line && (role == TFieldRole::Unit || role == TFieldRole::Remark);
}

// The record fields of line F (of M-Bus channel `channel` for the channel lines).
template <TObisField F>
void store_fields(TP1_parsed_data& d, [[maybe_unused]] int channel, const TLineValues& v) {
#define TELVANE_FIELD(type, name, reset, line, role, life, json) \
    if constexpr (stores(F, TObisField::line, TFieldRole::role)) \
        put_field<TFieldRole::role>(d.name, v);
#define TELVANE_MBUS_FIELD(n, type, part, reset, line, role, life, json)      \
    if constexpr (stores(F, TObisField::line, TFieldRole::role)) {            \
        if (channel == n) put_field<TFieldRole::role>(d.mBus##n##_##part, v); \
    }
#include "record/record_fields.def"
}

// Writes a line's values into the record fields the list gives its line.
void store_line(TP1_parsed_data& d, TObisField field, int channel, const TLineValues& v) {
    switch (field) {
        case TObisField::None:
            break;
#define TELVANE_LINE(name, fields_of)                  \
    case TObisField::name:                             \
        store_fields<TObisField::name>(d, channel, v); \
        break;
#include "record/record_fields.def"
    }
}

// What a parser gives a line's value fields, by their type.
enum TValueKind : unsigned { kNumber = 1, kInteger = 2, kStamp = 4, kText = 8 };
template <class T>
constexpr unsigned value_kind() {
    if constexpr (std::is_same_v<T, Currency>) return kNumber;
    if constexpr (std::is_same_v<T, std::int32_t>) return kInteger;
    if constexpr (std::is_same_v<T, TDateTime>) return kStamp;
    return kText;
}
constexpr unsigned value_kinds(TObisField f) {
    unsigned kinds = 0;
#define TELVANE_FIELD(type, name, reset, line, role, life, json) \
    if (TObisField::line == f && TFieldRole::role == TFieldRole::Value) kinds |= value_kind<type>();
#include "record/record_fields.def"
    return kinds;
}
constexpr unsigned parser_gives(TObisParser p) {
    switch (p) {
        case TObisParser::Integer:
            return kInteger | kText;  // the number, and its text
        case TObisParser::Decimal:
        case TObisParser::IntegerUnit:
        case TObisParser::DecimalNoUnit:
            return kNumber;
        case TObisParser::Hex:
            return kText;
        case TObisParser::TimeStamp:
            return kStamp;
        case TObisParser::MbusReading:
        case TObisParser::StampedValue:
            return kNumber | kStamp;
        default:
            return 0;
    }
}
// Every rule of the code table gives the fields of its line what they take,
// and the lines of the M-Bus codes are the channel lines.
constexpr bool rules_fit_fields() {
    for (const TObisCodeEntry& e : kObisCodeTable) {
        for (const TObisRule& r : e.rules) {
            if (r.parser == TObisParser::None || r.field == TObisField::None) continue;
            if ((value_kinds(r.field) & ~parser_gives(r.parser)) != 0) return false;
            if (Is_channel_line(r.field) != (e.channel > 0)) return false;
        }
    }
    return true;
}
static_assert(rules_fit_fields(), "each code's parser fills the record fields of its line");

}  // namespace

TLineDispatcher::TLineDispatcher(TP1_parsed_data& p1_parsed_data, TObisTables& obis_tables)
    : p1_parsed_data_(p1_parsed_data), obis_tables_(obis_tables) {}

const TLineResult& TLineDispatcher::parse_line(std::int32_t DSMR_mode, std::string_view s) {
    TLineResult& o = result_;
    // s1, units and the verdict are written on every path below; left
    // as they are until then, they mostly already hold the text this line
    // gives them ("???s1", "OK", the unit of the line before), which Set_text
    // then need not copy.
    o.recognised = false;
    o.memo_id = 0;
    o.row = kRowNotApplicable;
    o.time_stamp.clear();
    o.value.clear();
    o.remark.clear();
    o.code = {};

    // The caller judges the CRC line.
    if (!s.empty() && s[0] == '!') {
        Set_text(o.s1, "empty");
        o.obis = {};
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
        o.obis = "/";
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
    bool moving = false;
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
                place_hint_[place] = static_cast<std::uint16_t>(memo_.Number_of(hash));
            }
        }
        if (place < kPlaceHints) {
            std::uint64_t& before = parsed_in_place_[place];
            moving = m == nullptr && before != 0 && before != hash;
            before = m == nullptr ? hash : 0;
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
        if (memo_fits && !moving) {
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
        case TObisParser::StampedValue:
            r = Parse_stamped_value(p);
            break;
        case TObisParser::PeakProfile:
            r = Parse_peak_profile(p);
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
    if (memo_fits && !moving && p.keep.kept)
        Remember(s, DSMR_mode, place, hash, index, r, rule.field, p.keep);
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
        p.keep.kept = true;
        p.keep.store = TLineMemoStore::Version;
    } else if (p.entry.notes & kNoteG_Breaker) {
        // Only the meter's own breaker knows states 0-3.
        if (p.rule.field == TObisField::Breaker && iv > 3) r = 5;
        remark = breaker_str(iv, remark);
        r = judge_text_after_value(r, p.after, remark);
        o.value = remark;
        Set_text(o.units, "na");
    } else if (p.rule.field == TObisField::MbusDeviceType) {
        r = judge_text_after_value(r, p.after, remark);
        o.value = MBusTypeToStr(iv);
        Set_text(o.units, "na");
        p.keep.integer = iv;
        p.keep.kept = true;
        p.keep.store = TLineMemoStore::MbusDeviceType;
    } else if (p.rule.field == TObisField::MbusValve) {
        remark = valve_str(iv, remark);
        r = judge_text_after_value(r, p.after, remark);
        o.value = remark;
        Set_text(o.units, "na");
    } else {
        r = judge_text_after_value(r, p.after, remark);
        assign_int(o.value, iv);
        Set_text(o.units, "na");
        p.keep.integer = iv;
        p.keep.kept = true;
        p.keep.store = TLineMemoStore::Integer;
    }
    store_line(d, p.rule.field, p.entry.channel, {o.value, o.units, remark, {}, iv});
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
    store_line(p1_parsed_data_, rule.field, p.entry.channel, {o.value, o.units, o.remark, cv});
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
    store_line(d, p.rule.field, p.entry.channel, {o.value, o.units, o.remark});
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
    store_line(d, field, p.entry.channel, {o.value, o.units, o.remark});
    p.keep.kept = true;
    if (field == TObisField::MbusEquipmentId) {
        p.keep.store = TLineMemoStore::MbusEquipmentId;
    } else if (field == TObisField::MbusDeviceId2) {
        p.keep.store = TLineMemoStore::MbusDeviceId2;
    } else {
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
    store_line(d, p.rule.field, p.entry.channel, {o.value, o.units, o.remark, {}, 0, tm});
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
    store_line(d, p.rule.field, p.entry.channel, {o.value, o.units, o.remark, reg, 0, ts});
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

std::int32_t TLineDispatcher::Parse_stamped_value(TLineParse& p) {
    TLineResult& o = result_;
    const TObisRule& rule = p.rule;
    TDateTime ts = DefaultTimeStamp();
    Currency cv;
    std::string season;
    std::int32_t r = parse_stamped_value(p.line, p.found, rule.n_digits, rule.d_digits, rule.unit,
                                         ts, o.time_stamp, season, cv, o.units, o.remark);
    r = judge_text_after_value(r, p.after, o.remark);
    if (format_values) {
        FormatCurrency(cv, format_pattern(rule.format), o.value);
        if (!o.time_stamp.empty()) {
            o.value += "   ( ";
            o.value += o.time_stamp;
            o.value += " ";
            o.value += season;
            o.value += " )";
        }
    }
    o.time_stamp.clear();
    store_line(p1_parsed_data_, rule.field, p.entry.channel, {o.value, o.units, o.remark, cv, 0, ts});
    p.keep.number = cv;
    p.keep.stamp = ts;
    p.keep.kept = true;
    p.keep.store = TLineMemoStore::Value;
    return r;
}

std::int32_t TLineDispatcher::Parse_peak_profile(TLineParse& p) {
    TLineResult& o = result_;
    const TObisRule& rule = p.rule;
    std::int32_t r = parse_peak_profile(p.line, p.found, rule.n_digits, rule.d_digits, rule.unit,
                                        p1_parsed_data_, o.units, o.remark);
    r = judge_text_after_value(r, p.after, o.remark);
    const std::size_t open = p.line.find('(');
    if (format_values && open != std::string_view::npos) o.value.assign(p.line.substr(open));
    store_line(p1_parsed_data_, rule.field, p.entry.channel, {o.value, o.units, o.remark});
    return r;
}

void TLineDispatcher::Remember(std::string_view s, std::int32_t DSMR_mode, std::size_t place,
                               std::uint64_t hash, int index, std::int32_t r, TObisField field,
                               const TKeep& keep) {
    const TLineResult& o = result_;
    TLineMemoEntry& m = memo_.Slot(s, DSMR_mode, format_values, hash);
    if (place < kPlaceHints) place_hint_[place] = static_cast<std::uint16_t>(memo_.Number_of(hash));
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
        o.obis = "/";
        o.code = "/";
        o.row = kRowHeader;
        if (DSMR_mode >= 0 && DSMR_mode < kMatrixModes)
            obis_tables_.mark_found(DSMR_mode, kRowHeader);
        return;
    }
    const int index = obis_find(s, DSMR_mode).entry;
    if (index < 0) {
        o.row = kRowUnspecified;
        o.obis = "Unknown";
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
    // Given in obis only when values are shown.
    result_.obis = format_values ? entry.code : std::string_view{};
    return entry;
}

void TLineDispatcher::Unknown_line() {
    TLineResult& o = result_;
    o.row = kRowUnspecified;
    Set_text(o.remark, "Unspecified P1 line.");
    o.obis = "Unknown";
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
    o.memo_id = m.id;
    TP1_parsed_data& d = p1_parsed_data_;
    // A remembered line (never an unknown one, answered before any replay)
    // writes the values it wrote when it was parsed.
    store_line(d, m.field, entry.channel,
               {m.value, m.units, m.remark, m.number, m.integer, m.stamp});
    o.row = m.row;
    Mark_row(entry, m.row, DSMR_mode);
    Mark_field_sent(d, m.field, entry.channel);
    put_verdict(m.result, o.verdict);
    o.obis = format_values ? entry.code : std::string_view{};
    Set_text(o.value, m.value);
    Set_text(o.units, m.units);
    Set_text(o.remark, m.remark);
    if (m.store == TLineMemoStore::MbusReading) Set_text(o.time_stamp, m.time_stamp);
}
