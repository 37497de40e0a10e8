/*
 * Builds one self-contained HTML page that reports a meter reading session, and writes such text
 * to disk by replacing a file through a temporary sibling. Session_report_html first writes a
 * header table, then calls the section functions for identity, protocol, figures, problems and the
 * last grid rows, which all append to one THtml buffer. THtml's Text sends every string through
 * Esc, which reads meter bytes as Latin-1, table texts as Windows-1252 and the program's own texts
 * as UTF-8. The two SVG builders scale the session's interval histogram and power series into
 * fixed-size inline charts. Write_file_whole and File_can_be_written both use Temporary_beside,
 * which creates the temporary file in the target's own folder.
 */
#include "session/session_report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "protocol/protocol_catalogue.h"
#include "protocol/protocol_hints.h"

namespace {

// How a text's bytes are read: meter text is Latin-1, the program's tables
// Windows-1252, the program's own texts and names UTF-8.
enum class TKind : std::uint8_t { Meter, Table, Own };

// Windows-1252 0x80-0x9F; 0 where the code page has no character.
constexpr std::array<std::uint16_t, 32> kCp1252{
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Encodes a code point of at most 0xFFFF as one to three UTF-8 bytes; callers pass only single
// bytes or entries of kCp1252, so a four-byte form is never needed. For example, 0xE9 gives 0xC3
// 0xA9.
void Put_utf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Writes a byte as the four visible characters \xNN, so byte 0x1B appears as \x1B in the page
// instead of being lost.
void Put_hex_byte(std::string& out, unsigned char c) {
    char b[8];
    std::snprintf(b, sizeof b, "\\x%02X", c);
    out.append(b);
}

// The length of a valid UTF-8 sequence at s[i], 0 when there is none.
std::size_t Utf8_length(std::string_view s, std::size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    std::uint32_t min = 0;
    // Lead bytes 0xC0, 0xC1 and those above 0xF4 are refused at once; the per-length minimum
    // catches the remaining overlong forms, so E0 80 80 decodes to 0, which is below 0x800, and is
    // refused.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text counts as invalid, so no byte past the end is
    // read.
    if (i + n > s.size()) return 0;
    // Keeps the payload bits of the lead byte: 0x3F >> 1 = 0x1F for two bytes, 0x0F for three and
    // 0x07 for four.
    std::uint32_t v = c & (0x3F >> (n - 1));
    for (std::size_t k = 1; k < n; ++k) {
        const auto d = static_cast<unsigned char>(s[i + k]);
        if ((d & 0xC0) != 0x80) return 0;
        v = (v << 6) | (d & 0x3F);
    }
    // Surrogate halves and values beyond U+10FFFF are refused just like overlong forms.
    if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
    return n;
}

// Text escaped for HTML content and attribute values.
void Esc(std::string& out, std::string_view s, TKind kind = TKind::Own) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The five markup characters are replaced first, so the result is valid both between tags
        // and inside quoted attributes.
        switch (c) {
            case '<':
                out.append("&lt;");
                continue;
            case '>':
                out.append("&gt;");
                continue;
            case '&':
                out.append("&amp;");
                continue;
            case '"':
                out.append("&quot;");
                continue;
            case '\'':
                out.append("&#39;");
                continue;
            default:
                break;
        }
        // Control bytes become \xNN in every kind of text.
        if (c < 0x20 || c == 0x7F) {
            Put_hex_byte(out, c);
        } else if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (kind == TKind::Own) {
            const std::size_t n = Utf8_length(s, i);
            if (n == 0) {
                Put_hex_byte(out, c);
            } else {
                out.append(s.substr(i, n));
                i += n - 1;
            }
        } else if (c < 0xA0) {
            const std::uint16_t u = kind == TKind::Table ? kCp1252[c - 0x80] : 0;
            if (u == 0) {
                Put_hex_byte(out, c);
            } else {
                Put_utf8(out, u);
            }
        } else {
            // From 0xA0 upward, Latin-1 and Windows-1252 bytes both equal their Unicode code
            // point, so 0xE9 in either kind becomes U+00E9.
            Put_utf8(out, c);
        }
    }
}

std::string Number(std::int64_t n) {
    return std::to_string(n);
}

// Rounds as printf does to the given number of decimals; used for SVG coordinates and watt labels.
std::string Fixed(double v, int decimals) {
    char b[64];
    std::snprintf(b, sizeof b, "%.*f", decimals, v);
    return b;
}

