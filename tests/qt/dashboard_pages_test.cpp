// The "Electricity data" and "mBus data" pages and the power trend, fed as
// the window feeds them: every telegram through the telegram check, and from
// the second one on the dashboard update, the pages and the chart. Also
// writes screenshots of both pages into the screenshot folder.
#include <QBarCategoryAxis>
#include <QBarSet>
#include <QCategoryAxis>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineSeries>
#include <QPolarChart>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QValueAxis>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dashboard/dashboard.h"
#include "protocol/crc16.h"
#include "codes/obis_table.h"
#include "codes/parsing_modes.h"
#include "protocol/results_grid.h"
#include "protocol/telegram_check.h"
#include "telegram/line_dispatcher.h"
#include "record/p1_parsed_data.h"
#include "ui/pages/electricity_page.h"
#include "ui/pages/mbus_page.h"
#include "ui/widgets/bar_meter.h"
#include "ui/widgets/capacity_group.h"
#include "ui/widgets/dial_gauge.h"
#include "ui/widgets/led_number.h"
#include "ui/widgets/power_trend_chart.h"
#include "ui/widgets/rotary_switch.h"
#include "ui/widgets/scrolling_text.h"

namespace {

const char* const kNlReference = "dsmr_parser__v5.txt";        // NL:2, gas on channel 1
const char* const kBeOnePhase = "fluvius_v171_one_phase.txt";  // BE, one phase
const char* const kBeCapacity = "dsmr_parser__fluvius_v171.txt";  // e-MUCS 1.7.1, three peaks

// Reads the file byte for byte; on failure it warns with the full path and returns an empty
// string, so a missing file is named in the log next to whichever assertion trips over the empty
// telegram.
std::string Read_telegram(const char* name) {
    QFile f(QStringLiteral(TELVANE_TEST_DATA_DIR "/telegrams/") + QLatin1String(name));
    if (!f.open(QIODevice::ReadOnly)) {
        qWarning("test data file missing or unreadable: %s", qPrintable(f.fileName()));
        return {};
    }
    const QByteArray bytes = f.readAll();
    // The size is passed explicitly, so every byte, CR LF pairs included, is kept and nothing
    // stops at an embedded NUL.
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// A telegram as lines, to be changed and sealed with a fresh CRC.
class TTelegram {
  public:
    // Splits on CR LF and stops at the first line beginning with '!', so the old CRC and anything
    // after it are dropped and Sealed can write a new one. Empty lines are kept as empty strings.
    // Text without any CR LF becomes one line, and pos = end + 2 then passes text.size() and ends
    // the loop. Example: "/X\r\n1-0:1.8.1(1)\r\n!ABCD\r\n" leaves the two lines "/X" and
    // "1-0:1.8.1(1)".
    explicit TTelegram(const std::string& text) {
        std::size_t pos = 0;
        while (pos < text.size()) {
            std::size_t end = text.find("\r\n", pos);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(pos, end - pos);
            pos = end + 2;
            if (!line.empty() && line[0] == '!') break;
            lines_.push_back(std::move(line));
        }
    }
    // Replaces the line of the code, or adds it at the end.
    TTelegram& Set(std::string_view code, std::string_view values) {
        const std::string line = std::string(code) + std::string(values);
        for (std::string& l : lines_) {
            // Matching on the code plus '(' keeps a code from matching a longer one that merely
            // starts with it, and only the first match is replaced. Example: Set("1-0:1.7.0",
            // "(06.200*kW)") turns the line starting "1-0:1.7.0(" into "1-0:1.7.0(06.200*kW)".
            if (l.rfind(std::string(code) + "(", 0) == 0) {
                l = line;
                return *this;
            }
        }
        // A code that is not present goes after every other line, just before the '!' that Sealed
        // appends.
        lines_.push_back(line);
        return *this;
    }
    // Drops every line that starts with prefix.
    TTelegram& Remove(std::string_view prefix) {
        // No '(' is added here, so a prefix such as "0-1:" drops every line of a whole channel at
        // once.
        std::erase_if(lines_, [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
        return *this;
    }
    // Joins the lines with CR LF, appends '!', and runs crc16reverse over everything up to and
    // including that '!'. The result is written as four upper-case hex digits followed by CR LF.
    // Each call computes the CRC afresh, so all edits made by Set and Remove are covered.
    std::string Sealed() const {
        std::string t;
        for (const std::string& l : lines_) t += l + "\r\n";
        t += "!";
        char crc[8];
        // The four digits, CR, LF and the terminating NUL need seven of the eight bytes of crc.
        std::snprintf(crc, sizeof crc, "%04X\r\n", static_cast<unsigned>(crc16reverse(t)));
        return t + crc;
    }

  private:
    std::vector<std::string> lines_;
};

// Reads the reference file anew on each call, so edits made in one test never reach another.
TTelegram Nl() {
    return TTelegram(Read_telegram(kNlReference));
}

// The page set of the window at a window size: (W - 30) x (H - 116).
QSize Page_set_size(int window_width, int window_height) {
    return {window_width - 30, window_height - 116};
}

// The core and the two pages, hosted in a page set as the window hosts them.
struct TRig {
    TP1_parsed_data data;
    TObisTables tables;
    TResultsGrid grid;
    TLineDispatcher dispatcher{data, tables};
    // The lambda always returns the same number, so what the check receives from it cannot differ
    // between runs.
    TTelegramCheck check{data, tables, dispatcher, grid, [] { return 45000.5; }};
    TDashboard dashboard;

    QTabWidget host;
    // The pages start without a parent. addTab in the constructor reparents them into host, which
    // then deletes them, so these raw pointers stay valid exactly as long as the rig.
    TElectricityPage* electricity = new TElectricityPage;
    TMbusPage* mbus = new TMbusPage;

    TRig() {
        host.addTab(electricity, QStringLiteral("Electricity data"));
        host.addTab(mbus, QStringLiteral("mBus data"));
    }

    // Checks one telegram; when the check asks for it, updates the dashboard
    // and shows it. True when the pages were updated.
    bool Feed(const std::string& telegram, std::int32_t mode) {
        // A declined telegram calls neither the dashboard, the pages nor the chart, so they keep
        // showing the previous update.
        if (!check.parsuj_P1_frame_z_memo(telegram, mode)) return false;
        // The view is built once and then shown on the electricity page, the trend chart and the
        // mBus page in that order, all from the same dashboard state.
        const TDashboardView& v = dashboard.Visualize_data(data, mode);
        electricity->Show(v);
        electricity->Show_trend(dashboard.trend);
        mbus->Show(v);
        return true;
    }

    // After start-up the first telegram only primes the counters; the
    // second one reaches the pages.
    bool Start(const std::string& telegram, std::int32_t mode) {
        // && short-circuits: if the first feed already reaches the pages, Start returns false
        // without feeding a second time. A true result therefore proves both that the first
        // telegram was held back and that the second got through.
        return !Feed(telegram, mode) && Feed(telegram, mode);
    }

    template <typename T>
    T* Find(const QString& name) const {
        // findChild searches every descendant of host, both pages included, and returns nullptr
        // when no object has that name.
        return host.findChild<T*>(name);
    }
    QString Label(const QString& name) const {
        const auto* l = Find<QLabel>(name);
        // A missing label yields a text that names it instead of a null dereference, so the
        // QCOMPARE failure message says which label was not found.
        return l != nullptr ? l->text() : QStringLiteral("<no label %1>").arg(name);
    }
    QString Scrolling(const QString& name) const {
        const auto* t = Find<TScrollingText>(name);
        return t != nullptr ? t->text() : QStringLiteral("<no text %1>").arg(name);
    }
    // Shown on its page, whichever page is in front.
    bool Shown(const QString& name) const {
        const QWidget* w = Find<QWidget>(name);
        // isVisibleTo stops at the given page and ignores whether that page or host is shown. This
        // makes it work before host.show() and for the tab that is not current, and asking both
        // pages covers widgets on either one.
        return w != nullptr && (w->isVisibleTo(electricity) || w->isVisibleTo(mbus));
    }
    // The line series of the power trend on the electricity page; its points are what the trend
    // tests inspect.
    QLineSeries* Series() const { return electricity->chart()->series(); }
};

QString Latin1(const std::string& s) {
    // Latin-1 maps each byte to one character, so view strings with bytes above 127 still compare
    // one to one with the widget texts.
    return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
}

QColor Colour(TRgb c) {
    // Alpha is left at its default, fully opaque, so the CRC colours are compared without
    // transparency.
    return QColor(c.r, c.g, c.b);
}

}  // namespace

// Each private slot is one QtTest test, run in declaration order. A slot ending in _data fills the
// rows, and the slot of the same name without that ending runs once per row.
class TDashboardPagesTest : public QObject {
    Q_OBJECT

  private slots:
    void pagesShowEveryFieldOfTheView();
    void onePhaseMeterHidesL2AndL3();
    void dialsStandAtTheirEndsWhileLabelsTellTheValue_data();
    void dialsStandAtTheirEndsWhileLabelsTellTheValue();
    void extraNeedlesFollowTheExtremes();
    void gasRegisterRisingByATenthShowsUsage100();
    void channelGroupsFollowTheDeviceTypes_data();
    void channelGroupsFollowTheDeviceTypes();
    void crcGroupColour_data();
    void crcGroupColour();
    void tariffAndPanelsFollowTheMode();
    void capacityGroupInEmucs171Only();
    void missingFieldsShowAsNotSent();
    void trendAfter1And60And61Updates();
    void negativePowerIsDrawnAtTheCentre();
    void chartLooksLikeAClockFace();
    void showingTheSameViewAgainPaintsNothing();
    void pagesFitTheDesignedWindowAndScrollWhenSmaller_data();
    void pagesFitTheDesignedWindowAndScrollWhenSmaller();
};

// Start feeds the reference telegram twice, so every check here reads the state after the second
// feed, the first update that reached the pages.
void TDashboardPagesTest::pagesShowEveryFieldOfTheView() {
    TRig rig;
    QVERIFY(rig.Start(Nl().Sealed(), NL_DSMR502));
    const TDashboardView& v = rig.dashboard.view();

    // Compared both with the view and with a literal: the widget shows the view's string
    // unchanged, and that string is the zero-padded ten-character form.
    QCOMPARE(rig.Find<TLedNumber>("LED_used_T1a")->text(), Latin1(v.LED_used_T1a));
    QCOMPARE(rig.Find<TLedNumber>("LED_used_T1a")->text(), QStringLiteral("000004.426"));
    QCOMPARE(rig.Find<TLedNumber>("LED_produced_T1a")->text(), QStringLiteral("000002.444"));
    QCOMPARE(rig.Find<TLedNumber>("LED_used_T2a")->text(), QStringLiteral("000002.399"));
    QCOMPARE(rig.Find<TLedNumber>("LED_produced_T2a")->text(), QStringLiteral("000000.000"));

    // The balance is shown in whole watts. In this telegram the three phase powers below, 70 + 32
    // + 142, add up to the same 244.
    QCOMPARE(rig.Find<TDialGauge>("Ele_gauge")->value(), 244.0);
    QCOMPARE(rig.Label("Label_power_balans"), QStringLiteral("244"));
    const double phase_power[] = {70, 32, 142};
    const char* const currents[] = {"0", "0", "1"};
    const char* const voltages[] = {"230.0", "230.0", "229.0"};
    for (int n = 1; n <= 3; ++n) {
        const QString L = QStringLiteral("L%1").arg(n);
        QCOMPARE(rig.Find<TDialGauge>("GaugePower" + L)->value(), phase_power[n - 1]);
        QCOMPARE(rig.Label("Label_power_" + L), QString::number(phase_power[n - 1]));
        QCOMPARE(rig.Label("Label_current_" + L), QLatin1String(currents[n - 1]));
        QCOMPARE(rig.Find<TDialGauge>("Amer" + L)->value(), v.L[n - 1].Amer.ToDouble());
        QCOMPARE(rig.Find<TBarMeter>("Voltage" + L)->value(), v.L[n - 1].Voltage.ToDouble());
        QCOMPARE(rig.Label("Label_voltage_" + L), QLatin1String(voltages[n - 1]));
        QCOMPARE(rig.Label("Label_sags_" + L), QStringLiteral("0"));
        QCOMPARE(rig.Label("Label_swells_" + L), QStringLiteral("0"));
    }

    // These are compared with the view rather than with literals, so they follow whatever the
    // dashboard derives for the switch position and the limiter and fuse texts.
    QCOMPARE(rig.Find<TRotarySwitch>("VrRotarySwitch1")->position(), v.VrRotarySwitch1);
    QCOMPARE(rig.Label("Label_limiter_threshold"), Latin1(v.limiter_label));
    QCOMPARE(rig.Label("Label_fuse_supervision"), Latin1(v.fuse_label));
    QCOMPARE(rig.Label("Label_tariff_number"), QStringLiteral("2"));
    QCOMPARE(rig.Label("Label_tariff_text"), QStringLiteral("Normal"));
    QCOMPARE(rig.Scrolling("Text_message"), Latin1(v.text_message));
    QCOMPARE(rig.Scrolling("Consumer_message"), Latin1(v.consumer_message));
    QCOMPARE(rig.Label("Label_power_failures"), QStringLiteral("13"));
    QCOMPARE(rig.Label("Label_long_power_failures"), QStringLiteral("0"));
    QCOMPARE(rig.Scrolling("Power_failure_log"), Latin1(v.power_failure_log));
    QCOMPARE(rig.Label("Label_log_entry_count"), QStringLiteral("( 0 )"));
    QCOMPARE(rig.Label("Label_P1_timestamp"), QStringLiteral("2017-01-02 19:20:02"));
    QCOMPARE(rig.Scrolling("ELE_ID"), Latin1(v.ELE_ID));
    QVERIFY(!v.ELE_ID.empty());
    QCOMPARE(rig.Scrolling("Header_info"), Latin1(v.header_info));
    QVERIFY(rig.Scrolling("Header_info").contains(QStringLiteral("ISk5")));
    QCOMPARE(rig.Scrolling("P1_version"), Latin1(v.P1_version));
    // Sealed wrote a CRC over the same bytes that are checked, so the received and calculated
    // values agree.
    QCOMPARE(rig.Label("Label_CRC_received"), QStringLiteral("6EEE"));
    QCOMPARE(rig.Label("Label_CRC_calculated"), QStringLiteral("6EEE"));

    // Channel 1: the gas meter.
    QCOMPARE(rig.Scrolling("mBus_ID1_1"), Latin1(v.mBus[0].ID1));
    QVERIFY(!v.mBus[0].ID1.empty());
    QCOMPARE(rig.Scrolling("mBus_ID2_1"), Latin1(v.mBus[0].ID2));
    QCOMPARE(rig.Label("Label_mBus_device_type1"), QStringLiteral("3"));
    // The gas register keeps the same ten-character zero-padded form as the electricity LEDs.
    QCOMPARE(rig.Find<TLedNumber>("LED_mBus_temp_corr1")->text(), QStringLiteral("000000.107"));
    QCOMPARE(rig.Label("Label_mBus_temp_corr_timestamp1"), QStringLiteral("2017-01-02 16:10:05"));
    QCOMPARE(rig.Find<TLedNumber>("LED_mBus_not_temp_corr1")->text(),
             Latin1(v.mBus[0].not_temp_corr_register));
    QCOMPARE(rig.Label("Label_mBus_not_temp_corr_timestamp1"),
             Latin1(v.mBus[0].not_temp_corr_timestamp));
    QCOMPARE(rig.Find<TRotarySwitch>("Valve_switch1")->position(), v.mBus[0].valve_switch_position);
    // The first update has nothing to compare with.
    QCOMPARE(rig.Label("Label_mBus_usage1"), QStringLiteral("0"));
}

// The one-phase BE telegram hides the L2 and L3 panels. The NL telegram that follows uses Feed
// directly because the counters are already primed, and it brings both panels back, so the hiding
// is decided anew on every update.
void TDashboardPagesTest::onePhaseMeterHidesL2AndL3() {
    TRig rig;
    QVERIFY(rig.Start(Read_telegram(kBeOnePhase), BE_DSMR50215));
    QVERIFY(rig.Shown("gb_panel_L1"));
    QVERIFY(!rig.Shown("gb_panel_L2"));
    QVERIFY(!rig.Shown("gb_panel_L3"));
    QCOMPARE(rig.Label("Label_voltage_L1"), QStringLiteral("234.7"));

    QVERIFY(rig.Feed(Nl().Sealed(), NL_DSMR502));
    QVERIFY(rig.Shown("gb_panel_L2"));
    QVERIFY(rig.Shown("gb_panel_L3"));
}

// Each row edits one line of the reference telegram and names a dial whose needle should stop at
// its end, plus the label that shows the value. Example from the returned row: the reference
// balance of 244 W minus the 7000 W returned gives -6756 in the label, while the balance needle
// stops at -5000.
void TDashboardPagesTest::dialsStandAtTheirEndsWhileLabelsTellTheValue_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("values");
    QTest::addColumn<QString>("dial");
    QTest::addColumn<double>("needle");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("text");
    QTest::newRow("63 A") << "1-0:31.7.0"
                          << "(063*A)"
                          << "AmerL1" << 50.0 << "Label_current_L1"
                          << "50";
    QTest::newRow("6.2 kW") << "1-0:1.7.0"
                            << "(06.200*kW)"
                            << "Ele_gauge" << 5000.0 << "Label_power_balans"
                            << "6200";
    QTest::newRow("7 kW returned") << "1-0:2.7.0"
                                   << "(07.000*kW)"
                                   << "Ele_gauge" << -5000.0 << "Label_power_balans"
                                   << "-6756";
    QTest::newRow("L3 6 kW") << "1-0:61.7.0"
                             << "(06.000*kW)"
                             << "GaugePowerL3" << 5000.0 << "Label_power_L3"
                             << "5000";
}

// A fresh rig per row: each row's telegram starts from the unedited reference and goes through the
// full two-feed start-up.
void TDashboardPagesTest::dialsStandAtTheirEndsWhileLabelsTellTheValue() {
    QFETCH(QString, code);
    QFETCH(QString, values);
    QFETCH(QString, dial);
    QFETCH(double, needle);
    QFETCH(QString, label);
    QFETCH(QString, text);
    TRig rig;
    // Set replaces the matching line of the reference, and Sealed recomputes the CRC over the
    // edited text.
    QVERIFY(rig.Start(Nl().Set(code.toStdString(), values.toStdString()).Sealed(), NL_DSMR502));
    QCOMPARE(rig.Find<TDialGauge>(dial)->needlePosition(), needle);
    QCOMPARE(rig.Label(label), text);
}

// Extra needle 0 marks the highest balance seen and needle 1 the lowest, both held at the dial's
// ends like the main needle.
void TDashboardPagesTest::extraNeedlesFollowTheExtremes() {
    TRig rig;
    auto* gauge = rig.Find<TDialGauge>("Ele_gauge");
    // The 6200 W balance is held at the 5000 end, and nothing has gone below zero yet.
    QVERIFY(rig.Start(Nl().Set("1-0:1.7.0", "(06.200*kW)").Sealed(), NL_DSMR502));
    QCOMPARE(gauge->extraNeedlePosition(0), 5000.0);  // red: the maximum
    QCOMPARE(gauge->extraNeedlePosition(1), 0.0);     // never below 0 yet
    // Consumption 0 with 1.5 kW returned gives a balance of -1500 W. The minimum needle follows
    // it, while the maximum keeps the earlier 5000.
    QVERIFY(rig.Feed(Nl().Set("1-0:1.7.0", "(00.000*kW)").Set("1-0:2.7.0", "(01.500*kW)").Sealed(),
                     NL_DSMR502));
    QCOMPARE(gauge->extraNeedlePosition(0), 5000.0);
    QCOMPARE(gauge->extraNeedlePosition(1), -1500.0);
    QCOMPARE(gauge->needlePosition(), -1500.0);
}

// The usage label shows the rise of the channel 1 register since the previous update, times 1000:
// 0.207 - 0.107 = 0.1 gives 100.
void TDashboardPagesTest::gasRegisterRisingByATenthShowsUsage100() {
    TRig rig;
    QVERIFY(rig.Start(Nl().Sealed(), NL_DSMR502));
    QCOMPARE(rig.Label("Label_mBus_usage1"), QStringLiteral("0"));
    QVERIFY(rig.Feed(Nl().Set("0-1:24.2.1", "(170102161005W)(00000.207*m3)").Sealed(), NL_DSMR502));
    QCOMPARE(rig.Label("Label_mBus_usage1"), QStringLiteral("100"));
    QCOMPARE(rig.Find<TDialGauge>("Gauge_mBus_usage1")->needlePosition(), 100.0);
    QCOMPARE(rig.Find<TLedNumber>("LED_mBus_temp_corr1")->text(), QStringLiteral("000000.207"));
    // A register that goes back: the label tells it, the dial stays at 0.
    QVERIFY(rig.Feed(Nl().Set("0-1:24.2.1", "(170102161005W)(00000.200*m3)").Sealed(), NL_DSMR502));
    // 0.200 - 0.207 = -0.007, times 1000, gives -7.
    QCOMPARE(rig.Label("Label_mBus_usage1"), QStringLiteral("-7"));
    QCOMPARE(rig.Find<TDialGauge>("Gauge_mBus_usage1")->needlePosition(), 0.0);
}

// Each row's telegram is sealed here, so every row carries a valid CRC. The reference keeps
// channels 1 and 2, removing both channel prefixes leaves none, and the last row adds a lone
// device type line on channel 4.
void TDashboardPagesTest::channelGroupsFollowTheDeviceTypes_data() {
    QTest::addColumn<QString>("telegram");
    QTest::addColumn<QString>("shown");  // one character per channel
    QTest::newRow("reference") << QString::fromStdString(Nl().Sealed()) << "1100";
    QTest::newRow("no M-Bus lines")
        << QString::fromStdString(Nl().Remove("0-1:").Remove("0-2:").Sealed()) << "0000";
    QTest::newRow("channel 4 only")
        << QString::fromStdString(
               Nl().Remove("0-1:").Remove("0-2:").Set("0-4:24.1.0", "(007)").Sealed())
        << "0001";
}

void TDashboardPagesTest::channelGroupsFollowTheDeviceTypes() {
    QFETCH(QString, telegram);
    QFETCH(QString, shown);
    TRig rig;
    // Before any telegram every channel group stands ready.
    for (int n = 1; n <= 4; ++n) QVERIFY(rig.Shown(QStringLiteral("gb_mBus%1").arg(n)));
    // The row text goes back to bytes with toLatin1 before the two-feed start-up.
    QVERIFY(rig.Start(telegram.toLatin1().toStdString(), NL_DSMR502));
    for (int n = 1; n <= 4; ++n) {
        const auto* g = rig.Find<QGroupBox>(QStringLiteral("gb_mBus%1").arg(n));
        QVERIFY(g != nullptr);
        // Titles number the channels from 1, while the shown string is indexed from 0.
        QCOMPARE(g->title(), QStringLiteral("mBus [%1]").arg(n));
        QCOMPARE(g->isVisibleTo(rig.mbus), shown[n - 1] == QLatin1Char('1'));
    }
}

void TDashboardPagesTest::crcGroupColour_data() {
    QTest::addColumn<bool>("good");
    QTest::newRow("good CRC") << true;
    QTest::newRow("bad CRC") << false;
}

void TDashboardPagesTest::crcGroupColour() {
    QFETCH(bool, good);
    TRig rig;
    std::string t = Nl().Sealed();
    // Index size - 3 is the last CRC digit, just before CR LF. A '0' becomes '1' and anything else
    // becomes '0', so the digit always changes. Example: "!6EEE\r\n" becomes "!6EE0\r\n".
    if (!good) t[t.size() - 3] = t[t.size() - 3] == '0' ? '1' : '0';
    // Start succeeds with a wrong CRC too, so the telegram still reaches the pages, where the
    // group shows the mismatch.
    QVERIFY(rig.Start(t, NL_DSMR502));
    const auto* g = rig.Find<QGroupBox>("gb_CRC");
    // Without autoFillBackground the palette's Window colour is not painted behind the group, so
    // the colour check alone would prove nothing.
    QVERIFY(g->autoFillBackground());
    QCOMPARE(g->palette().color(QPalette::Window), Colour(good ? kCrcGoodColour : kCrcBadColour));
    QCOMPARE(rig.Label("Label_CRC_received") == rig.Label("Label_CRC_calculated"), good);

    // And back.
    std::string other = Nl().Sealed();
    // The opposite variant: corrupted when the first telegram was good, left sealed when it was
    // bad. Feed suffices here because the counters are already primed.
    if (good) other[other.size() - 3] = other[other.size() - 3] == '0' ? '1' : '0';
    QVERIFY(rig.Feed(other, NL_DSMR502));
    QCOMPARE(g->palette().color(QPalette::Window), Colour(good ? kCrcBadColour : kCrcGoodColour));
}

void TDashboardPagesTest::tariffAndPanelsFollowTheMode() {
    TRig rig;
    QCOMPARE(rig.Label("Label_tariff_text"), QStringLiteral("unknown"));
    const std::string be = Read_telegram(kBeOnePhase);  // tariff 1
    // An NL telegram with tariff 0001 shows Low, and under the NL mode the limiter and fuse panels
    // stay hidden.
    QVERIFY(rig.Start(Nl().Set("0-0:96.14.0", "(0001)").Sealed(), NL_DSMR502));
    QCOMPARE(rig.Label("Label_tariff_text"), QStringLiteral("Low"));
    QVERIFY(!rig.Shown("Panel_Limiter_threshold"));
    QVERIFY(!rig.Shown("Panel_Fuse_supervision"));

    // e-MUCS 1.5 sets no text: the previous one stays.
    QVERIFY(rig.Feed(be, BE_DSMR50215));
    QCOMPARE(rig.Label("Label_tariff_number"), QStringLiteral("1"));
    QCOMPARE(rig.Label("Label_tariff_text"), QStringLiteral("Low"));
    QVERIFY(rig.Shown("panel_tariff"));

    // e-MUCS 1.3: tariff 1 is normal, limiter and fuse are shown.
    QVERIFY(rig.Feed(be, BE_DSMR50213));
    QCOMPARE(rig.Label("Label_tariff_text"), QStringLiteral("Normal"));
    QVERIFY(rig.Shown("Panel_Limiter_threshold"));
    QVERIFY(rig.Shown("Panel_Fuse_supervision"));
    QCOMPARE(rig.Label("Label_limiter_threshold"), QStringLiteral("999.900"));
    QCOMPARE(rig.Find<TDialGauge>("Gauge_limiter_threshold")->needlePosition(), 100.0);
    QCOMPARE(rig.Label("Label_fuse_supervision"), QStringLiteral("999"));
    QCOMPARE(rig.Find<TDialGauge>("Gauge_fuse_supervision")->needlePosition(), 999.0);
    QCOMPARE(rig.Find<TRotarySwitch>("VrRotarySwitch1")->positionText(),
             QStringLiteral("(1) Connected"));

    // Luxembourg: no tariff group.
    QVERIFY(rig.Feed(be, LU_LUX_v1));
    QVERIFY(!rig.Shown("panel_tariff"));
    QVERIFY(!rig.Shown("Panel_Limiter_threshold"));
}

// Under e-MUCS 1.7.1 the dial shows the demand average with the month's peak as its extra needle,
// and the bars list the peaks of earlier months.
void TDashboardPagesTest::capacityGroupInEmucs171Only() {
    TRig rig;
    const std::string sample = Read_telegram(kBeCapacity);
    QVERIFY(rig.Start(sample, BE_DSMR50217));
    QVERIFY(rig.Shown("gb_capacity_tariff"));
    QCOMPARE(rig.Label("Label_demand_average"), QStringLiteral("02.351"));
    QCOMPARE(rig.Label("Label_month_peak"), QStringLiteral("02.589"));
    QCOMPARE(rig.Label("Label_month_peak_time"), QStringLiteral("2020-05-09 13:45:58"));
    const TDialGauge* dial = rig.Find<TDialGauge>("Gauge_demand_average");
    QCOMPARE(dial->needlePosition(), 2.351);
    QVERIFY(dial->extraNeedleVisible(0));
    QCOMPARE(dial->extraNeedleValue(0), 2.589);
    // The oldest month first; each peak is of the month before its stamp.
    const TCapacityGroup* group = rig.electricity->capacityGroup();
    QCOMPARE(group->months()->categories(),
             (QStringList{"2020-02", "2020-03", "2020-04"}));
    QCOMPARE(group->bars()->count(), 3);
    QCOMPARE(group->bars()->at(0), 4.318);
    QCOMPARE(group->bars()->at(1), 5.980);
    QCOMPARE(group->bars()->at(2), 3.695);

    // Shown at the page set size of the designed window, 1250 x 624, so the saved screenshot has
    // the layout seen at that size.
    rig.host.resize(Page_set_size(1280, 740));
    rig.host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&rig.host));
    // The short wait lets layout and painting settle after the window is exposed, before grab
    // renders the page.
    QTest::qWait(50);
    const QString dir = QStringLiteral(TELVANE_SCREENSHOT_DIR);
    // mkpath creates the folder and any parents, and does nothing if they already exist.
    QDir().mkpath(dir);
    QVERIFY(rig.electricity->grab().save(dir + "/electricity_capacity.png"));

