#include "camera/tcCamInterface.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QMenu>
#include <QMutexLocker>
#include <QThread>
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
                delete gpCamera;
                gpCamera = nullptr;
            });
    }
    return gpCamera;
}

tcCamInterface::tcCamInterface(QObject *apParent)
    : tcKelmDevice("Camera", apParent), d(new tcCameraData(this)), mpReconnectTimer(new QTimer(this))
{
    mpReconnectTimer->setSingleShot(true);
    connect(mpReconnectTimer, &QTimer::timeout, this, &tcCamInterface::connectInternal);
    mcSettingsGroup = QLatin1String(cpGroup);
    mbEnabled = true;
    d->mcExposureCmd = QLatin1String(cpDefaultExposureCmd);
    d->mpAcqThread = new QThread(this);
    d->mpAcqThread->setObjectName(QStringLiteral("camera acquisition"));
    qRegisterMetaType<QVector<tcCameraInfo>>("QVector<tcCameraInfo>");
    qRegisterMetaType<tcCamInterface::teCameraMode>("tcCamInterface::teCameraMode");
}

tcCamInterface::~tcCamInterface()
{
    // The worker's loop may be blocked in a grab: closing the session wakes it, then its thread can end.
    if (d->mpWorker)
        d->mpWorker->stop();
    d->disconnect();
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

void tcCamInterface::loadSettings(tpSettings apSettings)
{
    tpSettings pSettings = settingsOrShared(apSettings);
    pSettings->beginGroup(QLatin1String(cpGroup));
    const QString cService = pSettings->value(QStringLiteral("serviceAddress")).toString();
    const bool bEnabled = pSettings->value(QStringLiteral("enabled")).toBool();
    const quint32 nFlags = pSettings->value(QStringLiteral("featureflags")).toUInt();
    const QRect cRoi(pSettings->value(QStringLiteral("x")).toInt(), pSettings->value(QStringLiteral("y")).toInt(),
                     pSettings->value(QStringLiteral("width")).toInt(),
                     pSettings->value(QStringLiteral("height")).toInt());
    const int nPacket = pSettings->value(QStringLiteral("PacketSize")).toInt();
    const bool bAutoGain = pSettings->value(QStringLiteral("autoGain")).toBool();
    const double dGain = pSettings->value(QStringLiteral("gainValue")).toDouble();
    const bool bAutoExposure = pSettings->value(QStringLiteral("autoExposure")).toBool();
    const qint64 nExposure = pSettings->value(QStringLiteral("exposureValue")).toLongLong();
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
    setEnabled(bEnabled);
    d->mnFeatureFlags = nFlags;
    d->setROI(cRoi);
    if (nFlags & 1u) {
        d->mnPacketSize = nPacket;
        if (isSessionOpen())
            SetFeature(QStringLiteral("PacketSize"), nPacket);
    }
    if (nFlags & 8u) {
        SetFeature(QStringLiteral("CameraAttributes::AnalogControl::GainAuto"), bAutoGain ? 2u : 0u);
        if (!bAutoGain && dGain > 0.0)
            SetFeature(QStringLiteral("CameraAttributes::AnalogControl::Gain"), dGain);
        SetFeature(QStringLiteral("CameraAttributes::AcquisitionControl::ExposureAuto"), bAutoExposure ? 2u : 0u);
        if (!bAutoExposure && nExposure > 0)
            SetFeature(QStringLiteral("CameraAttributes::AcquisitionControl::ExposureTime"), double(nExposure));
    }
    d->mbFlipX = bFlipX;
    if (d->mpWorker) {
        d->stopAcquire();
        SetFeature(QStringLiteral("CameraAttributes::ImageFormatControl::ReverseX"), bFlipX);
        d->startAcquire();
    }
    d->mbFlipY = bFlipY;
    d->setImageDir(cImageDir);
    d->mcExposureCmd = cExposureCmd;
    d->mnFrameRate = nFrameRate;
    mnStallTimeoutMs = nStall;
    // A camera without one of these features must not show as failed.
    if (d->mnLastStatus.load() == tnImaqdx::eNotSupported)
        d->mnLastStatus = 0;
}

void tcCamInterface::saveSettings(tpSettings apSettings)
{
    tpSettings pSettings = settingsOrShared(apSettings);
    QVariant cGainAuto(0u), cGain(0.0), cExposureAuto(0u);
    if (GetFeature(QStringLiteral("CameraAttributes::AnalogControl::GainAuto"), cGainAuto) != 0)
        cGainAuto = 0u;
    if (GetFeature(QStringLiteral("CameraAttributes::AnalogControl::Gain"), cGain) != 0)
        cGain = 0.0;
    if (GetFeature(QStringLiteral("CameraAttributes::AcquisitionControl::ExposureAuto"), cExposureAuto) != 0)
        cExposureAuto = 0u;
    pSettings->beginGroup(QLatin1String(cpGroup));
    pSettings->setValue(QStringLiteral("autoGain"), cGainAuto.toUInt() == 2);
    pSettings->setValue(QStringLiteral("gainValue"), cGain.toDouble());
    pSettings->setValue(QStringLiteral("autoExposure"), cExposureAuto.toUInt() == 2);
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
        d->disconnect();
        emit connected(false, mode());
    }
}

