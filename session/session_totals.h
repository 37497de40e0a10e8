// The totals of a run of checked telegrams: telegrams, CRC verdicts, row
// verdicts, advisories, frames that could not be decrypted, and the finding
// rows by code. The terminal checker's totals line and the session figures
// (session_figures.h) are made from this one count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "protocol/telegram_check.h"

struct TSessionTotals {
    std::int64_t telegrams = 0;
    std::int64_t crc_ok = 0, crc_nok = 0;
    std::int64_t ok = 0, par = 0, nok = 0, sup = 0, unknown = 0, mis = 0;
    std::int64_t advisories = 0;
    std::int64_t frames_failed = 0;  // encrypted frames that could not be decrypted
    std::int64_t with_findings = 0;  // telegrams with a bad CRC or a finding row
    // Finding rows (NOK, ???, MIS, and a bad CRC as "CRC") by code. Grows
    // with the distinct codes a meter sends in finding rows (each at most 32
    // characters, as TTelegramCheck::finding_codes gives them).
    std::map<std::string, std::int64_t, std::less<>> findings;

    // Counts the telegram, without the codes of its findings.
    void Add(const TTelegramCheck& check, std::size_t advisories_seen);
    // Adds the codes of the telegram's finding rows.
    void Add_finding_codes(const TTelegramCheck& check);
    // The codes with findings, most frequent first, then by code.
    std::vector<std::pair<std::string, std::int64_t>> Findings_by_count() const;

  private:
    // Where the codes of the last telegram's findings are in findings, by
    // their place in that telegram. A copy starts without (the places are
    // those of the original's map).
    struct TRecentCodes {
        std::vector<std::map<std::string, std::int64_t, std::less<>>::iterator> places;
        TRecentCodes() = default;
        TRecentCodes(const TRecentCodes&) {}
        TRecentCodes& operator=(const TRecentCodes&) {
            places.clear();
            return *this;
        }
    };
    TRecentCodes recent_;
};
