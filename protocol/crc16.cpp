#include "protocol/crc16.h"

#include <array>

namespace {

constexpr std::uint32_t CrcStep8(std::uint32_t reg, std::uint32_t polynomial) {
    for (int bit = 0; bit < 8; ++bit) reg = (reg & 1u) ? (reg >> 1) ^ polynomial : reg >> 1;
    return reg;
}

// Eight shift steps depend only on the low byte of the register (the rest just
// moves down), so one table per polynomial replaces the inner loop.
constexpr std::array<std::uint32_t, 256> MakeCrcTable(std::uint32_t polynomial) {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) table[i] = CrcStep8(i, polynomial);
    return table;
}

constexpr auto kTelegramCrcTable = MakeCrcTable(kTelegramCrcPolynomial);
static_assert(kTelegramCrcTable[1] == 0xC0C1);
static_assert(kTelegramCrcTable[255] == 0x4040);

constexpr std::uint32_t CrcWithTable(std::string_view text, std::uint32_t reg,
                                     const std::array<std::uint32_t, 256>& table) {
    for (char c : text) reg = (reg >> 8) ^ table[(reg ^ static_cast<unsigned char>(c)) & 0xFFu];
    return reg;
}
static_assert(CrcWithTable("123456789", 0, kTelegramCrcTable) == 0xBB3D);

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

constexpr char kUpperHex[] = "0123456789ABCDEF";

}  // namespace

std::int32_t crc16reverse(std::string_view text, std::int32_t polynomial, std::int32_t initial) {
    const auto poly = static_cast<std::uint32_t>(polynomial);
    auto reg = static_cast<std::uint32_t>(initial);
    if (poly == static_cast<std::uint32_t>(kTelegramCrcPolynomial)) {
        reg = CrcWithTable(text, reg, kTelegramCrcTable);
    } else {
        for (char c : text) reg = CrcStep8(reg ^ static_cast<unsigned char>(c), poly);
    }
    return static_cast<std::int32_t>(reg);
}

void Split_telegram_lines(std::string_view text, std::vector<std::string_view>& lines) {
    lines.clear();
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t p = text.find("\r\n", start);
        if (p == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, p - start));
        start = p + 2;
    }
}

std::vector<std::string_view> Split_telegram_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    Split_telegram_lines(text, lines);
    return lines;
}

std::string_view TCrcJudgement::Judge(std::span<const std::string_view> lines,
                                      TP1_parsed_data& p1_parsed_data) {
    crc_text_.clear();
    for (std::string_view line : lines) {
        for (char c : line) {
            if (c != '\r' && c != '\n') crc_text_.push_back(c);
        }
        crc_text_ += "\r\n";
    }

    // Layout of the end: <covered text ending in "!"><4 CRC digits>CR LF.
    const std::size_t L = crc_text_.size();
    std::string_view received;
    std::string_view covered;
    if (L >= 6) {
        received = std::string_view(crc_text_).substr(L - 6, 4);
        covered = std::string_view(crc_text_).substr(0, L - 6);
    }
    const auto crc = static_cast<std::uint32_t>(crc16reverse(covered)) & 0xFFFFu;
    const char calculated[4] = {kUpperHex[(crc >> 12) & 0xF], kUpperHex[(crc >> 8) & 0xF],
                                kUpperHex[(crc >> 4) & 0xF], kUpperHex[crc & 0xF]};

    p1_parsed_data.CRC_received = received;
    p1_parsed_data.CRC_calculated = std::string_view(calculated, 4);
    p1_parsed_data.CRC_correct = 0;

    // A CRC can only match when four hexadecimal digits follow a non-empty
    // covered text. Text that is not hexadecimal is never read as 0, so it
    // cannot pass for a computed 0, and a computed 0 is judged like any other.
    bool match = !covered.empty() && received.size() == 4;
    std::uint32_t received_value = 0;
    for (std::size_t k = 0; match && k < received.size(); ++k) {
        const char c = received[k];
        if (!IsHexDigit(c)) {
            match = false;
            break;
        }
        const std::uint32_t d = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        received_value = (received_value << 4) | d;
    }
    if (match && received_value == crc) {
        p1_parsed_data.CRC_correct = 1;
        return "OK";
    }
    ++CRC_error_counter;
    return "NOK";
}

std::string TCrcJudgement::Status_panel1_text() const {
    return "CRC errors = " + std::to_string(CRC_error_counter);
}
