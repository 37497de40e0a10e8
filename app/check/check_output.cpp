#include "check_output.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "common/date_time.h"
#include "common/text.h"
#include "codes/obis_code_table.h"

TBufferedWriter::TBufferedWriter(int fd, std::size_t capacity) : fd_(fd), buffer_(capacity, '\0') {}

TBufferedWriter::~TBufferedWriter() {
    Flush();
}

void TBufferedWriter::Put_slow(std::string_view s) {
    if (fd_ == kInMemory) {
        Make_room(s.size());
        std::memcpy(buffer_.data() + used_, s.data(), s.size());
        used_ += s.size();
        return;
    }
    while (!s.empty()) {
        if (used_ == buffer_.size()) Flush();
        const std::size_t n = std::min(s.size(), buffer_.size() - used_);
        std::memcpy(buffer_.data() + used_, s.data(), n);
        used_ += n;
        s.remove_prefix(n);
    }
}

void TBufferedWriter::Make_room(std::size_t n) {
    if (fd_ == kInMemory) {
        if (buffer_.size() - used_ < n) buffer_.resize(std::max(buffer_.size() * 2, used_ + n));
        return;
    }
    Flush();
    if (buffer_.size() < n) buffer_.resize(n);
}

void TBufferedWriter::PutInt(std::int64_t v) {
    char buf[24];
    Put(std::string_view(buf, std::to_chars(buf, buf + sizeof buf, v).ptr - buf));
}

bool TBufferedWriter::Flush() {
    if (fd_ == kInMemory) return true;
    std::size_t done = 0;
    while (done < used_ && !failed_) {
        const ssize_t w = ::write(fd_, buffer_.data() + done, used_ - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            failed_ = true;
            break;
        }
        done += static_cast<std::size_t>(w);
    }
    gone_ += used_;
    used_ = 0;
    return !failed_;
}

std::string TBufferedWriter::Take_text() {
    std::string text(buffer_.data(), used_);
    gone_ += used_;
    used_ = 0;
    return text;
}