    // Without the month's peak: no second needle, its texts not sent; an
    // empty history draws no bar.
    QVERIFY(rig.Feed(TTelegram(sample)
                         .Remove("1-0:1.6.0")
                         .Set("0-0:98.1.0", "(0)(1-0:1.6.0)(1-0:1.6.0)")
                         .Sealed(),
                     BE_DSMR50217));
    // Removing 1-0:1.6.0 takes away the month's peak, and the 98.1.0 history whose first value is
    // 0 leaves no months. The dial's second needle and the peak label follow, the label emptied
    // and disabled.
    QVERIFY(!dial->extraNeedleVisible(0));
    QCOMPARE(rig.Label("Label_month_peak"), QString());
    QVERIFY(!rig.Find<QLabel>("Label_month_peak")->isEnabled());
    QCOMPARE(group->bars()->count(), 0);

    // The same telegram in the other modes: no group.
    for (std::int32_t mode : {BE_DSMR50215, BE_DSMR50213, NL_DSMR502}) {
        QVERIFY(rig.Feed(sample, mode));
        QVERIFY2(!rig.Shown("gb_capacity_tariff"), qPrintable(QString::number(mode)));
    }
}

void TDashboardPagesTest::missingFieldsShowAsNotSent() {
    TRig rig;
    // Only the L1 voltage and current lines are removed, so L2 and the rest stay as sent.
    QVERIFY(rig.Start(Nl().Remove("1-0:32.7.0").Remove("1-0:31.7.0").Sealed(), NL_DSMR502));
    // Not the record's reset values (-1.0 V, a register of 2000-01-01
    // 00:01:00), but nothing, greyed, with the reason as tooltip.
    const auto not_sent = [&](const char* name) {
        auto* w = rig.Find<QWidget>(name);
        // Each failing check names the widget, since the lambda runs for several of them.
        QVERIFY2(w != nullptr, name);
        QVERIFY2(!w->isEnabled(), name);
        QCOMPARE(w->toolTip(), QStringLiteral("not in the last telegram"));
    };
    QCOMPARE(rig.Label("Label_voltage_L1"), QString());
    not_sent("Label_voltage_L1");
    not_sent("VoltageL1");
    QCOMPARE(rig.Label("Label_current_L1"), QString());
    not_sent("Label_current_L1");
    // The missing L1 fields do not grey L2: each field is judged on its own.
    QVERIFY(rig.Find<QWidget>("Label_voltage_L2")->isEnabled());
    // Channel 2 has a device type and no register.
    QCOMPARE(rig.Label("Label_mBus_temp_corr_timestamp2"), QString());
    not_sent("Label_mBus_temp_corr_timestamp2");
    QCOMPARE(rig.Find<TLedNumber>("LED_mBus_temp_corr2")->text(), QString());
    not_sent("LED_mBus_temp_corr2");
    // Channel 1 keeps its register, so its LED stays enabled.
    QVERIFY(rig.Find<QWidget>("LED_mBus_temp_corr1")->isEnabled());

    // The reference telegram showed a log entry count of "( 0 )". After this BE telegram the count
    // is greyed, so the not-sent state is decided again on every update.
    QVERIFY(rig.Feed(Read_telegram(kBeOnePhase), BE_DSMR50215));
    QCOMPARE(rig.Label("Label_log_entry_count"), QString());
    not_sent("Label_log_entry_count");
}

