#include "camera/tcCamInterface.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QMenu>
#include <QMutexLocker>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include "camera/tcCameraControls.h"
#include "camera/tcCameraData.h"
#include "camera/tcCameraSettings.h"
#include "camera/tcCameraThread.h"
#include "core/tcSettings.h"

namespace
{
// GUI thread only; deleted when the application object goes, after its acquisition thread is joined.
tcCamInterface *gpCamera = nullptr;

const char *const cpGroup = "camera";
const char *const cpDefaultExposureCmd = "CameraAttributes::AcquisitionTrigger::ExposureTimeAbs";
// An open that fails is tried again this soon: a service back from a fault is found within a second,
// since a silent one is given up on after the library's session time-out.
const int cnRetryMs = 200;
const int cnSessionTimeoutMs = 700;
const int cnWatchMs = 250;

bool onGuiThread()
{
    const QCoreApplication *pApp = QCoreApplication::instance();
    return pApp && QThread::currentThread() == pApp->thread();
}

tpSettings settingsOrShared(tpSettings apSettings)
{
    return apSettings ? apSettings : tcSettings::getSettings();
}
} // namespace

tcCamInterface *tcCamInterface::instance()
{
    if (!gpCamera) {
        gpCamera = new tcCamInterface();
        if (QCoreApplication::instance())
            qAddPostRoutine([] {
                // The application waits for the shared pool only after its post routines: a task still
                // queued there (the camera scanner) reads this interface, so it ends first.
                QThreadPool::globalInstance()->waitForDone();
                delete gpCamera;
                gpCamera = nullptr;
            });
    }
    return gpCamera;
}

tcCamInterface::tcCamInterface(QObject *apParent)
    : tcKelmDevice("Camera", apParent), d(new tcCameraData(this)), mpReconnectTimer(new QTimer(this)),
      mpWatchTimer(new QTimer(this))
{
    connect(mpWatchTimer, &QTimer::timeout, this, &tcCamInterface::watch);
    mpWatchTimer->start(cnWatchMs);
    mpReconnectTimer->setSingleShot(true);
    connect(mpReconnectTimer, &QTimer::timeout, this, &tcCamInterface::connectInternal);
    mcSettingsGroup = QLatin1String(cpGroup);
    mbEnabled = true;
    d->mcExposureCmd = QLatin1String(cpDefaultExposureCmd);
    d->mpAcqThread = new QThread(this);
    d->mpAcqThread->setObjectName(QStringLiteral("camera acquisition"));
    d->mpControlThread = new QThread(this);
    d->startControl();
    tnImaqdx::setSessionTimeout(cnSessionTimeoutMs);
    qRegisterMetaType<QVector<tcCameraInfo>>("QVector<tcCameraInfo>");
    qRegisterMetaType<tcCamInterface::teCameraMode>("tcCamInterface::teCameraMode");
}

tcCamInterface::~tcCamInterface()
{
    // The worker's loop may be blocked in a grab: closing the session wakes it, then its thread can end.
    if (d->mpWorker)
        d->mpWorker->stop();
    d->disconnect();
    d->stopControl();
    d->mpAcqThread->quit();
    d->mpAcqThread->wait();
    d.reset();
}

tcCameraData *tcCamInterface::data() const
{
    return d.get();
}

QWidget *tcCamInterface::createControlsWidget(QWidget *apParent)
{
    return new tcCameraControls(this, apParent);
}

tcSettingsWidget *tcCamInterface::createSettingsWidget(bool abExpert, QWidget *apParent)
{
    return new tcCameraSettings(this, abExpert ? 1 : 0, apParent);
}

