/*
 * Implements the cable back-end over libftdi. A listing scans the bus with a temporary context,
 * opens each FTDI device briefly through libusb to read its product and serial strings, and keeps
 * the results in listed_ for List_device_string and Device_note. Opening scans again with a fresh
 * context, picks the first readable device with the wanted serial, and files the context in a
 * TOpenDevice under a new handle. Each open device's TUsbReceiver does the bulk reads on its own
 * thread, and setting calls go through Exclusive so only one thread uses the context at a time.
 * Every public method first clears detail_, so Last_error_detail describes only the most recent
 * call.
 */
#include "links/ftdi/ftdi_backend.h"

#include <ftdi.h>
#include <libusb.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "links/ftdi/usb_receiver.h"

namespace {

// A bulk read normally returns within the chip's latency time (16 ms), with
// data or with the two status bytes alone; the timeout only ends a read on a
// device that stopped answering, and bounds how long closing waits.
constexpr int kReadTimeoutMs = 100;
// Bytes asked for per read: at 115200 baud a read of this size returns within
// about 45 ms even while data keeps coming.
constexpr int kReadSize = 512;

// libftdi's error text; it may be missing altogether.
std::string Ftdi_error(ftdi_context* ctx) {
    // A null context, a null text and an empty text all give the fixed fallback sentence.
    const char* text = ctx != nullptr ? ftdi_get_error_string(ctx) : nullptr;
    return text != nullptr && *text != '\0' ? std::string(text)
                                            : std::string("no further information from libftdi");
}

std::string Permission_advice() {
    return std::string("Install the udev rule ") + kFtdiUdevRule +
           " (copy it to /etc/udev/rules.d), add the user to the plugdev group, log in again "
           "and plug the cable in again.";
}

// One FTDI device as a scan found it.
struct TProbe {
    libusb_device* dev = nullptr;
    std::string description;
    std::string serial_number;
    int open_error = 0;  // libusb's error from opening the device to read its strings; 0: read

    // d is zero-initialised, so if the descriptor cannot be read the ids print as 0000; snprintf
    // cuts the text to fit the 96-byte buffer.
    std::string Where() const {
        libusb_device_descriptor d{};
        libusb_get_device_descriptor(dev, &d);
        char text[96];
        std::snprintf(text, sizeof text, "FTDI device %04x:%04x on USB bus %u, address %u",
                      d.idVendor, d.idProduct, libusb_get_bus_number(dev),
                      libusb_get_device_address(dev));
        return text;
    }

    // Empty for a device whose strings were read; List_device_string treats a non-empty note as a
    // device it must refuse.
    std::string Note() const {
        if (open_error == 0) return {};
        if (open_error == LIBUSB_ERROR_ACCESS) {
            return Where() + "\r\nNo permission to open it. " + Permission_advice();
        }
        return Where() + "\r\nIt cannot be opened: " + libusb_strerror(open_error) + ".";
    }
};

// String index 0 means the device has no such string; a failed or empty read also gives an empty
// text.
std::string Usb_string(libusb_device_handle* handle, std::uint8_t index) {
    if (index == 0) return {};
    unsigned char text[256];
    const int n = libusb_get_string_descriptor_ascii(handle, index, text, sizeof text);
    if (n <= 0) return {};
    return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(n));
}

// The FTDI devices on the bus, found through libftdi's list of FTDI vendor
// and product ids, each opened briefly to read its product and serial
// strings. The devices stay valid while the scan lives.
class TFtdiScan {
  public:
    // Vendor and product 0 make libftdi search its own list of FTDI ids. On a negative status
    // probes stays empty.
    explicit TFtdiScan(ftdi_context* ctx) {
        status = ftdi_usb_find_all(ctx, &list_, 0, 0);
        if (status < 0) return;
        for (ftdi_device_list* p = list_; p != nullptr; p = p->next) {
            TProbe probe;
            probe.dev = p->dev;
            libusb_device_descriptor d{};
            libusb_get_device_descriptor(p->dev, &d);
            libusb_device_handle* handle = nullptr;
            // The handle is closed again right after the strings are read, so ftdi_usb_open_dev
            // can open the same device later.
            probe.open_error = libusb_open(p->dev, &handle);
            if (probe.open_error == 0) {
                probe.description = Usb_string(handle, d.iProduct);
                probe.serial_number = Usb_string(handle, d.iSerialNumber);
                libusb_close(handle);
            }
            probes.push_back(std::move(probe));
        }
    }
    // Freeing the list drops the device references, so a TProbe's dev may only be used while its
    // scan is in scope.
    ~TFtdiScan() {
        if (list_ != nullptr) ftdi_list_free(&list_);
    }
    TFtdiScan(const TFtdiScan&) = delete;
    TFtdiScan& operator=(const TFtdiScan&) = delete;

