/*
 * Drives one camera session through the IMAQdx library: opening, features, region of interest,
 * acquisition. Work on the session is queued to the control thread; post only queues it, while
 * call waits for the answer, on the GUI thread for a limited time. mnWireSession is the session
 * these jobs use, mnSessionId the one that counts as connected. A start takes three steps: a job
 * starts the camera, its answer is queued back to the interface, and then a worker runs on the
 * acquisition thread. A request number lets a stop, a disconnect or a newer start outdate an
 * answer still under way.
 */
#include "camera/tcCameraData.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QMutexLocker>
#include <QThread>
#include <QTimer>
#include <QWaitCondition>

#include <cstring>

#include "camera/tcCameraThread.h"
#include "camera/tcIMAQThread.h"
#include "camera/tcSimCamThread.h"
#include "core/tcSettings.h"

namespace
{
enum teWhich { eValue, eIncrement, eMaximum, eMinimum };
// Indexed by teWhich, so the order has to match: eValue is 0 and names GetFeature, eMinimum is 3
// and names GetFeatureMin.
const char *const caWhichNames[] = {"tcCameraData::GetFeature", "tcCameraData::GetFeatureIncrement",
                                    "tcCameraData::GetFeatureMax", "tcCameraData::GetFeatureMin"};
} // namespace

// One mutex shared by all callers. As a static inside the function it is created at the first use,
// whichever thread comes first, and does not depend on the order in which globals are set up.
QMutex &frameQueueMutex()
{
    static QMutex scMutex;
    return scMutex;
}

// Time in milliseconds that a call from the GUI thread may wait for the camera. It is atomic, and
// call reads it anew each time.
std::atomic<int> tcCameraData::gnGuiWaitMs{40};

tcCameraData::tcCameraData(tcCamInterface *apInterface) : tcDebugSource("CamData"), mpInterface(apInterface) {}

tcCameraData::~tcCameraData()
{
    if (mpWorker) {
        mpWorker->stop();
        delete mpWorker.data(); // its thread is stopped by the interface before we go
    }
    // The control thread has ended: whatever session it left open is closed here.
    mnSessionId = 0;
    closeSession();
}

// The context object is what ties jobs to the thread: a queued call runs in the thread its object
// lives in. It is created without a parent, as an object with a parent cannot be moved.
void tcCameraData::startControl()
{
    mpControlThread->setObjectName(QStringLiteral("camera control"));
    mpControlContext.reset(new QObject);
    mpControlContext->moveToThread(mpControlThread);
    mpControlThread->start();
}

// Waits for the control thread to end, so it must not be called from that thread. The context is
// deleted only after the wait, when no job can be running on it. Does nothing if the thread does
// not run.
void tcCameraData::stopControl()
{
    if (!mpControlThread->isRunning())
        return;
    // Behind every job posted before: a close asked for on the way out still reaches the service.
    QThread *pThread = mpControlThread;
    post([pThread] { pThread->quit(); });
    mpControlThread->wait();
    mpControlContext.reset();
}

bool tcCameraData::onControlThread() const
{
    return QThread::currentThread() == mpControlThread;
}

// Jobs run one at a time in the order they were posted. The queued connection also holds for a job
// posted from the control thread itself: it runs after the current one, not inside it. Needs the
// context that startControl creates.
void tcCameraData::post(std::function<void()> afJob)
{
    QMetaObject::invokeMethod(mpControlContext.get(), std::move(afJob), Qt::QueuedConnection);
}

// A call of call(): the job's answer, handed over under the mutex.
struct tcCameraData::tsCall
{
    QMutex mcMutex;
    QWaitCondition mcDone;
    bool mbDone = false;
    // Stands until the job has stored its own status.
    int mnStatus = tnImaqdx::eTimeout;
    QVariant mcValue;
};

