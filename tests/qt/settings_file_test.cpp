// The settings file "KVQ_config.ini": byte-for-byte round trips in each
// encoding, lookups, the program's settings with their defaults, and saves
// that never leave a half-written file.
#include "app/telvane/settings_file.h"

#include <sys/resource.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>

#include "odd_file_support.h"

using namespace qt_test;

namespace {

// Reads the whole file, or returns a marker text when it cannot be opened, so a failed read shows
// up as a mismatch instead of matching an expected empty file.
QByteArray Read_all(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return "<unreadable>";
    return f.readAll();
}

// True only when the file opens and every byte is written; QFile's WriteOnly truncates, so rows
// that reuse one path never see the previous row's tail.
bool Write_all(const QString& path, const QByteArray& data) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// Writes each UTF-16 code unit as two bytes, low byte first when little_endian; for example 'é'
// (0x00E9) becomes E9 00 little-endian and 00 E9 big-endian. No byte order mark is added, so
// callers put it in front themselves.
QByteArray Utf16(const QString& text, bool little_endian) {
    QByteArray out;
    for (QChar c : text) {
        const auto u = c.unicode();
        const char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
        out += little_endian ? QByteArray{&lo, 1} + QByteArray{&hi, 1}
                             : QByteArray{&hi, 1} + QByteArray{&lo, 1};
    }
    return out;
}

}  // namespace

// Every case works in the one temporary directory m_dir and reuses file names across rows, so each
// case writes its own input before loading it.
class SettingsFileTest : public QObject {
    Q_OBJECT

  private:
    QTemporaryDir m_dir;
    QString Path(const QString& name) const { return m_dir.filePath(name); }

  private slots:
    // All cases except those that make their own folder write into m_dir, so a directory that
    // could not be made stops the run here.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // A file that uses CR LF throughout comes back byte for byte, unknown
    // lines and odd bytes included, in the encoding it was read in.
    void round_trip_is_byte_for_byte_data() {
        // Each row gives the exact file bytes and the encoding Load is expected to detect from
        // them.
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("encoding");
        // The text mixes a non-ASCII letter, a comment line, an empty line, a line without '=' and
        // a value that itself holds '=' signs; any of these that the loader rewrote would break
        // the byte comparison.
        const QString text = QStringLiteral(
            "Colour=bl\u00e9u\r\nStart_maximized=0\r\n; not a setting\r\n\r\nno equals sign\r\n"
            "Last_used_protocol_number=3\r\nUser_GAK==x=\r\n");
        // Raw bytes outside the text are appended to the Latin-1 row and must come back unchanged.
        QTest::newRow("latin1") << (text.toLatin1() + "Raw=\xff\x80\x01\r\n")
                                << int(TSettingsEncoding::Latin1);
        // After the UTF-8 mark, this line holds bytes that are not valid UTF-8 (0xC3 must be
        // followed by a continuation byte and 0x28 is not one), and they still have to survive the
        // round trip.
        QTest::newRow("utf8 bom") << (QByteArray("\xEF\xBB\xBF") + text.toUtf8() +
                                      "Broken=\xC3\x28\xFF\r\n")
                                  << int(TSettingsEncoding::Utf8_bom);
        QTest::newRow("utf16le bom")
            << (QByteArray("\xFF\xFE") + Utf16(text, true)) << int(TSettingsEncoding::Utf16le_bom);
        QTest::newRow("utf16be bom")
            << (QByteArray("\xFE\xFF") + Utf16(text, false)) << int(TSettingsEncoding::Utf16be_bom);
        // An empty file without a mark is reported as Latin1; a file that is only the UTF-8 mark
        // must keep that mark when saved.
        QTest::newRow("empty") << QByteArray() << int(TSettingsEncoding::Latin1);
        QTest::newRow("bom only") << QByteArray("\xEF\xBB\xBF") << int(TSettingsEncoding::Utf8_bom);
    }
    // Saves to a second path, so a match cannot come from the input file simply being left
    // untouched.
    void round_trip_is_byte_for_byte() {
        QFETCH(QByteArray, content);
        QFETCH(int, encoding);
        const QString in = Path(QStringLiteral("round_in.ini"));
        const QString out = Path(QStringLiteral("round_out.ini"));
        QVERIFY(Write_all(in, content));
        TSettingsFile s;
        QString error;
        QVERIFY2(s.Load(in, &error), qPrintable(error));
        // The encoding is compared as an int because the data column holds the enum as an int.
        QCOMPARE(int(s.Encoding()), encoding);
        QVERIFY2(s.Save(out, &error), qPrintable(error));
        QCOMPARE(Read_all(out), content);
    }

