// Where the window program finds its shipped files in the build folder and
// when installed, and the working directory of --user-data.
#include "app/telvane/program_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Checks where Shipped_file_path finds a shipped file, given the program's folder, and which
// folder User_data_dir gives with and without XDG_DATA_HOME set.
class ProgramFilesTest : public QObject {
    Q_OBJECT

  private:
    // A single folder is shared by every test row; init empties it before each one.
    QTemporaryDir m_dir;

    // Creates an empty file at the relative path, making its folders first.
    void Touch(const QString& relative) {
        const QString path = m_dir.filePath(relative);
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }

  private slots:
    void init() {
        QVERIFY(m_dir.isValid());
        // removeRecursively deletes the folder itself too, and mkpath then rebuilds it, so each
        // row starts with only prefix/bin.
        QVERIFY(QDir(m_dir.path()).removeRecursively());
        QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("prefix/bin"))));
    }

    void shipped_file_is_found_beside_the_program_or_under_share_data() {
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QString>("expected");
        const QString beside = QStringLiteral("prefix/bin/key_presets.ini");
        const QString share = QStringLiteral("prefix/share/telvane/key_presets.ini");
        QTest::newRow("build folder") << QStringList{beside} << beside;
        QTest::newRow("installed") << QStringList{share} << share;
        QTest::newRow("both: the one beside") << QStringList{beside, share} << beside;
        // With neither file present, the share path is still returned, not an empty string.
        QTest::newRow("neither: the installed place") << QStringList{} << share;
    }
    void shipped_file_is_found_beside_the_program_or_under_share() {
        QFETCH(QStringList, present);
        QFETCH(QString, expected);
        for (const QString& file : present) Touch(file);
        // The program folder is prefix/bin, so the installed place prefix/share/telvane sits
        // beside it, under the same prefix.
        QCOMPARE(Shipped_file_path(m_dir.filePath(QStringLiteral("prefix/bin")),
                                   QStringLiteral("key_presets.ini")),
                 m_dir.filePath(expected));
    }

    void user_data_dir_follows_xdg_data_home() {
        const QByteArray saved = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("data"))));
        const QString with_xdg = User_data_dir();
        qunsetenv("XDG_DATA_HOME");
        const QString without = User_data_dir();
        // isNull tells a variable that was unset apart from one set to an empty value, so the
        // earlier state is put back before the comparisons run.
        if (saved.isNull()) {
            qunsetenv("XDG_DATA_HOME");
        } else {
            qputenv("XDG_DATA_HOME", saved);
        }
        QCOMPARE(with_xdg, m_dir.filePath(QStringLiteral("data/telvane")));
        QCOMPARE(without, QDir::home().filePath(QStringLiteral(".local/share/telvane")));
    }
};

// No GUI application is created because only paths and environment variables are tested.
QTEST_GUILESS_MAIN(ProgramFilesTest)
#include "program_files_test.moc"
