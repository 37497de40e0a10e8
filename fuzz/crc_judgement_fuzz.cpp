// Divides any text into telegram lines and judges its CRC, checking the
// verdict against a CRC computed here over the rebuilt text.
//
// Input: the telegram text as received.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/crc16.h"
#include "record/p1_parsed_data.h"
#include "telegram/telegram_lines.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

bool upper_hex(std::string_view s) {
    if (s.size() != 4) return false;
    for (char c : s) {
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    static std::vector<std::string_view> lines;
    Split_telegram_lines(text, lines);

    TP1_parsed_data record;
    TCrcJudgement judgement;
    const std::string_view verdict = judgement.Judge(lines, record);

    Check(verdict == "OK" || verdict == "NOK");
    Check(upper_hex(record.CRC_calculated.str()));
    Check(record.CRC_received.size() <= 5);
    Check((verdict == "OK") == (record.CRC_correct == 1));
    Check(judgement.CRC_error_counter == (verdict == "OK" ? 0 : 1));

    // The covered text: every line without CR and LF, each ended by CR LF.
    std::string rebuilt;
    for (std::string_view line : lines) {
        for (char c : line) {
            if (c != '\r' && c != '\n') rebuilt += c;
        }
        rebuilt += "\r\n";
    }
    if (verdict == "OK") {
        Check(rebuilt.size() >= 6);
        const std::string_view received = std::string_view(rebuilt).substr(rebuilt.size() - 6, 4);
        int sent = 0;
        for (char c : received) {
            const int d = hex_value(c);
            Check(d >= 0);
            sent = sent * 16 + d;
        }
        const std::int32_t crc =
            crc16reverse(std::string_view(rebuilt).substr(0, rebuilt.size() - 6));
        Check(sent == crc);
        Check(record.CRC_received == received);
    }
    return 0;
}
