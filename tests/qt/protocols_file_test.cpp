// The protocol-choice file "protocols.bin": the default file, padding bytes
// written back as read, short and long files, and the restore of a choice.
#include "app/telvane/protocols_file.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "odd_file_support.h"

using namespace qt_test;

namespace {

QByteArray Read_all(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return "<unreadable>";
    return f.readAll();
}

bool Write_all(const QString& path, const QByteArray& data) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// One 8-byte record as the file holds it.
QByteArray Record(quint8 cc, QByteArray padding, qint32 ver) {
    QByteArray r;
    r += char(cc);
    r += padding;
    const auto v = static_cast<quint32>(ver);
    for (int k = 0; k < 4; ++k) r += char((v >> (8 * k)) & 0xFF);
    return r;
}

QByteArray Default_file() {
    QByteArray d;
    d += Record(0, QByteArray(3, '\0'), 2);
    d += Record(1, QByteArray(3, '\0'), 2);
    for (quint8 i = 2; i < 7; ++i) d += Record(i, QByteArray(3, '\0'), 0);
    for (int i = 7; i < 21; ++i) d += Record(0, QByteArray(3, '\0'), 0);
    return d;
}

}  // namespace

class ProtocolsFileTest : public QObject {
    Q_OBJECT

  private:
    QTemporaryDir m_dir;
    QString Path() const { return m_dir.filePath(QString::fromLatin1(kProtocols_file_name)); }

  private slots:
    void init() {
        QVERIFY(m_dir.isValid());
        QFile::remove(Path());
    }

    void missing_file_is_created_with_the_default_content() {
        TProtocolsFile p;
        QString error;
        QVERIFY2(p.Load(Path(), &error), qPrintable(error));
        QVERIFY(p.Created());
        QCOMPARE(Read_all(Path()), Default_file());
        QCOMPARE(Read_all(Path()).size(), 168);
        // NL and BE start on DSMR 5.0.2 and e-MUCS 1.5.
        QCOMPARE(p.Parsing_mode(NL), NL_DSMR502);
        QCOMPARE(p.Parsing_mode(BE), BE_DSMR50215);
        QCOMPARE(p.Parsing_mode(LU), LU_LUX_v1);
        const TDB_protocols db = Utils_make_DB_protocols();
        QCOMPARE(TProtocolsFile::Mode_name(db, p.Parsing_mode(BE)),
                 std::string_view("(BE) DSMR 5.0.2.1.5"));
    }

    // Choosing BE's second version changes only that record's version; the
    // padding bytes of every record, zero or not, go back as they were read.
    void padding_is_written_back_as_read() {
        QByteArray file = Default_file();
        file.replace(8, 8, Record(1, QByteArray("\x11\x22\x33", 3), 2));
        file.replace(5 * 8, 8, Record(5, QByteArray("\xff\x00\x7f", 3), 0));
        file.replace(20 * 8, 8, Record(0, QByteArray("abc"), -1));
        QVERIFY(Write_all(Path(), file));

        TProtocolsFile p;
        QString error;
        QVERIFY(p.Load(Path(), &error));
        QVERIFY(!p.Created());
        QCOMPARE(p.Record(20).VER, -1);
        p.Remember_version(BE, 1);
        QVERIFY2(p.Save(Path(), &error), qPrintable(error));

        QByteArray expected = file;
        expected.replace(8, 8, Record(1, QByteArray("\x11\x22\x33", 3), 1));
        QCOMPARE(Read_all(Path()), expected);
    }