tsCameraSetup tcCamInterface::readSettings(tpSettings apSettings, bool &arEnabled)
{
    tpSettings pSettings = settingsOrShared(apSettings);
    pSettings->beginGroup(QLatin1String(cpGroup));
    const QString cService = pSettings->value(QStringLiteral("serviceAddress")).toString();
    arEnabled = pSettings->value(QStringLiteral("enabled")).toBool();
    tsCameraSetup sSetup;
    sSetup.mnFlags = pSettings->value(QStringLiteral("featureflags")).toUInt();
    sSetup.mcRoi = QRect(pSettings->value(QStringLiteral("x")).toInt(), pSettings->value(QStringLiteral("y")).toInt(),
                         pSettings->value(QStringLiteral("width")).toInt(),
                         pSettings->value(QStringLiteral("height")).toInt());
    const int nPacket = pSettings->value(QStringLiteral("PacketSize")).toInt();
    sSetup.mbAutoGain = pSettings->value(QStringLiteral("autoGain")).toBool();
    sSetup.mdGain = pSettings->value(QStringLiteral("gainValue")).toDouble();
    sSetup.mbAutoExposure = pSettings->value(QStringLiteral("autoExposure")).toBool();
    sSetup.mnExposure = pSettings->value(QStringLiteral("exposureValue")).toLongLong();
    const bool bFlipX = pSettings->value(QStringLiteral("flipX")).toBool();
    const bool bFlipY = pSettings->value(QStringLiteral("flipY")).toBool();
    const QString cImageDir = pSettings->value(QStringLiteral("imageDir")).toString();
    const QString cExposureCmd = pSettings->value(QStringLiteral("exposureCmd")).toString();
    const qint64 nFrameRate = pSettings->value(QStringLiteral("frameRateFPS")).toLongLong();
    const qint64 nStall = pSettings->value(QStringLiteral("stalledFrameTimeMs")).toLongLong();
    pSettings->endGroup();

    // Where the camera library finds its cameras; the simulator writes it beside the camera's keys.
    if (!cService.isEmpty())
        tnImaqdx::setServiceAddress(cService);
    d->mnFeatureFlags = sSetup.mnFlags;
    if (sSetup.mnFlags & 1u)
        d->mnPacketSize = nPacket;
    sSetup.mnPacketSize = d->mnPacketSize;
    d->mbFlipX = bFlipX;
    d->mbFlipY = bFlipY;
    d->setImageDir(cImageDir);
    d->mcExposureCmd = cExposureCmd;
    d->mnFrameRate = nFrameRate;
    // Read again at every connection: the first-frame wait a slow camera earned is kept unless the stall
    // time itself changed.
    if (nStall != mnStallTimeoutMs)
        mnFirstFrameWaitMs = nStall;
    mnStallTimeoutMs = nStall;
    return sSetup;
}

void tcCamInterface::loadSettings(tpSettings apSettings)
{
    bool bEnabled = true;
    const tsCameraSetup sSetup = readSettings(apSettings, bEnabled);
    setEnabled(bEnabled);
    if (!isSessionOpen())
        return;
    // The ROI and the horizontal mirror are written while the camera does not acquire.
    const bool bRestart = !d->mpWorker.isNull();
    if (bRestart)
        d->stopAcquire();
    const bool bFlipX = d->mbFlipX.load();
    QPointer<tcCamInterface> pThis(this);
    d->post([this, pThis, sSetup, bRestart, bFlipX] {
        d->applySetup(sSetup);
        if (bRestart)
            d->SetFeature(QStringLiteral("CameraAttributes::ImageFormatControl::ReverseX"), bFlipX);
        const QRect cRoi = d->getROI();
        QMetaObject::invokeMethod(pThis.data(), [this, cRoi] {
            if (!cRoi.isNull())
                d->mcRoi = cRoi;
        }, Qt::QueuedConnection);
    });
    if (bRestart)
        d->startAcquire();
}

void tcCamInterface::saveSettings(tpSettings apSettings)
{
    tpSettings pSettings = settingsOrShared(apSettings);
    // Read in one go on the camera's thread; a value that cannot be read leaves the stored one alone.
    QVariant cRead;
    if (isSessionOpen())
        d->call([this](QVariant &rRead) {
            QVariant cGainAuto(0u), cGain(0.0), cExposureAuto(0u);
            QVariantList cValues;
            cValues << (d->GetFeature(QStringLiteral("CameraAttributes::AnalogControl::GainAuto"), cGainAuto) == 0 ? cGainAuto : QVariant());
            cValues << (d->GetFeature(QStringLiteral("CameraAttributes::AnalogControl::Gain"), cGain) == 0 ? cGain : QVariant());
            cValues << (d->GetFeature(QStringLiteral("CameraAttributes::AcquisitionControl::ExposureAuto"), cExposureAuto) == 0
                            ? cExposureAuto
                            : QVariant());
            rRead = cValues;
            return 0;
        }, cRead);
    const QVariantList cValues = cRead.toList();
    pSettings->beginGroup(QLatin1String(cpGroup));
    if (cValues.value(0).isValid())
        pSettings->setValue(QStringLiteral("autoGain"), cValues.value(0).toUInt() == 2);
    if (cValues.value(1).isValid())
        pSettings->setValue(QStringLiteral("gainValue"), cValues.value(1).toDouble());
    if (cValues.value(2).isValid())
        pSettings->setValue(QStringLiteral("autoExposure"), cValues.value(2).toUInt() == 2);
    pSettings->setValue(QStringLiteral("flipX"), d->mbFlipX.load());
    pSettings->setValue(QStringLiteral("flipY"), d->mbFlipY.load());
    pSettings->setValue(QStringLiteral("PacketSize"), d->mnPacketSize);
    pSettings->setValue(QStringLiteral("imageDir"), d->imageDir());
    pSettings->endGroup();
}

