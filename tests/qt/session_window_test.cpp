// The window's session: a recording replayed in the window gives the session
// telvane-check counts over the same file, and the same report figures;
// "Save results..." writes what telvane-check writes for the telegram; "Save
// report..." writes the HTML and its PDF; "Copy rows" puts text and HTML on
// the clipboard; "Problems only"; a file that cannot be written leaves
// nothing behind.
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "app/telvane/results_export.h"
#include "known_recording.h"
#include "qt_test_support.h"
#include "ui/report_writer.h"

using namespace qt_test;

namespace {

// The demo recording shipped with the program; it is replayed by Replayed_demo and is one row of
// the counting test.
constexpr char kDemo[] = TELVANE_SOURCE_DIR "/resources/demo.rec";

// Runs telvane-check with args, in dir when one is given, so a relative file name resolves there.
// It waits up to 60 s and returns only standard output. A run that fails or times out gives empty
// or partial bytes, which the callers' isEmpty checks or later comparisons turn into failures.
QByteArray Run_check(const QStringList& args, const QString& dir = {}) {
    QProcess check;
    if (!dir.isEmpty()) check.setWorkingDirectory(dir);
    check.start(QStringLiteral(TELVANE_CHECK_BIN), args);
    check.waitForFinished(60000);
    return check.readAllStandardOutput();
}

// Parses each output line as JSON on its own. Lines that are not JSON objects give an empty object
// and are passed over. The first object holding "totals" wins; with none, the result is empty.
QJsonObject Totals_of(const QByteArray& json_lines) {
    for (const QByteArray& line : json_lines.split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.contains(QLatin1String("totals"))) return o[QLatin1String("totals")].toObject();
    }
    return {};
}

// The part of a session report that is the session's own: from the meter's
// identity to the problems (the header names the program and the date, the
// rows need the grid filled).
QString Session_part(const QString& html) {
    // Example: with the identity heading at 100 and the last-telegram heading at 900, the result
    // is the 800 characters from the first heading up to just before the second. A missing
    // heading, or the second before the first, gives an empty string, which the caller's isEmpty
    // check fails on.
    const qsizetype from = html.indexOf(QStringLiteral("<h2>Meter identity</h2>"));
    const qsizetype to = html.indexOf(QStringLiteral("<h2>The last telegram"));
    if (from < 0 || to < from) return {};
    return html.mid(from, to - from);
}

// A program of poppler-utils (installed by scripts/install-deps.sh).
QByteArray Run_poppler(const QString& program, const QStringList& args) {
    // The program is looked up on PATH. When it is absent, only a warning is given, and the empty
    // result makes the caller's own check fail.
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty()) {
        qWarning("%s (poppler-utils) is missing", qPrintable(program));
        return {};
    }
    QProcess p;
    p.start(path, args);
    // A run over 30 s or a nonzero exit both give empty output, with the program's standard error
    // in the warning.
    if (!p.waitForFinished(30000) || p.exitCode() != 0) {
        qWarning("%s failed: %s", qPrintable(program), p.readAllStandardError().constData());
        return {};
    }
    return p.readAllStandardOutput();
}

}  // namespace

