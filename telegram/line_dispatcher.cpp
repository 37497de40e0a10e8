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
#include "telegram/record_fields.def"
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
#include "telegram/record_fields.def"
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
#include "telegram/record_fields.def"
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
                keep(TLineMemoStore::Version);
            } else if (entry.notes & kNoteG_Breaker) {
                // Only the meter's own breaker knows states 0-3.
                if (rule.field == TObisField::Breaker && iv > 3) r = 5;
                remark = breaker_str(iv, remark);
                r = judge_text_after_value(r, after, remark);
                value = remark;
                Set_text(units, "na");
            } else if (rule.field == TObisField::MbusDeviceType) {
                r = judge_text_after_value(r, after, remark);
                value = MBusTypeToStr(iv);
                Set_text(units, "na");
                memo_integer = iv;
                keep(TLineMemoStore::MbusDeviceType);
            } else if (rule.field == TObisField::MbusValve) {
                remark = valve_str(iv, remark);
                r = judge_text_after_value(r, after, remark);
                value = remark;
                Set_text(units, "na");
            } else {
                r = judge_text_after_value(r, after, remark);
                assign_int(value, iv);
                Set_text(units, "na");
                memo_integer = iv;
                keep(TLineMemoStore::Integer);
            }
            store_line(d, rule.field, entry.channel, {value, units, remark, {}, iv});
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
            store_line(d, rule.field, entry.channel, {value, units, remark, cv});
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
            store_line(d, rule.field, entry.channel, {value, units, remark});
            break;
        }
        case TObisParser::Hex: {
            r = parse_line_with_hex(line, found, rule.n_digits, value, remark);
            Set_text(units, "na");
            const bool message =
                rule.field == TObisField::TextMessage || rule.field == TObisField::ConsumerMessage;
            if (message && value.empty() && remark.empty()) remark = "Empty";
            r = judge_text_after_value(r, after, remark);
            store_line(d, rule.field, entry.channel, {value, units, remark});
            if (rule.field == TObisField::MbusEquipmentId) {
                keep(TLineMemoStore::MbusEquipmentId);
            } else if (rule.field == TObisField::MbusDeviceId2) {
                keep(TLineMemoStore::MbusDeviceId2);
            } else {
                keep(TLineMemoStore::Text);
            }
            break;
        }
        case TObisParser::TimeStamp: {
            TDateTime tm = DefaultTimeStamp();
            r = parse_P1_timestamp(line, found, value, units, tm, remark);
            r = judge_text_after_value(r, after, remark);
            store_line(d, rule.field, entry.channel, {value, units, remark, {}, 0, tm});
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
            store_line(d, rule.field, entry.channel, {value, units, remark, reg, 0, ts});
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
        case TObisParser::StampedValue: {
            TDateTime ts = DefaultTimeStamp();
            Currency cv;
            std::string season;
            r = parse_stamped_value(line, found, rule.n_digits, rule.d_digits, rule.unit, ts,
                                    time_stamp, season, cv, units, remark);
            r = judge_text_after_value(r, after, remark);
            if (format_values) {
                FormatCurrency(cv, format_pattern(rule.format), value);
                if (!time_stamp.empty()) {
                    value += "   ( ";
                    value += time_stamp;
                    value += " ";
                    value += season;
                    value += " )";
                }
            }
            time_stamp.clear();
            store_line(d, rule.field, entry.channel, {value, units, remark, cv, 0, ts});
            memo_number = cv;
            memo_stamp = ts;
            keep(TLineMemoStore::Value);
            break;
        }
        case TObisParser::PeakProfile: {
            r = parse_peak_profile(line, found, rule.n_digits, rule.d_digits, rule.unit, d, units,
                                   remark);
            r = judge_text_after_value(r, after, remark);
            const std::size_t open = line.find('(');
            if (format_values && open != std::string_view::npos) value.assign(line.substr(open));
            store_line(d, rule.field, entry.channel, {value, units, remark});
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
    // A remembered line (never an unknown one, answered before any replay)
    // writes the values it wrote when it was parsed.
    store_line(d, m.field, entry.channel,
               {m.value, m.units, m.remark, m.number, m.integer, m.stamp});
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
