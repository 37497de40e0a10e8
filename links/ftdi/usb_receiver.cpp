/*
 * Runs the receive loop of an open cable and keeps what it reads in a store. Run reads chunks and
 * appends them to received_ under mutex_, while Queued, Take and Purge touch only the store. Purge
 * raises a generation counter that Run samples before each read, so a read that spans a purge is
 * discarded, and it asks the thread to flush the device before its next read. A failed read ends
 * the thread and sets failed_, after which Start refuses to restart.
 */
#include "links/ftdi/usb_receiver.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>
#include <vector>

TUsbReceiver::TUsbReceiver(TRead read, TFlush flush, std::size_t limit, int read_size)
    : read_(std::move(read)), flush_(std::move(flush)), limit_(limit), read_size_(read_size) {}

void TUsbReceiver::Start() {
    // A thread that ended after a failure still counts as joinable until Stop joins it.
    if (thread_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        if (failed_) return;
    }
    // stop_ is reset before the new thread runs, or a previous Stop would end it at once.
    stop_ = false;
    thread_ = std::thread([this] { Run(); });
}

void TUsbReceiver::Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

void TUsbReceiver::Run() {
    std::vector<unsigned char> chunk(static_cast<std::size_t>(read_size_));
    std::string failure;
    while (!stop_) {
        std::uint64_t generation = 0;
        bool flush = false;
        {
            std::lock_guard lock(mutex_);
            // The generation and the flush request are taken under one lock, so a purge after this
            // point is caught when the read's bytes are stored.
            generation = purges_;
            flush = std::exchange(flush_wanted_, false);
        }
        if (flush) flush_();
        const int n = read_(chunk.data(), read_size_, failure);
        if (n < 0) {
            std::lock_guard lock(mutex_);
            failed_ = true;
            failure_ = failure;
            return;
        }
        if (n == 0) {
            // A read normally waits for the device by itself; this only
            // keeps one that answers at once from spinning.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        std::lock_guard lock(mutex_);
        if (generation != purges_) continue;  // read across a purge: dropped with it
        // room is clamped at 0. With the limit 1048576 and 1048500 bytes stored, a 512-byte read
        // keeps 76 bytes and loses 436.
        const std::size_t room = limit_ - std::min(received_.size(), limit_);
        received_.append(reinterpret_cast<const char*>(chunk.data()),
                         std::min(static_cast<std::size_t>(n), room));
    }
}

bool TUsbReceiver::Queued(std::uint32_t& bytes, std::string& failure) {
    std::lock_guard lock(mutex_);
    if (failed_) {
        failure = failure_;
        return false;
    }
    bytes = static_cast<std::uint32_t>(received_.size());
    return true;
}

bool TUsbReceiver::Take(unsigned char* buffer, std::uint32_t count, std::uint32_t& taken,
                        std::string& failure) {
    std::lock_guard lock(mutex_);
    const std::size_t n = std::min<std::size_t>(count, received_.size());
    taken = static_cast<std::uint32_t>(n);
    // A failure is reported only once the stored bytes are gone.
    if (n == 0 && failed_) {
        failure = failure_;
        return false;
    }
    std::memcpy(buffer, received_.data(), n);
    received_.erase(0, n);
    return true;
}

bool TUsbReceiver::Purge() {
    std::lock_guard lock(mutex_);
    received_.clear();
    ++purges_;
    // With no thread, no flush request is left behind, and the caller flushes the device itself.
    if (!thread_.joinable()) return false;
    flush_wanted_ = true;
    return true;
}
