// Encrypted frames without a meter: a frame pasted as hexadecimal text or
// opened from a file on the "P1 frame" page, decrypted with the keys of the
// "Decryption" page and checked as a received telegram; the last frame, why
// it failed and the counts on the "Decryption" page, also for frames from a
// link; the messages for text and files that hold no frame.
#include <KRYPTA.h>
#include <unistd.h>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>

#include "app/telvane/window_text.h"
#include "decrypt/decrypt_diagnostics.h"
#include "decrypt/frame_text.h"
#include "qt_test_support.h"

using namespace qt_test;

namespace {

// Countries of the list: LU reads Luxmetering frames, AT Sagemcom frames.
constexpr int kLU = 2;
// Row numbers of the asc_Protocol_countries list, which Start selects with setCurrentRow, so they
// must follow the list's order. The file tests use row 0 where a country with a plain, unencrypted
// protocol is wanted.
constexpr int kAT = 3;

// The tests expect this frame to be 511 bytes long, with length field 498, system title SYSTEMID
// and frame counter 10000001.
const char kFrameFile[] = "dsmr_parser__sagemcom_t210_d_r_encrypted_test_frame.bin";
// Each key is 32 hexadecimal digits, which Key_bytes turns into 16 bytes. kDk and kAk are the pair
// this frame decrypts with; the "keys swapped" row passes them the other way round.
const char kDk[] = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";  // its .keys file
const char kAk[] = "BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB";
// Matches none of the frames here; the tests use it as a wrong DK, and as the DK of library-built
// frames whose AK is the public one.
const char kOtherKey[] = "0F0E0D0C0B0A09080706050403020100";
// For LU, Start receives this key as both AK and DK, and the key-leak check in the failure test
// leaves an AK equal to it unchecked.
const char kLuxKey[] = "5E4A3F1C2B7D9A08E1F6C3B2A4D5E7F9";  // the "LUXmetering keys" preset

// The library functions below receive only a pointer, not a length, so callers must pass full
// 32-digit keys.
QByteArray Key_bytes(const char* hex) {
    return QByteArray::fromHex(hex);
}

// A frame built by the library: Luxmetering with its fixed key, Sagemcom
// with the AK given.
QByteArray Library_frame(bool luxmetering, const char* dk, const char* ak, const QByteArray& text) {
    // dkp and akp point into d and a, which stay alive until the function returns, so the encrypt
    // calls read valid bytes.
    const QByteArray d = Key_bytes(dk), a = Key_bytes(ak);
    const auto* dkp = reinterpret_cast<const std::uint8_t*>(d.constData());
    const auto* akp = reinterpret_cast<const std::uint8_t*>(a.constData());
    // On this path only dk reaches the encrypter; ak is ignored.
    if (luxmetering) {
        // Any return other than 1 gives an empty array, which callers reject with
        // QVERIFY(!frame.isEmpty()).
        if (KRYPTA_encrypt(dkp, text.constData()) != 1) return {};
        // The QByteArray constructor copies the library's buffer for the given length, so a later
        // encrypt call cannot change a frame already returned.
        return QByteArray(reinterpret_cast<const char*>(KRYPTA_encrypt_get_encrypted_frame()),
                          KRYPTA_encrypt_get_encrypted_length());
    }
    // Sagemcom frames are built with both keys, so a frame can be authenticated with an AK other
    // than the one the window is given.
    if (SAGEMCOM_encrypt(dkp, akp, text.constData()) != 1) return {};
    return QByteArray(reinterpret_cast<const char*>(SAGEMCOM_encrypt_get_encrypted_frame()),
                      SAGEMCOM_encrypt_get_encrypted_length());
}

// Produces the same hexadecimal line format that the tests paste into Memo2 and write into the
// "hexadecimal text" file.
QString Hex_lines(const QByteArray& bytes) {
    return QString::fromStdString(
        Bytes_to_hex_lines(std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                     static_cast<std::size_t>(bytes.size()))));
}

// Scans from row 1 and returns the first row whose cell in column col equals text, or -1 when no
// row matches.
int Row_with(const TResultsGrid& grid, int col, const std::string& text) {
    for (int r = 1; r < grid.RowCount(); ++r)
        if (grid.Cell(col, r) == text) return r;
    return -1;
}

