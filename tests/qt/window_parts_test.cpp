// The parts of the window controller made alone, with no window and no
// controller: each talks to the window only through the outlet it is given.
#include <QTemporaryDir>
#include <QtTest>
#include <array>
#include <memory>
#include <vector>

#include "app/telvane/window_check.h"
#include "app/telvane/window_settings.h"
#include "app/telvane/window_update.h"
#include "qt_test_support.h"

using namespace qt_test;

namespace {

// Records what a part tells the window; every message answers OK.
class TRecordingOutlet : public TWindowOutlet {
  public:
    TRecordingOutlet() {
        dialog = [this](const TMessage& m) {
            messages.push_back(m);
            return int(mrOK);
        };
    }
    void Changed(std::uint32_t) override {}
    void Status_panel_changed(int) override {}
    void Grid_changed(int) override { ++grid_changes; }
    void Dashboard_updated(const TDashboardView&, const TPowerTrend&) override { ++dashboards; }
    void Play_sound(const QString&) override {}

    std::vector<TMessage> messages;
    int grid_changes = 0;
    int dashboards = 0;
};

struct TParts {
    QTemporaryDir dir;
    TRecordingOutlet out;
    TSystem_record system;
    std::shared_ptr<TMemoryKeyStore> store = std::make_shared<TMemoryKeyStore>();
    TWindowSettings settings{out, system, dir.path(), {}, store};
};

}  // namespace

class WindowPartsTest : public QObject {
    Q_OBJECT

