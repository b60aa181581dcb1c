#pragma once

// Lets one thread cut short the waits of a serial port that another thread is blocked in: a port given the
// canceller gives up a read or write it waits in (failure, ECANCELED) once cancel() was called, and every
// later one, until reset(). cancel() and reset() may be called from any thread.
class tcWaitCanceller
{
public:
    tcWaitCanceller();
    ~tcWaitCanceller();
    tcWaitCanceller(const tcWaitCanceller &) = delete;
    tcWaitCanceller &operator=(const tcWaitCanceller &) = delete;

    void cancel();
    void reset();
    // Readable while cancelled; -1 when it could not be created (waits then run their full time).
    int fd() const { return mnFd; }

private:
    int mnFd;
};
