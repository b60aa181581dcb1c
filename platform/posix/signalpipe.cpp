#include "platform/posix/signalpipe.h"

#include <QDebug>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace
{
// Written by the owner before the handler is installed and after it is removed; read by the handler.
std::atomic<int> gnWriteFd{-1};
struct sigaction gsPrevious;

void onSignal(int, siginfo_t *apInfo, void *)
{
    // Only the user who runs the program may ask (the kernel already refuses other ordinary users; this
    // also turns away root and anything sent without a sender).
    if (!apInfo || (apInfo->si_code != SI_USER && apInfo->si_code != SI_QUEUE && apInfo->si_code != SI_TKILL) ||
        apInfo->si_uid != getuid())
        return;
    const int nFd = gnWriteFd.load();
    if (nFd < 0)
        return;
    const int nSaved = errno;
    const char c = 1;
    // A full pipe already holds a request: dropping this one loses nothing.
    ssize_t nWritten = write(nFd, &c, 1);
    (void)nWritten;
    errno = nSaved;
}
} // namespace

namespace platform
{
tcSignalPipe::tcSignalPipe(QObject *apParent) : QObject(apParent)
{
    if (gnWriteFd.load() >= 0) {
        qWarning() << "tcSignalPipe: SIGUSR1 is already handled by another object";
        return;
    }
    if (pipe2(maPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning() << "tcSignalPipe: pipe failed:" << strerror(errno);
        return;
    }
    gnWriteFd.store(maPipe[1]);
    struct sigaction sAction;
    std::memset(&sAction, 0, sizeof(sAction));
    sAction.sa_sigaction = &onSignal;
    sAction.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&sAction.sa_mask);
    if (sigaction(SIGUSR1, &sAction, &gsPrevious) != 0) {
        qWarning() << "tcSignalPipe: sigaction failed:" << strerror(errno);
        gnWriteFd.store(-1);
        close(maPipe[0]);
        close(maPipe[1]);
        maPipe[0] = maPipe[1] = -1;
        return;
    }
    mpNotifier = new QSocketNotifier(maPipe[0], QSocketNotifier::Read, this);
    connect(mpNotifier, &QSocketNotifier::activated, this, &tcSignalPipe::drain);
    mbInstalled = true;
}

tcSignalPipe::~tcSignalPipe()
{
    if (!mbInstalled)
        return;
    sigaction(SIGUSR1, &gsPrevious, nullptr);
    gnWriteFd.store(-1);
    delete mpNotifier;
    close(maPipe[0]);
    close(maPipe[1]);
}

void tcSignalPipe::drain()
{
    // Several signals before the loop ran are one request.
    char aBuffer[64];
    bool bAny = false;
    while (read(maPipe[0], aBuffer, sizeof(aBuffer)) > 0)
        bAny = true;
    if (bAny)
        emit requested();
}
} // namespace platform
