// The session figures and the session report, over a recording of known
// content (known_recording.h) checked by the terminal checker's run.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "check_extras.h"
#include "checker.h"
#include "known_recording.h"
#include "links/live_input.h"
#include "protocol/crc16.h"
#include "report_option.h"
#include "session/session_report.h"

namespace fs = std::filesystem;

namespace {

using known_recording::Known_recording;
using known_recording::kScript;
using known_recording::kStart;
using known_recording::Telegram;

// Serves a fixed string as a byte source in pieces no larger than the caller's buffer, then
// reports End. For example, 10 bytes read with a 4-byte buffer come back as 4, 4 and 2 bytes, and
// the fourth Read gives End. Live is false, so the source counts as recorded input rather than a
// live link.
class TStringSource : public TByteSource {
  public:
    explicit TStringSource(std::string bytes) : bytes_(std::move(bytes)) {}
    TReadResult Read(char* buffer, std::size_t size) override {
        // at_ only grows by n, which is at most what is left, so the subtraction cannot wrap below
        // zero.
        const std::size_t n = std::min(size, bytes_.size() - at_);
        // n is zero once every byte has been handed out, and the source then answers End with no
        // bytes.
        if (n == 0) return {TReadStatus::End, 0, 0};
        std::memcpy(buffer, bytes_.data() + at_, n);
        at_ += n;
        return {TReadStatus::Data, n, 0};
    }
    bool Live() const override { return false; }

