/*
 * Tests TRadioLink, which runs a window's radio-receiver section through a background port search,
 * a serial port and a host window. Fakes stand in for all three, and the fake host logs each
 * request as a string so tests can compare the order of calls. The fixture builds the search over
 * the fake port list, then the link over the search, port and host. Its Discover helper starts a
 * refresh, waits for the search thread, and ticks the timer so the result is listed. Parameterized
 * suites check how a port entry becomes a record and how found receivers show in the view; the
 * other tests cover refresh, selection, open, close, the cable's interplay, received chunks and
 * start-up.
 */
#include "links/radio_link.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace {

// --- Fakes -------------------------------------------------------------------------

class FakePortList : public TSerialPortList {
  public:
    std::vector<TSerialPortEntry> ports;

    // Counts every call, then blocks while held, so a test can keep the search thread inside the
    // query. It returns a copy of ports taken only after the hold ends.
    std::vector<TSerialPortEntry> Available_ports() override {
        std::unique_lock lock(mutex_);
        ++calls;
        // The predicate form rechecks hold_ after spurious wakeups and returns at once when
        // nothing is held.
        released_.wait(lock, [this] { return !hold_; });
        return ports;
    }
    // While held, a search blocks in the query.
    void Hold() {
        std::lock_guard lock(mutex_);
        hold_ = true;
    }
    // The flag is cleared under the lock and the notify comes after it, so the woken thread can
    // take the mutex straight away.
    void Release() {
        {
            std::lock_guard lock(mutex_);
            hold_ = false;
        }
        released_.notify_all();
    }
    // Reads under the same mutex the search thread uses to increment the counter.
    int Calls() {
        std::lock_guard lock(mutex_);
        return calls;
    }

  private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool hold_ = false;
    int calls = 0;
};

class FakePort : public TRadioPort {
  public:
    bool open = false;
    std::string opened_name;
    std::string fail_with;  // non-empty: Open fails with this error
    int purges = 0;
    // Keeps whatever the link registers, so tests can call it to feed received data the way the
    // port would.
    std::function<void(std::string_view)> handler;

    void Purge() override { ++purges; }
    bool Is_open() const override { return open; }
    void Close() override { open = false; }
    // On failure the message is copied into error and open and opened_name stay unchanged; on
    // success the name is recorded for later checks.
    bool Open(const std::string& port_name, std::string& error) override {
        if (!fail_with.empty()) {
            error = fail_with;
            return false;
        }
        opened_name = port_name;
        open = true;
        return true;
    }
    void Set_received_handler(std::function<void(std::string_view)> h) override {
        handler = std::move(h);
    }
};

// Records the requests in order. Its USB Close does to the radio section
// what the USB link's Close does.
class FakeHost : public TRadioLinkHost {
  public:
    std::vector<std::string> log;
    bool usb_close_enabled = false;
    TRadioLink* link = nullptr;
    int renders = 0;
    TRadioView rendered;

    void Radio_view_changed(const TRadioView& view) override {
        ++renders;
        rendered = view;
    }
    void Play_sound(std::string_view name) override { log.push_back("sound " + std::string(name)); }
    void Show_open_error(const std::string& text) override { log.push_back("error box " + text); }
    void Set_search_timer_enabled(bool enabled) override {
        log.push_back(enabled ? "search timer on" : "search timer off");
    }
    void Radio_list_cleared() override { log.push_back("radio accumulator emptied"); }
    void Turn_reading_off() override { log.push_back("reading off"); }
    void Set_reading_switch_off() override { log.push_back("switch shown off"); }
    void Set_reading_switch_enabled(bool enabled) override {
        log.push_back(enabled ? "switch enabled" : "switch disabled");
    }
    void Clear_Memo2() override { log.push_back("Memo2 emptied"); }
    // Does nothing unless the cable is marked open. Otherwise it logs, clears the flag so a repeat
    // call does nothing, and calls back into the link the same way the cable's own Close would. It
    // needs link to be set first.
    void Close_inputs_for_radio() override {
        if (!usb_close_enabled) return;
        log.push_back("USB Close");
        usb_close_enabled = false;
        link->Usb_closed();
    }
    void Inputs_radio_opened() override { log.push_back("USB section off"); }
    void Inputs_radio_closed() override { log.push_back("USB section on"); }
};

