/*
 * Carries termination signals from the handler, where hardly any call is allowed, through a pipe
 * into the event loop, where the callback may do ordinary work. The pipe's ends are file-wide
 * because a signal handler gets no object, which is why only one instance can exist.
 */
#include "platform/qt/TerminationSignals.h"

#include "platform/LogSink.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

// Written by the constructor before the handlers exist, read by the handlers.
volatile sig_atomic_t writeEnd = -1;
int readEnd = -1;

extern "C" void WriteSignalToPipe(int signal)
{
    // Only async-signal-safe calls here.
    const int saved = errno;
    // The pipe does not block: if it is full, the byte is lost instead of the handler hanging.
    const unsigned char byte = static_cast<unsigned char>(signal);
    if (writeEnd >= 0) {
        [[maybe_unused]] const ssize_t written = ::write(writeEnd, &byte, 1);
    }
    errno = saved;
}

}  // namespace

TerminationSignals::TerminationSignals(std::function<void(int)> onSignal, QObject* parent)
    : QObject(parent), onSignal_(std::move(onSignal))
{
    if (readEnd >= 0)
        throw std::logic_error("TerminationSignals: only one instance at a time");
    int fds[2];
    // Close-on-exec: the trace tool and every other child must not inherit the pipe.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error(std::string("TerminationSignals: pipe: ") + std::strerror(errno));
    readEnd = fds[0];
    writeEnd = fds[1];
    notifier_ = new QSocketNotifier(readEnd, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { Drain(); });

    struct sigaction action = {};
    action.sa_handler = WriteSignalToPipe;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &action, &previous_[i]);
}

TerminationSignals::~TerminationSignals()
{
    // The old handlers return first, then the write end is marked closed and closed, so the
    // handler never writes to a closed descriptor. The notifier goes before the read end it
    // watches.
    for (size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &previous_[i], nullptr);
    const int w = writeEnd;
    writeEnd = -1;
    ::close(w);
    delete notifier_;
    ::close(readEnd);
    readEnd = -1;
}

void TerminationSignals::Drain()
{
    unsigned char received[16];
    ssize_t n;
    while ((n = ::read(readEnd, received, sizeof received)) > 0) {
        for (ssize_t i = 0; i < n; ++i) {
            // Caught for each signal, so one failing callback neither keeps the others from being
            // handled nor throws through Qt's event loop.
            try {
                if (onSignal_)
                    onSignal_(received[i]);
            } catch (const std::exception& e) {
                OutputDebugLine(std::string("Varkest: ending on a signal: ") + e.what());
            }
        }
    }
}
