/*
 * Opens a serial port read-only at one of two line settings and hands every received chunk to
 * on_chunk. Open checks that a path exists, sets the line and opens the port with m_opening
 * raised, so the error handler ignores errors raised during the open. On an open port, a read or
 * resource error closes the port and calls on_lost.
 */
#include "links/qt/serial_input.h"

#include <QFileInfo>
#include <QString>

TQtSerialInput::TQtSerialInput() {
    QObject::connect(&m_port, &QSerialPort::readyRead, &m_port, [this] {
        m_chunk = m_port.readAll();
        // m_chunk owns the bytes, so the string_view stays valid while on_chunk runs.
        if (!m_chunk.isEmpty() && on_chunk)
            on_chunk(
                std::string_view(m_chunk.constData(), static_cast<std::size_t>(m_chunk.size())));
    });
    QObject::connect(&m_port, &QSerialPort::errorOccurred, &m_port,
                     [this](QSerialPort::SerialPortError e) {
                         if (m_opening) return;
                         // A device that went away makes QSerialPort report a
                         // read error for every turn of the event loop: the
                         // port is closed right here.
                         if (e != QSerialPort::ReadError && e != QSerialPort::ResourceError) return;
                         // Later errors find the port already closed, so on_lost fires once per
                         // loss.
                         if (!m_port.isOpen()) return;
                         m_port.close();
                         if (on_lost) on_lost();
                     });
}

TQtSerialInput::~TQtSerialInput() {
    // Disconnecting first keeps close from reaching on_lost or on_chunk during destruction.
    QObject::disconnect(&m_port, nullptr, nullptr, nullptr);
    if (m_port.isOpen()) m_port.close();
}

bool TQtSerialInput::Open(const std::string& port, TSerialLine line, std::string& error) {
    Close();
    const QString name = QString::fromLocal8Bit(port.data(), static_cast<qsizetype>(port.size()));
    // A name with a slash is taken as a path and checked here: a missing "/dev/ttyUSB9" gives "no
    // such device". A bare name such as "ttyUSB0" goes straight to QSerialPort.
    if (name.contains(QLatin1Char('/')) && !QFileInfo::exists(name)) {
        error = "no such device";
        return false;
    }
    m_port.setPortName(name);
    // Any value other than Baud9600_7E1 gives 115200 8N1.
    const bool slow = line == TSerialLine::Baud9600_7E1;
    m_port.setBaudRate(slow ? QSerialPort::Baud9600 : QSerialPort::Baud115200);
    m_port.setDataBits(slow ? QSerialPort::Data7 : QSerialPort::Data8);
    m_port.setParity(slow ? QSerialPort::EvenParity : QSerialPort::NoParity);
    m_port.setStopBits(QSerialPort::OneStop);
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    m_opening = true;
    const bool opened = m_port.open(QIODevice::ReadOnly);
    m_opening = false;
    if (!opened) {
        error = m_port.errorString().toLocal8Bit().toStdString();
        if (m_port.error() == QSerialPort::PermissionError)
            error += " (serial ports need membership of the dialout group)";
        // The error is cleared on both paths, so the next Open starts with no error pending.
        m_port.clearError();
        return false;
    }
    m_port.clearError();
    return true;
}

void TQtSerialInput::Close() {
    if (m_port.isOpen()) m_port.close();
}
