// The meter links of the "Connection" page: its elements by name, the links'
// views as it renders them, the user's events it raises, and how it fits the
// window at its designed size and at the smallest.
//
// Most cases drive the real cable link over the fake driver back-end and the
// real radio link over a fake port list, wired to the page as the window
// wires them, so the page renders the values the links really produce.

#include "ui/pages/connection_page.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>
#include <algorithm>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "links/d2xx_fake_backend.h"
#include "links/radio_link.h"
#include "links/usb_link.h"

namespace {

QtMessageHandler previous_handler = nullptr;

// The offscreen platform says at every first show that it cannot pass size
// hints on to a window system; every other message goes through.
void Without_platform_notes(QtMsgType type, const QMessageLogContext& context,
                            const QString& text) {
    if (text.contains(QLatin1String("does not support propagateSizeHints"))) return;
    previous_handler(type, context, text);
}

// --- Fakes ---------------------------------------------------------------------------

// The system's serial ports. While held, a search waits in the query.
class FakePortList : public TSerialPortList {
  public:
    std::vector<TSerialPortEntry> ports;

    // Blocks until no hold is in force and then returns a copy of ports taken under the lock. The
    // wait's predicate rechecks m_hold under the mutex, so a Release that runs before the wait
    // starts, or a spurious wakeup, cannot leave a query blocked or let one through while held.
    std::vector<TSerialPortEntry> Available_ports() override {
        std::unique_lock lock(m_mutex);
        m_released.wait(lock, [this] { return !m_hold; });
        return ports;
    }
    // Queries that reach the wait after this call block until Release; the flag is set under the
    // same mutex the query reads it under.
    void Hold() {
        std::lock_guard lock(m_mutex);
        m_hold = true;
    }
    // The flag is cleared inside its own scope so the mutex is already unlocked when notify_all
    // runs, and every woken query can take it at once; notify_all wakes each blocked query, not
    // just one.
    void Release() {
        {
            std::lock_guard lock(m_mutex);
            m_hold = false;
        }
        m_released.notify_all();
    }

  private:
    // The mutex guards both m_hold and ports as Available_ports reads them.
    std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_hold = false;
};

// A radio port that opens on demand or fails with a set text, and records which name it was opened
// with; it never delivers data, because the received handler is dropped.
class FakePort : public TRadioPort {
  public:
    bool open = false;
    std::string opened_name;
    std::string fail_with;  // not empty: Open fails with this error

    void Purge() override {}
    bool Is_open() const override { return open; }
    void Close() override { open = false; }
    // On failure, error gets fail_with and false is returned, while open and opened_name keep
    // their earlier values; on success the name is recorded and open becomes true.
    bool Open(const std::string& port_name, std::string& error) override {
        if (!fail_with.empty()) {
            error = fail_with;
            return false;
        }
        opened_name = port_name;
        open = true;
        return true;
    }
    // The handler is discarded, so the radio link never receives bytes through this port.
    void Set_received_handler(std::function<void(std::string_view)>) override {}
};

// A port entry carrying USB ids, the receiver description and the given serial number. In the
// tests' expectations the serial passed as "QOV-5601234" is later shown as SN= 1234.
TSerialPortEntry Receiver_port(std::string name, std::string usb_serial) {
    TSerialPortEntry p;
    p.port_name = std::move(name);
    p.description = "QOV-560 LoRa receiver";
    p.serial_number = std::move(usb_serial);
    p.has_usb_ids = true;
    p.vendor_id = 0x0483;
    p.product_id = 0x5740;
    return p;
}

// A port with only a name, no description, no serial and no USB ids; the search tests expect it to
// be left out of the listed receivers.
TSerialPortEntry Board_port(std::string name) {
    TSerialPortEntry p;
    p.port_name = std::move(name);
    return p;
}

// The two links on the page as the window wires them: every view change is
// rendered, every event of the page runs the link's handler, and each
// link's requests to the other go to the other. Sounds, error boxes and the
// reading switch are recorded.
class LinksOnPage : public TUsbLinkHost, public TRadioLinkHost {
  public:
    // The page is declared first, so it is built before the links that render into it and
    // destroyed after them.
    TConnectionPage page;
    TD2xxFakeBackend backend;
    FakePortList ports;
    FakePort port;
    // Members are initialised in declaration order: search needs ports, usb needs backend, and
    // radio needs search and port, all built before them. Moving these lines above their
    // dependencies would hand references to objects not yet constructed.
    TCOM_port_search search{ports};
    TUsbLink usb{backend, *this};
    TRadioLink radio{search, port, *this};

    // Host calls in the order they happened; tests compare exact texts such as "switch enabled" or
    // "Memo2 emptied", or look at the last entry.
    std::vector<std::string> log;
    // The texts of the error boxes either link asked for, in order; empty means none was shown.
    std::vector<std::string> error_boxes;

    // Each page signal runs the matching link handler; the page is the context object, so the
    // connections end with the page. Selection signals pass the row index straight through.
    LinksOnPage() {
        QObject::connect(&page, &TConnectionPage::Usb_refresh_clicked, &page,
                         [this] { usb.Button_RefreshClick(); });
        QObject::connect(&page, &TConnectionPage::Usb_open_clicked, &page,
                         [this] { usb.Button_OpenClick(); });
        QObject::connect(&page, &TConnectionPage::Usb_close_clicked, &page,
                         [this] { usb.Button_CloseClick(); });
        QObject::connect(&page, &TConnectionPage::Usb_item_selected, &page,
                         [this](int i) { usb.AdvSmoothListBox1_USB_devicesItemSelected(i); });
        QObject::connect(&page, &TConnectionPage::Radio_refresh_clicked, &page,
                         [this] { radio.bt_QOV_refreshClick(); });
        QObject::connect(&page, &TConnectionPage::Radio_open_clicked, &page,
                         [this] { radio.bt_QOV_OPENClick(); });
        QObject::connect(&page, &TConnectionPage::Radio_close_clicked, &page,
                         [this] { radio.bt_QOV_CLOSEClick(); });
        QObject::connect(&page, &TConnectionPage::Radio_item_selected, &page,
                         [this](int i) { radio.Item_selected(i); });
    }

    // Start-up: the radio section reset, then the cable scan with automatic open.
    void Start_up() {
        // Radio first: when usb.Start_up opens a single cable, it calls back into the radio
        // through Close_inputs_for_usb and Inputs_usb_opened. Those calls then land after the
        // radio's own start-up, not before it.
        radio.Start_up();
        usb.Start_up();
    }
    // The search timer's ticks until the search has ended and its result is listed.
    void Finish_search() {
        // Wait_for_end blocks until the search has ended, so a held port list must be released
        // first or this never returns. The one tick afterwards is what lists the result, because
        // the search timer itself is never enabled.
        search.Wait_for_end();
        radio.Timer5_QOV_searchTimer();
    }

