// Runs the line dispatcher over the lines of one input in any parsing mode
// and checks what holds whatever the line: the row stays in the table, the
// verdict matches the result, a recognised line is marked found, the code
// found is the line's text before its first "(", text after the last ")"
// makes the line wrong, and a line too long to be read gives a wrong row of
// its code or of an unspecified line and leaves the record as it was.
//
// Input: byte 0 picks the mode (-1 to 20, so also modes without rules and
// outside the matrix), bytes 1-4 are the device types of channels 1-4 as
// raw bytes, the rest is lines separated by LF; a line that opens with 0xFF
// is made too long by repeating its text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "codes/obis_table.h"
#include "telegram/line_dispatcher.h"
#include "codes/obis_code_table.h"
#include "record/p1_parsed_data.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

// The entry whose code is the whole text before the first "(", if the mode
// tries it.
int code_of_line(std::string_view line, std::int32_t mode) {
    const std::string_view code = line.substr(0, line.find('('));
    for (std::size_t i = 0; i < kObisCodeTable.size(); ++i) {
        if (kObisCodeTable[i].tried_in(mode) && kObisCodeTable[i].code == code) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Something besides CRs and LFs after the last ")".
bool text_after_value(std::string_view line) {
    const std::size_t close = line.rfind(')');
    return close != std::string_view::npos &&
           line.find_first_not_of("\r\n", close + 1) != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5) return 0;
    static TObisTables tables;
    static bool built = false;
    if (!built) {
        tables.Rebuild(true);
        built = true;
    }
    tables.Init_DSMR_found_table();
    TP1_parsed_data record;
    TLineDispatcher dispatcher(record, tables);

    const std::int32_t mode = static_cast<std::int32_t>(data[0] % 22) - 1;
    for (int ch = 1; ch <= 4; ++ch)
        record.device_type_ch(ch) = static_cast<Mbus_submeter_type>(data[ch]);
    const std::string_view text(reinterpret_cast<const char*>(data + 5), size - 5);

    std::string s;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view piece = text.substr(pos, end - pos);
        pos = end + 1;
        if (!piece.empty() && piece[0] == '\xFF') {
            s.assign(piece.substr(1));
            if (s.empty()) s = "x";
            while (s.size() <= kMaxLineLength) s += s;
        } else {
            s.assign(piece);
        }
        const std::string_view line = s;

        const TP1_parsed_data before = record;
        const TLineResult& o = dispatcher.parse_line(mode, line);
        const bool recognised = o.recognised;
        const std::int32_t row = o.row;
        const std::string &s1 = o.s1, &value = o.value, &remark = o.remark, &verdict = o.verdict;
        const std::string_view obis = o.obis;

        Check(row >= 0 && row <= Max_OBIS_elements);
        if (!line.empty() && line[0] == '!') {
            Check(!recognised && s1 == "empty" && row == 0);
            continue;
        }
        Check(s1 != "empty");
        const int expected = line.size() > 0 && line[0] == '/' ? -1 : code_of_line(line, mode);
        if (line.size() > kMaxLineLength) {
            Check(verdict == "NOK" &&
                  remark == "Line too long (" + std::to_string(line.size()) + " characters)");
            Check(record == before);
            if (line[0] == '/') {
                Check(recognised && row == kRowHeader);
            } else if (expected < 0) {
                Check(!recognised && row == kRowUnspecified && obis == "Unknown");
            } else {
                Check(recognised &&
                      obis == kObisCodeTable[static_cast<std::size_t>(expected)].code);
            }
            if (recognised && mode >= 0 && mode < kMatrixModes) Check(tables.cell(mode, row).found);
            continue;
        }
        if (!line.empty() && line[0] == '/') {
            Check(recognised && row == kRowHeader && verdict == "OK" && value.size() <= 200);
            continue;
        }
        if (expected < 0) {
            Check(!recognised && row == kRowUnspecified && verdict == "???" && obis == "Unknown");
            continue;
        }
        Check(recognised);
        Check(obis == kObisCodeTable[static_cast<std::size_t>(expected)].code);
        Check(verdict == "OK" || verdict == "PAR" || verdict == "NOK");
        if (text_after_value(line)) {
            Check(verdict == "NOK" &&
                  remark.find("Unexpected text after the value: ") != std::string::npos);
        }
        if (mode >= 0 && mode < kMatrixModes) Check(tables.cell(mode, row).found);
    }
    return 0;
}