tcIndicator::teStatus tcCamInterface::getPeriodicStatus()
{
    if (!isEnabled())
        return tcIndicator::Disabled;
    if (!isSessionOpen())
        return tcIndicator::Offline;
    const int nStatus = d->mnLastStatus.load();
    if (nStatus != 0 && nStatus != tnImaqdx::eCameraRemoved)
        return tcIndicator::Error;
    if (nStatus == 0) {
        const qint64 nNow = QDateTime::currentMSecsSinceEpoch();
        const qint64 nElapsed = nNow - mnLastFrameMs.load();
        if (nElapsed < mnStallTimeoutMs)
            return tcIndicator::Connected;
        emit error(QStringLiteral("Timeout - last frame was %1ms ago").arg(nElapsed));
        mnLastFrameMs = nNow;
    }
    d->disconnect();
    emit connected(false, mode());
    qInfo() << "scheduling re-connect...";
    scheduleReconnect(100);
    return tcIndicator::Error;
}

int tcCamInterface::connectCamera(const QString &arSerial)
{
    d->stopAcquire();
    d->disconnect();
    emit connected(false, mode());
    if (arSerial.isEmpty() && d->mcSerial.isEmpty())
        return -1;
    if (!arSerial.isEmpty())
        d->mcSerial = arSerial;
    emit debug(QStringLiteral("Connecting to SN %1").arg(d->mcSerial));
    connectInternal();
    return isSessionOpen() ? 0 : -1;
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
    if (isSessionOpen() || !mbEnabled || d->meMode.load() == ePlayback)
        return;
    emit status(tcIndicator::Initializing, QStringLiteral("Connecting to camera GUID %1").arg(d->mcSerial));
    // Where the camera library finds its cameras, as the settings say now.
    const QString cService =
        tcSettings::getSettings()->groupValue(QLatin1String(cpGroup), QStringLiteral("serviceAddress")).toString();
    if (!cService.isEmpty())
        tnImaqdx::setServiceAddress(cService);
    d->initCamera();
    if (d->open() != 0) {
        d->disconnect();
        emit connected(false, mode());
        emit status(tcIndicator::Offline, QStringLiteral("Disconnected"));
        if (mbEnabled) {
            qInfo() << "scheduling re-connect...";
            scheduleReconnect(1000);
        }
        return;
    }
    loadSettings(tpSettings());
    emit status(tcIndicator::Connected, QStringLiteral("Connected to camera GUID %1").arg(d->mcSerial));
    tpSettings pSettings = tcSettings::getSettings();
    setExposure(pSettings->groupValue(QLatin1String(cpGroup), QStringLiteral("exposureValue")).toLongLong());
    // Stall detection counts from the connection, not from the last frame of an earlier session.
    mnLastFrameMs = QDateTime::currentMSecsSinceEpoch();
    emit connected(true, mode());
}