// A failing QVERIFY here returns from this helper only, but the failure is still recorded against
// the running test.
void Save_screenshot(QWidget& w, const char* file) {
    const QString dir = QStringLiteral(TELVANE_SCREENSHOT_DIR);
    // mkpath also succeeds when the folder already exists, so repeated screenshots do not fail.
    QVERIFY(QDir().mkpath(dir));
    const QString path = dir + QLatin1Char('/') + QString::fromLatin1(file);
    QVERIFY2(w.grab().save(path), qPrintable(path));
}

}  // namespace

// Each test builds its own window with Start, and init gives every test function and every data
// row a fresh temporary folder and key store. As a result, counts and keys never carry over from
// one row to the next.
class EncryptedFrameTest : public QObject {
    Q_OBJECT

  private:
    // Replaced in init; the previous folder is removed when its QTemporaryDir is destroyed.
    std::unique_ptr<QTemporaryDir> tmp_;
    std::shared_ptr<TMemoryKeyStore> secrets_;

    // The window with a country chosen and the keys typed into the edits.
    std::unique_ptr<TWindowUnderTest> Start(int country, const char* ak, const char* dk) {
        // The window works in this test's temporary folder and shares the test's in-memory key
        // store.
        auto t = std::make_unique<TWindowUnderTest>(tmp_->path(), secrets_);
        // The window is shown so that clicks reach its buttons and isVisible checks on its labels
        // can be true.
        t->w().show();
        auto* countries = t->find<TRichList>("asc_Protocol_countries");
        // The chosen row decides the protocol, and with it which frame format the window expects.
        countries->List()->setCurrentRow(country);
        // As the edits hand over what is typed (the AK edit is hidden for LU).
        t->c().le_GAK2Change(QString::fromLatin1(ak));
        t->c().le_GUEK2Change(QString::fromLatin1(dk));
        // Starting on the P1 frame page lets the tests see whether a parse moves the window to
        // pgDecryption.
        t->w().Pager()->setCurrentIndex(pgP1_frame);
        return t;
    }
    // setPlainText replaces all of Memo2, so each call parses only the latest text.
    static void Paste_and_parse(TWindowUnderTest& t, const QString& text) {
        t.find<QPlainTextEdit>("Memo2")->setPlainText(text);
        QTest::mouseClick(t.find<QPushButton>("Button_Parse_P1_frame"), Qt::LeftButton);
    }
    static QString Label(TWindowUnderTest& t, const char* name) {
        auto* l = t.find<QLabel>(name);
        // A missing label yields a readable marker instead of a null dereference, so comparisons
        // fail with the name shown.
        return l ? l->text() : QStringLiteral("<no label %1>").arg(QLatin1String(name));
    }
    QString Path(const char* name) const {
        return QDir(tmp_->path()).filePath(QString::fromLatin1(name));
    }

  private slots:
    // QTemporaryDir::isValid is false when the folder could not be created; everything after would
    // then write nowhere.
    void init() {
        tmp_ = std::make_unique<QTemporaryDir>();
        QVERIFY(tmp_->isValid());
        secrets_ = std::make_shared<TMemoryKeyStore>();
    }

    void a_pasted_frame_with_the_right_keys_is_decrypted_and_checked() {
        auto t = Start(kAT, kAk, kDk);
        QVERIFY(t->find<QPlainTextEdit>("Memo2")->placeholderText().contains(
            QStringLiteral("hexadecimal")));
        // As a user pastes it from a mail: lower case, in lines, blank lines between.
        QString text = Hex_lines(Telegram(QString::fromLatin1(kFrameFile))).toLower();
        // Each line break becomes a blank line followed by two spaces, so the parser must ignore
        // case, blank lines and indentation.
        text.replace(QStringLiteral("\n"), QStringLiteral("\n\n  "));
        Paste_and_parse(*t, text);

        const TResultsGrid& grid = t->c().Grid();
        // Column 4 names the row and column 1 holds its result; the decrypted telegram's checksum
        // passed.
        QCOMPARE(grid.Cell(1, Row_with(grid, 4, "CRC")), std::string("OK"));
        // Row 1 of column 2 holds the telegram's first line, which starts with a slash.
        QVERIFY(grid.Cell(2, 1).starts_with("/"));
        QCOMPARE(t->w().Pager()->currentIndex(), int(pgP1_frame));
        QVERIFY(Label(*t, "lbl_P1_frame_note").startsWith(QStringLiteral("Frame decrypted")));
        QCOMPARE(Label(*t, "lbl_Frame_state"), QStringLiteral("Decrypted"));
        QCOMPARE(Label(*t, "lbl_Frame_source"), QStringLiteral("pasted text"));
        QCOMPARE(Label(*t, "lbl_Frame_title"), QStringLiteral("53595354454D4944 (\"SYSTEMID\")"));
        // Shown in hexadecimal and in decimal: 0x10000001 = 268435456 + 1 = 268435457.
        QCOMPARE(Label(*t, "lbl_Frame_counter"), QStringLiteral("10000001 (268435457)"));
        // The length field sits in bytes 11 and 12 (see the "length out of range" row), so the 13
        // bytes up to it plus 498 give 511.
        QCOMPARE(Label(*t, "lbl_Frame_length"), QStringLiteral("511 bytes, length field 498"));
        QVERIFY(t->find<QLabel>("lbl_Frame_reason")->isHidden());
        QCOMPARE(Label(*t, "lbl_Frame_counts"),
                 QStringLiteral("1 decrypted, 0 failed since start-up"));
        // A telegram left in Memo2 is still checked as text.
        const QByteArray plain = Telegram(QStringLiteral("dsmr_parser__v5.txt"));
        // A plain telegram involves no encrypted frame, so the counts below stay the same.
        Paste_and_parse(*t, Memo_text_from_telegram(plain.toStdString()));
        QCOMPARE(grid.Cell(2, 1), std::string("/ISk5\\2MT382-1000"));
        QCOMPARE(Label(*t, "lbl_Frame_counts"),
                 QStringLiteral("1 decrypted, 0 failed since start-up"));
    }

