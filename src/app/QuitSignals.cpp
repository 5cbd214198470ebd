/*
 * Carries SIGINT and SIGTERM into the Qt event loop through a pipe, because a signal handler may
 * call only async-signal-safe functions such as write() and _exit(). The constructor makes the
 * pipe before it sets the handlers, and the destructor resets them before it closes the pipe.
 */
#include "app/QuitSignals.h"

#include <QSocketNotifier>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace
{

int pipeEnds[2] = {-1, -1};
std::atomic<int> signalsSeen{0};

void onQuitSignal(int signal)
{
    // fetch_add() returns the count before this signal: 0 lets the first through, and a second
    // one, SIGINT (2) say, exits with 130.
    if (signalsSeen.fetch_add(1) > 0)
        _exit(128 + signal); // asked twice: the user wants out now
    const unsigned char byte = static_cast<unsigned char>(signal);
    const ssize_t written = ::write(pipeEnds[1], &byte, 1);
    (void)written;
}

} // namespace

QuitSignals::QuitSignals(QObject* parent)
    : QObject(parent)
{
    if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    notifier_ = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &QuitSignals::onReadable);
    struct sigaction action
    {
    };
    action.sa_handler = &onQuitSignal;
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

QuitSignals::~QuitSignals()
{
    // A signal after this point ends the process by the default action, as it would without us.
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    delete notifier_;
    notifier_ = nullptr;
    for (int& fd : pipeEnds) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void QuitSignals::onReadable()
{
    unsigned char byte = 0;
    // The pipe is non-blocking, so read() fails once it is empty and the loop ends.
    while (::read(pipeEnds[0], &byte, 1) == 1)
        emit quitRequested(byte);
}