// Runs the job on the control thread and returns its status, with arValue going in and coming
// back. On the control thread the job runs directly, since waiting there for a queued job would
// never end; it also does so when that thread is not running. After a timeout arValue is
// unchanged.
int tcCameraData::call(const std::function<int(QVariant &)> &afJob, QVariant &arValue)
{
    if (onControlThread() || !mpControlThread->isRunning())
        return afJob(arValue);
    const QCoreApplication *pApp = QCoreApplication::instance();
    const bool bGui = pApp && QThread::currentThread() == pApp->thread();
    // While a call the GUI thread gave up on still waits for its turn, the camera is known to be busy:
    // later calls fail at once instead of each waiting the budget again.
    if (bGui && mpLateCall.lock())
        return tnImaqdx::eTimeout;
    // Shared with the queued job, which may run long after this function gave up. The job function
    // is copied for the same reason, so it must not refer to locals of the caller.
    auto pCall = std::make_shared<tsCall>();
    pCall->mcValue = arValue;
    post([pCall, afJob] {
        // The job works on its own copy, so the mutex is free while the camera is slow. A wait
        // that times out has to take the mutex again before it returns; if the job held it, the
        // GUI thread would be stuck beyond its budget.
        QVariant cValue;
        {
            QMutexLocker cLock(&pCall->mcMutex);
            cValue = pCall->mcValue;
        }
        const int nStatus = afJob(cValue);
        QMutexLocker cLock(&pCall->mcMutex);
        pCall->mnStatus = nStatus;
        pCall->mcValue = cValue;
        pCall->mbDone = true;
        pCall->mcDone.wakeAll();
    });
    QDeadlineTimer cDeadline = bGui ? QDeadlineTimer(gnGuiWaitMs.load()) : QDeadlineTimer(QDeadlineTimer::Forever);
    QMutexLocker cLock(&pCall->mcMutex);
    // The loop covers wakeups without an answer. The deadline is a fixed point in time, so waiting
    // again does not add to the 40 ms.
    while (!pCall->mbDone) {
        if (!pCall->mcDone.wait(&pCall->mcMutex, cDeadline))
            break;
    }
    // Tested again and not taken from the wait's result: an answer that arrives just as the time
    // runs out is still used.
    if (!pCall->mbDone) {
        // The job still runs when its turn comes; its answer is dropped.
        qWarning().noquote() << QStringLiteral("The camera did not answer within %1 ms").arg(gnGuiWaitMs.load());
        // A weak reference: it expires when the queued job is done and released, and from then on
        // calls from the GUI thread wait for the camera again.
        mpLateCall = pCall;
        return tnImaqdx::eTimeout;
    }
    arValue = pCall->mcValue;
    return pCall->mnStatus;
}

// Chooses the library's type for a read or write from the variant's type. Signed and unsigned
// share one type, so both Int and UInt give eU32. Types outside this list give -1, which
// getFeatureOf and SetFeature deal with in their default branches.
int tcCameraData::attributeType(int anVariantType)
{
    switch (anVariantType) {
    case QMetaType::Bool:
        return tnImaqdx::eBool;
    case QMetaType::Int:
    case QMetaType::UInt:
        return tnImaqdx::eU32;
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return tnImaqdx::eI64;
    case QMetaType::Double:
        return tnImaqdx::eF64;
    case QMetaType::QString:
        return tnImaqdx::eString;
    default:
        return -1;
    }
}

// Not an exact reverse of attributeType: eEnum and eCommand become Int, which leads back to eU32,
// so they are exchanged as plain 32 bit numbers. A type without a match, such as eBlob, gives
// UnknownType.
int tcCameraData::variantType(int anAttributeType)
{
    switch (anAttributeType) {
    case tnImaqdx::eU32:
    case tnImaqdx::eEnum:
    case tnImaqdx::eCommand:
        return QMetaType::Int;
    case tnImaqdx::eI64:
        return QMetaType::LongLong;
    case tnImaqdx::eF64:
        return QMetaType::Double;
    case tnImaqdx::eString:
        return QMetaType::QString;
    case tnImaqdx::eBool:
        return QMetaType::Bool;
    default:
        return QMetaType::UnknownType;
    }
}

// Both halves are padded to eight hexadecimal digits, so the id has a fixed form: high 0x1A and
// low 0x2B give "0000001a0000002b". Without the padding different pairs could give the same text.
QString tcCameraData::cameraId(const tnImaqdx::tsCameraInformation &arInfo)
{
    return QStringLiteral("%1%2").arg(arInfo.SerialNumberHi, 8, 16, QLatin1Char('0')).arg(arInfo.SerialNumberLo, 8, 16, QLatin1Char('0'));
}