// Builds a USB entry with a fixed description; the identifiers have defaults for tests that don't
// care about them.
TSerialPortEntry UsbPort(std::string name, std::string serial, std::uint16_t vid = 0x0483,
                         std::uint16_t pid = 0x5740) {
    TSerialPortEntry p;
    p.port_name = std::move(name);
    p.description = "USB serial device";
    p.serial_number = std::move(serial);
    p.has_usb_ids = true;
    p.vendor_id = vid;
    p.product_id = pid;
    return p;
}

// Sets only the name, so description, serial and USB fields stay at their defaults.
TSerialPortEntry BoardPort(std::string name) {
    TSerialPortEntry p;
    p.port_name = std::move(name);
    return p;
}

class RadioLinkTest : public ::testing::Test {
  protected:
    // Set in the body, after every member exists, so the host can call back into the link from its
    // first request on.
    RadioLinkTest() { host.link = &link; }

    // Refresh, let the search end, and the timer's next tick list the result.
    void Discover(std::vector<TSerialPortEntry> ports) {
        list.ports = std::move(ports);
        link.bt_QOV_refreshClick();
        // Blocks until the thread finishes, so the next tick sees a finished search and lists its
        // result instead of only counting.
        search.Wait_for_end();
        link.Timer5_QOV_searchTimer();
        // Cleared so each test's log holds only the requests it makes itself.
        host.log.clear();
    }

    // Members are built in declaration order: the list before the search that holds it, and the
    // search, port and host before the link.
    FakePortList list;
    TCOM_port_search search{list};
    FakePort port;
    FakeHost host;
    TRadioLink link{search, port, host};
};

// --- Port records --------------------------------------------------------------

struct RecordCase {
    const char* name;
    TSerialPortEntry port;
    std::string PNPDeviceID;
    std::string Caption;
    std::int32_t COM_num;
};

// Lets gtest print the case name instead of the raw bytes of the struct.
void PrintTo(const RecordCase& c, std::ostream* os) {
    *os << c.name;
}

class PortRecord : public ::testing::TestWithParam<RecordCase> {};

TEST_P(PortRecord, IsMadeFromWhatTheSystemReports) {
    const RecordCase& c = GetParam();
    const TCDC_COM_record r = Make_CDC_COM_record(c.port);
    EXPECT_EQ(r.PNPDeviceID, c.PNPDeviceID);
    EXPECT_EQ(r.DeviceID, c.port.port_name);
    EXPECT_EQ(r.Caption, c.Caption);
    EXPECT_EQ(r.COM_num, c.COM_num);
}

