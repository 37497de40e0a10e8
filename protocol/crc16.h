// The CRC-16 of a text, and the judgement of the CRC that ends a telegram
// (over the lines of telegram/telegram_lines.h).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "record/p1_parsed_data.h"

// Reflected polynomial and initial value of the telegram CRC (CRC-16/ARC).
inline constexpr std::int32_t kTelegramCrcPolynomial = 0xA001;
inline constexpr std::int32_t kTelegramCrcInit = 0;

// CRC of the 8-bit characters of text: each character is xor-ed into the low
// byte of the register, which is then shifted right eight times, xor-ing the
// polynomial after every shift that drops a set bit.
std::int32_t crc16reverse(std::string_view text, std::int32_t polynomial = kTelegramCrcPolynomial,
                          std::int32_t initial = kTelegramCrcInit);

namespace crc16_detail {
// The two ways the telegram CRC (polynomial and register as crc16reverse's
// defaults, any 16-bit starting register) is worked out: table slicing, which
// runs everywhere, and folding with carry-less multiplication, which needs
// the processor's support: false when there is none.
std::uint32_t Sliced_telegram_crc(std::string_view text, std::uint32_t reg);
bool Folded_telegram_crc(std::string_view text, std::uint32_t reg, std::uint32_t& crc);
}  // namespace crc16_detail

// The CRC judgement with its error counter. One instance lives as long as the
// program's counters do; the "Reset counters" button calls Reset_counter.
class TCrcJudgement {
  public:
    // CRC failures since start-up or the last reset.
    std::int32_t CRC_error_counter = 0;

    // Judges the CRC at the end of the telegram made of lines: fills
    // CRC_received, CRC_calculated and CRC_correct of the record and returns
    // "OK" or "NOK". A "NOK" raises the counter.
    //
    // The covered text is rebuilt from the lines, every CR and LF removed and
    // each line ended with CR LF; the four characters before the final CR LF
    // are the received CRC and everything before them is covered. The received
    // CRC must be exactly four hexadecimal digits to be compared at all, and a
    // computed CRC of 0 is as good as any other when "0000" was received.
    //
    // lines_hold_no_cr: the caller knows that no line holds a CR (the answer
    // of Split_telegram_lines), so the lines are not searched for one.
    std::string_view Judge(std::span<const std::string_view> lines, TP1_parsed_data& p1_parsed_data,
                           bool lines_hold_no_cr = false);

    void Reset_counter() { CRC_error_counter = 0; }

  private:
    // The covered text rebuilt from the lines, for lines that are not simply
    // one stretch of text: the CRC register over all but its last six
    // characters, the received CRC and whether nothing is covered.
    void Judge_rebuilt(std::span<const std::string_view> lines, std::uint32_t& reg,
                       std::string_view& received, bool& covered_empty);
    // Fills the record's CRC fields and counts a failure.
    std::string_view Compare(std::uint32_t reg, std::string_view received, bool covered_empty,
                             TP1_parsed_data& p1_parsed_data);

    std::string crc_text_;  // reused between telegrams
};
