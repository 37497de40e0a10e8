// The terminal checker's output forms keep what they rendered for a stream
// and copy it again while the grid rows and record fields stay the same.
// Whatever changes, a writer that has kept things must write exactly what a
// fresh writer writes.
#include "check_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "protocol/crc16.h"
#include "codes/parsing_modes.h"
#include "protocol/telegram_check.h"

namespace {

// Joins the lines with CR LF, adds "!", then adds the CRC-16 of everything up to and including "!"
// as four upper-case hex digits and a final CR LF.
std::string Make_telegram(const std::vector<std::string>& lines) {
    std::string t;
    for (const std::string& l : lines) t += l + "\r\n";
    t += "!";
    char crc[8];
    std::snprintf(crc, sizeof crc, "%04X", static_cast<unsigned>(crc16reverse(t)));
    return t + crc + "\r\n";
}

// Index 5 is always the 1-0:1.8.1 line; with_returned adds the 2-7-0 power line and with_message
// adds a text message, so a telegram has 13 to 15 lines.
std::vector<std::string> Lines(const std::string& stamp, const std::string& power,
                               bool with_returned = true, bool with_message = false) {
    std::vector<std::string> v = {
        "/XMX5LGBBFG1012463170",
        "",
        "1-3:0.2.8(50)",
        "0-0:1.0.0(" + stamp + "W)",
        "0-0:96.1.1(4530303331303033323032383532353135)",
        "1-0:1.8.1(001234.567*kWh)",
        "1-0:1.8.2(002345.678*kWh)",
        "1-0:2.8.1(000000.000*kWh)",
        "1-0:2.8.2(000000.000*kWh)",
        "0-0:96.14.0(0002)",
        "1-0:1.7.0(" + power + "*kW)",
    };
    if (with_returned) v.push_back("1-0:2.7.0(00.000*kW)");
    if (with_message) v.push_back("0-0:96.13.0(48656C6C6F)");
    v.push_back("1-0:32.7.0(229.8*V)");
    v.push_back("1-0:31.7.0(002*A)");
    return v;
}

// One output form under test: the writer used, whether only problem rows are shown, and whether
// colours are on.
struct TForm {
    const char* name;
    TOutputForm form;
    bool problems_only;
    bool colors;
};

// Gives gtest the case's name in place of a byte dump.
void PrintTo(const TForm& f, std::ostream* os) {
    *os << f.name;
}

class CheckOutputCache : public ::testing::TestWithParam<TForm> {
  protected:
    // The OBIS tables must be built before any telegram is checked.
    CheckOutputCache() { tables.Rebuild(true); }

    void Check(const std::string& telegram) { check.parsuj_P1_frame_z_memo(telegram, NL_DSMR502); }

    // The telegram in the form through the given writer and render cache.
    std::string Write(TBufferedWriter& out, TRenderCache& rendered) {
        const TForm& f = GetParam();
        TTelegramView v;
        v.number = number;
        v.file = file;
        v.check = &check;
        v.data = &data;
        v.notes = &notes;
        v.advisories = &advisories;
        v.problems_only = f.problems_only;
        TColors colors;
        colors.on = f.colors;
        switch (f.form) {
            case TOutputForm::Json:
                Write_json_telegram(out, rendered, v);
                break;
            case TOutputForm::Csv:
                Write_csv_telegram(out, rendered, v);
                break;
            default:
                Write_header_line(out, rendered, number, check, data, colors);
                Write_text_rows(out, rendered, check, f.problems_only, colors);
                Write_text_notes(out, v);
                break;
        }
        return out.Take_text();
    }

    // The kept writer and render cache write what fresh ones write.
    void Expect_same(const std::string& step) {
        SCOPED_TRACE(step);
        TBufferedWriter fresh(TBufferedWriter::kInMemory);
        TRenderCache fresh_rendered;
        const std::string want = Write(fresh, fresh_rendered);
        EXPECT_EQ(Write(kept, kept_rendered), want);
        ++number;
    }

