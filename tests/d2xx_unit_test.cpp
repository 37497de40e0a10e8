#include "links/d2xx_unit.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "links/d2xx_fake_backend.h"

namespace {

using Call = TD2xxFakeBackend::Call;

// PrintTo makes gtest print a failing case by its name rather than as raw bytes.
struct StatusCase {
    const char* name;
    FT_STATUS status;
    const char* text;

    friend void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }
};

class FtStatusText : public ::testing::TestWithParam<StatusCase> {};

// Each text already starts with " - ", so with an empty detail the context is followed directly by
// the text, with no line break added.
TEST_P(FtStatusText, FollowsTheContext) {
    const StatusCase& c = GetParam();
    EXPECT_EQ(FT_Status_text(c.status), c.text);
    EXPECT_EQ(FT_Error_text("FT_Read", c.status, ""), std::string("FT_Read") + c.text);
}

// The lambda names each instance after its name field, so those names must be unique and valid
// identifiers.
INSTANTIATE_TEST_SUITE_P(
    Table, FtStatusText,
    ::testing::Values(StatusCase{"InvalidHandle", 1, " - Invalid Handle..."},
                      StatusCase{"DeviceNotFound", 2, " - Device Not Found...."},
                      StatusCase{"DeviceNotOpened", 3, " - Device Not Opened..."},
                      StatusCase{"IoError", 4, " - General IO Error..."},
                      StatusCase{"InsufficientResources", 5, " - Insufficient Resources..."},
                      StatusCase{"InvalidParameter", 6, " - Invalid Parameter ..."},
                      // Beyond the table the number is named.
                      StatusCase{"Seven", 7, " - Driver Status 7..."},
                      StatusCase{"Eighteen", 18, " - Driver Status 18..."},
                      StatusCase{"Negative", -1, " - Driver Status -1..."}),
    [](const auto& info) { return std::string(info.param.name); });

// A non-empty detail from the back end follows the status text after a single "\n".
TEST(FtErrorText, PutsTheBackEndsDetailOnALineOfItsOwn) {
    EXPECT_EQ(FT_Error_text("Open_USB_Device_By_Serial_Number", FT_DEVICE_NOT_FOUND,
                            "No permission to open 1 FTDI device."),
              "Open_USB_Device_By_Serial_Number - Device Not Found....\n"
              "No permission to open 1 FTDI device.");
}

// The buffer is first filled with 'x', so a missing terminator would show up as trailing x's after
// the 49 S's.
TEST(FtStringBuffer, ATextToTheDriverIsCutTo49CharactersAndEndedByZero) {
    TFtStringBuffer buffer;
    buffer.fill('x');
    FT_String_to_buffer(std::string(60, 'S'), buffer);
    EXPECT_EQ(std::string(buffer.data()), std::string(49, 'S'));
    EXPECT_EQ(buffer[49], '\0');

    FT_String_to_buffer("AB\xE9", buffer);  // 8-bit characters pass as they are
    EXPECT_EQ(std::string(buffer.data()), "AB\xE9");
    EXPECT_EQ(buffer[3], '\0');
}

// With no zero anywhere in the buffer, the result still stops at 49 characters; a zero at index 3
// cuts it to three.
TEST(FtStringBuffer, ATextFromTheDriverEndsAtTheFirstZeroOrAfter49Bytes) {
    TFtStringBuffer buffer;
    buffer.fill('D');
    EXPECT_EQ(FT_String_from_buffer(buffer), std::string(49, 'D'));
    buffer[3] = '\0';
    EXPECT_EQ(FT_String_from_buffer(buffer), "DDD");
}

// Members are built in declaration order, so fake and boxes exist before unit is built from them.
// The lambda collects every reported text into boxes.
class D2XXUnitTest : public ::testing::Test {
  protected:
    D2XXUnitTest() : unit(fake, [this](const std::string& text) { boxes.push_back(text); }) {}

    TD2xxFakeBackend fake;
    std::vector<std::string> boxes;
    D2XXUnit unit;
};

TEST_F(D2XXUnitTest, ListsSerialAndDescriptionAndSaysUnknownWhenTheyCannotBeRead) {
    fake.Attach("KXU-120 P1 cable", "KX000001");
    fake.Attach("Other " + std::string(60, 'd'), "S2");
    ASSERT_EQ(unit.GetFTDeviceCount(), FT_OK);
    EXPECT_EQ(unit.FT_Device_Count, 2u);

    EXPECT_EQ(unit.GetFTDeviceSerialNo(0), FT_OK);
    EXPECT_EQ(unit.FT_Device_String, "KX000001");
    EXPECT_EQ(unit.GetFTDeviceDescription(1), FT_OK);
    EXPECT_EQ(unit.FT_Device_String, ("Other " + std::string(60, 'd')).substr(0, 49));

    // Index 5 is past the two attached devices, so the call fails and the string falls back to
    // "unknown".
    EXPECT_NE(unit.GetFTDeviceSerialNo(5), FT_OK);
    EXPECT_EQ(unit.FT_Device_String, "unknown");
    fake.Fail(Call::list_string, FT_IO_ERROR);
    EXPECT_EQ(unit.GetFTDeviceDescription(0), FT_IO_ERROR);
    EXPECT_EQ(unit.FT_Device_String, "unknown");
    EXPECT_TRUE(boxes.empty());  // the string calls report nothing
}

struct ContextCase {
    const char* name;
    Call call;
    std::function<void(D2XXUnit&)> run;
    const char* context;

    friend void PrintTo(const ContextCase& c, std::ostream* os) { *os << c.name; }
};

