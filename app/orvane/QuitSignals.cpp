/*
 * Turns SIGINT, SIGTERM and SIGHUP into QCoreApplication::quit() through a socket pair. The
 * handler only writes one byte, an async-signal-safe call. A QSocketNotifier on the other end
 * reads that byte inside the event loop and quits there.
 */
#include "orvane/QuitSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int s_pipe[2] = { -1, -1 };

void quitSignalHandler(int)
{
    const char byte = 1;
    const ssize_t ignored = ::write(s_pipe[1], &byte, 1);
    (void)ignored;
}

} // namespace

void QuitSignals::install()
{
    // A second install() returns at once because s_pipe[0] is already set; if socketpair fails, no
    // handler is installed at all.
    if (s_pipe[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, s_pipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(s_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char byte = 0;
        const ssize_t ignored = ::read(s_pipe[0], &byte, 1);
        (void)ignored;
        QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = quitSignalHandler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int handled : { SIGINT, SIGTERM, SIGHUP })
        ::sigaction(handled, &action, nullptr);
}