    // --- Both hosts
    void Play_sound(std::string_view name) override { log.push_back("sound " + std::string(name)); }
    void Turn_reading_off() override { log.push_back("reading off"); }
    void Set_reading_switch_off() override { log.push_back("switch shown off"); }
    void Set_reading_switch_enabled(bool enabled) override {
        log.push_back(enabled ? "switch enabled" : "switch disabled");
    }
    void Clear_Memo2() override { log.push_back("Memo2 emptied"); }

    // --- TUsbLinkHost
    void Usb_view_changed(const TUsbLinkView& view) override { page.Show_usb(view); }
    void Show_driver_error(const std::string& text) override { error_boxes.push_back(text); }
    // Runs pending Qt events inside the link's call, just as a real event loop would while the
    // link works.
    void Process_pending_events() override { QCoreApplication::processEvents(); }
    // Timer switches are ignored: poll and search ticks happen only when a test calls them.
    void Set_poll_timer_enabled(bool) override {}
    // Hands back a default chunk result; no meter data flows in these tests.
    TUsbChunkResult Hand_over_chunk(std::string_view) override { return {}; }
    void Show_connection_page() override { log.push_back("Connection page to the front"); }
    // The cross wiring: the cable link's requests about the other inputs are delivered to the
    // radio link, and the radio link's requests to the cable link.
    void Close_inputs_for_usb() override { radio.bt_QOV_CLOSEClick(); }
    void Clear_QOV_connected() override { radio.Clear_QOV_connected(); }
    void Inputs_usb_opened() override { radio.Usb_opened(); }
    void Inputs_usb_closed() override { radio.Usb_closed(); }

    // --- TRadioLinkHost
    void Radio_view_changed(const TRadioView& view) override { page.Show_radio(view); }
    void Show_open_error(const std::string& text) override { error_boxes.push_back(text); }
    void Set_search_timer_enabled(bool) override {}
    void Radio_list_cleared() override {}
    // The cable is closed only while its Close is enabled, that is while one is open, so a radio
    // Open with no cable open does not run the cable's Close.
    void Close_inputs_for_radio() override {
        if (usb.Close_enabled()) usb.Button_CloseClick();
    }
    void Inputs_radio_opened() override { usb.Radio_opened(); }
    void Inputs_radio_closed() override { usb.Radio_closed(); }
};

// --- Looking at the page ---------------------------------------------------------------

template <class W = QWidget>
W* Element(const QWidget& page, const char* name) {
    // findChildren searches the whole tree; a name with no element or with several gives null, so
    // a duplicated object name fails the lookup instead of picking one.
    const auto found = page.findChildren<W*>(QLatin1String(name));
    return found.size() == 1 ? found.front() : nullptr;
}

// Typed lookups; each returns null when the element is missing, ambiguous or of another class.
QPushButton* Button(const QWidget& page, const char* name) {
    return Element<QPushButton>(page, name);
}
QLabel* Label(const QWidget& page, const char* name) {
    return Element<QLabel>(page, name);
}
TDeviceList* List(const QWidget& page, const char* name) {
    return Element<TDeviceList>(page, name);
}

// Texts of all rows in list order; list must not be null.
QStringList Captions(const TDeviceList* list) {
    QStringList captions;
    for (int i = 0; i < list->List()->count(); ++i) captions << list->List()->item(i)->text();
    return captions;
}

// The icon's file name stored on the row, empty for a row without an icon; Icon_width reads the
// width stored the same way.
QString Icon(const TDeviceList* list, int row) {
    return list->List()->item(row)->data(TDeviceList::kIconRole).toString();
}
int Icon_width(const TDeviceList* list, int row) {
    return list->List()->item(row)->data(TDeviceList::kIconWidthRole).toInt();
}

// Empty when the label is missing or holds no pixmap; otherwise the file name the page stored in
// the label's "picture" property. So "none.png" means a pixmap is shown under that name, not that
// nothing is shown.
QString Picture_shown(const QWidget& page, const char* name) {
    const QLabel* picture = Label(page, name);
    if (!picture || picture->pixmap().isNull()) return {};
    return picture->property("picture").toString();
}

// Visible as far as the page goes (the page itself need not be shown).
bool Shown(const QWidget& page, const char* name) {
    // isVisibleTo checks the element and its ancestors up to the page, so the page can stay
    // hidden.
    const QWidget* w = Element(page, name);
    return w && w->isVisibleTo(&page);
}

// Resizing before show gives the first layout the wanted size. A failed QVERIFY here returns only
// from this helper; the failure is still recorded, and the caller goes on.
void Show_at(QWidget& page, QSize size) {
    page.resize(size);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QCoreApplication::processEvents();
}

// Clicks the centre of the row's rectangle in viewport coordinates, so the row must be laid out on
// screen; the tests show the page before using this.
void Click_item(TDeviceList* list, int row) {
    QListWidget* l = list->List();
    QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, l->visualItemRect(l->item(row)).center());
}

// Writes the page's rendered image into the build-defined screenshot directory, creating it first;
// a failed save names the file.
void Save_screenshot(QWidget& w, const QString& file) {
    const QString dir = QStringLiteral(TELVANE_SCREENSHOT_DIR);
    QVERIFY(QDir().mkpath(dir));
    QVERIFY2(w.grab().save(QDir(dir).filePath(file)), qPrintable(file));
}

// Two cables of different kinds: no automatic open at start-up.
void Attach_two_cables(TD2xxFakeBackend& backend) {
    // Both kinds of cable; with two devices listed, start-up opens neither, as
    // cableScanListsTheDevices checks.
    backend.Attach("FT232R KVQ-340", "KV000001");
    backend.Attach("USB P1 KXU-120", "KX000002");
}

// Two receivers and a board port that is none.
std::vector<TSerialPortEntry> Two_receivers() {
    // Receiver, board port, receiver: the listed captions keep the port order of the two
    // receivers, ttyACM0 then ttyACM1.
    return {Receiver_port("ttyACM0", "QOV-5601234"), Board_port("ttyS0"),
            Receiver_port("ttyACM1", "QOV-560ABCD")};
}

// An item without an icon gets width 0; any icon gets kIconWidth, which the tests expect to be 40.
// Items are selectable unless stated.
TUsbListItem Usb_item(std::string caption, std::string icon, bool selectable = true) {
    const int width = icon.empty() ? 0 : usb_pictures::kIconWidth;
    return TUsbListItem{std::move(caption), std::move(icon), width, selectable};
}

}  // namespace