// Each parameter runs in a fresh fixture, so injected failures and reports never carry over
// between calls.
class D2XXUnitContext : public D2XXUnitTest, public ::testing::WithParamInterface<ContextCase> {};

TEST_P(D2XXUnitContext, AFailingCallShowsItsContextAndStatus) {
    const ContextCase& c = GetParam();
    fake.Attach("KXU-120", "A1");
    // Opening first gives the unit a valid handle. Without one, the later calls would fail with
    // FT_INVALID_HANDLE instead of the injected FT_IO_ERROR, as the closed-handle test shows.
    ASSERT_EQ(unit.Open_USB_Device_By_Serial_Number("A1"), FT_OK);
    fake.Fail(c.call, FT_IO_ERROR);
    c.run(unit);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], std::string(c.context) + " - General IO Error...");

    // With reports off the same failure shows nothing, but is remembered.
    unit.FT_Enable_Error_Report = false;
    // Clearing the text proves that the second run sets it again, rather than leaving the earlier
    // report in place.
    unit.last_error_text.clear();
    c.run(unit);
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(unit.last_error_text, std::string(c.context) + " - General IO Error...");
}

INSTANTIATE_TEST_SUITE_P(
    Calls, D2XXUnitContext,
    ::testing::Values(
        ContextCase{"Count", Call::list_count, [](D2XXUnit& u) { u.GetFTDeviceCount(); },
                    "GetFTDeviceCount"},
        ContextCase{"Open", Call::open,
                    [](D2XXUnit& u) { u.Open_USB_Device_By_Serial_Number("A1"); },
                    "Open_USB_Device_By_Serial_Number"},
        ContextCase{"Close", Call::close, [](D2XXUnit& u) { u.Close_USB_Device(); }, "FT_Close"},
        ContextCase{"Purge", Call::purge, [](D2XXUnit& u) { u.Purge_USB_Device_In(); },
                    "FT_Purge RX"},
        ContextCase{"Baud", Call::baud_rate, [](D2XXUnit& u) { u.Set_USB_Device_BaudRate(); },
                    "FT_SetBaudRate"},
        ContextCase{"Data", Call::data_characteristics,
                    [](D2XXUnit& u) { u.Set_USB_Device_DataCharacteristics(); },
                    "FT_SetDataCharacteristics"},
        ContextCase{"Flow", Call::flow_control, [](D2XXUnit& u) { u.Set_USB_Device_FlowControl(); },
                    "FT_SetFlowControl"},
        ContextCase{"Queue", Call::queue_status,
                    [](D2XXUnit& u) { u.Get_USB_Device_QueueStatus(); }, "FT_GetQueueStatus"},
        ContextCase{"Read", Call::read, [](D2XXUnit& u) { u.Read_USB_Device_Buffer(10); },
                    "FT_Read"}),
    [](const auto& info) { return std::string(info.param.name); });

// No device is attached here. The detail passed to Fail is appended on its own line, and the
// handle stays zero after the failed open.
TEST_F(D2XXUnitTest, AnOpenFailureCarriesTheBackEndsAdviceIntoTheBox) {
    fake.Fail(Call::open, FT_DEVICE_NOT_OPENED,
              "No permission to open it. Install the udev rule 60-telvane-ftdi.rules.");
    EXPECT_EQ(unit.Open_USB_Device_By_Serial_Number("A1"), FT_DEVICE_NOT_OPENED);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0],
              "Open_USB_Device_By_Serial_Number - Device Not Opened...\n"
              "No permission to open it. Install the udev rule 60-telvane-ftdi.rules.");
    EXPECT_EQ(unit.FT_HANDLE, 0u);
}

// 40001 bytes are queued. Asking for 50000 yields 32768, and zero or negative requests read
// nothing. The next request gets the remaining 7233 bytes, and 'b' at index 7232 shows that each
// read fills FT_In_Buffer from index 0.
TEST_F(D2XXUnitTest, ReadsNeverMoreThanTheBufferHolds) {
    fake.Attach("KXU-120", "A1");
    ASSERT_EQ(unit.Open_USB_Device_By_Serial_Number("A1"), FT_OK);
    fake.Receive("A1", std::string(40000, 'a') + "b");
    ASSERT_EQ(unit.Get_USB_Device_QueueStatus(), FT_OK);
    EXPECT_EQ(unit.FT_Q_Bytes, 40001u);
    EXPECT_EQ(unit.Read_USB_Device_Buffer(50000), 32768);
    EXPECT_EQ(fake.log.back(), "read 32768");
    EXPECT_EQ(unit.Read_USB_Device_Buffer(0), 0);
    EXPECT_EQ(unit.Read_USB_Device_Buffer(-5), 0);
    EXPECT_EQ(unit.Read_USB_Device_Buffer(10000), 40001 - 32768);
    EXPECT_EQ(unit.FT_In_Buffer[40001 - 32768 - 1], 'b');
}

// After closing, the handle is zero, so a queue-status call is refused as an invalid handle, and
// the fake holds no open handles.
TEST_F(D2XXUnitTest, AClosedHandleIsForgotten) {
    fake.Attach("KXU-120", "A1");
    ASSERT_EQ(unit.Open_USB_Device_By_Serial_Number("A1"), FT_OK);
    EXPECT_NE(unit.FT_HANDLE, 0u);
    EXPECT_EQ(unit.Close_USB_Device(), FT_OK);
    EXPECT_EQ(unit.FT_HANDLE, 0u);
    EXPECT_EQ(unit.Get_USB_Device_QueueStatus(), FT_INVALID_HANDLE);
    EXPECT_EQ(fake.Open_handles(), 0u);
}

}  // namespace
