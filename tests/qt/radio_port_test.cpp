// The radio receiver's serial port on a real pseudo-terminal pair: the test
// plays the receiver on the master end, the port reads the slave end by name.

#include "links/qt/radio_port.h"

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <QtTest>
#include <cerrno>
#include <string>
#include <vector>

#include "links/frame_assembly.h"
#include "links/qt/serial_port_list.h"
#include "links/radio_link.h"

namespace {

// A pseudo-terminal pair in raw mode; the master end is written without blocking.
class Pty {
  public:
    Pty() {
        termios raw{};
        cfmakeraw(&raw);
        char name[256] = {};
        if (openpty(&master, &slave, name, &raw, nullptr) != 0) return;
        slave_name = name;
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    }
    ~Pty() {
        Close_master();
        if (slave >= 0) ::close(slave);
    }
    bool Ok() const { return master >= 0 && !slave_name.empty(); }
    void Close_master() {
        if (master >= 0) ::close(master);
        master = -1;
    }

    // Writes all of data into the master end, running the event loop while
    // the pseudo-terminal's buffer is full. False after 5 s without progress.
    bool Write(std::string_view data) {
        QElapsedTimer idle;
        idle.start();
        while (!data.empty()) {
            const ssize_t n = ::write(master, data.data(), data.size());
            if (n > 0) {
                data.remove_prefix(static_cast<std::size_t>(n));
                idle.restart();
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                return false;
            } else if (idle.elapsed() > 5000) {
                return false;
            } else {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            }
        }
        return true;
    }

    int master = -1;
    int slave = -1;  // kept open so the slave end outlives the port's own handle
    std::string slave_name;
};

// Writes data in chunks whose sizes run through sizes again and again,
// letting the port read between them.
bool Write_in_chunks(Pty& pty, std::string_view data, const std::vector<std::size_t>& sizes) {
    std::size_t k = 0;
    while (!data.empty()) {
        const std::size_t n = std::min(sizes[k++ % sizes.size()], data.size());
        if (!pty.Write(data.substr(0, n))) return false;
        data.remove_prefix(n);
        QCoreApplication::processEvents();
    }
    return true;
}

std::string Telegram(const char* name) {
    QFile f(QStringLiteral(TELVANE_TEST_DATA_DIR "/telegrams/") + QLatin1String(name));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll().toStdString();
}

// A port list that names the pty's slave end as a QOV-560 receiver.
class OnePortList : public TSerialPortList {
  public:
    explicit OnePortList(std::string name) : name_(std::move(name)) {}
    std::vector<TSerialPortEntry> Available_ports() override {
        TSerialPortEntry p;
        p.port_name = name_;
        p.serial_number = "QOV-5609876";
        p.has_usb_ids = true;
        p.vendor_id = 0x0483;
        p.product_id = 0x5740;
        return {p};
    }

  private:
    std::string name_;
};

// A window that only keeps the error boxes it is asked to show.
class QuietHost : public TRadioLinkHost {
  public:
    std::vector<std::string> errors;
    void Radio_view_changed(const TRadioView&) override {}
    void Play_sound(std::string_view) override {}
    void Show_open_error(const std::string& text) override { errors.push_back(text); }
    void Set_search_timer_enabled(bool) override {}
    void Radio_list_cleared() override {}
    void Turn_reading_off() override {}
    void Set_reading_switch_off() override {}
    void Set_reading_switch_enabled(bool) override {}
    void Clear_Memo2() override {}
    void Close_inputs_for_radio() override {}
    void Inputs_radio_opened() override {}
    void Inputs_radio_closed() override {}
};

}  // namespace

class RadioPortTest : public QObject {
    Q_OBJECT

  private slots:
    void opensAt115200_8N1WithoutFlowControl();
    void everyByteArrivesIntactInOddChunks_data();
    void everyByteArrivesIntactInOddChunks();
    void telegramsReachTheAssemblyThroughTheLink();
    void otherEndClosingClosesThePortWithoutHanging();
    void missingPortGivesItsErrorForTheMessageBox();
    void systemPortListIsReadOnTheSearchThread();
};

void RadioPortTest::opensAt115200_8N1WithoutFlowControl() {
    Pty pty;
    QVERIFY(pty.Ok());
    // Start from settings the port must change.
    termios t{};
    QCOMPARE(tcgetattr(pty.slave, &t), 0);
    cfsetspeed(&t, B9600);
    t.c_cflag = (t.c_cflag & ~CSIZE) | CS7 | PARENB | CSTOPB | CRTSCTS;
    t.c_iflag |= IXON | IXOFF;
    QCOMPARE(tcsetattr(pty.slave, TCSANOW, &t), 0);

    TQtRadioPort port;
    std::string error;
    QVERIFY2(port.Open(pty.slave_name, error), error.c_str());
    QCOMPARE(tcgetattr(pty.slave, &t), 0);
    QCOMPARE(cfgetispeed(&t), speed_t{B115200});
    QCOMPARE(cfgetospeed(&t), speed_t{B115200});
    QCOMPARE(t.c_cflag & CSIZE, tcflag_t{CS8});
    QCOMPARE(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), tcflag_t{0});
    QCOMPARE(t.c_iflag & (IXON | IXOFF), tcflag_t{0});
}

void RadioPortTest::everyByteArrivesIntactInOddChunks_data() {
    QTest::addColumn<std::vector<std::size_t>>("sizes");
    QTest::newRow("single bytes") << std::vector<std::size_t>{1};
    QTest::newRow("odd sizes") << std::vector<std::size_t>{7, 1, 13, 251, 3, 1021};
    QTest::newRow("larger than the pty buffer") << std::vector<std::size_t>{65537};
}

