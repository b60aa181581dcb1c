/*
 * Turns a termination signal into an ordinary quit of the event loop, by way of a socket pair that
 * carries one byte out of the handler.
 */
#include "sim/lib/simSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
int gaPipe[2] = {-1, -1};

void onSignal(int)
{
    const int nSaved = errno;
    // A failed write can be ignored: when the buffer is full, unread bytes already wake the loop.
    const char cByte = 1;
    [[maybe_unused]] const ssize_t nIgnored = ::write(gaPipe[1], &cByte, 1);
    errno = nSaved;
}
} // namespace

bool simQuitOnSignals(QCoreApplication *apApp)
{
    if (gaPipe[0] >= 0)
        return true;
    // Non-blocking ends matter twice: the handler cannot stall, and the draining loop ends once
    // empty.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, gaPipe) != 0)
        return false;
    auto *pNotifier = new QSocketNotifier(gaPipe[0], QSocketNotifier::Read, apApp);
    QObject::connect(pNotifier, &QSocketNotifier::activated, apApp, [apApp] {
        char aBuffer[16];
        while (::read(gaPipe[0], aBuffer, sizeof aBuffer) > 0) {
        }
        apApp->quit();
    });
    struct sigaction sAction = {};
    sAction.sa_handler = onSignal;
    sigemptyset(&sAction.sa_mask);
    sAction.sa_flags = SA_RESTART;
    return ::sigaction(SIGTERM, &sAction, nullptr) == 0 && ::sigaction(SIGINT, &sAction, nullptr) == 0;
}