namespace {

// Where each grid column's text comes from: the meter's own text, or the
// program's tables (the reference code, the description, the remark).
constexpr TTextKind kColumnKind[kGridColumns] = {
    TTextKind::Table, TTextKind::Table, TTextKind::Meter, TTextKind::Table, TTextKind::Meter,
    TTextKind::Meter, TTextKind::Meter, TTextKind::Table, TTextKind::Table, TTextKind::Table};

// JSON names of the ten columns.
constexpr std::string_view kColumnNames[kGridColumns] = {
    "requirement", "verdict", "line",        "reference_obis", "obis",
    "value",       "units",   "description", "remark",         "row"};

constexpr std::string_view kVerdictColumn = "verdict";
static_assert(kColumnNames[1] == kVerdictColumn);

void Put_count(TBufferedWriter& out, std::string_view name, std::int32_t n,
               std::string_view verdict, const TColors& colors) {
    const std::string_view c = n > 0 ? colors.Of(verdict) : std::string_view();
    out.Put(' ');
    if (!c.empty()) out.Put(c);
    out.Put(name);
    out.PutInt(n);
    if (!c.empty()) out.Put(colors.Reset());
}

// Currency as a JSON number with its four decimals.
void Put_currency(TBufferedWriter& out, Currency c) {
    std::uint64_t mag =
        c.raw < 0 ? 0 - static_cast<std::uint64_t>(c.raw) : static_cast<std::uint64_t>(c.raw);
    if (c.raw < 0) out.Put('-');
    char buf[24];
    out.Put(std::string_view(buf, std::to_chars(buf, buf + sizeof buf, mag / 10000).ptr - buf));
    out.Put('.');
    const unsigned frac = static_cast<unsigned>(mag % 10000);
    const char digits[4] = {
        static_cast<char>('0' + frac / 1000), static_cast<char>('0' + frac / 100 % 10),
        static_cast<char>('0' + frac / 10 % 10), static_cast<char>('0' + frac % 10)};
    out.Put(std::string_view(digits, 4));
}

// --- The record in JSON. A field of a line is absent (null) when its line
// did not come in the telegram: the record tells which lines wrote which
// fields. A field no line writes (the frame's, the dashboard's running
// values) is absent when it holds the value a fresh record gives it (the
// reset value). Texts are absent when empty; yes/no fields are always known.
const TP1_parsed_data& Reset_record() {
    static const TP1_parsed_data reset;
    return reset;
}

// The line a record field comes from, as the record field list gives it,
// by its bits in fields_sent.
struct TSentKey {
    bool of_line = false;  // false: no line writes the field
    int bit = -1;          // the line's bit
    int other_bit = -1;    // the bit of a line that writes its unit and remark too
    int log_slot = -1;     // timestamp_n, value_n of the power-failure log: n
    int peak_slot = -1;    // peak_month_n, peak_time_n, peak_value_n of the peak profile: n - 1
};

constexpr TSentKey Sent_key(TObisField line, int channel, std::string_view name) {
    TSentKey k;
    k.of_line = line != TObisField::None;
    k.bit = Sent_bit(line, channel);
    for (std::size_t i = 1; i <= kRecordLines; ++i) {
        const auto other = static_cast<TObisField>(i);
        if (other != line && Fields_of(other) == line) k.other_bit = Sent_bit(other, channel);
    }
    // timestamp_n and value_n: entry n of the power-failure log.
    for (std::string_view prefix : {"timestamp_", "value_"}) {
        if (line == TObisField::FailureLog && name.size() == prefix.size() + 1 &&
            name.starts_with(prefix) && name.back() >= '0' && name.back() <= '9') {
            k.log_slot = name.back() - '0';
        }
    }
    // peak_month_n, peak_time_n and peak_value_n: entry n of the peak profile.
    for (std::string_view prefix : {"peak_month_", "peak_time_", "peak_value_"}) {
        if (line == TObisField::PeakHistory && name.starts_with(prefix)) {
            int n = 0;
            for (char c : name.substr(prefix.size())) n = n * 10 + (c - '0');
            k.peak_slot = n - 1;
        }
    }
    return k;
}
static_assert(Sent_key(TObisField::Fuse, 0, "fuse_supervision_31_4_0_unit").other_bit ==
              Sent_bit(TObisField::FuseTwoValues, 0));
static_assert(Sent_key(TObisField::FailureLog, 0, "value_7").log_slot == 7);
static_assert(Sent_key(TObisField::FailureLog, 0, "event_count").log_slot == -1);
static_assert(Sent_key(TObisField::PeakHistory, 0, "peak_value_13").peak_slot == 12);
static_assert(Sent_key(TObisField::PeakHistory, 0, "peak_count__98_1_0").peak_slot == -1);

// Whether the line of a field came; for an entry of the power-failure log,
// whether the log came and holds that entry.
bool Line_sent(const TP1_parsed_data& d, const TSentKey& k) {
    if (!k.of_line) return false;
    bool sent = k.bit >= 0 && d.fields_sent[static_cast<std::size_t>(k.bit)];
    if (k.other_bit >= 0) sent = sent || d.fields_sent[static_cast<std::size_t>(k.other_bit)];
    if (k.log_slot >= 0) sent = sent && k.log_slot < d.event_count;
    if (k.peak_slot >= 0) sent = sent && k.peak_slot < d.peak_count__98_1_0;
    return sent;
}

std::string_view Text_of(const std::string& s) {
    return s;
}
template <std::size_t N>
std::string_view Text_of(const ShortText<N>& s) {
    return s.str();
}

// The date of the last time stamp written, by its day number: a stream's
// time stamps mostly fall on one day, and only the time of day is new.
struct TStampMemo {
    std::int64_t day = std::numeric_limits<std::int64_t>::min();
    char date[10] = {};
};

// A time stamp as FormatDateTime_ymd_hns writes it. The day and the
// milliseconds are found as DecodeDateTime finds them; when the time of day
// does not round up to the next midnight, the date is that of the day number
// alone and is taken from the memo when the day is the same.
void Put_stamp(TBufferedWriter& out, TDateTime v, TStampMemo& memo) {
    constexpr std::int64_t kMsPerDay = 86400000;
    if (v > -693594.0 && v < 2958466.0) {
        const double whole = std::trunc(v);
        const std::int64_t day = static_cast<std::int64_t>(whole);
        const std::int64_t ms =
            std::llround(std::fabs(v - whole) * static_cast<double>(kMsPerDay));
        if (ms < kMsPerDay) {
            if (day != memo.day) {
                const std::string text = FormatDateTime_ymd_hns(v);
                std::memcpy(memo.date, text.data(), sizeof memo.date);
                memo.day = day;
            }
            const auto two = [](char* p, std::int64_t n) {
                p[0] = static_cast<char>('0' + n / 10);
                p[1] = static_cast<char>('0' + n % 10);
            };
            char buf[21];
            buf[0] = '"';
            std::memcpy(buf + 1, memo.date, sizeof memo.date);
            buf[11] = ' ';
            two(buf + 12, ms / 3600000);
            buf[14] = ':';
            two(buf + 15, ms / 60000 % 60);
            buf[17] = ':';
            two(buf + 18, ms / 1000 % 60);
            buf[20] = '"';
            out.Put(std::string_view(buf, sizeof buf));
            return;
        }
    }
    Write_json_string(out, FormatDateTime_ymd_hns(v), TTextKind::Table);
}

void Put_record_value(TBufferedWriter& out, bool v, bool, TTextKind, TStampMemo&) {
    out.Put(v ? "true" : "false");
}
void Put_record_value(TBufferedWriter& out, std::int32_t v, bool absent, TTextKind, TStampMemo&) {
    if (absent) {
        out.Put("null");
    } else {
        out.PutInt(v);
    }
}
void Put_record_value(TBufferedWriter& out, Mbus_submeter_type v, bool absent, TTextKind kind,
                      TStampMemo& memo) {
    Put_record_value(out, static_cast<std::int32_t>(v), absent, kind, memo);
}
void Put_record_value(TBufferedWriter& out, Currency v, bool absent, TTextKind, TStampMemo&) {
    if (absent) {
        out.Put("null");
    } else {
        Put_currency(out, v);
    }
}
void Put_record_value(TBufferedWriter& out, TDateTime v, bool absent, TTextKind, TStampMemo& memo) {
    // Day 0 (1899-12-30) is never a meter's time.
    if (absent || v == 0) {
        out.Put("null");
    } else {
        Put_stamp(out, v, memo);
    }
}
void Put_record_value(TBufferedWriter& out, const std::string& v, bool absent, TTextKind kind,
                      TStampMemo&) {
    if (absent || v.empty()) {
        out.Put("null");
    } else {
        Write_json_string(out, v, kind);
    }
}
template <std::size_t N>
void Put_record_value(TBufferedWriter& out, const ShortText<N>& v, bool absent, TTextKind kind,
                      TStampMemo& memo) {
    Put_record_value(out, v.str(), absent, kind, memo);
}

template <typename T>
[[gnu::always_inline]] inline bool Same(const T& a, const T& b) {
    if constexpr (requires { a.str(); }) {
        return Same_text(a.str(), b.str());
    } else if constexpr (std::is_same_v<T, std::string>) {
        return Same_text(a, b);
    } else {
        return a == b;
    }
}

// The same value bit for bit (a time stamp of -0.0 is not one of 0.0), so
// that it is written the same.
template <typename T>
[[gnu::always_inline]] inline bool Same_value(const T& a, const T& b) {
    if constexpr (std::is_floating_point_v<T>) {
        static_assert(sizeof(T) == sizeof(std::uint64_t));
        return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
    } else {
        return Same(a, b);
    }
}

// A yes/no flag the record keeps as a number (1 for yes) is always known,
// and written as true or false.
template <bool flag, typename T>
[[gnu::always_inline]] inline void Put_field(TBufferedWriter& out, const T& v, bool absent,
                                             TTextKind kind, TStampMemo& memo) {
    if constexpr (flag) {
        out.Put(v == 1 ? "true" : "false");
    } else {
        Put_record_value(out, v, absent, kind, memo);
    }
}

// Whether a field is written as null whatever its value when it is absent:
// flags and yes/no values are always written as true or false.
template <bool flag, typename T>
constexpr bool Null_when_absent(const T&) {
    return !flag && !std::is_same_v<T, bool>;
}

// Remarks are the program's own words; every other text is the meter's.
constexpr TTextKind Field_kind(std::string_view name) {
    return name.ends_with("_erco") ? TTextKind::Table : TTextKind::Meter;
}

// What comes before each cell of a row object: the separator and the key,
// and the opening quote of a text value.
constexpr std::string_view kJsonCellStart[kGridColumns] = {
    "{\"requirement\":\"", "\",\"verdict\":\"", "\",\"line\":\"",  "\",\"reference_obis\":\"",
    "\",\"obis\":\"",      "\",\"value\":\"",   "\",\"units\":\"", "\",\"description\":\"",
    "\",\"remark\":\"",    "\",\"row\":"};

// Writes a row's ten cells as a JSON object.
void Put_json_row(TBufferedWriter& out, const TResultsGrid& grid, std::int32_t row) {
    for (std::int32_t col = 0; col < kGridColumns; ++col) {
        out.Put(kJsonCellStart[col]);
        const std::string& cell = grid.Cell(col, row);
        if (col == kColumnRowNumber) {
            // The table row is a number; a row without one is null. Mostly
            // the cell is the number as it is written: a few digits, no
            // leading zero.
            if (!cell.empty() && cell.size() <= 9 && (cell[0] != '0' || cell.size() == 1) &&
                std::all_of(cell.begin(), cell.end(),
                            [](char c) { return c >= '0' && c <= '9'; })) {
                out.Put(cell);
                continue;
            }
            std::int64_t n = 0;
            const auto [end, ec] = std::from_chars(cell.data(), cell.data() + cell.size(), n);
            if (cell.empty() || ec != std::errc() || end != cell.data() + cell.size()) {
                out.Put("null");
            } else {
                out.PutInt(n);
            }
            continue;
        }
        Put_text(out, cell, kColumnKind[col], TTextForm::Json);
    }
    out.Put('}');
}

// A row of the text form: the ten columns separated by tabs, the verdict
// in its colour.
void Put_text_row(TBufferedWriter& out, const TResultsGrid& grid, std::int32_t row,
                  const TColors& colors) {
    for (std::int32_t col = 0; col < kGridColumns; ++col) {
        if (col > 0) out.Put('\t');
        const std::string& cell = grid.Cell(col, row);
        if (col == 1 && colors.on) {
            const std::string_view c = colors.Of(cell);
            out.Put(c);
            Put_text(out, cell, kColumnKind[col], TTextForm::Plain);
            if (!c.empty()) out.Put(colors.Reset());
            continue;
        }
        Put_text(out, cell, kColumnKind[col], TTextForm::Plain);
    }
    out.Put('\n');
}

// A piece of constant text padded to 32 bytes: copied with one move of a
// fixed size, then counted by its length.
struct TPiece {
    char bytes[32] = {};
    std::uint8_t length = 0;
};
constexpr TPiece Piece(std::string_view s) {
    TPiece p;
    for (std::size_t i = 0; i < s.size() && i < sizeof p.bytes; ++i) p.bytes[i] = s[i];
    p.length = static_cast<std::uint8_t>(s.size());
    return p;
}
// What comes before each of the ten cells of a row, and after the last.
using TRowPieces = std::array<TPiece, kGridColumns + 1>;

constexpr TRowPieces kTextPieces = {Piece(""),   Piece("\t"), Piece("\t"), Piece("\t"),
                                    Piece("\t"), Piece("\t"), Piece("\t"), Piece("\t"),
                                    Piece("\t"), Piece("\t"), Piece("\n")};
constexpr TRowPieces kCsvPieces = {Piece(",row,\""), Piece("\",\""), Piece("\",\""), Piece("\",\""),
                                   Piece("\",\""),   Piece("\",\""), Piece("\",\""), Piece("\",\""),
                                   Piece("\",\""),   Piece("\","),   Piece("\r\n")};
constexpr TRowPieces kJsonPieces = {Piece(kJsonCellStart[0]),
                                    Piece(kJsonCellStart[1]),
                                    Piece(kJsonCellStart[2]),
                                    Piece(kJsonCellStart[3]),
                                    Piece(kJsonCellStart[4]),
                                    Piece(kJsonCellStart[5]),
                                    Piece(kJsonCellStart[6]),
                                    Piece(kJsonCellStart[7]),
                                    Piece(kJsonCellStart[8]),
                                    Piece(kJsonCellStart[9]),
                                    Piece("}")};
static_assert(kJsonCellStart[3].size() <= 32);

bool All_digits(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Where a row's cells stand in its rendered bytes (from the row's start) and
// how long they are, when every cell was copied as it is.
struct TCellPlaces {
    std::array<std::uint32_t, kGridColumns> at{}, length{};
};

// The table row (column 9) is a number the form writes as it is. CSV:
// digits or nothing, unquoted. JSON: the number as from_chars and PutInt
// give it back: digits, no leading zero, not empty.
template <TTextForm form>
bool Row_number_as_is(const std::string& number) {
    if constexpr (form == TTextForm::Plain) {
        return true;
    } else {
        if (!All_digits(number)) return false;
        return form != TTextForm::Json ||
               !(number.empty() || number.size() > 9 || (number[0] == '0' && number.size() > 1));
    }
}

// A whole row in one pass, for the common case that the slow path would
// copy every cell as it is: each cell printable ASCII that the form leaves
// alone, and the table row a number CSV and JSON write as it is. Otherwise
// nothing is written and the answer is false. places gets where the cells
// stand from where the row starts.
template <TTextForm form>
bool Put_row_ascii(TBufferedWriter& out, const TResultsGrid& grid, std::int32_t row,
                   const TRowPieces& pieces, TCellPlaces& places) {
    const std::array<std::string, kGridColumns>* const row_cells = grid.RowCells(row);
    if (row_cells == nullptr) return false;
    const std::array<std::string, kGridColumns>& cells = *row_cells;
    std::size_t total = 0;
    for (const std::string& cell : cells) total += cell.size();
    if (!Row_number_as_is<form>(cells[kColumnRowNumber])) return false;
    char* const start = out.Reserve(total + pieces.size() * sizeof(TPiece::bytes));
    char* d = start;
    std::uint64_t special = 0;
    for (std::int32_t col = 0; col < kGridColumns; ++col) {
        std::memcpy(d, pieces[col].bytes, sizeof(TPiece::bytes));
        d += pieces[col].length;
        const std::size_t n = cells[col].size();
        places.at[col] = static_cast<std::uint32_t>(d - start);
        places.length[col] = static_cast<std::uint32_t>(n);
        special |= safe_text_detail::Copy_checked_wide<form>(d, cells[col].data(), n);
        d += n;
    }
    std::memcpy(d, pieces[kGridColumns].bytes, sizeof(TPiece::bytes));
    d += pieces[kGridColumns].length;
    if (special != 0) return false;
    out.Commit(d);
    return true;
}

// A row that Put_row_ascii rendered before, at row_bytes with its cells at
// places, written again in place: only when every cell has the same length
// as then and the number is still one the form writes as it is. A row
// written again mostly has one or two cells changed: the cells that hold
// what is there already are left alone, the others copied and checked. When
// a copied cell is not one the form copies as it is, the answer is false
// and the row is to be rendered anew (its bytes here are then mixed).
template <TTextForm form>
bool Put_row_in_place(char* row_bytes, const TResultsGrid& grid, std::int32_t row,
                      const TCellPlaces& places) {
    const std::array<std::string, kGridColumns>* const row_cells = grid.RowCells(row);
    if (row_cells == nullptr) return false;
    const std::array<std::string, kGridColumns>& cells = *row_cells;
    std::uint32_t differ = 0;
    for (std::int32_t col = 0; col < kGridColumns; ++col)
        differ |= static_cast<std::uint32_t>(cells[col].size()) ^ places.length[col];
    if (differ != 0 || !Row_number_as_is<form>(cells[kColumnRowNumber])) return false;
    std::uint64_t special = 0;
    for (std::int32_t col = 0; col < kGridColumns; ++col) {
        const std::string& cell = cells[col];
        char* const at = row_bytes + places.at[col];
        if (Same_bytes(at, cell.data(), cell.size())) continue;
        special |= safe_text_detail::Copy_checked_wide<form>(at, cell.data(), cell.size());
    }
    return special == 0;
}

void Put_csv_field(TBufferedWriter& out, std::string_view s, TTextKind kind);

// A row of CSV after the telegram number: the kind and the ten columns.
void Put_csv_row(TBufferedWriter& out, const TResultsGrid& grid, std::int32_t row) {
    out.Put(",row,\"");
    for (std::int32_t col = 0; col < kGridColumns; ++col) {
        const std::string& cell = grid.Cell(col, row);
        if (col == kColumnRowNumber) {
            // A number, never quoted; it is digits only or empty.
            const bool digits =
                std::all_of(cell.begin(), cell.end(), [](char c) { return c >= '0' && c <= '9'; });
            if (digits) {
                out.Put(cell);
            } else {
                Put_csv_field(out, cell, TTextKind::Table);
            }
            continue;
        }
        Put_text(out, cell, kColumnKind[col], TTextForm::Csv);
        // The closing quote, the separator and the next opening quote.
        out.Put(col + 1 == kColumnRowNumber ? std::string_view("\",") : std::string_view("\",\""));
    }
    out.Put("\r\n");
}

void Put_csv_field(TBufferedWriter& out, std::string_view s, TTextKind kind) {
    out.Put('"');
    Put_text(out, s, kind, TTextForm::Csv);
    out.Put('"');
}

inline bool Row_shown(const TResultsGrid& grid, std::int32_t row, bool problems_only) {
    if (!problems_only) return true;
    const std::string& verdict = grid.Cell(1, row);
    return !(verdict.size() == 2 && verdict[0] == 'O' && verdict[1] == 'K');
}

}  // namespace