void TDashboardPagesTest::trendAfter1And60And61Updates() {
    TRig rig;
    // Update k carries k * 100 W.
    auto telegram = [](int k) {
        char kw[32];
        // k = 12 gives 1.2 kW, written "(01.200*kW)"; the width of 6 includes the point, matching
        // the form of the other edits.
        std::snprintf(kw, sizeof kw, "(%06.3f*kW)", k * 0.1);
        return Nl().Set("1-0:1.7.0", kw).Sealed();
    };
    // Update 0 only primes the counters, so it adds nothing to the trend.
    QVERIFY(!rig.Feed(telegram(0), NL_DSMR502));
    // Point i sits at 6 * i degrees. Up to 60 updates, point i holds update i + 1 and later points
    // are 0. After 61 updates only point 0 is non-zero, holding update 61. Heights stop at 5000:
    // after 60 updates, point 49 (update 50) reaches 5000, and point 59 (update 60, at 6000 W) is
    // drawn at 5000.
    auto check_points = [&](int updates) {
        const QList<QPointF> points = rig.Series()->points();
        QCOMPARE(points.size(), 60);
        for (int i = 0; i < 60; ++i) {
            QCOMPARE(points[i].x(), 6.0 * i);
            const int k = updates <= 60 ? (i < updates ? i + 1 : 0) : (i == 0 ? 61 : 0);
            QCOMPARE(points[i].y(), std::min(k * 100.0, 5000.0));
        }
    };
    QVERIFY(rig.Feed(telegram(1), NL_DSMR502));
    check_points(1);
    // One update of 100 W gives a radial maximum of 100; once points reach 5000 W the maximum
    // becomes 5000.
    QCOMPARE(rig.electricity->chart()->radialAxis()->max(), 100.0);
    for (int k = 2; k <= 60; ++k) QVERIFY(rig.Feed(telegram(k), NL_DSMR502));
    check_points(60);
    QCOMPARE(rig.electricity->chart()->radialAxis()->max(), 5000.0);
    QVERIFY(rig.Feed(telegram(61), NL_DSMR502));
    check_points(61);
    QCOMPARE(rig.electricity->chart()->radialAxis()->min(), 0.0);
}