QString tcCamInterface::deviceName()
{
    if (!isSessionOpen())
        return QStringLiteral("Not connected");
    const QString cInterface = QString::fromLocal8Bit(d->msCamera.InterfaceName);
    if (!cInterface.isEmpty())
        return cInterface;
    return QStringLiteral("%1 %2").arg(QString::fromLocal8Bit(d->msCamera.VendorName), QString::fromLocal8Bit(d->msCamera.ModelName));
}

QString tcCamInterface::deviceInfo()
{
    if (!isSessionOpen())
        return QStringLiteral("Not connected");
    const tnImaqdx::tsCameraInformation &r = d->msCamera;
    auto text = [](const char *apText) { return QString::fromLocal8Bit(apText, int(qstrnlen(apText, tnImaqdx::cnStringSize))); };
    return QStringLiteral("Type          : %8\nVersion       : %9\nFlags         : %10\nBus Type      : %11\n"
                          "Serial number : %1%2\nCamera model  : %3\nCamera vendor : %4\nInterface     : %5\n"
                          "Camera File   : %6\nAttribute URL : %7\n")
        .arg(r.SerialNumberHi, 8, 16, QLatin1Char(' '))
        .arg(r.SerialNumberLo, 8, 16, QLatin1Char(' '))
        .arg(text(r.ModelName), text(r.VendorName), text(r.InterfaceName), text(r.CameraFileName), text(r.CameraAttributeURL))
        .arg(r.Type)
        .arg(r.Version)
        .arg(r.Flags)
        .arg(r.BusType);
}

bool tcCamInterface::isEnabled()
{
    if (d->meMode.load() == ePlayback)
        return false;
    return mbEnabled;
}

void tcCamInterface::setEnabled(bool abEnabled)
{
    mbEnabled = abEnabled;
    if (!abEnabled) {
        d->stopAcquire();
        d->disconnect();
        mcFault.clear();
        mcHold.reset();
        emit connected(false, mode());
    }
}

tcIndicator::teStatus tcCamInterface::getPeriodicStatus()
{
    if (!isEnabled()) {
        mcStatusText = d->meMode.load() == ePlayback ? QStringLiteral("Playback") : QStringLiteral("Camera disabled");
        return tcIndicator::Disabled;
    }
    if (!isSessionOpen()) {
        if (!mcFault.isEmpty()) {
            mcStatusText = mbConnecting || mpReconnectTimer->isActive() ? tr("%1 - reconnecting").arg(mcFault) : mcFault;
            return tcIndicator::Offline;
        }
        mcStatusText = mbConnecting ? tr("Connecting to camera GUID %1").arg(d->mcSerial) : tr("Not connected");
        return mbConnecting ? tcIndicator::Initializing : tcIndicator::Offline;
    }
    const int nStatus = d->mnLastStatus.load();
    const qint64 nNow = QDateTime::currentMSecsSinceEpoch();
    const qint64 nElapsed = nNow - mnLastFrameMs.load();
    QString cReason;
    QString cKind;
    if (nStatus == tnImaqdx::eCameraRemoved) {
        cReason = errorText(nStatus);
    } else if (nElapsed >= (mnFirstFrameMs.load() == 0 ? mnFirstFrameWaitMs : mnStallTimeoutMs)) {
        cReason = QStringLiteral("Timeout - last frame was %1ms ago").arg(nElapsed);
        cKind = QStringLiteral("Timeout");
        // A session that never gave a frame may just be slow to start: the next one waits longer for its
        // first frame, so a stall time shorter than a camera's start cannot keep it reconnecting for ever.
        if (mnFirstFrameMs.load() == 0)
            mnFirstFrameWaitMs = qMin(2 * mnFirstFrameWaitMs, qMax<qint64>(mnStallTimeoutMs, cnLongestFirstFrameWaitMs));
        if (!isRepeatOf(cKind))
            emit error(cReason);
        mnLastFrameMs = nNow;
    } else if (nStatus != 0) {
        // A call failed while frames still come: shown, the session kept.
        mcStatusText = errorText(nStatus);
        return tcIndicator::Error;
    } else if (!mcFault.isEmpty()
               && (mnFirstFrameMs.load() == 0 || d->mnGoodFrames.load() < cnGoodFramesShown || !mcHold.sound())) {
        // Open again after a fault, but not yet connected: that takes frames without a gap, and for a fault
        // that came back soon after the camera last recovered, such frames for a while.
        mcStatusText = tr("%1 - reconnected, waiting for frames").arg(mcFault);
        return tcIndicator::Initializing;
    } else {
        if (!mcFault.isEmpty())
            qInfo().noquote() << "camera frames again after:" << mcFault;
        mcFault.clear();
        if (mnFirstFrameMs.load() != 0)
            mnFirstFrameWaitMs = mnStallTimeoutMs;
        mcStatusText = deviceInfo();
        return tcIndicator::Connected;
    }
    reconnectAfter(cReason, cKind);
    return tcIndicator::Error;
}