// --- What the forms rendered before (see TRenderCache).
struct TRenderCache::TParts {
    // The rows of one form as they came out the last time: every row from 1
    // to the last filled one (nothing for a row not shown), joined, and per
    // row where it stands and the stamp it was written from, with the form's
    // options and the text each shown row starts with (CSV: the telegram
    // number). The rows of the next telegram are mostly these: only the rows
    // written since are rendered again, and the whole is copied at once.
    struct TKeptRows {
        // Rows of more than this are not kept; memory stays bounded.
        static constexpr std::size_t kMaxBytes = std::size_t{1} << 22;
        std::uint64_t grid = 0;  // 0: nothing kept
        std::uint32_t options = 0;
        std::string lead;
        std::vector<std::uint64_t> stamp;  // by row - 1
        std::vector<std::uint32_t> start, length;
        // Per row, whether its cells were copied as they are (verbatim) and
        // then where they stand: such a row is written again in place while
        // its cells keep their lengths.
        std::vector<std::uint8_t> verbatim;
        std::vector<TCellPlaces> places;
        std::string text;

        void Clear() {
            stamp.clear();
            start.clear();
            length.clear();
            verbatim.clear();
            places.clear();
            text.clear();
        }
    };
    enum TRowForm { kText, kCsv, kJson, kRowForms };