// A duration in seconds in words: "0.95 s", "2 min 0 s", "1 h 5 min".
std::string Duration(double seconds) {
    // The sign is taken from the input and only the magnitude is formatted, so -75 gives "-1 min
    // 15 s".
    const double a = std::fabs(seconds);
    const char* sign = seconds < 0 ? "-" : "";
    char b[64];
    // Under a minute the fraction is kept: two decimals under 10 s (9.5 gives "9.50 s") and one
    // decimal from 10 s on (42.3 gives "42.3 s").
    if (a < 60) {
        std::snprintf(b, sizeof b, "%s%.*f s", sign, a < 10 ? 2 : 1, a);
    } else if (a < 3600) {
        // Rounds to whole seconds before splitting, so 119.6 becomes 120 and prints as "2 min 0
        // s".
        const auto s = static_cast<long long>(std::llround(a));
        std::snprintf(b, sizeof b, "%s%lld min %lld s", sign, s / 60, s % 60);
    } else {
        const auto s = static_cast<long long>(std::llround(a));
        // From an hour on, seconds are dropped: 3930 s gives 3930 / 3600 = 1 h and 3930 / 60 % 60
        // = 5 min.
        std::snprintf(b, sizeof b, "%s%lld h %lld min", sign, s / 3600, s / 60 % 60);
    }
    return b;
}

// Uses the process's local time zone through localtime_r, the reentrant form; the report header
// names that zone by way of Local_time_zone_text.
std::string Local_time(std::chrono::system_clock::time_point t) {
    const std::time_t tt = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    localtime_r(&tt, &tm);
    char b[64];
    std::strftime(b, sizeof b, "%Y-%m-%d %H:%M:%S", &tm);
    return b;
}

// "231216120000W" as "2023-12-16 12:00:00 (winter time)"; the text as it
// came when it is no time stamp.
std::string Meter_time_text(std::string_view stamp) {
    // Accepts only 13 characters whose first 12 are digits and returns an empty string for
    // anything else, in which case the caller shows just the raw text. The 13th character is not
    // checked; only S or W adds a season note.
    bool digits = stamp.size() == 13;
    for (std::size_t i = 0; digits && i < 12; ++i) digits = stamp[i] >= '0' && stamp[i] <= '9';
    if (!digits) return {};
    // The two-digit year is placed in the 2000s, and each field is copied as it stands without
    // checking its range.
    std::string s = "20";
    s.append(stamp.substr(0, 2));
    s += '-';
    s.append(stamp.substr(2, 2));
    s += '-';
    s.append(stamp.substr(4, 2));
    s += ' ';
    s.append(stamp.substr(6, 2));
    s += ':';
    s.append(stamp.substr(8, 2));
    s += ':';
    s.append(stamp.substr(10, 2));
    if (stamp[12] == 'S') s.append(" (summer time)");
    if (stamp[12] == 'W') s.append(" (winter time)");
    return s;
}

// Lower-case #rrggbb, so {255, 0, 0} gives #ff0000.
std::string Rgb(TRgb c) {
    char b[16];
    std::snprintf(b, sizeof b, "#%02x%02x%02x", c.r, c.g, c.b);
    return b;
}

// The requirement (column 0) and verdict (column 1) cells in the colours the
// window paints them in; any other text in black ("na" in silver) on the
// row's stripe.
struct TMarkColours {
    // The grid column the text must be in; only 0 and 1 occur in the table.
    std::int32_t col;
    std::string_view text;
    TRgb foreground;
    TRgb background;
};
// Looked up by exact column and text; a known text found in an unlisted column falls back to the
// stripe colours.
constexpr std::array<TMarkColours, 9> kMarkColours{{
    {0, "M", {255, 255, 255}, {108, 108, 108}},
    {0, "O", {108, 108, 108}, {202, 202, 202}},
    {0, "?", {108, 108, 108}, {255, 255, 255}},
    {1, "OK", {255, 255, 0}, {0, 128, 0}},
    {1, "NOK", {255, 255, 0}, {255, 0, 0}},
    {1, "PAR", {0, 0, 0}, {255, 255, 0}},
    {1, "???", {255, 255, 0}, {231, 117, 33}},
    {1, "MIS", {255, 255, 0}, {155, 0, 155}},
    {1, "SUP", {255, 255, 0}, {155, 0, 155}},
}};
constexpr TRgb kRowText{0, 0, 0};
constexpr TRgb kNotApplicableText{192, 192, 192};
// Even rows use kEvenRow; data rows start at 1, so the first data row is drawn in kOddRow.
constexpr TRgb kEvenRow{249, 255, 225};
constexpr TRgb kOddRow{223, 235, 255};

// The style attribute of a mark cell of grid row `row` (1 and below).
std::string Mark_style(std::int32_t col, std::int32_t row, std::string_view text) {
    TRgb foreground = text == "na" ? kNotApplicableText : kRowText;
    TRgb background = row % 2 == 0 ? kEvenRow : kOddRow;
    // For example, column 1, row 3, "NOK" gives color:#ffff00;background:#ff0000, while column 0,
    // row 4, "na" matches nothing and gives #c0c0c0 on #f9ffe1.
    for (const TMarkColours& m : kMarkColours) {
        if (m.col == col && m.text == text) {
            foreground = m.foreground;
            background = m.background;
            break;
        }
    }
    return "color:" + Rgb(foreground) + ";background:" + Rgb(background);
}

// Collects the page in out. Text and the helpers escape, Raw does not, so only fixed markup or SVG
// built here goes through Raw. Nothing tracks nesting, so each Table_start needs a matching
// Table_end from the caller.
class THtml {
  public:
    std::string out;

