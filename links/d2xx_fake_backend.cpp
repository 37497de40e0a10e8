/*
 * Simulates the driver with devices_ as the bus. List_device_count snapshots it into listed_ for
 * index-based string queries, and Open maps fresh handles to serial numbers in open_. Each handle
 * call resolves back through Find, so after Unplug an open handle gets FT_IO_ERROR. Every call
 * first goes through Enter, which counts and logs it and returns any injected failure before the
 * call has an effect.
 */
#include "links/d2xx_fake_backend.h"

#include <algorithm>
#include <cstring>

void TD2xxFakeBackend::Attach(std::string description, std::string serial_number) {
    devices_.push_back(Device{std::move(description), std::move(serial_number), {}, {}});
}

void TD2xxFakeBackend::Attach_unreadable(std::string note) {
    // Its strings stay empty and its note is non-empty, so Find and Unplug never match it.
    devices_.push_back(Device{{}, {}, std::move(note), {}});
}

void TD2xxFakeBackend::Unplug(std::string_view serial_number) {
    // Removes every readable device with that serial; listed_ keeps it until the next count.
    std::erase_if(devices_, [&](const Device& d) {
        return d.note.empty() && d.serial_number == serial_number;
    });
}

TD2xxFakeBackend::Device* TD2xxFakeBackend::Find(std::string_view serial_number) {
    for (Device& d : devices_) {
        // With duplicate serials the first attached device wins.
        if (d.note.empty() && d.serial_number == serial_number) return &d;
    }
    return nullptr;
}

void TD2xxFakeBackend::Receive(std::string_view serial_number, std::string_view bytes) {
    // Bytes for an unknown or unplugged serial are dropped.
    if (Device* d = Find(serial_number)) d->queue.append(bytes);
}

void TD2xxFakeBackend::Fail(Call call, FT_STATUS status, std::string detail) {
    // Replaces any earlier failure set for the same call.
    failures_[call] = Failure{status, std::move(detail)};
}

std::size_t TD2xxFakeBackend::Count(Call call) const {
    const auto it = counts_.find(call);
    return it == counts_.end() ? 0 : it->second;
}

FT_STATUS TD2xxFakeBackend::Enter(Call call, std::string line) {
    // Counted and logged even when the call is made to fail.
    ++counts_[call];
    log.push_back(std::move(line));
    // Cleared on each call, so Last_error_detail describes only the latest one.
    detail_.clear();
    const auto it = failures_.find(call);
    if (it == failures_.end()) return FT_OK;
    detail_ = it->second.detail;
    return it->second.status;
}

TD2xxFakeBackend::Device* TD2xxFakeBackend::Device_of(std::uint32_t handle, FT_STATUS& status) {
    const auto it = open_.find(handle);
    if (it == open_.end()) {
        status = FT_INVALID_HANDLE;
        return nullptr;
    }
    Device* d = Find(it->second);
    // A known handle whose device has left the bus.
    status = d ? FT_OK : FT_IO_ERROR;
    return d;
}

FT_STATUS TD2xxFakeBackend::List_device_count(std::uint32_t& count) {
    const FT_STATUS status = Enter(Call::list_count, "count");
    if (status != FT_OK) return status;
    // String queries by index refer to this snapshot, so devices attached later stay unseen until
    // the next count.
    listed_ = devices_;
    count = static_cast<std::uint32_t>(listed_.size());
    return FT_OK;
}

FT_STATUS TD2xxFakeBackend::List_device_string(std::uint32_t index, TFtDeviceString which,
                                               char* buffer, std::size_t size) {
    const bool serial = which == TFtDeviceString::serial_number;
    const FT_STATUS status =
        Enter(Call::list_string,
              std::string(serial ? "serial " : "description ") + std::to_string(index));
    if (status != FT_OK) return status;
    if (index >= listed_.size()) return FT_DEVICE_NOT_FOUND;
    const Device& d = listed_[index];
    if (!d.note.empty()) return FT_DEVICE_NOT_OPENED;
    const std::string& text = serial ? d.serial_number : d.description;
    // Like the driver: the string's bytes, a zero byte only when it fits.
    const std::size_t n = std::min(text.size(), size);
    std::memcpy(buffer, text.data(), n);
    if (n < size) buffer[n] = '\0';
    return FT_OK;
}