    // The record object of the JSON form: every field as "name":value,
    // joined, and per field where its value stands in that text and what it
    // was written from (the value and whether it was absent). Only the
    // fields whose value changed are written again.
    struct TRecordBytes {
        static constexpr std::size_t kFields = kRecordJsonFields;
        bool valid = false;
        TP1_parsed_data values;
        std::array<bool, kFields> absent{};
        std::array<std::uint32_t, kFields> start{};
        std::array<std::uint32_t, kFields> length{};
        std::string text;
        TStampMemo stamp;

        // Puts field i's new value text in place of the old one.
        void Replace(std::size_t i, std::string_view value) {
            if (value.size() == length[i]) {
                std::memcpy(text.data() + start[i], value.data(), value.size());
                return;
            }
            text.replace(start[i], length[i], value);
            const std::uint32_t grown = static_cast<std::uint32_t>(value.size()) - length[i];
            length[i] = static_cast<std::uint32_t>(value.size());
            // Unsigned arithmetic: a shorter value moves the rest back.
            for (std::size_t j = i + 1; j < kFields; ++j) start[j] += grown;
        }
    };

    // Parts of the JSON head that mostly stay the same: the file and CRC
    // verdict, and the CRC flag with the verdict counts, each with what it
    // was written from.
    struct TJsonHead {
        bool valid = false;
        std::string file, verdict;
        std::string names_text;  // ,"file":...,"crc":...
        std::array<std::int32_t, 7> counts{};
        std::string counts_text;  // ,"crc_correct":B,"counts":{...},"rows":[
    };

    // Parts of the header line of the text forms that mostly stay the same:
    // the CRC verdict in its colour, and the verdict counts, each with what
    // it was written from.
    struct TTextHead {
        bool valid = false;
        bool crc_ok = false, colors = false;
        std::string verdict;
        std::string verdict_text;  // the verdict in its colour, " (received "
        std::array<std::int32_t, 6> counts{};
        bool counts_colors = false;
        std::string counts_text;  // ")", the counts, the line end
    };

    TBufferedWriter scratch{TBufferedWriter::kInMemory, 512};
    std::array<TKeptRows, kRowForms> rows;
    TTextHead text_head;
    TJsonHead json_head;
    TRecordBytes record;
};