void tcCameraData::initCamera()
{
    setDebugId(mcSerial);
}

QString tcCameraData::imageDir() const
{
    QMutexLocker cLock(&mcDirMutex);
    return mcImageDir;
}

void tcCameraData::setImageDir(const QString &arDir)
{
    QMutexLocker cLock(&mcDirMutex);
    mcImageDir = arDir;
}

// Asks twice, first for the number and then for the entries. At most 64 entries are fetched: with
// 70 cameras the second call is given room for 64. The status of the last call is kept in
// mnLastStatus, and a failure gives an empty list.
QVector<tnImaqdx::tsCameraInformation> tcCameraData::enumerateCameras()
{
    QVector<tnImaqdx::tsCameraInformation> cList;
    quint32 nCount = 0;
    mnLastStatus = 0;
    int nStatus = tnImaqdx::enumerateCameras(nullptr, &nCount, false);
    if (nStatus != 0) {
        mnLastStatus = nStatus;
        return cList;
    }
    // A camera may come between the two calls; the second call then reports the array too small.
    cList.resize(int(qMin<quint32>(nCount, 64)));
    nCount = quint32(cList.size());
    nStatus = tnImaqdx::enumerateCameras(cList.data(), &nCount, false);
    mnLastStatus = nStatus;
    if (nStatus != 0)
        return {};
    // A camera may also have gone between the calls, so the list is cut to the number really
    // filled, and never grows beyond its size.
    cList.resize(int(qMin<quint32>(nCount, quint32(cList.size()))));
    return cList;
}

// Closes the session before, opens the named camera, applies the setup and reads back region and
// exposure, so the result tells what the camera took and not what was asked. An empty serial only
// closes. A name that starts with "cam" is passed on as it is, any other is taken as an id and
// gets the "UUID:" prefix.
tsCameraOpened tcCameraData::open(const QString &arSerial, const tsCameraSetup &arSetup, const QString &arExposureCmd,
                                  qint64 anExposure)
{
    tsCameraOpened sOpened;
    closeSession();
    if (arSerial.isEmpty())
        return sOpened;
    const QString cName = arSerial.startsWith(QLatin1String("cam")) ? arSerial : QStringLiteral("UUID:%1").arg(arSerial);
    tnImaqdx::tSession nSession = 0;
    const int nStatus = tnImaqdx::openCamera(cName.toLocal8Bit().constData(), tnImaqdx::eController, &nSession);
    mnLastStatus = nStatus;
    sOpened.mnStatus = nStatus;
    if (nStatus != 0) {
        // Retries repeat the same failure: it is logged when it changes.
        if (nStatus != mnLastOpenFailure)
            qWarning().noquote() << QStringLiteral("Unable to open camera \"%1\": 0x%2 (%3)")
                                        .arg(cName)
                                        .arg(quint32(nStatus), 8, 16, QLatin1Char('0'))
                                        .arg(errorText(nStatus));
        mnLastOpenFailure = nStatus;
        return sOpened;
    }
    mnLastOpenFailure = 0;
    // Set before the feature calls below, which work on this session and refuse with
    // eCameraNotFound while it is 0.
    mnWireSession = nSession;
    sOpened.mnSession = nSession;
    const QVector<tnImaqdx::tsCameraInformation> cCameras = enumerateCameras();
    // The enumeration has overwritten the last status. A failed listing only means that the
    // camera's details stay unknown, not that the opening failed.
    mnLastStatus = nStatus;
    for (const tnImaqdx::tsCameraInformation &rInfo : cCameras) {
        if (cameraId(rInfo).compare(arSerial, Qt::CaseInsensitive) == 0) {
            sOpened.msInfo = rInfo;
            sOpened.mbKnown = true;
            break;
        }
    }
    // Written here for its status: a refused packet size becomes the status of the opening, though
    // the session stays open. applySetup writes the size as well, but does not report the result.
    if (arSetup.mnFlags & 1u) {
        const int nPacket = SetFeature(QStringLiteral("PacketSize"), arSetup.mnPacketSize);
        if (nPacket != 0) {
            qWarning().noquote() << QStringLiteral("Set packet size to %1").arg(arSetup.mnPacketSize) << errorText(nPacket);
            sOpened.mnStatus = nPacket;
        }
    }
    applySetup(arSetup);
    if (anExposure > 0)
        SetFeature(arExposureCmd, qlonglong(anExposure));
    sOpened.mcRoi = getROI();
    QVariant cExposure(qlonglong(0));
    sOpened.mnExposure = GetFeature(arExposureCmd, cExposure) == 0 ? cExposure.toLongLong() : 0;
    // Features this camera lacks are no failure of the connection.
    if (mnLastStatus.load() == tnImaqdx::eNotSupported)
        mnLastStatus = 0;
    return sOpened;
}

