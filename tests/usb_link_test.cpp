/*
 * Tests the USB link that scans attached devices, opens and closes the chosen one and polls it for
 * telegram bytes. A fake driver backend takes the driver's place: tests attach and unplug devices
 * on it, make single calls fail, queue received bytes and read its call log afterwards.
 * RecordingHost plays the window, logging each request the link makes as a string, keeping the
 * last view pushed to it and feeding polled chunks into a real frame assembly. The fixture wires
 * one link to both, so a test calls Start_up or a click handler and then checks the request log,
 * the view and the fake's log.
 */
#include "links/usb_link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "links/d2xx_fake_backend.h"
#include "links/frame_assembly.h"
#include "record/p1_parsed_data.h"

namespace {

using Call = TD2xxFakeBackend::Call;

// Carries out the link's requests the way the window does, and writes each
// into a log: "sound power_on", "timer off", "error <text>", ...
class RecordingHost : public TUsbLinkHost {
  public:
    // Set by the fixture's constructor; Turn_reading_off and Close_inputs_for_usb call back into
    // the link through it.
    TUsbLink* link = nullptr;
    // Requests in the order the link made them; Errors and Asked search this log, and tests
    // compare whole sequences after clearing it.
    std::vector<std::string> requests;
    TUsbLinkView view;
    // Starts true and follows the last Set_poll_timer_enabled call, so a poll step that turns the
    // timer off must turn it on again for the checks on it to pass.
    bool poll_timer = true;
    bool switch_enabled = false;
    // The assembly's callback ignores its flag and always returns 46000.0.
    TFrameAssembly assembly{[](bool) { return 46000.0; }};
    TP1_parsed_data p1;
    // Every chunk handed over, in order, kept before the assembly sees it so tests can check chunk
    // sizes and counts.
    std::vector<std::string> chunks;

    void Usb_view_changed(const TUsbLinkView& v) override { view = v; }
    void Play_sound(std::string_view name) override {
        requests.push_back("sound " + std::string(name));
    }
    void Show_driver_error(const std::string& text) override {
        requests.push_back("error " + text);
    }
    void Process_pending_events() override {}
    void Set_poll_timer_enabled(bool enabled) override {
        poll_timer = enabled;
        requests.push_back(enabled ? "timer on" : "timer off");
    }
    TUsbChunkResult Hand_over_chunk(std::string_view bytes) override {
        chunks.emplace_back(bytes);
        // The chunk's result comes from the real assembly, so the link reacts to a finished
        // telegram as it would in the window.
        return assembly.Usb_plain_chunk(bytes, true, p1);
    }
    void Turn_reading_off() override {
        requests.push_back("reading off");
        // Clears the link's flag as well, so the link sees reading off within the same call; the
        // close test expects Reading_P1_USB_allowed false afterwards.
        link->Reading_P1_USB_allowed = false;
    }
    void Set_reading_switch_off() override { requests.push_back("switch off"); }
    void Set_reading_switch_enabled(bool enabled) override {
        switch_enabled = enabled;
        requests.push_back(enabled ? "switch enabled" : "switch disabled");
    }
    void Clear_Memo2() override { requests.push_back("clear Memo2"); }
    void Show_connection_page() override { requests.push_back("Connection page"); }
    void Close_inputs_for_usb() override {
        requests.push_back("radio Close");
        // Tells the link the radio section is free before it goes on with its own open; the Open
        // test expects "radio Close" as the first request.
        link->Radio_closed();
    }
    void Clear_QOV_connected() override { requests.push_back("QOV_connected off"); }
    void Inputs_usb_opened() override { requests.push_back("radio section: USB open"); }
    void Inputs_usb_closed() override { requests.push_back("radio section: USB closed"); }

    // Only error requests, with the six-character "error " prefix removed, e.g. "error X" gives
    // "X".
    std::vector<std::string> Errors() const {
        std::vector<std::string> out;
        for (const auto& r : requests) {
            // rfind from position 0 matches only at the start, so this is a prefix test.
            if (r.rfind("error ", 0) == 0) out.push_back(r.substr(6));
        }
        return out;
    }
    // Matches a whole request exactly, not a part of one.
    bool Asked(const std::string& request) const {
        return std::find(requests.begin(), requests.end(), request) != requests.end();
    }
};

class UsbLinkTest : public ::testing::Test {
  protected:
    // Only the address is taken here; link is declared after host, and host does not use the
    // pointer until the link calls it.
    UsbLinkTest() { host.link = &link; }