    TP1_parsed_data data;
    TObisTables tables;
    TResultsGrid grid;
    // Members are built in declaration order, so data, tables and grid exist before the dispatcher
    // and the check that take them.
    TLineDispatcher dispatcher{data, tables};
    // A fixed clock keeps any time-dependent output the same for both writers.
    TTelegramCheck check{data, tables, dispatcher, grid, [] { return 45000.5; }};
    std::int64_t number = 1;
    std::string file = "a.p1";
    std::vector<std::string> notes;
    std::vector<TAdvisory> advisories;
    // Lives for the whole test, so whatever it keeps from earlier steps is what each step puts to
    // the test.
    TBufferedWriter kept{TBufferedWriter::kInMemory};
    TRenderCache kept_rendered;
};

TEST_P(CheckOutputCache, TelegramsOfOneStream) {
    const std::string a = Make_telegram(Lines("231216220000", "00.432"));
    Check(a);
    Expect_same("first");
    Check(a);
    Expect_same("the same again");
    Check(Make_telegram(Lines("231216220000", "00.433")));
    Expect_same("one value changes");
    Check(a);
    // Brings back a text the kept cache rendered two steps before.
    Expect_same("the value back to an earlier text");
    Check(Make_telegram(Lines("231216220010", "00.433", false)));
    Expect_same("a line less: rows move up, the record field goes null");
    Check(Make_telegram(Lines("231216220010", "00.433", true, true)));
    Expect_same("two lines more: the grid grows");
    Check(Make_telegram(Lines("231216220010", "00.433", true)));
    Expect_same("and shrinks again");
    std::vector<std::string> damaged = Lines("231216220020", "00.433");
    // Puts an ESC sequence, a quote, a backslash and byte 0xE9 into one line.
    damaged[5] = "1-0:1.8.1(0012\x1b[31m\"\\\xe9*kWh)";
    Check(Make_telegram(damaged));
    Expect_same("control characters, quotes and Latin-1 in a line");
    Check(Make_telegram(Lines("231216220020", "00.433")));
    Expect_same("and gone again");
    // Keeps the telegram but changes its checksum field, so the check fails on the CRC.
    Check(a.substr(0, a.size() - 4) + "0000\r\n");
    Expect_same("a bad CRC");
    // A seven-digit number, and a file name with a newline, a quote and byte 0xFF, all of which
    // the forms must escape.
    number = 1000000;
    file = "b\n\"\xff.p1";
    notes = {"a note"};
    advisories.push_back({3, "0-0:1.0.0", TAdvisoryKind::TimeStamp, "a \"quoted\" text"});
    Check(a);
    Expect_same("another number, file, notes and advisories");
}

// Writes that the check does not make: cells set one by one, by reference,
// rows cleared and added, and the record's fields changed by hand.
TEST_P(CheckOutputCache, GridAndRecordChangedByHand) {
    Check(Make_telegram(Lines("231216220000", "00.432")));
    Expect_same("first");
    grid.SetCell(5, 2, "12.5");
    Expect_same("SetCell");
    grid.CellRef(8, 3) = "a remark";
    Expect_same("CellRef");
    // Cells of the same length as before, written again in place: a byte
    // that a form escapes, and a table row JSON writes otherwise.
    std::string line = grid.Cell(2, 3);
    line[1] = '"';
    grid.SetCell(2, 3, line);
    Expect_same("a quote in a line of the same length");
    line[1] = '\x01';
    grid.SetCell(2, 3, line);
    Expect_same("a control character in its place");
    line[1] = 'x';
    grid.SetCell(2, 3, line);
    Expect_same("and a plain character");
    // Leading zero, a non-digit, then back to the first text, which the row-number test shows CSV
    // and JSON write differently.
    for (const char* number : {"17", "07", "1a", "17"}) {
        grid.SetCell(9, 3, number);
        Expect_same(std::string("a table row of ") + number);
    }
    grid.SetCell(1, 4, "NOK");
    Expect_same("a verdict");
    grid.SetCell(1, 4, "OK");
    Expect_same("the verdict back");
    grid.ClearRowsFrom(5);
    Expect_same("rows cleared");
    for (int i = 0; i < 3; ++i) grid.AddRow();
    // Without a check run the filled row count is set by hand to match the grid's new size.
    check.filled_rows = grid.RowCount() - 1;
    grid.SetCell(2, check.filled_rows, "x");
    Expect_same("rows added");
    check.filled_rows = 3;
    Expect_same("fewer rows filled");
    grid.ClearCells();
    check.filled_rows = grid.RowCount() - 1;
    Expect_same("every cell cleared");

    Check(Make_telegram(Lines("231216220000", "00.432")));
    Expect_same("filled again");
    // Kept so the value can be put back afterwards.
    const Currency power = data.p_plus__1_7_0;
    data.p_plus__1_7_0 = Currency{};
    Expect_same("a value at its reset value, its unit still set");
    data.p_plus__1_7_0_unit = "";
    Expect_same("and its unit gone: null");
    data.p_plus__1_7_0 = power;
    Expect_same("the value back");
    // -0.0 and 0.0 compare equal, yet each must render exactly as a fresh writer renders it.
    data.P1_time_stamp = -0.0;
    Expect_same("a time stamp of -0");
    data.P1_time_stamp = 0.0;
    Expect_same("of 0");
    // Time stamps of one day share its date; a time of day that rounds up
    // to midnight is of the next day, also before 1899-12-30.
    for (const double stamp : {45276.25, 45276.75, 45276.9999999999, 45277.5, -2.25, -2.9999999999,
                               -2.5, 45277.0000000001, 3e6}) {
        data.P1_time_stamp = stamp;
        Expect_same("a time stamp of " + std::to_string(stamp));
    }
    // A text longer than the other fields, ending in a control byte.
    data.text_message__96_13_0 = std::string(200, 'x') + "\x01";
    Expect_same("a long text");
    data.text_message__96_13_0.clear();
    Expect_same("and empty again");
}

// Two grids through one writer, and a grid's copy: the rows kept for one
// are never taken for the other's.
TEST_P(CheckOutputCache, GridsAreNotTakenForEachOther) {
    TP1_parsed_data data2;
    TObisTables tables2;
    TResultsGrid grid2;
    TLineDispatcher dispatcher2{data2, tables2};
    // A second, independent check that writes into grid2.
    TTelegramCheck check2{data2, tables2, dispatcher2, grid2, [] { return 45000.5; }};
    tables2.Rebuild(true);
    Check(Make_telegram(Lines("231216220000", "00.432")));
    check2.parsuj_P1_frame_z_memo(Make_telegram(Lines("231216230000", "01.000")), NL_DSMR502);
    Expect_same("first grid");
    // Both grids wrote the same cells in the same order, so their rows have
    // the same stamps; only the grid tells them apart.
    std::swap(grid, grid2);
    Expect_same("the other grid's cells");
    // The copy and the grid it came from are then changed in different cells.
    TResultsGrid copy = grid;
    copy.SetCell(5, 1, "copy");
    grid.SetCell(6, 1, "original");
    Expect_same("the original changed");
    grid = copy;
    Expect_same("its copy, changed otherwise, assigned back");
}

// Every form the fixture runs: rows with and without colours or problems-only, and CSV and JSON
// with and without problems-only.
const TForm kForms[] = {
    {"rows", TOutputForm::Rows, false, false},
    {"rows_colors", TOutputForm::Rows, false, true},
    {"rows_problems", TOutputForm::Rows, true, true},
    {"csv", TOutputForm::Csv, false, false},
    {"csv_problems", TOutputForm::Csv, true, false},
    {"json", TOutputForm::Json, false, false},
    {"json_problems", TOutputForm::Json, true, false},
};

INSTANTIATE_TEST_SUITE_P(Forms, CheckOutputCache, ::testing::ValuesIn(kForms),
                         [](const auto& info) { return std::string(info.param.name); });

// A cell's text in each form, whatever its length and wherever the byte to
// escape stands: the rows are written in one pass only when no byte needs
// more than a copy.
struct TCellCase {
    const char* name;
    std::string cell;
    std::string text, csv, json;
};

void PrintTo(const TCellCase& c, std::ostream* os) {
    *os << c.name;
}

class CheckOutputCell : public ::testing::TestWithParam<TCellCase> {};

// The pads of 0, 2 and 7 bytes move the byte to escape to different offsets within the cell.
TEST_P(CheckOutputCell, IsWrittenAsTheFormWants) {
    const TCellCase& c = GetParam();
    TP1_parsed_data data;
    TObisTables tables;
    tables.Rebuild(true);
    TResultsGrid grid;
    TLineDispatcher dispatcher{data, tables};
    TTelegramCheck check{data, tables, dispatcher, grid, [] { return 45000.5; }};
    check.parsuj_P1_frame_z_memo(Make_telegram(Lines("231216220000", "00.432")), NL_DSMR502);
    for (const std::string& pad : {std::string(), std::string("ab"), std::string(7, 'c')}) {
        const std::string line = pad + c.cell;
        const auto expect = [&](const std::string& inside) { return pad + inside; };
        grid.SetCell(2, 1, line);
        TTelegramView v;
        v.check = &check;
        v.data = &data;
        TBufferedWriter out(TBufferedWriter::kInMemory);
        TRenderCache rendered;
        Write_text_rows(out, rendered, check);
        // Rows put the cell between tabs, CSV between double quotes, and JSON in the "line" field.
        EXPECT_NE(out.Take_text().find("\t" + expect(c.text) + "\t"), std::string::npos) << pad;
        Write_csv_telegram(out, rendered, v);
        EXPECT_NE(out.Take_text().find("\"" + expect(c.csv) + "\""), std::string::npos) << pad;
        Write_json_telegram(out, rendered, v);
        EXPECT_NE(out.Take_text().find("\"line\":\"" + expect(c.json) + "\""), std::string::npos)
            << pad;
    }
}

// Cases are 8, 9 and 16 bytes long with the byte to escape last; Latin-1 bytes become UTF-8 (0xA0
// as C2 A0, 0xFF as C3 BF), and a quote stays as it is in text, is doubled in CSV and escaped with
// a backslash in JSON.
const TCellCase kCells[] = {
    {"printable_edges", " ~!}", " ~!}", " ~!}", " ~!}"},
    {"del", "1234567\x7f", "1234567\\x7F", "1234567\\x7F", "1234567\\u007f"},
    {"unit_separator", "\x1f", "\\x1F", "\\x1F", "\\u001f"},
    {"c1_control", "12345678\x80", "12345678\\x80", "12345678\\x80", "12345678\\u0080"},
    {"latin1", "ab\xa0\xff", "ab\xc2\xa0\xc3\xbf", "ab\xc2\xa0\xc3\xbf", "ab\xc2\xa0\xc3\xbf"},
    {"quote", "a\"b", "a\"b", "a\"\"b", "a\\\"b"},
    {"backslash", "123456789012345\\", "123456789012345\\", "123456789012345\\",
     "123456789012345\\\\"},
    {"line_end", "1234\r\n", "1234\\x0D\\x0A", "1234\\x0D\\x0A", "1234\\r\\n"},
};

INSTANTIATE_TEST_SUITE_P(Cells, CheckOutputCell, ::testing::ValuesIn(kCells),
                         [](const auto& info) { return std::string(info.param.name); });

// The table row (column 9): CSV writes digits as they are and quotes
// anything else; JSON writes the number, null when there is none.
TEST(CheckOutputRowNumber, CsvAndJsonWriteWhatTheCellHolds) {
    TP1_parsed_data data;
    TObisTables tables;
    tables.Rebuild(true);
    TResultsGrid grid;
    TLineDispatcher dispatcher{data, tables};
    TTelegramCheck check{data, tables, dispatcher, grid, [] { return 45000.5; }};
    check.parsuj_P1_frame_z_memo(Make_telegram(Lines("231216220000", "00.432")), NL_DSMR502);
    struct {
        std::string cell, csv, json;
    } cases[] = {
        {"7", ",7\r\n", "\"row\":7}"},  {"012", ",012\r\n", "\"row\":12}"},
        {"", ",\r\n", "\"row\":null}"}, {"x", ",\"x\"\r\n", "\"row\":null}"},
        {"0", ",0\r\n", "\"row\":0}"},  {"1234567890", ",1234567890\r\n", "\"row\":1234567890}"}};
    for (const auto& c : cases) {
        grid.SetCell(kColumnRowNumber, 1, c.cell);
        TTelegramView v;
        v.check = &check;
        v.data = &data;
        TBufferedWriter out(TBufferedWriter::kInMemory);
        TRenderCache rendered;
        Write_csv_telegram(out, rendered, v);
        const std::string csv = out.Take_text();
        // The row number is the last field of the first CSV line.
        EXPECT_EQ(csv.substr(0, csv.find('\n') + 1).ends_with(c.csv), true) << c.cell << csv;
        Write_json_telegram(out, rendered, v);
        const std::string json = out.Take_text();
        const std::size_t first_row = json.find("\"rows\":[{");
        ASSERT_NE(first_row, std::string::npos);
        // Compares the text that ends at the closing brace of the first row object.
        EXPECT_EQ(
            json.compare(json.find('}', first_row) - c.json.size() + 1, c.json.size(), c.json), 0)
            << c.cell;
    }
}

// A row's cells are copied and checked 16 bytes at a time where the
// machine can, else a word at a time: both copy every byte and find a byte
// to escape wherever it stands.
template <TTextForm form>
void Expect_copy_paths_agree() {
    // Each length from 0 to 40, with each test byte at each position; 'a' is the clean case, and
    // length 0 runs once with no byte placed.
    for (std::size_t n = 0; n <= 40; ++n) {
        for (const char bad : {'\0', '\x1f', '\x7f', '\x80', '\xff', '"', '\\', 'a'}) {
            for (std::size_t at = 0; at < std::max<std::size_t>(n, 1); ++at) {
                std::string text(n, ' ');
                for (std::size_t i = 0; i < n; ++i) text[i] = static_cast<char>('!' + i % 90);
                if (n > 0) text[at] = bad;
                // The plain check is the reference both copy paths must agree with.
                const bool clean = safe_text_detail::All_clean<form>(text);
                // One extra '#' after each buffer shows that neither copy writes past n bytes.
                std::string wide(n + 1, '#'), words(n + 1, '#');
                const std::uint64_t w =
                    safe_text_detail::Copy_checked_wide<form, true>(wide.data(), text.data(), n);
                const std::uint64_t v =
                    safe_text_detail::Copy_checked_wide<form, false>(words.data(), text.data(), n);
                SCOPED_TRACE(testing::Message() << "n=" << n << " at=" << at << " byte="
                                                << static_cast<int>(bad));
                // Each path returns 0 exactly when no byte needs escaping.
                EXPECT_EQ(w == 0, clean);
                EXPECT_EQ(v == 0, clean);
                EXPECT_EQ(wide, text + "#");
                EXPECT_EQ(words, text + "#");
            }
        }
    }
}

TEST(CheckOutputCopy, WideAndWordPathsAgree) {
    Expect_copy_paths_agree<TTextForm::Plain>();
    Expect_copy_paths_agree<TTextForm::Csv>();
    Expect_copy_paths_agree<TTextForm::Json>();
}

// The text forms print an advisory when it is new: first seen, changed in
// more than its numbers, or back after a telegram without it.
TEST(CheckOutputAdvisoryRepeats, PrintsAnAdvisoryWhenItIsNew) {
    using K = TAdvisoryKind;
    const auto adv = [](K kind, const char* obis, const char* text) {
        TAdvisory a;
        a.Kind = kind;
        a.Obis = obis;
        a.Text = text;
        return a;
    };
    // l1 and l1_moved differ only in digits, while l1_negative adds a minus sign, which counts as
    // a change in more than its numbers.
    const TAdvisory l1 = adv(K::Decimals, "1-0:31.7.0",
                             "000.27 is shown as \"0\": the meter sent 2 decimals, the check "
                             "shows 0 decimals");
    const TAdvisory l1_moved = adv(K::Decimals, "1-0:31.7.0",
                                   "000.31 is shown as \"0\": the meter sent 2 decimals, the "
                                   "check shows 0 decimals");
    const TAdvisory l1_negative = adv(K::Decimals, "1-0:31.7.0",
                                      "-000.31 is shown as \"-0\": the meter sent 2 decimals, "
                                      "the check shows 0 decimals");
    const TAdvisory l2 = adv(K::Decimals, "1-0:51.7.0",
                             "000.12 is shown as \"0\": the meter sent 2 decimals, the check "
                             "shows 0 decimals");
    // The clock texts differ only in digits until "ahead" turns into "behind".
    const TAdvisory clock = adv(K::MeterClock, "0-0:1.0.0",
                                "meter time 2024-03-01 10:00:00 is 7 min 3 s ahead of the "
                                "computer's clock (more than 5 min)");
    const TAdvisory clock_later = adv(K::MeterClock, "0-0:1.0.0",
                                      "meter time 2024-03-01 10:00:10 is 7 min 4 s ahead of the "
                                      "computer's clock (more than 5 min)");
    const TAdvisory clock_behind = adv(K::MeterClock, "0-0:1.0.0",
                                       "meter time 2024-03-01 09:50:10 is 7 min 4 s behind the "
                                       "computer's clock (more than 5 min)");
    struct Step {
        std::vector<TAdvisory> all;
        std::vector<std::string> printed;
    };
    const Step steps[] = {
        {{l1, l2, clock}, {l1.Text, l2.Text, clock.Text}},  // first seen
        {{l1, l2, clock}, {}},                              // the same again
        {{l1_moved, l2, clock_later}, {}},                  // only numbers moved
        {{l1_negative, l2, clock_behind}, {l1_negative.Text, clock_behind.Text}},  // changed
        {{l2}, {}},                                                                // gone
        {{l1, l2}, {l1.Text}},      // back after a telegram without it
        {{l1, l1, l2}, {l1.Text}},  // a second one of its kind and code is new
        {{l1, l1, l2}, {}},
        {{}, {}},
        {{l2}, {l2.Text}},
    };
    // Keeps what was printed across telegrams; Next_telegram fills printed with only the
    // advisories that count as new.
    TAdvisoryRepeats repeats;
    std::vector<TAdvisory> printed;
    int n = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE("telegram " + std::to_string(++n));
        repeats.Next_telegram(s.all, printed);
        std::vector<std::string> texts;
        for (const TAdvisory& a : printed) texts.push_back(a.Text);
        EXPECT_EQ(texts, s.printed);
    }
}

}  // namespace