    void a_luxmetering_frame_of_the_library_is_decrypted() {
        auto t = Start(kLU, kLuxKey, kLuxKey);
        const QByteArray telegram = Telegram(QStringLiteral("dsmr_parser__v5.txt"));
        // Only kLuxKey as DK reaches the encrypter here; the window must decrypt it with the
        // preset key given in Start.
        const QByteArray frame = Library_frame(true, kLuxKey, kLuxKey, telegram);
        QVERIFY(!frame.isEmpty());
        Paste_and_parse(*t, Hex_lines(frame));
        QCOMPARE(Label(*t, "lbl_Frame_state"), QStringLiteral("Decrypted"));
        const TResultsGrid& grid = t->c().Grid();
        QCOMPARE(grid.Cell(1, Row_with(grid, 4, "CRC")), std::string("OK"));
    }

    void a_frame_that_fails_shows_why_on_the_decryption_page_data() {
        QTest::addColumn<int>("country");
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QByteArray>("ak");
        QTest::addColumn<QByteArray>("dk");
        QTest::addColumn<QString>("reason");  // the beginning of its text
        QTest::addColumn<QString>("screenshot");
        const QByteArray test_frame = Telegram(QString::fromLatin1(kFrameFile));
        const QByteArray telegram = Telegram(QStringLiteral("dsmr_parser__v5.txt"));
        // Right AK, wrong DK: the tag check fails.
        QTest::newRow("wrong DK") << kAT << test_frame << QByteArray(kAk) << QByteArray(kOtherKey)
                                  << QStringLiteral("The tag does not match the given keys")
                                  << QString();
        QTest::newRow("keys swapped")
            << kAT << test_frame << QByteArray(kDk) << QByteArray(kAk)
            << QStringLiteral("It authenticates with the two keys swapped") << QString();
        // Encrypted with kDk but authenticated with kLux_public_spec_AK while the window is given
        // kAk; the reason names the key to enter instead. Only this row saves a screenshot.
        QTest::newRow("public Luxembourg AK")
            << kAT << Library_frame(false, kDk, kLux_public_spec_AK.data(), telegram)
            << QByteArray(kAk) << QByteArray(kDk)
            << QStringLiteral(
                   "It authenticates with the authentication key of the public Luxembourg P1 "
                   "specification, 00112233445566778899AABBCCDDEEFF, instead of the given one: "
                   "enter that key as AK")
            << QStringLiteral("window-decryption-failed.png");
        // The same mismatch with Luxmetering chosen: the window's AK is kLuxKey, and the frame is
        // still a Sagemcom-built one.
        QTest::newRow("public Luxembourg AK, Luxmetering chosen")
            << kLU << Library_frame(false, kOtherKey, kLux_public_spec_AK.data(), telegram)
            << QByteArray(kLuxKey) << QByteArray(kOtherKey)
            << QStringLiteral(
                   "It authenticates with the authentication key of the public "
                   "Luxembourg P1 specification")
            << QString();
        // 400 of the 511 bytes remain, so the reason gives both numbers.
        QTest::newRow("frame cut")
            << kAT << test_frame.left(400) << QByteArray(kAk) << QByteArray(kDk)
            << QStringLiteral("The frame is cut: 400 of the 511 bytes") << QString();
        // Bytes 11 and 12 are replaced with 0x10 0x00, a big-endian length of 4096, which lies
        // above the upper bound 4083.
        QTest::newRow("length out of range")
            << kAT << test_frame.left(11) + QByteArray("\x10\x00", 2) + test_frame.mid(13)
            << QByteArray(kAk) << QByteArray(kDk)
            << QStringLiteral("Its length field 4096 is out of range (17 to 4083)") << QString();
        // None of the bytes 01, 02, 03 is DB, so no frame start is found at all.
        QTest::newRow("no start byte")
            << kAT << QByteArray("\x01\x02\x03", 3) << QByteArray(kAk) << QByteArray(kDk)
            << QStringLiteral("No encrypted frame: none of the 3 bytes is the start byte DB")
            << QString();
    }
    void a_frame_that_fails_shows_why_on_the_decryption_page() {
        QFETCH(int, country);
        QFETCH(QByteArray, frame);
        QFETCH(QByteArray, ak);
        QFETCH(QByteArray, dk);
        QFETCH(QString, reason);
        QFETCH(QString, screenshot);
        QVERIFY(!frame.isEmpty());
        auto t = Start(country, ak.constData(), dk.constData());
        // Taken before parsing, so an unchanged count shows the failed frame added no rows to the
        // grid.
        const int rows = t->c().Grid().RowCount();
        Paste_and_parse(*t, Hex_lines(frame));

        // Nothing is checked; the page that says why comes to the front.
        QCOMPARE(t->c().Grid().RowCount(), rows);
        QCOMPARE(t->w().Pager()->currentIndex(), int(pgDecryption));
        QCOMPARE(Label(*t, "lbl_Frame_state"), QStringLiteral("Not decrypted"));
        const QString why = Label(*t, "lbl_Frame_reason");
        QVERIFY2(why.startsWith(reason), qPrintable(why));
        QVERIFY(t->find<QLabel>("lbl_Frame_reason")->isVisible());
        QCOMPARE(Label(*t, "lbl_Frame_counts"),
                 QStringLiteral("0 decrypted, 1 failed since start-up"));
        QVERIFY(Label(*t, "lbl_P1_frame_note").contains(QStringLiteral("not decrypted")));
        // The given keys appear in no text the window makes.
        for (QLabel* l : t->w().findChildren<QLabel*>()) {
            QVERIFY2(!l->text().contains(QLatin1String(dk)), qPrintable(l->objectName()));
            if (ak != QByteArray(kLuxKey))
                QVERIFY2(!l->text().contains(QLatin1String(ak)), qPrintable(l->objectName()));
        }
        // Only the rows that name a file save a screenshot.
        if (!screenshot.isEmpty()) Save_screenshot(t->w(), screenshot.toLatin1().constData());
    }