class ConnectionPageTest : public QObject {
    Q_OBJECT

  private slots:
    // Installed before the first test, so the first show's platform message is already filtered;
    // the old handler is kept for forwarding.
    void initTestCase() { previous_handler = qInstallMessageHandler(Without_platform_notes); }
    // Restores the handler that was active before the suite.
    void cleanupTestCase() { qInstallMessageHandler(previous_handler); }

    void everyElementCarriesItsName();
    void rendersWhatAViewHolds();

    void cableScanListsTheDevices();
    void cableNotListedNoteAndNoDevice();
    void cableSelectedOpenedAndClosed();
    void receiverSearchShowsItsProgressAndLists();
    void receiverOpenFailureReachesTheHost();
    void receiverOpenClosesTheCable();

    // QtTest runs each _data slot first and then calls its test once per row it adds.
    void buttonsRaiseTheirEvent_data();
    void buttonsRaiseTheirEvent();
    void selectionIsRaisedOnlyByTheUser();
    void unchangedItemsAreNotRebuilt();
    void iconsAreDrawnAtTheRightAtTheirWidth();

    void fitsTheWindowAndScrollsWhenSmall_data();
    void fitsTheWindowAndScrollsWhenSmall();
    void screenshots();
};

// Each lookup needs exactly one element of the right class under that name, so a missing or
// doubled name fails with the name as the message.
void ConnectionPageTest::everyElementCarriesItsName() {
    TConnectionPage page;
    for (const char* name : {usb_elements::kDeviceList, radio_elements::kDeviceList}) {
        QVERIFY2(List(page, name), name);
    }
    for (const char* name : {usb_elements::kOpenButton, usb_elements::kCloseButton,
                             usb_elements::kRefreshButton, radio_elements::kRefreshButton,
                             radio_elements::kOpenButton, radio_elements::kCloseButton}) {
        QVERIFY2(Button(page, name), name);
    }
    for (const char* name : {usb_elements::kDetailsGroup, radio_elements::kDetailsGroup}) {
        QVERIFY2(Element<QGroupBox>(page, name), name);
    }
    for (const char* name :
         {usb_elements::kNameLabel, usb_elements::kSerialLabel, usb_elements::kPicture,
          radio_elements::kSearchCounter, radio_elements::kNameLabel, radio_elements::kSerialLabel,
          radio_elements::kPortLabel, radio_elements::kPicture}) {
        QVERIFY2(Label(page, name), name);
    }
    QVERIFY(Element<TBusyIndicator>(page, radio_elements::kBusyIndicator));
    // The radio's labels and picture sit in its details group.
    const auto* radio_details = Element<QGroupBox>(page, radio_elements::kDetailsGroup);
    for (const char* name : {radio_elements::kNameLabel, radio_elements::kSerialLabel,
                             radio_elements::kPortLabel, radio_elements::kPicture}) {
        // The direct parent must be the details group, not merely some ancestor.
        QVERIFY2(Label(page, name)->parent() == radio_details, name);
    }
    // The main window's elements are not made a second time here.
    QVERIFY(!page.findChild<QObject*>(QStringLiteral("Slider_read_P1")));
    // The page must not make its own search timer or reading slider; the window owns those.
    QVERIFY(!page.findChild<QObject*>(QLatin1String(radio_elements::kSearchTimer)));
}

// Views are rendered without links, so only the page's translation of each view field is checked.
void ConnectionPageTest::rendersWhatAViewHolds() {
    TConnectionPage page;
    TUsbLinkView usb;
    // The literal is split after \xB5 because a hex escape takes every hex digit that follows;
    // written together, \xB51 would form one out-of-range escape instead of the byte followed by
    // '1'.
    usb.items = {Usb_item("Caf\xE9 KVQ-340\r\nSN= \xB5"
                          "1",
                          usb_pictures::kKvq340Icon),
                 Usb_item("No permission to open it.", {}, false)};
    usb.selected_index = 0;
    usb.footer = "Device count: 1";
    // The list is disabled while Open is enabled, so these flags are applied one by one.
    // close_enabled and refresh_enabled keep the view's defaults, which the checks below expect to
    // be Close off and Refresh on.
    usb.list_enabled = false;
    usb.open_enabled = true;
    usb.device_name = "Caf\xE9 KVQ-340";
    usb.device_number =
        "\xB5"
        "1";
    usb.picture = usb_pictures::kKvq340;
    page.Show_usb(usb);

    const TDeviceList* list = List(page, usb_elements::kDeviceList);
    QCOMPARE(list->Header()->text(), QStringLiteral("Compatible USB devices"));
    // 8-bit texts, one byte one character; the CR LF break as a line break.
    QCOMPARE(Captions(list), QStringList({QStringLiteral("Café KVQ-340\nSN= µ1"),
                                          QStringLiteral("No permission to open it.")}));
    QCOMPARE(Icon(list, 0), QStringLiteral("kvq_340_40.png"));
    QCOMPARE(Icon_width(list, 0), 40);
    QVERIFY(Icon(list, 1).isEmpty());
    QVERIFY(list->List()->item(0)->flags() & Qt::ItemIsSelectable);
    QVERIFY(!(list->List()->item(1)->flags() & Qt::ItemIsSelectable));
    QCOMPARE(list->Selected(), 0);
    QCOMPARE(list->Footer()->text(), QStringLiteral("Device count: 1"));
    QVERIFY(!list->isEnabled());
    QVERIFY(Button(page, usb_elements::kOpenButton)->isEnabled());
    QVERIFY(!Button(page, usb_elements::kCloseButton)->isEnabled());
    QVERIFY(Button(page, usb_elements::kRefreshButton)->isEnabled());
    QCOMPARE(Element<QGroupBox>(page, usb_elements::kDetailsGroup)->title(),
             QStringLiteral("USB device's details:"));
    QCOMPARE(Label(page, usb_elements::kNameLabel)->text(), QStringLiteral("Café KVQ-340"));
    QCOMPARE(Label(page, usb_elements::kSerialLabel)->text(), QStringLiteral("µ1"));
    QCOMPARE(Picture_shown(page, usb_elements::kPicture), QStringLiteral("kvq_340_3d.png"));

    // The radio view's open_enabled is not set; the check below expects Open disabled from its
    // default.
    TRadioView radio;
    radio.busy = true;
    radio.counter_visible = true;
    radio.counter = "7";
    radio.footer = "Searching for devices...";
    radio.refresh_enabled = false;
    radio.close_enabled = true;
    radio.details_visible = true;
    radio.device_name = "QOV-560";
    radio.serial = "1234";
    radio.com_port = "ttyUSB12";
    radio.picture = radio_pictures::kReceiver;
    page.Show_radio(radio);

    QCOMPARE(List(page, radio_elements::kDeviceList)->Header()->text(),
             QStringLiteral("Compatible LoRa devices"));
    QCOMPARE(List(page, radio_elements::kDeviceList)->Footer()->text(),
             QStringLiteral("Searching for devices..."));
    const auto* busy = Element<TBusyIndicator>(page, radio_elements::kBusyIndicator);
    QVERIFY(busy->isVisibleTo(&page) && busy->Running());
    QVERIFY(Shown(page, radio_elements::kSearchCounter));
    QCOMPARE(Label(page, radio_elements::kSearchCounter)->text(), QStringLiteral("7"));
    QVERIFY(!Button(page, radio_elements::kRefreshButton)->isEnabled());
    QVERIFY(!Button(page, radio_elements::kOpenButton)->isEnabled());
    QVERIFY(Button(page, radio_elements::kCloseButton)->isEnabled());
    QVERIFY(Shown(page, radio_elements::kDetailsGroup));
    QCOMPARE(Element<QGroupBox>(page, radio_elements::kDetailsGroup)->title(),
             QStringLiteral("LoRa device's details:"));
    QStringList details;
    // The caption labels are looked up by their literal object names, which the page must keep,
    // alongside the value labels from radio_elements.
    for (const char* name :
         {"l_QOV_device_name_caption", radio_elements::kNameLabel, "l_QOV_serial_caption",
          radio_elements::kSerialLabel, "l_QOV_COM_caption", radio_elements::kPortLabel}) {
        details << Label(page, name)->text();
    }
    QCOMPARE(details, QStringList({"Connected to: ", "QOV-560", "Serial number:", "1234",
                                   "On COM port:", "ttyUSB12"}));
    QCOMPARE(Picture_shown(page, radio_elements::kPicture), QStringLiteral("qov_560b.png"));

    // The search over: the indicator stops and goes, the counter goes.
    radio.busy = false;
    radio.counter_visible = false;
    radio.details_visible = false;
    page.Show_radio(radio);
    QVERIFY(!busy->isVisibleTo(&page) && !busy->Running());
    QVERIFY(!Shown(page, radio_elements::kSearchCounter));
    QVERIFY(!Shown(page, radio_elements::kDetailsGroup));
}

