// A serial port of the "Other inputs" group over QSerialPort: any device
// path, at 115200 8N1 or 9600 7E1, every received chunk handed to one handler.
#pragma once

#include <QByteArray>
#include <QSerialPort>
#include <functional>
#include <string>
#include <string_view>

enum class TSerialLine { Baud115200_8N1 = 0, Baud9600_7E1 = 1 };

class TQtSerialInput {
  public:
    TQtSerialInput();
    ~TQtSerialInput();
    TQtSerialInput(const TQtSerialInput&) = delete;
    TQtSerialInput& operator=(const TQtSerialInput&) = delete;

    // Opens a port name ("ttyUSB0") or a device path. On failure `error`
    // says why; a missing permission names the dialout group.
    bool Open(const std::string& port, TSerialLine line, std::string& error);
    void Close();
    bool Is_open() const { return m_port.isOpen(); }

    std::function<void(std::string_view chunk)> on_chunk;
    // The port closed itself because its device went away.
    std::function<void()> on_lost;

  private:
    QSerialPort m_port;
    QByteArray m_chunk;
    bool m_opening = false;
};