void tcCamInterface::reconnectAfter(const QString &arReason, const QString &arKind)
{
    // Closed on the control thread; the reconnection follows it there, so nothing here waits on the camera.
    d->stopAcquire();
    d->disconnect();
    mcFault = arReason;
    mcStatusText = arReason;
    emit connected(false, mode());
    // The same fault at every reconnection is logged once; a camera that fails again as soon as it is open
    // is retried less and less often, never so rarely that its return goes unseen for long.
    if (mcHold.fault(arKind.isEmpty() ? arReason : arKind))
        qInfo().noquote() << "scheduling re-connect:" << arReason;
    else
        DBGLINE(1) << "scheduling re-connect:" << arReason;
    scheduleReconnect(mcHold.nextRetryMs());
}

void tcCamInterface::watch()
{
    // Watched while the camera is meant to deliver frames, or while it is lost; a session without an
    // acquisition (stopped on purpose) is left alone.
    if (!mbEnabled || d->meMode.load() == ePlayback)
        return;
    if (isSessionOpen() ? !d->mpWorker && !d->mbStartPending : mcFault.isEmpty())
        return;
    const tcIndicator::teStatus eStatus = getPeriodicStatus();
    if (eStatus == meWatched)
        return;
    meWatched = eStatus;
    emit status(eStatus, mcStatusText);
}

QString tcCamInterface::statusText() const
{
    return mcStatusText;
}

bool tcCamInterface::isConnecting() const
{
    // A reconnection that waits out its back-off is under way too: asked again, it would not wait.
    return mbConnecting || mpReconnectTimer->isActive();
}

void tcCamInterface::setGuiWaitMs(int anMs)
{
    tcCameraData::gnGuiWaitMs = qMax(1, anMs);
}

int tcCamInterface::connectCamera(const QString &arSerial)
{
    // The housekeeping asks again every second while an open is under way: that open answers it.
    if (mbConnecting && (arSerial.isEmpty() || arSerial == d->mcSerial))
        return 0;
    d->stopAcquire();
    if (d->disconnect())
        emit connected(false, mode());
    if (arSerial.isEmpty() && d->mcSerial.isEmpty())
        return -1;
    if (!arSerial.isEmpty() && arSerial != d->mcSerial) {
        d->mcSerial = arSerial;
        mcFault.clear();
    }
    emit debug(QStringLiteral("Connecting to SN %1").arg(d->mcSerial));
    mbConnecting = false; // a request for another camera replaces the one under way
    connectInternal();
    return mbConnecting ? 0 : -1;
}

void tcCamInterface::scheduleReconnect(int anMs)
{
    mpReconnectTimer->start(anMs);
}

void tcCamInterface::connectInternal()
{
    mpReconnectTimer->stop();
    // A reconnection scheduled before the camera was disabled, connected meanwhile or switched to playback
    // does nothing: it would close a working session.
    if (isSessionOpen() || mbConnecting || !mbEnabled || d->meMode.load() == ePlayback || d->mcSerial.isEmpty())
        return;
    if (mcFault.isEmpty())
        emit status(tcIndicator::Initializing, tr("Connecting to camera GUID %1").arg(d->mcSerial));
    // Where the camera library finds its cameras, as the settings say now.
    const QString cService =
        tcSettings::getSettings()->groupValue(QLatin1String(cpGroup), QStringLiteral("serviceAddress")).toString();
    if (!cService.isEmpty())
        tnImaqdx::setServiceAddress(cService);
    d->initCamera();
    bool bEnabled = true;
    const tsCameraSetup sSetup = readSettings(tpSettings(), bEnabled);
    const qint64 nExposure =
        tcSettings::getSettings()->groupValue(QLatin1String(cpGroup), QStringLiteral("exposureValue")).toLongLong();
    const QString cSerial = d->mcSerial;
    const QString cExposureCmd = d->mcExposureCmd;
    const quint64 nRequest = ++mnConnectRequest;
    mbConnecting = true;
    QPointer<tcCamInterface> pThis(this);
    d->post([this, pThis, cSerial, sSetup, cExposureCmd, nExposure, nRequest] {
        const tsCameraOpened sOpened = d->open(cSerial, sSetup, cExposureCmd, nExposure);
        QMetaObject::invokeMethod(pThis.data(), [this, sOpened, nRequest] { opened(nRequest, sOpened); },
                                  Qt::QueuedConnection);
    });
}