// Start-up with two cables: the first row is selected, nothing is opened, and the page is brought
// to the front as the last host call.
void ConnectionPageTest::cableScanListsTheDevices() {
    LinksOnPage links;
    Attach_two_cables(links.backend);
    links.Start_up();
    const QWidget& page = links.page;

    const TDeviceList* list = List(page, usb_elements::kDeviceList);
    QCOMPARE(Captions(list), QStringList({QStringLiteral("FT232R KVQ-340\nSN= KV000001"),
                                          QStringLiteral("USB P1 KXU-120\nSN= KX000002")}));
    QCOMPARE(Icon(list, 0), QStringLiteral("kvq_340_40.png"));
    QCOMPARE(Icon(list, 1), QStringLiteral("kxu_120_40.png"));
    QCOMPARE(Icon_width(list, 0), 40);
    QCOMPARE(Icon_width(list, 1), 40);
    QCOMPARE(list->Footer()->text(), QStringLiteral("Device count: 2"));
    QCOMPARE(list->Selected(), 0);
    QVERIFY(list->isEnabled());
    // Two cables: none opened, the first selected, the page brought to the front.
    QVERIFY(Button(page, usb_elements::kOpenButton)->isEnabled());
    QVERIFY(!Button(page, usb_elements::kCloseButton)->isEnabled());
    QVERIFY(Button(page, usb_elements::kRefreshButton)->isEnabled());
    QCOMPARE(Picture_shown(page, usb_elements::kPicture), QStringLiteral("kvq_340_3d.png"));
    QVERIFY(links.log.back() == "Connection page to the front");
    // Not one device handle is left open by the scan.
    QCOMPARE(links.backend.Open_handles(), std::size_t{0});

    // The radio section as start-up leaves it.
    const TDeviceList* radio_list = List(page, radio_elements::kDeviceList);
    // No search has run yet, so the radio list is empty and its footer blank.
    QCOMPARE(radio_list->List()->count(), 0);
    QVERIFY(radio_list->Footer()->text().isEmpty());
    QVERIFY(Button(page, radio_elements::kRefreshButton)->isEnabled());
    QVERIFY(!Button(page, radio_elements::kOpenButton)->isEnabled());
    QVERIFY(!Button(page, radio_elements::kCloseButton)->isEnabled());
    QVERIFY(!Shown(page, radio_elements::kDetailsGroup));
    QVERIFY(!Shown(page, radio_elements::kBusyIndicator));
    QVERIFY(!Shown(page, radio_elements::kSearchCounter));
    QCOMPARE(Picture_shown(page, radio_elements::kPicture), QStringLiteral("none.png"));
}

// One cable of a kind not listed and one device that could not be read; the count in the footer
// leaves out the unreadable row.
void ConnectionPageTest::cableNotListedNoteAndNoDevice() {
    LinksOnPage links;
    links.backend.Attach("FT232R USB UART", "A900");
    links.backend.Attach_unreadable(
        "FTDI device 0403:6001 on USB bus 1, address 7\r\nNo permission to open it.");
    links.Start_up();

    const TDeviceList* list = List(links.page, usb_elements::kDeviceList);
    // Another FTDI device is not listed; the one that could not be read is,
    // with why, and cannot be selected.
    QCOMPARE(Captions(list),
             QStringList({QStringLiteral("FTDI device 0403:6001 on USB bus 1, address 7\n"
                                         "No permission to open it.")}));
    QVERIFY(Icon(list, 0).isEmpty());
    QVERIFY(!(list->List()->item(0)->flags() & Qt::ItemIsSelectable));
    QCOMPARE(list->Footer()->text(), QStringLiteral("Device count: 0"));
    QCOMPARE(Picture_shown(links.page, usb_elements::kPicture), QStringLiteral("none.png"));
    QVERIFY(!Button(links.page, usb_elements::kOpenButton)->isEnabled());
    QVERIFY(!Button(links.page, usb_elements::kCloseButton)->isEnabled());
}

