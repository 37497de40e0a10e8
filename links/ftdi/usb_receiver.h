// The receive side of an open USB cable: a thread that keeps reading from
// the device and a store of what it read, which the caller's queue queries,
// reads and purges look at. The caller never waits for the USB bus; it only
// meets the thread at the store's lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class TUsbReceiver {
  public:
    // Reads into buffer: the number of bytes read (0: none came within the
    // device's time), or a negative value when the device failed; failure
    // then says what happened.
    using TRead = std::function<int(unsigned char* buffer, int size, std::string& failure)>;
    // Discards what the device itself holds.
    using TFlush = std::function<void()>;

    TUsbReceiver(TRead read, TFlush flush, std::size_t limit, int read_size);
    ~TUsbReceiver() { Stop(); }
    TUsbReceiver(const TUsbReceiver&) = delete;
    TUsbReceiver& operator=(const TUsbReceiver&) = delete;

    // Starts the thread unless it runs or the device has failed.
    void Start();
    // Ends the thread after its current read.
    void Stop();
    bool Running() const { return thread_.joinable(); }

    // The bytes waiting; false when the device has failed.
    bool Queued(std::uint32_t& bytes, std::string& failure);
    // Moves up to count waiting bytes into buffer. Bytes that came before a
    // failure are still handed out; false once none are left.
    bool Take(unsigned char* buffer, std::uint32_t count, std::uint32_t& taken,
              std::string& failure);
    // Forgets the waiting bytes and whatever the current read brings. Returns
    // true when the thread will flush the device; otherwise the caller must,
    // as only one thread may use the device at a time.
    bool Purge();

  private:
    void Run();

    TRead read_;
    TFlush flush_;
    const std::size_t limit_;
    const int read_size_;

    std::thread thread_;
    std::atomic<bool> stop_{false};

    std::mutex mutex_;  // guards the fields below
    std::string received_;
    bool failed_ = false;
    std::string failure_;
    std::uint64_t purges_ = 0;
    bool flush_wanted_ = false;
};