// Worked examples: vid 0xabc and pid 0xfe become 0ABC and 00FE, so ids are four upper-case hex
// digits, zero-padded. Caption is the description plus the name in parentheses for USB ports and
// the bare name otherwise. COM_num comes from the trailing digits: ttyUSB12 gives 12 and
// /dev/pts/17 gives 17, while rfcomm, and digits too large for int32, give 0.
INSTANTIATE_TEST_SUITE_P(
    Ports, PortRecord,
    ::testing::Values(
        RecordCase{"ReceiverOnTtyUSB12", UsbPort("ttyUSB12", "QOV-5601234", 0x0403, 0x6001),
                   "USB\\VID_0403&PID_6001\\QOV-5601234", "USB serial device (ttyUSB12)", 12},
        RecordCase{"HexDigitsUpperCase", UsbPort("ttyACM0", "X", 0xabc, 0xfe),
                   "USB\\VID_0ABC&PID_00FE\\X", "USB serial device (ttyACM0)", 0},
        RecordCase{"BoardPortHasNoUsbIdentifier", BoardPort("ttyS3"), "", "ttyS3", 3},
        RecordCase{"DevicePathNumber", BoardPort("/dev/pts/17"), "", "/dev/pts/17", 17},
        RecordCase{"NameWithoutNumber", BoardPort("rfcomm"), "", "rfcomm", 0},
        RecordCase{"NumberTooLargeForInt32", BoardPort("ttyUSB99999999999"), "",
                   "ttyUSB99999999999", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Discovery -------------------------------------------------------------------

struct DiscoveryCase {
    const char* name;
    std::vector<TSerialPortEntry> ports;
    std::vector<TRadioListItem> items;
    std::string footer;
    // Details of the first receiver; empty name: the details group stays hidden.
    std::string device_name, serial, com_port;
    // COM_port_number of each listed receiver, in the order the ports were given.
    std::vector<std::int32_t> port_numbers;
};

void PrintTo(const DiscoveryCase& c, std::ostream* os) {
    *os << c.name;
}

class Discovery : public RadioLinkTest, public ::testing::WithParamInterface<DiscoveryCase> {};

TEST_P(Discovery, ListsTheReceiversAmongThePorts) {
    const DiscoveryCase& c = GetParam();
    Discover(c.ports);
    const TRadioView& v = link.View();
    EXPECT_EQ(v.items, c.items);
    EXPECT_EQ(v.footer, c.footer);
    // Open is offered only when something is listed; the first item is then selected, otherwise
    // the index is -1.
    EXPECT_EQ(v.open_enabled, !c.items.empty());
    EXPECT_EQ(v.selected_index, c.items.empty() ? -1 : 0);
    EXPECT_EQ(v.details_visible, !c.device_name.empty());
    if (!c.device_name.empty()) {
        EXPECT_EQ(v.device_name, c.device_name);
        EXPECT_EQ(v.serial, c.serial);
        EXPECT_EQ(v.com_port, c.com_port);
        // The details picture stays the same even when the list item uses a different icon, as in
        // the KXU case.
        EXPECT_EQ(v.picture, "qov_560b.png");
    }
    std::vector<std::int32_t> numbers;
    // Receivers holds only the matched entries, in port order.
    for (const auto& r : link.Receivers()) numbers.push_back(r.COM_port_number);
    EXPECT_EQ(numbers, c.port_numbers);
    // The search has ended: busy indicator and counter gone, Refresh back.
    EXPECT_FALSE(v.busy);
    EXPECT_FALSE(v.counter_visible);
    EXPECT_TRUE(v.refresh_enabled);
    EXPECT_EQ(host.rendered, v);  // the window was told
}

// The usual list item; the KXU case builds its own with another icon and 50.
TRadioListItem QovItem(const std::string& caption) {
    return {caption, "qov_560.png", 70};
}

// Every entry shares one serial, so only the names tell them apart, which lets the last kept name
// show where the cut fell.
std::vector<TSerialPortEntry> ManyReceivers(int n) {
    std::vector<TSerialPortEntry> ports;
    for (int i = 0; i < n; ++i)
        ports.push_back(UsbPort("ttyACM" + std::to_string(i), "QOV-560A000"));
    return ports;
}

// The serial is matched, not the USB ids: ttyUSB12 matches with other ids, and an empty, foreign
// or lower-case serial does not. The text after the "QOV-560" prefix becomes SN, so QOV-5600042
// gives 0042 and QOV-56012 gives 12. The footer reads "No devices found" only when no ports exist
// at all; ports without receivers give "Device count: 0".
INSTANTIATE_TEST_SUITE_P(
    Ports, Discovery,
    ::testing::Values(
        DiscoveryCase{
            "TwoReceivers",
            {UsbPort("ttyS0", ""), UsbPort("ttyACM0", "QOV-5600042"),
             UsbPort("ttyUSB12", "QOV-560B7X9", 0x0403, 0x6015)},
            {QovItem("QOV-560, SN= 0042\r\nttyACM0"), QovItem("QOV-560, SN= B7X9\r\nttyUSB12")},
            "Device count: 2",
            "QOV-560",
            "0042",
            "ttyACM0",
            {0, 12}},
        DiscoveryCase{"Serial1234",
                      {UsbPort("ttyACM1", "QOV-5601234")},
                      {QovItem("QOV-560, SN= 1234\r\nttyACM1")},
                      "Device count: 1",
                      "QOV-560",
                      "1234",
                      "ttyACM1",
                      {1}},
        DiscoveryCase{"NoPorts", {}, {}, "No devices found", "", "", "", {}},
        DiscoveryCase{"PortsWithoutReceivers",
                      {BoardPort("ttyS0"), UsbPort("ttyUSB0", "A50285BI", 0x0403, 0x6001),
                       UsbPort("ttyACM0", "qov-5601234")},  // the model is matched case-sensitively
                      {},
                      "Device count: 0",
                      "",
                      "",
                      "",
                      {}},
        DiscoveryCase{"ShortSerialTakesWhatThereIs",
                      {UsbPort("ttyACM2", "QOV-56012")},
                      {QovItem("QOV-560, SN= 12\r\nttyACM2")},
                      "Device count: 1",
                      "QOV-560",
                      "12",
                      "ttyACM2",
                      {2}},
        DiscoveryCase{"KxuInCaptionShowsTransmitterIcon",
                      {UsbPort("ttyACM0", "QOV-560KXU7")},
                      {{"QOV-560, SN= KXU7\r\nttyACM0", "kxw_780_icon.png", 50}},
                      "Device count: 1",
                      "QOV-560",
                      "KXU7",
                      "ttyACM0",
                      {0}}),
    [](const auto& info) { return std::string(info.param.name); });

// Of 300 receivers only the first CDC_COM_array_size are kept in order, so the last one is
// ttyACM255 and the footer reads 256.
TEST_F(RadioLinkTest, AtMost256PortsAreTaken) {
    Discover(ManyReceivers(300));
    EXPECT_EQ(link.View().items.size(), CDC_COM_array_size);
    EXPECT_EQ(link.View().footer, "Device count: 256");
    EXPECT_EQ(link.Receivers().back().COM_port_string, "ttyACM255");
}

TEST_F(RadioLinkTest, RefreshStartsTheSearchAndTheTimerWaitsForIt) {
    Discover({UsbPort("ttyACM0", "QOV-5601111")});
    ASSERT_TRUE(link.View().open_enabled);

    list.Hold();
    list.ports = {UsbPort("ttyACM5", "QOV-5602222")};
    // The port list is held, so the search thread stays in the query and the view can be checked
    // mid-search.
    link.bt_QOV_refreshClick();
    EXPECT_EQ(host.log, (std::vector<std::string>{"radio accumulator emptied", "search timer on",
                                                  "sound Activity_beep"}));
    TRadioView v = link.View();
    EXPECT_TRUE(v.items.empty());
    EXPECT_EQ(v.footer, "Searching for devices...");
    EXPECT_FALSE(v.refresh_enabled);
    EXPECT_FALSE(v.open_enabled);  // nothing listed to open while searching
    EXPECT_TRUE(v.busy);
    EXPECT_TRUE(v.counter_visible);

    // Ticks while the thread works only count.
    host.log.clear();
    link.Timer5_QOV_searchTimer();
    link.Timer5_QOV_searchTimer();
    EXPECT_EQ(link.View().counter, "2");
    EXPECT_TRUE(link.View().busy);
    EXPECT_TRUE(host.log.empty());

    // A second start while the thread runs starts no second one.
    search.Start_finding_COM_port_thread();
    list.Release();
    search.Wait_for_end();
    EXPECT_EQ(list.Calls(), 2);  // the first Discover and this search

    // The first tick after the end lists the result, turns the timer off and hides the counter,
    // which still advances to 3.
    link.Timer5_QOV_searchTimer();
    EXPECT_EQ(host.log, std::vector<std::string>{"search timer off"});
    EXPECT_EQ(link.View().items,
              std::vector<TRadioListItem>{QovItem("QOV-560, SN= 2222\r\nttyACM5")});
    EXPECT_EQ(link.View().counter, "3");
    EXPECT_FALSE(link.View().counter_visible);
}

TEST_F(RadioLinkTest, ItemSelectedShowsThatReceiver) {
    Discover({UsbPort("ttyACM0", "QOV-5601111"), UsbPort("ttyACM7", "QOV-5607777")});
    link.Item_selected(1);
    EXPECT_EQ(link.View().selected_index, 1);
    EXPECT_EQ(link.View().serial, "7777");
    EXPECT_EQ(link.View().com_port, "ttyACM7");
    // An index past the list is ignored, and Open then uses the receiver that stays selected.
    link.Item_selected(2);  // no such item: the selection stays
    EXPECT_EQ(link.View().selected_index, 1);
    link.bt_QOV_OPENClick();
    EXPECT_EQ(port.opened_name, "ttyACM7");
}

// --- Open and Close ----------------------------------------------------------------

TEST_F(RadioLinkTest, OpenWhileTheCableIsOpenClosesTheCableFirst) {
    Discover({UsbPort("ttyUSB3", "QOV-5603333")});
    // With the cable marked open, Open asks the host to close it. The host then calls Usb_closed
    // back into the link in the middle of Open, and the view checked below shows Open's own state
    // winning afterwards.
    host.usb_close_enabled = true;
    link.bt_QOV_OPENClick();

    EXPECT_EQ(host.log, (std::vector<std::string>{"USB Close", "USB section off", "sound power_on",
                                                  "switch enabled"}));
    EXPECT_TRUE(port.open);
    EXPECT_EQ(port.opened_name, "ttyUSB3");
    // Only a lower bound, because the number of purges during Open isn't fixed here.
    EXPECT_GE(port.purges, 1);
    // What the cable's Close enabled in the radio section is undone by the Open.
    const TRadioView& v = link.View();
    EXPECT_FALSE(v.open_enabled);
    EXPECT_FALSE(v.refresh_enabled);
    EXPECT_TRUE(v.close_enabled);
    EXPECT_FALSE(v.list_enabled);
    EXPECT_EQ(v.com_port, "ttyUSB3");
    EXPECT_TRUE(link.QOV_connected());
    EXPECT_EQ(host.rendered, v);
}

TEST_F(RadioLinkTest, OpenWithTheCableClosedLeavesIt) {
    Discover({UsbPort("ttyACM0", "QOV-5601111")});
    link.bt_QOV_OPENClick();
    EXPECT_EQ(host.log.front(), "USB section off");
    EXPECT_TRUE(port.open);
}

TEST_F(RadioLinkTest, OpenFailureShowsThePortsErrorAndStops) {
    Discover({UsbPort("ttyACM0", "QOV-5601111")});
    port.fail_with = "Permission denied";
    link.bt_QOV_OPENClick();

    // The section hand-over and the power-on sound come before the port is tried. The error box
    // text is "Could not open", the port name, and the port's own message.
    EXPECT_EQ(host.log,
              (std::vector<std::string>{"USB section off", "sound power_on",
                                        "error box Could not open ttyACM0: Permission denied"}));
    const TRadioView& v = link.View();
    EXPECT_TRUE(v.open_enabled);  // another attempt is possible
    EXPECT_TRUE(v.refresh_enabled);
    EXPECT_FALSE(v.close_enabled);
    EXPECT_FALSE(v.list_enabled);
    EXPECT_FALSE(link.QOV_connected());
    EXPECT_EQ(host.rendered, v);

    // With the failure cleared, the same receiver opens, so a failed attempt leaves nothing that
    // blocks a retry.
    port.fail_with.clear();
    link.bt_QOV_OPENClick();
    EXPECT_TRUE(port.open);
}

TEST_F(RadioLinkTest, OpenWithNothingListedDoesNothing) {
    Discover({});
    // With no receiver listed, Open returns before making any request to the host.
    link.bt_QOV_OPENClick();
    EXPECT_TRUE(host.log.empty());
    EXPECT_FALSE(port.open);
}

TEST_F(RadioLinkTest, CloseTurnsReadingOffAndHandsTheSectionsBack) {
    Discover({UsbPort("ttyACM0", "QOV-5601111")});
    link.bt_QOV_OPENClick();
    host.log.clear();
    link.bt_QOV_CLOSEClick();

    // Order of Close: hand the USB section back, beep, turn reading off, then show the switch off
    // and disable it, and empty Memo2.
    EXPECT_EQ(host.log,
              (std::vector<std::string>{"USB section on", "sound Activity_beep", "reading off",
                                        "switch shown off", "switch disabled", "Memo2 emptied"}));
    EXPECT_FALSE(port.open);
    const TRadioView& v = link.View();
    EXPECT_TRUE(v.open_enabled);
    EXPECT_TRUE(v.refresh_enabled);
    EXPECT_FALSE(v.close_enabled);
    EXPECT_TRUE(v.list_enabled);
    EXPECT_EQ(host.rendered, v);
}

TEST_F(RadioLinkTest, QovConnectedOutlivesCloseUntilTheCableOpens) {
    Discover({UsbPort("ttyACM0", "QOV-5601111")});
    EXPECT_FALSE(link.QOV_connected());
    link.bt_QOV_OPENClick();
    EXPECT_TRUE(link.QOV_connected());
    link.bt_QOV_CLOSEClick();
    // QOV_connected stays true after Close; only Clear_QOV_connected resets it.
    EXPECT_TRUE(link.QOV_connected());

    // The cable's Open: the radio Close first, then this.
    link.bt_QOV_CLOSEClick();
    link.Clear_QOV_connected();
    link.Usb_opened();
    EXPECT_FALSE(link.QOV_connected());
    EXPECT_FALSE(link.View().open_enabled);
    EXPECT_FALSE(link.View().details_visible);
}

TEST_F(RadioLinkTest, CableCloseOffersOpenOnlyWithAReceiverListed) {
    Discover({});
    link.Usb_opened();
    // Usb_closed brings back Refresh and the list, but offers Open only when a receiver is listed,
    // as the second half shows.
    link.Usb_closed();
    EXPECT_TRUE(link.View().refresh_enabled);
    EXPECT_TRUE(link.View().list_enabled);
    EXPECT_FALSE(link.View().open_enabled);

    Discover({UsbPort("ttyACM0", "QOV-5601111")});
    link.Usb_opened();
    EXPECT_FALSE(link.View().details_visible);
    link.Usb_closed();
    EXPECT_TRUE(link.View().open_enabled);
}

TEST_F(RadioLinkTest, ReceivedChunksGoToTheReceiverAsTheyCome) {
    std::vector<std::string> chunks;
    // Data that arrives before a receiver is set is dropped.
    port.handler("before any receiver is set");  // dropped, no crash
    link.Set_chunk_receiver([&](std::string_view c) { chunks.emplace_back(c); });
    port.handler("/ISK5\\2M550T");
    // Chunks are passed on by length, so NUL and 0xff bytes arrive whole; the empty chunk that
    // follows is not passed on.
    port.handler(std::string_view("\0\xff", 2));
    port.handler("");
    EXPECT_EQ(chunks, (std::vector<std::string>{"/ISK5\\2M550T", std::string("\0\xff", 2)}));
}

TEST_F(RadioLinkTest, StartUpState) {
    Discover({UsbPort("ttyACM0", "QOV-5601111")});
    link.bt_QOV_OPENClick();
    // Start_up resets the view fully even after an Open: no items, no footer, no counter, the none
    // picture, and connection cleared; its last host request empties the accumulator.
    link.Start_up();
    const TRadioView& v = link.View();
    EXPECT_TRUE(v.items.empty());
    EXPECT_EQ(v.footer, "");
    EXPECT_FALSE(v.open_enabled);
    EXPECT_FALSE(v.close_enabled);
    EXPECT_FALSE(v.counter_visible);
    EXPECT_EQ(v.counter, "");
    EXPECT_FALSE(v.details_visible);
    EXPECT_EQ(v.picture, "none.png");
    EXPECT_EQ(v.device_name, "");
    EXPECT_FALSE(link.QOV_connected());
    EXPECT_EQ(host.log.back(), "radio accumulator emptied");
}

}  // namespace
