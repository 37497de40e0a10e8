// Runs the line dispatcher over the lines of one input in any parsing mode
// and checks what holds whatever the line: the row stays in the table, the
// verdict matches the result, a recognised line is marked found, and the
// code found is the first one in table order that occurs in the line.
//
// Input: byte 0 picks the mode (-1 to 20, so also modes without rules and
// outside the matrix), bytes 1-4 are the device types of channels 1-4 as
// raw bytes, the rest is lines separated by LF.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "protocol/obis_table.h"
#include "telegram/line_dispatcher.h"
#include "telegram/obis_code_table.h"
#include "telegram/p1_parsed_data.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

int first_code_in_order(std::string_view line, std::int32_t mode) {
    for (std::size_t i = 0; i < kObisCodeTable.size(); ++i) {
        if (kObisCodeTable[i].tried_in(mode) &&
            line.find(kObisCodeTable[i].code) != std::string_view::npos) {
            return static_cast<int>(i);
        }
    }
    return -1;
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

    std::string s, s1, obis, time_stamp, value, units, remark, verdict;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;

        s.assign(line);
        std::int32_t row = -1;
        const bool recognised = dispatcher.parse_line(mode, row, s, s1, obis, time_stamp, value,
                                                      units, remark, verdict);

        Check(row >= 0 && row <= Max_OBIS_elements);
        if (!line.empty() && line[0] == '!') {
            Check(!recognised && s1 == "empty" && row == 0);
            continue;
        }
        if (line.size() >= 2048) {
            Check(!recognised && s1 == "empty" && s.empty());
            continue;
        }
        Check(s == line);
        if (!line.empty() && line[0] == '/') {
            Check(recognised && row == kRowHeader && verdict == "OK" && value.size() <= 200);
            continue;
        }
        const int expected = first_code_in_order(line, mode);
        if (expected < 0) {
            Check(!recognised && row == kRowUnspecified && verdict == "???" && obis == "Unknown");
            continue;
        }
        Check(recognised);
        Check(obis == kObisCodeTable[static_cast<std::size_t>(expected)].code);
        Check(verdict == "OK" || verdict == "PAR" || verdict == "NOK");
        if (mode >= 0 && mode < kMatrixModes) Check(tables.cell(mode, row).found);
    }
    return 0;
}