    void frames_from_a_link_fill_the_same_view_and_counts() {
        auto t = Start(kAT, kAk, kDk);
        const QByteArray frame = Telegram(QString::fromLatin1(kFrameFile));
        // Once the link is open, switching the slider allows reading, and the counts restart with
        // the "since reading started" wording.
        t->c().Link_opened();
        QTest::mouseClick(t->find<TSliderSwitch>("Slider_read_P1"), Qt::LeftButton);
        QVERIFY(t->c().Reading_P1_USB_allowed());
        QCOMPARE(Label(*t, "lbl_Frame_counts"),
                 QStringLiteral("0 decrypted, 0 failed since reading started"));

        Feed_in_chunks(t->c(), frame);
        // Received bytes are parsed in this timer handler, so the test calls it directly after
        // each feed.
        t->c().Timer2_parserTimer();
        QCOMPARE(Label(*t, "lbl_Frame_state"), QStringLiteral("Decrypted"));
        QCOMPARE(Label(*t, "lbl_Frame_source"), QStringLiteral("USB cable"));

        // The same frame damaged: its tag fails, and its counter is no
        // higher than that of the frame before.
        QByteArray damaged = frame;
        // Flipping the lowest bit of byte 40, past the 13 header bytes, breaks the tag. The system
        // title and counter stay those of the previous frame, so both reasons appear, one per
        // line.
        damaged[40] = static_cast<char>(damaged[40] ^ 0x01);
        Feed_in_chunks(t->c(), damaged);
        t->c().Timer2_parserTimer();
        QCOMPARE(Label(*t, "lbl_Frame_state"), QStringLiteral("Not decrypted"));
        QCOMPARE(Label(*t, "lbl_Frame_reason"),
                 QStringLiteral("The tag does not match the given keys (a wrong decryption key, a "
                                "wrong authentication key or a damaged frame)\n"
                                "The frame counter did not increase (frame 1 of this system title "
                                "had 10000001)"));
        // The earlier success and this failure are both counted.
        QCOMPARE(Label(*t, "lbl_Frame_counts"),
                 QStringLiteral("1 decrypted, 1 failed since reading started"));
    }