    // Setting a value rewrites only that line, in the file's encoding; a new
    // name is appended at the end.
    void set_value_changes_only_its_line_data() {
        // An empty mark means Latin-1; the UTF-16 row also needs the flag, because its text bytes
        // are built differently.
        QTest::addColumn<QByteArray>("bom");
        QTest::addColumn<bool>("utf16le");
        QTest::newRow("latin1") << QByteArray() << false;
        QTest::newRow("utf8 bom") << QByteArray("\xEF\xBB\xBF") << false;
        QTest::newRow("utf16le bom") << QByteArray("\xFF\xFE") << true;
    }
    void set_value_changes_only_its_line() {
        QFETCH(QByteArray, bom);
        QFETCH(bool, utf16le);
        // Builds the expected bytes in the row's encoding: UTF-16 LE for that row, Latin-1 when
        // there is no mark, UTF-8 otherwise.
        auto encode = [&](const QString& t) {
            if (utf16le) return Utf16(t, true);
            return bom.isEmpty() ? t.toLatin1() : t.toUtf8();
        };
        const QString path = Path(QStringLiteral("set.ini"));
        // The name is written in a different letter case. The expected output keeps that spelling
        // and changes only the number, so the setter finds the line without regard to case and
        // replaces just its value.
        QVERIFY(Write_all(
            path, bom + encode(QStringLiteral(
                            "Colour=gr\u00fcn\r\nlast_USED_protocol_NUMBER=4\r\nX=1\r\n"))));
        TSettingsFile s;
        QString error;
        QVERIFY(s.Load(path, &error));
        s.Set_last_used_protocol_number(1);
        // The value holds CR LF. The expected line "New_setting=ab" shows that line breaks are
        // dropped from a value, so it cannot split into two lines.
        s.Set_value(QStringLiteral("New_setting"), QStringLiteral("a\r\nb"));
        QVERIFY(s.Save(path, &error));
        // Colour keeps its non-ASCII letter in the same encoding, and the new setting is appended
        // last with CR LF.
        QCOMPARE(Read_all(path),
                 bom + encode(QStringLiteral("Colour=gr\u00fcn\r\nlast_USED_protocol_NUMBER=1\r\n"
                                             "X=1\r\nNew_setting=ab\r\n")));
    }