TRenderCache::TRenderCache() : parts_(std::make_unique<TParts>()) {}
TRenderCache::~TRenderCache() = default;

namespace {

// Kept text of several kilobytes, copied in pieces of at most 4 KB: below
// the size where memcpy turns to rep movsb, whose start costs more than the
// vector moves of a piece (and which callgrind counts a byte at a time).
// The pieces are of equal size, not known when compiling: a copy of a fixed
// 4 KB would be made a rep movsq in place of the call.
void Put_kept(TBufferedWriter& out, std::string_view text) {
    constexpr std::size_t kPiece = 4096;
    const std::size_t pieces = (text.size() + kPiece - 1) / kPiece;
    if (pieces <= 1) {
        out.Put(text);
        return;
    }
    const std::size_t piece = (text.size() + pieces - 1) / pieces;
    while (text.size() > piece) {
        out.Put(text.substr(0, piece));
        text.remove_prefix(piece);
    }
    out.Put(text);
}

// Writes rows 1 to filled through the form's kept rows. Each row shown
// starts with lead; render(w, row, places) puts the rest of the row into w
// and answers whether it copied every cell as it is (then with places, from
// where it started in w). Rows not shown (problems_only) come out empty.
// The rows whose stamp is the same as last time are taken from the kept text
// (with the new lead put in); the others are written again in place while
// their cells keep their lengths, or else rendered and put in place while
// the row keeps its length, or else the text is made anew from there on. The
// first skip bytes are not written.
template <TTextForm text_form, typename Render>
void Put_rows(TBufferedWriter& out, TRenderCache& rendered, TRenderCache::TParts::TRowForm form,
              const TResultsGrid& grid, std::int32_t filled, bool problems_only,
              std::uint32_t options, std::string_view lead, std::size_t skip, Render&& render) {
    TRenderCache::TParts& cache = rendered.parts();
    TRenderCache::TParts::TKeptRows& kept = cache.rows[form];
    TBufferedWriter& scratch = cache.scratch;
    const std::size_t rows = filled > 0 ? static_cast<std::size_t>(filled) : 0;
    options = options << 1 | (problems_only ? 1u : 0u);
    if (kept.grid != grid.Identity() || kept.options != options ||
        kept.lead.size() != lead.size())
        kept.Clear();
    kept.grid = 0;  // while it changes
    kept.options = options;
    const bool new_lead = !Same_text(kept.lead, lead);
    if (new_lead) kept.lead.assign(lead);
    TCellPlaces places;
    bool verbatim = false;
    const auto render_row = [&](std::int32_t row) {
        scratch.Clear();
        verbatim = false;
        if (Row_shown(grid, row, problems_only)) {
            scratch.Put(lead);
            verbatim = render(scratch, row, places);
            if (verbatim)
                for (std::uint32_t& at : places.at) at += static_cast<std::uint32_t>(lead.size());
        }
        return scratch.Text();
    };
    const auto keep_places = [&](std::size_t i) {
        kept.verbatim[i] = verbatim;
        if (verbatim) kept.places[i] = places;
    };
    const std::size_t same_rows = std::min(rows, kept.stamp.size());
    std::size_t i = 0;
    // In place while every row written since keeps its length.
    for (; i < same_rows; ++i) {
        const std::int32_t row = static_cast<std::int32_t>(i + 1);
        const std::uint64_t stamp = grid.RowStamp(row);
        char* const row_bytes = kept.text.data() + kept.start[i];
        if (new_lead && kept.length[i] != 0) std::memcpy(row_bytes, lead.data(), lead.size());
        if (kept.stamp[i] == stamp) continue;
        if (kept.verbatim[i] && Row_shown(grid, row, problems_only) &&
            Put_row_in_place<text_form>(row_bytes, grid, row, kept.places[i])) {
            kept.stamp[i] = stamp;
            continue;
        }
        const std::string_view bytes = render_row(row);
        if (bytes.size() != kept.length[i]) break;
        if (!bytes.empty()) std::memcpy(row_bytes, bytes.data(), bytes.size());
        kept.stamp[i] = stamp;
        keep_places(i);
    }
    if (i < rows || rows < kept.stamp.size()) {
        // From row i on: the kept rows copied, the others rendered (row i
        // is in scratch already when it stopped the loop above).
        std::string next(kept.text, 0, i < kept.start.size() ? kept.start[i] : kept.text.size());
        bool rendered = i < same_rows;
        kept.verbatim.resize(std::max(rows, kept.stamp.size()));
        kept.places.resize(std::max(rows, kept.stamp.size()));
        for (; i < rows; ++i) {
            const std::int32_t row = static_cast<std::int32_t>(i + 1);
            const std::uint64_t stamp = grid.RowStamp(row);
            const std::uint32_t at = static_cast<std::uint32_t>(next.size());
            if (!rendered && i < kept.stamp.size() && kept.stamp[i] == stamp) {
                next.append(kept.text, kept.start[i], kept.length[i]);
                if (new_lead && kept.length[i] != 0)
                    std::memcpy(next.data() + at, lead.data(), lead.size());
            } else {
                if (!rendered) render_row(row);
                next += scratch.Text();
                keep_places(i);
            }
            rendered = false;
            if (i < kept.stamp.size()) {
                kept.stamp[i] = stamp;
                kept.start[i] = at;
                kept.length[i] = static_cast<std::uint32_t>(next.size()) - at;
            } else {
                kept.stamp.push_back(stamp);
                kept.start.push_back(at);
                kept.length.push_back(static_cast<std::uint32_t>(next.size()) - at);
            }
        }
        kept.stamp.resize(rows);
        kept.start.resize(rows);
        kept.length.resize(rows);
        kept.verbatim.resize(rows);
        kept.places.resize(rows);
        kept.text.swap(next);
    }
    if (kept.text.size() > skip) Put_kept(out, std::string_view(kept.text).substr(skip));
    if (kept.text.size() <= TRenderCache::TParts::TKeptRows::kMaxBytes) {
        kept.grid = grid.Identity();
    } else {
        kept.Clear();
        std::string().swap(kept.text);
    }
}

}  // namespace

std::string_view TColors::Of(std::string_view verdict) const {
    if (!on) return {};
    if (verdict == "OK") return "\x1b[32m";
    if (verdict == "PAR") return "\x1b[33m";
    if (verdict == "NOK" || verdict == "MIS") return "\x1b[31m";
    if (verdict == "SUP") return "\x1b[90m";
    if (verdict == "???") return "\x1b[35m";
    return {};
}