// The flag bits choose what is touched: 1 the packet size, 8 gain and exposure, and 2 the region,
// which setROI tests itself. A failed write does not stop the ones after it. Without a session
// nothing is done.
void tcCameraData::applySetup(const tsCameraSetup &arSetup)
{
    if (!mnWireSession)
        return;
    if (arSetup.mnFlags & 1u)
        SetFeature(QStringLiteral("PacketSize"), arSetup.mnPacketSize);
    if (arSetup.mnFlags & 8u) {
        // The automatic is switched first, so a manual value is written only after it is off. A
        // manual gain or exposure of 0 or less counts as not given and leaves the camera's own
        // value.
        SetFeature(QStringLiteral("CameraAttributes::AnalogControl::GainAuto"), arSetup.mbAutoGain ? 2u : 0u);
        if (!arSetup.mbAutoGain && arSetup.mdGain > 0.0)
            SetFeature(QStringLiteral("CameraAttributes::AnalogControl::Gain"), arSetup.mdGain);
        SetFeature(QStringLiteral("CameraAttributes::AcquisitionControl::ExposureAuto"), arSetup.mbAutoExposure ? 2u : 0u);
        if (!arSetup.mbAutoExposure && arSetup.mnExposure > 0)
            SetFeature(QStringLiteral("CameraAttributes::AcquisitionControl::ExposureTime"), double(arSetup.mnExposure));
    }
    setROI(arSetup.mcRoi, arSetup.mnFlags);
    // A camera without one of these features must not show as failed.
    if (mnLastStatus.load() == tnImaqdx::eNotSupported)
        mnLastStatus = 0;
}

// A session of 0 stands for the current one. Another number closes just that session and leaves
// the current one in place: with 7 open, closing 5 keeps 7 for the jobs that follow, as can happen
// when a late close runs after a new opening.
int tcCameraData::closeSession(quint32 anSession)
{
    const quint32 nSession = anSession ? anSession : mnWireSession;
    if (nSession == mnWireSession)
        mnWireSession = 0;
    if (!nSession)
        return 0;
    // A session closed already (a later open closes the one before) is no longer known to the library.
    return tnImaqdx::closeCamera(nSession);
}

bool tcCameraData::disconnect()
{
    // The exchange takes the number and clears it in one step, so of two callers only one gets the
    // session and posts its closing. The job carries the number with it, as the member is 0 from
    // here on and may later hold another session.
    const quint32 nSession = mnSessionId.exchange(0);
    mnExposure = 0;
    ++mnAcqRequest;
    mbStartPending = false;
    if (!nSession)
        return false;
    if (mpControlThread && mpControlThread->isRunning())
        post([this, nSession] { closeSession(nSession); });
    return true;
}

// Falls back to the number when the library has no text for it: -1 is shown as 0xffffffff.
QString tcCameraData::errorText(int anStatus) const
{
    char acText[1024] = {};
    if (tnImaqdx::getErrorString(anStatus, acText, sizeof acText) != 0 || !acText[0])
        return QStringLiteral("0x%1").arg(quint32(anStatus), 0, 16);
    return QString::fromLocal8Bit(acText);
}

bool tcCameraData::checkStatus(int anStatus, const QString &arText)
{
    if (anStatus == 0)
        return true;
    qWarning().noquote() << arText << errorText(anStatus).left(127);
    return false;
}

int tcCameraData::GetFeature(const QString &arName, QVariant &arValue)
{
    return getFeatureOf(eValue, arName, arValue);
}

