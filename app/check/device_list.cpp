/*
 * Builds the list of devices that can be read live from the USB serial ports the POSIX layer
 * finds, and writes it as a tab-separated table. A port whose PNP id names a receiver is shown by
 * the receiver's name and serial number; any other port is shown as a plain USB serial port.
 */
#include "device_list.h"

#include "links/posix_serial.h"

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
        // The space is added only when both the manufacturer and the product are present.
        if (!r.Description.empty() && !p.Product.empty()) r.Description += ' ';
        r.Description += p.Product;
        rows.push_back(std::move(r));
    }
    return rows;
}

void Write_device_rows(TBufferedWriter& out, const std::vector<TDeviceRow>& rows) {
    out.Put("open with\tdevice\tUSB serial\tUSB id\tdescription\n");
    for (const TDeviceRow& r : rows) {
        for (const std::string* cell :
             {&r.Open_with, &r.Device, &r.Serial_number, &r.Usb_id, &r.Description}) {
            // Every cell but the first starts with a tab, so each line has five columns.
            if (cell != &r.Open_with) out.Put('\t');
            // Strings from devices could hold anything; keep the columns apart.
            for (char c : *cell) out.Put(c == '\t' || c == '\n' || c == '\r' ? ' ' : c);
        }
        out.Put('\n');
    }
}