    void Raw(std::string_view s) { out.append(s); }
    void Text(std::string_view s, TKind kind = TKind::Own) { Esc(out, s, kind); }
    void Heading(std::string_view s) {
        Raw("<h2>");
        Text(s);
        Raw("</h2>\n");
    }
    // With no heads only the opening tag is written, for name and value tables that are then
    // filled with Pair rows.
    void Table_start(std::initializer_list<std::string_view> heads = {}) {
        Raw("<table>\n");
        if (heads.size() == 0) return;
        Raw("<tr>");
        for (std::string_view h : heads) {
            Raw("<th>");
            Text(h);
            Raw("</th>");
        }
        Raw("</tr>\n");
    }
    void Table_end() { Raw("</table>\n"); }
    // A row of a name and a value.
    void Pair(std::string_view name, std::string_view value, TKind kind = TKind::Own) {
        Raw("<tr><th>");
        Text(name);
        Raw("</th><td>");
        Text(value, kind);
        Raw("</td></tr>\n");
    }
    void Para(std::string_view s) {
        Raw("<p>");
        Text(s);
        Raw("</p>\n");
    }
};

// The style sheet sits inline so the page needs no other file. Class n right-aligns counts, v
// centres the bold verdict marks, and mono shows meter lines in fixed width with their spaces
// kept.
constexpr std::string_view kStyle =
    "body{font-family:sans-serif;font-size:10pt;margin:1.5em;color:#000}"
    "h1{font-size:16pt}h2{font-size:13pt;margin-top:1.4em}"
    "table{border-collapse:collapse;margin:0.4em 0}"
    "th,td{border:1px solid #bbb;padding:2px 6px;text-align:left;vertical-align:top}"
    "th{background:#e4e4e4}td.n{text-align:right}"
    "td.v{text-align:center;font-weight:bold}"
    ".mono{font-family:monospace;white-space:pre-wrap}";

// Returns an empty view for a value outside the enumerators, so such a row shows an empty Kind
// cell.
std::string_view Identity_kind_text(TIdentityLine::TKind k) {
    switch (k) {
        case TIdentityLine::TKind::Header:
            return "Header line";
        case TIdentityLine::TKind::Equipment:
            return "Equipment identifier";
        case TIdentityLine::TKind::Version:
            return "Version line";
        case TIdentityLine::TKind::MBus:
            return "M-Bus device";
    }
    return {};
}

// Indexed by the same position as advisories_by_kind, so the order of these texts must stay in
// step with the indices the session counts under.
constexpr std::array<std::string_view, kAdvisoryKindCount> kAdvisoryKindTexts{
    "time stamp that is no real date or time", "season letter against the country's rules",
    "value shown with fewer decimals than sent", "code repeated in a telegram",
    "meter time far from the computer's clock", "month's peak lower than the average demand",
    "monthly peak outside the month before its stamp"};

// Lists each kept identity line with its kind, its raw meter text read as Latin-1, and how often
// it changed; with no lines, a paragraph replaces the empty table.
void Identity(THtml& h, const TSessionFigures& s) {
    h.Heading("Meter identity");
    if (s.identity().empty()) {
        h.Para(
            "The telegrams carried no header line, equipment identifier, version line or "
            "M-Bus device.");
        return;
    }
    h.Table_start({"Kind", "Line as it came", "Changes"});
    for (const TIdentityLine& l : s.identity()) {
        h.Raw("<tr><td>");
        h.Text(Identity_kind_text(l.kind));
        h.Raw("</td><td class=\"mono\">");
        h.Text(l.text, TKind::Meter);
        h.Raw("</td><td class=\"n\">");
        h.Text(Number(l.changes));
        h.Raw("</td></tr>\n");
    }
    h.Table_end();
}

void Protocol(THtml& h, const TSessionFigures& s, const TReportContext& c) {
    h.Heading("Protocol");
    h.Table_start();
    h.Pair("Chosen", Protocol_display_name(c.mode) + ", " + std::string(Utils_mode_name(c.mode)));
    // Runs automatic detection again on the last telegram, using the candidates allowed for the
    // configured encryption. A different valid mode is reported with the detector's reason, the
    // same mode is reported as agreeing, and an invalid result adds no row.
    if (!s.last_telegram().empty()) {
        const std::vector<TProtocolListing> candidates = Protocol_auto_candidates(c.encryption);
        if (!candidates.empty()) {
            const TAutoChoice choice = Protocol_choose_auto(s.last_telegram(), candidates);
            if (choice.Choice.Valid && choice.Choice.Mode != c.mode) {
                h.Pair("Detection on the last telegram",
                       "found " + Protocol_display_name(choice.Choice.Mode) + ": " + choice.Reason);
            } else if (choice.Choice.Valid) {
                h.Pair("Detection on the last telegram", "agrees");
            }
        }
    }
    h.Table_end();
}

