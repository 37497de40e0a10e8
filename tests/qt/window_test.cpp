// The window TForm1 with its controller, driven as a user drives it: start-up
// in a folder of its own, the protocol choice, the reading switch, telegrams
// through a stand-in link, the results grid, the detail panel, the counters,
// the no-telegram warning, the layout rule, shutdown, and files that cannot
// be read or saved.
#include <QCheckBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QImage>
#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocument>
#include <cmath>
#include <csignal>

#include "app/telvane/form_layout.h"
#include "app/telvane/grid_look.h"
#include "app/telvane/window_text.h"
#include "odd_file_support.h"
#include "protocol/crc16.h"
#include "qt_test_support.h"
#include "ui/widgets/rotary_switch.h"

using namespace qt_test;

namespace {

// Names of the three files the program keeps in its folder; every test builds their full paths in
// the temporary folder with Path().
const char kSettings[] = "KVQ_config.ini";
const char kProtocols[] = "protocols.bin";
const char kWhatsNew[] = "KVQ_SW2_R6_Whats_new.txt";

// One 8-byte record of the protocol choice file: the country code byte, three padding bytes, then
// the version number in little-endian order. For example, Record(1, 2) gives 01 00 00 00 02 00 00
// 00. A padding other than zeros can be passed to test that the bytes read are written back
// unchanged.
QByteArray Record(std::uint8_t cc, std::int32_t ver, QByteArray padding = QByteArray(3, '\0')) {
    QByteArray r(1, static_cast<char>(cc));
    r += padding;
    // Takes byte b of the version by shifting the unsigned value 8*b bits right, so a negative
    // version is written in two's complement form and never sign-extended.
    for (int b = 0; b < 4; ++b) r += static_cast<char>(static_cast<std::uint32_t>(ver) >> (8 * b));
    return r;
}

// The content a first start writes: 21 records, 168 bytes in all. Records 0 and 1 hold countries 0
// and 1 with version 2, records 2 to 6 hold countries 2 to 6 with version 0, and records 7 to 20
// are all zeros. Record i starts at byte 8*i, which is why the tests use mid(8, 8) for record 1.
QByteArray Default_protocols() {
    QByteArray bytes = Record(0, 2) + Record(1, 2);
    for (int i = 2; i <= 6; ++i) bytes += Record(static_cast<std::uint8_t>(i), 0);
    for (int i = 7; i < 21; ++i) bytes += Record(0, 0);
    return bytes;
}

// Clicks item `row` of a protocol list as the user does.
void Click_list_item(TForm1& w, const char* list_name, int row) {
    // Looks the list up by its object name. A failed QVERIFY here returns from this helper only;
    // the test is then marked failed but goes on to its next line.
    auto* list = w.findChild<TRichList*>(QString::fromLatin1(list_name));
    QVERIFY(list != nullptr);
    QListWidget* lw = list->List();
    // A row past the end would leave the selection unchanged, so it fails here instead.
    QVERIFY(row < lw->count());
    // Selecting the row sets the list's current item, which needs neither a visible list nor item
    // geometry.
    lw->setCurrentRow(row);
}

// A screenshot of the window into the screenshot folder.
void Save_screenshot(TForm1& w, const char* name) {
    // The folder comes from a build-time macro; mkpath creates every level it needs and also
    // succeeds when the folder is already there.
    const QString out = QStringLiteral(TELVANE_SCREENSHOT_DIR);
    QVERIFY(QDir().mkpath(out));
    // Lets pending paint and layout events run before the window is grabbed.
    QTest::qWait(50);
    // Every screenshot is named window-<name>.png, so several tests can share one folder without
    // overwriting each other.
    const QString file = out + QStringLiteral("/window-") + QString::fromLatin1(name) + ".png";
    // grab() renders the widget into a pixmap, so the window needs no real screen. The file name
    // is the failure message.
    QVERIFY2(w.grab().save(file), qPrintable(file));
}

// The grid rows of a check as the view shows them, with their verdicts.
int Row_with(const TResultsGrid& grid, int col, const std::string& text) {
    // Starts at row 1 because row 0 of the grid is its title row. Returns the first matching row,
    // or -1 when no row holds the text in that column.
    for (int r = 1; r < grid.RowCount(); ++r)
        if (grid.Cell(col, r) == text) return r;
    return -1;
}

QColor Pixel_of_cell(TResultsGridView* view, int grid_row, int col) {
    // Grabs the whole viewport once and samples one pixel from it, so the colour is whatever was
    // actually painted, selection included.
    const QImage image = view->viewport()->grab().toImage();
    // Grid rows and model rows are offset by one because the title row is shown as the header.
    // Grid row 5, for example, is model row 4.
    const QRect r = view->visualRect(view->model()->index(grid_row - 1, col));
    // Samples one pixel inside the top-left corner, so the point lies inside the cell and not on
    // its edge.
    return image.pixelColor(r.left() + 1, r.top() + 1);
}

// Turns the look's colour into a QColor so it can be compared with a grabbed pixel.
QColor Rgb(TRgb c) {
    return {c.r, c.g, c.b};
}

// A telegram of these lines (from "/" to "!"), its CRC worked out.
QByteArray With_crc(const QList<QByteArray>& lines) {
    // Each line ends with CR LF. The CRC covers everything from the first line up to and including
    // "!".
    QByteArray t;
    for (const QByteArray& l : lines) t += l + "\r\n";
    t += "!";
    // Writes the CRC as four upper-case hexadecimal digits padded with zeros, so a value of 0xA3
    // becomes "00A3"; a CR LF follows.
    const QString crc =
        QStringLiteral("%1")
            .arg(crc16reverse(std::string_view(t.constData(), static_cast<std::size_t>(t.size()))),
                 4, 16, QLatin1Char('0'))
            .toUpper();
    return t + crc.toLatin1() + "\r\n";
}

// The lines of a sample telegram from the header to the line before "!",
// without those that begin with one of `dropped`.
QList<QByteArray> Lines_of(const QString& name, const QList<QByteArray>& dropped = {}) {
    // Splits on LF only; trimmed() then removes the CR and any spaces at either end of each line.
    QList<QByteArray> lines;
    for (QByteArray line : Telegram(name).split('\n')) {
        line = line.trimmed();
        // Stops at the "!" line, so neither the CRC nor anything after it is returned; With_crc
        // adds a new one.
        if (line.startsWith('!')) break;
        bool keep = true;
        // A line is kept only if it starts with none of the dropped prefixes. Empty lines, such as
        // the blank one after the header, are kept.
        for (const QByteArray& d : dropped) keep = keep && !line.startsWith(d);
        if (keep) lines.append(line);
    }
    return lines;
}

}  // namespace

// Each test gets a new temporary folder and a new key store from init(), so no file or stored key
// carries over from one test to the next. A test that starts the window twice shares both between
// the two starts.
class WindowTest : public QObject {
    Q_OBJECT

  private:
    // The folder the window under test reads and writes its files in. It is replaced before each
    // test and removed with it.
    std::unique_ptr<QTemporaryDir> tmp_;
    // The memory key store handed to every window a test starts. Because it outlives each window,
    // keys saved at one shutdown are there for the next start.
    std::shared_ptr<TMemoryKeyStore> secrets_;

    // Starts the window and its controller in the test's folder. With run_timers false the tests
    // drive the timer handlers themselves, so the ticks happen in a known order.
    std::unique_ptr<TWindowUnderTest> Start(bool run_timers = false) {
        return std::make_unique<TWindowUnderTest>(tmp_->path(), secrets_, run_timers);
    }
    // The full path of a program file in the test's folder.
    QString Path(const char* name) const {
        return QDir(tmp_->path()).filePath(QString::fromLatin1(name));
    }

    // Reading on with the stand-in link.
    static void Reading_on(TWindowUnderTest& t) {
        // Reports an open link to the controller, which enables the reading switch; the click then
        // turns reading on as a user would.
        t.c().Link_opened();
        auto* sw = t.find<TSliderSwitch>("Slider_read_P1");
        // The switch must be there and enabled, or the click would do nothing and the later checks
        // would fail for an unrelated reason.
        QVERIFY(sw && sw->isEnabled());
        QTest::mouseClick(sw, Qt::LeftButton);
    }
    static void Receive(TWindowUnderTest& t, const QByteArray& telegram) {
        // Hands the telegram to the controller in pieces, as a link delivers it. The assembly must
        // report a whole frame before the parser timer's handler is called directly to check it.
        Feed_in_chunks(t.c(), telegram);
        QVERIFY(t.c().Assembly().P1_frame_ready);
        t.c().Timer2_parserTimer();
    }

  private slots:
    void init() {
        // A new folder for each test, so every start without written files is a first start.
        tmp_ = std::make_unique<QTemporaryDir>();
        QVERIFY(tmp_->isValid());
        // An empty key store for each test. It answers at once unless a test marks it unavailable.
        secrets_ = std::make_shared<TMemoryKeyStore>();
    }

    void first_start_in_an_empty_folder_creates_its_files_and_shows_the_defaults() {
        // A first start, since the folder is empty.
        auto t = Start();
        // At once: the protocol choice and the "What's new" text.
        QCOMPARE(Read_file(Path(kProtocols)), Default_protocols());
        const QByteArray whats_new = Read_file(Path(kWhatsNew));
        // The "What's new" file is a copy of the text built into the program's resources.
        QCOMPARE(whats_new, Read_file(QStringLiteral(":/telvane/KVQ_SW2_R6_Whats_new.txt")));
        QVERIFY(whats_new.contains("Telvane 21.3"));
        QVERIFY(t->find<QTextBrowser>("HTMLStaticText1")->toPlainText().contains("Telvane 21.3"));

        // The title names the version that the "What's new" text names.
        QCOMPARE(t->w().windowTitle(), QStringLiteral("(KVQ-SW2) Telvane ver 21.3"));
        // The first start opens on "Connection" with a line on how to begin.
        QCOMPARE(t->w().Pager()->currentIndex(), int(pgConnection));
        QVERIFY(!t->w().Start_hint()->isHidden());
        QVERIFY(t->w().Start_hint()->text().contains(QStringLiteral("\"Files\" group")));
        QStringList captions;
        for (int i = 0; i < t->w().Pager()->count(); ++i)
            captions << t->w().Pager()->tabText(i).remove(QLatin1Char('&'));  // the Alt letter
        QCOMPARE(captions, (QStringList{"Connection", "P1 frame", "Parser", "Electricity data",
                                        "mBus data", "Decryption", "Update", "Statistics"}));
        // Every name in kPageCaptions must be an object name of some child widget.
        for (const char* name : kPageCaptions)
            QVERIFY2(t->w().findChild<QWidget*>(QString::fromLatin1(name)), name);

        auto* countries = t->find<TRichList>("asc_Protocol_countries");
        auto* versions = t->find<TRichList>("asc_Protocol");
        QCOMPARE(countries->Header(), QStringLiteral("Please select country"));
        QCOMPARE(versions->Header(), QStringLiteral("Please select protocol version"));
        // Seven countries. The item text is HTML, and the country code is kept in Qt::UserRole.
        QCOMPARE(countries->List()->count(), 7);
        QCOMPARE(
            countries->List()->item(0)->text(),
            QStringLiteral("<B><FONT  size=\"10\"  color=\"#003C77\" >Netherlands</FONT></B>"));
        QCOMPARE(countries->List()->item(0)->data(Qt::UserRole).toString(), QStringLiteral("NL"));
        QCOMPARE(countries->Selected(), 0);
        QCOMPARE(versions->List()->count(), 3);
        // Version index 2 is the one record 0 of the default file holds, and it selects NL DSMR
        // 5.0.2.
        QCOMPARE(versions->Selected(), 2);
        QCOMPARE(versions->Footer(), QStringLiteral("Number of protocols: 3"));
        QCOMPARE(versions->List()->item(0)->text(),
                 QStringLiteral("<P align=\"center\"><B>DSMR 4.0</B><BR><FONT color=\"#0060BF\" "
                                ">version 4.0.7</FONT></P>"));
        QCOMPARE(t->c().System_data().DSMR_mode, NL_DSMR502);

        auto* sw = t->find<TSliderSwitch>("Slider_read_P1");
        // Reading stays off and the switch disabled until a link opens.
        QVERIFY(!sw->isEnabled() && !sw->isChecked());
        QVERIFY(t->find<TSegmentBar>("AdvSmoothProgressBar1")->isHidden());
        // No key group for the Dutch protocol, which is sent as plain text.
        QVERIFY(t->find<QGroupBox>("gb_decryption_keys")->isHidden());  // NL is plain text
        TStatusBar2* bar = t->w().Status_bar();
        QCOMPARE(bar->Panel_text(1), QStringLiteral("CRC errors = 0"));
        QCOMPARE(bar->Panel_text(3), QStringLiteral("1-x,2-x,3-x,4-x"));
        QCOMPARE(bar->Panel_text(5), QStringLiteral("RT=00:00"));
        // The detail panel's twelve labels stay hidden until a grid row is clicked.
        for (int n = 1; n <= 12; ++n) QVERIFY(t->w().Parser_page()->HTMLabel(n)->isHidden());
        // At start-up the link poll and the progress timer run; the parser and the search timer
        // start only later.
        QVERIFY(t->c().Timer4_P1_USB_data.Enabled() && t->c().Timer6_progress_bar.Enabled());
        QVERIFY(!t->c().Timer2_parser.Enabled() && !t->c().Timer5_QOV_search.Enabled());
        // Timer intervals in milliseconds. The no-telegram warning test counts its ticks against
        // the progress timer's 10 ms.
        QCOMPARE(t->c().Timer2_parser.Interval(), 250);
        QCOMPARE(t->c().Timer4_P1_USB_data.Interval(), 100);
        QCOMPARE(t->c().Timer5_QOV_search.Interval(), 500);
        QCOMPARE(t->c().Timer6_progress_bar.Interval(), 10);

        // No settings file: the designed size, not maximized.
        t->w().Show_started();
        QVERIFY(!t->w().isMaximized());
        QCOMPARE(t->w().size(), QSize(kDesignedClientWidth, kDesignedClientHeight));
        QVERIFY(QTest::qWaitForWindowExposed(&t->w()));
        Save_screenshot(t->w(), "connection-first-start");

        // Shutdown writes the settings file with the last used country, and writes the protocol
        // choice file again.
        t->Close();
        // The window's place follows the lines the program had.
        QVERIFY(Read_file(Path(kSettings)).startsWith("Last_used_protocol_number=0\r\n"));
        QCOMPARE(Read_file(Path(kProtocols)), Default_protocols());

        // Later starts open as before, without the hint.
        auto again = Start();
        QCOMPARE(again->w().Pager()->currentIndex(), int(pgParser));
        QVERIFY(again->w().Start_hint()->isHidden());
    }

