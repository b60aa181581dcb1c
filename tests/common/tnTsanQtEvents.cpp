// ThreadSanitizer build only: makes the hand-overs through Qt's event queue visible to the sanitizer, as
// tnTsanQtLocks.cpp does for the locks. Debian's Qt is not instrumented: a function our code queues to another
// thread, a queued signal, a deleteLater or the end of a thread that another waits for pass through Qt's own
// locks, so whatever the sender wrote before would be reported as raced by whatever the receiver reads. The calls
// from our code reach Qt through the dynamic linker, so these definitions take them and tell the sanitizer:
// - a slot object our code hands to Qt (queued function, single shot, connection) is wrapped: what the thread
//   that handed it over did comes before each call of it, and a signal's sender before the slots it calls;
// - deleteLater comes before the object's destructor;
// - what a thread did in the calls it ran comes before a QThread::wait that saw it end.
// Only our calls come here (Qt binds its own calls inside itself); what Qt does itself is in tests/tsan.supp.
#if defined(RIZE4_TSAN)
#include <dlfcn.h>
#include <sanitizer/tsan_interface.h>

#include <QDeadlineTimer>
#include <QObject>
#include <QThread>
#include <QTimer>

namespace
{
template <typename F> F real(const char *apSymbol)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, apSymbol));
}

void *address(const void *apObject)
{
    return const_cast<void *>(apObject);
}

// Stands in for a slot object our code hands to Qt, which calls or destroys it on any thread.
class tcHandedSlot : public QtPrivate::QSlotObjectBase
{
public:
    tcHandedSlot(QtPrivate::QSlotObjectBase *apInner, const QObject *apSender)
        : QSlotObjectBase(&impl), mpInner(apInner), mpSender(apSender)
    {
        __tsan_release(this);
    }

private:
    static void impl(int anWhich, QSlotObjectBase *apThis, QObject *apReceiver, void **apArgs, bool *apRet)
    {
        auto *pThis = static_cast<tcHandedSlot *>(apThis);
        switch (anWhich) {
        case Destroy:
            __tsan_acquire(pThis);
            pThis->mpInner->destroyIfLastRef();
            delete pThis;
            break;
        case Call:
            __tsan_acquire(pThis);
            if (pThis->mpSender)
                __tsan_acquire(address(pThis->mpSender));
            pThis->mpInner->call(apReceiver, apArgs);
            // For its destruction or a blocking caller elsewhere, and for whoever waits for this thread.
            __tsan_release(pThis);
            __tsan_release(QThread::currentThread());
            break;
        case Compare:
            *apRet = pThis->mpInner->compare(apArgs);
            break;
        default:
            break;
        }
    }

    QtPrivate::QSlotObjectBase *mpInner; // one reference, let go with this
    const QObject *mpSender;            // an address only: never dereferenced
};

using tfActivate = void (*)(QObject *, const QMetaObject *, int, void **);
using tfActivateIndex = void (*)(QObject *, int, void **);
using tfActivateRange = void (*)(QObject *, int, int, void **);
using tfDestructor = void (*)(QObject *);

// What deleteLater hands to the destructor; apart from the object's address, which its signals use.
void *deletion(const QObject *apObject)
{
    return static_cast<char *>(address(apObject)) + 1;
}
} // namespace

bool QMetaObject::invokeMethodImpl(QObject *apObject, QtPrivate::QSlotObjectBase *apSlot, Qt::ConnectionType aeType,
                                   void *apRet)
{
    static const auto fReal = real<bool (*)(QObject *, QtPrivate::QSlotObjectBase *, Qt::ConnectionType, void *)>(
        "_ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv");
    auto *pSlot = new tcHandedSlot(apSlot, nullptr);
    // A blocking call holds the slot until it returns: what the call did comes before what follows.
    const bool bBlocking = aeType == Qt::BlockingQueuedConnection;
    if (bBlocking)
        pSlot->ref();
    const bool bDone = fReal(apObject, pSlot, aeType, apRet);
    if (bBlocking) {
        __tsan_acquire(pSlot);
        pSlot->destroyIfLastRef();
    }
    return bDone;
}