  private slots:
    // "Check for update" reads the address when pressed; without one it
    // makes the settings file its message tells to add the address to.
    void update_check_reads_the_settings_when_pressed_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("file_made");
        QTest::newRow("none") << QString() << QStringLiteral("No update address is set") << true;
        QTest::newRow("set after start-up")
            << QStringLiteral("http://example.org/update.ini")
            << QStringLiteral("The update address http://example.org/update.ini is not used")
            << false;
    }
    void update_check_reads_the_settings_when_pressed() {
        QFETCH(QString, address);
        QFETCH(QString, message);
        QFETCH(bool, file_made);
        TParts p;
        QVERIFY(p.dir.isValid());
        p.settings.Load_settings();
        TWindowUpdate update(p.out, p.settings);
        if (!address.isEmpty())
            p.settings.Settings().Set_value(QString::fromLatin1(kSetting_Update_URL), address);
        update.Check();
        QTRY_COMPARE(p.out.messages.size(), std::size_t(1));
        QVERIFY2(p.out.messages.front().html.contains(message),
                 qPrintable(p.out.messages.front().html));
        QCOMPARE(QFileInfo::exists(p.settings.File_path(kSettings_file_name)), file_made);
    }

    // Keys the storage gives after the settings were saved at shutdown are
    // dropped: they would be taken for keys given in this run.
    void a_key_answer_after_saving_is_dropped() {
        TParts p;
        QVERIFY(p.dir.isValid());
        p.settings.Load_settings();
        const std::vector<TFileProblem> problems = p.settings.Save_all({});
        QVERIFY(problems.empty());
        TStartupKeys keys;
        keys.User_defined_AK = QStringLiteral("00112233445566778899AABBCCDDEEFF");
        keys.Storage_available = true;
        p.settings.Keys_read(keys);
        QVERIFY(!p.settings.Keys_answered());
        QVERIFY(p.system.User_defined_AK.empty());
        QVERIFY(!p.out.view.key_panel.keys_can_be_kept);
    }

    // How a telegram came decides whether the progress starts again, the
    // frame counter rises and the dashboard is shown: a received telegram
    // right after start-up may be cut, one checked again was counted before.
    void the_check_part_follows_how_a_telegram_came_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("arrived");
        QTest::addColumn<int>("frames");
        QTest::addColumn<int>("dashboards");
        QTest::newRow("received") << int(TCheckKind::Received) << 1 << 1 << 0;
        QTest::newRow("given") << int(TCheckKind::Given) << 1 << 1 << 1;
        QTest::newRow("again") << int(TCheckKind::Again) << 0 << 0 << 1;
    }
    void the_check_part_follows_how_a_telegram_came() {
        QFETCH(int, kind);
        QFETCH(int, arrived);
        QFETCH(int, frames);
        QFETCH(int, dashboards);
        TParts p;
        p.system.DSMR_mode = NL_DSMR502;
        TWindowCheck check(p.out, p.system, p.settings, [] { return TDateTime{45000.5}; });
        int arrivals = 0;
        check.telegram_arrived = [&] { ++arrivals; };
        check.Start();
        const QByteArray telegram = Telegram(QStringLiteral("dsmr_parser__v5.txt"));
        QVERIFY(!telegram.isEmpty());
        check.Check_telegram(std::string_view(telegram.constData(), telegram.size()),
                             no_enctryption, static_cast<TCheckKind>(kind));
        QCOMPARE(arrivals, arrived);
        QCOMPARE(check.Session().check.P1_frame_counter, frames);
        QCOMPARE(p.out.dashboards, dashboards);
        QCOMPARE(check.Last_telegram(), std::string(telegram.constData(), telegram.size()));
    }

    // The check part makes the status texts from the check's counters and
    // facts: a bad CRC counts, a telegram checked again keeps panels 1 and 4,
    // "Reset counters" starts both again; the running time runs from start.
    void the_check_part_makes_the_status_texts() {
        TParts p;
        p.system.DSMR_mode = NL_DSMR502;
        TDateTime now = 45000.5;
        TWindowCheck check(p.out, p.system, p.settings, [&now] { return now; });
        check.Start();
        const std::array<QString, kStatusPanels>& panel = p.out.view.status_panels;
        QCOMPARE(panel[1], QStringLiteral("CRC errors = 0"));
        QCOMPARE(panel[5], QStringLiteral("RT=00:00"));
        QByteArray telegram = Telegram(QStringLiteral("dsmr_parser__v5.txt"));
        QVERIFY(!telegram.isEmpty());
        const auto check_telegram = [&](TCheckKind kind) {
            check.Check_telegram(std::string_view(telegram.constData(), telegram.size()),
                                 no_enctryption, kind);
        };
        check_telegram(TCheckKind::Received);
        telegram.replace("0230.0*V", "0231.0*V");  // a bad CRC
        now += 65.0 / 86400;
        check_telegram(TCheckKind::Received);
        QCOMPARE(panel[1], QStringLiteral("CRC errors = 1"));
        QCOMPARE(panel[2], QStringLiteral("3-phases"));
        QCOMPARE(panel[3], QStringLiteral("1-G,2-G,3-x,4-x"));
        QCOMPARE(panel[4], QStringLiteral("Frame cnt = 1"));
        QCOMPARE(panel[5], QStringLiteral("RT=01:05"));
        QCOMPARE(panel[7], QStringLiteral("Timing OK"));

        now += 10.0 / 86400;
        check_telegram(TCheckKind::Again);
        QCOMPARE(panel[1], QStringLiteral("CRC errors = 1"));
        QCOMPARE(panel[4], QStringLiteral("Frame cnt = 1"));
        QCOMPARE(panel[5], QStringLiteral("RT=01:15"));
        QCOMPARE(check.Session().check.CRC_error_counter(), 1);

        check.Reset_counters();
        QCOMPARE(panel[1], QStringLiteral("CRC errors = 0"));
        QCOMPARE(panel[4], QStringLiteral("Frame cnt = 0"));
        now += 3.0 / 86400;
        check_telegram(TCheckKind::Received);
        QCOMPARE(panel[1], QStringLiteral("CRC errors = 1"));
        QCOMPARE(panel[4], QStringLiteral("Frame cnt = 0"));
        QCOMPARE(panel[5], QStringLiteral("RT=00:03"));
    }
};

QTEST_MAIN(WindowPartsTest)
#include "window_parts_test.moc"