    void text_that_is_no_hexadecimal_frame_says_where_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("note");
        QTest::addColumn<int>("line");  // where the cursor is put; 0: left alone
        QTest::addColumn<int>("column");
        QTest::newRow("not hex") << QStringLiteral("DB 08 53 59\n53 54 x5 4D")
                                 << QStringLiteral(
                                        "Not a hexadecimal digit at line 2, column 7: 'x'")
                                 << 2 << 7;
        // 18 digit pairs before the space make 36 digits, and the trailing "1" makes 37.
        QTest::newRow("odd") << QStringLiteral("DB0853595354454D49448201003000000000 1")
                             << QStringLiteral("Odd number of hexadecimal digits (37)") << 0 << 0;
        QTest::newRow("empty") << QString() << QStringLiteral("No hexadecimal digits") << 0 << 0;
    }
    void text_that_is_no_hexadecimal_frame_says_where() {
        QFETCH(QString, text);
        QFETCH(QString, note);
        QFETCH(int, line);
        QFETCH(int, column);
        auto t = Start(kAT, kAk, kDk);
        Paste_and_parse(*t, text);
        QCOMPARE(Label(*t, "lbl_P1_frame_note"), note);
        QCOMPARE(t->w().Pager()->currentIndex(), int(pgP1_frame));
        QCOMPARE(Label(*t, "lbl_Frame_state"), QStringLiteral("No encrypted frame yet"));
        if (line > 0) {
            const QTextCursor cursor = t->find<QPlainTextEdit>("Memo2")->textCursor();
            QCOMPARE(cursor.block().blockNumber() + 1, line);
            // The selection start minus the block's start position is 0-based, so adding 1 gives
            // the column of the note.
            QCOMPARE(cursor.selectionStart() - cursor.block().position() + 1, column);
            // The selection covers exactly the offending character.
            QCOMPARE(cursor.selectedText(), QStringLiteral("x"));
        }
    }

    void keys_that_are_not_accepted_decrypt_nothing() {
        // "AAAA" is 4 digits instead of 32, so the DK is refused.
        auto t = Start(kAT, kAk, "AAAA");
        // Set up before the click so that the message the window shows is captured.
        auto answer = Answer_MD1(t->w());
        Paste_and_parse(*t, Hex_lines(Telegram(QString::fromLatin1(kFrameFile))));
        QVERIFY(answer->shown);
        QCOMPARE(answer->html, QString::fromLatin1(kKeysRefusedText));
        QCOMPARE(t->w().Pager()->currentIndex(), int(pgDecryption));
        // The page changes, but no decryption is attempted, so the state stays as it was at start.
        QCOMPARE(Label(*t, "lbl_Frame_state"), QStringLiteral("No encrypted frame yet"));
    }

    void a_frame_file_is_opened_with_the_button_data() {
        QTest::addColumn<QByteArray>("content");  // written to the file
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("screenshot");
        const QByteArray frame = Telegram(QString::fromLatin1(kFrameFile));
        QTest::newRow("binary") << frame << QStringLiteral("Decrypted")
                                << QStringLiteral("window-p1-frame-encrypted.png");
        // Hex_lines output with a trailing newline, as a text file would end.
        QTest::newRow("hexadecimal text") << Hex_lines(frame).toLatin1() + "\n"
                                          << QStringLiteral("Decrypted") << QString();
        // 300 bytes open as a frame that is cut, so the state is "Not decrypted".
        QTest::newRow("binary, cut")
            << frame.left(300) << QStringLiteral("Not decrypted") << QString();
    }
    void a_frame_file_is_opened_with_the_button() {
        QFETCH(QByteArray, content);
        QFETCH(QString, state);
        QFETCH(QString, screenshot);
        auto t = Start(kAT, kAk, kDk);
        const QString file = Path("frame.bin");
        QVERIFY(Write_file(file, content));
        // The chooser returns the prepared path, so no file dialog opens.
        t->w().Set_frame_file_chooser([file] { return file; });
        QTest::mouseClick(t->find<QPushButton>("Button_Open_frame_file"), Qt::LeftButton);
        QCOMPARE(Label(*t, "lbl_Frame_state"), state);
        QCOMPARE(Label(*t, "lbl_Frame_source"), QStringLiteral("file frame.bin"));
        // Memo2 shows the frame's digits, as "Parse P1 frame" reads them again.
        t->w().Pager()->setCurrentIndex(pgP1_frame);
        const QString memo2 = t->find<QPlainTextEdit>("Memo2")->toPlainText();
        // Only the hexadecimal text row starts with the characters "DB"; its content size counts
        // characters, so 511 is expected there. The binary rows expect their own size, for example
        // 300 for the cut one.
        QCOMPARE(Hex_text_to_bytes(memo2.toStdString()).bytes.size(),
                 static_cast<std::size_t>(content.startsWith("DB") ? 511 : content.size()));
        if (!screenshot.isEmpty()) Save_screenshot(t->w(), screenshot.toLatin1().constData());
    }

    void a_file_that_holds_no_frame_is_named_with_what_is_wrong_data() {
        QTest::addColumn<bool>("encrypted");
        QTest::addColumn<QString>("name");  // made by the test
        QTest::addColumn<QString>("note");
        QTest::newRow("missing") << true << QStringLiteral("missing.bin")
                                 << QStringLiteral("missing.bin: does not exist");
        QTest::newRow("empty") << true << QStringLiteral("empty.bin")
                               << QStringLiteral("empty.bin: is empty");
        QTest::newRow("directory") << true << QStringLiteral("folder")
                                   << QStringLiteral("folder: is a directory, not a file");
        // The system's reason follows the parenthesis, so only the prefix is compared.
        QTest::newRow("unreadable") << true << QStringLiteral("locked.bin")
                                    << QStringLiteral("locked.bin: cannot be read (");
        // 1048576 is 1 << 20; the file written for this row is one byte larger.
        QTest::newRow("too large") << true << QStringLiteral("large.bin")
                                   << QStringLiteral("large.bin: is larger than 1048576 bytes");
        QTest::newRow("typed text with a mistake")
            << true << QStringLiteral("frame.txt")
            << QStringLiteral("frame.txt: Not a hexadecimal digit at line 2, column 1: 'Z'");
        QTest::newRow("binary with a plain protocol")
            << false << QStringLiteral("frame.bin")
            << QStringLiteral("frame.bin: holds binary data, not the text of a telegram");
    }
    void a_file_that_holds_no_frame_is_named_with_what_is_wrong() {
        QFETCH(bool, encrypted);
        QFETCH(QString, name);
        QFETCH(QString, note);
        const QString path = QDir(tmp_->path()).filePath(name);
        // Each row's file is created according to its name; for "missing.bin" nothing is created.
        if (name == QLatin1String("empty.bin")) QVERIFY(Write_file(path, {}));
        if (name == QLatin1String("folder")) QVERIFY(QDir(tmp_->path()).mkdir(name));
        if (name == QLatin1String("large.bin"))
            QVERIFY(Write_file(path, QByteArray((1 << 20) + 1, '\xDB')));
        if (name == QLatin1String("frame.txt")) QVERIFY(Write_file(path, "DB 08\nZZ\n"));
        if (name == QLatin1String("frame.bin"))
            QVERIFY(Write_file(path, Telegram(QString::fromLatin1(kFrameFile))));
        if (name == QLatin1String("locked.bin")) {
            // Removing the read permission does not stop root, so the row cannot fail as intended.
            if (::geteuid() == 0) QSKIP("root reads any file");
            QVERIFY(Write_file(path, "DB"));
            // Leaves only write permission for the owner, so opening the file for reading fails.
            QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
        }
        // Row 0 stands for the plain protocol that the "binary with a plain protocol" row needs.
        auto t = Start(encrypted ? kAT : 0, kAk, kDk);
        // Called directly with the path, bypassing both the button and the chooser.
        t->c().Open_frame_file(path);
        QVERIFY2(Label(*t, "lbl_P1_frame_note").startsWith(note),
                 qPrintable(Label(*t, "lbl_P1_frame_note")));
        // A file that holds no frame leaves the frame state untouched.
        QCOMPARE(Label(*t, "lbl_Frame_state"), QStringLiteral("No encrypted frame yet"));
    }
};

// QTEST_MAIN creates the application object and runs every private slot of EncryptedFrameTest.
QTEST_MAIN(EncryptedFrameTest)
#include "encrypted_frame_test.moc"
