// The keys in a real Secret Service (gnome-keyring in a private D-Bus session,
// started by with-keyring.sh), and the start-up and shutdown rules for the
// key lines of the settings file.
//
// One program, three surroundings, named by TELVANE_KEYRING_STATE:
//   yes   an unlocked login keyring: keys round-trip, key lines move into it;
//   no    a Secret Service without a login keyring: writes fail and reads say
//         "no entry", which must not pass for an empty storage;
//   none  no D-Bus session at all (set up here);
//   silent a session bus that takes the connection and never answers (set up
//         here): every wait ends at the timeout, and the storage then counts
//         as unavailable.
// In the last two the settings' key lines stay as they were and a key
// entered in this run is used for this run only.
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QtTest>

#include "app/telvane/key_storage.h"
#include "app/telvane/settings_file.h"

namespace {

// Test keys (not real ones): 32 hexadecimal digits each.
const QString kStored_AK = QStringLiteral("0A1B2C3D4E5F60718293A4B5C6D7E8F9");
const QString kLine_AK = QStringLiteral("11111111111111111111111111111111");
const QString kLine_DK = QStringLiteral("22222222222222222222222222222222");
const QString kNew_AK = QStringLiteral("3C3C3C3C3C3C3C3C3C3C3C3C3C3C3C3C");

const QString kService = QStringLiteral("telvane-test");

QByteArray Read_all(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return "<unreadable>";
    return f.readAll();
}

bool Write_all(const QString& path, const QByteArray& data) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

}  // namespace

class KeyStorageKeyringTest : public QObject {
    Q_OBJECT

  private:
    bool m_reachable = false;  // an unlocked keyring that keeps keys
    int m_timeout_ms = 5000;
    QTemporaryDir m_dir;
    QString m_state;
    QLocalServer m_silent_bus;
    QList<QLocalSocket*> m_silent_clients;

    QString Settings_path() const {
        return m_dir.filePath(QString::fromLatin1(kSettings_file_name));
    }