void TDashboardPagesTest::negativePowerIsDrawnAtTheCentre() {
    TRig rig;
    // A balance of 0 - 800 = -800 W: the trend keeps the negative value, but the chart draws that
    // point at radius 0.
    QVERIFY(rig.Start(Nl().Set("1-0:1.7.0", "(00.000*kW)").Set("1-0:2.7.0", "(00.800*kW)").Sealed(),
                      NL_DSMR502));
    QCOMPARE(rig.dashboard.trend.series_A[0], Currency::FromInt(-800));
    QCOMPARE(rig.Series()->at(0), QPointF(0, 0));
    // The next update, 1234 W, lands on point 1 at 6 degrees, and the radial axis then ends at
    // 2000.
    QVERIFY(rig.Feed(Nl().Set("1-0:1.7.0", "(01.234*kW)").Sealed(), NL_DSMR502));
    QCOMPARE(rig.Series()->at(1), QPointF(6, 1234));
    QCOMPARE(rig.Series()->at(0), QPointF(0, 0));
    QCOMPARE(rig.electricity->chart()->radialAxis()->max(), 2000.0);
}

void TDashboardPagesTest::chartLooksLikeAClockFace() {
    TRig rig;
    // The trend chart's set-up before any telegram; the widget found by name is the same object
    // the electricity page returns.
    TPowerTrendChart* chart = rig.Find<TPowerTrendChart>("Chart2");
    QVERIFY(chart != nullptr);
    QCOMPARE(chart, rig.electricity->chart());
    // Labels "1" ... "59", "0" on the spokes at 0, 6, ... 354 degrees.
    const QStringList labels = chart->angularAxis()->categoriesLabels();
    QCOMPARE(labels.size(), 60);
    for (int i = 0; i < 60; ++i) {
        QCOMPARE(labels[i], QString::number((i + 1) % 60));
        QCOMPARE(chart->angularAxis()->endValue(labels[i]), 6.0 * i);
    }
    // Labels sit on their spoke values rather than between two spokes.
    QCOMPARE(chart->angularAxis()->labelsPosition(), QCategoryAxis::AxisLabelsPositionOnValue);
    QCOMPARE(chart->angularAxis()->min(), 0.0);
    QCOMPARE(chart->angularAxis()->max(), 360.0);
    QVERIFY(!chart->radialAxis()->labelsVisible());
    QCOMPARE(chart->radialAxis()->min(), 0.0);
    QVERIFY(!chart->polarChart()->legend()->isVisible());
    QVERIFY(chart->polarChart()->title().isEmpty());
    QVERIFY(!chart->series()->pointsVisible());
    // The points' green at half transparency.
    QCOMPARE(chart->series()->color(), QColor(0, 255, 0, 128));
    // At start-up: sixty points at the centre.
    QCOMPARE(chart->series()->count(), 60);
    for (const QPointF& p : chart->series()->points()) QCOMPARE(p.y(), 0.0);
}