int tcCameraData::GetFeatureIncrement(const QString &arName, QVariant &arValue)
{
    return getFeatureOf(eIncrement, arName, arValue);
}

int tcCameraData::GetFeatureMax(const QString &arName, QVariant &arValue)
{
    return getFeatureOf(eMaximum, arName, arValue);
}

int tcCameraData::GetFeatureMin(const QString &arName, QVariant &arValue)
{
    return getFeatureOf(eMinimum, arName, arValue);
}

// Common path of the four readers. The type of arValue on entry decides which type is asked for,
// so callers have to pass a variant of the wanted type, such as 0u for a 32 bit number. arValue is
// replaced only on success. Without a session the library is not called.
int tcCameraData::getFeatureOf(int anWhich, const QString &arName, QVariant &arValue)
{
    const quint32 nSession = mnWireSession;
    if (!nSession) {
        mnLastStatus = tnImaqdx::eCameraNotFound;
        return tnImaqdx::eCameraNotFound;
    }
    const QByteArray cName = arName.toLocal8Bit();
    const int nType = attributeType(arValue.userType());
    // The library writes at most a string's worth into a zeroed buffer.
    alignas(8) char acBuffer[tnImaqdx::cnStringSize] = {};
    const auto eType = tnImaqdx::teValueType(nType);
    int nStatus;
    switch (anWhich) {
    case eIncrement:
        nStatus = tnImaqdx::getAttributeIncrement(nSession, cName.constData(), eType, acBuffer);
        break;
    case eMaximum:
        nStatus = tnImaqdx::getAttributeMaximum(nSession, cName.constData(), eType, acBuffer);
        break;
    case eMinimum:
        nStatus = tnImaqdx::getAttributeMinimum(nSession, cName.constData(), eType, acBuffer);
        break;
    default:
        nStatus = tnImaqdx::getAttribute(nSession, cName.constData(), eType, acBuffer);
        break;
    }
    if (nStatus == 0) {
        switch (nType) {
        case tnImaqdx::eBool:
            arValue = QVariant(acBuffer[0] != 0);
            break;
        case tnImaqdx::eU32: {
            quint32 nValue;
            // Copied out of the byte buffer instead of read through a cast pointer, which C++ does
            // not allow for such an array. An Int passed in comes back as a UInt; both mean eU32,
            // so the variant can be used for the next read.
            std::memcpy(&nValue, acBuffer, sizeof nValue);
            arValue = QVariant(uint(nValue));
            break;
        }
        case tnImaqdx::eI64: {
            qint64 nValue;
            std::memcpy(&nValue, acBuffer, sizeof nValue);
            arValue = QVariant(qulonglong(nValue));
            break;
        }
        case tnImaqdx::eF64: {
            double dValue;
            std::memcpy(&dValue, acBuffer, sizeof dValue);
            arValue = QVariant(dValue);
            break;
        }
        case tnImaqdx::eString:
            // The last byte is forced to zero, so the conversion ends inside the buffer even if
            // the text fills it.
            acBuffer[sizeof acBuffer - 1] = '\0';
            arValue = QVariant(QString::fromUtf8(acBuffer));
            break;
        default:
            // Without a known type the bytes cannot be turned into a value, so even a read the
            // library accepted counts as failed.
            nStatus = tnImaqdx::eInvalidAttributeType;
            break;
        }
    }
    if (nStatus != 0)
        qWarning().noquote() << caWhichNames[anWhich] << arName << arValue.toString() << errorText(nStatus);
    // Kept on success too, so a good call replaces the failure of an earlier one.
    mnLastStatus = nStatus;
    return nStatus;
}