// Writes the counting sections in a fixed order: totals, verdicts, meter time and reception, the
// interval chart and table, gaps, power trend, missing mandatory codes, advisories and decryption.
void Figures(THtml& h, const TSessionFigures& s) {
    const TSessionTotals& t = s.totals();
    h.Heading("Telegrams");
    h.Table_start();
    h.Pair("Received", Number(s.received()));
    h.Pair("Checked", Number(s.checked()));
    h.Pair("CRC OK", Number(t.crc_ok));
    h.Pair("CRC failed", Number(t.crc_nok));
    h.Pair("With findings", Number(t.with_findings));
    h.Pair("Advisories", Number(t.advisories));
    // Decryption rows appear only when either count is non-zero, so sessions without encrypted
    // frames do not show them.
    if (s.frames_decrypted() > 0 || t.frames_failed > 0) {
        h.Pair("Frames decrypted", Number(s.frames_decrypted()));
        h.Pair("Frames not decrypted", Number(t.frames_failed));
    }
    h.Table_end();

    h.Heading("Verdicts");
    h.Table_start({"OK", "PAR", "NOK", "SUP", "???", "MIS"});
    h.Raw("<tr>");
    for (std::int64_t n : {t.ok, t.par, t.nok, t.sup, t.unknown, t.mis}) {
        h.Raw("<td class=\"n\">");
        h.Text(Number(n));
        h.Raw("</td>");
    }
    h.Raw("</tr>\n");
    h.Table_end();

    h.Heading("Meter time and reception");
    h.Table_start();
    // Only the first stamp is tested for presence; the last is shown beside it. The raw stamp
    // comes first and the decoded form follows when Meter_time_text can read it, and the whole
    // cell is escaped as meter text.
    if (!s.first_meter_time().empty()) {
        for (const auto& [name, stamp] : {std::pair{"First meter time", &s.first_meter_time()},
                                          std::pair{"Last meter time", &s.last_meter_time()}}) {
            std::string text = *stamp;
            const std::string decoded = Meter_time_text(*stamp);
            if (!decoded.empty()) text += "  =  " + decoded;
            h.Pair(name, text, TKind::Meter);
        }
    } else {
        h.Pair("Meter time", "no telegram carried a meter time (0-0:1.0.0)");
    }
    // The last reception time is read whenever the first one exists.
    if (s.first_received()) {
        h.Pair("First received", Local_time(*s.first_received()));
        h.Pair("Last received", Local_time(*s.last_received()));
    } else {
        h.Pair("Reception times", "none: the input holds no times (a capture without them)");
    }
    const TRunningFigure& iv = s.intervals();
    if (iv.count > 0) {
        h.Pair("Interval, last", Duration(iv.last));
        h.Pair("Interval, mean", Duration(iv.mean()));
        h.Pair("Interval, minimum", Duration(iv.min));
        h.Pair("Interval, maximum", Duration(iv.max));
        h.Pair("Gaps (longer than twice the mean before)", Number(s.gap_count()));
    }
    const TRunningFigure& co = s.clock_offset();
    if (co.count > 0) {
        h.Pair("Meter clock minus computer clock, last", Duration(co.last));
        h.Pair("Meter clock minus computer clock, minimum", Duration(co.min));
        h.Pair("Meter clock minus computer clock, maximum", Duration(co.max));
    }
    h.Table_end();

    if (iv.count > 0) {
        h.Heading("Reception intervals");
        h.Raw(Interval_histogram_svg(s));
        h.Raw("\n");
        h.Table_start({"Interval", "Telegrams"});
        // Empty bins are left out of the table, although the chart still draws their axis labels.
        for (std::size_t b = 0; b < kIntervalBins; ++b) {
            if (s.interval_histogram()[b] == 0) continue;
            h.Raw("<tr><td>");
            h.Text(Interval_bin_label(b));
            h.Raw("</td><td class=\"n\">");
            h.Text(Number(s.interval_histogram()[b]));
            h.Raw("</td></tr>\n");
        }
        h.Table_end();
    }
    const std::vector<TSessionGap> gaps = s.Gaps();
    if (!gaps.empty()) {
        h.Heading("Gaps in reception");
        // Gaps() can hold fewer entries than gap_count; when it does, a note says how many of the
        // total are listed.
        if (s.gap_count() > static_cast<std::int64_t>(gaps.size()))
            h.Para("The last " + Number(static_cast<std::int64_t>(gaps.size())) + " of " +
                   Number(s.gap_count()) + " gaps.");
        h.Table_start({"Before telegram", "Received", "Gap", "Mean interval before"});
        for (const TSessionGap& g : gaps) {
            h.Raw("<tr><td class=\"n\">");
            h.Text(Number(g.telegram));
            h.Raw("</td><td>");
            h.Text(Local_time(g.received));
            h.Raw("</td><td class=\"n\">");
            h.Text(Duration(g.seconds));
            h.Raw("</td><td class=\"n\">");
            h.Text(Duration(g.mean_before));
            h.Raw("</td></tr>\n");
        }
        h.Table_end();
    }

    if (s.power().count > 0) {
        h.Heading("Power trend");
        h.Raw(Power_trend_svg(s));
        h.Raw("\n");
    }

    const auto missing = s.Missing_by_count();
    h.Heading("Mandatory codes missing");
    if (missing.empty()) {
        h.Para("None.");
    } else {
        h.Table_start({"Code", "Telegrams"});
        for (const auto& [code, n] : missing) {
            h.Raw("<tr><td class=\"mono\">");
            h.Text(code, TKind::Meter);
            h.Raw("</td><td class=\"n\">");
            h.Text(Number(n));
            h.Raw("</td></tr>\n");
        }
        h.Table_end();
    }

    h.Heading("Advisories by kind");
    if (t.advisories == 0) {
        h.Para("None.");
    } else {
        h.Table_start({"Kind", "Count"});
        for (std::size_t k = 0; k < kAdvisoryKindTexts.size(); ++k) {
            const std::int64_t n = s.advisories_by_kind()[k];
            if (n == 0) continue;
            h.Raw("<tr><td>");
            h.Text(kAdvisoryKindTexts[k]);
            h.Raw("</td><td class=\"n\">");
            h.Text(Number(n));
            h.Raw("</td></tr>\n");
        }
        h.Table_end();
    }

    if (s.frames_decrypted() > 0 || t.frames_failed > 0) {
        h.Heading("Decryption");
        h.Table_start({"Result", "Frames"});
        h.Raw("<tr><td>decrypted</td><td class=\"n\">");
        h.Text(Number(s.frames_decrypted()));
        h.Raw("</td></tr>\n");
        // The loop runs one index past the last cause, because that extra slot counts failures
        // whose cause is not known.
        for (std::size_t i = 0; i <= TSessionFigures::kDecryptCauses; ++i) {
            const std::int64_t n = s.decrypt_failures()[i];
            if (n == 0) continue;
            h.Raw("<tr><td>not decrypted: ");
            h.Text(i < TSessionFigures::kDecryptCauses
                       ? Decrypt_cause_text(static_cast<TDecryptCause>(i))
                       : std::string_view("cause not known"));
            h.Raw("</td><td class=\"n\">");
            h.Text(Number(n));
            h.Raw("</td></tr>\n");
        }
        h.Table_end();
    }
}

