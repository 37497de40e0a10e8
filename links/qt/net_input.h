// A network input of the "Other inputs" group over QTcpSocket: the raw P1
// stream of ser2net or a Wi-Fi dongle. After a drop it connects again on the
// schedule of TReconnectBackoff, as telvane-check --tcp does; a first
// connection that fails is an error, not a retry.
#pragma once

#include <QByteArray>
#include <QTcpSocket>
#include <QTimer>
#include <functional>
#include <string>
#include <string_view>

#include "links/recording_format.h"

class TQtNetInput {
  public:
    enum class TState { Closed, Connecting, Connected, Waiting };

    TQtNetInput();
    ~TQtNetInput();
    TQtNetInput(const TQtNetInput&) = delete;
    TQtNetInput& operator=(const TQtNetInput&) = delete;

    // Starts the first connection; its outcome comes through on_state or on_failed.
    void Open(const std::string& host, std::uint16_t port);
    void Close();
    bool Is_open() const { return m_state != TState::Closed; }
    TState State() const { return m_state; }
    // While waiting: the seconds until the next attempt.
    double Wait_seconds() const;

    std::function<void(std::string_view chunk)> on_chunk;
    // The connection dropped: bytes before and after do not belong together.
    std::function<void()> on_break;
    // The state changed (connecting, connected, waiting).
    std::function<void()> on_state;
    // The first connection failed: the input is closed again.
    std::function<void(const std::string& why)> on_failed;

    TReconnectBackoff backoff;

  private:
    void Connect();
    void On_error();

    QTcpSocket m_socket;
    QTimer m_retry;
    QByteArray m_chunk;
    std::string m_host;
    std::uint16_t m_port = 0;
    TState m_state = TState::Closed;
    bool m_ever_connected = false;
};