    void whats_new_text_is_replaced_by_the_programs_own_when_it_differs() {
        // An older version's text (after an upgrade) and a copy cut short.
        const QByteArray shipped = Read_file(QStringLiteral(":/telvane/KVQ_SW2_R6_Whats_new.txt"));
        // Two texts that differ from the built-in one: an older version's text and the built-in
        // text cut to 40 bytes. Each start must replace either with the full copy.
        for (const QByteArray& old :
             {QByteArray("<p><b>Telvane 21.2</b></p>\n"), shipped.left(40)}) {
            QVERIFY(Write_file(Path(kWhatsNew), old));
            auto t = Start();
            QCOMPARE(Read_file(Path(kWhatsNew)), shipped);
            QVERIFY(
                t->find<QTextBrowser>("HTMLStaticText1")->toPlainText().contains("Telvane 21.3"));
            // Closing before the next round, so each start finds the file this round wrote.
            t->Close();
        }
        // A folder in its place is no text of another version: left as it is.
        QVERIFY(QFile::remove(Path(kWhatsNew)) && QDir().mkdir(Path(kWhatsNew)));
        auto t = Start();
        QVERIFY(QFileInfo(Path(kWhatsNew)).isDir());
        t->Close();
    }

    void start_maximized_follows_the_settings_file_data() {
        // An empty value means the test writes no settings file.
        QTest::addColumn<QByteArray>("settings");  // empty: no file
        QTest::addColumn<bool>("maximized");
        QTest::newRow("no file") << QByteArray() << false;
        // Only the value 0 turns maximizing off. Any other value, "no" included, and a file
        // without the line both start maximized; only a start without any settings file does not.
        QTest::newRow("0") << QByteArray("Start_maximized=0\r\n") << false;
        QTest::newRow("no") << QByteArray("Start_maximized=no\r\n") << true;
        QTest::newRow("line missing") << QByteArray("Colour=blue\r\n") << true;
    }
    void start_maximized_follows_the_settings_file() {
        QFETCH(QByteArray, settings);
        QFETCH(bool, maximized);
        // Writes the file only for the rows that have one.
        if (!settings.isEmpty()) QVERIFY(Write_file(Path(kSettings), settings));
        auto t = Start();
        // The controller's view decides first, then Show_started must follow it.
        QCOMPARE(t->c().View().start_maximized, maximized);
        t->w().Show_started();
        QCOMPARE(t->w().isMaximized(), maximized);
    }

    void a_saved_choice_is_restored_and_unknown_lines_and_padding_survive() {
        // Record 1 becomes Belgium with version 1, and record 3 gets version 1 with padding bytes
        // that are not zero.
        QByteArray protocols = Default_protocols();
        protocols.replace(8, 8, Record(1, 1));
        protocols.replace(3 * 8, 8, Record(3, 1, QByteArray("\x01\x7F\xFF", 3)));
        // Bytes after the 21 records, which the program must drop when it writes the file again.
        protocols += QByteArray("extra bytes beyond the 21 records");
        QVERIFY(Write_file(Path(kProtocols), protocols));
        // An unknown line, a number of 2 for the key option, and a line with bytes outside ASCII,
        // all of which must be written back exactly as read.
        const QByteArray settings(
            "Colour=blue\r\nLast_used_protocol_number=1\r\nRemember_user_keys=2\r\n"
            "Window=\xE9t\xE9\r\n");
        QVERIFY(Write_file(Path(kSettings), settings));

        auto t = Start();
        // The last used number picks country 1, and its record picks version 1, which is BE DSMR
        // 5.0.2.14.
        QCOMPARE(t->find<TRichList>("asc_Protocol_countries")->Selected(), 1);
        QCOMPARE(t->find<TRichList>("asc_Protocol")->Selected(), 1);
        QCOMPARE(t->c().System_data().DSMR_mode, BE_DSMR50214);
        // The file has no Start_maximized line, so the window starts maximized.
        QVERIFY(t->c().View().start_maximized);
        // Only the value 1 turns key remembering on, so 2 leaves the box clear and no key is
        // loaded.
        QVERIFY(!t->find<QCheckBox>("cb_Remember_keys")->isChecked());  // only 1 counts
        QVERIFY(t->find<QLineEdit>("le_GAK2")->text().isEmpty());
        t->Close();

        // Unknown lines in place and byte for byte; the number rewritten.
        QCOMPARE(Read_file(Path(kSettings)), settings);
        // Exactly 21 records, the padding as it was read.
        QCOMPARE(Read_file(Path(kProtocols)), protocols.left(168));
    }