// Linear search by exact code; returns nullptr when the code has no figures of its own, which
// Problems shows as empty cells.
const TCodeFigures* Figures_of(const TSessionFigures& s, std::string_view code) {
    for (const TCodeFigures& f : s.codes())
        if (f.code == code) return &f;
    return nullptr;
}

void Problems(THtml& h, const TSessionFigures& s) {
    h.Heading("Problems, most frequent first");
    const auto findings = s.totals().Findings_by_count();
    if (findings.empty()) {
        h.Para("No telegram had a bad CRC or a NOK, ??? or MIS row.");
        return;
    }
    h.Table_start({"Code", "Findings", "Verdict", "Line", "Remark", "Description",
                   "OBIS (reference)", "Attribute", "Class ID", "Value Format", "Value Unit"});
    // Codes come in the order Findings_by_count gives them, each with its count of findings.
    for (const auto& [code, n] : findings) {
        const TCodeFigures* f = Figures_of(s, code);
        h.Raw("<tr><td class=\"mono\">");
        h.Text(code, TKind::Meter);
        h.Raw("</td><td class=\"n\">");
        h.Text(Number(n));
        h.Raw("</td>");
        // A single empty string serves every cell of a code without figures, so all nine pointers
        // are valid.
        const std::string none;
        const std::string* cells[] = {
            f ? &f->verdict : &none,     f ? &f->line : &none,         f ? &f->remark : &none,
            f ? &f->description : &none, f ? &f->reference : &none,    f ? &f->attribute : &none,
            f ? &f->class_id : &none,    f ? &f->value_format : &none, f ? &f->value_unit : &none};
        // Cell 1 is the meter's line, shown in monospace and read as Latin-1; the other eight are
        // table texts read as Windows-1252.
        for (std::size_t i = 0; i < std::size(cells); ++i) {
            h.Raw(i == 1 ? "<td class=\"mono\">" : "<td>");
            // The line is the meter's; the rest the tables'.
            h.Text(*cells[i], i == 1 ? TKind::Meter : TKind::Table);
            h.Raw("</td>");
        }
        h.Raw("</tr>\n");
    }
    h.Table_end();

    // The findings of each code by verdict.
    h.Heading("Findings by code and verdict");
    h.Table_start({"Code", "Findings", "NOK", "???", "MIS"});
    // One row per code from Codes_by_findings, with each entry of verdicts becoming one cell after
    // Findings.
    for (const TCodeFigures* f : s.Codes_by_findings()) {
        h.Raw("<tr><td class=\"mono\">");
        h.Text(f->code, TKind::Meter);
        h.Raw("</td><td class=\"n\">");
        h.Text(Number(f->findings));
        h.Raw("</td>");
        for (std::int64_t n : f->verdicts) {
            h.Raw("<td class=\"n\">");
            h.Text(Number(n));
            h.Raw("</td>");
        }
        h.Raw("</tr>\n");
    }
    h.Table_end();
    // Findings of codes not tracked one by one are only summed, and that sum is reported in one
    // sentence.
    if (s.other_code_findings() > 0)
        h.Para(Number(s.other_code_findings()) + " findings of further codes are not listed.");
}