    int status = 0;
    std::vector<TProbe> probes;

  private:
    ftdi_device_list* list_ = nullptr;
};

}  // namespace

// An open device. While its receiver's thread runs, only that thread touches
// the libftdi context.
struct TFtdiBackend::TOpenDevice {
    // The read callback runs on the receiver's thread: a timeout counts as no data, so the loop
    // keeps going, and any other negative result becomes a failure with libftdi's text.
    explicit TOpenDevice(ftdi_context* context)
        : ctx(context),
          receiver(
              [context](unsigned char* buffer, int size, std::string& failure) {
                  const int n = ftdi_read_data(context, buffer, size);
                  if (n == LIBUSB_ERROR_TIMEOUT) return 0;
                  if (n < 0) {
                      failure = "Reading from the USB device failed: " + Ftdi_error(context) + ".";
                  }
                  return n;
              },
              [context] { ftdi_tciflush(context); }, kReceiveLimit, kReadSize) {}
    // The receiver is stopped first so that no read is running on the context while it is closed
    // and freed.
    ~TOpenDevice() {
        receiver.Stop();
        if (usb_open) ftdi_usb_close(ctx);
        ftdi_free(ctx);
    }
    TOpenDevice(const TOpenDevice&) = delete;
    TOpenDevice& operator=(const TOpenDevice&) = delete;

    // Runs a call on the context with the receiver paused.
    template <typename F>
    int Exclusive(F&& call) {
        // Stop waits for the current read to end (at most the read timeout). The receiver restarts
        // only if it was running, so a setting made before reception began does not start it.
        const bool running = receiver.Running();
        receiver.Stop();
        const int result = call(ctx);
        if (running) receiver.Start();
        return result;
    }

    ftdi_context* ctx;
    bool usb_open = false;
    TUsbReceiver receiver;
};

TFtdiBackend::TFtdiBackend() = default;
TFtdiBackend::~TFtdiBackend() = default;

// Null for an unknown or closed handle; each handle method turns that into FT_INVALID_HANDLE.
TFtdiBackend::TOpenDevice* TFtdiBackend::Find(std::uint32_t handle) {
    const auto it = open_.find(handle);
    return it == open_.end() ? nullptr : it->second.get();
}

// The old listing is cleared first, so after a failed scan the count is 0 and every index is out
// of range.
FT_STATUS TFtdiBackend::List_device_count(std::uint32_t& count) {
    detail_.clear();
    listed_.clear();
    count = 0;
    ftdi_context* ctx = ftdi_new();
    if (ctx == nullptr) {
        detail_ = "The USB library could not be started.";
        return FT_INSUFFICIENT_RESOURCES;
    }
    FT_STATUS status = FT_OK;
    {
        // The block ends the scan, freeing its device list, before the context that owns the
        // libusb session is freed.
        TFtdiScan scan(ctx);
        if (scan.status < 0) {
            detail_ = "Looking for FTDI devices failed: " + Ftdi_error(ctx) + ".";
            status = FT_IO_ERROR;
        } else {
            for (const TProbe& p : scan.probes) {
                // A device whose strings could not be read is still listed, with empty strings and
                // a note.
                listed_.push_back(TListed{p.description, p.serial_number, p.Note()});
            }
        }
    }
    ftdi_free(ctx);
    count = static_cast<std::uint32_t>(listed_.size());
    return status;
}

FT_STATUS TFtdiBackend::List_device_string(std::uint32_t index, TFtDeviceString which, char* buffer,
                                           std::size_t size) {
    detail_.clear();
    if (index >= listed_.size()) return FT_DEVICE_NOT_FOUND;
    const TListed& d = listed_[index];
    if (!d.note.empty()) return FT_DEVICE_NOT_OPENED;
    const std::string& text =
        which == TFtDeviceString::serial_number ? d.serial_number : d.description;
    // The text is cut to size and ends with a NUL only when there is room: with size 8, "FT123"
    // gives five characters and a NUL, while a ten-character serial gives its first eight and no
    // NUL.
    const std::size_t n = std::min(text.size(), size);
    std::memcpy(buffer, text.data(), n);
    if (n < size) buffer[n] = '\0';
    return FT_OK;
}