    // Lines end at CR LF, LF or CR and keep the line break they were read
    // with; bytes that make no whole line (a last line without a break, the
    // odd last byte of a UTF-16 file) come back as they were. Only the value
    // set differs, and a line added after an unbroken last line brings the
    // CR LF that separates them.
    void line_breaks_and_partial_lines_stay_as_read_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QByteArray>("after_set");  // with Last_used_protocol_number=1
        // Breaks here are LF, CR, CR LF and a lone LF that makes an empty line, and "D=4" ends
        // without a break: five lines. Because D=4 has no break, the appended setting is preceded
        // by the CR LF that separates them.
        QTest::newRow("lone LF and CR, no last break")
            << QByteArray("A=1\nB=2\rC=3\r\n\nD=4") << QStringList{"A=1", "B=2", "C=3", "", "D=4"}
            << QByteArray("A=1\nB=2\rC=3\r\n\nD=4\r\nLast_used_protocol_number=1\r\n");
        // The rewritten line keeps its LF, and the final "X=1" keeps its lone CR.
        QTest::newRow("set value on an LF line")
            << QByteArray("Last_used_protocol_number=4\nX=1\r")
            << QStringList{"Last_used_protocol_number=4", "X=1"}
            << QByteArray("Last_used_protocol_number=1\nX=1\r");
        // CR CR LF is read as a line ended by CR followed by an empty line ended by CR LF, not as
        // a single break.
        QTest::newRow("CR CR LF") << QByteArray("A=1\r\r\n") << QStringList{"A=1", ""}
                                  << QByteArray("A=1\r\r\nLast_used_protocol_number=1\r\n");
        // UTF-16 LE text whose last line has no break, for the rows that add one stray byte.
        const QByteArray le =
            "\xFF\xFE" + Utf16(QStringLiteral("A=1\r\nLast_used_protocol_number=4"), true);
        // The single byte 0x41 cannot form a code unit, so it stays at the very end. The setting
        // already exists, so it is changed in place and no break is added before that byte.
        QTest::newRow("utf16le odd last byte")
            << (le + "\x41") << QStringList{"A=1", "Last_used_protocol_number=4"}
            << ("\xFF\xFE" + Utf16(QStringLiteral("A=1\r\nLast_used_protocol_number=1"), true) +
                "\x41");
        // UTF-16 BE text with lone LF breaks. The appended line goes before the trailing zero byte
        // and brings its own CR LF, since "B=2" already ends with a break.
        const QByteArray be = "\xFE\xFF" + Utf16(QStringLiteral("A=1\nB=2\n"), false);
        QTest::newRow("utf16be lone LF, odd last byte")
            << (be + QByteArray(1, '\0')) << QStringList{"A=1", "B=2"}
            << (be + Utf16(QStringLiteral("Last_used_protocol_number=1\r\n"), false) +
                QByteArray(1, '\0'));
        // A mark plus one stray byte yields no lines at all; the appended line is placed between
        // the mark and that byte.
        QTest::newRow("utf16le odd byte only")
            << QByteArray("\xFF\xFE\x0A") << QStringList{}
            << QByteArray("\xFF\xFE") +
                   Utf16(QStringLiteral("Last_used_protocol_number=1\r\n"), true) + "\x0A";
    }
    // Checks the parsed lines, then that a save with no change gives the input back exactly, then
    // that setting one value changes only what after_set shows.
    void line_breaks_and_partial_lines_stay_as_read() {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, lines);
        QFETCH(QByteArray, after_set);
        const QString path = Path(QStringLiteral("breaks.ini"));
        QVERIFY(Write_all(path, content));
        TSettingsFile s;
        QString error;
        QVERIFY2(s.Load(path, &error), qPrintable(error));
        QCOMPARE(s.Lines(), lines);
        QVERIFY(s.Save(path, &error));
        QCOMPARE(Read_all(path), content);
        s.Set_last_used_protocol_number(1);
        QVERIFY(s.Save(path, &error));
        QCOMPARE(Read_all(path), after_set);
    }

    void lookup_ignores_letter_case_and_takes_the_first_line() {
        const QString path = Path(QStringLiteral("lookup.ini"));
        // Holds a name in other letter case, a line without '=', two names that differ only in
        // case, and an empty value.
        QVERIFY(
            Write_all(path, "start_MAXIMIZED=0\r\nNoValue\r\nA=first\r\na=second\r\nEmpty=\r\n"));
        TSettingsFile s;
        QString error;
        QVERIFY(s.Load(path, &error));
        // Value returns the text after the first '=', an empty string for "Empty=", and nothing
        // for a line without '=' or for an empty name.
        QCOMPARE(s.Value(QStringLiteral("Start_maximized")),
                 std::optional<QString>(QStringLiteral("0")));
        QCOMPARE(s.Value(QStringLiteral("a")), std::optional<QString>(QStringLiteral("first")));
        QCOMPARE(s.Value(QStringLiteral("EMPTY")), std::optional<QString>(QString()));
        QVERIFY(!s.Value(QStringLiteral("NoValue")).has_value());
        QVERIFY(!s.Value(QString()).has_value());
        QVERIFY(!s.Start_maximized());

        // Removing "A" also drops "a=second", as the later Value and Lines checks show, so Remove
        // takes every line with that name whatever its case.
        s.Remove(QStringLiteral("A"));
        QVERIFY(!s.Value(QStringLiteral("a")).has_value());
        QCOMPARE(s.Lines(), QStringList({"start_MAXIMIZED=0", "NoValue", "Empty="}));
    }

    // The program's settings, read as the settings table gives them.
    void program_settings_data() {
        // Each row gives the file bytes and the values the three getters should return.
        QTest::addColumn<QByteArray>("content");  // "-" for no file at all
        QTest::addColumn<bool>("maximized");
        QTest::addColumn<int>("protocol");
        QTest::addColumn<bool>("remember");
        // Without a file the window is not maximized; with a file that lacks Start_maximized it
        // is, so the default depends on whether the file existed.
        QTest::newRow("no file") << QByteArray("-") << false << 0 << false;
        QTest::newRow("only protocol")
            << QByteArray("Last_used_protocol_number=1\r\n") << true << 1 << false;
        QTest::newRow("normal window")
            << QByteArray("Start_maximized=0\r\n") << false << 0 << false;
        // Any value other than "0" maximizes, the empty value included.
        QTest::newRow("maximized by any text")
            << QByteArray("Start_maximized=no\r\n") << true << 0 << false;
        QTest::newRow("empty value maximizes")
            << QByteArray("Start_maximized=\r\n") << true << 0 << false;
        // 6 is the highest number kept; 7, negative numbers and text that is not a number all fall
        // back to 0.
        QTest::newRow("last country")
            << QByteArray("Last_used_protocol_number=6\r\n") << true << 6 << false;
        QTest::newRow("beyond the countries")
            << QByteArray("Last_used_protocol_number=7\r\n") << true << 0 << false;
        QTest::newRow("negative") << QByteArray("Last_used_protocol_number=-1\r\n") << true << 0
                                  << false;
        QTest::newRow("not a number")
            << QByteArray("Last_used_protocol_number=2a\r\n") << true << 0 << false;
        QTest::newRow("hex as StrToInt reads it")
            << QByteArray("Last_used_protocol_number=$5\r\n") << true << 5 << false;
        // Only the exact value "1" turns Remember_user_keys on; "2" and "yes" leave it off.
        QTest::newRow("remember") << QByteArray("Remember_user_keys=1\r\n") << true << 0 << true;
        QTest::newRow("remember 2 is false")
            << QByteArray("Remember_user_keys=2\r\n") << true << 0 << false;
        QTest::newRow("remember yes is false")
            << QByteArray("Remember_user_keys=yes\r\n") << true << 0 << false;
    }
    void program_settings() {
        QFETCH(QByteArray, content);
        QFETCH(bool, maximized);
        QFETCH(int, protocol);
        QFETCH(bool, remember);
        const QString path = Path(QStringLiteral("program.ini"));
        // Every row uses program.ini, so the previous row's file is removed first and the "no
        // file" row really has none.
        QFile::remove(path);
        if (content != "-") QVERIFY(Write_all(path, content));
        TSettingsFile s;
        QString error;
        QVERIFY(s.Load(path, &error));
        // Existed tells whether a file was at the path when it was loaded.
        QCOMPARE(s.Existed(), content != "-");
        QCOMPARE(s.Start_maximized(), maximized);
        QCOMPARE(s.Last_used_protocol_number(), protocol);
        QCOMPARE(s.Remember_user_keys(), remember);
        QVERIFY(s.Update_URL().isEmpty());  // no built-in address
    }

    // First start: the file is created with the single line the program writes.
    void new_file_holds_what_the_program_sets() {
        const QString path = Path(QStringLiteral("new.ini"));
        QFile::remove(path);
        TSettingsFile s;
        QString error;
        // Loading a path where there is no file succeeds and starts with no lines.
        QVERIFY(s.Load(path, &error));
        s.Set_last_used_protocol_number(0);
        QVERIFY(s.Save(path, &error));
        // The new file has no mark, a single line ending in CR LF, and nothing else.
        QCOMPARE(Read_all(path), QByteArray("Last_used_protocol_number=0\r\n"));

        // The flag is stored as "1" or "0"; these two changes are never saved, so they are checked
        // through Value only.
        s.Set_remember_user_keys(true);
        QCOMPARE(s.Value(QStringLiteral("Remember_user_keys")), std::optional<QString>("1"));
        s.Set_remember_user_keys(false);
        QCOMPARE(s.Value(QStringLiteral("Remember_user_keys")), std::optional<QString>("0"));
    }

    void update_url_is_read_trimmed() {
        const QString path = Path(QStringLiteral("url.ini"));
        // The name is written in lower case and the value has a space on each side; the getter
        // still finds it and returns the address without those spaces.
        QVERIFY(Write_all(path, "update_url= https://example.org/telvane/update.txt \r\n"));
        TSettingsFile s;
        QString error;
        QVERIFY(s.Load(path, &error));
        QCOMPARE(s.Update_URL(), QStringLiteral("https://example.org/telvane/update.txt"));
    }

    // Only a regular file is opened: a pipe without a writer does not hold
    // the load up, and nothing that is not a file is taken for an empty one.
    void what_is_not_a_readable_file_is_an_error_data() {
        QTest::addColumn<int>("kind");
        QTest::newRow("folder") << int(TOddFile::Folder);
        QTest::newRow("named pipe") << int(TOddFile::Fifo);
        QTest::newRow("no read permission") << int(TOddFile::No_read_permission);
    }
    void what_is_not_a_readable_file_is_an_error() {
        QFETCH(int, kind);
        QTemporaryDir dir;
        // A fresh directory for each row, with the file under the program's own file name.
        const QString path = dir.filePath(QString::fromLatin1(kSettings_file_name));
        // Make_odd_file returns a non-empty reason when this kind of entry cannot be made here,
        // and the row is then skipped.
        const QString skip = Make_odd_file(path, TOddFile(kind));
        if (!skip.isEmpty()) QSKIP(qPrintable(skip));
        TSettingsFile s;
        QString error;
        // Loading fails with an error that names the path, and no state is left behind: Existed
        // stays false and there are no lines.
        QVERIFY(!s.Load(path, &error));
        QVERIFY2(error.contains(path), qPrintable(error));
        QVERIFY(!s.Existed());
        QVERIFY(s.Lines().isEmpty());
    }

    // A folder the program may not write to: the save fails with a text
    // that names the file, and the old file stays as it was.
    void save_into_an_unwritable_folder_keeps_the_old_file() {
        // A directory of its own, because its permissions are changed below.
        QTemporaryDir dir;
        const QString path = dir.filePath(QString::fromLatin1(kSettings_file_name));
        const QByteArray old = "Colour=blue\r\nLast_used_protocol_number=2\r\n";
        QVERIFY(Write_all(path, old));
        TSettingsFile s;
        QString error;
        QVERIFY(s.Load(path, &error));
        // A pending change, so the save has new content to write.
        s.Set_last_used_protocol_number(5);

        // Only read and execute remain on the folder. The file itself stays writable and only
        // creating entries is blocked, so the expected failure shows that Save does not simply
        // overwrite the file in place.
        QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
        bool immutable = false;
        if (::geteuid() == 0) {
            // Permissions do not stop root; an immutable folder does.
            immutable = QProcess::execute(QStringLiteral("chattr"), {"+i", dir.path()}) == 0;
        }
        // Runs on every way out of the case, a skip or a failed check included. It lifts the
        // immutable flag first, because the permissions of an immutable folder cannot be changed,
        // so that the temporary directory can then be deleted.
        const auto restore = qScopeGuard([&] {
            if (immutable) QProcess::execute(QStringLiteral("chattr"), {"-i", dir.path()});
            QFile::setPermissions(dir.path(),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        });
        // If a new file can still be created, nothing here blocks writing for this user, and the
        // case is skipped.
        QFile probe(dir.filePath(QStringLiteral("probe")));
        if (probe.open(QIODevice::WriteOnly)) QSKIP("this user can write into any folder here");

        QVERIFY(!s.Save(path, &error));
        QVERIFY2(error.contains(QString::fromLatin1(kSettings_file_name)), qPrintable(error));
        QCOMPARE(Read_all(path), old);
    }

    // A disk that fills up while the new file is written: the old file stays
    // whole and no temporary file is left behind.
    void save_on_a_full_disk_keeps_the_old_file() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QString::fromLatin1(kSettings_file_name));
        const QByteArray old = "Colour=blue\r\n";
        QVERIFY(Write_all(path, old));
        TSettingsFile s;
        QString error;
        QVERIFY(s.Load(path, &error));
        // A 100000-character value makes the new content far larger than the 4096-byte limit set
        // below.
        s.Set_value(QStringLiteral("Long"), QString(100000, u'x'));

        // Files of this process may grow to 4 KiB only: writes beyond fail
        // as on a full disk.
        rlimit saved{};
        // The current limit is kept so it can be put back right after the save.
        QVERIFY(::getrlimit(RLIMIT_FSIZE, &saved) == 0);
        // Writing past the limit normally sends SIGXFSZ, which ends the process; with it ignored,
        // the write fails instead, as on a full disk.
        const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        small.rlim_cur = 4096;
        QVERIFY(::setrlimit(RLIMIT_FSIZE, &small) == 0);
        // No check can return between lowering the limit and restoring it, so the limit and the
        // signal handler are always put back.
        const bool saved_ok = s.Save(path, &error);
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, old_handler);

        QVERIFY(!saved_ok);
        QVERIFY2(error.contains(QString::fromLatin1(kSettings_file_name)), qPrintable(error));
        QCOMPARE(Read_all(path), old);
        // Only the settings file remains in the folder, so no temporary file was left behind.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QString::fromLatin1(kSettings_file_name)});
    }
};

QTEST_MAIN(SettingsFileTest)
#include "settings_file_test.moc"
