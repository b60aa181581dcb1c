/*
 * Uses an eventfd counter as a flag that poll() can watch: cancel() makes it readable, and it
 * stays so until reset() reads it.
 */
#include "platform/serial/tcWaitCanceller.h"

#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

tcWaitCanceller::tcWaitCanceller() : mnFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

tcWaitCanceller::~tcWaitCanceller()
{
    if (mnFd >= 0)
        ::close(mnFd);
}

void tcWaitCanceller::cancel()
{
    if (mnFd < 0)
        return;
    const std::uint64_t nOne = 1;
    // A full counter already reads as cancelled.
    [[maybe_unused]] const ssize_t nWritten = ::write(mnFd, &nOne, sizeof nOne);
}

void tcWaitCanceller::reset()
{
    if (mnFd < 0)
        return;
    std::uint64_t nCount = 0;
    // One read takes the whole count, so a single reset undoes several cancels.
    [[maybe_unused]] const ssize_t nRead = ::read(mnFd, &nCount, sizeof nCount);
}