std::string TFtdiBackend::Device_note(std::uint32_t index) {
    return index < listed_.size() ? listed_[index].note : std::string();
}

FT_STATUS TFtdiBackend::Open_by_serial_number(const char* serial, std::uint32_t& handle) {
    detail_.clear();
    ftdi_context* ctx = ftdi_new();
    if (ctx == nullptr) {
        detail_ = "The USB library could not be started.";
        return FT_INSUFFICIENT_RESOURCES;
    }
    // The device owns the context from here on, so every early return below frees it; usb_open is
    // still false, so no close is attempted.
    auto device = std::make_unique<TOpenDevice>(ctx);
    // Give the serial port back to the system's driver when we close.
    ftdi_set_interface(ctx, INTERFACE_ANY);
    ctx->module_detach_mode = AUTO_DETACH_REATACH_SIO_MODULE;

    TFtdiScan scan(ctx);
    if (scan.status < 0) {
        detail_ = "Looking for FTDI devices failed: " + Ftdi_error(ctx) + ".";
        return FT_IO_ERROR;
    }
    const TProbe* match = nullptr;
    int denied = 0;
    // The search stops at the first readable device with the serial; without a match, denied
    // counts every device that refused access.
    for (const TProbe& p : scan.probes) {
        if (p.open_error == LIBUSB_ERROR_ACCESS) ++denied;
        if (p.open_error == 0 && p.serial_number == serial) {
            match = &p;
            break;
        }
    }
    if (match == nullptr) {
        // Without a match and without refused devices, detail_ stays empty.
        if (denied > 0) {
            detail_ = "No permission to open " + std::to_string(denied) +
                      (denied == 1 ? " FTDI device" : " FTDI devices") +
                      ", so the cable may be among them. " + Permission_advice();
        }
        return FT_DEVICE_NOT_FOUND;
    }
    // match->dev is still valid because scan is in scope.
    const int opened = ftdi_usb_open_dev(ctx, match->dev);
    if (opened < 0) {
        detail_ = "libftdi: " + Ftdi_error(ctx) + ".";
        if (opened == -4) detail_ += " No permission to open the device? " + Permission_advice();
        if (opened == -5) detail_ += " Another program may be using the cable.";
        return FT_DEVICE_NOT_OPENED;
    }
    device->usb_open = true;
    // The read timeout also limits how long Stop, and so Exclusive and Close, wait for a read to
    // end.
    ctx->usb_read_timeout = kReadTimeoutMs;
    // Handles start at 1 and grow with each open, so a closed handle is not handed out again.
    handle = next_handle_++;
    open_[handle] = std::move(device);
    return FT_OK;
}

// Erasing destroys the TOpenDevice, which stops its thread, closes the USB device and frees the
// context.
FT_STATUS TFtdiBackend::Close(std::uint32_t handle) {
    detail_.clear();
    // Closing a pulled cable's handle succeeds too: there is nothing left to keep.
    return open_.erase(handle) == 1 ? FT_OK : FT_INVALID_HANDLE;
}

FT_STATUS TFtdiBackend::Purge(std::uint32_t handle, std::uint32_t mask) {
    detail_.clear();
    TOpenDevice* d = Find(handle);
    if (d == nullptr) return FT_INVALID_HANDLE;
    if ((mask & FT_PURGE_RX) == 0) return FT_OK;  // nothing is ever sent to a meter
    std::uint32_t queued = 0;
    // A device whose reads have failed reports that failure here instead of being purged.
    if (!d->receiver.Queued(queued, detail_)) return FT_IO_ERROR;
    // When no receiver thread runs, Purge returns false and this thread, as the only user of the
    // context, flushes the chip itself.
    if (!d->receiver.Purge() && ftdi_tciflush(d->ctx) < 0) {
        detail_ = "libftdi: " + Ftdi_error(d->ctx) + ".";
        return FT_IO_ERROR;
    }
    return FT_OK;
}