// Every test replays a recording in a real window built over a fresh temporary folder and compares
// what the window shows or writes with telvane-check or with the recording's known content.
class SessionWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> tmp_;
    // Made anew before each test by init, so no test sees secrets written by another.
    std::shared_ptr<TMemoryKeyStore> secrets_;
    // The recording of known content (known_recording.h), for all tests.
    QTemporaryDir known_dir_;
    // Path of the known recording, written once by initTestCase and read by several tests.
    QString known_;

    // Builds the window in the test's folder, shows it at 1400x900, picks the protocol, sets the
    // fast pace and opens the capture. It then polls every 10 ms, for up to 60 s, until the file
    // status reports the replay as done. If the replay never finishes, the window is still
    // returned and the later comparisons fail.
    std::unique_ptr<TWindowUnderTest> Replayed(const QString& file) {
        auto t = std::make_unique<TWindowUnderTest>(tmp_->path(), secrets_);
        t->w().resize(1400, 900);
        t->w().show();
        t->c().asc_Protocol_countriesItemClick(0);
        t->c().asc_ProtocolItemClick(2);  // DSMR 5.0.2, the recordings' protocol
        t->c().Replay_pace_changed(kReplayFast);
        t->c().Open_capture(file);
        QElapsedTimer waited;
        waited.start();
        while (!t->c().Other_view().file_status.contains(QStringLiteral("replayed")) &&
               waited.elapsed() < 60000)
            QTest::qWait(10);
        QTest::qWait(20);  // the queued redraw of the Statistics page
        return t;
    }
    std::unique_ptr<TWindowUnderTest> Replayed_demo() {
        return Replayed(QString::fromLatin1(kDemo));
    }

  private slots:
    // Runs once before all tests. known_dir_ is a member, so the file lives until the test object
    // goes.
    void initTestCase() {
        QVERIFY(known_dir_.isValid());
        known_ = known_dir_.filePath(QStringLiteral("known.rec"));
        QVERIFY(Write_file(known_, QByteArray::fromStdString(known_recording::Known_recording())));
    }

    // Runs before each test function, giving it an empty folder of its own for every file it
    // writes.
    void init() {
        tmp_ = std::make_unique<QTemporaryDir>();
        QVERIFY(tmp_->isValid());
        secrets_ = std::make_shared<TMemoryKeyStore>();
    }

    // Each row names the file both sides are run over. The empty path marks the known recording;
    // the test swaps in known_ and also runs the checks only that recording can answer.
    void the_window_session_counts_what_the_terminal_counts_data() {
        QTest::addColumn<QString>("file");
        QTest::newRow("demo") << QString::fromLatin1(kDemo);
        QTest::newRow("known") << QString();  // known_, made by initTestCase
    }

    // The terminal side runs with protocol NL:2, JSON output and an HTML report. The window
    // replays the same file with the matching protocol, and each total is compared field by field.
    void the_window_session_counts_what_the_terminal_counts() {
        QFETCH(QString, file);
        const bool known = file.isEmpty();
        if (known) file = known_;
        const QString terminal_report = tmp_->filePath(QStringLiteral("terminal.html"));
        const QJsonObject terminal = Totals_of(
            Run_check({QStringLiteral("-p"), QStringLiteral("NL:2"), QStringLiteral("--json"),
                       QStringLiteral("--report"), terminal_report, file}));
        QVERIFY(!terminal.isEmpty());
        auto t = Replayed(file);
        const TSessionFigures& s = t->c().Session_figures();
        const TSessionTotals& n = s.totals();
        QCOMPARE(n.telegrams, terminal[QLatin1String("telegrams")].toInteger());
        QCOMPARE(n.crc_ok, terminal[QLatin1String("crc_ok")].toInteger());
        QCOMPARE(n.crc_nok, terminal[QLatin1String("crc_nok")].toInteger());
        QCOMPARE(n.advisories, terminal[QLatin1String("advisories")].toInteger());
        QCOMPARE(n.with_findings, terminal[QLatin1String("telegrams_with_findings")].toInteger());
        QCOMPARE(n.frames_failed, terminal[QLatin1String("not_decrypted")].toInteger());
        const QJsonObject counts = terminal[QLatin1String("counts")].toObject();
        // Each name is a key of the terminal's "counts" object, paired with the window's field for
        // that verdict.
        const std::pair<const char*, std::int64_t> verdicts[] = {
            {"OK", n.ok},   {"PAR", n.par},     {"NOK", n.nok},
            {"SUP", n.sup}, {"???", n.unknown}, {"MIS", n.mis}};
        for (const auto& [name, count] : verdicts)
            QCOMPARE(count, counts[QLatin1String(name)].toInteger());
        // The findings array is keyed by OBIS code, so the two sides compare regardless of order.
        // A code repeated in the array would keep its last count.
        QJsonObject findings;
        for (const QJsonValue& v : terminal[QLatin1String("findings")].toArray())
            findings[v[QLatin1String("obis")].toString()] = v[QLatin1String("count")];
        QVERIFY(!findings.isEmpty());  // both recordings have a telegram with a bad CRC
        QCOMPARE(static_cast<qsizetype>(n.findings.size()), findings.size());
        for (const auto& [code, count] : n.findings)
            QCOMPARE(count, findings[QString::fromStdString(code)].toInteger());
        // A recording's times give the intervals.
        QCOMPARE(s.intervals().count, n.telegrams - 1);

        // The report's figures, gaps, meter clock, pictures and problems are
        // the terminal's.
        const QString window_part =
            Session_part(QString::fromStdString(t->c().Report_html(std::string())));
        // Only the session part is compared, since the header differs between the two and the rows
        // need the grid filled.
        QVERIFY(!window_part.isEmpty());
        QCOMPARE(window_part, Session_part(QString::fromUtf8(Read_file(terminal_report))));

        // Numbers built into the known recording: two bad CRCs, one missing object, one gap, a
        // longest interval of 10 s, and a meter clock 120 s off on every telegram.
        if (known) {
            // What the recording was made to hold.
            QCOMPARE(n.telegrams, known_recording::kTelegrams);
            QCOMPARE(n.crc_nok, 2);
            QCOMPARE(n.mis, 1);
            QCOMPARE(s.gap_count(), 1);
            QCOMPARE(s.intervals().max, 10.0);
            QCOMPARE(s.clock_offset().count, known_recording::kTelegrams);
            QCOMPARE(s.clock_offset().min, 120.0);
            QCOMPARE(s.clock_offset().max, 120.0);
            QCOMPARE(s.Missing_by_count().size(), std::size_t{1});
            QCOMPARE(s.Missing_by_count()[0].first, std::string("1-0:32.7.0"));
        }

        // The Statistics page shows the figures when it comes to the front.
        t->w().Pager()->setCurrentWidget(t->w().Statistics_page());
        // QTRY_VERIFY, because the label is filled only after the page comes to the front.
        QTRY_VERIFY(t->w().Statistics_page()->Figures_label()->text().contains(
            QStringLiteral("Telegrams checked")));
        QVERIFY(t->w().Statistics_page()->Figures_label()->text().contains(
            QString::number(n.telegrams)));
        if (known) {
            // Only the known row saves a picture, so reruns overwrite the same file.
            const QString dir = QStringLiteral(TELVANE_SCREENSHOT_DIR);
            QVERIFY(QDir().mkpath(dir));
            QTest::qWait(50);  // the charts lay out
            QVERIFY(t->w().grab().save(dir + QStringLiteral("/statistics_page.png")));
        }

        // "Reset counters" starts a new session.
        t->c().Button_Reset_CRC_counters_Click();
        // Reset must leave no telegram counted.
        QCOMPARE(t->c().Session_figures().checked(), 0);
    }

    // The last telegram alone is written under the replay's file name in its own folder. The
    // terminal, run there with a relative name, then checks exactly that one telegram. Its output
    // must equal the window's saved file byte for byte.
    void saved_results_are_what_the_terminal_writes_for_the_telegram() {
        auto t = Replayed_demo();
        const std::string telegram = t->c().Check_part().Last_telegram();
        QVERIFY(!telegram.empty());
        // The telegram alone, in a file of the replay's name.
        const QString alone = tmp_->filePath(QStringLiteral("alone"));
        QVERIFY(QDir().mkpath(alone));
        QVERIFY(Write_file(alone + QStringLiteral("/demo.rec"), QByteArray::fromStdString(telegram)));
        // The same call is given .json, .csv and .rec paths, and each is held to a different
        // expectation.
        for (const char* form : {"json", "csv"}) {
            const QString path = tmp_->filePath(QStringLiteral("rows.") + QLatin1String(form));
            QVERIFY(t->c().Save_results(path));
            const QByteArray expected =
                Run_check({QStringLiteral("-p"), QStringLiteral("NL:2"),
                           QStringLiteral("--") + QLatin1String(form), QStringLiteral("demo.rec")},
                          alone);
            QVERIFY(!expected.isEmpty());
            QCOMPARE(Read_file(path), expected);
        }
        // The received telegrams as a recording: the terminal counts as many.
        const QString rec = tmp_->filePath(QStringLiteral("session.rec"));
        QVERIFY(t->c().Save_results(rec));
        const QJsonObject totals = Totals_of(Run_check(
            {QStringLiteral("-p"), QStringLiteral("NL:2"), QStringLiteral("--json"), rec}));
        QCOMPARE(totals[QLatin1String("telegrams")].toInteger(),
                 t->c().Session_figures().checked());
    }

    // Checks the HTML for the known session's figures, for the meter text escaped and never raw,
    // and for nothing loaded from outside the file. It then checks the PDF written beside it.
    void the_report_holds_the_session_and_its_pdf_is_written() {
        auto t = Replayed(known_);
        const QString html_path = tmp_->filePath(QStringLiteral("report.html"));
        QVERIFY(t->w().Save_report_to(html_path));
        const QString html = QString::fromUtf8(Read_file(html_path));
        const QString script = QString::fromLatin1(known_recording::kScript);
        const QString parts[] = {
            QStringLiteral("/XMX5LGBBFG1012463170"),
            QStringLiteral("4530303331303033323032383532353135"),
            QStringLiteral("<tr><th>Checked</th><td>20</td></tr>"),
            QStringLiteral("<tr><th>CRC failed</th><td>2</td></tr>"),
            QStringLiteral("<tr><th>Gaps (longer than twice the mean before)</th><td>1</td></tr>"),
            QStringLiteral("2 min 0 s"),
            QStringLiteral("Instantaneous voltage L1 in V resolution"),
            script.toHtmlEscaped(),
            QStringLiteral("<h2>Electricity data</h2>"),
            QStringLiteral("data:image/png;base64,")};
        for (const QString& part : parts) QVERIFY2(html.contains(part), qPrintable(part));
        // The meter's text is no script, and nothing comes from outside the file.
        QVERIFY(!html.contains(script));
        // Every src= attribute must be a base64 PNG embedded in the file.
        QCOMPARE(html.count(QStringLiteral("src=")),
                 html.count(QStringLiteral("src=\"data:image/png;base64,")));
        for (const char* outside : {"href=", "url(", "@import", "<script", "<link"})
            QVERIFY2(!html.contains(QLatin1String(outside)), outside);

        // The PDF: as many pages as its document has when laid out again from
        // the HTML and the page's picture, the report's text on them, the
        // meter's text as text.
        const QString pdf_path = tmp_->filePath(QStringLiteral("report.pdf"));
        QVERIFY(Read_file(pdf_path).startsWith("%PDF"));
        // Adds 7, the length of "base64,", so the slice starts at the first encoded character and
        // ends at the closing quote. For example, "base64," at 500 starts the data at 507.
        const qsizetype png_at = html.indexOf(QStringLiteral("base64,")) + 7;
        const QImage electricity = QImage::fromData(QByteArray::fromBase64(
            html.mid(png_at, html.indexOf(QLatin1Char('"'), png_at) - png_at).toLatin1()));
        QVERIFY(!electricity.isNull());
        // Laying out the same HTML and picture again gives the page count the saved PDF must have.
        int expected_pages = 0;
        std::string error;
        QVERIFY(Write_report_pdf(tmp_->filePath(QStringLiteral("again.pdf")), html.toStdString(),
                                 t->c().Session_figures(), electricity, error, &expected_pages));
        QVERIFY(expected_pages >= 2);
        // pdftotext ends every page with a form feed.
        const QByteArray text =
            Run_poppler(QStringLiteral("pdftotext"), {pdf_path, QStringLiteral("-")});
        QVERIFY2(!text.isEmpty(), "pdftotext gave no text");
        QCOMPARE(text.count('\f'), expected_pages);
        const QByteArray first_page = text.left(text.indexOf('\f'));
        QVERIFY(first_page.contains("telvane session report"));
        QVERIFY(first_page.contains("/XMX5LGBBFG1012463170"));
        // Spaces and newlines are removed, so a phrase wrapped inside a table cell still matches,
        // as "CRC failed" does as "CRCfailed".
        QByteArray compact = text;  // table cells wrap their text
        compact.replace(' ', "").replace('\n', "");
        for (const char* part :
             {"CRCfailed", "Instantaneousvoltage", "Electricitydata", "<script>alert(1)</script>"})
            QVERIFY2(compact.contains(part), part);

        // The PDF and its first page as a picture, to be looked at.
        const QString kept = QStringLiteral(TELVANE_SCREENSHOT_DIR "/report.pdf");
        // QFile::copy does not overwrite an existing file, so the old copy is removed first.
        QFile::remove(kept);
        QVERIFY(QFile::copy(pdf_path, kept));
        const QString png = QStringLiteral(TELVANE_SCREENSHOT_DIR "/report_page1");
        // pdftoppm with -singlefile writes the name plus ".png". Removing it first keeps a stale
        // picture from passing the checks below.
        QFile::remove(png + QStringLiteral(".png"));
        Run_poppler(QStringLiteral("pdftoppm"),
                    {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("80"),
                     QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-singlefile"),
                     pdf_path, png});
        const QImage page1(png + QStringLiteral(".png"));
        QVERIFY(!page1.isNull());
        // The height exceeding the width shows an upright page.
        QVERIFY(page1.height() > page1.width());  // A4 upright
    }

    // Copies every grid row and checks the text and HTML put on the clipboard. It then checks that
    // "Problems only" hides exactly the non-problem rows and that unchecking it shows them all
    // again.
    void copy_rows_and_problems_only() {
        auto t = Replayed_demo();
        TResultsGridView* grid = t->w().Parser_page()->Grid_view();
        t->w().Pager()->setCurrentIndex(pgParser);
        grid->selectAll();
        QVERIFY(!grid->Selected_grid_rows().empty());
        t->w().Copy_rows();
        const QMimeData* mime = QApplication::clipboard()->mimeData();
        QVERIFY(mime != nullptr);
        QVERIFY(mime->text().startsWith(QStringLiteral("M/O\tRES\tUnparsed P1 line")));
        const int shown = t->c().Check().filled_rows;
        // One newline more than the filled rows: the header line plus one line per row.
        QCOMPARE(mime->text().count(QLatin1Char('\n')), shown + 1);
        QVERIFY(mime->html().contains(QStringLiteral("<th>OBIS</th>")));

        t->w().Parser_page()->Problems_only()->setChecked(true);
        int visible = 0;
        for (int r = 0; r < shown; ++r) {
            if (grid->isRowHidden(r)) continue;
            ++visible;
            // The view's row r is checked as row r + 1 of the controller's grid.
            QVERIFY(Grid_row_is_problem(t->c().Grid(), r + 1));
        }
        QVERIFY(visible >= 1);  // the CRC row at least
        // At least one row must be hidden, or the filter did nothing.
        QVERIFY(visible < shown);
        t->w().Parser_page()->Problems_only()->setChecked(false);
        for (int r = 0; r < shown; ++r) QVERIFY(!grid->isRowHidden(r));
    }

    // A file that cannot be written: the message names it and the reason,
    // and the folder holds afterwards what it held before. "read-only
    // folder" needs a user whose rights a folder's mode limits; the others
    // hold for root too.
    void a_save_that_cannot_be_written_names_the_file_and_leaves_nothing_data() {
        // obstacle picks how the folder is spoiled, and reason is the text the message must show
        // in parentheses.
        QTest::addColumn<QString>("obstacle");
        QTest::addColumn<QString>("reason");
        QTest::newRow("read-only folder")
            << QStringLiteral("locked") << QStringLiteral("permission denied");
        QTest::newRow("folder as the file")
            << QStringLiteral("as file") << QStringLiteral("is a directory");
        QTest::newRow("file as the folder")
            << QStringLiteral("plain") << QStringLiteral("Not a directory");
    }

    // Each of the three saves must fail and show a message naming the escaped path and the reason.
    // Afterwards the folder must list the same entries as before.
    void a_save_that_cannot_be_written_names_the_file_and_leaves_nothing() {
        QFETCH(QString, obstacle);
        QFETCH(QString, reason);
        auto t = Replayed_demo();
        const QString dir = tmp_->filePath(QStringLiteral("target"));
        QVERIFY(QDir().mkpath(dir));
        if (obstacle == QStringLiteral("locked")) {
            // With read and execute only, the owner cannot create files. If access still reports
            // the folder as writable, the user's rights ignore the mode and the row is skipped.
            QVERIFY(QFile::setPermissions(dir, QFile::ReadOwner | QFile::ExeOwner));
            if (::access(qPrintable(dir), W_OK) == 0)
                QSKIP("running with rights that write anyway");
        } else if (obstacle == QStringLiteral("plain")) {
            // A plain file named plain, so every target under plain/ fails with its parent not
            // being a folder.
            QVERIFY(Write_file(dir + QStringLiteral("/plain"), "kept"));
        }
        // Hidden entries are listed too, so any leftover file starting with a dot would show.
        const QStringList before =
            QDir(dir).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden);
        for (const char* name : {"rows.json", "session.rec", "report.html"}) {
            QString path = dir + QLatin1Char('/') + QLatin1String(name);
            // A folder stands at the very path of the file to be written.
            if (obstacle == QStringLiteral("as file")) {
                QVERIFY(QDir().mkpath(path));
            } else if (obstacle == QStringLiteral("plain")) {
                path = dir + QStringLiteral("/plain/") + QLatin1String(name);
            }
            // Armed before the save, because the save shows the message while the call runs. The
            // poll answers it with the first button.
            auto answer = Answer_MD1(t->w());
            // The report goes through the window's Save_report_to, and the rows and the recording
            // go through the controller's Save_results.
            const bool saved = QString::fromLatin1(name).endsWith(QStringLiteral(".html"))
                                   ? t->w().Save_report_to(path)
                                   : t->c().Save_results(path);
            QVERIFY(!saved);
            QTRY_VERIFY(answer->shown);
            // The message is HTML, so the path is looked for in its escaped form.
            QVERIFY2(answer->html.contains(path.toHtmlEscaped()), qPrintable(answer->html));
            QVERIFY2(answer->html.contains(QStringLiteral("(") + reason + QStringLiteral(")")),
                     qPrintable(answer->html));
            // Nothing may have been written inside the folder standing in for the file. It is
            // removed afterwards so the listing matches the earlier one.
            if (obstacle == QStringLiteral("as file")) {
                QCOMPARE(
                    QDir(path).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
                    QStringList());
                QVERIFY(QDir(path).removeRecursively());
            }
        }
        QCOMPARE(QDir(dir).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
                 before);
        if (obstacle == QStringLiteral("plain"))
            QCOMPARE(Read_file(dir + QStringLiteral("/plain")), "kept");
        // Restores write rights so the temporary folder can be removed when the test ends.
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
};

QTEST_MAIN(SessionWindowTest)
#include "session_window_test.moc"