// Showing a view equal to the one on screen must cause no paint event on either page, while a
// changed value must cause one.
void TDashboardPagesTest::showingTheSameViewAgainPaintsNothing() {
    TRig rig;
    QVERIFY(rig.Start(Nl().Sealed(), NL_DSMR502));
    rig.host.resize(Page_set_size(1280, 740));
    rig.host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&rig.host));
    QCoreApplication::processEvents();

    // Counts the paint events of every widget in the application; returning false lets each event
    // through unchanged.
    struct TPaints : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) ++count;
            return false;
        }
    } paints;
    qApp->installEventFilter(&paints);
    // Copied by value; changed below is a further copy, so the dashboard's own view is never
    // edited.
    const TDashboardView view = rig.dashboard.view();
    for (QWidget* page :
         {static_cast<QWidget*>(rig.electricity), static_cast<QWidget*>(rig.mbus)}) {
        rig.host.setCurrentWidget(page);
        // The page's first layout and paint, however long a loaded machine
        // takes for them: until a tenth of a second passes without a paint.
        paints.count = 1;
        // count starts at 1 to enter the loop. Each round clears it and waits 100 ms, ending at
        // the first quiet round or after 100 rounds, about ten seconds.
        for (int i = 0; i < 100 && paints.count > 0; ++i) {
            paints.count = 0;
            QTest::qWait(100);
        }
        paints.count = 0;
        rig.electricity->Show(view);
        rig.electricity->Show_trend(rig.dashboard.trend);
        rig.mbus->Show(view);
        // processEvents delivers any update the Show calls posted, so a needless repaint is
        // counted before the comparison.
        QCoreApplication::processEvents();
        QCOMPARE(paints.count, 0);
    }
    // A changed value repaints.
    TDashboardView changed = view;
    // Changing a single label text is enough to require a repaint.
    changed.L[0].voltage_label = "231.0";
    rig.host.setCurrentWidget(rig.electricity);
    // The wait lets the page's own repaint after becoming current pass before counting starts.
    QTest::qWait(100);
    paints.count = 0;
    rig.electricity->Show(changed);
    QCoreApplication::processEvents();
    QVERIFY(paints.count > 0);
    // paints lives on this test's stack, so the filter is removed before it is destroyed.
    qApp->removeEventFilter(&paints);
}

