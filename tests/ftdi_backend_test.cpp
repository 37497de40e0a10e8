// The libftdi1 back-end on whatever bus the machine has (often none): the
// tests hold for any attached devices.
#include "links/ftdi/ftdi_backend.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "links/d2xx_unit.h"

namespace {

TEST(FtdiBackend, ListsEveryFtdiDeviceWithItsStringsOrANote) {
    TFtdiBackend backend;
    std::vector<std::string> boxes;
    // The lambda collects every message the unit would show to the user, so the test can check
    // that a successful count shows none.
    D2XXUnit unit(backend, [&](const std::string& text) { boxes.push_back(text); });
    ASSERT_EQ(unit.GetFTDeviceCount(), FT_OK) << unit.last_error_text;
    EXPECT_TRUE(boxes.empty());
    // FT_Device_Count is the number found by GetFTDeviceCount; with no cable attached it is 0 and
    // the loop body never runs, so the test holds on any machine.
    for (std::uint32_t i = 0; i < unit.FT_Device_Count; ++i) {
        const FT_STATUS status = unit.GetFTDeviceSerialNo(i);
        if (status == FT_OK) {
            // A readable device leaves no note. An unreadable one must still be listed, with
            // FT_Device_String set to "unknown" and a note that mentions "FTDI device".
            EXPECT_TRUE(unit.GetFTDeviceNote(i).empty());
        } else {
            // Not readable: listed all the same, saying why.
            EXPECT_EQ(unit.FT_Device_String, "unknown");
            EXPECT_NE(unit.GetFTDeviceNote(i).find("FTDI device"), std::string::npos);
        }
    }
    // Past the end nothing is read.
    EXPECT_EQ(unit.GetFTDeviceDescription(unit.FT_Device_Count), FT_DEVICE_NOT_FOUND);
    EXPECT_EQ(unit.FT_Device_String, "unknown");
}

TEST(FtdiBackend, OpeningAnAbsentSerialNumberFailsWithAClearText) {
    TFtdiBackend backend;
    std::vector<std::string> boxes;
    D2XXUnit unit(backend, [&](const std::string& text) { boxes.push_back(text); });
    EXPECT_EQ(unit.Open_USB_Device_By_Serial_Number("TELVANE-NO-SUCH-CABLE"), FT_DEVICE_NOT_FOUND);
    ASSERT_EQ(boxes.size(), 1u);
    // rfind(..., 0) can only match at position 0, so this checks the message's prefix and lets the
    // text after it vary.
    EXPECT_EQ(boxes[0].rfind("Open_USB_Device_By_Serial_Number - Device Not Found....", 0), 0u)
        << boxes[0];
    // A failed open must leave FT_HANDLE at 0.
    EXPECT_EQ(unit.FT_HANDLE, 0u);
}

TEST(FtdiBackend, CallsOnAHandleThatWasNeverOpenedSayInvalidHandle) {
    TFtdiBackend backend;
    std::uint32_t bytes = 0;
    unsigned char buffer[8];
    // A fresh backend has opened nothing, so handle 1 is unknown to it and every call, Close
    // included, must answer FT_INVALID_HANDLE.
    EXPECT_EQ(backend.Get_queue_status(1, bytes), FT_INVALID_HANDLE);
    EXPECT_EQ(backend.Read(1, buffer, sizeof buffer, bytes), FT_INVALID_HANDLE);
    EXPECT_EQ(backend.Purge(1, FT_PURGE_RX), FT_INVALID_HANDLE);
    EXPECT_EQ(backend.Set_baud_rate(1, 115200), FT_INVALID_HANDLE);
    EXPECT_EQ(backend.Set_data_characteristics(1, 8, 0, 0), FT_INVALID_HANDLE);
    EXPECT_EQ(backend.Set_flow_control(1, 0, 0x11, 0x13), FT_INVALID_HANDLE);
    EXPECT_EQ(backend.Close(1), FT_INVALID_HANDLE);
}

TEST(FtdiBackend, TheUdevRuleItNamesIsShippedAndOpensFtdiDevicesToPlugdev) {
    // The path joins the source tree from the macro TELVANE_SOURCE_DIR with the rule's file name
    // kFtdiUdevRule, so renaming either without the other fails here.
    const std::string path = std::string(TELVANE_SOURCE_DIR) + "/resources/udev/" + kFtdiUdevRule;
    std::ifstream in(path);
    ASSERT_TRUE(in) << "missing: " << path;
    const std::string rule((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Only substrings are checked: the rule must mention vendor ID 0403 and group plugdev, and may
    // contain anything else.
    EXPECT_NE(rule.find("ATTR{idVendor}==\"0403\""), std::string::npos);
    EXPECT_NE(rule.find("GROUP=\"plugdev\""), std::string::npos);
}

}  // namespace
