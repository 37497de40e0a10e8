// The receive thread of an open cable, against a scripted device.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "links/ftdi/usb_receiver.h"

namespace {

using namespace std::chrono_literals;

// Hands out scripted reads: a text is data, an empty text with an error
// code a failure. A held device blocks in its read until released.
class ScriptedDevice {
  public:
    // One scripted outcome of a read: a nonzero error makes the read fail and the data is ignored;
    // with error 0 the data is handed out.
    struct Step {
        std::string data;
        int error = 0;
    };

    void Add(std::string data) { Push(Step{std::move(data), 0}); }
    void Fail(int error) { Push(Step{{}, error}); }
    // While held, the next Read blocks until Release, so a test can act while the receiver thread
    // is inside a device read.
    void Hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    // Waits until a read is blocked in the held device.
    bool Wait_until_blocked() {
        std::unique_lock lock(mutex_);
        // The wait gives up after 5 s and returns false, so a receiver that never reads fails the
        // test instead of hanging it.
        return cv_.wait_for(lock, 5s, [&] { return blocked_; });
    }
    // Lets the blocked read go on; false when it had already given up waiting.
    bool Release() {
        std::lock_guard lock(mutex_);
        held_ = false;
        cv_.notify_all();
        // gave_up_ is set by Read when its own 5 s wait ran out, so false here means the test held
        // the read longer than that.
        return !gave_up_;
    }
    int Flushes() {
        std::lock_guard lock(mutex_);
        return flushes_;
    }

    // Called from the receiver thread. It copies at most size bytes and returns the count, returns
    // 0 when the script is empty, or returns the step's error code with failure set.
    int Read(unsigned char* buffer, int size, std::string& failure) {
        std::unique_lock lock(mutex_);
        if (held_) {
            blocked_ = true;
            cv_.notify_all();
            // The wait releases the mutex, so Add, Release and Flushes from the test thread still
            // go ahead while the read is held.
            if (!cv_.wait_for(lock, 5s, [&] { return !held_; })) gave_up_ = true;
            blocked_ = false;
        }
        if (script_.empty()) {
            // An empty script sleeps 1 ms with the lock dropped before returning 0, so a polling
            // thread neither spins nor keeps the test out of the mutex.
            lock.unlock();
            std::this_thread::sleep_for(1ms);
            return 0;
        }
        Step step = std::move(script_.front());
        script_.pop_front();
        if (step.error != 0) {
            failure = "device gone";
            return step.error;
        }
        const int n = std::min(size, static_cast<int>(step.data.size()));
        std::copy_n(step.data.data(), n, buffer);
        // A step longer than the buffer is split and its rest goes back to the front, e.g.
        // "defghij" with size 4 yields "defg" now and "hij" on the next read.
        if (n < static_cast<int>(step.data.size())) {
            script_.push_front(Step{step.data.substr(static_cast<std::size_t>(n)), 0});
        }
        return n;
    }
    void Flush() {
        std::lock_guard lock(mutex_);
        ++flushes_;
    }

  private:
    void Push(Step step) {
        std::lock_guard lock(mutex_);
        script_.push_back(std::move(step));
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Step> script_;
    bool held_ = false;
    bool blocked_ = false;
    bool gave_up_ = false;
    int flushes_ = 0;
};

// Polls up to 5000 times at 1 ms, about 5 s, then checks once more, so a condition that turns true
// at the very end is still seen.
bool Eventually(const std::function<bool()>& condition) {
    for (int i = 0; i < 5000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(1ms);
    }
    return condition();
}

class UsbReceiverTest : public ::testing::Test {
  protected:
    // The receiver gets the device's Read and Flush as callbacks; limit, by default 1 << 20 =
    // 1048576, is passed as its third argument and 4 as its fourth.
    explicit UsbReceiverTest(std::size_t limit = 1 << 20)
        : receiver([this](unsigned char* b, int n, std::string& f) { return device.Read(b, n, f); },
                   [this] { device.Flush(); }, limit, 4) {}

    std::uint32_t Queued() {
        std::uint32_t bytes = 0;
        std::string failure;
        // This helper expects the device to be healthy; the failure test calls receiver.Queued
        // directly, because there a false result is expected.
        EXPECT_TRUE(receiver.Queued(bytes, failure)) << failure;
        return bytes;
    }
    std::string Take(std::uint32_t count) {
        std::string out(count, '\0');
        std::uint32_t taken = 0;
        std::string failure;
        EXPECT_TRUE(
            receiver.Take(reinterpret_cast<unsigned char*>(out.data()), count, taken, failure));
        out.resize(taken);
        return out;
    }

