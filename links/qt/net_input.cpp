/*
 * Keeps one TCP connection to a host and port through QTcpSocket and reports it through the
 * owner's callbacks. Open stores the target and calls Connect. The socket's signals move m_state
 * to Connected or into On_error, which either closes for good or waits on the single-shot m_retry
 * timer, whose timeout calls Connect again. m_ever_connected decides between the two: only a
 * target that has connected once is retried, after the wait backoff gives.
 */
#include "links/qt/net_input.h"

#include <QString>

TQtNetInput::TQtNetInput() {
    m_retry.setSingleShot(true);
    // Each lambda uses m_socket as its context object, so it is no longer called once the socket
    // is destroyed.
    QObject::connect(&m_retry, &QTimer::timeout, &m_socket, [this] { Connect(); });
    QObject::connect(&m_socket, &QTcpSocket::connected, &m_socket, [this] {
        m_state = TState::Connected;
        m_ever_connected = true;
        backoff.Reset();
        m_socket.setSocketOption(QAbstractSocket::KeepAliveOption, 1);
        if (on_state) on_state();
    });
    QObject::connect(&m_socket, &QTcpSocket::readyRead, &m_socket, [this] {
        // m_chunk owns the bytes, so the string_view stays valid while on_chunk runs; the next
        // read overwrites it.
        m_chunk = m_socket.readAll();
        if (!m_chunk.isEmpty() && on_chunk)
            on_chunk(
                std::string_view(m_chunk.constData(), static_cast<std::size_t>(m_chunk.size())));
    });
    QObject::connect(&m_socket, &QTcpSocket::errorOccurred, &m_socket,
                     [this](QAbstractSocket::SocketError) { On_error(); });
}

TQtNetInput::~TQtNetInput() {
    // Disconnecting every signal first means abort cannot run On_error or the callbacks while the
    // object is being destroyed.
    QObject::disconnect(&m_socket, nullptr, nullptr, nullptr);
    QObject::disconnect(&m_retry, nullptr, nullptr, nullptr);
    m_socket.abort();
}

void TQtNetInput::Open(const std::string& host, std::uint16_t port) {
    Close();
    m_host = host;
    m_port = port;
    m_ever_connected = false;
    backoff.Reset();
    Connect();
}

void TQtNetInput::Connect() {
    m_state = TState::Connecting;
    m_socket.abort();
    m_socket.connectToHost(QString::fromStdString(m_host), m_port);
    if (on_state) on_state();
}

void TQtNetInput::On_error() {
    // An error while Closed or Waiting is ignored, so one failure schedules at most one retry.
    if (m_state == TState::Closed || m_state == TState::Waiting) return;
    const bool was_connected = m_state == TState::Connected;
    if (was_connected) {
        // What arrived with the drop still counts.
        m_chunk = m_socket.readAll();
        if (!m_chunk.isEmpty() && on_chunk)
            on_chunk(
                std::string_view(m_chunk.constData(), static_cast<std::size_t>(m_chunk.size())));
    }
    // A target never reached is not retried. For example, a refused first connection closes the
    // input and hands the socket's error text, read before abort, to on_failed.
    if (!m_ever_connected) {
        const std::string why = m_socket.errorString().toStdString();
        m_socket.abort();
        m_state = TState::Closed;
        if (on_failed) on_failed(why);
        return;
    }
    m_socket.abort();
    // A drop from Connected reports a break without counting a failure; a failed reconnect counts
    // one on backoff before the next wait is read.
    if (was_connected) {
        if (on_break) on_break();
    } else {
        backoff.Failed();
    }
    m_state = TState::Waiting;
    m_retry.start(static_cast<int>(backoff.Wait().count()));
    if (on_state) on_state();
}

double TQtNetInput::Wait_seconds() const {
    // remainingTime is in milliseconds, so 2500 gives 2.5 seconds; any state other than Waiting
    // gives 0.
    return m_state == TState::Waiting ? m_retry.remainingTime() / 1000.0 : 0;
}

void TQtNetInput::Close() {
    // Stopping the timer keeps a pending retry from reconnecting after Close, and setting Closed
    // before abort makes On_error ignore any error the abort raises.
    m_retry.stop();
    m_state = TState::Closed;
    m_socket.abort();
}