    // Records a short file lacks keep the default content; a part record
    // counts as missing. A long file gives its first 21 records, and the
    // next save writes exactly 168 bytes.
    void short_and_long_files_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("saved");
        const QByteArray first_two =
            Record(0, QByteArray(3, '\0'), 1) + Record(1, QByteArray(3, '\x09'), 0);
        QTest::newRow("empty") << QByteArray() << Default_file();
        QTest::newRow("two records and a part")
            << first_two + Record(2, QByteArray(3, '\0'), 1).left(5)
            << first_two + Default_file().mid(16);
        QByteArray longer = Default_file();
        longer.replace(0, 8, Record(0, QByteArray(3, '\0'), 0));
        QTest::newRow("longer") << longer + QByteArray(32, '\x55') << longer;
    }
    void short_and_long_files() {
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, saved);
        QVERIFY(Write_all(Path(), content));
        TProtocolsFile p;
        QString error;
        QVERIFY(p.Load(Path(), &error));
        QVERIFY(p.Save(Path(), &error));
        QCOMPARE(Read_all(Path()), saved);
    }

    // The restore hands the lists only what they hold, whatever a hand-edited
    // file says; the record itself stays as read.
    void restore_keeps_to_the_catalogue_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<int>("cc");
        QTest::addColumn<int>("ver");
        QTest::addColumn<int>("mode");
        QTest::newRow("BE second")
            << 1 << Record(1, QByteArray(3, '\0'), 1) << int(BE) << 1 << BE_DSMR50214;
        QTest::newRow("AT second")
            << 3 << Record(3, QByteArray(3, '\0'), 1) << int(AT) << 1 << AT_DSMR5_v2;
        QTest::newRow("BE fourth")
            << 1 << Record(1, QByteArray(3, '\0'), 3) << int(BE) << 3 << BE_DSMR50217;
        QTest::newRow("BE version beyond the list")
            << 1 << Record(1, QByteArray(3, '\0'), 4) << int(BE) << 0 << BE_DSMR50213;
        QTest::newRow("version beyond the list")
            << 2 << Record(2, QByteArray(3, '\0'), 2) << int(LU) << 0 << LU_LUX_v1;
        QTest::newRow("negative version")
            << 0 << Record(0, QByteArray(3, '\0'), -3) << int(NL) << 0 << NL_DSMR407;
        QTest::newRow("unknown country code")
            << 4 << Record(9, QByteArray(3, '\0'), 1) << int(SE) << 1 << SE_DSMR5_v2;
    }
    void restore_keeps_to_the_catalogue() {
        QFETCH(int, index);
        QFETCH(QByteArray, record);
        QFETCH(int, cc);
        QFETCH(int, ver);
        QFETCH(int, mode);
        QByteArray file = Default_file();
        file.replace(index * 8, 8, record);
        QVERIFY(Write_all(Path(), file));
        TProtocolsFile p;
        QString error;
        QVERIFY(p.Load(Path(), &error));
        const TProtocol_restore r = p.Restore(index);
        QCOMPARE(int(r.CC), cc);
        QCOMPARE(r.VER, ver);
        QCOMPARE(r.Mode, mode);
        QVERIFY(p.Save(Path(), &error));
        QCOMPARE(Read_all(Path()), file);
    }

    // e-MUCS 1.7.1, the fourth Belgian version, is written as version 3 and
    // read back as e-MUCS 1.7.1; the other records stay the default ones.
    void belgian_version_3_goes_round() {
        TProtocolsFile p;
        QString error;
        QVERIFY(p.Load(Path(), &error));
        p.Remember_version(BE, 3);
        QVERIFY2(p.Save(Path(), &error), qPrintable(error));
        QByteArray expected = Default_file();
        expected.replace(8, 8, Record(1, QByteArray(3, '\0'), 3));
        QCOMPARE(Read_all(Path()), expected);

        TProtocolsFile again;
        QVERIFY(again.Load(Path(), &error));
        QCOMPARE(again.Parsing_mode(BE), BE_DSMR50217);
        QCOMPARE(again.Parsing_mode(NL), NL_DSMR502);
        QCOMPARE(TProtocolsFile::Mode_name(Utils_make_DB_protocols(), again.Parsing_mode(BE)),
                 std::string_view("(BE) DSMR 5.0.2.1.7.1"));
    }

    void file_that_cannot_be_created_is_an_error() {
        TProtocolsFile p;
        QString error;
        const QString path = m_dir.filePath(QStringLiteral("no-such-folder/protocols.bin"));
        QVERIFY(!p.Load(path, &error));
        QVERIFY2(error.contains(path), qPrintable(error));
        QCOMPARE(p.Table(), Default_protocols_table());
        QVERIFY(!p.Unreadable());  // nothing there to protect
    }

    // Something of the file's name that cannot be read as a file: the table
    // is the default one, the load says so, and nothing is written in its
    // place (a pipe without a writer does not hold the load up).
    void what_is_not_a_readable_file_is_left_alone_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("left");
        QTest::newRow("folder") << int(TOddFile::Folder) << QStringLiteral("folder");
        QTest::newRow("named pipe") << int(TOddFile::Fifo) << QStringLiteral("fifo");
        QTest::newRow("no read permission")
            << int(TOddFile::No_read_permission) << QStringLiteral("file");
    }
    void what_is_not_a_readable_file_is_left_alone() {
        QFETCH(int, kind);
        QFETCH(QString, left);
        QTemporaryDir dir;
        const QString path = dir.filePath(QString::fromLatin1(kProtocols_file_name));
        const QString skip = Make_odd_file(path, TOddFile(kind));
        if (!skip.isEmpty()) QSKIP(qPrintable(skip));
        TProtocolsFile p;
        p.Table()[NL].VER = 0;
        QString error;
        QVERIFY(!p.Load(path, &error));
        QVERIFY2(error.contains(path), qPrintable(error));
        QVERIFY(p.Unreadable());
        QVERIFY(!p.Created());
        QCOMPARE(p.Table(), Default_protocols_table());
        QCOMPARE(Kind_of(path), left);
    }
};

QTEST_MAIN(ProtocolsFileTest)
#include "protocols_file_test.moc"
