#include "live_input.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace {

volatile sig_atomic_t g_stop = 0;
// Written by the signal handler so that a wait for input wakes up at once,
// whenever the signal comes.
int g_stop_pipe[2] = {-1, -1};

extern "C" void On_interrupt(int) {
    g_stop = 1;
    const int saved = errno;
    const char b = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_stop_pipe[1], &b, 1);
    errno = saved;
}

}  // namespace

void Stop_on_interrupt() {
    if (g_stop_pipe[0] >= 0) return;
    if (::pipe2(g_stop_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    struct sigaction sa {};
    sa.sa_handler = On_interrupt;
    sigemptyset(&sa.sa_mask);
    // Writes of the output carry on after the handler; the wait for input
    // sees the pipe.
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &sa, nullptr);
}

bool Stop_requested() {
    return g_stop != 0;
}

TDescriptorSource::~TDescriptorSource() {
    if (fd_ != STDIN_FILENO) ::close(fd_);
}

TReadResult TDescriptorSource::Read(char* buffer, std::size_t size) {
    for (;;) {
        if (g_stop) return {TReadStatus::Stopped, 0, 0};
        pollfd fds[2] = {{fd_, POLLIN, 0}, {g_stop_pipe[0], POLLIN, 0}};
        const int ready = ::poll(fds, g_stop_pipe[0] >= 0 ? 2 : 1, -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return {TReadStatus::Error, 0, errno};
        }
        if (g_stop) return {TReadStatus::Stopped, 0, 0};
        if (fds[0].revents == 0) continue;
        const ssize_t n = ::read(fd_, buffer, size);
        if (n > 0) return {TReadStatus::Data, static_cast<std::size_t>(n), 0};
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (live_) {
            // A serial port reads nothing or EIO once its device is gone.
            if (n == 0 || errno == EIO) return {TReadStatus::HangUp, 0, 0};
            return {TReadStatus::Error, 0, errno};
        }
        if (n == 0) return {TReadStatus::End, 0, 0};
        return {TReadStatus::Error, 0, errno};
    }
}
