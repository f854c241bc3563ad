/*
 * Signals become plain calls on the UI thread through a non-blocking socket pair shared at file
 * scope with the handler. The constructor makes the pair and its notifier before it installs the
 * handler, and the destructor undoes this in reverse. endAsSignalled stands apart and needs no
 * EndSignals object.
 */
#include "ui/EndSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kalmira {
namespace {

constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGINT};

// [0] the UI thread reads, [1] the handler writes.
int signalSockets[2] = {-1, -1};
struct sigaction previous[std::size(kEndSignals)];

extern "C" void noteSignal(int signalNumber)
{
    // The interrupted code may be about to test errno, which a failing write would change.
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signalNumber);
    // A full socket already holds a signal the UI thread has yet to read.
    const ssize_t ignored = ::write(signalSockets[1], &number, 1);
    static_cast<void>(ignored);
    errno = saved;
}

} // namespace

EndSignals::EndSignals(std::function<void(int)> onSignal, QObject* parent)
    : QObject(parent), onSignal_(std::move(onSignal))
{
    // On failure notifier_ stays null, the signals keep their dispositions and the destructor has
    // nothing to undo.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, signalSockets) != 0)
        return;
    notifier_ = new QSocketNotifier(signalSockets[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &EndSignals::readSignals);
    struct sigaction action {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kEndSignals); ++i)
        ::sigaction(kEndSignals[i], &action, &previous[i]);
}

EndSignals::~EndSignals()
{
    if (notifier_ == nullptr)
        return;
    // Restored before the sockets close, so that no late signal writes to a closed descriptor.
    for (std::size_t i = 0; i < std::size(kEndSignals); ++i)
        ::sigaction(kEndSignals[i], &previous[i], nullptr);
    delete notifier_;
    ::close(signalSockets[0]);
    ::close(signalSockets[1]);
    signalSockets[0] = signalSockets[1] = -1;
}

void EndSignals::readSignals()
{
    unsigned char number = 0;
    // One activation may cover several signals; the emptied socket returns -1 instead of blocking,
    // which ends the loop.
    while (::read(signalSockets[0], &number, 1) == 1)
        onSignal_(number);
}

void endAsSignalled(int signalNumber)
{
    // Death by a signal flushes no stdio buffers.
    std::fflush(nullptr);
    std::signal(signalNumber, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signalNumber);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    std::raise(signalNumber);
    // A signal whose default is not to end the process (none of ours).
    std::_Exit(128 + signalNumber);
}

} // namespace kalmira
