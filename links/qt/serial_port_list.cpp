/*
 * Turns each port QSerialPortInfo reports into a TSerialPortEntry, in the order given, with texts
 * converted to Latin-1 so that one character is one byte.
 */
#include "links/qt/serial_port_list.h"

#include <QSerialPortInfo>
#include <QString>

namespace {

// Characters outside Latin-1 do not survive this conversion unchanged.
std::string To_8bit(const QString& text) {
    return text.toLatin1().toStdString();
}

}  // namespace

std::vector<TSerialPortEntry> TQtSerialPortList::Available_ports() {
    std::vector<TSerialPortEntry> ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        TSerialPortEntry port;
        port.port_name = To_8bit(info.portName());
        port.description = To_8bit(info.description());
        port.serial_number = To_8bit(info.serialNumber());
        port.manufacturer = To_8bit(info.manufacturer());
        // The ids are copied only when both are present; otherwise both stay 0 and
        // Make_CDC_COM_record leaves the PNPDeviceID empty.
        port.has_usb_ids = info.hasVendorIdentifier() && info.hasProductIdentifier();
        if (port.has_usb_ids) {
            port.vendor_id = info.vendorIdentifier();
            port.product_id = info.productIdentifier();
        }
        ports.push_back(std::move(port));
    }
    return ports;
}