// The variant's type decides how the value is written: 2u goes out as eU32, 2.0 as eF64 and true
// as eBool. Callers therefore cast to the type the attribute needs, as startAcquisition does with
// double(anFps).
int tcCameraData::SetFeature(const QString &arName, const QVariant &arValue)
{
    const quint32 nSession = mnWireSession;
    if (!nSession) {
        mnLastStatus = tnImaqdx::eCameraNotFound;
        return tnImaqdx::eCameraNotFound;
    }
    const QByteArray cName = arName.toLocal8Bit();
    const int nType = attributeType(arValue.userType());
    int nStatus;
    switch (nType) {
    case tnImaqdx::eU32: {
        const quint32 nValue = arValue.toUInt();
        nStatus = tnImaqdx::setAttribute(nSession, cName.constData(), tnImaqdx::eU32, &nValue);
        break;
    }
    case tnImaqdx::eI64: {
        const qint64 nValue = arValue.toLongLong();
        nStatus = tnImaqdx::setAttribute(nSession, cName.constData(), tnImaqdx::eI64, &nValue);
        break;
    }
    case tnImaqdx::eF64: {
        const double dValue = arValue.toDouble();
        nStatus = tnImaqdx::setAttribute(nSession, cName.constData(), tnImaqdx::eF64, &dValue);
        break;
    }
    case tnImaqdx::eString: {
        const QByteArray cText = arValue.toString().toLatin1();
        nStatus = tnImaqdx::setAttribute(nSession, cName.constData(), tnImaqdx::eString, cText.constData());
        break;
    }
    case tnImaqdx::eBool: {
        // The library is handed a 32 bit 0 or 1, not a C++ bool of one byte.
        const quint32 nValue = arValue.toBool() ? 1u : 0u;
        nStatus = tnImaqdx::setAttribute(nSession, cName.constData(), tnImaqdx::eBool, &nValue);
        break;
    }
    default: {
        bool bInteger = false;
        // A variant that cannot be read as a number is refused here with eInvalidParameter,
        // without asking the library.
        const qlonglong nValue = arValue.toLongLong(&bInteger);
        if (!bInteger) {
            nStatus = tnImaqdx::eInvalidParameter;
        } else {
            // A type the library has no name for: it refuses the call itself.
            nStatus = tnImaqdx::setAttribute(nSession, cName.constData(), tnImaqdx::teValueType(-1), &nValue);
        }
        break;
    }
    }
    if (nStatus != 0)
        qWarning().noquote() << "tcCameraData::SetFeature" << arName << arValue.toString() << errorText(nStatus);
    mnLastStatus = nStatus;
    return nStatus;
}

// The first failed read ends the chain and gives a null rectangle, which acquisitionStarted takes
// as no region known. The variants start as 0u so that 32 bit values are asked for.
QRect tcCameraData::getROI()
{
    QVariant cWidth(0u), cHeight(0u), cX(0u), cY(0u);
    if (GetFeature(QStringLiteral("Width"), cWidth) != 0 || GetFeature(QStringLiteral("Height"), cHeight) != 0
        || GetFeature(QStringLiteral("OffsetX"), cX) != 0 || GetFeature(QStringLiteral("OffsetY"), cY) != 0)
        return QRect();
    return QRect(cX.toInt(), cY.toInt(), cWidth.toInt(), cHeight.toInt());
}

// Returns the region read back from the camera, which can differ from arRoi through rounding or a
// refused write. A null rectangle without touching the camera means that there is no session or
// that flag 2 is not set.
QRect tcCameraData::setROI(const QRect &arRoi, quint32 anFlags)
{
    if (!mnWireSession || !(anFlags & 2u))
        return QRect();
    // The offsets go to zero first: an old offset together with a larger new size could reach
    // beyond the sensor, and the size would be refused. For the same reason the list below writes
    // the sizes before the new offsets.
    SetFeature(QStringLiteral("OffsetX"), 0u);
    SetFeature(QStringLiteral("OffsetY"), 0u);
    auto increment = [this](const char *apName) {
        QVariant cValue(0u);
        // An increment of 0 counts as unreadable as well, since the rounding below divides by it.
        if (GetFeatureIncrement(QLatin1String(apName), cValue) != 0 || cValue.toUInt() == 0) {
            qWarning().noquote() << QStringLiteral("Unable to read the increment of %1, using 4").arg(QLatin1String(apName));
            return 4u;
        }
        return cValue.toUInt();
    };
    const quint32 nIncX = increment("OffsetX"), nIncY = increment("OffsetY");
    const quint32 nIncW = increment("Width"), nIncH = increment("Height");
    auto aligned = [](int anValue, quint32 anIncrement) {
        // Rounds down to a multiple of the increment: 645 with an increment of 4 leaves a
        // remainder of 1 and becomes 644. Negative values become 0 before the change to unsigned,
        // which would make them huge.
        const quint32 nValue = quint32(qMax(0, anValue));
        return nValue - nValue % anIncrement;
    };
    const struct
    {
        const char *mpName;
        quint32 mnValue;
    } asWrites[] = {{"Width", aligned(arRoi.width(), nIncW)},
                    {"Height", aligned(arRoi.height(), nIncH)},
                    {"OffsetX", aligned(arRoi.x(), nIncX)},
                    {"OffsetY", aligned(arRoi.y(), nIncY)}};
    for (const auto &rWrite : asWrites) {
        const int nStatus = SetFeature(QLatin1String(rWrite.mpName), uint(rWrite.mnValue));
        if (nStatus != 0) {
            qWarning().noquote() << QStringLiteral("Unable to set %1 = %2").arg(QLatin1String(rWrite.mpName)).arg(rWrite.mnValue)
                                 << errorText(nStatus);
            break;
        }
    }
    return getROI();
}