    // device is declared before receiver, so it is built before the receiver whose callbacks use
    // it and destroyed after it.
    ScriptedDevice device;
    TUsbReceiver receiver;
};

TEST_F(UsbReceiverTest, GathersReadsInOrderAndHandsThemOutInParts) {
    device.Add("abc");
    device.Add("defghij");  // longer than one read of 4
    receiver.Start();
    // Three bytes and then seven arrive in order, making 10. Taking 6 leaves 4, and a take from
    // the empty queue gives an empty string.
    ASSERT_TRUE(Eventually([&] { return Queued() == 10; }));
    EXPECT_EQ(Take(6), "abcdef");
    EXPECT_EQ(Queued(), 4u);
    EXPECT_EQ(Take(100), "ghij");
    EXPECT_EQ(Take(100), "");
}

TEST_F(UsbReceiverTest, AFailedDeviceStillHandsOutWhatCameBefore) {
    device.Add("xy");
    device.Fail(-4);
    receiver.Start();
    std::uint32_t bytes = 0;
    std::string failure;
    // Queued turns false once the thread has met the -4 failure and reports the device's text, yet
    // the two bytes read before it can still be taken.
    ASSERT_TRUE(Eventually([&] { return !receiver.Queued(bytes, failure); }));
    EXPECT_EQ(failure, "device gone");
    EXPECT_EQ(Take(10), "xy");
    std::uint32_t taken = 99;
    unsigned char buffer[4];
    failure.clear();
    // With the queue drained, Take reports the failure and sets taken to 0, overwriting the 99
    // that was planted to check this.
    EXPECT_FALSE(receiver.Take(buffer, sizeof buffer, taken, failure));
    EXPECT_EQ(taken, 0u);
    EXPECT_EQ(failure, "device gone");

    // A failed device is not read again.
    receiver.Stop();
    // Data added after the stop must not start a new thread: the restart leaves the receiver not
    // running.
    device.Add("zz");
    receiver.Start();
    EXPECT_FALSE(receiver.Running());
}

TEST_F(UsbReceiverTest, AQueueQueryDoesNotWaitForAReadInProgress) {
    device.Hold();
    receiver.Start();
    ASSERT_TRUE(device.Wait_until_blocked());
    // The thread is blocked inside a held Read. Queued and Take must answer at once, and Release
    // returning true shows they did not wait out the device's 5 s.
    EXPECT_EQ(Queued(), 0u);
    EXPECT_EQ(Take(4), "");
    EXPECT_TRUE(device.Release()) << "the caller waited for the device";
}

TEST_F(UsbReceiverTest, PurgeDropsWaitingBytesAndTheReadInProgressThenFlushesTheDevice) {
    device.Add("old");
    receiver.Start();
    ASSERT_TRUE(Eventually([&] { return Queued() == 3; }));

    device.Hold();
    device.Add("late");
    ASSERT_TRUE(device.Wait_until_blocked());
    // True means the running thread will flush. The queued "old" is dropped at once, and the held
    // read's "late" must be dropped too, since afterwards only "new" is taken.
    EXPECT_TRUE(receiver.Purge());  // the thread flushes
    EXPECT_EQ(Queued(), 0u);
    ASSERT_TRUE(device.Release());
    // The flush happens on the thread after the held read returns, so the test waits for it and
    // expects exactly one.
    ASSERT_TRUE(Eventually([&] { return device.Flushes() == 1; }));

    device.Add("new");
    ASSERT_TRUE(Eventually([&] { return Queued() == 3; }));
    EXPECT_EQ(Take(10), "new");
}

TEST_F(UsbReceiverTest, WithoutTheThreadTheCallerFlushes) {
    // Without Start there is no thread, so Purge returns false and does not flush the device
    // itself.
    EXPECT_FALSE(receiver.Purge());
    EXPECT_EQ(device.Flushes(), 0);
}

class UsbReceiverLimitTest : public UsbReceiverTest {
  protected:
    UsbReceiverLimitTest() : UsbReceiverTest(10) {}
};

TEST_F(UsbReceiverLimitTest, KeepsAtMostTheLimitUntilTheCallerReads) {
    device.Add("0123456789ABCDEF");
    receiver.Start();
    // With a limit of 10, only 10 of the 16 bytes get queued; the rest wait until the caller takes
    // some.
    ASSERT_TRUE(Eventually([&] { return Queued() == 10; }));
    // Stopping before the take keeps the thread from refilling the queue, so exactly the first 10
    // bytes come out.
    receiver.Stop();
    EXPECT_EQ(Take(100), "0123456789");
}

}  // namespace