    // Opens the one attached cable at start-up and switches reading on.
    void StartReading(const std::string& serial = "KX000001") {
        fake.Attach("KXU-120 P1 cable", serial);
        link.Start_up();
        // An ASSERT in a helper returns from the helper only; the calling test goes on after a
        // failure.
        ASSERT_TRUE(link.DevicePresent);
        // Set directly rather than through the host, so no "reading" request appears in the log.
        link.Reading_P1_USB_allowed = true;
        // Cleared so a test's request checks see only what its own action asked for.
        host.requests.clear();
    }

    // Declared before link because members are built in declaration order and link takes fake and
    // host in its initialiser.
    TD2xxFakeBackend fake;
    RecordingHost host;
    TUsbLink link{fake, host};
};

// A header line, an empty line, one data line and a closing "!" line with four characters after
// it; tests use it whole or split at byte 20.
constexpr const char* kTelegram = "/KFM5KAIFA-METER\r\n\r\n1-0:1.8.1(001234.567*kWh)\r\n!ABCD";

// --- Compatibility rule

struct KindCase {
    // Used only as the test's name and in PrintTo.
    const char* name;
    // The device description passed to USB_is_compatible.
    const char* description;
    TDevice_type kind;

    // Makes gtest print the case's name instead of its raw bytes.
    friend void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }
};

class UsbCompatibility : public ::testing::TestWithParam<KindCase> {};

TEST_P(UsbCompatibility, ClassifiesTheDescription) {
    EXPECT_EQ(USB_is_compatible(GetParam().description), GetParam().kind);
}