void tcCamInterface::opened(quint64 anRequest, const tsCameraOpened &arOpened)
{
    if (anRequest != mnConnectRequest)
        return; // replaced; the later open closes this session first
    mbConnecting = false;
    if (!arOpened.mnSession || !mbEnabled || d->meMode.load() == ePlayback) {
        // Disabled or switched to playback meanwhile: the session goes again.
        if (arOpened.mnSession) {
            const quint32 nSession = arOpened.mnSession;
            d->post([this, nSession] { d->closeSession(nSession); });
            return;
        }
        mcFault = tr("Camera GUID %1 not reachable: %2").arg(d->mcSerial, errorText(arOpened.mnStatus));
        mcStatusText = mcFault;
        emit status(tcIndicator::Offline, mcFault);
        if (mbEnabled)
            scheduleReconnect(cnRetryMs);
        return;
    }
    d->mnSessionId = arOpened.mnSession;
    if (arOpened.mbKnown)
        d->msCamera = arOpened.msInfo;
    if (!arOpened.mcRoi.isNull())
        d->mcRoi = arOpened.mcRoi;
    d->mnExposure = arOpened.mnExposure;
    mnFirstFrameMs = 0;
    d->mnGoodFrames = 0;
    if (mcFault.isEmpty()) {
        mcStatusText = tr("Connected to camera GUID %1").arg(d->mcSerial);
        emit status(tcIndicator::Connected, mcStatusText);
    } else {
        mcStatusText = tr("%1 - reconnected, waiting for frames").arg(mcFault);
        emit status(tcIndicator::Initializing, mcStatusText);
    }
    // Stall detection counts from the connection, not from the last frame of an earlier session.
    mnLastFrameMs = QDateTime::currentMSecsSinceEpoch();
    emit connected(true, mode());
}

int tcCamInterface::disconnectCamera()
{
    d->stopAcquire();
    ++mnConnectRequest; // an open under way is no longer wanted
    mbConnecting = false;
    mpReconnectTimer->stop();
    d->disconnect();
    emit connected(false, mode());
    return 0;
}

bool tcCamInterface::isSessionOpen() const
{
    return d->mnSessionId.load() != 0;
}

quint32 tcCamInterface::sessionId() const
{
    return d->mnSessionId.load();
}

bool tcCamInterface::startAcquire()
{
    return d->startAcquire();
}

bool tcCamInterface::stopAcquire()
{
    return d->stopAcquire();
}

bool tcCamInterface::isAcquiring() const
{
    return !d->mpWorker.isNull();
}

void tcCamInterface::setMode(int anMode)
{
    DBGLINE(1) << "prev_mode=" << d->meMode.load() << "d->meMode=" << anMode;
    switch (anMode) {
    case eLive: {
        const bool bRestart = !d->mpWorker.isNull();
        if (bRestart)
            d->stopAcquire();
        discardQueuedFrames();
        d->meMode = eLive;
        if (bRestart)
            startAcquire();
        break;
    }
    case ePlayback:
        if (d->mpWorker)
            d->stopAcquire();
        discardQueuedFrames();
        d->meMode = ePlayback;
        startAcquire();
        break;
    case eRecord:
        // Recording is refused during playback.
        if (d->meMode.load() != ePlayback)
            d->meMode = eRecord;
        break;
    default:
        break;
    }
}

tcCamInterface::teCameraMode tcCamInterface::mode() const
{
    return teCameraMode(d->meMode.load());
}

void tcCamInterface::discardQueuedFrames()
{
    // Frames of the mode left behind are not shown in the new one; playback would also take a leftover live
    // frame for its first frame, which only tells the frame size.
    QMutexLocker cLock(&frameQueueMutex());
    d->mcFrameQueue.clear();
}

QImage tcCamInterface::popImage()
{
    QMutexLocker cLock(&frameQueueMutex());
    if (d->mcFrameQueue.isEmpty())
        return QImage();
    return d->mcFrameQueue.takeFirst();
}

int tcCamInterface::queuedFrames() const
{
    QMutexLocker cLock(&frameQueueMutex());
    return d->mcFrameQueue.size();
}

int tcCamInterface::droppedFrames() const
{
    QMutexLocker cLock(&frameQueueMutex());
    return d->mnDroppedTotal;
}