void ConnectionPageTest::cableSelectedOpenedAndClosed() {
    LinksOnPage links;
    Attach_two_cables(links.backend);
    links.ports.ports = Two_receivers();
    links.Start_up();
    QWidget& page = links.page;
    Show_at(page, {940, 590});
    TDeviceList* list = List(page, usb_elements::kDeviceList);

    // The scan selected the first cable; clicking it shows its details.
    QVERIFY(Label(page, usb_elements::kNameLabel)->text().isEmpty());
    Click_item(list, 0);
    QCOMPARE(Label(page, usb_elements::kNameLabel)->text(), QStringLiteral("FT232R KVQ-340"));
    QCOMPARE(Label(page, usb_elements::kSerialLabel)->text(), QStringLiteral("KV000001"));

    // Setting the row counts as a user selection, so the link's item handler runs and the details
    // follow row 1.
    list->List()->setCurrentRow(1);
    QCOMPARE(Label(page, usb_elements::kNameLabel)->text(), QStringLiteral("USB P1 KXU-120"));
    QCOMPARE(Label(page, usb_elements::kSerialLabel)->text(), QStringLiteral("KX000002"));
    QCOMPARE(Picture_shown(page, usb_elements::kPicture), QStringLiteral("kxu_120_3d.png"));
    QVERIFY(Shown(page, usb_elements::kDetailsGroup));

    // Receivers listed first, so that the cable's Open has a radio section to turn off.
    QTest::mouseClick(Button(page, radio_elements::kRefreshButton), Qt::LeftButton);
    links.Finish_search();
    QVERIFY(Button(page, radio_elements::kOpenButton)->isEnabled());

    // Clearing the log makes the search for "switch enabled" below see only what the cable's Open
    // caused.
    links.log.clear();
    QTest::mouseClick(Button(page, usb_elements::kOpenButton), Qt::LeftButton);
    QVERIFY(links.error_boxes.empty());
    // The serial of row 1 is opened, because the selection moved there above.
    QCOMPARE(links.backend.opened_with, std::vector<std::string>{"KX000002"});
    QVERIFY(!Button(page, usb_elements::kOpenButton)->isEnabled());
    QVERIFY(Button(page, usb_elements::kCloseButton)->isEnabled());
    QVERIFY(!Button(page, usb_elements::kRefreshButton)->isEnabled());
    QVERIFY(!list->isEnabled());
    // The radio section while a cable reads.
    QVERIFY(!List(page, radio_elements::kDeviceList)->isEnabled());
    QVERIFY(!Button(page, radio_elements::kOpenButton)->isEnabled());
    QVERIFY(!Button(page, radio_elements::kRefreshButton)->isEnabled());
    QVERIFY(!Shown(page, radio_elements::kDetailsGroup));
    QVERIFY(std::find(links.log.begin(), links.log.end(), "switch enabled") != links.log.end());

    QTest::mouseClick(Button(page, usb_elements::kCloseButton), Qt::LeftButton);
    QCOMPARE(links.backend.Open_handles(), std::size_t{0});
    QVERIFY(Button(page, usb_elements::kOpenButton)->isEnabled());
    QVERIFY(!Button(page, usb_elements::kCloseButton)->isEnabled());
    QVERIFY(Button(page, usb_elements::kRefreshButton)->isEnabled());
    QVERIFY(list->isEnabled());
    QVERIFY(List(page, radio_elements::kDeviceList)->isEnabled());
    QVERIFY(Button(page, radio_elements::kOpenButton)->isEnabled());
    QVERIFY(Button(page, radio_elements::kRefreshButton)->isEnabled());
    // Emptying Memo2 is the last host call the cable's Close makes.
    QVERIFY(links.log.back() == "Memo2 emptied");
}

void ConnectionPageTest::receiverSearchShowsItsProgressAndLists() {
    LinksOnPage links;
    links.ports.ports = Two_receivers();
    links.Start_up();
    QWidget& page = links.page;
    const auto* busy = Element<TBusyIndicator>(page, radio_elements::kBusyIndicator);
    const TDeviceList* list = List(page, radio_elements::kDeviceList);
    const QLabel* counter = Label(page, radio_elements::kSearchCounter);

    // Held before the click, so the search blocks in the port query and the page can be seen
    // mid-search.
    links.ports.Hold();
    QTest::mouseClick(Button(page, radio_elements::kRefreshButton), Qt::LeftButton);
    QVERIFY(busy->isVisibleTo(&page) && busy->Running());
    QVERIFY(counter->isVisibleTo(&page));
    QCOMPARE(counter->text(), QStringLiteral("0"));
    QCOMPARE(list->Footer()->text(), QStringLiteral("Searching for devices..."));
    QVERIFY(!Button(page, radio_elements::kRefreshButton)->isEnabled());
    QCOMPARE(list->List()->count(), 0);
    // The indicator turns while the search goes on; the counter counts the ticks.
    const int angle = busy->Angle();
    QTRY_VERIFY(busy->Angle() != angle);
    // Two manual ticks take the counter from 0 to 2; no other ticks happen, since the host ignores
    // the timer switch.
    links.radio.Timer5_QOV_searchTimer();
    links.radio.Timer5_QOV_searchTimer();
    QCOMPARE(counter->text(), QStringLiteral("2"));
    QVERIFY(busy->Running());

    // Released before Finish_search; otherwise Wait_for_end would wait on the blocked query.
    links.ports.Release();
    links.Finish_search();
    QVERIFY(!busy->isVisibleTo(&page) && !busy->Running());
    QVERIFY(!counter->isVisibleTo(&page));
    QVERIFY(Button(page, radio_elements::kRefreshButton)->isEnabled());
    QCOMPARE(Captions(list), QStringList({QStringLiteral("QOV-560, SN= 1234\nttyACM0"),
                                          QStringLiteral("QOV-560, SN= ABCD\nttyACM1")}));
    for (int row = 0; row < 2; ++row) {
        QCOMPARE(Icon(list, row), QStringLiteral("qov_560.png"));
        // Receiver icons are 70 pixels wide, against 40 for cables.
        QCOMPARE(Icon_width(list, row), 70);
    }
    QCOMPARE(list->Footer()->text(), QStringLiteral("Device count: 2"));
    QCOMPARE(list->Selected(), 0);
    QVERIFY(Button(page, radio_elements::kOpenButton)->isEnabled());
    QVERIFY(Shown(page, radio_elements::kDetailsGroup));
    QCOMPARE(Label(page, radio_elements::kNameLabel)->text(), QStringLiteral("QOV-560"));
    QCOMPARE(Label(page, radio_elements::kSerialLabel)->text(), QStringLiteral("1234"));
    QCOMPARE(Label(page, radio_elements::kPortLabel)->text(), QStringLiteral("ttyACM0"));
    QCOMPARE(Picture_shown(page, radio_elements::kPicture), QStringLiteral("qov_560b.png"));

    List(page, radio_elements::kDeviceList)->List()->setCurrentRow(1);
    QCOMPARE(Label(page, radio_elements::kSerialLabel)->text(), QStringLiteral("ABCD"));
    QCOMPARE(Label(page, radio_elements::kPortLabel)->text(), QStringLiteral("ttyACM1"));
}

