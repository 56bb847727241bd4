/*
 * A SIGHUP handler writes one byte into a process-wide pipe; a socket notifier on its read end,
 * run by the event loop, drains the pipe and emits hangUp.
 */
#include "SignalWatcher.h"

#include <QSocketNotifier>

#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace mirelo::server {

namespace {

int g_pipe[2] = {-1, -1};

void onHangUp(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
}

} // namespace

SignalWatcher::SignalWatcher(QObject *parent)
    : QObject(parent) {
    if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this]() {
        char bytes[64];
        // The pipe is non-blocking, so read fails once it is empty; signals that piled up give one
        // hangUp.
        while (::read(g_pipe[0], bytes, sizeof bytes) > 0) {
        }
        emit hangUp();
    });
    struct sigaction action {};
    action.sa_handler = onHangUp;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGHUP, &action, nullptr);
}

SignalWatcher::~SignalWatcher() {
    signal(SIGHUP, SIG_DFL);
}

} // namespace mirelo::server