// telegram is a file name, or the marker "four channels" that the test builds instead. suffix goes
// into the screenshot names and is empty for the reference at the designed size.
void TDashboardPagesTest::pagesFitTheDesignedWindowAndScrollWhenSmaller_data() {
    QTest::addColumn<QString>("telegram");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QSize>("window");
    QTest::addColumn<QString>("suffix");
    QTest::newRow("NL 1280x740") << kNlReference << NL_DSMR502 << QSize(1280, 740) << "";
    QTest::newRow("BE one phase 1280x740")
        << kBeOnePhase << BE_DSMR50213 << QSize(1280, 740) << "-be-one-phase";
    QTest::newRow("BE e-MUCS 1.7.1 1280x740")
        << kBeCapacity << BE_DSMR50217 << QSize(1280, 740) << "-be-capacity";
    // 800 x 400 gives a 770 x 284 page set, below the designed size, so both pages must scroll.
    QTest::newRow("NL 800x400") << kNlReference << NL_DSMR502 << QSize(800, 400) << "-800x400";
    QTest::newRow("NL four channels 1280x740")
        << "four channels" << NL_DSMR502 << QSize(1280, 740) << "-four-channels";
}

void TDashboardPagesTest::pagesFitTheDesignedWindowAndScrollWhenSmaller() {
    QFETCH(QString, telegram);
    QFETCH(int, mode);
    QFETCH(QSize, window);
    QFETCH(QString, suffix);
    TRig rig;
    // The reference telegram, or the same with a meter on every channel:
    // the fullest mBus data page.
    const std::string t = telegram == QLatin1String("four channels")
                              ? Nl().Set("0-2:96.1.0", "(3232323241424344313233343536373840)")
                                    .Set("0-2:24.2.1", "(170102161005W)(01234.567*m3)")
                                    .Set("0-3:24.1.0", "(007)")
                                    .Set("0-3:96.1.0", "(3232323241424344313233343536373841)")
                                    .Set("0-3:24.2.1", "(170102161005W)(00321.000*m3)")
                                    .Set("0-4:24.1.0", "(004)")
                                    .Set("0-4:96.1.0", "(3232323241424344313233343536373842)")
                                    .Set("0-4:24.2.1", "(170102161005W)(00042.420*GJ)")
                                    .Sealed()
                              : Read_telegram(telegram.toLatin1().constData());
    // Twenty telegrams: a third of the trend filled.
    QVERIFY(rig.Start(t, mode));
    // Start makes one update and the loop 19 more: 20 of the trend's 60 points.
    for (int i = 1; i < 20; ++i) QVERIFY(rig.Feed(t, mode));

    // Only the width decides; every designed row uses a height of 740.
    const bool designed = window.width() >= 1280;
    rig.host.resize(Page_set_size(window.width(), window.height()));
    rig.host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&rig.host));

    const QString dir = QStringLiteral(TELVANE_SCREENSHOT_DIR);
    QDir().mkpath(dir);
    const std::pair<QWidget*, QString> pages[] = {
        {rig.electricity, QStringLiteral("electricity-data")},
        {rig.mbus, QStringLiteral("mbus-data")},
    };
    for (const auto& [page, name] : pages) {
        rig.host.setCurrentWidget(page);
        // The short wait after switching tabs lets the page lay out before it is grabbed.
        QTest::qWait(50);
        // Saved first, so that a page that fails below can be looked at.
        QVERIFY(page->grab().save(dir + "/" + name + suffix + ".png"));
        // Each page is expected to hold a scroll area named scroll_area, whose widget is the page
        // content.
        QScrollArea* area = page->findChild<QScrollArea*>("scroll_area");
        QWidget* content = area->widget();

        // Readable at the designed size without scrolling; smaller, the page
        // scrolls and the content keeps its minimum size.
        const bool scrolls =
            area->verticalScrollBar()->isVisible() || area->horizontalScrollBar()->isVisible();
        // Either scroll bar counts. At the designed size neither may show, and below it at least
        // one must.
        QCOMPARE(scrolls, !designed);
        // The content is never shrunk below its minimum size hint; the scroll area scrolls
        // instead.
        QVERIFY(content->width() >= content->minimumSizeHint().width());
        QVERIFY(content->height() >= content->minimumSizeHint().height());

        // Nothing squeezed: every shown indicator and label has at least
        // the room it asks for.
        for (QWidget* w : content->findChildren<QWidget*>()) {
            // Hidden widgets, such as the L2 panel on a one-phase meter, are skipped because their
            // size is never seen.
            if (!w->isVisibleTo(content)) continue;
            const bool indicator = qobject_cast<TDialGauge*>(w) || qobject_cast<TBarMeter*>(w) ||
                                   qobject_cast<TRotarySwitch*>(w) ||
                                   qobject_cast<TLedNumber*>(w) ||
                                   qobject_cast<TPowerTrendChart*>(w) || qobject_cast<QLabel*>(w);
            // Containers and other widgets are skipped; only indicators and labels must have at
            // least their minimum size hint.
            if (!indicator) continue;
            const QSize min = w->minimumSizeHint();
            // The message names the widget, its class, its size and the size it asks for.
            QVERIFY2(w->width() >= min.width() && w->height() >= min.height(),
                     qPrintable(QStringLiteral("%1 (%2) is %3x%4, needs %5x%6")
                                    .arg(w->objectName(), w->metaObject()->className())
                                    .arg(w->width())
                                    .arg(w->height())
                                    .arg(min.width())
                                    .arg(min.height())));
        }
    }
}

// QTEST_MAIN provides main, which creates the application object and runs every slot. The moc
// include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TDashboardPagesTest)
#include "dashboard_pages_test.moc"
