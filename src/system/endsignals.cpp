/*
 * Carries a signal from its handler to the event loop as one byte through a socket pair. The pair
 * is global because a handler receives only the signal number, no object.
 */
#include "endsignals.h"

#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_pair[2] = {-1, -1};

void writeSignalNumber(int signalNumber)
{
    const char number = char(signalNumber);
    const ssize_t written = ::write(g_pair[0], &number, 1);
    static_cast<void>(written);
}

void handleSignals(void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signalNumber : {SIGTERM, SIGHUP, SIGINT})
        ::sigaction(signalNumber, &action, nullptr);
}

} // namespace

EndSignals::EndSignals(QObject *parent) : QObject(parent)
{
    // An open pair means another object listens; m_notifier then stays null, which makes the
    // destructor leave that pair alone.
    if (g_pair[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_pair) != 0)
        return;
    m_notifier = new QSocketNotifier(g_pair[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &EndSignals::readSignal);
    handleSignals(writeSignalNumber);
}

EndSignals::~EndSignals()
{
    if (!m_notifier)
        return;
    // Handlers go first, so that no signal writes to a closed descriptor.
    handleSignals(SIG_DFL);
    ::close(g_pair[0]);
    ::close(g_pair[1]);
    g_pair[0] = g_pair[1] = -1;
}

void EndSignals::readSignal()
{
    char number = 0;
    // The socket is non-blocking: the loop drains the queued numbers, then read() fails and ends
    // it.
    while (::read(g_pair[1], &number, 1) == 1)
        emit received(int(number));
}