  private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        m_state = qEnvironmentVariable("TELVANE_KEYRING_STATE");
        if (m_state == QStringLiteral("none")) {
            // No session bus: an address where none listens, no X11 to start
            // one, no runtime folder holding a user bus.
            qputenv("DBUS_SESSION_BUS_ADDRESS",
                    ("unix:path=" + m_dir.filePath(QStringLiteral("no-bus"))).toLocal8Bit());
            qputenv("XDG_RUNTIME_DIR", m_dir.path().toLocal8Bit());
            qunsetenv("DISPLAY");
            qunsetenv("WAYLAND_DISPLAY");
        } else if (m_state == QStringLiteral("silent")) {
            const QString path = m_dir.filePath(QStringLiteral("silent-bus"));
            QVERIFY(m_silent_bus.listen(path));
            connect(&m_silent_bus, &QLocalServer::newConnection, this, [this] {
                while (QLocalSocket* s = m_silent_bus.nextPendingConnection())
                    m_silent_clients << s;
            });
            qputenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + path).toLocal8Bit());
            qputenv("XDG_RUNTIME_DIR", m_dir.path().toLocal8Bit());
            qunsetenv("DISPLAY");
            qunsetenv("WAYLAND_DISPLAY");
            m_timeout_ms = 300;
        } else if (m_state != QStringLiteral("yes") && m_state != QStringLiteral("no")) {
            QFAIL("run this test through tests/qt/with-keyring.sh, never against a user's keyring");
        }
        m_reachable = m_state == QStringLiteral("yes");
    }

    void init() {
        if (!m_reachable) return;
        TKeyStorage store(kService, m_timeout_ms);
        QString error;
        QVERIFY2(store.Remove(QString::fromLatin1(kKey_name_AK), &error), qPrintable(error));
        QVERIFY2(store.Remove(QString::fromLatin1(kKey_name_DK), &error), qPrintable(error));
    }

    void availability_is_told_truly() {
        TKeyStorage store(kService, m_timeout_ms);
        QString error;
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(store.Available(&error), m_reachable);
        QCOMPARE(error.isEmpty(), m_reachable);
        // A storage that never answers is given up after the timeout, and
        // not waited for again.
        QVERIFY2(clock.elapsed() < m_timeout_ms + 2000, qPrintable(error));
        clock.restart();
        QCOMPARE(store.Available(&error), m_reachable);
        if (m_state == QStringLiteral("silent")) {
            QVERIFY2(error.contains(QStringLiteral("did not answer")), qPrintable(error));
            QVERIFY(clock.elapsed() < 100);
        }
    }

    // Write, read back, remove through an empty key. Where nothing can be
    // kept, every call says so: a read never claims "not found".
    void keys_round_trip() {
        TKeyStorage store(kService, m_timeout_ms);
        const QString name = QString::fromLatin1(kKey_name_AK);
        QString error;
        QCOMPARE(store.Write(name, kStored_AK, &error), m_reachable);
        TKeyRead r = store.Read(name);
        if (!m_reachable) {
            QVERIFY(!error.isEmpty());
            QVERIFY(r.Status == TKeyReadStatus::Unavailable);
            QVERIFY(!r.Error.isEmpty());
            QVERIFY(!store.Remove(name, &error));
            return;
        }
        QVERIFY(r.Status == TKeyReadStatus::Found);
        QCOMPARE(r.Value, kStored_AK);
        // Another program instance sees the same entry.
        TKeyStorage other(kService, m_timeout_ms);
        QCOMPARE(other.Read(name).Value, kStored_AK);

        QVERIFY2(store.Write(name, QString(), &error), qPrintable(error));
        QVERIFY(store.Read(name).Status == TKeyReadStatus::Not_found);
        QVERIFY2(store.Remove(name, &error), qPrintable(error));  // nothing there: still fine
    }

    // A key line of the settings file is taken only when the storage holds
    // no key of that name.
    void start_up_takes_lines_only_for_keys_the_storage_lacks() {
        TKeyStorage store(kService, m_timeout_ms);
        QString error;
        if (m_reachable)
            QVERIFY2(store.Write(QString::fromLatin1(kKey_name_AK), kStored_AK, &error),
                     qPrintable(error));
        QVERIFY(
            Write_all(Settings_path(),
                      ("User_GAK=" + kLine_AK + "\r\nUser_GUDK=" + kLine_DK + "\r\n").toLatin1()));
        TSettingsFile settings;
        QVERIFY(settings.Load(Settings_path(), &error));

        const TStartupKeys keys = Key_persistence_load(store, settings);
        QCOMPARE(keys.User_defined_AK, m_reachable ? kStored_AK : kLine_AK);
        QCOMPARE(keys.User_defined_DK, kLine_DK);
        QCOMPARE(keys.Storage_available, m_reachable);
        QCOMPARE(keys.Storage_note.isEmpty(), m_reachable);
        QCOMPARE(keys.Storage_error.isEmpty(), m_reachable);
    }

    // Shutdown: a new AK and a cleared DK. With a storage the keys go there
    // and the lines go away; the file never holds a key the program wrote.
    // Without one the file stays exactly as it was and the new AK is gone
    // with this run, while the user's old keys stay where they were.
    void shutdown_moves_keys_into_the_storage_only_when_it_takes_them() {
        TKeyStorage store(kService, m_timeout_ms);
        const QByteArray original =
            ("Colour=blue\r\nUser_GAK=" + kLine_AK + "\r\nUser_GUDK=" + kLine_DK +
             "\r\nLast_used_protocol_number=3\r\n")
                .toLatin1();
        QVERIFY(Write_all(Settings_path(), original));
        TSettingsFile settings;
        QString error;
        QVERIFY(settings.Load(Settings_path(), &error));
        const TStartupKeys loaded = Key_persistence_load(store, settings);
        QCOMPARE(loaded.User_defined_AK, kLine_AK);

        const TKeySaveResult saved = Key_persistence_save(store, kNew_AK, QString(), settings);
        QCOMPARE(saved.Saved, m_reachable);
        QCOMPARE(saved.Error.isEmpty(), m_reachable);
        QVERIFY2(settings.Save(Settings_path(), &error), qPrintable(error));
        const QByteArray written = Read_all(Settings_path());
        QVERIFY(!written.contains(kNew_AK.toLatin1()));

        if (!m_reachable) {
            QCOMPARE(written, original);
            return;
        }
        QCOMPARE(written, QByteArray("Colour=blue\r\nLast_used_protocol_number=3\r\n"));
        // The next start finds the keys in the storage.
        TSettingsFile next;
        QVERIFY(next.Load(Settings_path(), &error));
        const TStartupKeys again = Key_persistence_load(store, next);
        QCOMPARE(again.User_defined_AK, kNew_AK);
        QCOMPARE(again.User_defined_DK, QString());
        QVERIFY(store.Read(QString::fromLatin1(kKey_name_DK)).Status == TKeyReadStatus::Not_found);
    }
};

QTEST_MAIN(KeyStorageKeyringTest)
#include "key_storage_keyring_test.moc"