void RadioPortTest::everyByteArrivesIntactInOddChunks() {
    QFETCH(std::vector<std::size_t>, sizes);
    Pty pty;
    QVERIFY(pty.Ok());
    TQtRadioPort port;
    std::string received;
    int chunks = 0;
    port.Set_received_handler([&](std::string_view c) {
        received.append(c);
        ++chunks;
    });
    std::string error;
    QVERIFY2(port.Open(pty.slave_name, error), error.c_str());

    // 64 KiB and a bit of every byte value, CR, LF, XON and XOFF included.
    std::string sent;
    for (int i = 0; i < 65536 + 17; ++i)
        sent.push_back(static_cast<char>((i * 7 + i / 256) & 0xFF));
    const std::size_t single = sizes.size() == 1 ? sizes[0] : 0;
    // Byte by byte only a slice, to keep the test short.
    if (single == 1) sent.resize(3000);
    QVERIFY(Write_in_chunks(pty, sent, sizes));
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), sent.size(), 10000);
    QVERIFY(received == sent);
    QVERIFY(chunks > 1);
}

void RadioPortTest::telegramsReachTheAssemblyThroughTheLink() {
    Pty pty;
    QVERIFY(pty.Ok());
    OnePortList list(pty.slave_name);
    TCOM_port_search search(list);
    TQtRadioPort port;
    QuietHost window;
    TRadioLink link(search, port, window);
    TFrameAssembly assembly;
    std::vector<std::string> telegrams;
    link.Set_chunk_receiver([&](std::string_view chunk) {
        assembly.Radio_plain_chunk(chunk);
        // The consumer takes each telegram at once; one that waited behind
        // another in the same chunk comes with the next one.
        while (assembly.P1_frame_ready) {
            telegrams.push_back(assembly.gs2);
            assembly.Telegram_consumed();
            assembly.Radio_plain_chunk({});
        }
    });

    link.bt_QOV_refreshClick();
    search.Wait_for_end();
    link.Timer5_QOV_searchTimer();
    QCOMPARE(link.View().com_port, pty.slave_name);
    link.bt_QOV_OPENClick();
    QVERIFY(window.errors.empty());
    QVERIFY(link.Port_open());

    const std::vector<std::string> expected = {
        Telegram("dsmr_parser__v5.txt"), Telegram("dsmr_parser__v4_2.txt"),
        Telegram("dsmr_parser__fluvius_v171.txt"), Telegram("dsmr_parser__sagemcom_t210_d_r.txt")};
    for (const auto& t : expected) QVERIFY(!t.empty());
    // Noise around the telegrams, as a receiver picks up between them.
    std::string stream = "\x01\x7f radio noise \r\n";
    for (const auto& t : expected) stream += t + "~~ noise ~~";
    QVERIFY(Write_in_chunks(pty, stream, {5, 97, 1, 333, 17}));
    QTRY_COMPARE_WITH_TIMEOUT(telegrams.size(), expected.size(), 10000);
    QCOMPARE(telegrams, expected);

    link.bt_QOV_CLOSEClick();
    QVERIFY(!link.Port_open());
}

void RadioPortTest::otherEndClosingClosesThePortWithoutHanging() {
    Pty pty;
    QVERIFY(pty.Ok());
    TQtRadioPort port;
    std::string received;
    port.Set_received_handler([&](std::string_view c) { received.append(c); });
    std::string error;
    QVERIFY(port.Open(pty.slave_name, error));
    QVERIFY(pty.Write("/partial telegram"));
    QTRY_COMPARE(received, std::string("/partial telegram"));

    // The receiver goes away. Drop the test's own slave handle too, so the
    // port is the last one holding the terminal.
    ::close(pty.slave);
    pty.slave = -1;
    pty.Close_master();
    QTRY_VERIFY_WITH_TIMEOUT(!port.Is_open(), 5000);
    QVERIFY(port.Lost());

    // The event loop still runs other work.
    bool fired = false;
    QTimer::singleShot(0, [&] { fired = true; });
    QTRY_VERIFY(fired);
    port.Close();
    port.Purge();
}

void RadioPortTest::missingPortGivesItsErrorForTheMessageBox() {
    TQtRadioPort port;
    std::string error;
    QVERIFY(!port.Open("/dev/telvane-no-such-port", error));
    QVERIFY(!error.empty());
    QVERIFY(!port.Is_open());

    // Through the link: the message box names the port and the error.
    OnePortList list("/dev/telvane-no-such-port");
    TCOM_port_search search(list);
    QuietHost window;
    TRadioLink link(search, port, window);
    link.bt_QOV_refreshClick();
    search.Wait_for_end();
    link.Timer5_QOV_searchTimer();
    link.bt_QOV_OPENClick();
    QCOMPARE(window.errors.size(), std::size_t{1});
    QCOMPARE(window.errors[0], Radio_open_error_text("/dev/telvane-no-such-port", error));
    QVERIFY(link.View().open_enabled);
    QVERIFY(!link.QOV_connected());
}

void RadioPortTest::systemPortListIsReadOnTheSearchThread() {
    TQtSerialPortList list;
    TCOM_port_search search(list);
    search.Start_finding_COM_port_thread();
    search.Wait_for_end();
    QVERIFY(!search.Thread_is_running());
    // Whatever this machine has: each record names its port and its number.
    for (const TCDC_COM_record& r : search.COM_ports()) {
        QVERIFY(!r.DeviceID.empty());
        QCOMPARE(r.COM_num, COM_port_number_of(r.DeviceID));
    }
}

QTEST_MAIN(RadioPortTest)
#include "radio_port_test.moc"
