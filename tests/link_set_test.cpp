// The link set: opening one input closes the others with their own Close
// handlers, as each says, and tells the others of every Open and Close.
#include "links/link_set.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

struct TFakeInput : TLinkSetMember {
    TFakeInput(std::string n, TLinkSet& s, std::vector<std::string>& l)
        : name(std::move(n)), set(s), log(l) {}
    std::string name;
    TLinkSet& set;
    std::vector<std::string>& log;
    bool open = false;
    const TLinkSetMember* always_closed_by = nullptr;

    bool Closed_by(const TLinkSetMember& opener) const override {
        return open || &opener == always_closed_by;
    }
    void Run_close() override {
        log.push_back(name + " Close");
        open = false;
        // A Close handler tells the set itself, as the links do.
        set.Closed(*this);
    }
    void Other_opened(const TLinkSetMember& other) override {
        log.push_back(name + " sees " + static_cast<const TFakeInput&>(other).name + " open");
    }
    void Other_closed(const TLinkSetMember& other) override {
        log.push_back(name + " sees " + static_cast<const TFakeInput&>(other).name + " closed");
    }
    void Open() {
        set.Close_others(*this);
        open = true;
        set.Opened(*this);
    }
};

TEST(LinkSet, OpeningOneClosesTheOpenOthersAndTellsEveryOther) {
    TLinkSet set;
    std::vector<std::string> log;
    TFakeInput usb("usb", set, log), radio("radio", set, log), serial("serial", set, log);
    set.Add(usb);
    set.Add(radio);
    set.Add(serial);

    radio.Open();
    EXPECT_EQ(log, (std::vector<std::string>{"usb sees radio open", "serial sees radio open"}));
    log.clear();

    serial.Open();
    EXPECT_EQ(log, (std::vector<std::string>{"radio Close", "usb sees radio closed",
                                             "serial sees radio closed", "usb sees serial open",
                                             "radio sees serial open"}));
    EXPECT_FALSE(radio.open);
    EXPECT_TRUE(serial.open);
}

TEST(LinkSet, AnInputMayBeClosedByAnOpenerEvenWhenItIsNotOpen) {
    // The cable's Open runs the receiver's Close whether a receiver is open or not.
    TLinkSet set;
    std::vector<std::string> log;
    TFakeInput usb("usb", set, log), radio("radio", set, log), serial("serial", set, log);
    radio.always_closed_by = &usb;
    set.Add(usb);
    set.Add(radio);
    set.Add(serial);

    set.Close_others(usb);
    EXPECT_EQ(log, (std::vector<std::string>{"radio Close", "usb sees radio closed",
                                             "serial sees radio closed"}));
    log.clear();
    set.Close_others(serial);
    EXPECT_TRUE(log.empty());
}

}  // namespace