// Two cables, so none is opened at start-up; the receivers are listed and row 1 is chosen before
// its Open fails.
void ConnectionPageTest::receiverOpenFailureReachesTheHost() {
    LinksOnPage links;
    Attach_two_cables(links.backend);
    links.ports.ports = Two_receivers();
    links.Start_up();
    QWidget& page = links.page;
    QTest::mouseClick(Button(page, radio_elements::kRefreshButton), Qt::LeftButton);
    links.Finish_search();
    List(page, radio_elements::kDeviceList)->List()->setCurrentRow(1);

    links.port.fail_with = "Permission denied";
    QTest::mouseClick(Button(page, radio_elements::kOpenButton), Qt::LeftButton);
    // The error text is built from the port name of the selected row and the port's own error
    // text.
    QCOMPARE(links.error_boxes,
             std::vector<std::string>{"Could not open ttyACM1: Permission denied"});
    QVERIFY(!links.port.open);
    // Another attempt stays possible; the cable section stays off.
    QVERIFY(Button(page, radio_elements::kOpenButton)->isEnabled());
    QVERIFY(Button(page, radio_elements::kRefreshButton)->isEnabled());
    QVERIFY(!Button(page, radio_elements::kCloseButton)->isEnabled());
    QVERIFY(!Button(page, usb_elements::kOpenButton)->isEnabled());
    QVERIFY(!Button(page, usb_elements::kRefreshButton)->isEnabled());
    QVERIFY(!List(page, usb_elements::kDeviceList)->isEnabled());
    QVERIFY(!Shown(page, usb_elements::kDetailsGroup));
}

void ConnectionPageTest::receiverOpenClosesTheCable() {
    LinksOnPage links;
    links.backend.Attach("FT232R KVQ-340", "KV000001");  // one cable: opened at start-up
    links.ports.ports = Two_receivers();
    links.Start_up();
    QWidget& page = links.page;
    QVERIFY(Button(page, usb_elements::kCloseButton)->isEnabled());
    // One cable attached, so start-up opened it and holds one handle.
    QCOMPARE(links.backend.Open_handles(), std::size_t{1});

    // The cable's Open left the radio section off; its Close turns it on again.
    QVERIFY(Button(page, radio_elements::kRefreshButton)->isEnabled());
    QTest::mouseClick(Button(page, radio_elements::kRefreshButton), Qt::LeftButton);
    links.Finish_search();
    // The radio's Open asks the host to close other inputs; the cable's Close is enabled, so it
    // runs and drops the handle to 0.
    QTest::mouseClick(Button(page, radio_elements::kOpenButton), Qt::LeftButton);
    QCOMPARE(links.port.opened_name, std::string("ttyACM0"));
    QCOMPARE(links.backend.Open_handles(), std::size_t{0});
    QVERIFY(!Button(page, usb_elements::kCloseButton)->isEnabled());
    QVERIFY(!Button(page, usb_elements::kOpenButton)->isEnabled());
    QVERIFY(!List(page, usb_elements::kDeviceList)->isEnabled());
    QVERIFY(Button(page, radio_elements::kCloseButton)->isEnabled());
    QVERIFY(!Button(page, radio_elements::kOpenButton)->isEnabled());
    QVERIFY(!List(page, radio_elements::kDeviceList)->isEnabled());

    // The radio's Close turns the cable section back on, with its Open enabled since a cable is
    // still listed.
    QTest::mouseClick(Button(page, radio_elements::kCloseButton), Qt::LeftButton);
    QVERIFY(!links.port.open);
    QVERIFY(Button(page, usb_elements::kOpenButton)->isEnabled());
    QVERIFY(Button(page, usb_elements::kRefreshButton)->isEnabled());
    QVERIFY(List(page, usb_elements::kDeviceList)->isEnabled());
    QVERIFY(Button(page, radio_elements::kOpenButton)->isEnabled());
    QVERIFY(!Button(page, radio_elements::kCloseButton)->isEnabled());
}

// Each row gives a button's object name and the SIGNAL() text of the signal it must raise, as
// QSignalSpy takes it.
void ConnectionPageTest::buttonsRaiseTheirEvent_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QByteArray>("signal");
    QTest::newRow("cable Open") << usb_elements::kOpenButton
                                << QByteArray(SIGNAL(Usb_open_clicked()));
    QTest::newRow("cable Close") << usb_elements::kCloseButton
                                 << QByteArray(SIGNAL(Usb_close_clicked()));
    QTest::newRow("cable Refresh")
        << usb_elements::kRefreshButton << QByteArray(SIGNAL(Usb_refresh_clicked()));
    QTest::newRow("radio Open") << radio_elements::kOpenButton
                                << QByteArray(SIGNAL(Radio_open_clicked()));
    QTest::newRow("radio Close") << radio_elements::kCloseButton
                                 << QByteArray(SIGNAL(Radio_close_clicked()));
    QTest::newRow("radio Refresh")
        << radio_elements::kRefreshButton << QByteArray(SIGNAL(Radio_refresh_clicked()));
}

// Everything is enabled first, so each button can be clicked.
void ConnectionPageTest::buttonsRaiseTheirEvent() {
    QFETCH(QString, button);
    QFETCH(QByteArray, signal);
    TConnectionPage page;
    TUsbLinkView usb;
    usb.open_enabled = usb.close_enabled = usb.refresh_enabled = true;
    TRadioView radio;
    radio.open_enabled = radio.close_enabled = radio.refresh_enabled = true;
    page.Show_usb(usb);
    page.Show_radio(radio);

    // One spy on every signal of the page; raised sums them, so a count of 1 means the click
    // raised its own signal and nothing else.
    std::vector<std::unique_ptr<QSignalSpy>> all;
    for (const char* s : {SIGNAL(Usb_open_clicked()), SIGNAL(Usb_close_clicked()),
                          SIGNAL(Usb_refresh_clicked()), SIGNAL(Usb_item_selected(int)),
                          SIGNAL(Radio_open_clicked()), SIGNAL(Radio_close_clicked()),
                          SIGNAL(Radio_refresh_clicked()), SIGNAL(Radio_item_selected(int))}) {
        all.push_back(std::make_unique<QSignalSpy>(&page, s));
    }
    QSignalSpy spy(&page, signal.constData());
    const auto raised = [&] {
        int n = 0;
        for (const auto& s : all) n += static_cast<int>(s->count());
        return n;
    };

    // Object names are plain ASCII, so the Latin-1 bytes give the name back.
    QPushButton* b = Button(page, button.toLatin1().constData());
    QTest::mouseClick(b, Qt::LeftButton);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(raised(), 1);

    // A disabled button raises nothing.
    usb.open_enabled = usb.close_enabled = usb.refresh_enabled = false;
    radio.open_enabled = radio.close_enabled = radio.refresh_enabled = false;
    page.Show_usb(usb);
    page.Show_radio(radio);
    QTest::mouseClick(b, Qt::LeftButton);
    QCOMPARE(raised(), 1);
}