std::string TD2xxFakeBackend::Device_note(std::uint32_t index) {
    return index < listed_.size() ? listed_[index].note : std::string();
}

FT_STATUS TD2xxFakeBackend::Open_by_serial_number(const char* serial, std::uint32_t& handle) {
    const std::string wanted(serial);
    // Recorded before Enter, so failed opens appear too.
    opened_with.push_back(wanted);
    const FT_STATUS status = Enter(Call::open, "open " + wanted);
    if (status != FT_OK) return status;
    if (!Find(wanted)) return FT_DEVICE_NOT_FOUND;
    // Handles start at 1 and are never reused; a failed open uses none.
    handle = next_handle_++;
    open_[handle] = wanted;
    return FT_OK;
}

FT_STATUS TD2xxFakeBackend::Close(std::uint32_t handle) {
    const FT_STATUS status = Enter(Call::close, "close " + std::to_string(handle));
    if (status != FT_OK) return status;
    // A pulled cable's handle still closes.
    return open_.erase(handle) == 1 ? FT_OK : FT_INVALID_HANDLE;
}

FT_STATUS TD2xxFakeBackend::Purge(std::uint32_t handle, std::uint32_t mask) {
    FT_STATUS status = Enter(Call::purge, "purge " + std::to_string(mask));
    if (status != FT_OK) return status;
    Device* d = Device_of(handle, status);
    // Only the receive bit empties the queue; other masks just validate the handle.
    if (d && (mask & FT_PURGE_RX) != 0) d->queue.clear();
    return status;
}

FT_STATUS TD2xxFakeBackend::Set_baud_rate(std::uint32_t handle, std::uint32_t baud) {
    FT_STATUS status = Enter(Call::baud_rate, "baud " + std::to_string(baud));
    if (status != FT_OK) return status;
    // Settings are kept only for a handle whose device is present; otherwise Device_of's status is
    // returned.
    if (Device_of(handle, status)) settings[handle].baud = baud;
    return status;
}

FT_STATUS TD2xxFakeBackend::Set_data_characteristics(std::uint32_t handle, std::uint8_t bits,
                                                     std::uint8_t stop_bits, std::uint8_t parity) {
    FT_STATUS status = Enter(Call::data_characteristics, "data");
    if (status != FT_OK) return status;
    if (Device_of(handle, status)) {
        Settings& s = settings[handle];
        s.bits = bits;
        s.stop_bits = stop_bits;
        s.parity = parity;
    }
    return status;
}

FT_STATUS TD2xxFakeBackend::Set_flow_control(std::uint32_t handle, std::uint16_t flow,
                                             std::uint8_t xon, std::uint8_t xoff) {
    FT_STATUS status = Enter(Call::flow_control, "flow");
    if (status != FT_OK) return status;
    if (Device_of(handle, status)) {
        Settings& s = settings[handle];
        s.flow = flow;
        s.xon = xon;
        s.xoff = xoff;
    }
    return status;
}

FT_STATUS TD2xxFakeBackend::Get_queue_status(std::uint32_t handle, std::uint32_t& bytes) {
    FT_STATUS status = Enter(Call::queue_status, "queue");
    if (status != FT_OK) return status;
    if (Device* d = Device_of(handle, status)) bytes = static_cast<std::uint32_t>(d->queue.size());
    return status;
}

FT_STATUS TD2xxFakeBackend::Read(std::uint32_t handle, unsigned char* buffer, std::uint32_t count,
                                 std::uint32_t& bytes_read) {
    // Zeroed first so that every failing path reports no bytes.
    bytes_read = 0;
    FT_STATUS status = Enter(Call::read, "read " + std::to_string(count));
    if (status != FT_OK) return status;
    Device* d = Device_of(handle, status);
    if (!d) return status;
    // Returns at once with what is queued, FT_OK with 0 bytes on an empty queue.
    const std::size_t n = std::min<std::size_t>(count, d->queue.size());
    std::memcpy(buffer, d->queue.data(), n);
    d->queue.erase(0, n);
    bytes_read = static_cast<std::uint32_t>(n);
    return FT_OK;
}