  private:
    std::string bytes_;
    std::size_t at_ = 0;
};

// The checker after the run over the input, and its whole output.
struct TRun {
    // Declared before checker, so the members are destroyed in reverse order: the checker goes
    // first and the extras installed on it outlive it.
    TCheckExtras extras;
    std::unique_ptr<TChecker> checker;
    std::string out;
};

// Builds an in-memory NL_DSMR502 checker with the given form and keep_rows, installs the extras,
// and feeds it the whole input as a recording. Finish is called after Check_input and before the
// text is taken, so anything it writes is part of out.
std::unique_ptr<TRun> Check(const std::string& input, TOutputForm form, bool keep_rows) {
    auto run = std::make_unique<TRun>();
    TCheckOptions options;
    options.mode = NL_DSMR502;
    options.form = form;
    options.keep_rows = keep_rows;
    run->checker = std::make_unique<TChecker>(options, TBufferedWriter::kInMemory);
    run->extras.Install(*run->checker);
    TRecordingSource source(std::make_unique<TStringSource>(input), false);
    run->checker->Check_input(source, "known.rec");
    run->checker->Finish();
    run->out = run->checker->out().Take_text();
    return run;
}

// Returns the text from "totals: " up to, but not including, the next newline. If there is no
// newline after it, find gives npos and substr clamps the length to the end of out. If there is no
// totals line at all, it returns an empty string.
std::string Totals_line(const std::string& out) {
    const std::size_t at = out.find("totals: ");
    return at == std::string::npos ? std::string() : out.substr(at, out.find('\n', at) - at);
}

bool Contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

// The summary, which fills the grid only to learn texts, and the rows,
// which fill it always, give the same figures.
class SessionFiguresByForm : public ::testing::TestWithParam<TOutputForm> {};

// Runs once per form with rows kept, so both ways of filling the grid must give these same
// figures.
TEST_P(SessionFiguresByForm, KnownRecordingGivesKnownFigures) {
    const auto run = Check(Known_recording(), GetParam(), true);
    const TSessionFigures& s = run->checker->session();
    EXPECT_EQ(s.received(), 20);
    EXPECT_EQ(s.checked(), 20);
    EXPECT_EQ(s.totals().crc_ok, 18);
    EXPECT_EQ(s.totals().crc_nok, 2);
    // The two CRC failures and the one telegram with a missing OBIS code give three telegrams with
    // findings.
    EXPECT_EQ(s.totals().with_findings, 3);
    ASSERT_EQ(s.Missing_by_count().size(), 1u);
    EXPECT_EQ(s.Missing_by_count()[0], (std::pair<std::string, std::int64_t>{"1-0:32.7.0", 1}));

    // Findings per code and verdict, with the detail panel's texts.
    const auto codes = s.Codes_by_findings();
    // Codes come sorted by finding count, so CRC (2 findings) comes before 1-0:32.7.0 (1 finding).
    ASSERT_EQ(codes.size(), 2u);
    EXPECT_EQ(codes[0]->code, "CRC");
    EXPECT_EQ(codes[0]->findings, 2);
    EXPECT_EQ(codes[0]->verdicts[static_cast<std::size_t>(TFindingVerdict::NOK)], 2);
    EXPECT_EQ(codes[1]->code, "1-0:32.7.0");
    EXPECT_EQ(codes[1]->verdicts[static_cast<std::size_t>(TFindingVerdict::MIS)], 1);
    EXPECT_EQ(codes[1]->description, "Instantaneous voltage L1 in V resolution");
    EXPECT_EQ(codes[1]->remark, "OBIS is missing");
    EXPECT_FALSE(s.Wants_rows());

    // Reception: 18 intervals of 1 s and one of 10 s, which is the one gap.
    EXPECT_EQ(s.intervals().count, 19);
    EXPECT_DOUBLE_EQ(s.intervals().min, 1);
    EXPECT_DOUBLE_EQ(s.intervals().max, 10);
    EXPECT_DOUBLE_EQ(s.intervals().last, 1);
    EXPECT_EQ(s.interval_histogram()[Interval_bin(1)], 18);
    EXPECT_EQ(s.interval_histogram()[Interval_bin(10)], 1);
    ASSERT_EQ(s.gap_count(), 1);
    // The 10-second interval sits at series[10] (zero-based), and the gap names telegram 11, so
    // gaps count telegrams from one.
    EXPECT_EQ(s.Gaps()[0].telegram, 11);
    EXPECT_DOUBLE_EQ(s.Gaps()[0].seconds, 10);

    // The meter's clock is 2 minutes ahead in every telegram.
    EXPECT_EQ(s.clock_offset().count, 20);
    EXPECT_DOUBLE_EQ(s.clock_offset().min, 120);
    EXPECT_DOUBLE_EQ(s.clock_offset().max, 120);
    // The meter times are 28 s apart: 18 intervals of 1 s plus one of 10 s.
    EXPECT_EQ(s.first_meter_time(), "231216120200W");
    EXPECT_EQ(s.last_meter_time(), "231216120228W");

    // Five identity lines: the header is first, the equipment id is third and the fifth is an
    // M-Bus line.
    ASSERT_EQ(s.identity().size(), 5u);
    EXPECT_EQ(s.identity()[0].text, "/XMX5LGBBFG1012463170");
    EXPECT_EQ(s.identity()[2].text, "0-0:96.1.1(4530303331303033323032383532353135)");
    EXPECT_EQ(s.identity()[4].kind, TIdentityLine::TKind::MBus);

    const std::vector<TSessionPoint> series = s.Series();
    ASSERT_EQ(series.size(), 20u);
    // The first point has no telegram before it, so its interval is NaN rather than zero.
    EXPECT_TRUE(std::isnan(series[0].interval));
    EXPECT_DOUBLE_EQ(series[10].interval, 10);
    EXPECT_TRUE(series[3].crc_failed);
    EXPECT_EQ(series[5].findings, 1);
    EXPECT_NEAR(series[19].power, 390, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Forms, SessionFiguresByForm,
                         ::testing::Values(TOutputForm::Summary, TOutputForm::Rows));

// The totals line is printed from the session: the same whether the rows
// are kept or not, in every text form, and it names the session's counts.
TEST(SessionFigures, TotalsLineIsTheSessionsCount) {
    const std::string recording = Known_recording();
    const auto with_rows = Check(recording, TOutputForm::Summary, true);
    const TSessionTotals& t = with_rows->checker->session().totals();
    const std::string expected =
        "totals: telegrams=" + std::to_string(t.telegrams) + " CRC_OK=" + std::to_string(t.crc_ok) +
        " CRC_NOK=" + std::to_string(t.crc_nok) + " OK=" + std::to_string(t.ok) +
        " PAR=0 NOK=0 SUP=0 ?\?\?=0 MIS=" + std::to_string(t.mis) + " advisories=0";
    EXPECT_EQ(Totals_line(with_rows->out), expected);
    // Two CRC failures plus one missing code.
    EXPECT_EQ(t.crc_nok + t.mis, 3);
    // With rows not kept, the line printed in either form must match the line printed with rows
    // kept.
    for (TOutputForm form : {TOutputForm::Summary, TOutputForm::Rows}) {
        const auto run = Check(recording, form, false);
        EXPECT_EQ(Totals_line(run->out), expected);
    }
}

// Reads a whole file in binary, 4096 bytes at a time. A file that cannot be opened gives an empty
// string and no error.
std::string Read_file(const fs::path& p) {
    std::FILE* f = std::fopen(p.c_str(), "rb");
    std::string s;
    if (!f) return s;
    char b[4096];
    for (std::size_t n; (n = std::fread(b, 1, sizeof b, f)) > 0;) s.append(b, n);
    std::fclose(f);
    return s;
}

// The table of findings by code agrees with the totals, whatever a
// telegram's findings are: every reference telegram in protocols it was
// not made for (many codes with findings at once), in both ways of filling
// the grid.
TEST(SessionFigures, FindingsByCodeAgreeWithTheTotals) {
    // Each .txt capture is checked in three modes and both forms, so six runs per file. There is
    // no Finish call here, and the string source is used directly rather than wrapped as a
    // recording.
    for (const auto& entry : fs::directory_iterator(TELVANE_TEST_DATA_DIR "/telegrams")) {
        if (entry.path().extension() != ".txt") continue;
        const std::string capture = Read_file(entry.path());
        for (std::int32_t mode : {NL_DSMR422, BE_DSMR50215, LU_LUX_v1}) {
            for (TOutputForm form : {TOutputForm::Summary, TOutputForm::Rows}) {
                // The trace names the file and mode but not the form.
                SCOPED_TRACE(entry.path().filename().string() + " mode " + std::to_string(mode));
                auto run = std::make_unique<TRun>();
                TCheckOptions options;
                options.mode = mode;
                options.form = form;
                options.keep_rows = true;
                run->checker = std::make_unique<TChecker>(options, TBufferedWriter::kInMemory);
                run->extras.Install(*run->checker);
                TStringSource source(capture);
                run->checker->Check_input(source, "capture");
                const TSessionFigures& s = run->checker->session();
                std::int64_t listed = 0;
                // For every listed code: it must be in the totals with the same count, its verdict
                // counts must add up to its findings, its texts must be known, and its MIS count
                // must equal the session's missing count for that code.
                for (const TCodeFigures* f : s.Codes_by_findings()) {
                    const auto it = s.totals().findings.find(f->code);
                    ASSERT_NE(it, s.totals().findings.end()) << f->code;
                    EXPECT_EQ(f->findings, it->second) << f->code;
                    std::int64_t by_verdict = 0;
                    for (std::int64_t n : f->verdicts) by_verdict += n;
                    EXPECT_EQ(by_verdict, f->findings) << f->code;
                    EXPECT_TRUE(f->texts_known) << f->code;
                    const auto missing = s.missing().find(f->code);
                    EXPECT_EQ(f->verdicts[static_cast<std::size_t>(TFindingVerdict::MIS)],
                              missing == s.missing().end() ? 0 : missing->second);
                    listed += f->findings;
                }
                std::int64_t total = 0;
                for (const auto& [code, n] : s.totals().findings) total += n;
                // The listed findings add up to the total, so no code with findings is left out of
                // the table.
                EXPECT_EQ(listed, total);
            }
        }
    }
}

TEST(SessionReport, HoldsIdentityFiguresAndEscapedMeterText) {
    const auto run = Check(Known_recording(), TOutputForm::Summary, true);
    // Filling the last rows comes before the context reads filled_rows and takes the grid's
    // address. The grid is pointed to, not copied, so run must stay alive while the HTML is built.
    run->checker->Fill_last_rows();
    TReportContext context;
    context.program_version = "telvane-check test";
    context.time_zone = "Europe/Amsterdam (UTC+01:00)";
    context.mode = NL_DSMR502;
    context.grid = &run->checker->check().grid();
    context.grid_rows = run->checker->check().filled_rows;
    const std::string html = Session_report_html(run->checker->session(), context);

    // Covers the header, the equipment id, the time zone, the mode label, the CRC row, the 120 s
    // offset shown as "2 min 0 s", a code with its description, the meter's script shown escaped,
    // and an inline SVG chart.
    for (std::string_view part :
         {std::string_view("/XMX5LGBBFG1012463170"),
          std::string_view("4530303331303033323032383532353135"),
          std::string_view("Europe/Amsterdam (UTC+01:00)"), std::string_view("dsmr-5.0.2 (NL:2)"),
          std::string_view("<tr><th>CRC failed</th><td>2</td></tr>"), std::string_view("2 min 0 s"),
          std::string_view("1-0:32.7.0"),
          std::string_view("Instantaneous voltage L1 in V resolution"),
          std::string_view("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string_view("<svg ")})
        EXPECT_TRUE(Contains(html, part)) << part;
    // No script of the meter's, and nothing loaded from outside the file.
    EXPECT_FALSE(Contains(html, kScript));
    // Any attribute or rule that fetches a resource would make the report depend on files outside
    // itself.
    for (std::string_view outside : {"src=", "href=", "url(", "@import", "<script", "<link"})
        EXPECT_FALSE(Contains(html, outside)) << outside;

    // A session without telegrams says so in place of the tables.
    const std::string empty = Session_report_html(TSessionFigures(), context);
    // A default-built TSessionFigures has no telegrams.
    EXPECT_TRUE(Contains(empty, "No telegram was received in this session."));
    EXPECT_FALSE(Contains(empty, "<h2>Telegrams</h2>"));
}

// Text from the meter and the tables comes out as UTF-8 with its control
// characters shown, however it was encoded.
TEST(SessionReport, MeterTextIsEscapedAsLatin1) {
    // s is a copy of the session, so adding the altered telegram leaves the checker's own figures
    // unchanged.
    const auto run = Check(Known_recording(), TOutputForm::Summary, true);
    TSessionFigures s = run->checker->session();
    std::string telegram = Telegram(0, kStart);
    // Replaces the 21-character header with one holding a high byte, a control byte, a double
    // quote, an ampersand and an apostrophe.
    const std::string header = "/XMX5LG\xE9\x01\"&'";
    telegram.replace(0, std::string_view("/XMX5LGBBFG1012463170").size(), header);
    TP1_parsed_data data;
    TObisTables tables;
    TResultsGrid grid;
    TLineDispatcher dispatcher(data, tables);
    // The tables are rebuilt and reading is started before the frame is parsed, so the check runs
    // on set-up tables.
    TTelegramCheck check(data, tables, dispatcher, grid);
    tables.Rebuild(true);
    check.Reading_started();
    check.parsuj_P1_frame_z_memo(telegram, NL_DSMR502);
    TSessionTelegram t;
    t.text = telegram;
    t.check = &check;
    t.mode = NL_DSMR502;
    s.Add_telegram(t);
    const std::string html = Session_report_html(s, TReportContext());
    // The high byte E9 comes out as the two UTF-8 bytes C3 A9. The control byte is shown as the
    // four characters \x01, and the quote, ampersand and apostrophe become HTML entities.
    EXPECT_TRUE(Contains(html, "/XMX5LG\xC3\xA9\\x01&quot;&amp;&#39;")) << html.substr(0, 3000);
}

// A report that cannot be written leaves no file behind and says why.
TEST(SessionReport, FileThatCannotBeWrittenLeavesNothing) {
    // The folder is named per process and cleared first, so leftovers from an earlier run do not
    // count.
    const fs::path dir = fs::path(::testing::TempDir()) / ("report_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "locked");
    fs::create_directories(dir / "a_folder");
    ::chmod((dir / "locked").c_str(), 0555);
    // As root a folder's mode does not stop writing; /sys takes no file.
    const fs::path locked = ::geteuid() == 0 ? fs::path("/sys") : dir / "locked";
    struct Case {
        fs::path path;
        std::string reason;
    } cases[] = {
        {locked / "report.html", "permission denied"},
        {dir / "a_folder", "is a directory"},
        {dir / "none" / "report.html", "no such folder"},
    };
    const auto run = Check(Known_recording(), TOutputForm::Summary, true);
    for (const Case& c : cases) {
        std::string message;
        // Each case must fail and give the same message, built from the path and the reason.
        EXPECT_FALSE(Write_check_report(c.path.string(), *run->checker, "known.rec", no_enctryption,
                                        message));
        EXPECT_EQ(message,
                  "--report " + c.path.string() + ": cannot be written (" + c.reason + ")");
        std::string early;
        // The early check on the path must give the very message the failed write gave.
        EXPECT_FALSE(Report_path_usable(c.path.string(), early));
        EXPECT_EQ(early, message);
    }
    // A failed write must leave no partial or temporary file in either folder.
    EXPECT_TRUE(fs::is_empty(dir / "locked"));
    EXPECT_TRUE(fs::is_empty(dir / "a_folder"));
    EXPECT_FALSE(fs::exists("/sys/report.html"));

    // A good one is written whole, over what was there, and nothing else.
    const fs::path good = dir / "report.html";
    std::string message;
    // Leaves a short file in place so the next write has to replace it.
    ASSERT_TRUE(Write_file_whole(good.string(), "old", message));
    ASSERT_TRUE(
        Write_check_report(good.string(), *run->checker, "known.rec", no_enctryption, message))
        << message;
    // Over 1000 bytes shows that the 3-byte "old" text was replaced by the report.
    EXPECT_GT(fs::file_size(good), 1000u);
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++entries;
    // Three entries means the write left no extra file beside the report.
    EXPECT_EQ(entries, 3u);  // locked, a_folder, report.html
    ::chmod((dir / "locked").c_str(), 0755);
    // The locked folder gets its write permission back first, so remove_all can delete it.
    fs::remove_all(dir);
}

}  // namespace