void ConnectionPageTest::selectionIsRaisedOnlyByTheUser() {
    TConnectionPage page;
    Show_at(page, {940, 590});
    QSignalSpy usb_spy(&page, &TConnectionPage::Usb_item_selected);
    QSignalSpy radio_spy(&page, &TConnectionPage::Radio_item_selected);
    TDeviceList* list = List(page, usb_elements::kDeviceList);

    TUsbLinkView view;
    view.items = {Usb_item("A\r\nSN= 1", usb_pictures::kKxu120Icon),
                  Usb_item("B\r\nSN= 2", usb_pictures::kKvq340Icon)};
    view.selected_index = 0;
    // A selection that comes with a view is set without raising Usb_item_selected.
    page.Show_usb(view);  // the program's selection
    QCOMPARE(list->Selected(), 0);
    QCOMPARE(usb_spy.count(), 0);

    // By key, by setting the row, by click: each told once.
    list->List()->setFocus();
    QTest::keyClick(list->List(), Qt::Key_Down);
    QCOMPARE(usb_spy.count(), 1);
    // takeFirst removes the recorded call, so each step below starts again from a count of 0.
    QCOMPARE(usb_spy.takeFirst().at(0).toInt(), 1);
    list->List()->setCurrentRow(0);
    QCOMPARE(usb_spy.count(), 1);
    QCOMPARE(usb_spy.takeFirst().at(0).toInt(), 0);
    Click_item(list, 1);
    QCOMPARE(usb_spy.count(), 1);
    QCOMPARE(usb_spy.takeFirst().at(0).toInt(), 1);
    // The link renders its view with the selection the user made.
    view.selected_index = 1;
    page.Show_usb(view);
    QCOMPARE(usb_spy.count(), 0);

    // The program selects the other item; a click on it is a selection too.
    view.selected_index = 0;
    page.Show_usb(view);
    QCOMPARE(list->Selected(), 0);
    QCOMPARE(usb_spy.count(), 0);
    Click_item(list, 0);
    QCOMPARE(usb_spy.count(), 1);
    QCOMPARE(usb_spy.takeFirst().at(0).toInt(), 0);

    // New items, nothing selected: no event either.
    view.items.pop_back();
    view.selected_index = -1;
    page.Show_usb(view);
    QCOMPARE(list->Selected(), -1);
    QCOMPARE(usb_spy.count(), 0);

    TRadioView radio;
    radio.items = {TRadioListItem{"QOV-560, SN= 1234\r\nttyACM0", "qov_560.png", 70},
                   TRadioListItem{"QOV-560, SN= ABCD\r\nttyACM1", "qov_560.png", 70}};
    radio.selected_index = 0;
    page.Show_radio(radio);
    // Moving the radio list's row raises only the radio's selection signal.
    List(page, radio_elements::kDeviceList)->List()->setCurrentRow(1);
    QCOMPARE(radio_spy.count(), 1);
    QCOMPARE(radio_spy.takeFirst().at(0).toInt(), 1);
    QCOMPARE(usb_spy.count(), 0);
}

void ConnectionPageTest::unchangedItemsAreNotRebuilt() {
    TConnectionPage page;
    Show_at(page, {940, 590});
    TRadioView view;
    // Twelve items at the designed size overflow the list, so its scroll bar gets a maximum above
    // 0, which the check below relies on.
    for (int i = 0; i < 12; ++i) {
        view.items.push_back(TRadioListItem{
            "QOV-560, SN= " + std::to_string(1000 + i) + "\r\nttyACM" + std::to_string(i),
            "qov_560.png", 70});
    }
    view.selected_index = 0;
    page.Show_radio(view);
    QListWidget* list = List(page, radio_elements::kDeviceList)->List();
    // Processing events lets the list lay out its rows so the scroll bar range is known.
    QCoreApplication::processEvents();
    QScrollBar* bar = list->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    bar->setValue(bar->maximum());
    const QListWidgetItem* first = list->item(0);

    // A search timer tick changes the counter only: the list stays as the user left it.
    view.counter = "3";
    view.footer = "Device count: 12";
    page.Show_radio(view);
    QCoreApplication::processEvents();
    QCOMPARE(list->item(0), first);
    QCOMPARE(bar->value(), bar->maximum());
    QCOMPARE(List(page, radio_elements::kDeviceList)->Footer()->text(),
             QStringLiteral("Device count: 12"));

    // Removing the last item rebuilds the rows: 11 remain, and row 0 stays current.
    view.items.pop_back();
    page.Show_radio(view);
    QCOMPARE(list->count(), 11);
    QCOMPARE(list->currentRow(), 0);
}

