// The window's session: a recording replayed in the window gives the session
// telvane-check counts over the same file; "Save results..." writes what
// telvane-check writes for the telegram; "Save report..." writes the HTML and
// its PDF; "Copy rows" puts text and HTML on the clipboard; "Problems only";
// a file that cannot be written leaves nothing behind.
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
#include "qt_test_support.h"

using namespace qt_test;

namespace {

constexpr char kDemo[] = TELVANE_SOURCE_DIR "/resources/demo.rec";

QByteArray Run_check(const QStringList& args, const QString& dir = {}) {
    QProcess check;
    if (!dir.isEmpty()) check.setWorkingDirectory(dir);
    check.start(QStringLiteral(TELVANE_CHECK_BIN), args);
    check.waitForFinished(60000);
    return check.readAllStandardOutput();
}

QJsonObject Totals_of(const QByteArray& json_lines) {
    for (const QByteArray& line : json_lines.split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.contains(QLatin1String("totals"))) return o[QLatin1String("totals")].toObject();
    }
    return {};
}

}  // namespace

class SessionWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> tmp_;
    std::shared_ptr<TMemoryKeyStore> secrets_;

    std::unique_ptr<TWindowUnderTest> Replayed_demo() {
        auto t = std::make_unique<TWindowUnderTest>(tmp_->path(), secrets_);
        t->w().resize(1400, 900);
        t->w().show();
        t->c().asc_Protocol_countriesItemClick(0);
        t->c().asc_ProtocolItemClick(2);  // DSMR 5.0.2, the demo's protocol
        t->c().Replay_pace_changed(kReplayFast);
        t->c().Open_capture(QString::fromLatin1(kDemo));
        QElapsedTimer waited;
        waited.start();
        while (!t->c().Other_view().file_status.contains(QStringLiteral("replayed")) &&
               waited.elapsed() < 60000)
            QTest::qWait(10);
        QTest::qWait(20);  // the queued redraw of the Statistics page
        return t;
    }

  private slots:
    void init() {
        tmp_ = std::make_unique<QTemporaryDir>();
        QVERIFY(tmp_->isValid());
        secrets_ = std::make_shared<TMemoryKeyStore>();
    }

    void the_window_session_counts_what_the_terminal_counts() {
        const QJsonObject terminal = Totals_of(Run_check(
            {QStringLiteral("-p"), QStringLiteral("NL:2"), QStringLiteral("--json"),
             QString::fromLatin1(kDemo)}));
        QVERIFY(!terminal.isEmpty());
        auto t = Replayed_demo();
        const TSessionFigures& s = t->c().Session_figures();
        const TSessionTotals& n = s.totals();
        QCOMPARE(n.telegrams, terminal[QLatin1String("telegrams")].toInteger());
        QCOMPARE(n.crc_ok, terminal[QLatin1String("crc_ok")].toInteger());
        QCOMPARE(n.crc_nok, terminal[QLatin1String("crc_nok")].toInteger());
        QCOMPARE(n.advisories, terminal[QLatin1String("advisories")].toInteger());
        QCOMPARE(n.with_findings, terminal[QLatin1String("telegrams_with_findings")].toInteger());
        QJsonObject findings;
        for (const QJsonValue& v : terminal[QLatin1String("findings")].toArray())
            findings[v[QLatin1String("obis")].toString()] = v[QLatin1String("count")];
        QVERIFY(!findings.isEmpty());  // the demo has a telegram with a bad CRC
        QCOMPARE(static_cast<qsizetype>(n.findings.size()), findings.size());
        for (const auto& [code, count] : n.findings)
            QCOMPARE(count, findings[QString::fromStdString(code)].toInteger());
        // A recording's times give the intervals.
        QCOMPARE(s.intervals().count, n.telegrams - 1);

        // The Statistics page shows the figures when it comes to the front.
        t->w().Pager()->setCurrentWidget(t->w().Statistics_page());
        QTRY_VERIFY(t->w().Statistics_page()->Figures_label()->text().contains(
            QStringLiteral("Telegrams checked")));
        QVERIFY(t->w().Statistics_page()->Figures_label()->text().contains(
            QString::number(n.telegrams)));
        const QString dir = QStringLiteral(TELVANE_SCREENSHOT_DIR);
        QVERIFY(QDir().mkpath(dir));
        QVERIFY(t->w().grab().save(dir + QStringLiteral("/statistics_page.png")));

        // "Reset counters" starts a new session.
        t->c().Button_Reset_CRC_counters_Click();
        QCOMPARE(t->c().Session_figures().checked(), 0);
    }

    void saved_results_are_what_the_terminal_writes_for_the_telegram() {
        auto t = Replayed_demo();
        const std::string telegram = t->c().Check_part().Last_telegram();
        QVERIFY(!telegram.empty());
        // The telegram alone, in a file of the replay's name.
        const QString alone = tmp_->filePath(QStringLiteral("alone"));
        QVERIFY(QDir().mkpath(alone));
        QVERIFY(Write_file(alone + QStringLiteral("/demo.rec"), QByteArray::fromStdString(telegram)));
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

    void the_report_holds_the_session_and_its_pdf_is_written() {
        auto t = Replayed_demo();
        const QString html_path = tmp_->filePath(QStringLiteral("report.html"));
        QVERIFY(t->w().Save_report_to(html_path));
        const QString html = QString::fromUtf8(Read_file(html_path));
        QVERIFY(html.contains(QStringLiteral("data:image/png;base64,")));
        QVERIFY(html.contains(QStringLiteral("Electricity data")));
        QVERIFY(html.contains(QString::number(t->c().Session_figures().checked())));
        QVERIFY(!html.contains(QStringLiteral("http://")) || html.contains(QStringLiteral("xmlns")));
        const QByteArray pdf = Read_file(tmp_->filePath(QStringLiteral("report.pdf")));
        QVERIFY(pdf.startsWith("%PDF"));
        QVERIFY(pdf.count("/Type /Page\n") + pdf.count("/Type /Page ") +
                    pdf.count("/Type /Page/") + pdf.count("/Type /Page>") >= 2);
        const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
        if (pdftotext.isEmpty())
            QSKIP("pdftotext (poppler-utils, installed by scripts/install-deps.sh) is missing: "
                  "the PDF's text is not checked");
        QProcess p;
        p.start(pdftotext, {tmp_->filePath(QStringLiteral("report.pdf")), QStringLiteral("-")});
        QVERIFY(p.waitForFinished(30000));
        QVERIFY(p.readAllStandardOutput().contains("telvane session report"));
        QProcess ppm;
        ppm.start(QStringLiteral("pdftoppm"),
                  {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("60"),
                   QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-singlefile"),
                   tmp_->filePath(QStringLiteral("report.pdf")),
                   QStringLiteral(TELVANE_SCREENSHOT_DIR "/report_first_page")});
        ppm.waitForFinished(30000);
    }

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
        QCOMPARE(mime->text().count(QLatin1Char('\n')), shown + 1);
        QVERIFY(mime->html().contains(QStringLiteral("<th>OBIS</th>")));

        t->w().Parser_page()->Problems_only()->setChecked(true);
        int visible = 0;
        for (int r = 0; r < shown; ++r) {
            if (grid->isRowHidden(r)) continue;
            ++visible;
            QVERIFY(Grid_row_is_problem(t->c().Grid(), r + 1));
        }
        QVERIFY(visible >= 1);  // the CRC row at least
        QVERIFY(visible < shown);
        t->w().Parser_page()->Problems_only()->setChecked(false);
        for (int r = 0; r < shown; ++r) QVERIFY(!grid->isRowHidden(r));
    }

    void a_save_into_a_read_only_folder_names_the_file_and_leaves_nothing() {
        auto t = Replayed_demo();
        const QString dir = tmp_->filePath(QStringLiteral("locked"));
        QVERIFY(QDir().mkpath(dir));
        QVERIFY(QFile::setPermissions(dir, QFile::ReadOwner | QFile::ExeOwner));
        if (::access(qPrintable(dir), W_OK) == 0) QSKIP("running with rights that write anyway");
        for (const char* name : {"rows.json", "report.html"}) {
            auto answer = Answer_MD1(t->w());
            const QString path = dir + QLatin1Char('/') + QLatin1String(name);
            const bool saved = QString::fromLatin1(name).endsWith(QStringLiteral(".html"))
                                   ? t->w().Save_report_to(path)
                                   : t->c().Save_results(path);
            QVERIFY(!saved);
            QTRY_VERIFY(answer->shown);
            QVERIFY2(answer->html.contains(QLatin1String(name)), qPrintable(answer->html));
            QVERIFY2(answer->html.contains(QStringLiteral("permission denied")),
                     qPrintable(answer->html));
            QCOMPARE(QDir(dir).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
                     QStringList());
        }
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
};

QTEST_MAIN(SessionWindowTest)
#include "session_window_test.moc"