void QTimer::singleShotImpl(int anMs, Qt::TimerType aeType, const QObject *apReceiver, QtPrivate::QSlotObjectBase *apSlot)
{
    static const auto fReal = real<void (*)(int, Qt::TimerType, const QObject *, QtPrivate::QSlotObjectBase *)>(
        "_ZN6QTimer14singleShotImplEiN2Qt9TimerTypeEPK7QObjectPN9QtPrivate15QSlotObjectBaseE");
    fReal(anMs, aeType, apReceiver, new tcHandedSlot(apSlot, nullptr));
}

QMetaObject::Connection QObject::connectImpl(const QObject *apSender, void **apSignal, const QObject *apReceiver,
                                             void **apSlotPtr, QtPrivate::QSlotObjectBase *apSlot,
                                             Qt::ConnectionType aeType, const int *apTypes,
                                             const QMetaObject *apSenderMetaObject)
{
    static const auto fReal =
        real<QMetaObject::Connection (*)(const QObject *, void **, const QObject *, void **, QtPrivate::QSlotObjectBase *,
                                         Qt::ConnectionType, const int *, const QMetaObject *)>(
            "_ZN7QObject11connectImplEPKS_PPvS1_S3_PN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPKiPK11QMetaObject");
    return fReal(apSender, apSignal, apReceiver, apSlotPtr, apSlot ? new tcHandedSlot(apSlot, apSender) : apSlot,
                 aeType, apTypes, apSenderMetaObject);
}

void QMetaObject::activate(QObject *apSender, const QMetaObject *apMeta, int anIndex, void **apArgs)
{
    static const auto fReal = real<tfActivate>("_ZN11QMetaObject8activateEP7QObjectPKS_iPPv");
    __tsan_release(apSender);
    fReal(apSender, apMeta, anIndex, apArgs);
}

void QMetaObject::activate(QObject *apSender, int anIndex, void **apArgs)
{
    static const auto fReal = real<tfActivateIndex>("_ZN11QMetaObject8activateEP7QObjectiPPv");
    __tsan_release(apSender);
    fReal(apSender, anIndex, apArgs);
}

void QMetaObject::activate(QObject *apSender, int anFrom, int anIndex, void **apArgs)
{
    static const auto fReal = real<tfActivateRange>("_ZN11QMetaObject8activateEP7QObjectiiPPv");
    __tsan_release(apSender);
    fReal(apSender, anFrom, anIndex, apArgs);
}

void QObject::deleteLater()
{
    static const auto fReal = real<tfDestructor>("_ZN7QObject11deleteLaterEv");
    __tsan_release(deletion(this));
    fReal(this);
}

// The destructor under its linker names: a C++ definition would destroy the members a second time.
extern "C" void tnTsanObjectDestroyed(QObject *apObject) __asm__("_ZN7QObjectD2Ev");
extern "C" void tnTsanObjectDestroyedComplete(QObject *apObject) __asm__("_ZN7QObjectD1Ev");

extern "C" void tnTsanObjectDestroyed(QObject *apObject)
{
    static const auto fReal = real<tfDestructor>("_ZN7QObjectD2Ev");
    __tsan_acquire(deletion(apObject));
    fReal(apObject);
}

extern "C" void tnTsanObjectDestroyedComplete(QObject *apObject)
{
    static const auto fReal = real<tfDestructor>("_ZN7QObjectD1Ev");
    __tsan_acquire(deletion(apObject));
    fReal(apObject);
}

bool QThread::wait(QDeadlineTimer acDeadline)
{
    static const auto fReal = real<bool (*)(QThread *, QDeadlineTimer)>("_ZN7QThread4waitE14QDeadlineTimer");
    const bool bEnded = fReal(this, acDeadline);
    if (bEnded)
        __tsan_acquire(this);
    return bEnded;
}

bool QThread::wait(unsigned long anMs)
{
    static const auto fReal = real<bool (*)(QThread *, unsigned long)>("_ZN7QThread4waitEm");
    const bool bEnded = fReal(this, anMs);
    if (bEnded)
        __tsan_acquire(this);
    return bEnded;
}
#endif
