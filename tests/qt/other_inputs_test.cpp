// "Other inputs" on the "Connection" page: a recording replayed in the
// window gives what telvane-check gives over the same file, telegram by
// telegram; a pseudo-terminal read by its path; a network stream that drops
// mid-telegram and comes back; files that hold no telegram; the command line.
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include "app/telvane/form_layout.h"
#include "qt_test_support.h"
#include "ui/pages/connection_page.h"

using namespace qt_test;

namespace {

// The recording that both telvane-check and the window replay, so the two results can be compared
// telegram by telegram.
constexpr char kDemo[] = TELVANE_SOURCE_DIR "/resources/demo.rec";
// Window_telegram reads grid columns 0 to 8 by position under these keys, so the order must match
// the grid's columns; Terminal_telegram uses the same names to keep only these fields from each
// terminal row.
constexpr const char* kJsonColumns[] = {"requirement",    "verdict",     "line",
                                        "reference_obis", "obis",        "value",
                                        "units",          "description", "remark"};

// Saves a grab of the widget under TELVANE_SCREENSHOT_DIR, creating the folder first; the failure
// message carries the path that could not be written.
void Save_screenshot(QWidget& w, const char* file) {
    const QString dir = QStringLiteral(TELVANE_SCREENSHOT_DIR);
    QVERIFY(QDir().mkpath(dir));
    const QString path = dir + QLatin1Char('/') + QString::fromLatin1(file);
    QVERIFY2(w.grab().save(path), qPrintable(path));
}

// The window's rows and counts after a check, in telvane-check's JSON form.
QJsonObject Window_telegram(const TForm1Controller& c) {
    QJsonArray rows;
    const TResultsGrid& g = c.Grid();
    // Grid rows are read from 1 upward, so grid row 0 never takes part in the comparison.
    for (int r = 1; r < g.RowCount(); ++r) {
        QJsonObject row;
        // 9 is the number of names in kJsonColumns.
        for (int col = 0; col < 9; ++col)
            row[QLatin1String(kJsonColumns[col])] = QString::fromLatin1(g.Cell(col, r).c_str());
        rows.append(row);
    }
    const TCheckCounts& n = c.Check().counts;
    QJsonObject counts{{"OK", n.ok},   {"PAR", n.par},     {"NOK", n.nok},
                       {"SUP", n.sup}, {"???", n.unknown}, {"MIS", n.mis}};
    // crc_ok becomes the text "OK" or "NOK", the form it takes in the terminal's JSON.
    return {{"crc", c.Check().crc_ok ? "OK" : "NOK"}, {"counts", counts}, {"rows", rows}};
}

// Rebuilds one telvane-check JSON line with only "crc", "counts" and the nine row columns, so
// other keys such as "telegram" do not make the equality with Window_telegram fail.
QJsonObject Terminal_telegram(const QJsonObject& json) {
    QJsonArray rows;
    for (const QJsonValue& v : json[QLatin1String("rows")].toArray()) {
        QJsonObject row;
        for (const char* k : kJsonColumns) row[QLatin1String(k)] = v.toObject()[QLatin1String(k)];
        rows.append(row);
    }
    return {{"crc", json[QLatin1String("crc")]},
            {"counts", json[QLatin1String("counts")]},
            {"rows", rows}};
}

// Returns the n-th telegram of the sample file, counting from 0. It starts at the n-th '/' after
// byte 0: for n = 0 the loop does not run and the cut starts at byte 0, and for n = 1 it starts at
// the first '/' after byte 0. The cut ends at the first '!' after that start, plus the six bytes
// after it, which in a DSMR telegram are the four CRC characters and CR LF.
QByteArray Sample_telegram(int n) {
    const QByteArray all =
        Read_file(QStringLiteral(TELVANE_SOURCE_DIR "/resources/samples/dsmr502_sample.p1"));
    qsizetype at = 0;
    for (int i = 0; i < n; ++i) at = all.indexOf('/', at + 1);
    const qsizetype bang = all.indexOf('!', at);
    return all.mid(at, bang + 7 - at);
}

}  // namespace