void Last_rows(THtml& h, const TReportContext& c) {
    h.Heading("The last telegram's rows");
    // Needs a filled grid. grid_rows counts data rows, which start at row 1, beneath the column
    // titles written from kGridColumnTitles.
    if (!c.grid || c.grid_rows <= 0) {
        h.Para("Not kept: the check did not fill the results grid.");
        return;
    }
    h.Raw("<table>\n<tr>");
    for (std::int32_t col = 0; col < kManagedColumns; ++col) {
        h.Raw("<th>");
        h.Text(kGridColumnTitles[static_cast<std::size_t>(col)], TKind::Table);
        h.Raw("</th>");
    }
    h.Raw("</tr>\n");
    // Stops at grid_rows or at the grid's last row, whichever comes first, so a grid with fewer
    // rows than reported is not read past its end.
    for (std::int32_t row = 1; row <= c.grid_rows && row < c.grid->RowCount(); ++row) {
        h.Raw("<tr>");
        for (std::int32_t col = 0; col < kManagedColumns; ++col) {
            const std::string& text = c.grid->Cell(col, row);
            // Columns 0 and 1 are the requirement and verdict marks, coloured through Mark_style;
            // columns 2 and 5 are shown in monospace.
            if (col <= 1) {
                h.Raw("<td class=\"v\" style=\"" + Mark_style(col, row, text) + "\">");
            } else {
                h.Raw(col == 2 || col == 5 ? "<td class=\"mono\">" : "<td>");
            }
            // The line and the value come from the meter.
            h.Text(text, col == 2 || col == 5 || col == 6 ? TKind::Meter : TKind::Table);
            h.Raw("</td>");
        }
        h.Raw("</tr>\n");
    }
    h.Table_end();
}

}  // namespace

// Names the local zone as "name (UTC±hh:mm)", or gives only the offset when no name is found. A
// non-empty TZ wins, with the leading POSIX colon removed; otherwise the part of the
// /etc/localtime link after zoneinfo/ is used, and last of all the abbreviation from localtime_r.
std::string Local_time_zone_text() {
    std::string name;
    if (const char* tz = std::getenv("TZ"); tz != nullptr && *tz != '\0') {
        name = tz[0] == ':' ? tz + 1 : tz;
    } else {
        char b[PATH_MAX];
        // readlink does not end the buffer with a terminator, so the length it returns bounds the
        // view; an error or a zero result leaves name empty.
        const ssize_t n = ::readlink("/etc/localtime", b, sizeof b - 1);
        if (n > 0) {
            const std::string_view link(b, static_cast<std::size_t>(n));
            const std::size_t at = link.find("zoneinfo/");
            // Skipping 9 characters, the length of "zoneinfo/", turns a target ending in
            // zoneinfo/Europe/Berlin into Europe/Berlin.
            if (at != std::string_view::npos) name = link.substr(at + 9);
        }
    }
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    // tm_gmtoff is seconds east of UTC: 19800 gives 5 h and 30 min, printed as UTC+05:30, and
    // -12600 gives UTC-03:30.
    const long off = tm.tm_gmtoff;
    char b[64];
    std::snprintf(b, sizeof b, "UTC%c%02ld:%02ld", off < 0 ? '-' : '+', std::labs(off) / 3600,
                  std::labs(off) / 60 % 60);
    if (name.empty()) name = tm.tm_zone != nullptr ? tm.tm_zone : "";
    return name.empty() ? std::string(b) : name + " (" + b + ")";
}

std::string Interval_histogram_svg(const TSessionFigures& s) {
    const auto& bins = s.interval_histogram();
    // The tallest bin sets the scale; when every bin is empty, an empty string is returned and
    // nothing is drawn.
    const std::int64_t most = *std::max_element(bins.begin(), bins.end());
    if (most == 0) return {};
    constexpr int kW = 640, kH = 220, kLeft = 10, kTop = 20, kBottom = 40;
    // Each bin gets an equal slot within the 10 px side margins; the remainder of the integer
    // division is left unused at the right.
    constexpr int kBar = (kW - 2 * kLeft) / static_cast<int>(kIntervalBins);
    std::string o = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Number(kW) +
                    "\" height=\"" + Number(kH) + "\" viewBox=\"0 0 " + Number(kW) + " " +
                    Number(kH) +
                    "\" font-family=\"sans-serif\" font-size=\"10\" role=\"img\">"
                    "<title>Reception intervals</title>"
                    "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>";
    const int plot = kH - kTop - kBottom;
    for (std::size_t b = 0; b < kIntervalBins; ++b) {
        const int x = kLeft + static_cast<int>(b) * kBar;
        // Heights scale linearly to the 160 px plot (220 - 20 - 40): with most = 50, a bin of 25
        // gets 80 px, with its top at y = 20 + 160 - 80 = 100.
        const int h = static_cast<int>(
            std::llround(static_cast<double>(bins[b]) * plot / static_cast<double>(most)));
        const int y = kTop + plot - h;
        // Each bar is inset 4 px on both sides of its slot. An empty bin gives a zero-height rect
        // and no count, but keeps its axis label.
        o += "<rect x=\"" + Number(x + 4) + "\" y=\"" + Number(y) + "\" width=\"" +
             Number(kBar - 8) + "\" height=\"" + Number(h) + "\" fill=\"#3a70b0\"/>";
        if (bins[b] > 0)
            o += "<text x=\"" + Number(x + kBar / 2) + "\" y=\"" + Number(y - 4) +
                 "\" text-anchor=\"middle\">" + Number(bins[b]) + "</text>";
        o += "<text x=\"" + Number(x + kBar / 2) + "\" y=\"" + Number(kH - kBottom + 14) +
             "\" text-anchor=\"middle\">";
        Esc(o, Interval_bin_label(b));
        o += "</text>";
    }
    o += "<line x1=\"" + Number(kLeft) + "\" y1=\"" + Number(kTop + plot) + "\" x2=\"" +
         Number(kW - kLeft) + "\" y2=\"" + Number(kTop + plot) + "\" stroke=\"#000\"/>";
    o += "<text x=\"" + Number(kW / 2) + "\" y=\"" + Number(kH - 6) +
         "\" text-anchor=\"middle\">interval between telegrams</text></svg>";
    return o;
}