FT_STATUS TFtdiBackend::Set_baud_rate(std::uint32_t handle, std::uint32_t baud) {
    detail_.clear();
    TOpenDevice* d = Find(handle);
    if (d == nullptr) return FT_INVALID_HANDLE;
    // Out-of-range rates are refused before the receiver is paused.
    if (baud == 0 || baud > 12000000) return FT_INVALID_PARAMETER;
    const int r = d->Exclusive(
        [baud](ftdi_context* ctx) { return ftdi_set_baudrate(ctx, static_cast<int>(baud)); });
    if (r == 0) return FT_OK;
    detail_ = "libftdi: " + Ftdi_error(d->ctx) + ".";
    return r == -1 ? FT_INVALID_PARAMETER : FT_IO_ERROR;
}

FT_STATUS TFtdiBackend::Set_data_characteristics(std::uint32_t handle, std::uint8_t bits,
                                                 std::uint8_t stop_bits, std::uint8_t parity) {
    detail_.clear();
    TOpenDevice* d = Find(handle);
    if (d == nullptr) return FT_INVALID_HANDLE;
    // stop_bits uses the D2XX values 0 (one stop bit) and 2 (two); parity is passed to libftdi's
    // enum unchanged, which relies on both numberings of none, odd, even, mark and space being the
    // same.
    if ((bits != 7 && bits != 8) || (stop_bits != 0 && stop_bits != 2) || parity > 4) {
        return FT_INVALID_PARAMETER;
    }
    const int r = d->Exclusive([&](ftdi_context* ctx) {
        return ftdi_set_line_property(ctx, bits == 7 ? BITS_7 : BITS_8,
                                      stop_bits == 0 ? STOP_BIT_1 : STOP_BIT_2,
                                      static_cast<ftdi_parity_type>(parity));
    });
    if (r == 0) return FT_OK;
    detail_ = "libftdi: " + Ftdi_error(d->ctx) + ".";
    return FT_IO_ERROR;
}

FT_STATUS TFtdiBackend::Set_flow_control(std::uint32_t handle, std::uint16_t flow, std::uint8_t xon,
                                         std::uint8_t xoff) {
    detail_.clear();
    TOpenDevice* d = Find(handle);
    if (d == nullptr) return FT_INVALID_HANDLE;
    // The D2XX flow values are the chip's own: none, RTS/CTS, DTR/DSR, XON/XOFF.
    if (flow != SIO_DISABLE_FLOW_CTRL && flow != SIO_RTS_CTS_HS && flow != SIO_DTR_DSR_HS &&
        flow != SIO_XON_XOFF_HS) {
        return FT_INVALID_PARAMETER;
    }
    const int r = d->Exclusive([&](ftdi_context* ctx) {
        // Only XON/XOFF needs the two characters; the other modes pass the flow value as it is.
        return flow == SIO_XON_XOFF_HS ? ftdi_setflowctrl_xonxoff(ctx, xon, xoff)
                                       : ftdi_setflowctrl(ctx, flow);
    });
    if (r == 0) return FT_OK;
    detail_ = "libftdi: " + Ftdi_error(d->ctx) + ".";
    return FT_IO_ERROR;
}

FT_STATUS TFtdiBackend::Get_queue_status(std::uint32_t handle, std::uint32_t& bytes) {
    detail_.clear();
    TOpenDevice* d = Find(handle);
    if (d == nullptr) return FT_INVALID_HANDLE;
    // Reception starts with the first look at the queue, once the settings
    // have been made.
    d->receiver.Start();
    return d->receiver.Queued(bytes, detail_) ? FT_OK : FT_IO_ERROR;
}

FT_STATUS TFtdiBackend::Read(std::uint32_t handle, unsigned char* buffer, std::uint32_t count,
                             std::uint32_t& bytes_read) {
    detail_.clear();
    // bytes_read is zeroed before any early return, so a failed call never reports stale bytes.
    bytes_read = 0;
    TOpenDevice* d = Find(handle);
    if (d == nullptr) return FT_INVALID_HANDLE;
    // A caller that reads without querying the queue starts reception too; Take returns only what
    // is already stored and never waits for the bus.
    d->receiver.Start();
    return d->receiver.Take(buffer, count, bytes_read, detail_) ? FT_OK : FT_IO_ERROR;
}