// A description holding both names is dtKVQ340 in either order, the match is case sensitive, and
// empty or foreign descriptions give dtNONE; the lambda names each instance after its name field.
INSTANTIATE_TEST_SUITE_P(
    Descriptions, UsbCompatibility,
    ::testing::Values(KindCase{"Kxu120", "KXU-120 P1 cable", dtKXU120},
                      KindCase{"Kvq340", "Reader KVQ-340", dtKVQ340},
                      KindCase{"BothIsKvq340", "KXU-120 / KVQ-340", dtKVQ340},
                      KindCase{"BothOtherOrderIsKvq340", "KVQ-340 with KXU-120", dtKVQ340},
                      KindCase{"CaseSensitive", "kxu-120", dtNONE},
                      KindCase{"OtherFtdi", "FT232R USB UART", dtNONE},
                      KindCase{"Unknown", "unknown", dtNONE}, KindCase{"Empty", "", dtNONE}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Scan

TEST_F(UsbLinkTest, OneCableIsOpenedAtStartUp) {
    fake.Attach("KXU-120 P1 cable", "KX000001");
    link.Start_up();

    EXPECT_TRUE(link.DevicePresent);
    // The single compatible device is opened at start-up while Automatic_USB_open stays false.
    EXPECT_FALSE(link.Automatic_USB_open);
    EXPECT_EQ(link.Selected_Device_Serial_Number, "KX000001");
    EXPECT_TRUE(host.Asked("sound power_on"));
    EXPECT_TRUE(host.switch_enabled);
    EXPECT_TRUE(host.Errors().empty());

    const TUsbLinkView& v = host.view;
    EXPECT_EQ(v, link.View());
    ASSERT_EQ(v.items.size(), 1u);
    // The caption is the description, CRLF, "SN= " and the serial; the last field is 40.
    EXPECT_EQ(v.items[0], (TUsbListItem{"KXU-120 P1 cable\r\nSN= KX000001", "kxu_120_40.png", 40}));
    EXPECT_EQ(v.selected_index, 0);
    EXPECT_EQ(v.footer, "Device count: 1");
    EXPECT_TRUE(v.close_enabled);
    EXPECT_FALSE(v.open_enabled);
    // Refresh stays off while a device is open.
    EXPECT_FALSE(v.refresh_enabled);
    EXPECT_EQ(v.picture, "kxu_120_3d.png");

    // 115200 8N1, no flow control, XON and XOFF still handed over.
    ASSERT_EQ(fake.settings.size(), 1u);
    // The settings map holds one entry, so begin() is the opened device's.
    const auto& s = fake.settings.begin()->second;
    EXPECT_EQ(s.baud, 115200u);
    EXPECT_EQ(s.bits, 8);
    EXPECT_EQ(s.stop_bits, 0);
    EXPECT_EQ(s.parity, 0);
    EXPECT_EQ(s.flow, 0);
    EXPECT_EQ(s.xon, 0x11);
    EXPECT_EQ(s.xoff, 0x13);
    // The link reads serial and description of device 0 before it opens by serial, then sets baud,
    // data characteristics and flow in that order.
    EXPECT_EQ(fake.log, (std::vector<std::string>{"count", "serial 0", "description 0",
                                                  "open KX000001", "baud 115200", "data", "flow"}));
}

// With more than one compatible device nothing is opened: the user must choose.
TEST_F(UsbLinkTest, TwoDevicesAreListedButNotOpened) {
    fake.Attach("KVQ-340 reader", "KV1");
    fake.Attach("KXU-120 P1 cable", "KX2");
    link.Start_up();

    EXPECT_EQ(fake.Count(Call::open), 0u);
    EXPECT_FALSE(link.DevicePresent);
    EXPECT_EQ(link.number_of_compatible_devices_found, 2);
    // The first listed device is selected by default.
    EXPECT_EQ(link.Selected_Device_Serial_Number, "KV1");
    EXPECT_EQ(link.USB_devices[1].Serial_number, "KX2");
    EXPECT_EQ(link.USB_devices[1].Device_type, dtKXU120);
    // Reading cannot be switched on, and the connection page is shown so the user can pick a
    // device.
    EXPECT_TRUE(host.Asked("switch disabled"));
    EXPECT_TRUE(host.Asked("Connection page"));
    EXPECT_FALSE(host.Asked("sound power_on"));

    const TUsbLinkView& v = host.view;
    ASSERT_EQ(v.items.size(), 2u);
    EXPECT_EQ(v.items[0].icon, "kvq_340_40.png");
    EXPECT_EQ(v.items[1].caption, "KXU-120 P1 cable\r\nSN= KX2");
    EXPECT_EQ(v.selected_index, 0);
    EXPECT_EQ(v.footer, "Device count: 2");
    EXPECT_TRUE(v.open_enabled);
    EXPECT_TRUE(v.refresh_enabled);
    EXPECT_FALSE(v.close_enabled);
    EXPECT_EQ(v.picture, "kvq_340_3d.png");
}

TEST_F(UsbLinkTest, ADescriptionWithBothNamesIsListedAsKvq340) {
    fake.Attach("KVQ-340 (KXU-120 inside)", "KV9");
    link.Button_RefreshClick();
    ASSERT_EQ(host.view.items.size(), 1u);
    EXPECT_EQ(link.USB_devices[0].Device_type, dtKVQ340);
    EXPECT_EQ(host.view.items[0].icon, "kvq_340_40.png");
    // Refresh scans without opening: the user picks the item and presses Open.
    EXPECT_EQ(host.requests.front(), "sound Activity_beep");
    EXPECT_EQ(fake.Count(Call::open), 0u);
    // Right after Refresh, Open stays disabled even with one device listed.
    EXPECT_FALSE(host.view.open_enabled);
}

// A description that is not compatible is not listed at all, so the count, picture and buttons are
// those of an empty scan.
TEST_F(UsbLinkTest, OtherFtdiDevicesAreLeftOut) {
    fake.Attach("FT232R USB UART", "A9");
    link.Start_up();
    EXPECT_TRUE(host.view.items.empty());
    EXPECT_EQ(host.view.footer, "Device count: 0");
    EXPECT_EQ(host.view.picture, "none.png");
    EXPECT_FALSE(host.view.open_enabled);
    EXPECT_FALSE(host.view.close_enabled);
}

TEST_F(UsbLinkTest, ADeviceThatCannotBeReadIsListedWithItsNote) {
    // An entry the fake cannot read gives only a note in place of a description and serial.
    fake.Attach_unreadable("FTDI device 0403:6001 on USB bus 1, address 7\r\nNo permission");
    fake.Attach("KXU-120 P1 cable", "KX1");
    fake.Attach("KXU-120 P1 cable", "KX2");
    link.Start_up();

    // The compatible devices keep items 0 and 1; the note follows them.
    ASSERT_EQ(host.view.items.size(), 3u);
    EXPECT_EQ(host.view.items[1].caption, "KXU-120 P1 cable\r\nSN= KX2");
    // The note item has no icon and size 0.
    EXPECT_EQ(host.view.items[2],
              (TUsbListItem{"FTDI device 0403:6001 on USB bus 1, address 7\r\nNo permission", "", 0,
                            false}));
    // The footer counts compatible devices only: 2, though three items are listed.
    EXPECT_EQ(host.view.footer, "Device count: 2");

    // Picking the note changes nothing that Open would use.
    link.AdvSmoothListBox1_USB_devicesItemSelected(1);
    // Index 2 is the note; the serial picked at index 1 is kept.
    link.AdvSmoothListBox1_USB_devicesItemSelected(2);
    EXPECT_EQ(link.Selected_Device_Serial_Number, "KX2");
    EXPECT_EQ(host.view.device_number, "KX2");
}

TEST_F(UsbLinkTest, AFailingCountShowsItsErrorAndListsNothing) {
    fake.Attach("KXU-120 P1 cable", "KX1");
    fake.Fail(Call::list_count, FT_IO_ERROR);
    link.Start_up();
    // The error text is the call's name, " - " and the driver's status text.
    EXPECT_EQ(host.Errors(), (std::vector<std::string>{"GetFTDeviceCount - General IO Error..."}));
    EXPECT_EQ(host.view.footer, "Device count: 0");
    EXPECT_EQ(host.view.picture, "none.png");
}

// A failed open leaves DevicePresent false but Close enabled and Open disabled.
TEST_F(UsbLinkTest, AFailedOpenAtStartUpStillEnablesClose) {
    fake.Attach("KXU-120 P1 cable", "KX1");
    fake.Fail(Call::open, FT_DEVICE_NOT_OPENED, "No permission to open it. 60-telvane-ftdi.rules");
    link.Start_up();
    EXPECT_EQ(host.Errors(),
              (std::vector<std::string>{"Open_USB_Device_By_Serial_Number - Device Not Opened...\n"
                                        "No permission to open it. 60-telvane-ftdi.rules"}));
    EXPECT_FALSE(link.DevicePresent);
    EXPECT_TRUE(host.view.close_enabled);
    EXPECT_FALSE(host.view.open_enabled);
}

// --- Selection and Open

TEST_F(UsbLinkTest, SelectingAnItemShowsItsDetailsAndEnablesOpen) {
    fake.Attach("KVQ-340 reader", "KV1");
    fake.Attach("KXU-120 P1 cable", "KX2");
    link.Start_up();
    // The radio hides the details; selecting an item shows them again.
    link.Radio_opened();
    EXPECT_FALSE(host.view.details_visible);

    link.AdvSmoothListBox1_USB_devicesItemSelected(1);
    const TUsbLinkView& v = host.view;
    EXPECT_TRUE(v.details_visible);
    EXPECT_EQ(v.selected_index, 1);
    EXPECT_EQ(v.device_name, "KXU-120 P1 cable");
    EXPECT_EQ(v.device_number, "KX2");
    EXPECT_EQ(v.picture, "kxu_120_3d.png");
    EXPECT_TRUE(v.open_enabled);
    EXPECT_EQ(link.Selected_Device_Serial_Number, "KX2");

    // An index of -1 keeps the serial picked before.
    link.AdvSmoothListBox1_USB_devicesItemSelected(-1);
    EXPECT_EQ(link.Selected_Device_Serial_Number, "KX2");
    EXPECT_EQ(host.view.device_number, "KX2");
}

// Open frees the radio first and takes the radio section last, after the sound, the switch and
// clearing QOV_connected.
TEST_F(UsbLinkTest, OpenClosesTheRadioFirstAndTakesOverTheSection) {
    fake.Attach("KVQ-340 reader", "KV1");
    fake.Attach("KXU-120 P1 cable", "KX2");
    link.Start_up();
    link.AdvSmoothListBox1_USB_devicesItemSelected(1);
    host.requests.clear();

    link.Button_OpenClick();
    EXPECT_EQ(host.requests,
              (std::vector<std::string>{"radio Close", "sound power_on", "switch enabled",
                                        "QOV_connected off", "radio section: USB open"}));
    EXPECT_TRUE(link.DevicePresent);
    EXPECT_EQ(fake.opened_with.back(), "KX2");
    EXPECT_TRUE(host.view.close_enabled);
    EXPECT_FALSE(host.view.open_enabled);
    EXPECT_FALSE(host.view.refresh_enabled);
    EXPECT_FALSE(host.view.list_enabled);
}

// Unplugging the selected device (KV1, index 0) makes the open by serial fail with Not Found.
TEST_F(UsbLinkTest, AFailedOpenLeavesTheButtonsAsTheyWere) {
    fake.Attach("KVQ-340 reader", "KV1");
    fake.Attach("KXU-120 P1 cable", "KX2");
    link.Start_up();
    fake.Unplug("KV1");
    host.requests.clear();
    const TUsbLinkView before = host.view;

    link.Button_OpenClick();
    EXPECT_EQ(host.requests,
              (std::vector<std::string>{
                  "radio Close", "error Open_USB_Device_By_Serial_Number - Device Not Found...."}));
    // The whole view, buttons included, is as it was before the click.
    EXPECT_EQ(host.view, before);
    EXPECT_FALSE(link.DevicePresent);
}

TEST_F(UsbLinkTest, ASerialNumberLongerThan49CharactersIsCutBeforeTheOpen) {
    // 60 characters, longer than the 50-byte buffer can hold with its terminator, so 49 remain.
    const std::string serial(60, '7');
    fake.Attach("KVQ-340 reader", "KV1");
    fake.Attach("KXU-120 P1 cable", serial);
    link.Start_up();
    // Read through the 50-byte buffer, the listed serial number is cut too.
    EXPECT_EQ(link.USB_devices[1].Serial_number, serial.substr(0, 49));

    // Set to the full 60 characters directly, to show that the open itself also cuts the serial to
    // 49.
    link.Selected_Device_Serial_Number = serial;
    link.Open_selected_USB_device();
    EXPECT_EQ(fake.opened_with.back(), serial.substr(0, 49));
}

// --- Close

TEST_F(UsbLinkTest, CloseWhileReadingTurnsReadingOffAndTheCableCanBeReopened) {
    StartReading();
    link.Button_CloseClick();
    // Close gives the beep, stops the timer, turns reading off and resets the switch before
    // freeing the radio section.
    EXPECT_EQ(host.requests, (std::vector<std::string>{
                                 "sound Activity_beep", "timer off", "reading off", "switch off",
                                 "switch disabled", "clear Memo2", "radio section: USB closed"}));
    EXPECT_FALSE(link.Reading_P1_USB_allowed);
    EXPECT_EQ(fake.Open_handles(), 0u);
    EXPECT_FALSE(host.view.close_enabled);
    EXPECT_TRUE(host.view.open_enabled);
    EXPECT_TRUE(host.view.refresh_enabled);
    EXPECT_TRUE(host.view.list_enabled);
    EXPECT_TRUE(link.DevicePresent);  // stays set; the next Open closes again, silently

    host.requests.clear();
    // Reopening the same cable gives no error and one open handle.
    link.Button_OpenClick();
    EXPECT_TRUE(host.Errors().empty());
    EXPECT_EQ(fake.Open_handles(), 1u);
    EXPECT_TRUE(host.view.close_enabled);

    // Bytes queued on the reopened device reach the host in one chunk once reading is on again.
    fake.Receive("KX000001", kTelegram);
    link.Reading_P1_USB_allowed = true;
    link.Timer4_P1_USB_dataTimer();
    EXPECT_EQ(host.chunks, (std::vector<std::string>{kTelegram}));
}

TEST_F(UsbLinkTest, ShutdownClosesTheDeviceWithoutABox) {
    StartReading();
    fake.Fail(Call::close, FT_IO_ERROR);
    // Reports are switched on so the test shows Shutdown keeps even an enabled report from
    // reaching the host.
    link.d2xx.FT_Enable_Error_Report = true;
    link.Shutdown();
    EXPECT_EQ(fake.Count(Call::close), 1u);
    EXPECT_TRUE(host.Errors().empty());
}

// --- Poll step

TEST_F(UsbLinkTest, ReadingHandsTheQueuedBytesToTheAssemblyAndPurgesAfterATelegram) {
    StartReading();
    // The first 20 bytes only: the poll step stops the timer while it works and starts it again,
    // and no frame is ready yet.
    fake.Receive("KX000001", std::string(kTelegram).substr(0, 20));
    link.Timer4_P1_USB_dataTimer();
    EXPECT_EQ(host.requests, (std::vector<std::string>{"timer off", "timer on"}));
    EXPECT_FALSE(host.assembly.P1_frame_ready);

    // The rest plus the start of a next telegram finishes the frame; gs2 holds the telegram and
    // its CRLF but not "/NEXT".
    fake.Receive("KX000001", std::string(kTelegram).substr(20) + "\r\n/NEXT");
    link.Timer4_P1_USB_dataTimer();
    ASSERT_TRUE(host.assembly.P1_frame_ready);
    EXPECT_EQ(host.assembly.gs2, std::string(kTelegram) + "\r\n");
    // After a finished telegram the link purges the device as its last driver call.
    EXPECT_EQ(fake.log.back(), "purge 1");

    // Nothing queued: nothing is read or handed over.
    const std::size_t reads = fake.Count(Call::read);
    link.Timer4_P1_USB_dataTimer();
    EXPECT_EQ(fake.Count(Call::read), reads);
    EXPECT_EQ(host.chunks.size(), 2u);
    EXPECT_TRUE(host.poll_timer);
}

TEST_F(UsbLinkTest, ACycleTakesAtMostTheBufferAndLeavesTheRestQueued) {
    StartReading();
    // 40000 bytes: the first cycle takes 32768, the second the remaining 7232.
    fake.Receive("KX000001", std::string(40000, 'x'));
    link.Timer4_P1_USB_dataTimer();
    link.Timer4_P1_USB_dataTimer();
    ASSERT_EQ(host.chunks.size(), 2u);
    EXPECT_EQ(host.chunks[0].size(), 32768u);
    EXPECT_EQ(host.chunks[1].size(), 40000u - 32768u);
}

TEST_F(UsbLinkTest, ReadingOffDiscardsWhatArrives) {
    StartReading();
    link.Reading_P1_USB_allowed = false;
    fake.Receive("KX000001", kTelegram);
    link.Timer4_P1_USB_dataTimer();
    EXPECT_TRUE(host.chunks.empty());
    // The bytes are read off the device and dropped, so the fake's queue is empty though nothing
    // was handed over.
    EXPECT_TRUE(fake.Find("KX000001")->queue.empty());
    EXPECT_TRUE(host.poll_timer);
}

struct PulledCase {
    const char* name;
    // Whether reading was on when the cable was pulled.
    bool reading;

    friend void PrintTo(const PulledCase& c, std::ostream* os) { *os << c.name; }
};

class UsbLinkPulledCable : public UsbLinkTest, public ::testing::WithParamInterface<PulledCase> {};

TEST_P(UsbLinkPulledCable, IsLostSilently) {
    StartReading();
    link.Reading_P1_USB_allowed = GetParam().reading;
    link.d2xx.FT_Enable_Error_Report = true;
    fake.Unplug("KX000001");

    // The first poll notices the lost device and clears DevicePresent.
    link.Timer4_P1_USB_dataTimer();
    EXPECT_FALSE(link.DevicePresent);
    const std::size_t calls = fake.log.size();
    // Five more polls make no driver call, so the log length stays the same.
    for (int i = 0; i < 5; ++i) link.Timer4_P1_USB_dataTimer();
    EXPECT_EQ(fake.log.size(), calls);  // a lost device is left alone
    EXPECT_TRUE(host.Errors().empty());
    EXPECT_TRUE(host.chunks.empty());
    EXPECT_TRUE(host.poll_timer);

    // Plugged in again, it is read after Open is pressed.
    fake.Attach("KXU-120 P1 cable", "KX000001");
    // After the cable is attached again, Open restores the device with no error shown.
    link.Button_OpenClick();
    EXPECT_TRUE(link.DevicePresent);
    EXPECT_TRUE(host.Errors().empty());
}

INSTANTIATE_TEST_SUITE_P(States, UsbLinkPulledCable,
                         ::testing::Values(PulledCase{"WhileReading", true},
                                           PulledCase{"WhileNotReading", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UsbLinkTest, DriverErrorsStaySilentFromTheFirstReadingCycleUntilTheNextScanOrOpen) {
    StartReading();
    fake.Fail(Call::read, FT_IO_ERROR);
    fake.Receive("KX000001", "abc");
    // Each of the three polls calls read, which fails each time without dropping the device.
    for (int i = 0; i < 3; ++i) link.Timer4_P1_USB_dataTimer();
    // A failing read returns nothing and keeps the device.
    EXPECT_TRUE(link.DevicePresent);
    EXPECT_TRUE(host.chunks.empty());
    EXPECT_EQ(fake.Count(Call::read), 3u);

    // Still silent outside the poll, e.g. on Close while reading.
    fake.Fail(Call::close, FT_IO_ERROR);
    // Close while reading also fails its close call, and still shows nothing.
    link.Button_CloseClick();
    EXPECT_TRUE(host.Errors().empty());

    // A scan turns the reports on again.
    fake.Fail(Call::list_count, FT_IO_ERROR);
    // Refresh's scan turns reports back on, so its failing count is shown.
    link.Button_RefreshClick();
    EXPECT_EQ(host.Errors(), (std::vector<std::string>{"GetFTDeviceCount - General IO Error..."}));
}

TEST_F(UsbLinkTest, AnOpenTurnsReportsOnAgainAfterTheDeviceWasLost) {
    StartReading();
    fake.Unplug("KX000001");
    link.Timer4_P1_USB_dataTimer();
    ASSERT_FALSE(link.DevicePresent);
    // The Open after a lost device reports again, so opening the unplugged serial shows Not Found.
    link.Button_OpenClick();
    EXPECT_EQ(
        host.Errors(),
        (std::vector<std::string>{"Open_USB_Device_By_Serial_Number - Device Not Found...."}));
}

// --- Radio link

TEST_F(UsbLinkTest, TheRadioLinkTakesTheSectionAndGivesItBack) {
    fake.Attach("KVQ-340 reader", "KV1");
    fake.Attach("KXU-120 P1 cable", "KX2");
    link.Start_up();
    // While the radio holds the section, Open, Refresh, the list, the details and Close are all
    // off.
    link.Radio_opened();
    EXPECT_FALSE(host.view.open_enabled);
    EXPECT_FALSE(host.view.refresh_enabled);
    EXPECT_FALSE(host.view.list_enabled);
    EXPECT_FALSE(host.view.details_visible);
    EXPECT_FALSE(link.Close_enabled());
    // With devices listed, closing the radio gives Open, Refresh and the list back.
    link.Radio_closed();
    EXPECT_TRUE(host.view.open_enabled);
    EXPECT_TRUE(host.view.refresh_enabled);
    EXPECT_TRUE(host.view.list_enabled);
}

TEST_F(UsbLinkTest, AfterTheRadioClosesOpenStaysOffWithoutDevices) {
    // No device is attached, so the scan lists nothing.
    link.Start_up();
    link.Radio_opened();
    link.Radio_closed();
    // With nothing listed Open stays off after the radio closes, while Refresh comes back so the
    // user can scan again.
    EXPECT_FALSE(host.view.open_enabled);
    EXPECT_TRUE(host.view.refresh_enabled);
}

}  // namespace