int tcCamInterface::disconnectCamera()
{
    const int nStatus = d->disconnect();
    emit connected(false, mode());
    return nStatus;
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

const tnImaqdx::tsImage *tcCamInterface::holdImageBuffer()
{
    return d->mpWorker ? d->mpWorker->holdImage() : nullptr;
}

void tcCamInterface::releaseImageBuffer()
{
    if (d->mpWorker)
        d->mpWorker->releaseImage();
}

int tcCamInterface::GetFeature(const QString &arName, QVariant &arValue)
{
    return d->GetFeature(arName, arValue);
}

int tcCamInterface::GetFeatureIncrement(const QString &arName, QVariant &arValue)
{
    return d->GetFeatureIncrement(arName, arValue);
}

int tcCamInterface::GetFeatureMax(const QString &arName, QVariant &arValue)
{
    return d->GetFeatureMax(arName, arValue);
}

int tcCamInterface::GetFeatureMin(const QString &arName, QVariant &arValue)
{
    return d->GetFeatureMin(arName, arValue);
}

int tcCamInterface::SetFeature(const QString &arName, const QVariant &arValue)
{
    return d->SetFeature(arName, arValue);
}

void tcCamInterface::setExposure(qint64 anValue)
{
    SetFeature(d->mcExposureCmd, qlonglong(anValue));
}

qint64 tcCamInterface::getExposure()
{
    QVariant cValue(qlonglong(0));
    if (GetFeature(d->mcExposureCmd, cValue) != 0)
        return 0;
    return cValue.toLongLong();
}

void tcCamInterface::setFlipX(bool abFlip)
{
    d->mbFlipX = abFlip;
    if (d->mpWorker) {
        d->stopAcquire();
        SetFeature(QStringLiteral("CameraAttributes::ImageFormatControl::ReverseX"), abFlip);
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
    return d->getROI();
}

QRect tcCamInterface::setROI(const QRect &arRoi)
{
    return d->setROI(arRoi);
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
    const QVector<tnImaqdx::tsCameraInformation> cCameras = d->enumerateCameras();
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
    quint32 nCount = 0;
    int nStatus = tnImaqdx::enumerateAttributes(nSession, nullptr, &nCount, pRoot, tnImaqdx::eAdvanced);
    std::vector<tnImaqdx::tsAttributeInformation> cRecords;
    if (nStatus == 0) {
        // The count comes from the camera: bounded before it sizes the array.
        cRecords.resize(std::min<quint32>(nCount, 65536u));
        nCount = quint32(cRecords.size());
        nStatus = tnImaqdx::enumerateAttributes(nSession, cRecords.data(), &nCount, pRoot, tnImaqdx::eAdvanced);
        cRecords.resize(std::min<size_t>(nCount, cRecords.size()));
    }
    d->mnLastStatus = nStatus;
    if (nStatus != 0) {
        qWarning() << "tcCamInterface::showControls" << errorText(nStatus);
        return;
    }
    // A window of its own; with a parent, owned by it and gone with it.
    auto *pControls = new tcCameraControls(this, apParent);
    pControls->setWindowFlags(Qt::Window);
    pControls->setAttributes(std::move(cRecords), nSession, QLatin1String(pRoot), tnImaqdx::eAdvanced);
    pControls->setWindowTitle(tr("%1 Camera Settings...").arg(d->debugName()));
    pControls->setAttribute(Qt::WA_DeleteOnClose);
    pControls->show();
    pControls->raise();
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
    emit status(tcIndicator::Error, arMsg);
    emit error(arMsg);
}

void tcCamInterface::threadInfo(QString arMsg)
{
    emit debug(arMsg);
}
