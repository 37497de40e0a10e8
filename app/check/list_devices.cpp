/*
 * Builds the live device listing from two sources, the POSIX USB serial ports and the devices the
 * D2XX backend counts, and writes it as a tab-separated table. Serial ports are named as receivers
 * when their PNP id matches one. Each D2XX device is opened by its serial number and named by the
 * kind its description matches. A D2XX device whose serial number cannot be read still gets a row,
 * with no way to open it and a note in its description. Cells are cleaned of line breaks before
 * they are written, and Put_text handles the other control characters, so columns stay apart.
 */
#include "list_devices.h"

#include "links/posix_serial.h"
#include "links/usb_link.h"

std::vector<TDeviceRow> Serial_port_rows() {
    std::vector<TDeviceRow> rows;
    for (const TUsbSerialPort& p : Posix_usb_serial_ports()) {
        TDeviceRow r;
        r.Open_with = "--device " + p.Device_path;
        const TReceiverMatch m = Receiver_in_PNP_id(p.PNPDeviceID());
        r.Device = m.Found ? m.Device_name + ", SN= " + m.Serial_number : "USB serial port";
        r.Serial_number = p.Serial_number;
        r.Usb_id = p.Vendor_id + ":" + p.Product_id;
        r.Description = p.Manufacturer;
        if (!r.Description.empty() && !p.Product.empty()) r.Description += ' ';
        r.Description += p.Product;
        rows.push_back(std::move(r));
    }
    return rows;
}

std::vector<TDeviceRow> Ftdi_device_rows(TD2xxBackend& backend, std::string& error) {
    std::vector<TDeviceRow> rows;
    // With error reporting off, failures come back as status codes and last_error_text.
    D2XXUnit d2xx(backend);
    d2xx.FT_Enable_Error_Report = false;
    // When the count fails, the rows are empty and error carries the text.
    if (d2xx.GetFTDeviceCount() != FT_OK) {
        error = d2xx.last_error_text;
        return rows;
    }
    for (std::uint32_t i = 0; i < d2xx.FT_Device_Count; ++i) {
        TDeviceRow r;
        // Without a serial number there is no --ftdi argument. Open_with stays empty and is later
        // shown as "-".
        if (d2xx.GetFTDeviceSerialNo(i) != FT_OK) {
            r.Device = "FTDI USB device";
            r.Description = d2xx.GetFTDeviceNote(i);
            if (r.Description.empty()) r.Description = "its strings cannot be read";
            rows.push_back(std::move(r));
            continue;
        }
        r.Serial_number = d2xx.FT_Device_String;
        r.Open_with = "--ftdi " + r.Serial_number;
        if (d2xx.GetFTDeviceDescription(i) == FT_OK) r.Description = d2xx.FT_Device_String;
        // The description decides the device kind; an unreadable description leaves it empty and
        // gives the generic name.
        switch (USB_is_compatible(r.Description)) {
            case dtKXU120:
                r.Device = "KXU-120 USB P1 cable";
                break;
            case dtKVQ340:
                r.Device = "KVQ-340 USB reader";
                break;
            default:
                r.Device = "FTDI USB device";
        }
        rows.push_back(std::move(r));
    }
    return rows;
}

void Write_device_rows(TBufferedWriter& out, const std::vector<TDeviceRow>& rows) {
    out.Put("open with\tdevice\tUSB serial\tUSB id\tdescription\n");
    for (const TDeviceRow& r : rows) {
        for (const std::string* cell :
             {&r.Open_with, &r.Device, &r.Serial_number, &r.Usb_id, &r.Description}) {
            if (cell != &r.Open_with) out.Put('\t');
            if (cell == &r.Open_with && cell->empty()) out.Put('-');
            // Strings from devices could hold anything: a note's line breaks
            // become blanks, every other control character is escaped, so
            // the columns stay apart.
            std::string text;
            for (std::size_t i = 0; i < cell->size(); ++i) {
                const char c = (*cell)[i];
                // A CR LF pair becomes a single blank; a lone CR or LF becomes one blank each.
                if (c == '\r' && i + 1 < cell->size() && (*cell)[i + 1] == '\n') continue;
                text += c == '\n' || c == '\r' ? ' ' : c;
            }
            Put_text(out, text, TTextKind::Meter, TTextForm::Plain);
        }
        out.Put('\n');
    }
}
