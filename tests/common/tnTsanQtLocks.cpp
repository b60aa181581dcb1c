// ThreadSanitizer build only: makes the Qt locks our code takes visible to the sanitizer. Debian's Qt is not
// instrumented and its mutexes work on futexes the sanitizer cannot see, so every datum our code guards with a
// QMutex, QReadWriteLock or QSemaphore would be reported as raced. The lock calls from our code reach Qt through
// the dynamic linker, so these definitions take them, call Qt's own and tell the sanitizer what happened. Calls
// inside Qt never come here: the suppressions (tests/tsan.supp) cover what Qt hands between threads itself.
#if defined(RIZE4_TSAN)
#include <dlfcn.h>
#include <sanitizer/tsan_interface.h>

#include <QMutex>
#include <QReadWriteLock>
#include <QSemaphore>
#include <QWaitCondition>

namespace
{
template <typename F> F real(const char *apSymbol)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, apSymbol));
}
} // namespace

void QMutex::lock() QT_MUTEX_LOCK_NOEXCEPT
{
    static const auto fReal = real<void (*)(QMutex *)>("_ZN6QMutex4lockEv");
    fReal(this);
    __tsan_acquire(this);
}

bool QMutex::tryLock(int anTimeout) QT_MUTEX_LOCK_NOEXCEPT
{
    static const auto fReal = real<bool (*)(QMutex *, int)>("_ZN6QMutex7tryLockEi");
    const bool bLocked = fReal(this, anTimeout);
    if (bLocked)
        __tsan_acquire(this);
    return bLocked;
}

void QMutex::unlock() noexcept
{
    static const auto fReal = real<void (*)(QMutex *)>("_ZN6QMutex6unlockEv");
    __tsan_release(this);
    fReal(this);
}

void QBasicMutex::lockInternal() QT_MUTEX_LOCK_NOEXCEPT
{
    static const auto fReal = real<void (*)(QBasicMutex *)>("_ZN11QBasicMutex12lockInternalEv");
    fReal(this);
    __tsan_acquire(this);
}

bool QBasicMutex::lockInternal(int anTimeout) QT_MUTEX_LOCK_NOEXCEPT
{
    static const auto fReal = real<bool (*)(QBasicMutex *, int)>("_ZN11QBasicMutex12lockInternalEi");
    const bool bLocked = fReal(this, anTimeout);
    if (bLocked)
        __tsan_acquire(this);
    return bLocked;
}

void QBasicMutex::unlockInternal() noexcept
{
    static const auto fReal = real<void (*)(QBasicMutex *)>("_ZN11QBasicMutex14unlockInternalEv");
    __tsan_release(this);
    fReal(this);
}

void QReadWriteLock::lockForRead()
{
    static const auto fReal = real<void (*)(QReadWriteLock *)>("_ZN14QReadWriteLock11lockForReadEv");
    fReal(this);
    __tsan_acquire(this);
}

void QReadWriteLock::lockForWrite()
{
    static const auto fReal = real<void (*)(QReadWriteLock *)>("_ZN14QReadWriteLock12lockForWriteEv");
    fReal(this);
    __tsan_acquire(this);
}

bool QReadWriteLock::tryLockForRead()
{
    static const auto fReal = real<bool (*)(QReadWriteLock *)>("_ZN14QReadWriteLock14tryLockForReadEv");
    const bool bLocked = fReal(this);
    if (bLocked)
        __tsan_acquire(this);
    return bLocked;
}

bool QReadWriteLock::tryLockForRead(int anTimeout)
{
    static const auto fReal = real<bool (*)(QReadWriteLock *, int)>("_ZN14QReadWriteLock14tryLockForReadEi");
    const bool bLocked = fReal(this, anTimeout);
    if (bLocked)
        __tsan_acquire(this);
    return bLocked;
}

bool QReadWriteLock::tryLockForWrite()
{
    static const auto fReal = real<bool (*)(QReadWriteLock *)>("_ZN14QReadWriteLock15tryLockForWriteEv");
    const bool bLocked = fReal(this);
    if (bLocked)
        __tsan_acquire(this);
    return bLocked;
}

bool QReadWriteLock::tryLockForWrite(int anTimeout)
{
    static const auto fReal = real<bool (*)(QReadWriteLock *, int)>("_ZN14QReadWriteLock15tryLockForWriteEi");
    const bool bLocked = fReal(this, anTimeout);
    if (bLocked)
        __tsan_acquire(this);
    return bLocked;
}

void QReadWriteLock::unlock()
{
    static const auto fReal = real<void (*)(QReadWriteLock *)>("_ZN14QReadWriteLock6unlockEv");
    __tsan_release(this);
    fReal(this);
}

// A wait gives the mutex up and takes it again inside Qt.
bool QWaitCondition::wait(QMutex *apMutex, QDeadlineTimer acDeadline)
{
    static const auto fReal =
        real<bool (*)(QWaitCondition *, QMutex *, QDeadlineTimer)>("_ZN14QWaitCondition4waitEP6QMutex14QDeadlineTimer");
    __tsan_release(apMutex);
    const bool bWoken = fReal(this, apMutex, acDeadline);
    __tsan_acquire(apMutex);
    return bWoken;
}

bool QWaitCondition::wait(QMutex *apMutex, unsigned long anTime)
{
    static const auto fReal = real<bool (*)(QWaitCondition *, QMutex *, unsigned long)>("_ZN14QWaitCondition4waitEP6QMutexm");
    __tsan_release(apMutex);
    const bool bWoken = fReal(this, apMutex, anTime);
    __tsan_acquire(apMutex);
    return bWoken;
}

void QSemaphore::acquire(int anCount)
{
    static const auto fReal = real<void (*)(QSemaphore *, int)>("_ZN10QSemaphore7acquireEi");
    fReal(this, anCount);
    __tsan_acquire(this);
}

bool QSemaphore::tryAcquire(int anCount)
{
    static const auto fReal = real<bool (*)(QSemaphore *, int)>("_ZN10QSemaphore10tryAcquireEi");
    const bool bTaken = fReal(this, anCount);
    if (bTaken)
        __tsan_acquire(this);
    return bTaken;
}

bool QSemaphore::tryAcquire(int anCount, int anTimeout)
{
    static const auto fReal = real<bool (*)(QSemaphore *, int, int)>("_ZN10QSemaphore10tryAcquireEii");
    const bool bTaken = fReal(this, anCount, anTimeout);
    if (bTaken)
        __tsan_acquire(this);
    return bTaken;
}

void QSemaphore::release(int anCount)
{
    static const auto fReal = real<void (*)(QSemaphore *, int)>("_ZN10QSemaphore7releaseEi");
    __tsan_release(this);
    fReal(this, anCount);
}
#endif