// Each test starts its own window on a fresh temporary folder and feeds it through a file, a
// pseudo-terminal or a TCP stream. It then reads the result from the controller: the grid, the
// counts, the frame counter and the view state.
class OtherInputsTest : public QObject {
    Q_OBJECT

  private:
    // Remade by init before each test; the window keeps its settings here, and the serial test
    // reads the settings file back from it.
    std::unique_ptr<QTemporaryDir> tmp_;
    std::shared_ptr<TMemoryKeyStore> secrets_;

    // Tests that compare with telvane-check's "-p NL:2" rely on the protocol chosen here. The
    // fixed size gives the same layout in every screenshot.
    std::unique_ptr<TWindowUnderTest> Start() {
        auto t = std::make_unique<TWindowUnderTest>(tmp_->path(), secrets_);
        t->w().resize(1400, 900);
        t->w().show();
        // DSMR 5.0.2, the demo's protocol.
        t->c().asc_Protocol_countriesItemClick(0);
        t->c().asc_ProtocolItemClick(2);
        return t;
    }
    // An empty string for a missing label makes the following contains or startsWith check fail
    // instead of dereferencing null.
    static QString Text(TWindowUnderTest& t, const char* label) {
        auto* l = t.find<QLabel>(label);
        return l ? l->text() : QString();
    }
    // The 50 ms wait gives the page time to be shown before a screenshot is grabbed.
    static void Show_connection(TWindowUnderTest& t) {
        t.w().Pager()->setCurrentIndex(pgConnection);
        QTest::qWait(50);
    }

  private slots:
    // Runs before each test slot, so settings and stored secrets never carry over from one test to
    // the next.
    void init() {
        tmp_ = std::make_unique<QTemporaryDir>();
        QVERIFY(tmp_->isValid());
        secrets_ = std::make_shared<TMemoryKeyStore>();
    }

    void a_replayed_recording_gives_what_the_terminal_gives_telegram_by_telegram() {
        QProcess check;
        check.start(QStringLiteral(TELVANE_CHECK_BIN),
                    {QStringLiteral("-p"), QStringLiteral("NL:2"), QStringLiteral("--json"),
                     QString::fromLatin1(kDemo)});
        QVERIFY(check.waitForFinished(60000));
        QList<QJsonObject> terminal;
        // A line that is not JSON gives an empty object, which has no "telegram" key and is
        // dropped.
        for (const QByteArray& line : check.readAllStandardOutput().split('\n')) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            if (o.contains(QLatin1String("telegram"))) terminal.append(Terminal_telegram(o));
        }
        // The demo recording holds 240 telegrams.
        QCOMPARE(terminal.size(), 240);