bool Is_finding_verdict(std::string_view verdict) {
    return verdict == "NOK" || verdict == "???" || verdict == "MIS";
}

bool Has_problem_rows(const TTelegramCheck& check) {
    const TTelegramCheck& c = check;
    if (!c.crc_ok) return true;
    const TCheckCounts& n = c.counts;
    return n.par + n.nok + n.sup + n.unknown + n.mis + n.other > 0;
}

void Write_json_string(TBufferedWriter& out, std::string_view s, TTextKind kind) {
    out.Put('"');
    Put_text(out, s, kind, TTextForm::Json);
    out.Put('"');
}

void Write_header_line(TBufferedWriter& out, TRenderCache& rendered, std::int64_t number,
                       const TTelegramCheck& check, const TP1_parsed_data& data,
                       const TColors& colors) {
    TRenderCache::TParts& cache = rendered.parts();
    TRenderCache::TParts::TTextHead& head = cache.text_head;
    TBufferedWriter& scratch = cache.scratch;
    out.Put("telegram ");
    out.PutInt(number);
    out.Put(": CRC ");
    if (!head.valid || head.crc_ok != check.crc_ok || head.colors != colors.on ||
        head.verdict != check.crc_verdict) {
        scratch.Clear();
        const std::string_view crc_color = colors.Of(check.crc_ok ? "OK" : "NOK");
        scratch.Put(crc_color);
        scratch.Put(check.crc_verdict);
        if (!crc_color.empty()) scratch.Put(colors.Reset());
        scratch.Put(" (received ");
        head.verdict_text.assign(scratch.Text());
        head.crc_ok = check.crc_ok;
        head.colors = colors.on;
        head.verdict.assign(check.crc_verdict);
    }
    out.Put(head.verdict_text);
    Put_text(out, data.CRC_received.str(), TTextKind::Meter, TTextForm::Plain);
    out.Put(", calculated ");
    out.Put(data.CRC_calculated.str());
    const TCheckCounts& c = check.counts;
    const std::array<std::int32_t, 6> counts = {c.ok, c.par, c.nok, c.sup, c.unknown, c.mis};
    if (!head.valid || head.counts != counts || head.counts_colors != colors.on) {
        scratch.Clear();
        scratch.Put(')');
        Put_count(scratch, "OK=", c.ok, "OK", colors);
        Put_count(scratch, "PAR=", c.par, "PAR", colors);
        Put_count(scratch, "NOK=", c.nok, "NOK", colors);
        Put_count(scratch, "SUP=", c.sup, "SUP", colors);
        Put_count(scratch, "?\?\?=", c.unknown, "???", colors);
        Put_count(scratch, "MIS=", c.mis, "MIS", colors);
        scratch.Put('\n');
        head.counts_text.assign(scratch.Text());
        head.counts = counts;
        head.counts_colors = colors.on;
    }
    head.valid = true;
    out.Put(head.counts_text);
}

void Write_text_rows(TBufferedWriter& out, TRenderCache& rendered, const TTelegramCheck& check,
                     bool problems_only, const TColors& colors) {
    const TResultsGrid& grid = check.grid();
    Put_rows<TTextForm::Plain>(
        out, rendered, TRenderCache::TParts::kText, grid, check.filled_rows, problems_only,
        colors.on ? 1 : 0, {}, 0, [&](TBufferedWriter& w, std::int32_t row, TCellPlaces& places) {
            // With colours the verdict's colour goes with its text: such a
            // row is never written again in place.
            if (!colors.on && Put_row_ascii<TTextForm::Plain>(w, grid, row, kTextPieces, places))
                return true;
            Put_text_row(w, grid, row, colors);
            return false;
        });
}

void Write_text_notes(TBufferedWriter& out, const TTelegramView& t) {
    if (t.notes != nullptr) {
        for (const std::string& n : *t.notes) {
            out.Put("note: ");
            Put_text(out, n, TTextKind::Table, TTextForm::Plain);
            out.Put('\n');
        }
    }
    if (t.advisories != nullptr) {
        for (const TAdvisory& a : *t.advisories) {
            out.Put("advisory\t");
            Put_text(out, a.Obis, TTextKind::Meter, TTextForm::Plain);
            out.Put('\t');
            // The text quotes meter text: it is read as meter text.
            Put_text(out, a.Text, TTextKind::Meter, TTextForm::Plain);
            out.Put('\n');
        }
    }
}

void TAdvisoryRepeats::Next_telegram(const std::vector<TAdvisory>& all,
                                     std::vector<TAdvisory>& shown) {
    shown.clear();
    now_.resize(all.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        const TAdvisory& a = all[i];
        TSeen& n = now_[i];
        n.kind = a.Kind;
        n.obis.assign(a.Obis);
        n.gist.clear();
        for (std::size_t k = 0; k < a.Text.size(); ++k) {
            const bool digit = a.Text[k] >= '0' && a.Text[k] <= '9';
            if (!digit) {
                n.gist.push_back(a.Text[k]);
            } else if (k == 0 || a.Text[k - 1] < '0' || a.Text[k - 1] > '9') {
                n.gist.push_back('#');
            }
        }
        // The same place among those of its kind and code: the same count of
        // them before it, in this telegram and in the last.
        const auto same = [&](const TSeen& s) { return s.kind == n.kind && s.obis == n.obis; };
        const auto before =
            std::count_if(now_.begin(), now_.begin() + static_cast<std::ptrdiff_t>(i), same);
        bool seen = false;
        std::ptrdiff_t k = 0;
        for (const TSeen& l : last_) {
            if (!same(l)) continue;
            if (k++ == before) {
                seen = l.gist == n.gist;
                break;
            }
        }
        if (!seen) shown.push_back(a);
    }
    last_.swap(now_);
}

void Write_csv_header(TBufferedWriter& out) {
    out.Put("telegram,kind");
    for (std::string_view name : kColumnNames) {
        out.Put(',');
        out.Put(name);
    }
    out.Put("\r\n");
}

