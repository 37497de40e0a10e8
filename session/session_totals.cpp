/*
 * Adds up checked telegrams and counts their finding rows by code. Add counts verdicts only;
 * Add_finding_codes counts the codes, remembering where each place's code sat in the map so a
 * repeated order skips the lookup. Findings_by_count sorts by count.
 */
#include "session/session_totals.h"

#include <algorithm>

void TSessionTotals::Add(const TTelegramCheck& check, std::size_t advisories_seen) {
    ++telegrams;
    (check.crc_ok ? crc_ok : crc_nok) += 1;
    const TCheckCounts& c = check.counts;
    ok += c.ok;
    par += c.par;
    nok += c.nok;
    sup += c.sup;
    unknown += c.unknown;
    mis += c.mis;
    advisories += static_cast<std::int64_t>(advisories_seen);
    // Partial and suppressed rows alone do not make a telegram one with findings.
    if (!check.crc_ok || c.nok + c.unknown + c.mis > 0) ++with_findings;
}

void TSessionTotals::Add_finding_codes(const TTelegramCheck& check) {
    const std::vector<std::string_view>& codes = check.finding_codes();
    auto& recent = recent_.places;
    // Grows only; std::map iterators stay valid across inserts, so older places remain usable.
    if (recent.size() < codes.size()) recent.resize(codes.size(), findings.end());
    for (std::size_t i = 0; i < codes.size(); ++i) {
        // A meter's findings mostly come back in the same order telegram
        // after telegram: the code in this place last time is tried first.
        auto& it = recent[i];
        if (it == findings.end() || it->first != codes[i]) {
            it = findings.find(codes[i]);
            if (it == findings.end()) it = findings.emplace(std::string(codes[i]), 0).first;
        }
        ++it->second;
    }
}

std::vector<std::pair<std::string, std::int64_t>> TSessionTotals::Findings_by_count() const {
    std::vector<std::pair<std::string, std::int64_t>> v(findings.begin(), findings.end());
    // The copy is in code order, so the stable sort leaves equal counts ordered by code.
    std::stable_sort(v.begin(), v.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    return v;
}