// Sets the frame rate, reads the region, then configures and starts. A frame rate of 0 switches
// the rate control off. Trouble with the rate is only logged, while a failed configuration or
// start is returned. arRoi is filled before both, so it is there even when they fail.
int tcCameraData::startAcquisition(qint64 anFps, QRect &arRoi)
{
    if (!mnWireSession)
        return tnImaqdx::eCameraNotFound;
    if (anFps != 0) {
        if (SetFeature(QStringLiteral("CameraAttributes::AcquisitionTrigger::AcquisitionFrameRateAbs"), double(anFps)) != 0)
            qWarning().noquote() << QStringLiteral("Unable to set AcquisitionFrameRateAbs = %1").arg(anFps);
        if (SetFeature(QStringLiteral("CameraAttributes::AcquisitionTrigger::AcquisitionFrameRateEnable"), true) != 0)
            qWarning() << "Unable to set AcquisitionFrameRateEnable";
    } else if (SetFeature(QStringLiteral("CameraAttributes::AcquisitionTrigger::AcquisitionFrameRateEnable"), false) != 0) {
        qWarning() << "Unable to clear AcquisitionFrameRateEnable";
    }
    arRoi = getROI();
    // A single shot needs just one buffer; mnBufferCount counts for continuous acquisition only.
    const quint32 nBuffers = mnContinuous ? quint32(mnBufferCount) : 1u;
    int nStatus = tnImaqdx::configureAcquisition(mnWireSession, mnContinuous != 0, nBuffers);
    mnLastStatus = nStatus;
    if (!checkStatus(nStatus, QStringLiteral("Unable to configure camera acquire")))
        return nStatus;
    nStatus = tnImaqdx::startAcquisition(mnWireSession);
    mnLastStatus = nStatus;
    checkStatus(nStatus, QStringLiteral("Unable to start camera acquire"));
    return nStatus;
}

int tcCameraData::unconfigureAcquisition()
{
    if (!mnWireSession)
        return 0;
    const int nStatus = tnImaqdx::unconfigureAcquisition(mnWireSession);
    // A session lost meanwhile is the periodic status's to report, not a failure of the stop.
    if (nStatus != tnImaqdx::eCameraRemoved)
        mnLastStatus = nStatus;
    checkStatus(nStatus, QStringLiteral("IMAQdxUnconfigureAcquisition"));
    return nStatus;
}

