/*
 * Turns SIGTERM and SIGINT into the Qt signal received through a self-pipe. The handler writes the
 * signal number as one byte, and a socket notifier on the read end drains those bytes in the event
 * loop. The pipe ends are process-wide, so a second instance logs an error and installs nothing.
 * The destructor restores the default actions before it closes the pipe.
 */
#include "Quorl/App/TerminationSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include <QSocketNotifier>

#include "QuorlServer/Log.h"

namespace quorl::app {

namespace {

constexpr std::array<int, 2> kSignals = {SIGTERM, SIGINT};

// Both ends are set once, before the handlers exist, and closed only after they are gone.
int pipeEnds[2] = {-1, -1};

extern "C" void onTerminationSignal(int signal) {
    // write may change errno, and the interrupted code could sit between a failing call and its
    // check of errno.
    const int savedErrno = errno;
    // SIGTERM and SIGINT fit in one byte, which readPending widens back to int.
    const unsigned char byte = static_cast<unsigned char>(signal);
    // A full pipe already holds a request to quit; dropping this one loses nothing.
    [[maybe_unused]] ssize_t written = ::write(pipeEnds[1], &byte, 1);
    errno = savedErrno;
}

void setHandler(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // SA_RESTART keeps system calls interrupted by these signals from failing with EINTR elsewhere
    // in the program.
    action.sa_flags = SA_RESTART;
    ::sigaction(signal, &action, nullptr);
}

}  // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
    if (pipeEnds[0] != -1) {
        server::Log::error("signals", "termination signals are already being watched");
        return;
    }
    // Non-blocking ends let the handler drop a byte rather than block on a full pipe, and let
    // readPending stop at an empty one; close-on-exec keeps the ends out of child processes.
    if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
        server::Log::error("signals", "cannot make the signal pipe; SIGTERM ends the program at once");
        pipeEnds[0] = pipeEnds[1] = -1;
        return;
    }
    notifier_ = std::make_unique<QSocketNotifier>(pipeEnds[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &TerminationSignals::readPending);
    // Handlers go in only after the notifier exists, so every byte they write has a reader.
    for (int signal : kSignals) setHandler(signal, onTerminationSignal);
}

TerminationSignals::~TerminationSignals() {
    if (!notifier_) return;
    // Defaults come back before the ends close, so a late signal cannot write to a closed or
    // reused descriptor.
    for (int signal : kSignals) setHandler(signal, SIG_DFL);
    notifier_.reset();
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    pipeEnds[0] = pipeEnds[1] = -1;
}

// Reads until the pipe is empty, so two signals arriving before one activation each emit received.
void TerminationSignals::readPending() {
    unsigned char byte = 0;
    while (::read(pipeEnds[0], &byte, 1) == 1) Q_EMIT received(byte);
}

}  // namespace quorl::app