void Write_csv_telegram(TBufferedWriter& out, TRenderCache& rendered, const TTelegramView& t) {
    const TResultsGrid& grid = t.check->grid();
    char number[24];
    const std::string_view num(
        number, std::to_chars(number, number + sizeof number, t.number).ptr - number);
    // Each row starts with the telegram number.
    Put_rows<TTextForm::Csv>(
        out, rendered, TRenderCache::TParts::kCsv, grid, t.check->filled_rows, t.problems_only, 0,
        num, 0, [&](TBufferedWriter& w, std::int32_t row, TCellPlaces& places) {
            if (Put_row_ascii<TTextForm::Csv>(w, grid, row, kCsvPieces, places)) return true;
            Put_csv_row(w, grid, row);
            return false;
        });
    // Notes and advisories: the text goes into the remark column, an
    // advisory's code into the OBIS column.
    const auto put_other = [&](std::string_view kind, std::string_view obis, std::string_view text,
                               TTextKind text_kind) {
        out.Put(num);
        out.Put(',');
        out.Put(kind);
        out.Put(",,,,,");
        Put_csv_field(out, obis, TTextKind::Meter);
        out.Put(",,,,");
        Put_csv_field(out, text, text_kind);
        out.Put(",\r\n");
    };
    if (t.notes != nullptr)
        for (const std::string& n : *t.notes) put_other("note", {}, n, TTextKind::Table);
    if (t.advisories != nullptr)
        for (const TAdvisory& a : *t.advisories)
            put_other("advisory", a.Obis, a.Text, TTextKind::Meter);
}