std::string Power_trend_svg(const TSessionFigures& s) {
    const std::vector<TSessionPoint> series = s.Series();
    // At most one point per column: the mean of the telegrams it covers.
    constexpr int kW = 640, kH = 240, kLeft = 70, kRight = 10, kTop = 15, kBottom = 35;
    // One column per pixel of plot width between the margins, which is 560.
    constexpr std::size_t kColumns = kW - kLeft - kRight;
    std::vector<std::pair<double, std::int64_t>> points;  // watts, telegram
    std::size_t with_power = 0;
    // Readings without power are NaN and are skipped both when counting and when averaging.
    for (const TSessionPoint& p : series) with_power += std::isnan(p.power) ? 0 : 1;
    if (with_power == 0) return {};
    // The group size is the number of readings divided by the column count, rounded up: 1200
    // readings give per = 3 and 400 points, while 300 readings give per = 1.
    const std::size_t per = (with_power + kColumns - 1) / kColumns;
    double sum = 0;
    std::size_t n = 0;
    for (const TSessionPoint& p : series) {
        if (std::isnan(p.power)) continue;
        sum += p.power;
        if (++n == per) {
            points.emplace_back(sum / static_cast<double>(n), p.telegram);
            sum = 0;
            n = 0;
        }
    }
    // A short final group is averaged as well and tagged with the series' last telegram.
    if (n > 0) points.emplace_back(sum / static_cast<double>(n), series.back().telegram);
    double lo = points.front().first, hi = lo;
    for (const auto& p : points) {
        lo = std::min(lo, p.first);
        hi = std::max(hi, p.first);
    }
    // A range under 1 W, such as a flat line, is widened by 1 W on each side so the scale never
    // divides by zero.
    if (hi - lo < 1) {
        lo -= 1;
        hi += 1;
    }
    const int plot_w = kW - kLeft - kRight, plot_h = kH - kTop - kBottom;
    std::string o = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Number(kW) +
                    "\" height=\"" + Number(kH) + "\" viewBox=\"0 0 " + Number(kW) + " " +
                    Number(kH) +
                    "\" font-family=\"sans-serif\" font-size=\"10\" role=\"img\">"
                    "<title>Net power</title>"
                    "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>";
    o += "<rect x=\"" + Number(kLeft) + "\" y=\"" + Number(kTop) + "\" width=\"" + Number(plot_w) +
         "\" height=\"" + Number(plot_h) + "\" fill=\"none\" stroke=\"#888\"/>";
    o += "<polyline fill=\"none\" stroke=\"#1a8a2a\" stroke-width=\"1.2\" points=\"";
    for (std::size_t i = 0; i < points.size(); ++i) {
        // A lone point is centred; otherwise the points spread evenly from the left edge of the
        // plot to its right edge.
        const double x = kLeft + (points.size() == 1 ? plot_w / 2.0
                                                     : static_cast<double>(i) * plot_w /
                                                           static_cast<double>(points.size() - 1));
        // SVG y grows downward, so hi maps to the top edge kTop and lo to the bottom edge kTop +
        // plot_h.
        const double y = kTop + plot_h - (points[i].first - lo) * plot_h / (hi - lo);
        if (i > 0) o += ' ';
        o += Fixed(x, 1) + "," + Fixed(y, 1);
    }
    o += "\"/>";
    const auto label = [&](int x, int y, std::string_view anchor, const std::string& text) {
        o += "<text x=\"" + Number(x) + "\" y=\"" + Number(y) + "\" text-anchor=\"";
        o.append(anchor);
        o += "\">";
        Esc(o, text);
        o += "</text>";
    };
    label(kLeft - 4, kTop + 8, "end", Fixed(hi, 0) + " W");
    label(kLeft - 4, kTop + plot_h, "end", Fixed(lo, 0) + " W");
    // The axis ends name the first and last telegrams of the whole series, including any without
    // power.
    label(kLeft, kH - kBottom + 14, "start", "telegram " + Number(series.front().telegram));
    label(kW - kRight, kH - kBottom + 14, "end", "telegram " + Number(series.back().telegram));
    label(kLeft + plot_w / 2, kH - 6, "middle", "net power (1.7.0 minus 2.7.0)");
    o += "</svg>";
    return o;
}

