// The system's serial ports through QSerialPortInfo.
#pragma once

#include <vector>

#include "links/radio_link.h"

class TQtSerialPortList : public TSerialPortList {
  public:
    // Safe on the search thread: QSerialPortInfo makes no QObject.
    std::vector<TSerialPortEntry> Available_ports() override;
};