namespace {

// Whether a unit or remark of the field is set.
#define TELVANE_COMPANION_SET(name)                                                                \
    [](const auto& d) {                                                                            \
        bool set = false;                                                                          \
        if constexpr (requires { d.name##_unit; }) set = !Text_of(d.name##_unit).empty();          \
        if constexpr (requires { d.name##_units; }) set = set || !Text_of(d.name##_units).empty(); \
        if constexpr (requires { d.name##_erco; }) set = set || !Text_of(d.name##_erco).empty();   \
        return set;                                                                                \
    }(data)

// Whether a field is written as null: a field of a line when its line did
// not come, any other field when it holds its reset value and no companion
// is set.
#define TELVANE_FIELD_ABSENT(name, line, channel)                               \
    [&] {                                                                       \
        constexpr TSentKey key = Sent_key(line, channel, #name);                \
        if constexpr (key.of_line) {                                            \
            return !Line_sent(data, key);                                       \
        } else {                                                                \
            return Same(data.name, reset.name) && !TELVANE_COMPANION_SET(name); \
        }                                                                       \
    }()

// The fields of the record object, in the order of the record field list:
// TELVANE_JSON_FIELD(name, line, channel, flag) for each.
#define TELVANE_JSON_Json(name, line, channel) TELVANE_JSON_FIELD(name, line, channel, false)
#define TELVANE_JSON_Flag(name, line, channel) TELVANE_JSON_FIELD(name, line, channel, true)
#define TELVANE_JSON_Hidden(name, line, channel)
#define TELVANE_JSON_ROW(type, name, reset, line, role, life, json) \
    TELVANE_JSON_##json(name, TObisField::line, 0)
#define TELVANE_JSON_MBUS_ROW(n, type, part, reset, line, role, life, json) \
    TELVANE_JSON_##json(mBus##n##_##part, TObisField::line, n)

// The record's fields, joined, as the record object holds them. Written in
// full the first time; after that only the fields whose value (or absence)
// changed are written again, and the kept text is copied.
void Put_json_record(TBufferedWriter& out, TRenderCache& rendered, const TP1_parsed_data& data) {
    const TP1_parsed_data& reset = Reset_record();
    TRenderCache::TParts& cache = rendered.parts();
    TRenderCache::TParts::TRecordBytes& rec = cache.record;
    TBufferedWriter& scratch = cache.scratch;
    std::size_t i = 0;
    if (!rec.valid) {
        rec.text.clear();
#define TELVANE_JSON_FIELD(name, line, channel, flag)                      \
    {                                                                      \
        if (i > 0) rec.text += ',';                                        \
        rec.text += "\"" #name "\":";                                      \
        constexpr TTextKind kind = Field_kind(#name);                      \
        const bool absent = TELVANE_FIELD_ABSENT(name, line, channel);     \
        scratch.Clear();                                                   \
        Put_field<flag>(scratch, data.name, absent, kind, rec.stamp);      \
        rec.start[i] = static_cast<std::uint32_t>(rec.text.size());        \
        rec.length[i] = static_cast<std::uint32_t>(scratch.Text().size()); \
        rec.text += scratch.Text();                                        \
        rec.absent[i] = absent;                                            \
        ++i;                                                               \
    }
#define TELVANE_FIELD TELVANE_JSON_ROW
#define TELVANE_MBUS_FIELD TELVANE_JSON_MBUS_ROW
#include "record/record_fields.def"
#undef TELVANE_JSON_FIELD
        rec.values = data;
        rec.valid = true;
    } else {
#define TELVANE_JSON_FIELD(name, line, channel, flag)                               \
    {                                                                               \
        const bool absent = TELVANE_FIELD_ABSENT(name, line, channel);              \
        if (!(absent && rec.absent[i] && Null_when_absent<flag>(data.name)) &&      \
            (absent != rec.absent[i] || !Same_value(data.name, rec.values.name))) { \
            constexpr TTextKind kind = Field_kind(#name);                           \
            scratch.Clear();                                                        \
            Put_field<flag>(scratch, data.name, absent, kind, rec.stamp);           \
            rec.Replace(i, scratch.Text());                                         \
            rec.values.name = data.name;                                            \
            rec.absent[i] = absent;                                                 \
        }                                                                           \
        ++i;                                                                        \
    }
#define TELVANE_FIELD TELVANE_JSON_ROW
#define TELVANE_MBUS_FIELD TELVANE_JSON_MBUS_ROW
#include "record/record_fields.def"
#undef TELVANE_JSON_FIELD
    }
    Put_kept(out, rec.text);
}
#undef TELVANE_JSON_ROW
#undef TELVANE_JSON_MBUS_ROW
#undef TELVANE_JSON_Json
#undef TELVANE_JSON_Flag
#undef TELVANE_JSON_Hidden
#undef TELVANE_FIELD_ABSENT
#undef TELVANE_COMPANION_SET

}  // namespace

void Write_json_telegram(TBufferedWriter& out, TRenderCache& rendered, const TTelegramView& t) {
    const TTelegramCheck& check = *t.check;
    const TP1_parsed_data& data = *t.data;
    out.Put("{\"telegram\":");
    out.PutInt(t.number);
    TRenderCache::TParts& cache = rendered.parts();
    TRenderCache::TParts::TJsonHead& head = cache.json_head;
    TBufferedWriter& scratch = cache.scratch;
    if (!head.valid || head.file != t.file || head.verdict != check.crc_verdict) {
        scratch.Clear();
        scratch.Put(",\"file\":");
        Write_json_string(scratch, t.file, TTextKind::Name);
        scratch.Put(",\"crc\":");
        Write_json_string(scratch, check.crc_verdict, TTextKind::Table);
        head.names_text.assign(scratch.Text());
        head.file.assign(t.file);
        head.verdict.assign(check.crc_verdict);
    }
    out.Put(head.names_text);
    out.Put(",\"crc_received\":");
    Write_json_string(out, data.CRC_received.str());
    out.Put(",\"crc_calculated\":");
    Write_json_string(out, data.CRC_calculated.str());
    const TCheckCounts& c = check.counts;
    const std::array<std::int32_t, 7> counts = {data.CRC_correct, c.ok,      c.par, c.nok,
                                                c.sup,            c.unknown, c.mis};
    if (!head.valid || head.counts != counts) {
        scratch.Clear();
        scratch.Put(",\"crc_correct\":");
        scratch.Put(data.CRC_correct == 1 ? "true" : "false");
        scratch.Put(",\"counts\":{\"OK\":");
        scratch.PutInt(c.ok);
        scratch.Put(",\"PAR\":");
        scratch.PutInt(c.par);
        scratch.Put(",\"NOK\":");
        scratch.PutInt(c.nok);
        scratch.Put(",\"SUP\":");
        scratch.PutInt(c.sup);
        scratch.Put(",\"???\":");
        scratch.PutInt(c.unknown);
        scratch.Put(",\"MIS\":");
        scratch.PutInt(c.mis);
        scratch.Put("},\"rows\":[");
        head.counts_text.assign(scratch.Text());
        head.counts = counts;
    }
    head.valid = true;
    out.Put(head.counts_text);
    // The rows joined with commas, without the one before the first row shown.
    const TResultsGrid& grid = check.grid();
    Put_rows<TTextForm::Json>(
        out, rendered, TRenderCache::TParts::kJson, grid, check.filled_rows, t.problems_only, 0,
        ",", 1, [&](TBufferedWriter& w, std::int32_t row, TCellPlaces& places) {
            if (Put_row_ascii<TTextForm::Json>(w, grid, row, kJsonPieces, places)) return true;
            Put_json_row(w, grid, row);
            return false;
        });
    out.Put("],\"notes\":[");
    if (t.notes != nullptr) {
        for (std::size_t i = 0; i < t.notes->size(); ++i) {
            if (i > 0) out.Put(',');
            Write_json_string(out, (*t.notes)[i], TTextKind::Table);
        }
    }
    out.Put("],\"advisories\":[");
    if (t.advisories != nullptr) {
        for (std::size_t i = 0; i < t.advisories->size(); ++i) {
            if (i > 0) out.Put(',');
            out.Put("{\"kind\":\"");
            const TAdvisory& a = (*t.advisories)[i];
            out.Put(Advisory_kind_name(a.Kind));
            out.Put("\",\"row\":");
            out.PutInt(a.Row);
            out.Put(",\"obis\":");
            if (a.Obis.empty()) {
                out.Put("null");
            } else {
                Write_json_string(out, a.Obis);
            }
            out.Put(",\"text\":");
            Write_json_string(out, a.Text, TTextKind::Meter);
            out.Put('}');
        }
    }
    out.Put("],\"record\":{");
    Put_json_record(out, rendered, data);
    out.Put("}}\n");
}

// --- Totals

void Write_totals_text(TBufferedWriter& out, const TCheckTotals& t, const TColors& colors) {
    const auto count = [&](std::string_view name, std::int64_t n, std::string_view verdict) {
        const std::string_view c = n > 0 ? colors.Of(verdict) : std::string_view();
        out.Put(' ');
        out.Put(c);
        out.Put(name);
        out.PutInt(n);
        if (!c.empty()) out.Put(colors.Reset());
    };
    out.Put("totals: telegrams=");
    out.PutInt(t.telegrams);
    count("CRC_OK=", t.crc_ok, "OK");
    count("CRC_NOK=", t.crc_nok, "NOK");
    count("OK=", t.ok, "OK");
    count("PAR=", t.par, "PAR");
    count("NOK=", t.nok, "NOK");
    count("SUP=", t.sup, "SUP");
    count("?\?\?=", t.unknown, "???");
    count("MIS=", t.mis, "MIS");
    out.Put(" advisories=");
    out.PutInt(t.advisories);
    if (t.frames_failed > 0) {
        out.Put(" not_decrypted=");
        out.PutInt(t.frames_failed);
    }
    out.Put('\n');
    for (const auto& [code, n] : t.Findings_by_count()) {
        out.Put("findings\t");
        Put_text(out, code, TTextKind::Meter, TTextForm::Plain);
        out.Put('\t');
        out.PutInt(n);
        out.Put('\n');
    }
}

void Write_totals_json(TBufferedWriter& out, const TCheckTotals& t) {
    out.Put("{\"totals\":{\"telegrams\":");
    out.PutInt(t.telegrams);
    out.Put(",\"crc_ok\":");
    out.PutInt(t.crc_ok);
    out.Put(",\"crc_nok\":");
    out.PutInt(t.crc_nok);
    out.Put(",\"counts\":{\"OK\":");
    out.PutInt(t.ok);
    out.Put(",\"PAR\":");
    out.PutInt(t.par);
    out.Put(",\"NOK\":");
    out.PutInt(t.nok);
    out.Put(",\"SUP\":");
    out.PutInt(t.sup);
    out.Put(",\"???\":");
    out.PutInt(t.unknown);
    out.Put(",\"MIS\":");
    out.PutInt(t.mis);
    out.Put("},\"advisories\":");
    out.PutInt(t.advisories);
    out.Put(",\"not_decrypted\":");
    out.PutInt(t.frames_failed);
    out.Put(",\"telegrams_with_findings\":");
    out.PutInt(t.with_findings);
    out.Put(",\"findings\":[");
    bool first = true;
    for (const auto& [code, n] : t.Findings_by_count()) {
        if (!first) out.Put(',');
        first = false;
        out.Put("{\"obis\":");
        Write_json_string(out, code);
        out.Put(",\"count\":");
        out.PutInt(n);
        out.Put('}');
    }
    out.Put("]}}\n");
}