void ConnectionPageTest::iconsAreDrawnAtTheRightAtTheirWidth() {
    TConnectionPage page;
    Show_at(page, {940, 590});
    TUsbLinkView usb;
    usb.items = {Usb_item("FT232R KVQ-340\r\nSN= KV000001", usb_pictures::kKvq340Icon),
                 Usb_item("A note", {}, false)};
    page.Show_usb(usb);
    TRadioView radio;
    radio.items = {TRadioListItem{"QOV-560, SN= 1234\r\nttyACM0", "qov_560.png", 70}};
    page.Show_radio(radio);
    QCoreApplication::processEvents();

    // The columns of an item's right part where something is drawn.
    const auto drawn_columns = [](QListWidget* list, int row, int from_right) {
        const QImage image = list->viewport()->grab().toImage();
        const QRect r = list->visualItemRect(list->item(row));
        const QRgb base = list->palette().base().color().rgb();
        // left starts past the edge and right at −1, so a row where nothing is drawn is caught by
        // right < 0.
        int left = r.right() + 1, right = -1;
        for (int x = r.right() - from_right; x <= r.right(); ++x) {
            for (int y = r.top() + 1; y < r.bottom(); ++y) {
                if (image.pixel(x, y) != base) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
            }
        }
        // Distances from the item's right edge; -1, -1: nothing drawn.
        if (right < 0) return std::pair{-1, -1};
        return std::pair{r.right() - left, r.right() - right};
    };
    // Drawn within the last 4 + 40 pixels, over most of that width.
    QListWidget* usb_list = List(page, usb_elements::kDeviceList)->List();
    // The 60-pixel scan is wider than the 44 the icon may take. For example, (43, 4) passes: it
    // starts within 44 pixels, leaves at least 4 at the edge, and spans 39 columns, more than 30.
    const auto [kvq_left, kvq_right] = drawn_columns(usb_list, 0, 60);
    QVERIFY2(kvq_left < 44 && kvq_right >= 4 && kvq_left - kvq_right > 30,
             qPrintable(QStringLiteral("%1 %2").arg(kvq_left).arg(kvq_right)));
    // The note row has no icon, and its text must not reach the right 60 pixels.
    QCOMPARE(drawn_columns(usb_list, 1, 60), std::pair(-1, -1));

    // Within the last 4 + 70 pixels, reaching further left than a 40-pixel icon could.
    QListWidget* radio_list = List(page, radio_elements::kDeviceList)->List();
    // A left edge of at least 44 is something a 40-pixel icon with a 4-pixel margin could not
    // reach, so the 70-pixel width is in use.
    const auto [qov_left, qov_right] = drawn_columns(radio_list, 0, 100);
    QVERIFY2(qov_left < 74 && qov_left >= 44 && qov_right >= 4,
             qPrintable(QStringLiteral("%1 %2").arg(qov_left).arg(qov_right)));
}

// Each row gives the page size, whether the two sections stand side by side, and whether the
// vertical scroll bar shows.
void ConnectionPageTest::fitsTheWindowAndScrollsWhenSmall_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("side_by_side");
    QTest::addColumn<bool>("scrolls");
    // The page area of the window at its designed 1280 x 740, the page at
    // 800 x 400, and the page area of the window at its smallest 800 x 400.
    // At 800 x 400 the folded "Other inputs" row lies below the two sections
    // and is scrolled to.
    QTest::newRow("designed window") << QSize(940, 590) << true << false;
    QTest::newRow("800 x 400") << QSize(800, 400) << true << true;
    QTest::newRow("smallest window") << QSize(460, 250) << false << true;
}

// The full links, with cables scanned and receivers listed, so the lists and details hold real
// content at each size.
void ConnectionPageTest::fitsTheWindowAndScrollsWhenSmall() {
    QFETCH(QSize, size);
    QFETCH(bool, side_by_side);
    QFETCH(bool, scrolls);
    LinksOnPage links;
    Attach_two_cables(links.backend);
    links.ports.ports = Two_receivers();
    links.Start_up();
    QTest::mouseClick(Button(links.page, radio_elements::kRefreshButton), Qt::LeftButton);
    links.Finish_search();
    TConnectionPage& page = links.page;
    Show_at(page, size);

    QCOMPARE(page.Side_by_side(), side_by_side);
    const QScrollArea* scroll = page.Scroll_area();
    QCOMPARE(scroll->verticalScrollBar()->isVisible(), scrolls);
    // At no size may the page scroll sideways.
    QVERIFY(!scroll->horizontalScrollBar()->isVisible());
    // Nothing squeezed below what it needs: what does not fit is scrolled to.
    const QWidget* content = scroll->widget();
    for (const char* name :
         {usb_elements::kDeviceList, usb_elements::kOpenButton, usb_elements::kCloseButton,
          usb_elements::kRefreshButton, usb_elements::kDetailsGroup, usb_elements::kPicture,
          radio_elements::kDeviceList, radio_elements::kRefreshButton, radio_elements::kOpenButton,
          radio_elements::kCloseButton, radio_elements::kDetailsGroup, radio_elements::kPicture}) {
        const QWidget* w = Element(page, name);
        // What an element needs is the larger of its minimum size hint and its set minimum, taken
        // per dimension.
        const QSize need = w->minimumSizeHint().expandedTo(w->minimumSize());
        QVERIFY2(w->width() >= need.width() && w->height() >= need.height(), name);
        // The element's rectangle, in the content widget's coordinates, must lie inside the
        // content, so nothing is cut off and only the scroll area hides what is out of view.
        const QRect in_content(w->mapTo(content, QPoint(0, 0)), w->size());
        QVERIFY2(content->rect().contains(in_content), name);
    }
}

void ConnectionPageTest::screenshots() {
    LinksOnPage links;
    Attach_two_cables(links.backend);
    links.ports.ports = Two_receivers();
    links.Start_up();
    TConnectionPage& page = links.page;
    Show_at(page, {940, 590});

    // A search under way.
    links.ports.Hold();
    QTest::mouseClick(Button(page, radio_elements::kRefreshButton), Qt::LeftButton);
    links.radio.Timer5_QOV_searchTimer();
    QCoreApplication::processEvents();
    Save_screenshot(page, QStringLiteral("connection-page_searching.png"));
    links.ports.Release();
    links.Finish_search();

    // Two receivers listed, the KVQ-340 opened.
    Click_item(List(page, usb_elements::kDeviceList), 0);
    QTest::mouseClick(Button(page, usb_elements::kOpenButton), Qt::LeftButton);
    QCOMPARE(links.backend.opened_with, std::vector<std::string>{"KV000001"});
    QCOMPARE(List(page, radio_elements::kDeviceList)->List()->count(), 2);
    QCoreApplication::processEvents();
    Save_screenshot(page, QStringLiteral("connection-page.png"));

    // Resizing the shown page and processing events relays it out before each grab.
    page.resize(800, 400);
    QCoreApplication::processEvents();
    Save_screenshot(page, QStringLiteral("connection-page_800x400.png"));
    page.resize(460, 250);
    QCoreApplication::processEvents();
    Save_screenshot(page, QStringLiteral("connection-page_smallest_window.png"));

    // The cable closed, the second receiver opened.
    page.resize(940, 590);
    QTest::mouseClick(Button(page, usb_elements::kCloseButton), Qt::LeftButton);
    List(page, radio_elements::kDeviceList)->List()->setCurrentRow(1);
    QTest::mouseClick(Button(page, radio_elements::kOpenButton), Qt::LeftButton);
    QCOMPARE(links.port.opened_name, std::string("ttyACM1"));
    QCoreApplication::processEvents();
    Save_screenshot(page, QStringLiteral("connection-page_receiver.png"));
}

// QTEST_MAIN creates the application object and runs the private slots in their declared order.
// The moc include below is needed because the Q_OBJECT class is defined in this file.
QTEST_MAIN(ConnectionPageTest)
#include "connection_page_test.moc"