        auto t = Start();
        QList<QJsonObject> window;
        connect(&t->c(), &TForm1Controller::Grid_changed, &t->c(),
                [&] { window.append(Window_telegram(t->c())); });
        // The pace is set before the file is opened, so the whole replay runs at the fast pace.
        t->c().Replay_pace_changed(kReplayFast);
        t->c().File_item_Click(0);  // the demo, listed first
        QCOMPARE(t->c().Other_view().open, TOtherInput::File);
        QVERIFY(t->c().Reading_P1_USB_allowed());
        QTRY_VERIFY_WITH_TIMEOUT(
            t->c().Other_view().file_status.contains(QStringLiteral("replayed")), 60000);
        QCOMPARE(Text(*t, "lbl_Replay_position"), QStringLiteral("Telegram 240 of 240"));
        QCOMPARE(window.size(), terminal.size());
        for (int i = 0; i < window.size(); ++i) QCOMPARE(window[i], terminal[i]);
        // As fast as possible, the progress tick does not warn; at the
        // recorded pace it does, as for the radio receiver.
        const QString toast = QString::fromLatin1(kToastText.data(), kToastText.size());
        // Panel 7 is where the progress tick shows kToastText.
        t->c().Progress_ticks(2000);
        QVERIFY(t->c().View().status_panels[7] != toast);
        t->c().Replay_pace_changed(kReplayPaced);
        t->c().Progress_ticks(2000);
        QCOMPARE(t->c().View().status_panels[7], toast);
        t->c().Replay_pace_changed(kReplayFast);
        Show_connection(*t);
        Save_screenshot(t->w(), "other_inputs_file_replay.png");
    }

    // At the paced speed the replay hands over a telegram only when the previous one has been
    // consumed. Replay_handed must therefore step in line with P1_frame_counter as
    // Timer2_parserTimer is called by hand. After the pause, waiting brings no further telegram,
    // and stop closes the input and turns reading off.
    void a_paced_replay_hands_over_one_telegram_per_consumer_tick() {
        auto t = Start();
        t->c().Replay_pace_changed(kReplayPaced);
        t->c().File_item_Click(0);
        QCOMPARE(t->c().Max_progress(), 1600);
        // The consumer (ticked by hand here) never finds a second telegram
        // waiting in place of one it has not checked.
        for (int tick = 0; tick < 3; ++tick) {
            QTRY_VERIFY_WITH_TIMEOUT(t->c().Assembly().P1_frame_ready, 3000);
            QCOMPARE(t->c().Replay_handed(), tick + 1);
            t->c().Timer2_parserTimer();
            QCOMPARE(t->c().Check().P1_frame_counter, tick + 1);
        }
        QTest::mouseClick(t->find<QPushButton>("Button_Replay_pause"), Qt::LeftButton);
        QVERIFY(t->c().Other_view().replay_paused);
        // Replay_handed staying at 3 through this wait shows that the pause holds the replay.
        QTest::qWait(1300);
        QCOMPARE(t->c().Replay_handed(), 3);
        QTest::mouseClick(t->find<QPushButton>("Button_Replay_stop"), Qt::LeftButton);
        QCOMPARE(t->c().Other_view().open, TOtherInput::None);
        QVERIFY(!t->c().Reading_P1_USB_allowed());
    }

    void a_pty_is_read_by_its_path() {
        int master = -1, slave = -1;
        char name[128] = {};
        // openpty fills name with the slave's path, which is what the window is given to open.
        QCOMPARE(::openpty(&master, &slave, name, nullptr, nullptr), 0);
        termios tio{};
        ::tcgetattr(slave, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(slave, TCSANOW, &tio);

        auto t = Start();
        Show_connection(*t);
        t->find<QLineEdit>("le_Serial_path")->setText(QString::fromLatin1(name));
        QTest::mouseClick(t->find<QPushButton>("Button_Serial_open"), Qt::LeftButton);
        QCOMPARE(t->c().Other_view().open, TOtherInput::Serial);
        QVERIFY(t->c().View().switch_enabled);
        // Reading is started only after the port is open; the switch was checked as enabled just
        // above.
        t->c().Slider_read_P1StateChanged(true);
        QCOMPARE(t->c().Max_progress(), 1600);
        for (int i = 0; i < 2; ++i) {
            const QByteArray telegram = Sample_telegram(i);
            // In two writes, the second with the next telegram's first byte
            // (the radio path waits for one byte beyond the line end).
            QCOMPARE(::write(master, telegram.constData(), 100), ssize_t(100));
            QTest::qWait(20);
            QCOMPARE(::write(master, telegram.constData() + 100, telegram.size() - 100),
                     ssize_t(telegram.size() - 100));
            QCOMPARE(::write(master, "\0", 1), ssize_t(1));
            QTRY_VERIFY(t->c().Assembly().P1_frame_ready);
            // The frame is consumed by hand, and the count must then grow by one with a good CRC
            // for each telegram.
            t->c().Timer2_parserTimer();
            QCOMPARE(t->c().Check().P1_frame_counter, i + 1);
            QVERIFY(t->c().Check().crc_ok);
        }
        Show_connection(*t);
        Save_screenshot(t->w(), "other_inputs_serial.png");
        // The remembered path and line settings are written at the end.
        t->find<QComboBox>("cb_Serial_settings")->setCurrentIndex(1);
        ::close(master);
        QTRY_COMPARE(t->c().Other_view().open, TOtherInput::None);
        QVERIFY(Text(*t, "lbl_Serial_status").contains(QStringLiteral("gone away")));
        ::close(slave);
        // Closing the window writes the settings file, which is read back just below.
        t->Close();
        const QByteArray ini = Read_file(t->path(kSettings_file_name));
        QVERIFY(ini.contains("Serial_path=" + QByteArray(name)));
        QVERIFY(ini.contains("Serial_line=9600 7E1"));
    }

    // The first connection delivers only the first 300 bytes of a telegram and is then dropped.
    // The window must announce a 0.5 s wait and reconnect on its own. The second connection then
    // delivers a whole telegram followed by "/", the first byte of a next telegram, so that the
    // last line counts as ended.
    void a_network_stream_cut_mid_telegram_reads_on_after_the_reconnect() {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        auto t = Start();
        Show_connection(*t);
        t->find<QLineEdit>("le_Net_host")->setText(QStringLiteral("127.0.0.1"));
        t->find<QLineEdit>("le_Net_port")->setText(QString::number(server.serverPort()));
        QTest::mouseClick(t->find<QPushButton>("Button_Net_open"), Qt::LeftButton);
        t->c().Slider_read_P1StateChanged(true);
        QVERIFY(server.waitForNewConnection(5000));
        QTcpSocket* first = server.nextPendingConnection();
        QTRY_VERIFY(Text(*t, "lbl_Net_status").startsWith(QStringLiteral("Connected")));
        Show_connection(*t);
        Save_screenshot(t->w(), "other_inputs_network.png");
        const QByteArray telegram = Sample_telegram(0);
        first->write(telegram.left(300));
        QVERIFY(first->waitForBytesWritten(1000));
        QTest::qWait(50);
        first->disconnectFromHost();
        QTRY_VERIFY(Text(*t, "lbl_Net_status").contains(QStringLiteral("waiting 0.5 s")));
        // waitForNewConnection blocks for at most 100 ms per try, and QTRY keeps the event loop
        // running between tries so the window can reconnect, for up to 5 s in all.
        QTRY_VERIFY_WITH_TIMEOUT(server.hasPendingConnections() || server.waitForNewConnection(100),
                                 5000);
        QTcpSocket* second = server.nextPendingConnection();
        QVERIFY(second);
        second->write(telegram + "/");
        QVERIFY(second->waitForBytesWritten(1000));
        QTRY_VERIFY(t->c().Assembly().P1_frame_ready);
        t->c().Timer2_parserTimer();
        // Only the whole telegram was checked; the cut one was not counted.
        QCOMPARE(t->c().Check().P1_frame_counter, 1);
        QVERIFY(t->c().Check().crc_ok);
        // Column 2 is "line" and row 1 is the first row checked, which holds the sample telegram's
        // identification line.
        QCOMPARE(t->c().Grid().Cell(2, 1), std::string("/XMX5LGBBFG1012463170"));
    }

    // Listening and then closing gives a local port that is very likely to refuse. The failure of
    // the very first connect must be reported in the message dialog that Answer_MD1 catches, leave
    // no input open and keep the read switch disabled.
    void a_host_that_refuses_at_the_first_try_is_an_error() {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        const quint16 port = server.serverPort();
        server.close();
        auto t = Start();
        auto answer = Answer_MD1(t->w());
        t->c().Net_open_Click(QStringLiteral("127.0.0.1"), QString::number(port));
        QTRY_VERIFY(answer->shown);
        QVERIFY(answer->html.contains(QStringLiteral("Could not connect to 127.0.0.1")));
        QCOMPARE(t->c().Other_view().open, TOtherInput::None);
        QVERIFY(!t->c().View().switch_enabled);
    }

    // "dir" and "missing" are markers, not contents: the test creates a folder of that name or
    // creates nothing at all.
    void a_file_without_telegrams_is_named_with_what_is_wrong_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << QByteArray() << QStringLiteral("is empty");
        QTest::newRow("binary junk")
            << QByteArray("\x01\x02\xff\x00\x7f junk", 11)
            << QStringLiteral("no telegram found (11 bytes read, no \"/\"");
        QTest::newRow("truncated recording")
            << QByteArray("telvane-check recording 1\n1.0 500\n/XMX5 cut")
            << QStringLiteral("breaks off in the middle of a chunk");
        QTest::newRow("directory") << QByteArray("dir") << QStringLiteral("is a directory");
        QTest::newRow("missing") << QByteArray("missing") << QStringLiteral("does not exist");
    }
    void a_file_without_telegrams_is_named_with_what_is_wrong() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, expected);
        QString path = QDir(tmp_->path()).filePath(QStringLiteral("capture.p1"));
        if (bytes == "dir") {
            QVERIFY(QDir(tmp_->path()).mkdir(QStringLiteral("capture.p1")));
        } else if (bytes != "missing") {
            QVERIFY(Write_file(path, bytes));
        }
        auto t = Start();
        auto answer = Answer_MD1(t->w());
        t->c().Open_capture(path);
        QTRY_VERIFY(answer->shown);
        // The message must start the reason with the file name; expected is HTML-escaped because
        // the dialog text is HTML, and the quoted "/" appears there escaped.
        QVERIFY2(answer->html.contains(QStringLiteral("capture.p1: ")), qPrintable(answer->html));
        QVERIFY2(answer->html.contains(expected.toHtmlEscaped()), qPrintable(answer->html));
        QCOMPARE(t->c().Other_view().open, TOtherInput::None);
        // A failed open must leave the input closed and count no telegram.
        QCOMPARE(t->c().Check().P1_frame_counter, 0);
    }

    // First part: while a copy of the demo is being replayed, recording onto that same file is
    // refused and the file keeps its size. Second part: a recording of a TCP stream is read back
    // by telvane-check as exactly one telegram with a good CRC.
    void record_refuses_the_replayed_file_and_writes_what_a_stream_receives() {
        const QString copy = QDir(tmp_->path()).filePath(QStringLiteral("demo.rec"));
        QVERIFY(QFile::copy(QString::fromLatin1(kDemo), copy));
        auto t = Start();
        t->c().Replay_pace_changed(kReplayPaced);
        t->c().Open_capture(copy);
        auto answer = Answer_MD1(t->w());
        t->c().Record_Click(copy);
        QTRY_VERIFY(answer->shown);
        QVERIFY(answer->html.contains(QStringLiteral("being replayed")));
        QCOMPARE(QFileInfo(copy).size(), QFileInfo(QString::fromLatin1(kDemo)).size());
        t->c().Other_close_Click();

        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        const QString rec = QDir(tmp_->path()).filePath(QStringLiteral("stream.rec"));
        t->c().Net_open_Click(QStringLiteral("127.0.0.1"), QString::number(server.serverPort()));
        t->c().Record_Click(rec);
        QVERIFY(t->c().Other_view().recording);
        QVERIFY(server.waitForNewConnection(5000));
        QTcpSocket* peer = server.nextPendingConnection();
        const QByteArray telegram = Sample_telegram(1);
        peer->write(telegram);
        QVERIFY(peer->waitForBytesWritten(1000));
        // The recording file must grow beyond the telegram's own length before recording stops; a
        // smaller file is not waited out.
        QTRY_VERIFY(QFileInfo(rec).size() > telegram.size());
        // An empty path ends the recording, so the file is complete before telvane-check reads it.
        t->c().Record_Click({});
        QProcess check;
        check.start(
            QStringLiteral(TELVANE_CHECK_BIN),
            {QStringLiteral("-p"), QStringLiteral("NL:2"), QStringLiteral("--summary"), rec});
        QVERIFY(check.waitForFinished(30000));
        QVERIFY2(check.readAllStandardOutput().contains("telegrams=1 CRC_OK=1"), "one telegram");
    }

    void the_program_prints_its_version_and_help_without_a_window() {
        // Both options must exit with code 0 and print to standard output without opening a
        // window; the first line is compared by prefix only.
        for (const char* option : {"--version", "--help"}) {
            QProcess p;
            p.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
            p.start(QStringLiteral(TELVANE_PROGRAM), {QString::fromLatin1(option)});
            QVERIFY(p.waitForFinished(10000));
            QCOMPARE(p.exitCode(), 0);
            const QByteArray out = p.readAllStandardOutput();
            QVERIFY2(out.startsWith(option == std::string_view("--version") ? "telvane 21."
                                                                            : "Usage: telvane"),
                     out.constData());
        }
    }
};

// QTEST_MAIN creates the QApplication that the widget-based tests need.
QTEST_MAIN(OtherInputsTest)
#include "other_inputs_test.moc"