std::string Session_report_html(const TSessionFigures& s, const TReportContext& c) {
    THtml h;
    h.Raw("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>");
    // The title is escaped into both the title element and the h1; a time zone set in the context
    // is used in place of the one probed from the system.
    h.Text(c.title);
    h.Raw("</title>\n<style>");
    h.Raw(kStyle);
    h.Raw("</style>\n</head>\n<body>\n<h1>");
    h.Text(c.title);
    h.Raw("</h1>\n");
    h.Table_start();
    h.Pair("Date", Local_time(c.created));
    h.Pair("Program", c.program_version);
    h.Pair("Time zone", c.time_zone.empty() ? Local_time_zone_text() : c.time_zone);
    if (!c.input.empty()) h.Pair("Input", c.input);
    h.Table_end();

    // With no telegram, only the protocol section follows; the last rows additionally need at
    // least one checked telegram.
    if (s.received() == 0) {
        h.Para("No telegram was received in this session.");
        Protocol(h, s, c);
    } else {
        Identity(h, s);
        Protocol(h, s, c);
        Figures(h, s);
        Problems(h, s);
        if (s.checked() > 0) Last_rows(h, c);
    }
    // extra_html is appended without escaping, so it must already be markup.
    h.Raw(c.extra_html);
    h.Raw("</body>\n</html>\n");
    return std::move(h.out);
}

namespace {

// Gives short words for common errno values of file creation and writing; any other value falls
// back to strerror.
std::string Write_failure_text(int e) {
    switch (e) {
        case EACCES:
        case EPERM:
        case EROFS:
            return "permission denied";
        case EISDIR:
            return "is a directory";
        case ENOENT:
            return "no such folder";
        case ENOSPC:
        case EDQUOT:
            return "no space left on the disk";
        default:
            return std::strerror(e);
    }
}

// A new temporary file beside path, its name in temp; -1 with error set.
int Temporary_beside(const std::string& path, std::string& temp, std::string& error) {
    struct stat st {};
    // A directory at path is refused before anything is created, because renaming a file onto a
    // directory fails.
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        error = Write_failure_text(EISDIR);
        return -1;
    }
    // The temporary file goes in the target's folder so the later rename stays within one file
    // system: "report.html" gives "./.report.html.XXXXXX" and "/tmp/r.html" gives
    // "/tmp/.r.html.XXXXXX".
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".")
                               : slash == 0               ? std::string("/")
                                                          : path.substr(0, slash);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    temp = folder + "/." + base + ".XXXXXX";
    // mkstemp replaces the six X in temp itself and creates the file exclusively; on failure the
    // errno text goes into error and -1 is returned.
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) error = Write_failure_text(errno);
    return fd;
}

}  // namespace

// Probes by creating a temporary file beside path and removing it at once; path itself is neither
// created nor changed.
bool File_can_be_written(const std::string& path, std::string& error) {
    std::string temp;
    const int fd = Temporary_beside(path, temp, error);
    if (fd < 0) return false;
    ::close(fd);
    ::unlink(temp.c_str());
    return true;
}

// Writes to a temporary file beside path and renames it over path only when every step succeeded,
// so path holds either the old file or the complete new one. The first failure is kept and later
// steps are skipped, but the descriptor is always closed and, on failure, the temporary file is
// removed.
bool Write_file_whole(const std::string& path, std::string_view text, std::string& error) {
    const auto reason = Write_failure_text;
    std::string temp;
    const int fd = Temporary_beside(path, temp, error);
    if (fd < 0) return false;
    int failure = 0;
    const char* p = text.data();
    std::size_t left = text.size();
    // write may store fewer bytes than asked, so the loop advances by what was written and retries
    // after EINTR.
    while (left > 0 && failure == 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno != EINTR) failure = errno;
            continue;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    // A new file gets the usual permissions (mkstemp makes it private).
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (failure == 0 && ::fchmod(fd, 0666 & ~mask) != 0) failure = errno;
    // fsync runs before the rename so the data is on disk before the name points to it.
    if (failure == 0 && ::fsync(fd) != 0) failure = errno;
    // A failing close counts as a failure too, since a delayed write error can surface there.
    if (::close(fd) != 0 && failure == 0) failure = errno;
    if (failure == 0 && ::rename(temp.c_str(), path.c_str()) != 0) failure = errno;
    // On any failure the temporary file is removed, path is left as it was, and error gets the
    // short text for the first errno.
    if (failure != 0) {
        ::unlink(temp.c_str());
        error = reason(failure);
        return false;
    }
    return true;
}