void tcCamInterface::notifyFrame(int anFrameNumber)
{
    mnLastFrameMs = QDateTime::currentMSecsSinceEpoch();
    qint64 nNone = 0;
    mnFirstFrameMs.compare_exchange_strong(nNone, mnLastFrameMs.load());
    if (d->meMode.load() == ePlayback && anFrameNumber == 1) {
        // The first played-back frame only tells the frame size; it is not shown.
        {
            QMutexLocker cLock(&frameQueueMutex());
            if (!d->mcFrameQueue.isEmpty())
                d->mcRoi = d->mcFrameQueue.takeFirst().rect();
        }
        emit connected(true, ePlayback);
    }
    emit sig_imageReady(anFrameNumber);
}

bool tcCamInterface::holdImageBuffer()
{
    return d->mpWorker && d->mpWorker->holdImage();
}

void tcCamInterface::releaseImageBuffer()
{
    if (d->mpWorker)
        d->mpWorker->releaseImage();
}

int tcCamInterface::featureCall(const std::function<int(tcCameraData *, const QString &, QVariant &)> &afCall,
                                const QString &arName, QVariant &arValue)
{
    if (!isSessionOpen()) {
        d->mnLastStatus = tnImaqdx::eCameraNotFound;
        return tnImaqdx::eCameraNotFound;
    }
    return d->call([this, afCall, arName](QVariant &rValue) { return afCall(d.get(), arName, rValue); }, arValue);
}

int tcCamInterface::GetFeature(const QString &arName, QVariant &arValue)
{
    return featureCall(&tcCameraData::GetFeature, arName, arValue);
}

int tcCamInterface::GetFeatureIncrement(const QString &arName, QVariant &arValue)
{
    return featureCall(&tcCameraData::GetFeatureIncrement, arName, arValue);
}

int tcCamInterface::GetFeatureMax(const QString &arName, QVariant &arValue)
{
    return featureCall(&tcCameraData::GetFeatureMax, arName, arValue);
}

int tcCamInterface::GetFeatureMin(const QString &arName, QVariant &arValue)
{
    return featureCall(&tcCameraData::GetFeatureMin, arName, arValue);
}

int tcCamInterface::SetFeature(const QString &arName, const QVariant &arValue)
{
    QVariant cValue = arValue;
    return featureCall(&tcCameraData::SetFeature, arName, cValue);
}

int tcCamInterface::enumerateAttributeValues(const QString &arName, std::vector<tnImaqdx::tsEnumItem> &arItems)
{
    arItems.clear();
    if (!isSessionOpen())
        return tnImaqdx::eCameraNotFound;
    auto pItems = std::make_shared<std::vector<tnImaqdx::tsEnumItem>>();
    const QByteArray cName = arName.toLatin1();
    QVariant cUnused;
    const int nStatus = d->call([this, cName, pItems](QVariant &) {
        quint32 nCount = 0;
        int nResult = tnImaqdx::enumerateAttributeValues(d->mnWireSession, cName.constData(), nullptr, &nCount);
        if (nResult != 0)
            return nResult;
        // The count comes from the camera: bounded before it sizes the array.
        pItems->resize(std::min(nCount, cnMaxEnumItems));
        nCount = quint32(pItems->size());
        nResult = tnImaqdx::enumerateAttributeValues(d->mnWireSession, cName.constData(), pItems->data(), &nCount);
        pItems->resize(nResult == 0 ? std::min<size_t>(nCount, pItems->size()) : 0);
        return nResult;
    }, cUnused);
    if (nStatus == 0)
        arItems = *pItems;
    return nStatus;
}

void tcCamInterface::request(QObject *apReceiver, std::function<void()> afJob, std::function<void()> afDone)
{
    // Handed back through the camera, which outlives its control thread; the receiver is looked at there.
    QPointer<QObject> pReceiver(apReceiver);
    QPointer<tcCamInterface> pThis(this);
    d->post([pThis, pReceiver, afJob, afDone] {
        afJob();
        QMetaObject::invokeMethod(pThis.data(), [pReceiver, afDone] {
            if (pReceiver)
                afDone();
        }, Qt::QueuedConnection);
    });
}

void tcCamInterface::setExposure(qint64 anValue)
{
    if (!isSessionOpen())
        return;
    // Written on the control thread and read back there: the cache holds what the camera kept.
    const QString cCommand = d->mcExposureCmd;
    d->mnExposureWanted = anValue;
    ++d->mnExposureWrites;
    d->post([this, cCommand, anValue] {
        d->SetFeature(cCommand, qlonglong(anValue));
        readExposure(cCommand);
        --d->mnExposureWrites;
    });
}

bool tcCamInterface::isExposurePending() const
{
    return d->mnExposureWrites.load() > 0;
}

