#include "links/qt/radio_port.h"

#include <QString>

namespace {

std::string To_8bit(const QString& text) {
    return text.toLatin1().toStdString();
}

}  // namespace

TQtRadioPort::TQtRadioPort() {
    m_port.setBaudRate(QSerialPort::Baud115200);
    m_port.setDataBits(QSerialPort::Data8);
    m_port.setParity(QSerialPort::NoParity);
    m_port.setStopBits(QSerialPort::OneStop);
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    QObject::connect(&m_port, &QSerialPort::readyRead, &m_port, [this] { On_ready_read(); });
    QObject::connect(&m_port, &QSerialPort::errorOccurred, &m_port,
                     [this](QSerialPort::SerialPortError e) { On_error(e); });
}

TQtRadioPort::~TQtRadioPort() {
    // No handler may run while the members go.
    QObject::disconnect(&m_port, nullptr, nullptr, nullptr);
    if (m_port.isOpen()) m_port.close();
}

void TQtRadioPort::Purge() {
    if (m_port.isOpen()) m_port.clear(QSerialPort::AllDirections);
}

bool TQtRadioPort::Is_open() const {
    return m_port.isOpen();
}

void TQtRadioPort::Close() {
    if (m_port.isOpen()) m_port.close();
}

bool TQtRadioPort::Open(const std::string& port_name, std::string& error) {
    if (m_port.isOpen()) m_port.close();
    m_lost = false;
    m_port.setPortName(
        QString::fromLatin1(port_name.data(), static_cast<qsizetype>(port_name.size())));
    m_opening = true;
    const bool opened = m_port.open(QIODevice::ReadWrite);
    if (opened) {
        // Lines a device cannot switch (a pseudo-terminal has none) are no
        // reason to refuse it: the receiver only sends.
        m_port.setDataTerminalReady(false);
        m_port.setRequestToSend(false);
    }
    m_opening = false;
    if (!opened) {
        error = To_8bit(m_port.errorString());
        if (m_port.error() == QSerialPort::PermissionError) {
            error += " (serial ports need membership of the dialout group)";
        }
        m_port.clearError();
        return false;
    }
    m_port.clearError();
    return true;
}

void TQtRadioPort::Set_received_handler(std::function<void(std::string_view)> handler) {
    m_received = std::move(handler);
}

void TQtRadioPort::On_ready_read() {
    m_chunk = m_port.readAll();
    if (m_chunk.isEmpty() || !m_received) return;
    m_received(std::string_view(m_chunk.constData(), static_cast<std::size_t>(m_chunk.size())));
}

void TQtRadioPort::On_error(QSerialPort::SerialPortError error) {
    if (m_opening) return;
    // A device that went away makes QSerialPort report a read error for
    // every turn of the event loop, starving everything else: the port is
    // closed right here.
    if (error == QSerialPort::ReadError || error == QSerialPort::ResourceError) {
        m_lost = true;
        if (m_port.isOpen()) m_port.close();
    }
}