    void a_damaged_protocol_file_gives_way_to_the_default_content_data() {
        QTest::addColumn<QByteArray>("file");
        // What the test expects shutdown to write for each damaged file.
        QTest::addColumn<QByteArray>("after");  // what shutdown writes
        const QByteArray defaults = Default_protocols();
        // Two whole records and half of the third: the rest as a new file has it.
        QTest::newRow("short") << (Record(0, 1) + Record(1, 0) + QByteArray("\x02\0", 2))
                               << (Record(0, 1) + Record(1, 0) + defaults.mid(16));
        // Record 0 names Belgium: NL starts over on its default version.
        QTest::newRow("foreign country") << (Record(1, 0) + defaults.mid(8)) << defaults;
        // An empty file is read like no file.
        QTest::newRow("empty") << QByteArray("") << defaults;
    }
    void a_damaged_protocol_file_gives_way_to_the_default_content() {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, after);
        QVERIFY(Write_file(Path(kProtocols), file));
        auto t = Start();
        // Every case starts on the first country.
        QCOMPARE(t->find<TRichList>("asc_Protocol_countries")->Selected(), 0);
        // The version shown is the one record 0 of the file written at shutdown holds. Byte 4 is
        // the low byte of that record's version number.
        QCOMPARE(t->find<TRichList>("asc_Protocol")->Selected(),
                 int(static_cast<unsigned char>(after[4])));
        t->Close();
        QCOMPARE(Read_file(Path(kProtocols)), after);
    }

    void a_last_used_number_outside_the_countries_counts_as_the_first_data() {
        QTest::addColumn<QByteArray>("number");
        // 7 is one past the last of the seven countries, -1 is below the first, and a word is no
        // number. Each counts as country 0.
        QTest::newRow("7") << QByteArray("7");
        QTest::newRow("-1") << QByteArray("-1");
        QTest::newRow("text") << QByteArray("Belgium");
    }
    void a_last_used_number_outside_the_countries_counts_as_the_first() {
        QFETCH(QByteArray, number);
        QVERIFY(Write_file(Path(kSettings), "Last_used_protocol_number=" + number + "\r\n"));
        auto t = Start();
        QCOMPARE(t->find<TRichList>("asc_Protocol_countries")->Selected(), 0);
        QCOMPARE(t->c().System_data().DSMR_mode, NL_DSMR502);
        t->Close();
        // Shutdown writes the number it used, 0, and nothing else, because there was nothing else
        // in the file.
        QCOMPARE(Read_file(Path(kSettings)), QByteArray("Last_used_protocol_number=0\r\n"));
    }

    void country_and_version_changes_are_kept_at_shutdown() {
        {
            auto t = Start();
            // Belgium shows version 2, the one record 1 of a new file holds.
            Click_list_item(t->w(), "asc_Protocol_countries", 1);  // BE
            QCOMPARE(t->find<TRichList>("asc_Protocol")->Selected(), 2);
            QCOMPARE(t->c().System_data().DSMR_mode, BE_DSMR50215);
            // Version 1 of Belgium chooses BE DSMR 5.0.2.14.
            Click_list_item(t->w(), "asc_Protocol", 1);
            QCOMPARE(t->c().System_data().DSMR_mode, BE_DSMR50214);
            // Another country shows its own last version; coming back shows BE's.
            Click_list_item(t->w(), "asc_Protocol_countries", 3);  // AT
            QCOMPARE(t->find<TRichList>("asc_Protocol")->Footer(),
                     QStringLiteral("Number of protocols: 2"));
            QCOMPARE(t->c().System_data().DSMR_mode, AT_Sagemcom_v1);
            // Back on Belgium, version 1 is shown again: each country keeps its own last choice
            // while the program runs.
            Click_list_item(t->w(), "asc_Protocol_countries", 1);
            QCOMPARE(t->find<TRichList>("asc_Protocol")->Selected(), 1);
            t->Close();
        }
        // Only the last used country is written, as the only line of a file that held nothing
        // before.
        QCOMPARE(Read_file(Path(kSettings)), QByteArray("Last_used_protocol_number=1\r\n"));
        // Record 1 now holds Belgium with version 1, the version last chosen for it.
        QCOMPARE(Read_file(Path(kProtocols)).mid(8, 8), Record(1, 1));

        // A new start restores both choices from the two files.
        auto t = Start();
        QCOMPARE(t->find<TRichList>("asc_Protocol_countries")->Selected(), 1);
        QCOMPARE(t->find<TRichList>("asc_Protocol")->Selected(), 1);
        QCOMPARE(t->c().System_data().DSMR_mode, BE_DSMR50214);
    }

    void a_protocol_shows_its_key_elements_data() {
        // Which key elements each of three protocols shows: the key group, the AK edit, the two
        // LUXmetering labels and the EK indicator.
        QTest::addColumn<int>("country");
        QTest::addColumn<int>("version");
        QTest::addColumn<bool>("key_group");
        QTest::addColumn<bool>("ak_edit");
        QTest::addColumn<bool>("lux_labels");
        QTest::addColumn<bool>("ek_indicator");
        // LU v2 hides the AK edit and shows a fixed AK instead; SE v1 hides the key group but
        // shows the AK edit.
        QTest::newRow("LU v2") << 2 << 1 << true << false << true << false;
        QTest::newRow("AT v1") << 3 << 0 << true << true << false << true;
        QTest::newRow("SE v1") << 4 << 0 << false << true << false << false;
    }
    void a_protocol_shows_its_key_elements() {
        QFETCH(int, country);
        QFETCH(int, version);
        QFETCH(bool, key_group);
        QFETCH(bool, ak_edit);
        QFETCH(bool, lux_labels);
        QFETCH(bool, ek_indicator);
        auto t = Start();
        // The page must be current and the window shown, because isVisible() is true only when
        // every ancestor is shown.
        t->w().Pager()->setCurrentIndex(pgDecryption);
        t->w().show();
        Click_list_item(t->w(), "asc_Protocol_countries", country);
        Click_list_item(t->w(), "asc_Protocol", version);
        QCOMPARE(t->find<QGroupBox>("gb_decryption_keys")->isVisible(), key_group);
        QCOMPARE(t->find<QLineEdit>("le_GAK2")->isVisible(), ak_edit);
        QCOMPARE(t->find<QLabel>("lb_LUX_key_info")->isVisible(), lux_labels);
        QCOMPARE(t->find<QLabel>("lb_LUXmetering_AK_key")->isVisible(), lux_labels);
        // The indicator is checked only where the key group is shown, since a hidden group hides
        // it in any case.
        if (key_group) QCOMPARE(t->find<TKeyIndicator>("aShape3")->isVisible(), ek_indicator);
        if (lux_labels) {
            QCOMPARE(t->find<QLabel>("lb_LUX_key_info")->text(),
                     QStringLiteral("LUXmetering fixed AK key:"));
            QCOMPARE(t->find<QLabel>("lb_LUXmetering_AK_key")->text(),
                     QStringLiteral("5E4A3F1C2B7D9A08E1F6C3B2A4D5E7F9"));
        }
    }

    void reading_switch_with_a_plain_protocol() {
        auto t = Start();
        // Counts every sound the controller asks for from this point on.
        QSignalSpy sounds(&t->c(), &TForm1Controller::Play_sound);
        t->w().Pager()->setCurrentIndex(pgConnection);
        t->w().show();
        // Text typed in Memo2 while reading was off, which starting to read must clear.
        t->find<QPlainTextEdit>("Memo2")->setPlainText(
            QStringLiteral("typed while reading was off"));
        Reading_on(*t);
        QVERIFY(t->c().Reading_P1_USB_allowed());
        QVERIFY(t->find<TSliderSwitch>("Slider_read_P1")->isChecked());
        // Turning reading on brings the "Parser" page to the front, shows the progress bar with
        // 1000 steps and hides the parse button.
        QCOMPARE(t->w().Pager()->currentIndex(), int(pgParser));
        QVERIFY(t->find<TSegmentBar>("AdvSmoothProgressBar1")->isVisible());
        QCOMPARE(t->find<TSegmentBar>("AdvSmoothProgressBar1")->maximum(), 1000);
        QVERIFY(t->find<QPushButton>("Button_Parse_P1_frame")->isHidden());
        // Memo2 becomes read-only while reading, since the link fills it.
        QVERIFY(t->find<QPlainTextEdit>("Memo2")->isReadOnly());
        t->w().Pager()->setCurrentIndex(pgP1_frame);
        QVERIFY(t->find<QPlainTextEdit>("Memo2")->toPlainText().isEmpty());
        // While reading, the parser, the poll and the progress timer all run.
        QVERIFY(t->c().Timer2_parser.Enabled() && t->c().Timer4_P1_USB_data.Enabled() &&
                t->c().Timer6_progress_bar.Enabled());
        // Switching on plays one sound, "power_on".
        QCOMPARE(sounds.size(), 1);
        QCOMPARE(sounds.at(0).at(0).toString(), QStringLiteral("power_on"));

        // Switching off stops the parser and the progress timer, while the poll keeps watching the
        // link.
        QTest::mouseClick(t->find<TSliderSwitch>("Slider_read_P1"), Qt::LeftButton);
        QVERIFY(!t->c().Reading_P1_USB_allowed());
        QVERIFY(!t->c().Timer2_parser.Enabled() && !t->c().Timer6_progress_bar.Enabled());
        QVERIFY(t->c().Timer4_P1_USB_data.Enabled());  // the poll keeps running
        QVERIFY(t->find<TSegmentBar>("AdvSmoothProgressBar1")->isHidden());
        QVERIFY(!t->find<QPushButton>("Button_Parse_P1_frame")->isHidden());
        QVERIFY(!t->find<QPlainTextEdit>("Memo2")->isReadOnly());
        // Switching off adds two sounds, both "Activity_beep", three in all.
        QCOMPARE(sounds.size(), 3);
        QCOMPARE(sounds.at(1).at(0).toString(), QStringLiteral("Activity_beep"));
        QCOMPARE(sounds.at(2).at(0).toString(), QStringLiteral("Activity_beep"));
    }

    void reading_an_encrypted_protocol_is_refused_until_the_keys_are_good() {
        auto t = Start();
        t->w().show();
        // Luxembourg, which needs keys.
        Click_list_item(t->w(), "asc_Protocol_countries", 2);  // LU
        // The spy starts after the country change, so only the sounds of the refusal are counted.
        QSignalSpy sounds(&t->c(), &TForm1Controller::Play_sound);
        // A DK of 31 digits.
        t->find<QLineEdit>("le_GUEK2")->setFocus();
        QTest::keyClicks(t->find<QLineEdit>("le_GUEK2"),
                         QStringLiteral("5E4A3F1C2B7D9A08E1F6C3B2A4D5E7F"));

        // Prepares the answer to the next message, so the refusal does not wait for a user.
        auto answer = Answer_MD1(t->w());
        Reading_on(*t);
        // The refusal shows one message with a single OK button and the fixed refusal text.
        QVERIFY(answer->shown);
        QCOMPARE(answer->caption, QStringLiteral("Telvane Application"));
        QCOMPARE(answer->html, QString::fromLatin1(kKeysRefusedText));
        QCOMPARE(answer->buttons, QStringList{QStringLiteral("OK")});
        QVERIFY(!t->find<TSliderSwitch>("Slider_read_P1")->isChecked());
        QVERIFY(!t->c().Reading_P1_USB_allowed());
        // The switch goes back off, the "Decryption" page comes to the front, and the poll and the
        // progress timer are stopped.
        QCOMPARE(t->w().Pager()->currentIndex(), int(pgDecryption));
        QVERIFY(!t->c().Timer4_P1_USB_data.Enabled() && !t->c().Timer6_progress_bar.Enabled());
        QCOMPARE(sounds.size(), 1);
        QCOMPARE(sounds.at(0).at(0).toString(), QStringLiteral("Negativebeep"));
        // The check ran: both edits red, both indicators red.
        QCOMPARE(t->find<QLineEdit>("le_GUEK2")->palette().color(QPalette::Text),
                 QColor(255, 0, 0));
        QCOMPARE(t->find<TKeyIndicator>("aShape2")->Colour(), QColor(251, 181, 170));

        // The preset fills both edits; then reading starts.
        QTest::mouseClick(t->find<QPushButton>("Button13"), Qt::LeftButton);
        QCOMPARE(t->find<TKeyIndicator>("aShape2")->Colour(), QColor(Qt::white));
        // This time the keys pass, so reading starts and "Parser" comes to the front.
        Reading_on(*t);
        QVERIFY(t->c().Reading_P1_USB_allowed());
        QCOMPARE(t->w().Pager()->currentIndex(), int(pgParser));
        QCOMPARE(t->find<QLineEdit>("le_GUEK2")->palette().color(QPalette::Text),
                 QColor(0, 128, 0));
        // The passed check turns both indicators green.
        QCOMPARE(t->find<TKeyIndicator>("aShape2")->Colour(), QColor(125, 255, 125));
        QCOMPARE(t->find<TKeyIndicator>("aShape3")->Colour(), QColor(125, 255, 125));
    }

    void check_keys_reads_keys_written_loosely_and_says_when_none_are_needed() {
        auto t = Start();
        t->w().show();
        auto* ak = t->find<QLineEdit>("le_GAK2");
        auto* dk = t->find<QLineEdit>("le_GUEK2");
        auto* why = t->find<QLabel>("lb_key_check");
        // Text colours the key check gives: green for a key that passes, red for one that does
        // not.
        const QColor green(0, 128, 0), red(255, 0, 0);
        // NL, a plain protocol: the keys are checked all the same.
        QTest::keyClicks(ak, QStringLiteral("0f1e 2d3c 4b5a 6978 8796 a5b4 c3d2 e1f0"));
        QTest::keyClicks(dk, QStringLiteral("a1:b2:c3:d4:e5:f6:07:18:29:3a:4b:5c:6d:7e:8f:90"));
        QTest::mouseClick(t->find<QPushButton>("Button14"), Qt::LeftButton);
        // The check takes the separators out and writes the digits in upper case.
        QCOMPARE(ak->text(), QStringLiteral("0F1E2D3C4B5A69788796A5B4C3D2E1F0"));
        QCOMPARE(dk->text(), QStringLiteral("A1B2C3D4E5F60718293A4B5C6D7E8F90"));
        QCOMPARE(ak->palette().color(QPalette::Text), green);
        QCOMPARE(dk->palette().color(QPalette::Text), green);
        // Even for a plain protocol the keys are checked, and a note says this protocol needs
        // none.
        QVERIFY(!why->isHidden());
        QCOMPARE(why->text(),
                 QStringLiteral("(NL) DSMR 5.0.2 sends plain text: this protocol needs "
                                "no keys. Keys are used by the encrypted protocols "
                                "of LU and AT."));

        // Another protocol: the note goes. A refused key says why.
        Click_list_item(t->w(), "asc_Protocol_countries", 3);  // AT
        // A protocol that uses keys hides that note.
        QVERIFY(why->isHidden());
        // The DK already holds 32 digits, so the typed "x" is its 33rd character, as the reason
        // says.
        QTest::keyClicks(dk, QStringLiteral("x"));
        QTest::mouseClick(t->find<QPushButton>("Button14"), Qt::LeftButton);
        QCOMPARE(dk->palette().color(QPalette::Text), red);
        QCOMPARE(ak->palette().color(QPalette::Text), green);
        const QString reason =
            QStringLiteral("DK: character 33 (\"x\") is not a hexadecimal digit (0-9, A-F)");
        // The reason is shown both in the label and as the edit's tooltip.
        QCOMPARE(why->text(), reason);
        QCOMPARE(dk->toolTip(), reason);
        // Editing the key takes its reason away.
        QTest::keyClick(dk, Qt::Key_Backspace);
        QVERIFY(why->isHidden());
    }

    void telegrams_from_the_link_are_checked_into_the_grid() {
        auto t = Start();
        t->w().show();
        QSignalSpy dashboard(&t->c(), &TForm1Controller::Dashboard_updated);
        Reading_on(*t);
        const QByteArray telegram = Telegram(QStringLiteral("dsmr_parser__v5.txt"));
        QVERIFY(!telegram.isEmpty());
        // With no frame waiting the parser timer changes nothing, so the frame counter panel stays
        // empty.
        t->c().Timer2_parserTimer();  // nothing waiting: nothing happens
        QCOMPARE(t->w().Status_bar()->Panel_text(4), QString());

        Receive(*t, telegram);
        // Checking the frame clears its ready flag, and the poll keeps running.
        QVERIFY(!t->c().Assembly().P1_frame_ready);
        QVERIFY(t->c().Timer4_P1_USB_data.Enabled());
        t->w().Pager()->setCurrentIndex(pgP1_frame);
        // Memo2 shows the telegram in the form Memo_text_from_telegram makes of it.
        QCOMPARE(t->find<QPlainTextEdit>("Memo2")->toPlainText(),
                 Memo_text_from_telegram(telegram.toStdString()));
        const TResultsGrid& grid = t->c().Grid();
        const int crc_row = Row_with(grid, 4, "CRC");
        // The CRC row comes after the rows of the telegram's lines.
        QVERIFY(crc_row > 30);
        QCOMPARE(grid.Cell(1, crc_row), std::string("OK"));
        QCOMPARE(t->w().Status_bar()->Panel_text(0), QStringLiteral("Frame size = 890"));
        QCOMPARE(t->w().Status_bar()->Panel_text(1), QStringLiteral("CRC errors = 0"));
        QCOMPARE(t->w().Status_bar()->Panel_text(2), QStringLiteral("3-phases"));
        // The frame counter is still 0 after the first telegram, and no dashboard update is sent
        // for it.
        QCOMPARE(t->w().Status_bar()->Panel_text(4), QStringLiteral("Frame cnt = 0"));
        QCOMPARE(t->w().Status_bar()->Panel_text(7), QStringLiteral("Timing OK"));
        QCOMPARE(dashboard.size(), 0);  // not from the first telegram

        // The view shows the grid model's rows, the title row as its header.
        TResultsGridView* view = t->w().Parser_page()->Grid_view();
        // The model leaves out the grid's title row, which becomes the header, so model row 0
        // holds grid row 1, the header line of the telegram.
        QCOMPARE(view->model()->rowCount(), grid.RowCount() - 1);
        QCOMPARE(view->model()->headerData(2, Qt::Horizontal).toString(),
                 QStringLiteral("Unparsed P1 line"));
        QCOMPARE(view->model()->index(crc_row - 1, 4).data().toString(), QStringLiteral("CRC"));
        QCOMPARE(view->model()->index(0, 2).data().toString(),
                 QStringLiteral("/ISk5\\2MT382-1000"));

        auto* led = t->find<QLCDNumber>("LED_used_T1a");
        QVERIFY(led != nullptr);
        // The dashboard shows nothing before its first update.
        QCOMPARE(led->value(), 0.0);
        // The second telegram is counted and sends the first dashboard update, which the counter
        // display shows.
        Receive(*t, telegram);
        QCOMPARE(t->w().Status_bar()->Panel_text(4), QStringLiteral("Frame cnt = 1"));
        QCOMPARE(dashboard.size(), 1);
        // The dashboard pages take the update.
        QCOMPARE(led->value(), 4.426);
    }

    void an_encrypted_frame_from_the_link_is_decrypted_and_checked() {
        auto t = Start();
        t->w().show();
        // Austria's first protocol uses Sagemcom encryption.
        Click_list_item(t->w(), "asc_Protocol_countries", 3);  // AT, Sagemcom
        QCOMPARE(t->c().System_data().Encryption_type, Sagemcom_encryption);
        const QByteArray keys =
            Telegram(QStringLiteral("dsmr_parser__sagemcom_t210_d_r_encrypted_test_frame.keys"));
        // Types the keys from the lines of the test's key file that begin with "AK=" and "DK=";
        // trimmed() removes the line ends.
        for (const QByteArray& line : keys.split('\n')) {
            if (line.startsWith("AK="))
                QTest::keyClicks(t->find<QLineEdit>("le_GAK2"),
                                 QString::fromLatin1(line.mid(3).trimmed()));
            if (line.startsWith("DK="))
                QTest::keyClicks(t->find<QLineEdit>("le_GUEK2"),
                                 QString::fromLatin1(line.mid(3).trimmed()));
        }
        Reading_on(*t);
        QVERIFY(t->c().Reading_P1_USB_allowed());
        Receive(*t, Telegram(
                        QStringLiteral("dsmr_parser__sagemcom_t210_d_r_encrypted_test_frame.bin")));
        const TResultsGrid& grid = t->c().Grid();
        // A passing CRC and a grid starting with the "/" header show that the frame was decrypted
        // before it was checked.
        QCOMPARE(grid.Cell(1, Row_with(grid, 4, "CRC")), std::string("OK"));
        QVERIFY(grid.Cell(2, 1).starts_with("/"));
    }

    void a_single_cable_is_opened_at_start_and_its_telegrams_reach_the_grid() {
        auto bus = std::make_shared<TD2xxFakeBackend>();
        bus->Attach("KXU-120 P1 cable", "FT01");
        auto t = std::make_unique<TWindowUnderTest>(tmp_->path(), secrets_, false, bus);
        // With exactly one cable, start-up opens it by itself and enables the switch.
        QVERIFY(t->c().Usb_link().DevicePresent);
        auto* sw = t->find<TSliderSwitch>("Slider_read_P1");
        QVERIFY(sw->isEnabled());
        t->w().show();
        QTest::mouseClick(sw, Qt::LeftButton);
        QVERIFY(t->c().Reading_P1_USB_allowed());

        // The meter sends; the 100 ms poll hands the bytes on, the consumer checks them.
        const QByteArray telegram = Telegram(QStringLiteral("dsmr_parser__v4_2.txt"));
        // Bytes the cable received. They stay with the bus until the poll's handler runs.
        bus->Receive("FT01", std::string_view(telegram.constData(),
                                              static_cast<std::size_t>(telegram.size())));
        // One poll tick moves the bytes into the assembly, which then holds a whole frame; the
        // parser tick checks it.
        t->c().Timer4_P1_USB_dataTimer();
        QVERIFY(t->c().Assembly().P1_frame_ready);
        QVERIFY(t->c().Timer4_P1_USB_data.Enabled());
        t->c().Timer2_parserTimer();
        const TResultsGrid& grid = t->c().Grid();
        QCOMPARE(grid.Cell(1, Row_with(grid, 4, "CRC")), std::string("OK"));

        // The cable pulled and closed: reading goes off, the switch with it.
        t->c().Usb_link().Button_CloseClick();
        QVERIFY(!t->c().Reading_P1_USB_allowed());
        QVERIFY(!sw->isChecked() && !sw->isEnabled());
    }

    void several_cables_bring_the_connection_page_to_the_front() {
        auto bus = std::make_shared<TD2xxFakeBackend>();
        bus->Attach("KXU-120 P1 cable", "FT01");
        bus->Attach("KVQ-340 reader", "FT02");
        // A settings file makes this a later start and not a first one.
        QVERIFY(
            Write_file(Path(kSettings), "Last_used_protocol_number=0\r\n"));  // not the first start
        auto t = std::make_unique<TWindowUnderTest>(tmp_->path(), secrets_, false, bus);
        // With two cables none is opened: both are listed and the switch stays disabled.
        QVERIFY(!t->c().Usb_link().DevicePresent);
        QVERIFY(!t->find<TSliderSwitch>("Slider_read_P1")->isEnabled());
        QCOMPARE(t->c().Usb_link().View().items.size(), std::size_t(2));
        // Start-up ends on "Parser" whatever the scan asked for.
        QCOMPARE(t->w().Pager()->currentIndex(), int(pgParser));
    }

    void grid_cells_are_painted_as_the_model_says_and_columns_keep_their_widths() {
        auto t = Start();
        t->w().show();
        Reading_on(*t);
        // NL DSMR 4.2.2 takes the Belgian telegram with a few lines superfluous.
        Click_list_item(t->w(), "asc_Protocol", 1);
        QByteArray telegram = Telegram(QStringLiteral("dsmr_parser__fluvius_v171.txt"));
        Receive(*t, telegram);
        QVERIFY(QTest::qWaitForWindowExposed(&t->w()));
        TResultsGridView* view = t->w().Parser_page()->Grid_view();
        const TResultsGrid& grid = t->c().Grid();
        const TGridLook& look = t->c().Grid_look();

        // Cells to sample, each given by a column and a text; the first row that holds the text in
        // that column is used. The list covers verdicts and row marks the look colours.
        const struct {
            int col;
            const char* text;
        } kCells[] = {{1, "OK"}, {0, "M"}, {0, "O"}, {1, "SUP"}, {0, "S"}, {1, "MIS"}, {6, "na"}};
        for (const auto& cell : kCells) {
            const int row = Row_with(grid, cell.col, cell.text);
            QVERIFY2(row > 0, cell.text);
            // Scrolls the cell into view so it is painted before its pixel is sampled.
            view->scrollTo(view->model()->index(row - 1, cell.col));
            const TCellStyle style = look.CellStyle(cell.col, row);
            // The painted background must be the colour the look gives for that cell.
            QCOMPARE(Pixel_of_cell(view, row, cell.col), Rgb(style.background));
        }
        QCOMPARE(look.CellStyle(1, Row_with(grid, 1, "OK")).background, kClGreen);
        // A selected row looks selected in every column, its neighbours as before.
        const int ok_row = Row_with(grid, 1, "OK");
        t->w().Pager()->setCurrentIndex(pgParser);
        // Selection rows are model rows, so the grid row less one.
        view->selectRow(ok_row - 1);
        for (int col : {0, 1, 2, 6}) {
            // In the selected row every checked column must differ from the look's colour, and in
            // the row below it must match.
            QVERIFY2(
                Pixel_of_cell(view, ok_row, col) != Rgb(look.CellStyle(col, ok_row).background),
                qPrintable(QString::number(col)));
            QCOMPARE(Pixel_of_cell(view, ok_row + 1, col),
                     Rgb(look.CellStyle(col, ok_row + 1).background));
        }
        QVERIFY(QDir().mkpath(QStringLiteral(TELVANE_SCREENSHOT_DIR)));
        QVERIFY(
            t->w().grab().save(QStringLiteral(TELVANE_SCREENSHOT_DIR "/grid_selected_row.png")));
        // Clears the selection so it has no effect on the width checks.
        view->clearSelection();

        // Widths: the start widths; a column dragged, hidden and shown again.
        QHeaderView* header = view->horizontalHeader();
        // The view scales them to its font.
        const double scale = view->Width_scale();
        // Start widths are in the look's units; the view multiplies them by its scale and rounds.
        for (int c = 0; c < kManagedColumns; ++c)
            QCOMPARE(header->sectionSize(c),
                     static_cast<int>(std::lround(kGridColumnInfo[c].start_width * scale)));
        // Resizing the section in code stands in for a drag. The status bar and the look both give
        // the width in look units, 300.
        header->resizeSection(2, static_cast<int>(std::lround(300 * scale)));  // as a drag does
        QCOMPARE(t->w().Status_bar()->Panel_text(3), QStringLiteral("300"));
        QCOMPARE(look.column_size[2], 300);
        auto* box = t->find<QCheckBox>("cb_Unparsed_line");
        // Clicks 5 pixels from the left edge, so the click lands on the box itself and not on the
        // text. Two clicks hide the column and show it again.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
        QVERIFY(view->isColumnHidden(2));
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
        QVERIFY(!view->isColumnHidden(2));
        // A column shown again gets back the width it had before it was hidden.
        QCOMPARE(header->sectionSize(2), static_cast<int>(std::lround(300 * scale)));
        // The next telegram writes the M-Bus summary over the width.
        Receive(*t, telegram);
        // The next telegram writes its M-Bus summary into panel 3, over the width shown there.
        QCOMPARE(t->w().Status_bar()->Panel_text(3), QStringLiteral("1-G,2-W,3-x,4-x"));
    }

    // Alt and a page's underlined letter bring it to the front; no two pages
    // share a letter.
    void each_page_is_chosen_with_alt_and_a_letter_of_its_own() {
        auto t = Start();
        t->w().show();
        t->w().activateWindow();
        // Alt shortcuts reach only the active window.
        QVERIFY(QTest::qWaitForWindowActive(&t->w()));
        QTabWidget* pager = t->w().Pager();
        QString letters;
        for (int page = 0; page < pager->count(); ++page) {
            const QString text = pager->tabText(page);
            // Every caption must have exactly one "&", with a letter after it.
            QVERIFY2(text.count(QLatin1Char('&')) == 1 && !text.endsWith(QLatin1Char('&')),
                     qPrintable(text));
            // The letter after the "&", in upper case, so letters that differ only in case count
            // as the same.
            const QChar letter = text[text.indexOf(QLatin1Char('&')) + 1].toUpper();
            QVERIFY2(!letters.contains(letter), qPrintable(text));
            letters += letter;
        }
        for (int page = 0; page < pager->count(); ++page) {
            // First goes to a page other than the target, so the key press must itself change the
            // page.
            pager->setCurrentIndex(page == pgConnection ? pgParser : pgConnection);
            QTest::keyClick(&t->w(), letters[page].toLatin1(), Qt::AltModifier);
            QVERIFY2(pager->currentIndex() == page, qPrintable(pager->tabText(page)));
        }
    }

    void clicking_a_row_shows_its_reference_in_the_detail_panel() {
        auto t = Start();
        t->w().show();
        Reading_on(*t);
        Click_list_item(t->w(), "asc_Protocol", 1);
        Receive(*t, Telegram(QStringLiteral("dsmr_parser__fluvius_v171.txt")));
        TParserPage* page = t->w().Parser_page();
        TResultsGridView* view = page->Grid_view();
        const TResultsGrid& grid = t->c().Grid();
        // Clicks the centre of column 3 in a grid row, after scrolling it into view so its
        // rectangle is on the viewport.
        const auto click_row = [&](int row) {
            const QModelIndex index = view->model()->index(row - 1, 3);
            view->scrollTo(index);
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                              view->visualRect(index).center());
        };

        // A superfluous row before any other: the values empty, the labels still hidden.
        click_row(Row_with(grid, 0, "S"));
        QVERIFY(page->HTMLabel(1)->isHidden());
        QVERIFY(page->HTMLabel(1)->text().isEmpty());

        click_row(Row_with(grid, 4, "CRC"));
        // A row with a reference shows all twelve labels, captions and values.
        for (int n = 1; n <= 12; ++n) QVERIFY(page->HTMLabel(n)->isVisible());
        QCOMPARE(page->HTMLabel(2)->text(), QStringLiteral("<b>Description</b> (Value)</b>"));
        QCOMPARE(page->HTMLabel(1)->text(), QStringLiteral("CRC 16, from \".\" to \"!\""));
        QCOMPARE(page->HTMLabel(4)->text(), QStringLiteral("CRC"));
        QCOMPARE(page->HTMLabel(6)->text(), QStringLiteral("MSB first"));
        QCOMPARE(page->HTMLabel(10)->text(), QStringLiteral("polynominal: x^16+x^15+x^2+1"));
        QCOMPARE(page->HTMLabel(12)->text(), QStringLiteral("na"));

        // A superfluous row after that: values emptied, captions stay.
        click_row(Row_with(grid, 0, "S"));
        QVERIFY(page->HTMLabel(1)->text().isEmpty());
        QVERIFY(page->HTMLabel(2)->isVisible());

        // The title row shows table row 0.
        QTest::mouseClick(view->horizontalHeader()->viewport(), Qt::LeftButton, {},
                          QPoint(view->horizontalHeader()->sectionViewportPosition(3) + 10, 5));
        QCOMPARE(page->HTMLabel(1)->text(), QStringLiteral("na"));
        QCOMPARE(page->HTMLabel(4)->text(), QStringLiteral("na"));
    }

    void reset_counters_starts_the_counts_again() {
        auto t = Start();
        t->w().show();
        QSignalSpy dashboard(&t->c(), &TForm1Controller::Dashboard_updated);
        Reading_on(*t);
        QByteArray good = Telegram(QStringLiteral("dsmr_parser__v5.txt"));
        // The same telegram with one value changed, so its CRC no longer matches.
        QByteArray bad = good;
        bad.replace("0230.0*V", "0231.0*V");
        Receive(*t, good);
        Receive(*t, bad);
        // The bad telegram counts as a CRC error; the good one before it left the frame counter at
        // 1 and sent one dashboard update.
        QCOMPARE(t->w().Status_bar()->Panel_text(1), QStringLiteral("CRC errors = 1"));
        QCOMPARE(t->w().Status_bar()->Panel_text(4), QStringLiteral("Frame cnt = 1"));
        QCOMPARE(dashboard.size(), 1);

        // Resetting sets both counters to 0.
        QTest::mouseClick(t->find<QPushButton>("Button_Reset_CRC_counters"), Qt::LeftButton);
        QCOMPARE(t->w().Status_bar()->Panel_text(1), QStringLiteral("CRC errors = 0"));
        QCOMPARE(t->w().Status_bar()->Panel_text(4), QStringLiteral("Frame cnt = 0"));
        Receive(*t, good);
        // After the reset the next good telegram is again not counted, and no dashboard update is
        // sent for it.
        QCOMPARE(t->w().Status_bar()->Panel_text(4), QStringLiteral("Frame cnt = 0"));
        QCOMPARE(dashboard.size(), 1);  // the first check after the reset updates nothing
    }

    void no_telegram_for_a_thousand_ticks_shows_the_warning() {
        auto t = Start();
        t->w().show();
        // From start-up, before reading is ever switched on.
        for (int i = 0; i < 1000; ++i) t->c().Timer6_progress_barTimer();
        QCOMPARE(t->w().Status_bar()->Panel_text(7), QString());
        // The warning appears on the 1001st tick, while the count stays at 1000.
        t->c().Timer6_progress_barTimer();
        QCOMPARE(t->w().Status_bar()->Panel_text(7), QStringLiteral("Toast !"));
        QCOMPARE(t->c().progress2(), 1000);

        Reading_on(*t);
        // Switching reading on leaves the count as it was; only a telegram starts it again.
        QCOMPARE(t->c().progress2(), 1000);  // reading start does not reset it
        Receive(*t, Telegram(QStringLiteral("dsmr_parser__v5.txt")));
        QCOMPARE(t->w().Status_bar()->Panel_text(7), QStringLiteral("Timing OK"));
        // A telegram shows "Timing OK" and sets the bar back to 0.
        QCOMPARE(t->find<TSegmentBar>("AdvSmoothProgressBar1")->value(), 0);
        for (int i = 0; i < 400; ++i) t->c().Timer6_progress_barTimer();
        QCOMPARE(t->find<TSegmentBar>("AdvSmoothProgressBar1")->value(), 400);
        // 400 and then 601 ticks make 1001 since the telegram: the warning returns and the bar
        // stops at its maximum of 1000.
        for (int i = 0; i < 601; ++i) t->c().Timer6_progress_barTimer();
        QCOMPARE(t->w().Status_bar()->Panel_text(7), QStringLiteral("Toast !"));
        QCOMPARE(t->find<TSegmentBar>("AdvSmoothProgressBar1")->value(), 1000);

        // Panel 7 in red bold for the warning, black otherwise.
        const TPanelTextStyle toast = StatusBar2DrawPanel(7, "Toast !");
        QVERIFY(toast.bold && toast.colour == (TRgb{255, 0, 0}));
        QVERIFY(!StatusBar2DrawPanel(7, "Timing OK").bold);
        QVERIFY(!StatusBar2DrawPanel(5, "Toast !").bold);
        const QImage bar = t->w().Status_bar()->grab().toImage();
        const QRect panel = t->w().Status_bar()->Panel_rect(7);
        bool red = false;
        // Looks for at least one red pixel inside panel 7, which the red text must give.
        for (int x = panel.left(); x < panel.right() && !red; ++x)
            for (int y = panel.top(); y < panel.bottom() && !red; ++y)
                red = bar.pixelColor(x, y) == QColor(255, 0, 0);
        QVERIFY(red);
    }

    void the_layout_rule_holds_down_to_800_by_400_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("as");
        // Below 800 by 400 the window keeps 800 by 400, so the checks use that size.
        QTest::newRow("designed") << QSize(1280, 740) << QSize(1280, 740);
        QTest::newRow("800x400") << QSize(800, 400) << QSize(800, 400);
        QTest::newRow("below") << QSize(640, 300) << QSize(800, 400);
    }
    void the_layout_rule_holds_down_to_800_by_400() {
        QFETCH(QSize, size);
        QFETCH(QSize, as);
        auto t = Start();
        t->w().show();
        t->w().resize(size);
        // Never smaller than the size at which every control stays reachable.
        QTRY_COMPARE(t->w().size(), size.expandedTo(QSize(kLayoutMinWidth, kLayoutMinHeight)));
        // At 800 by 400, for example, the pager is 770 by 284, the bar is at y 344 and the switch
        // at x 672.
        const int W = as.width(), H = as.height();
        QCOMPARE(t->w().Pager()->size(), QSize(W - 30, H - 116));
        QCOMPARE(t->find<TSegmentBar>("AdvSmoothProgressBar1")->y(), H - 56);
        QCOMPARE(t->find<TSliderSwitch>("Slider_read_P1")->x(), W - 128);
        // The top of the check boxes and detail labels on the parser page; at a height of 400 it
        // is 284 - 104 = 180.
        const int T = (H - 116) - 104;
        TParserPage* page = t->w().Parser_page();
        // Three rows of check boxes, 17 pixels apart: 180, 197 and 214 at a height of 400.
        for (int row = 0; row < 3; ++row)
            for (int column : kCheckBoxRows[row])
                QCOMPARE(page->Check_box(column)->y(), T + 17 * row);
        QCOMPARE(t->find<QCheckBox>("cb_MO_column")->y(), T);
        QCOMPARE(t->find<QCheckBox>("cb_Description")->y(), T + 17);
        QCOMPARE(t->find<QCheckBox>("cb_Remarks")->y(), T + 34);
        // Labels 2, 3, 5, 7, 9 and 11 sit on the top line and the others 19 pixels lower.
        for (int n : {2, 3, 5, 7, 9, 11}) QCOMPARE(page->HTMLabel(n)->y(), T);
        for (int n : {1, 4, 6, 8, 10, 12}) QCOMPARE(page->HTMLabel(n)->y(), T + 19);
        QCOMPARE(t->find<QPushButton>("Button_Reset_CRC_counters")->y(), T);
    }

    void parse_p1_frame_checks_the_text_of_memo2() {
        auto t = Start();
        t->w().show();
        QPlainTextEdit* memo2 = t->find<QPlainTextEdit>("Memo2");
        QVERIFY(!memo2->isReadOnly());
        // Pasted with plain line breaks and without the last one.
        QString pasted = QString::fromLatin1(Telegram(QStringLiteral("dsmr_parser__v5.txt")));
        // Plain LF line breaks, and trimmed() takes away the last one, as a paste can give.
        pasted.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        memo2->setPlainText(pasted.trimmed());
        // 1500 ticks raise the no-telegram warning before the parse, so the test sees the parse
        // clear it.
        for (int i = 0; i < 1500; ++i) t->c().Timer6_progress_barTimer();
        QTest::mouseClick(t->find<QPushButton>("Button_Parse_P1_frame"), Qt::LeftButton);
        const TResultsGrid& grid = t->c().Grid();
        QCOMPARE(grid.Cell(1, Row_with(grid, 4, "CRC")), std::string("OK"));
        QCOMPARE(t->w().Status_bar()->Panel_text(7), QStringLiteral("Timing OK"));
        // A parse sets the count back to 0 and shows "Timing OK".
        QCOMPARE(t->c().progress2(), 0);
        QCOMPARE(t->w().Status_bar()->Panel_text(4), QStringLiteral("Frame cnt = 0"));
        // A pasted telegram is whole: the dashboard and the trend take it at once.
        QCOMPARE(t->w().Electricity_page()->findChild<QLabel*>("Label_power_balans")->text(),
                 QStringLiteral("244"));
        QCOMPARE(t->c().Dashboard().trend.seriec_sec_counter, 1);
        QCOMPARE(t->w().Mbus_page()->findChild<QLabel*>("Label_mBus_temp_corr_timestamp1")->text(),
                 QStringLiteral("2017-01-02 16:10:05"));
        // A second parse is counted, so the frame counter shows 1 and the trend gets its second
        // point.
        QTest::mouseClick(t->find<QPushButton>("Button_Parse_P1_frame"), Qt::LeftButton);
        QCOMPARE(t->w().Status_bar()->Panel_text(4), QStringLiteral("Frame cnt = 1"));
        QCOMPARE(t->c().Dashboard().trend.seriec_sec_counter, 2);
        // Latin-1 both ways: a character of the upper half keeps its byte.
        QCOMPARE(Telegram_from_memo_text(QStringLiteral("/\u00e9\n!1234")),
                 QByteArray("/\xE9\r\n!1234\r\n"));
    }

    void remember_keys_is_written_at_once_and_keys_go_to_the_secret_storage() {
        {
            auto t = Start();
            t->w().show();
            t->w().Pager()->setCurrentIndex(pgDecryption);
            // Ticking the box writes its setting to the file at once, before shutdown.
            QTest::mouseClick(t->find<QCheckBox>("cb_Remember_keys"), Qt::LeftButton, {},
                              QPoint(5, 5));
            QCOMPARE(Read_file(Path(kSettings)), QByteArray("Remember_user_keys=1\r\n"));
            // A preset fills both key edits, and the check accepts them.
            QTest::mouseClick(t->find<QPushButton>("Button3"), Qt::LeftButton);  // Sagemcom
            QTest::mouseClick(t->find<QPushButton>("Button14"), Qt::LeftButton);
            t->Close();
        }
        // At shutdown both keys go to the key store under User_GAK and User_GUDK.
        QCOMPARE(secrets_->entries[QStringLiteral("User_GAK")],
                 QStringLiteral("7B19E2D4C6A8F03152E9B7D1C4A6F820"));
        QCOMPARE(secrets_->entries[QStringLiteral("User_GUDK")],
                 QStringLiteral("3D8E61B0A5C9274F1E6B8D03C7A952E4"));
        const QByteArray settings = Read_file(Path(kSettings));
        // The keys are not written to the settings file, neither as values nor as key lines.
        QVERIFY(!settings.contains("7B19E2D4"));
        QVERIFY(!settings.contains("User_G"));

        // The same store is handed to the new start, which loads the keys back and checks them.
        auto t = Start();
        QCOMPARE(t->find<QLineEdit>("le_GAK2")->text(),
                 QStringLiteral("7B19E2D4C6A8F03152E9B7D1C4A6F820"));
        QCOMPARE(t->find<QLineEdit>("le_GUEK2")->palette().color(QPalette::Text),
                 QColor(0, 128, 0));
        QVERIFY(t->find<QCheckBox>("cb_Remember_keys")->isChecked());
    }

    void without_a_secret_service_the_key_lines_stay_and_the_page_says_so() {
        // A file with the key option on and both keys as lines, as a run without a key store
        // leaves it.
        const QByteArray settings(
            "Remember_user_keys=1\r\nUser_GAK=9C2F71E8D4B06A35C1F97E2D48B06A53\r\n"
            "User_GUDK=E17A4C92B5D8036F4A1E9C72D5B8306F\r\n");
        QVERIFY(Write_file(Path(kSettings), settings));
        // The store reports itself unavailable, so the program must go on reading the key lines.
        secrets_->available = false;
        auto t = Start();
        t->w().Pager()->setCurrentIndex(pgDecryption);
        t->w().show();
        // The page says that keys cannot be kept, and the edits hold the keys from the file.
        QVERIFY(t->find<QLabel>("lb_keys_not_kept")->isVisible());
        QCOMPARE(t->find<QLineEdit>("le_GUEK2")->text(),
                 QStringLiteral("E17A4C92B5D8036F4A1E9C72D5B8306F"));
        // A key entered in this run serves this run only.
        QTest::mouseClick(t->find<QPushButton>("Button3"), Qt::LeftButton);
        QTest::mouseClick(t->find<QPushButton>("Button14"), Qt::LeftButton);
        auto answer = Answer_MD1(t->w());
        t->Close();
        // The new keys are lost with the program, and the user is told so.
        QVERIFY(answer->shown);
        // At shutdown one message says the keys could not be written.
        QVERIFY(answer->html.contains(QStringLiteral("The keys could not be written")));
        // The old key lines stay as they were, and the last used number follows them.
        QVERIFY(
            Read_file(Path(kSettings)).startsWith(settings + "Last_used_protocol_number=0\r\n"));
    }

    // Something in a file's place that cannot be read as a file: start-up
    // names it and never writes over it. The close saves the other file and
    // closes the cable whatever fails; a close the user started says what
    // could not be written in one message, a signal's close shows none.
    void a_file_that_cannot_be_saved_never_stops_the_close_data() {
        // The program file to replace, the kind of odd file to put in its place, and whether the
        // close comes from a signal.
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("signal");
        const QString settings = QString::fromLatin1(kSettings);
        const QString protocols = QString::fromLatin1(kProtocols);
        // A folder, a pipe or a file without read permission, for each of the two files.
        QTest::newRow("settings folder, user") << settings << int(TOddFile::Folder) << false;
        QTest::newRow("settings folder, signal") << settings << int(TOddFile::Folder) << true;
        QTest::newRow("settings pipe, signal") << settings << int(TOddFile::Fifo) << true;
        QTest::newRow("settings unreadable, signal")
            << settings << int(TOddFile::No_read_permission) << true;
        QTest::newRow("protocols folder, user") << protocols << int(TOddFile::Folder) << false;
        QTest::newRow("protocols pipe, signal") << protocols << int(TOddFile::Fifo) << true;
        QTest::newRow("protocols unreadable, user")
            << protocols << int(TOddFile::No_read_permission) << false;
    }
    void a_file_that_cannot_be_saved_never_stops_the_close() {
        QFETCH(QString, file);
        QFETCH(int, kind);
        QFETCH(bool, signal);
        const QString odd = QDir(tmp_->path()).filePath(file);
        // Make_odd_file returns a reason when this kind cannot be made here; the row is then
        // skipped.
        const QString skip = Make_odd_file(odd, TOddFile(kind));
        if (!skip.isEmpty()) QSKIP(qPrintable(skip));
        // Kept to show that the close leaves the odd file as it was.
        const QString kind_before = Kind_of(odd);

        auto bus = std::make_shared<TD2xxFakeBackend>();
        bus->Attach("KXU-120 P1 cable", "FT01");
        auto t = std::make_unique<TWindowUnderTest>(tmp_->path(), secrets_, false, bus);
        // The single cable is opened at start, and the close must release it.
        QCOMPARE(bus->Open_handles(), std::size_t(1));
        // Start-up lists one problem, the odd file, by its file name.
        QCOMPARE(t->c().Startup_problems().size(), std::size_t(1));
        QCOMPARE(t->c().Startup_problems().front().what, file);
        // Defaults where the file could not be read.
        QCOMPARE(t->find<TRichList>("asc_Protocol")->Selected(), 2);
        // Belgium with version 1 gives the file that can be saved something to write.
        Click_list_item(t->w(), "asc_Protocol_countries", 1);  // BE
        Click_list_item(t->w(), "asc_Protocol", 1);
        t->w().show();

        // Records every message instead of waiting for an answer, so a close from a user can be
        // counted.
        auto answers = Answer_every_MD1(t->w());
        // A signal's close goes through Close_for_session_end and shows no message; a user's close
        // shows one.
        if (signal) {
            t->w().Close_for_session_end();
        } else {
            t->Close();
        }
        QVERIFY(!t->w().isVisible());
        QCOMPARE(bus->Open_handles(), std::size_t(0));
        QCOMPARE(answers->size(), std::size_t(signal ? 0 : 1));
        if (!signal) {
            // The message names the odd file followed by "could not be written".
            QVERIFY2(answers->front().html.contains(file + QStringLiteral(" could not be written")),
                     qPrintable(answers->front().html));
        }
        QCOMPARE(Kind_of(odd), kind_before);
        // The other file is saved: the protocol choice with Belgium's version 1, or the settings
        // with the last used country 1.
        if (file == QString::fromLatin1(kSettings)) {
            QCOMPARE(Read_file(Path(kProtocols)).mid(8, 8), Record(1, 1));
        } else {
            QVERIFY(Read_file(Path(kSettings)).startsWith("Last_used_protocol_number=1\r\n"));
        }
    }

    // A signal while the message of a user's close waits: the message goes
    // and the program ends.
    void a_signal_while_the_closing_message_waits_ends_the_program() {
        // A folder at the settings path, so a user's close has something to report and shows a
        // message.
        QVERIFY(QDir(tmp_->path()).mkdir(QString::fromLatin1(kSettings)));
        auto bus = std::make_shared<TD2xxFakeBackend>();
        bus->Attach("KXU-120 P1 cable", "FT01");
        auto t = std::make_unique<TWindowUnderTest>(tmp_->path(), secrets_, false, bus);
        t->w().show();
        bool signalled = false;
        // Every 5 ms, checks whether the closing message is shown; the first time it is, sends the
        // session end once.
        QTimer poll;
        poll.setInterval(5);
        connect(&poll, &QTimer::timeout, &t->w(), [&] {
            if (!t->w().MD1()->isVisible() || signalled) return;
            signalled = true;
            t->w().Close_for_session_end();
        });
        poll.start();
        // Close returns only after the session end has taken the message away, as the checks below
        // expect.
        t->Close();
        QVERIFY(signalled);
        QVERIFY(!t->w().MD1()->isVisible());
        QVERIFY(!t->w().isVisible());
        // The controller is now quiet: the cable is closed and the protocol choice file is saved
        // in full, 168 bytes.
        QVERIFY(t->c().Quiet());
        QCOMPARE(bus->Open_handles(), std::size_t(0));
        QCOMPARE(Read_file(Path(kProtocols)).size(), 168);
        // From now on a message waits for nobody: it goes to standard error.
        auto answers = Answer_every_MD1(t->w());
        // A question with two buttons, Yes and No, each with its result.
        const TMessage question{QStringLiteral("Update"),
                                QStringLiteral("<p>Download?</p>"),
                                {{QStringLiteral("Yes"), mrYes}, {QStringLiteral("No"), mrNo}}};
        // A quiet controller shows no dialog: it returns mrNone, and nothing reaches the recorder.
        QCOMPARE(t->c().Show_message(question), int(mrNone));
        QTest::qWait(20);
        QVERIFY(answers->empty());
    }

    // Messages on standard error are their HTML's text, a line per paragraph.
    void plain_text_of_a_message() {
        // Entities are decoded and tags dropped, double spaces become one, a <br> and each
        // paragraph start a new line, and the empty last paragraph adds nothing.
        QCOMPARE(Plain_text_from_html(QStringLiteral(
                     "<p><b><FONT color=\"#FF0000\">a &amp; b &lt;c&gt;</FONT></b></p>"
                     "<p>Cannot  write x:<br>\"no\" space</p><p></p>")),
                 QStringLiteral("a & b <c>\nCannot write x:\n\"no\" space"));
    }

    // What start-up could not read is named once the window is up, in one
    // message; the window then runs on the defaults.
    void files_start_up_cannot_read_are_named_once_the_window_is_up() {
        // A pipe for the settings and a folder for the protocol choice. Make_odd_file returns an
        // empty reason when it made them.
        QVERIFY(Make_odd_file(Path(kSettings), TOddFile::Fifo).isEmpty());
        QVERIFY(Make_odd_file(Path(kProtocols), TOddFile::Folder).isEmpty());
        auto t = Start();
        auto answers = Answer_every_MD1(t->w());
        // The settings could not be read, so Start_maximized is not taken and the window is not
        // maximized.
        t->w().Show_started();
        QVERIFY(!t->w().isMaximized());
        // One message, shown once the window is up, names both files and says they are left as
        // they are.
        QTRY_COMPARE(answers->size(), std::size_t(1));
        const QString& html = answers->front().html;
        QVERIFY2(html.contains(QStringLiteral("KVQ_config.ini could not be read")),
                 qPrintable(html));
        QVERIFY2(html.contains(QStringLiteral("protocols.bin could not be read")),
                 qPrintable(html));
        QVERIFY(html.contains(QStringLiteral("left as it is")));
        // Defaults in place of both files: NL DSMR 5.0.2.
        QCOMPARE(t->c().System_data().DSMR_mode, NL_DSMR502);
        t->Close();
        // The close adds a second message, and the pipe and the folder are still there.
        QCOMPARE(answers->size(), std::size_t(2));
        QCOMPARE(Kind_of(Path(kSettings)), QStringLiteral("fifo"));
        QCOMPARE(Kind_of(Path(kProtocols)), QStringLiteral("folder"));
    }

    void check_for_update_without_an_address_says_so() {
        auto t = Start();
        t->w().show();
        t->w().Pager()->setCurrentIndex(pgUpdate);
        auto answer = Answer_MD1(t->w());
        // "Check for update" with no update address set.
        QTest::mouseClick(t->find<QPushButton>("Button1"), Qt::LeftButton);
        QTRY_VERIFY(answer->shown);
        QCOMPARE(answer->caption, QString::fromLatin1(kUpdate_caption));
        QVERIFY(answer->html.contains(QStringLiteral("Update_URL")));
        // The file to add it to, by its full path, and there to be edited.
        QVERIFY2(answer->html.contains(QDir::toNativeSeparators(Path(kSettings)).toHtmlEscaped()),
                 qPrintable(answer->html));
        // The file is made then, so the user can add the address to it.
        QVERIFY(QFile::exists(Path(kSettings)));
        // Without an address there is no "up to date" answer, only the OK button.
        QVERIFY(!answer->html.contains(QStringLiteral("up to date")));
        QCOMPARE(answer->buttons, QStringList{QStringLiteral("OK")});
    }

    // The program itself, ended by a signal: it saves what it can, says on
    // standard error what it could not, and ends, whatever lies in the place
    // of its files (a pipe without a writer does not hold start-up up).
    void a_signal_ends_the_program_the_normal_way_data() {
        // The odd file to make, the kind to make of it, and the signal to send.
        QTest::addColumn<QString>("file");  // empty: both files as the program makes them
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("signal");
        // SIGTERM and Ctrl+C's SIGINT with both files as the program makes them; then one odd file
        // per row.
        QTest::newRow("SIGTERM") << QString() << 0 << int(SIGTERM);
        QTest::newRow("Ctrl+C") << QString() << 0 << int(SIGINT);
        QTest::newRow("settings folder")
            << QString::fromLatin1(kSettings) << int(TOddFile::Folder) << int(SIGTERM);
        QTest::newRow("settings pipe")
            << QString::fromLatin1(kSettings) << int(TOddFile::Fifo) << int(SIGTERM);
        QTest::newRow("protocols pipe")
            << QString::fromLatin1(kProtocols) << int(TOddFile::Fifo) << int(SIGINT);
    }
    void a_signal_ends_the_program_the_normal_way() {
        QFETCH(QString, file);
        QFETCH(int, kind);
        QFETCH(int, signal);
        if (!file.isEmpty())
            QVERIFY(Make_odd_file(QDir(tmp_->path()).filePath(file), TOddFile(kind)).isEmpty());
        QProcess program;
        program.setWorkingDirectory(tmp_->path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Offscreen, so the program needs no display; DISPLAY and WAYLAND_DISPLAY are removed as
        // well.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // No secret service: the program must not touch a keyring of the user
        // running the tests.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                   QStringLiteral("unix:path=/nonexistent"));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(TELVANE_PROGRAM), {});
        QVERIFY(program.waitForStarted());
        // The "What's new" file is written during start-up, after the
        // signals are taken over.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(Path(kWhatsNew)), 10000);
        QTest::qWait(200);
        ::kill(static_cast<pid_t>(program.processId()), signal);
        QVERIFY(program.waitForFinished(10000));
        // The signal ends the program normally, with exit code 0.
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        const QString errors = QString::fromLocal8Bit(program.readAllStandardError());
        // A settings file that cannot be read is named twice on standard error, once for reading
        // and once for writing; the protocol choice is still saved with its defaults.
        if (file == QString::fromLatin1(kSettings)) {
            QVERIFY2(errors.contains(QStringLiteral("telvane: KVQ_config.ini could not be read")),
                     qPrintable(errors));
            QVERIFY2(
                errors.contains(QStringLiteral("telvane: KVQ_config.ini could not be written")),
                qPrintable(errors));
            QCOMPARE(Read_file(Path(kProtocols)), Default_protocols());
        } else {
            // Otherwise the settings are saved, starting with the last used country.
            QVERIFY(Read_file(Path(kSettings)).startsWith("Last_used_protocol_number=0\r\n"));
        }
        if (file == QString::fromLatin1(kProtocols)) {
            QVERIFY2(errors.contains(QStringLiteral("telvane: protocols.bin could not be written")),
                     qPrintable(errors));
        }
        // With both files as the program made them, nothing on standard error says that something
        // could not be done.
        if (file.isEmpty()) {
            QCOMPARE(Read_file(Path(kProtocols)), Default_protocols());
            QVERIFY2(!errors.contains(QStringLiteral("could not")), qPrintable(errors));
        } else {
            // The odd file is still the pipe or the folder it was.
            QCOMPARE(Kind_of(QDir(tmp_->path()).filePath(file)), kind == int(TOddFile::Fifo)
                                                                     ? QStringLiteral("fifo")
                                                                     : QStringLiteral("folder"));
        }
    }

    void user_data_option_keeps_the_files_in_the_data_directory() {
        QTemporaryDir start_dir;
        QVERIFY(start_dir.isValid());
        // Where the data option must keep the files: "telvane" under XDG_DATA_HOME, which is set
        // below. The program makes this folder.
        const QString data_dir = Path("data/telvane");  // made by the program
        QProcess program;
        program.setWorkingDirectory(start_dir.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                   QStringLiteral("unix:path=/nonexistent"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), Path("data"));
        program.setProcessEnvironment(env);

        // An unknown option ends the program with exit code 2 and names the option; no data folder
        // is made.
        program.start(QStringLiteral(TELVANE_PROGRAM), {QStringLiteral("--no-such-option")});
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(program.exitCode(), 2);
        QVERIFY(program.readAllStandardError().contains("no-such-option"));
        QVERIFY(!QFileInfo::exists(data_dir));

        program.start(QStringLiteral(TELVANE_PROGRAM), {QStringLiteral("--user-data")});
        QVERIFY(program.waitForStarted());
        // Waits for the protocol choice file in the data folder; 200 ms more bring the program
        // into its event loop.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(data_dir + QStringLiteral("/protocols.bin")), 10000);
        QTest::qWait(200);  // past start-up, into the event loop
        ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(program.exitCode(), 0);
        // The three files, in QDir's default name order, all in the data folder.
        QCOMPARE(QDir(data_dir).entryList(QDir::Files),
                 (QStringList{kSettings, kWhatsNew, kProtocols}));
        // Nothing is written in the folder the program was started in.
        QVERIFY(QDir(start_dir.path()).isEmpty());
    }

    void a_version_line_that_names_another_version_is_noted_once_per_choice() {
        auto t = Start();
        t->w().Show_started();
        QVERIFY(QTest::qWaitForWindowExposed(&t->w()));
        QSignalSpy views(&t->c(), &TForm1Controller::View_changed);
        // Counts the view changes that carry the version notice flag since the last call, and
        // clears the spy for the next count.
        const auto notices = [&views] {
            int n = 0;
            for (const QList<QVariant>& args : views)
                if (args[0].toUInt() & vpVersionNotice) ++n;
            views.clear();
            return n;
        };
        TStatusBar2* bar = t->w().Status_bar();
        QLabel* label = t->find<QLabel>("lb_version_notice");
        QVERIFY(label != nullptr);
        const QByteArray v42 = Telegram(QStringLiteral("dsmr_parser__v4_2.txt"));
        // The notice for a version 42 telegram while NL DSMR 5.0.2 is chosen: it gives the version
        // the telegram has, the one expected, and the protocol it fits.
        const QString as_502 = QStringLiteral(
            "1-3:0.2.8(42): the telegram is of version 42, the chosen protocol (NL) DSMR 5.0.2 "
            "expects 1-3:0.2.8(50); it fits (NL) DSMR 4.2.2");

        Reading_on(*t);
        // Clears what switching reading on already sent.
        notices();
        // Three telegrams of the wrong version bring one notice, not three, in both the status bar
        // and the label.
        for (int i = 0; i < 3; ++i) Receive(*t, v42);
        QCOMPARE(notices(), 1);
        QCOMPARE(bar->Message(), as_502);
        QCOMPARE(label->text(), as_502);
        QVERIFY(label->isVisible());
        // The grid makes room for it.
        QVERIFY(t->w().Parser_page()->Grid_view()->geometry().top() > label->geometry().bottom());
        const QString out = QStringLiteral(TELVANE_SCREENSHOT_DIR);
        QVERIFY(QDir().mkpath(out));
        QTest::qWait(50);
        const QString file = out + QStringLiteral("/window-parser-version-notice.png");
        QVERIFY2(t->w().grab().save(file), qPrintable(file));

        // Another choice: the notice goes, and comes back once for the new one.
        Click_list_item(t->w(), "asc_Protocol", 0);  // DSMR 4.0.7
        QVERIFY(bar->Message().isEmpty());
        QVERIFY(label->isHidden());
        notices();
        Receive(*t, v42);
        Receive(*t, v42);
        QCOMPARE(notices(), 1);
        QCOMPARE(bar->Message(),
                 QStringLiteral("1-3:0.2.8(42): the telegram is of version 42, the chosen "
                                "protocol (NL) DSMR 4.0.7 expects 1-3:0.2.8(40); it fits (NL) "
                                "DSMR 4.2.2"));

        // Reading started again: said again, once.
        auto* sw = t->find<TSliderSwitch>("Slider_read_P1");
        // Reading switched off and on again clears the notice; the next telegrams bring it once
        // more.
        QTest::mouseClick(sw, Qt::LeftButton);
        QTest::mouseClick(sw, Qt::LeftButton);
        QVERIFY(t->c().Reading_P1_USB_allowed());
        QVERIFY(bar->Message().isEmpty());
        notices();
        Receive(*t, v42);
        Receive(*t, v42);
        QCOMPARE(notices(), 1);
        QVERIFY(!bar->Message().isEmpty());

        // A telegram of the chosen version says nothing.
        Click_list_item(t->w(), "asc_Protocol", 1);  // DSMR 4.2.2
        Receive(*t, v42);
        QVERIFY(bar->Message().isEmpty());
        QVERIFY(label->isHidden());
    }

    void detect_chooses_the_protocol_that_fits_and_says_why() {
        const QString out = QStringLiteral(TELVANE_SCREENSHOT_DIR);
        QVERIFY(QDir().mkpath(out));
        {
            auto t = Start();
            t->w().Show_started();
            QVERIFY(QTest::qWaitForWindowExposed(&t->w()));
            QCOMPARE(t->c().System_data().DSMR_mode, NL_DSMR502);
            Reading_on(*t);
            // A DSMR 4.2 telegram while 5.0.2 is chosen, which brings a version notice.
            Receive(*t, Telegram(QStringLiteral("dsmr_parser__v4_2.txt")));
            QVERIFY(!t->w().Status_bar()->Message().isEmpty());

            t->w().Pager()->setCurrentIndex(pgConnection);
            // Detect chooses NL DSMR 4.2.2 and selects it in both lists.
            QTest::mouseClick(t->find<QPushButton>("Button_Detect"), Qt::LeftButton);
            QCOMPARE(t->c().System_data().DSMR_mode, NL_DSMR422);
            QCOMPARE(t->find<TRichList>("asc_Protocol_countries")->Selected(), 0);
            QCOMPARE(t->find<TRichList>("asc_Protocol")->Selected(), 1);
            // DSMR 5 tables accept this telegram as well; its version line decides.
            auto* reason = t->find<QLabel>("lb_Detect_reason");
            // Another protocol has as few findings, and the reason says that the telegram's
            // version line decided.
            QCOMPARE(reason->text(),
                     QStringLiteral("Detected (NL) DSMR 4.2.2: 0 findings in the telegram; as "
                                    "many as (SE) DSMR5 v1, whose version the telegram is not of"));
            QVERIFY(reason->isVisible());
            // The notice was about the old choice.
            QVERIFY(t->w().Status_bar()->Message().isEmpty());
            QVERIFY(t->find<QLabel>("lb_version_notice")->isHidden());

            QTest::qWait(50);
            const QString file = out + QStringLiteral("/window-connection-detect.png");
            QVERIFY2(t->w().grab().save(file), qPrintable(file));

            // Another telegram of the same kind brings no notice, because it fits the detected
            // choice.
            Receive(*t, Telegram(QStringLiteral("dsmr_parser__v4_2.txt")));
            QVERIFY(t->w().Status_bar()->Message().isEmpty());
            t->Close();
        }
        // Kept as a click on the lists is kept.
        QVERIFY(Read_file(Path(kSettings)).startsWith("Last_used_protocol_number=0\r\n"));
        QCOMPARE(Read_file(Path(kProtocols)).left(8), Record(0, 1));
    }

    void detect_takes_the_last_received_or_pasted_telegram_data() {
        QTest::addColumn<QByteArray>("received");
        // A null string leaves Memo2 untouched; an empty string would be set as its text.
        QTest::addColumn<QString>("pasted");  // null: Memo2 left as it is
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("reason");
        const QByteArray v42 = Telegram(QStringLiteral("dsmr_parser__v4_2.txt"));
        const QByteArray v5 = Telegram(QStringLiteral("dsmr_parser__v5.txt"));
        const QString detected_42 = QStringLiteral(
            "Detected (NL) DSMR 4.2.2: 0 findings in the telegram; as many as (SE) DSMR5 v1, "
            "whose version the telegram is not of");
        // With no telegram received and nothing in Memo2, Detect keeps 5.0.2 and says so.
        QTest::newRow("nothing") << QByteArray() << QString() << int(NL_DSMR502)
                                 << QString::fromLatin1(kDetectNoTelegramText);
        QTest::newRow("no telegram pasted")
            << QByteArray() << QStringLiteral("meter 12345\nno telegram") << int(NL_DSMR502)
            << QString::fromLatin1(kDetectNoTelegramInMemo2Text);
        // A telegram pasted but never parsed is still taken by Detect.
        QTest::newRow("pasted, not parsed")
            << QByteArray() << Memo_text_from_telegram(v42.toStdString()) << int(NL_DSMR422)
            << detected_42;
        QTest::newRow("received") << v42 << QString() << int(NL_DSMR422) << detected_42;
        // A pasted telegram wins over one received before it.
        QTest::newRow("pasted over a received one")
            << v42 << Memo_text_from_telegram(v5.toStdString()) << int(NL_DSMR502)
            << QStringLiteral(
                   "Detected (NL) DSMR 5.0.2 (already chosen): 0 findings in the "
                   "telegram; as many as (SE) DSMR5 v1, which comes later in the "
                   "lists");
    }
    void detect_takes_the_last_received_or_pasted_telegram() {
        QFETCH(QByteArray, received);
        QFETCH(QString, pasted);
        QFETCH(int, mode);
        QFETCH(QString, reason);
        auto t = Start();
        t->w().Show_started();
        QVERIFY(QTest::qWaitForWindowExposed(&t->w()));
        if (!received.isEmpty()) {
            Reading_on(*t);
            Receive(*t, received);
            // Reading is switched off again, so Detect runs while no telegram is arriving.
            QTest::mouseClick(t->find<TSliderSwitch>("Slider_read_P1"), Qt::LeftButton);
            QVERIFY(!t->c().Reading_P1_USB_allowed());
        }
        if (!pasted.isNull()) {
            t->w().Pager()->setCurrentIndex(pgP1_frame);
            t->w().P1_frame_page()->Memo2()->setPlainText(pasted);
        }
        t->w().Pager()->setCurrentIndex(pgConnection);
        QTest::mouseClick(t->find<QPushButton>("Button_Detect"), Qt::LeftButton);
        QCOMPARE(t->c().System_data().DSMR_mode, mode);
        QCOMPARE(t->find<QLabel>("lb_Detect_reason")->text(), reason);
    }

    void the_window_is_shown_before_the_secret_storage_answers() {
        // The key option is on, so start-up asks the key store.
        QVERIFY(Write_file(Path(kSettings), "Remember_user_keys=1\r\n"));
        // A store that answers only when Answer() is called.
        auto late = std::make_shared<TLateKeyStore>();
        late->entries[QStringLiteral("User_GAK")] =
            QStringLiteral("00112233445566778899AABBCCDDEEFF");
        late->entries[QStringLiteral("User_GUDK")] =
            QStringLiteral("FFEEDDCCBBAA99887766554433221100");
        // The late store takes the place of the test's memory store as the one asked for keys.
        TWindowUnderTest t(tmp_->path(), secrets_, false, {}, late);
        t.w().Show_started();
        QVERIFY(QTest::qWaitForWindowExposed(&t.w()));
        // The window is shown first; the store is asked after that.
        QTRY_VERIFY(late->Asked());
        // Shown while the storage has not answered; the page says why no key
        // is there yet.
        QVERIFY(!t.c().Keys_answered());
        t.w().Pager()->setCurrentIndex(pgDecryption);
        auto* note = t.find<QLabel>("lb_keys_not_kept");
        QVERIFY(note->isVisible());
        // Until the store answers, the page says that it is waiting.
        QCOMPARE(note->text(), QStringLiteral("waiting for the secret storage"));
        // A key typed now stays when the stored ones come.
        auto* ak = t.find<QLineEdit>("le_GAK2");
        // A key typed before the answer, partly in lower case.
        QTest::keyClicks(ak, QStringLiteral("0123456789abcdef0123456789ABCDEF"));
        late->Answer();
        QTRY_VERIFY(t.c().Keys_answered());
        // Checked with the stored DK: shown as accepted, in upper case.
        QCOMPARE(ak->text(), QStringLiteral("0123456789ABCDEF0123456789ABCDEF"));
        QCOMPARE(t.find<QLineEdit>("le_GUEK2")->text(),
                 QStringLiteral("FFEEDDCCBBAA99887766554433221100"));
        QVERIFY(!note->isVisible());
        // A check of the keys before the close, which then writes the typed AK and the stored DK
        // to the store.
        QTest::mouseClick(t.find<QPushButton>("Button14"), Qt::LeftButton);
        t.Close();
        QCOMPARE(late->entries[QStringLiteral("User_GAK")],
                 QStringLiteral("0123456789ABCDEF0123456789ABCDEF"));
        QCOMPARE(late->entries[QStringLiteral("User_GUDK")],
                 QStringLiteral("FFEEDDCCBBAA99887766554433221100"));
    }

    void a_storage_that_never_answers_gets_nothing_written_back() {
        // The key option is on, with an AK line in the file.
        const QByteArray settings(
            "Remember_user_keys=1\r\nUser_GAK=9C2F71E8D4B06A35C1F97E2D48B06A53\r\n");
        QVERIFY(Write_file(Path(kSettings), settings));
        auto never = std::make_shared<TLateKeyStore>();
        // The store holds a value that must still be there after the close.
        never->entries[QStringLiteral("User_GAK")] = QStringLiteral("stored");
        {
            TWindowUnderTest t(tmp_->path(), secrets_, false, {}, never);
            t.w().Show_started();
            QVERIFY(QTest::qWaitForWindowExposed(&t.w()));
            QTRY_VERIFY(never->Asked());
            t.w().Pager()->setCurrentIndex(pgDecryption);
            // New keys are given and checked while the store has not answered.
            QTest::mouseClick(t.find<QPushButton>("Button3"), Qt::LeftButton);  // a preset
            QTest::mouseClick(t.find<QPushButton>("Button14"), Qt::LeftButton);
            auto answer = Answer_MD1(t.w());
            t.Close();
            // The keys given are lost with the program, and the user is told why.
            QVERIFY(answer->shown);
            // At the close one message says the keys are lost because the store was still being
            // waited for.
            QVERIFY(answer->html.contains(QStringLiteral("waiting for the secret storage")));
        }
        // Neither the store nor the settings file's opening lines change.
        QCOMPARE(never->entries[QStringLiteral("User_GAK")], QStringLiteral("stored"));
        QVERIFY(Read_file(Path(kSettings)).startsWith(settings));
        // The late answer comes after the window is gone.
        never->Answer();
    }

    void a_program_whose_secret_service_never_answers_runs_at_once() {
        // A session bus that takes the connection and never says a word.
        QLocalServer silent;
        QList<QLocalSocket*> clients;
        const QString bus = Path("silent-bus");
        QVERIFY(silent.listen(bus));
        connect(&silent, &QLocalServer::newConnection, this, [&] {
            while (QLocalSocket* c = silent.nextPendingConnection()) clients.append(c);
        });
        QProcess program;
        program.setWorkingDirectory(tmp_->path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // The program's session bus address points at the silent socket.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + bus);
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(TELVANE_PROGRAM), {});
        QVERIFY(program.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(Path(kProtocols)), 10000);
        // The program has asked the store once a connection has come in.
        QTRY_VERIFY_WITH_TIMEOUT(!clients.isEmpty(), 10000);  // the storage is asked
        // The event loop runs although the storage never answers: SIGTERM
        // closes the window the normal way and the settings are written.
        QTest::qWait(200);
        ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
        // The settings are written within 5 seconds of SIGTERM although the store never answered.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(Path(kSettings)), 5000);
        QVERIFY(Read_file(Path(kSettings)).startsWith("Last_used_protocol_number=0\r\n"));
        // If the program still runs after its settings were written and does not end within 10
        // seconds, it is killed so the test does not hang, and the test fails.
        if (program.state() != QProcess::NotRunning && !program.waitForFinished(10000)) {
            program.kill();
            program.waitForFinished();
            QFAIL("the program did not end after its settings were written");
        }
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
    }

    void values_the_meter_did_not_send_are_shown_as_not_sent() {
        auto t = Start();
        t->w().show();
        // A Dutch telegram without breaker line, power-failure log and M-Bus lines.
        const QByteArray telegram = With_crc(
            Lines_of(QStringLiteral("dsmr_parser__v5.txt"), {"0-1:", "0-2:", "1-0:99.97"}));
        t->w().Pager()->setCurrentIndex(pgP1_frame);
        t->find<QPlainTextEdit>("Memo2")->setPlainText(QString::fromLatin1(telegram));
        QTest::mouseClick(t->find<QPushButton>("Button_Parse_P1_frame"), Qt::LeftButton);
        // The CRC must pass, or the page checks below would test a refused telegram.
        QCOMPARE(t->c().Check().crc_verdict, std::string("OK"));

        auto* breaker = t->find<TRotarySwitch>("VrRotarySwitch1");
        // A value that was not sent leaves the switch without a position and disabled, with the
        // tooltip "not in the last telegram".
        QVERIFY(!breaker->hasPosition() && !breaker->isEnabled());
        QCOMPARE(breaker->positionText(), QString());
        QCOMPARE(breaker->toolTip(), QStringLiteral("not in the last telegram"));
        auto* log_count = t->find<QLabel>("Label_log_entry_count");
        QCOMPARE(log_count->text(), QString());
        QVERIFY(!log_count->isEnabled());
        // A value the meter sent as 0 is shown as 0.
        auto* long_failures = t->find<QLabel>("Label_long_power_failures");
        QCOMPARE(long_failures->text(), QStringLiteral("0"));
        QVERIFY(long_failures->isEnabled() && long_failures->toolTip().isEmpty());
        QCOMPARE(t->find<QLabel>("Label_power_failures")->text(), QStringLiteral("13"));
        t->w().Pager()->setCurrentIndex(pgElectricity_data);
        Save_screenshot(t->w(), "electricity-data-not-sent");

        // With the M-Bus lines: a register that did not come is not shown.
        const QByteArray with_mbus = With_crc(Lines_of(QStringLiteral("dsmr_parser__v5.txt")));
        t->w().Pager()->setCurrentIndex(pgP1_frame);
        t->find<QPlainTextEdit>("Memo2")->setPlainText(QString::fromLatin1(with_mbus));
        QTest::mouseClick(t->find<QPushButton>("Button_Parse_P1_frame"), Qt::LeftButton);
        auto* time1 = t->find<QLabel>("Label_mBus_temp_corr_timestamp1");
        auto* time2 = t->find<QLabel>("Label_mBus_temp_corr_timestamp2");
        QCOMPARE(time1->text(), QStringLiteral("2017-01-02 16:10:05"));
        QVERIFY(time1->isEnabled());
        // The second timestamp is not in the telegram, so it is left empty with the tooltip.
        QCOMPARE(time2->text(), QString());
        QCOMPARE(time2->toolTip(), QStringLiteral("not in the last telegram"));
        QVERIFY(!t->find<TRotarySwitch>("Valve_switch1")->hasPosition());
    }

    void a_protocol_change_checks_the_telegram_on_the_page_again() {
        auto t = Start();
        t->w().show();
        t->w().Pager()->setCurrentIndex(pgP1_frame);
        t->find<QPlainTextEdit>("Memo2")->setPlainText(
            QString::fromLatin1(Telegram(QStringLiteral("dsmr_parser__v5.txt"))));
        QTest::mouseClick(t->find<QPushButton>("Button_Parse_P1_frame"), Qt::LeftButton);
        const TResultsGrid& grid = t->c().Grid();
        QCOMPARE(grid.Cell(1, Row_with(grid, 4, "1-3:0.2.8")), std::string("OK"));
        const QString panel1 = t->w().Status_bar()->Panel_text(1);
        const QString panel4 = t->w().Status_bar()->Panel_text(4);
        // The counters before the change, which checking again must leave as they are.
        const std::int32_t frames = t->c().Check().P1_frame_counter;
        const std::int32_t trend_points = t->c().Dashboard().trend.seriec_sec_counter;
        // 300 ticks give a progress count that checking again must not reset.
        for (int i = 0; i < 300; ++i) t->c().Timer6_progress_barTimer();
        const int progress = t->c().progress2();
        QLabel* source = t->w().Parser_page()->Source_label();
        // The source label names the checked telegram.
        QVERIFY2(source->text().contains(QStringLiteral("telegram 0")), qPrintable(source->text()));
        const QString dutch = source->text();

        // Belgium: the rows are those of the Belgian protocol now.
        Click_list_item(t->w(), "asc_Protocol_countries", 1);
        // Changing the country checks the same telegram again with Belgium's protocol, so the
        // Dutch code row is gone.
        QCOMPARE(t->c().System_data().Selected_CC, cc_country_type(1));
        QVERIFY(source->text() != dutch);
        QVERIFY(source->text().contains(QStringLiteral("telegram 0")));
        QVERIFY(Row_with(grid, 4, "1-3:0.2.8") < 0);  // not a Belgian code
        // Checking again counts no frame, no CRC error and no trend point, and leaves the progress
        // count as it was.
        QCOMPARE(t->c().Check().P1_frame_counter, frames);
        QCOMPARE(t->w().Status_bar()->Panel_text(1), panel1);
        QCOMPARE(t->w().Status_bar()->Panel_text(4), panel4);
        QCOMPARE(t->c().Dashboard().trend.seriec_sec_counter, trend_points);
        QCOMPARE(t->c().progress2(), progress);
        t->w().Pager()->setCurrentIndex(pgParser);
        Save_screenshot(t->w(), "parser-after-protocol-change");

        // While reading, the grid waits for the next telegram.
        Reading_on(*t);
        const QString belgian = source->text();
        const std::string verdict = grid.Cell(1, 2);
        Click_list_item(t->w(), "asc_Protocol_countries", 0);
        QCOMPARE(source->text(), belgian);
        QCOMPARE(grid.Cell(1, 2), verdict);
    }

    void the_grid_shows_the_rows_of_the_last_telegram_in_columns_wide_enough() {
        auto t = Start();
        t->w().show();
        TResultsGridView* view = t->w().Parser_page()->Grid_view();
        Reading_on(*t);
        Receive(*t, Telegram(QStringLiteral("dsmr_parser__v5.txt")));
        const int long_rows = t->c().Check().filled_rows;
        // Scrolled to the bottom of the long telegram's rows.
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
        // A short telegram: the header, an empty line and one timestamp line, with its CRC.
        Receive(*t, With_crc({"/ISk5\\2MT382-1000", "", "0-0:1.0.0(170102192002W)"}));
        const int short_rows = t->c().Check().filled_rows;
        QVERIFY(short_rows < long_rows);
        // The model keeps at least as many rows as the long telegram filled and hides those the
        // short one did not fill.
        QVERIFY(view->model()->rowCount() >= long_rows);
        int shown = 0;
        for (int r = 0; r < view->model()->rowCount(); ++r) shown += view->isRowHidden(r) ? 0 : 1;
        QCOMPARE(shown, short_rows);
        // A new telegram scrolls the grid back to the top.
        QCOMPARE(view->verticalScrollBar()->value(), 0);

        // The reference codes fit their columns in the font shown; the grid's
        // look keeps the designed widths.
        QFont f = view->font();
        // The font the cells are drawn in, taken from the cell style's size.
        f.setPointSize(TCellStyle{}.font_size);
        const QFontMetrics fm(f);
        // Column 3 is wide enough for the longest reference code plus the cell inset, while the
        // look keeps its designed width.
        QVERIFY(view->columnWidth(3) >=
                fm.horizontalAdvance(QStringLiteral("0-0:96.14.0.255")) + TCellStyle{}.inset);
        QCOMPARE(t->c().Grid_look().column_width[3], kGridColumnInfo[3].start_width);
        // A width the user drags is kept in the look's units.
        const double scale = view->Width_scale();
        // A drag of 200 look units: the look keeps 200 and the status bar shows it.
        view->horizontalHeader()->resizeSection(5, static_cast<int>(std::lround(200 * scale)));
        QCOMPARE(t->c().Grid_look().column_width[5], 200);
        QCOMPARE(t->w().Status_bar()->Panel_text(3), QStringLiteral("200"));

        // The detail panel shows its captions and a long code whole.
        t->c().Grid_cell_Click(Row_with(t->c().Grid(), 4, "0-0:1.0.0"));
        TParserPage* page = t->w().Parser_page();
        for (int n = 1; n <= 12; ++n) {
            QLabel* l = page->HTMLabel(n);
            // Labels that wrap can fit any text, so only the others are measured.
            if (l->wordWrap()) continue;
            QTextDocument doc;
            doc.setDefaultFont(l->font());
            doc.setHtml(l->text());
            doc.setDocumentMargin(0);
            // The label's HTML, laid out without margins in the label's font, must not be wider
            // than the label.
            QVERIFY2(doc.idealWidth() <= l->width(), qPrintable(l->text()));
        }
    }

    void pasted_text_is_checked_telegram_by_telegram_data() {
        QTest::addColumn<QByteArray>("text");
        // The number of telegrams the test expects to be counted.
        QTest::addColumn<int>("frames");  // telegrams counted
        QTest::addColumn<QString>("note");
        const QByteArray one = Telegram(QStringLiteral("dsmr_parser__v5.txt"));
        // Text with no telegram, and a header with no "!" line, both give "no telegram found".
        QTest::newRow("junk") << QByteArray("hello meter\nABCD") << 0
                              << QStringLiteral("no telegram found");
        QTest::newRow("header without end") << QByteArray("/ISk5\\2MT382-1000\n\n1-0:1.8.1(1)") << 0
                                            << QStringLiteral("no telegram found");
        QTest::newRow("one") << one << 1 << QString();
        // Three telegrams, the first two separated by an extra CR LF and the last two joined: all
        // three are checked and counted.
        QTest::newRow("three") << one + "\r\n" + one + one << 3
                               << QStringLiteral("3 telegrams checked");
    }
    void pasted_text_is_checked_telegram_by_telegram() {
        QFETCH(QByteArray, text);
        QFETCH(int, frames);
        QFETCH(QString, note);
        auto t = Start();
        t->w().show();
        t->w().Pager()->setCurrentIndex(pgP1_frame);
        t->find<QPlainTextEdit>("Memo2")->setPlainText(QString::fromLatin1(text));
        QTest::mouseClick(t->find<QPushButton>("Button_Parse_P1_frame"), Qt::LeftButton);
        QCOMPARE(t->c().Check().P1_frame_counter, frames);
        // No case gives a CRC error.
        QCOMPARE(t->w().Status_bar()->Panel_text(1), QStringLiteral("CRC errors = 0"));
        // The note is flagged as an error only when no telegram was found.
        QCOMPARE(t->c().View().frame_note_error, frames == 0);
        if (note.isEmpty()) {
            QVERIFY(t->c().View().frame_note.isEmpty());
        } else {
            QVERIFY2(t->c().View().frame_note.contains(note), qPrintable(t->c().View().frame_note));
        }
        // With no telegram no grid row is filled.
        if (frames == 0) QCOMPARE(t->c().Check().filled_rows, 0);
    }

    void the_window_keeps_its_place_and_a_size_that_holds_every_control() {
        QVERIFY(Write_file(Path(kSettings), "Start_maximized=1\r\n"));
        {
            auto t = Start();
            t->w().Show_started();
            // Start_maximized=1 shows the window maximized.
            QVERIFY(t->w().isMaximized());
            t->w().showNormal();
            // A size below the layout minimum is held at the minimum.
            t->w().resize(640, 300);
            QVERIFY(t->w().width() >= kLayoutMinWidth && t->w().height() >= kLayoutMinHeight);
            // 800 by 500 fits the offscreen screen, so the window can really take that size.
            t->w().resize(800, 500);  // the offscreen screen is 800 x 600
            QTest::qWait(20);
            t->Close();
        }
        const QByteArray settings = Read_file(Path(kSettings));
        // Start_maximized stays as it was, and the width, the height and the maximized state are
        // written as well.
        QVERIFY(settings.startsWith("Start_maximized=1\r\n"));
        QVERIFY2(settings.contains("Window_width=800\r\n"), settings.constData());
        QVERIFY(settings.contains("Window_height=500\r\n"));
        QVERIFY(settings.contains("Window_maximized=0\r\n"));
        // The kept place wins over Start_maximized, which stays as it was.
        auto t = Start();
        // A start with a kept place uses it instead of Start_maximized: not maximized, 800 by 500.
        QVERIFY(t->c().View().place.has_value());
        t->w().Show_started();
        QVERIFY(!t->w().isMaximized());
        QCOMPARE(t->w().size(), QSize(800, 500));
    }

    void tooltips_explain_the_panels_and_the_switch() {
        auto t = Start();
        TStatusBar2* bar = t->w().Status_bar();
        QCOMPARE(bar->Panel_text(3), QStringLiteral("1-x,2-x,3-x,4-x"));
        QVERIFY(bar->Panel_tip(3).contains(QStringLiteral("M-Bus channel")));
        QVERIFY(bar->Panel_tip(5).contains(QStringLiteral("running time")));
        // 1001 ticks bring the warning, as in the no-telegram test.
        t->c().Progress_ticks(1001);
        QCOMPARE(bar->Panel_text(7), QStringLiteral("Toast !"));
        QVERIFY(bar->Panel_tip(7).contains(QStringLiteral("16 s with a radio receiver")));
        auto* sw = t->find<TSliderSwitch>("Slider_read_P1");
        // While no link is open, the switch's tooltip points to the "Connection" page; opening the
        // link clears it.
        QVERIFY(!sw->isEnabled() && sw->toolTip().contains(QStringLiteral("Connection")));
        t->c().Link_opened();
        QVERIFY(sw->toolTip().isEmpty());
        // The placeholder of Memo2 explains how a telegram must end.
        QVERIFY(t->find<QPlainTextEdit>("Memo2")->placeholderText().contains(
            QStringLiteral("\"!\" with its four CRC characters")));
    }

    void screenshots_of_every_page() {
        const QString out = QStringLiteral(TELVANE_SCREENSHOT_DIR);
        QVERIFY(QDir().mkpath(out));
        auto t = Start();
        t->w().Show_started();
        QVERIFY(QTest::qWaitForWindowExposed(&t->w()));
        Reading_on(*t);
        const QByteArray telegram = Telegram(QStringLiteral("dsmr_parser__v5.txt"));
        // Two telegrams, so the dashboard pages show an update.
        Receive(*t, telegram);
        Receive(*t, telegram);
        // Fills the detail panel from grid row 2 for the parser page's picture.
        t->c().Grid_cell_Click(2);
        const char* const files[] = {"connection", "p1-frame",   "parser", "electricity-data",
                                     "mbus-data",  "decryption", "update", "statistics"};
        // One file name for each page, in the pager's order.
        QCOMPARE(t->w().Pager()->count(), int(std::size(files)));
        for (int page = 0; page < t->w().Pager()->count(); ++page) {
            t->w().Pager()->setCurrentIndex(page);
            QTest::qWait(50);
            const QString file =
                out + QStringLiteral("/window-") + QString::fromLatin1(files[page]) + ".png";
            QVERIFY2(t->w().grab().save(file), qPrintable(file));
        }
        // The smallest size the layout rule keeps.
        t->w().showNormal();
        t->w().resize(kLayoutMinWidth, kLayoutMinHeight);
        t->w().Pager()->setCurrentIndex(pgParser);
        QTest::qWait(50);
        const QString small = out + QStringLiteral("/window-parser-800x400.png");
        QVERIFY2(t->w().grab().save(small), qPrintable(small));
    }
};

// Runs every private slot of WindowTest in order, with init() before each. The moc file is
// included because the class with Q_OBJECT is in this file.
QTEST_MAIN(WindowTest)
#include "window_test.moc"