void tcCamInterface::readExposure(const QString &arCommand)
{
    QVariant cValue(qlonglong(0));
    const bool bRead = d->GetFeature(arCommand, cValue) == 0;
    // Only while the session it was read from is still the GUI's.
    if (d->mnWireSession && d->mnWireSession == d->mnSessionId.load())
        d->mnExposure = bRead ? cValue.toLongLong() : 0;
}

qint64 tcCamInterface::getExposure()
{
    if (!isSessionOpen())
        return 0;
    // While a write is under way, the value written; else the last value read, with a fresh read queued
    // unless one is already.
    if (d->mnExposureWrites.load() > 0)
        return d->mnExposureWanted.load();
    if (!d->mbExposureAsked.exchange(true)) {
        const QString cCommand = d->mcExposureCmd;
        d->post([this, cCommand] {
            d->mbExposureAsked = false;
            readExposure(cCommand);
        });
    }
    return d->mnExposure.load();
}

void tcCamInterface::setFlipX(bool abFlip)
{
    d->mbFlipX = abFlip;
    if (d->mpWorker) {
        d->stopAcquire();
        d->post([this, abFlip] { d->SetFeature(QStringLiteral("CameraAttributes::ImageFormatControl::ReverseX"), abFlip); });
        d->startAcquire();
    }
}

bool tcCamInterface::flipX() const
{
    return d->mbFlipX.load();
}

void tcCamInterface::setFlipY(bool abFlip)
{
    d->mbFlipY = abFlip;
}

bool tcCamInterface::flipY() const
{
    return d->mbFlipY.load();
}

QRect tcCamInterface::getROI()
{
    if (onGuiThread() || !isSessionOpen())
        return d->mcRoi;
    QVariant cRoi;
    if (d->call([this](QVariant &rRoi) {
            rRoi = d->getROI();
            return rRoi.toRect().isNull() ? -1 : 0;
        }, cRoi) != 0)
        return d->mcRoi;
    return cRoi.toRect();
}

QRect tcCamInterface::setROI(const QRect &arRoi)
{
    if (!isSessionOpen() || !(d->mnFeatureFlags & 2u))
        return QRect();
    const bool bHadWorker = !d->mpWorker.isNull();
    if (bHadWorker)
        d->stopAcquire();
    const quint32 nFlags = d->mnFeatureFlags;
    QVariant cRoi;
    const int nStatus = d->call([this, arRoi, nFlags](QVariant &rRoi) {
        rRoi = d->setROI(arRoi, nFlags);
        return 0;
    }, cRoi);
    if (bHadWorker)
        d->startAcquire();
    if (nStatus != 0)
        return QRect();
    if (!cRoi.toRect().isNull())
        d->mcRoi = cRoi.toRect();
    return cRoi.toRect();
}

void tcCamInterface::setImageDir(const QString &arDir)
{
    d->setImageDir(arDir);
}

QString tcCamInterface::imageDir() const
{
    return d->imageDir();
}

void tcCamInterface::setSleepMs(int anMs)
{
    d->mnSleepMs = anMs;
}

int tcCamInterface::sleepMs() const
{
    return d->mnSleepMs.load();
}

void tcCamInterface::setLoop(bool abLoop)
{
    d->mbLoop = abLoop;
}

bool tcCamInterface::loop() const
{
    return d->mbLoop.load();
}

QVector<tcCameraInfo> tcCamInterface::getCameraList()
{
    QVector<tcCameraInfo> cList;
    auto pCameras = std::make_shared<QVector<tnImaqdx::tsCameraInformation>>();
    QVariant cUnused;
    if (d->call([this, pCameras](QVariant &) {
            *pCameras = d->enumerateCameras();
            return 0;
        }, cUnused) != 0)
        return cList;
    const QVector<tnImaqdx::tsCameraInformation> cCameras = *pCameras;
    if (d->mnLastStatus.load() == 0)
        qInfo() << cCameras.size() << "NI Vision cameras found:";
    for (int i = 0; i < cCameras.size(); ++i) {
        const tnImaqdx::tsCameraInformation &r = cCameras.at(i);
        const QString cInterface = QString::fromLocal8Bit(r.InterfaceName, int(qstrnlen(r.InterfaceName, tnImaqdx::cnStringSize)));
        if (r.BusType == tnImaqdx::cnBusEthernet || r.BusType == tnImaqdx::cnBusUsb3) {
            const QString cModel = QString::fromLocal8Bit(r.ModelName, int(qstrnlen(r.ModelName, tnImaqdx::cnStringSize)));
            cList.append({QStringLiteral("%1 - %2").arg(cInterface, cModel), tcCameraData::cameraId(r)});
            qInfo() << "Adding device" << i << cInterface
                    << QString::fromLocal8Bit(r.CameraFileName, int(qstrnlen(r.CameraFileName, tnImaqdx::cnStringSize)));
        } else {
            qInfo() << "Skipping device" << i << cInterface << "Bus type =" << r.BusType;
        }
    }
    return cList;
}