// For live and record, true means that the start was asked for, not that frames come;
// acquisitionStarted deals with the outcome. Playback needs no camera, so its worker runs at once.
bool tcCameraData::startAcquire()
{
    // Read once, so every decision below is made for the same mode even if it changes meanwhile.
    const int eMode = meMode.load();
    if (eMode == tcCamInterface::eLive && !mnSessionId.load()) {
        qWarning() << "startAcquire called when camera not connected!";
        return false;
    }
    if (mpWorker && mpWorker->objectName() == QLatin1String("tcSimCamThread"))
        return true;
    // A worker built for another key or mode cannot be reused. deleteLater leaves the deletion to
    // the worker's own thread, and the pointer is cleared at once so that the code below does not
    // take the old worker for a usable one.
    if (mpWorker && (mpWorker->cameraThreadKey() != mnCameraThreadKey || int(mpWorker->cameraMode()) != eMode)) {
        DBGLINE(1) << "Deleting worker key/mode change";
        mpWorker->stop();
        mpWorker->deleteLater();
        mpWorker = nullptr;
    }
    const quint64 nRequest = ++mnAcqRequest;
    if (eMode == tcCamInterface::eLive || eMode == tcCamInterface::eRecord) {
        mnFrameRate = tcSettings::getSettings()->groupValue(QStringLiteral("camera"), QStringLiteral("frameRateFPS")).toLongLong();
        const qint64 nFps = mnFrameRate.load();
        const quint32 nSession = mnSessionId.load();
        QPointer<tcCamInterface> pInterface = mpInterface;
        mbStartPending = true;
        // Frames are awaited from now: the stall time does not count the time without an acquisition.
        mpInterface->mnLastFrameMs = QDateTime::currentMSecsSinceEpoch();
        post([this, nFps, nSession, nRequest, pInterface] {
            QRect cRoi;
            const int nStatus = startAcquisition(nFps, cRoi);
            QMetaObject::invokeMethod(pInterface.data(), [this, nStatus, cRoi, nSession, nRequest] {
                acquisitionStarted(nRequest, nSession, nStatus, cRoi);
            }, Qt::QueuedConnection);
        });
        return true;
    }
    if (eMode == tcCamInterface::ePlayback && !mpWorker)
        mpWorker = new tcSimCamThread(this);
    return runWorker();
}

// Runs after the queued answer of the start job. If the start was request 4 and a stop has raised
// the number to 5, the answer is dropped; mbStartPending is left alone then, as it belongs to the
// newer request. The region is taken over even when the start failed. A worker is created only
// once the camera has started.
void tcCameraData::acquisitionStarted(quint64 anRequest, quint32 anSession, int anStatus, const QRect &arRoi)
{
    // A stop, a close or another start came meanwhile: this start is over.
    if (anRequest != mnAcqRequest || anSession != mnSessionId.load())
        return;
    mbStartPending = false;
    if (!arRoi.isNull())
        mcRoi = arRoi;
    if (anStatus != 0) {
        const QString cText = QStringLiteral("Unable to start camera acquire: %1").arg(errorText(anStatus));
        mpInterface->threadError(cText);
        mpInterface->reconnectAfter(cText);
        return;
    }
    if (!mpWorker)
        mpWorker = new tcIMAQThread(this);
    runWorker();
}

bool tcCameraData::runWorker()
{
    if (!mpWorker)
        return false;
    // Remembered so that startAcquire can tell later whether the worker still fits the key in
    // force.
    mnCameraThreadKey = mpWorker->cameraThreadKey();
    // A new worker is connected and moved once; a worker whose loop ended is started again as it is.
    if (mpWorker->thread() != mpAcqThread) {
        mpWorker->moveToThread(mpAcqThread);
        QObject::connect(mpWorker.data(), &tcCameraThread::info, mpInterface, &tcCamInterface::threadInfo);
        if (!QObject::connect(mpWorker.data(), &tcCameraThread::error, mpInterface, &tcCamInterface::threadError))
            qWarning() << "Error connecting tcCameraThread::error";
    }
    if (!mpAcqThread->isRunning())
        mpAcqThread->start();
    mpWorker->startAcquire();
    return true;
}

// The raised number outdates a start that has not answered yet. The worker is told to stop before
// the camera is unconfigured, so the order is the reverse of the start.
bool tcCameraData::stopAcquire()
{
    ++mnAcqRequest;
    mbStartPending = false;
    if (mpWorker) {
        mpWorker->stop();
        mpWorker->deleteLater();
        mpWorker = nullptr;
    }
    if (meMode.load() == tcCamInterface::ePlayback || !mnSessionId.load())
        return true;
    // Queued behind a start job that may still be waiting, so that start is undone as well.
    // Playback, or no connected session, has nothing to undo and returns before this.
    post([this] { unconfigureAcquisition(); });
    return true;
}
