// The radio receiver's serial port over QSerialPort.
#pragma once

#include <QByteArray>
#include <QSerialPort>
#include <functional>
#include <string>
#include <string_view>

#include "links/radio_link.h"

class TQtRadioPort : public TRadioPort {
  public:
    TQtRadioPort();
    ~TQtRadioPort() override;

    void Purge() override;
    bool Is_open() const override;
    void Close() override;
    bool Open(const std::string& port_name, std::string& error) override;
    void Set_received_handler(std::function<void(std::string_view)> handler) override;

    // The port closed itself because its device went away (a receiver
    // pulled, the other end of a pseudo-terminal closed); cleared by Open.
    bool Lost() const { return m_lost; }

  private:
    void On_ready_read();
    void On_error(QSerialPort::SerialPortError error);

    QSerialPort m_port;
    std::function<void(std::string_view)> m_received;
    QByteArray m_chunk;
    bool m_opening = false;
    bool m_lost = false;
};