void tcCamInterface::showControls(QWidget *apParent)
{
    const char *const pRoot = "CameraAttributes";
    const quint32 nSession = sessionId();
    if (!nSession) {
        qWarning() << "tcCamInterface::showControls" << errorText(tnImaqdx::eCameraNotFound);
        return;
    }
    // Read on the control thread; the browser opens when the records are in.
    QPointer<QWidget> pParent(apParent);
    const bool bParent = apParent != nullptr;
    QPointer<tcCamInterface> pThis(this);
    d->post([this, pThis, nSession, pRoot, pParent, bParent] {
        std::vector<tnImaqdx::tsAttributeInformation> cRecords;
        quint32 nCount = 0;
        int nStatus = tnImaqdx::enumerateAttributes(nSession, nullptr, &nCount, pRoot, tnImaqdx::eAdvanced);
        if (nStatus == 0) {
            // The count comes from the camera: bounded before it sizes the array.
            cRecords.resize(std::min<quint32>(nCount, 65536u));
            nCount = quint32(cRecords.size());
            nStatus = tnImaqdx::enumerateAttributes(nSession, cRecords.data(), &nCount, pRoot, tnImaqdx::eAdvanced);
            cRecords.resize(nStatus == 0 ? std::min<size_t>(nCount, cRecords.size()) : 0);
        }
        d->mnLastStatus = nStatus;
        QMetaObject::invokeMethod(pThis.data(), [this, cRecords, nStatus, nSession, pRoot, pParent, bParent]() mutable {
            if (nStatus != 0) {
                qWarning() << "tcCamInterface::showControls" << errorText(nStatus);
                return;
            }
            // A session closed meanwhile, or a parent gone, wants no browser.
            if (nSession != sessionId() || (bParent && !pParent))
                return;
            // A window of its own; with a parent, owned by it and gone with it.
            auto *pControls = new tcCameraControls(this, pParent.data());
            pControls->setWindowFlags(Qt::Window);
            pControls->setAttributes(std::move(cRecords), nSession, QLatin1String(pRoot), tnImaqdx::eAdvanced);
            pControls->setWindowTitle(tr("%1 Camera Settings...").arg(d->debugName()));
            pControls->setAttribute(Qt::WA_DeleteOnClose);
            pControls->show();
            pControls->raise();
        }, Qt::QueuedConnection);
    });
}

void tcCamInterface::fillContextMenu(QMenu *apMenu)
{
    QAction *pControls = apMenu->addAction(tr("Controls..."));
    connect(pControls, &QAction::triggered, this, [this] { showControls(nullptr); });
    QAction *pSettings = apMenu->addAction(tr("Settings..."));
    connect(pSettings, &QAction::triggered, this, [this] { emit showSettings(QStringLiteral("Camera Settings")); });
}

void tcCamInterface::onCustomContextMenuRequested(const QPoint &arPos)
{
    QWidget *pWidget = qobject_cast<QWidget *>(sender());
    if (!pWidget)
        pWidget = QApplication::activeWindow();
    QMenu cMenu;
    fillContextMenu(&cMenu);
    cMenu.exec(pWidget ? pWidget->mapToGlobal(arPos) : arPos);
}

QString tcCamInterface::errorText(int anStatus) const
{
    return d->errorText(anStatus);
}

QString tcCamInterface::lastErrorText() const
{
    return d->errorText(d->mnLastStatus.load());
}

int tcCamInterface::lastStatus() const
{
    return d->mnLastStatus.load();
}

void tcCamInterface::continueAcq()
{
    if (d->mpWorker)
        d->mpWorker->continueAcq();
}

void tcCamInterface::threadError(QString arMsg)
{
    // The live worker gave up: the session goes now, not once the stall time has passed.
    const auto *pWorker = qobject_cast<const tcCameraThread *>(sender());
    const bool bLost = pWorker && pWorker == d->mpWorker.data() && pWorker->hasFailed() && isSessionOpen();
    emit status(tcIndicator::Error, arMsg);
    // A fault that ends every new session is told once.
    if (!bLost || !isRepeatOf(arMsg))
        emit error(arMsg);
    if (bLost)
        reconnectAfter(arMsg);
}

void tcCamInterface::threadInfo(QString arMsg)
{
    emit debug(arMsg);
}
