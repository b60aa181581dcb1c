#include "camera/tcCameraData.h"

#include <QThread>
#include <QTimer>

#include <cstring>

#include "camera/tcCameraThread.h"
#include "camera/tcIMAQThread.h"
#include "camera/tcSimCamThread.h"
#include "core/tcSettings.h"

namespace
{
enum teWhich { eValue, eIncrement, eMaximum, eMinimum };
const char *const caWhichNames[] = {"tcCameraData::GetFeature", "tcCameraData::GetFeatureIncrement",
                                    "tcCameraData::GetFeatureMax", "tcCameraData::GetFeatureMin"};
} // namespace

QMutex &frameQueueMutex()
{
    static QMutex scMutex;
    return scMutex;
}

tcCameraData::tcCameraData(tcCamInterface *apInterface) : tcDebugSource("CamData"), mpInterface(apInterface) {}

tcCameraData::~tcCameraData()
{
    if (mpWorker) {
        mpWorker->stop();
        delete mpWorker.data(); // its thread is stopped by the interface before we go
    }
    disconnect();
}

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
    cList.resize(int(qMin<quint32>(nCount, quint32(cList.size()))));
    return cList;
}

int tcCameraData::open()
{
    if (meMode == tcCamInterface::ePlayback)
        return -1;
    disconnect();
    if (mcSerial.isEmpty())
        return -1;
    const QString cName = mcSerial.startsWith(QLatin1String("cam")) ? mcSerial : QStringLiteral("UUID:%1").arg(mcSerial);
    tnImaqdx::tSession nSession = 0;
    const int nStatus = tnImaqdx::openCamera(cName.toLocal8Bit().constData(), tnImaqdx::eController, &nSession);
    mnLastStatus = nStatus;
    if (nStatus != 0) {
        qWarning().noquote() << QStringLiteral("Unable to open camera \"%1\": 0x%2 (%3)")
                                    .arg(cName)
                                    .arg(quint32(nStatus), 8, 16, QLatin1Char('0'))
                                    .arg(errorText(nStatus));
        return nStatus;
    }
    mnSessionId = nSession;
    const QVector<tnImaqdx::tsCameraInformation> cCameras = enumerateCameras();
    mnLastStatus = nStatus;
    for (const tnImaqdx::tsCameraInformation &rInfo : cCameras) {
        if (cameraId(rInfo).compare(mcSerial, Qt::CaseInsensitive) == 0) {
            msCamera = rInfo;
            break;
        }
    }
    int nResult = 0;
    if (mnFeatureFlags & 1u) {
        const int nPacket = SetFeature(QStringLiteral("PacketSize"), mnPacketSize);
        if (nPacket != 0) {
            qWarning().noquote() << QStringLiteral("Set packet size to %1").arg(mnPacketSize) << errorText(nPacket);
            nResult = nPacket;
        }
    }
    return nResult;
}

int tcCameraData::disconnect()
{
    const quint32 nSession = mnSessionId.exchange(0);
    if (!nSession)
        return 0;
    const int nStatus = tnImaqdx::closeCamera(nSession);
    mnLastStatus = nStatus;
    return nStatus;
}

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

int tcCameraData::getFeatureOf(int anWhich, const QString &arName, QVariant &arValue)
{
    const quint32 nSession = mnSessionId.load();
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
            acBuffer[sizeof acBuffer - 1] = '\0';
            arValue = QVariant(QString::fromUtf8(acBuffer));
            break;
        default:
            nStatus = tnImaqdx::eInvalidAttributeType;
            break;
        }
    }
    if (nStatus != 0)
        qWarning().noquote() << caWhichNames[anWhich] << arName << arValue.toString() << errorText(nStatus);
    mnLastStatus = nStatus;
    return nStatus;
}

int tcCameraData::SetFeature(const QString &arName, const QVariant &arValue)
{
    const quint32 nSession = mnSessionId.load();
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
        const quint32 nValue = arValue.toBool() ? 1u : 0u;
        nStatus = tnImaqdx::setAttribute(nSession, cName.constData(), tnImaqdx::eBool, &nValue);
        break;
    }
    default: {
        bool bInteger = false;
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

QRect tcCameraData::getROI()
{
    QVariant cWidth(0u), cHeight(0u), cX(0u), cY(0u);
    if (GetFeature(QStringLiteral("Width"), cWidth) != 0 || GetFeature(QStringLiteral("Height"), cHeight) != 0
        || GetFeature(QStringLiteral("OffsetX"), cX) != 0 || GetFeature(QStringLiteral("OffsetY"), cY) != 0)
        return mcRoi;
    return QRect(cX.toInt(), cY.toInt(), cWidth.toInt(), cHeight.toInt());
}

QRect tcCameraData::setROI(const QRect &arRoi)
{
    if (!mnSessionId.load() || !(mnFeatureFlags & 2u))
        return QRect();
    const bool bHadWorker = !mpWorker.isNull();
    if (bHadWorker)
        stopAcquire();
    SetFeature(QStringLiteral("OffsetX"), 0u);
    SetFeature(QStringLiteral("OffsetY"), 0u);
    auto increment = [this](const char *apName) {
        QVariant cValue(0u);
        if (GetFeatureIncrement(QLatin1String(apName), cValue) != 0 || cValue.toUInt() == 0) {
            qWarning().noquote() << QStringLiteral("Unable to read the increment of %1, using 4").arg(QLatin1String(apName));
            return 4u;
        }
        return cValue.toUInt();
    };
    const quint32 nIncX = increment("OffsetX"), nIncY = increment("OffsetY");
    const quint32 nIncW = increment("Width"), nIncH = increment("Height");
    auto aligned = [](int anValue, quint32 anIncrement) {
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
    if (bHadWorker)
        startAcquire();
    return getROI();
}

bool tcCameraData::startAcquire()
{
    const int eMode = meMode.load();
    if (eMode == tcCamInterface::eLive && !mnSessionId.load()) {
        qWarning() << "startAcquire called when camera not connected!";
        return false;
    }
    if (mpWorker && mpWorker->objectName() == QLatin1String("tcSimCamThread"))
        return true;
    if (mpWorker && (mpWorker->cameraThreadKey() != mnCameraThreadKey || int(mpWorker->cameraMode()) != eMode)) {
        DBGLINE(1) << "Deleting worker key/mode change";
        mpWorker->stop();
        mpWorker->deleteLater();
        mpWorker = nullptr;
    }
    mcRoi = getROI();
    if (eMode == tcCamInterface::eLive || eMode == tcCamInterface::eRecord) {
        tpSettings pSettings = tcSettings::getSettings();
        mnFrameRate = pSettings->groupValue(QStringLiteral("camera"), QStringLiteral("frameRateFPS")).toLongLong();
        const qint64 nFps = mnFrameRate.load();
        if (nFps != 0) {
            if (SetFeature(QStringLiteral("CameraAttributes::AcquisitionTrigger::AcquisitionFrameRateAbs"), double(nFps)) != 0)
                qWarning().noquote() << QStringLiteral("Unable to set AcquisitionFrameRateAbs = %1").arg(nFps);
            if (SetFeature(QStringLiteral("CameraAttributes::AcquisitionTrigger::AcquisitionFrameRateEnable"), true) != 0)
                qWarning() << "Unable to set AcquisitionFrameRateEnable";
        } else if (SetFeature(QStringLiteral("CameraAttributes::AcquisitionTrigger::AcquisitionFrameRateEnable"), false) != 0) {
            qWarning() << "Unable to clear AcquisitionFrameRateEnable";
        }
        const quint32 nBuffers = mnContinuous ? quint32(mnBufferCount) : 1u;
        int nStatus = tnImaqdx::configureAcquisition(mnSessionId.load(), mnContinuous != 0, nBuffers);
        mnLastStatus = nStatus;
        if (!checkStatus(nStatus, QStringLiteral("Unable to configure camera acquire")))
            return false;
        nStatus = tnImaqdx::startAcquisition(mnSessionId.load());
        mnLastStatus = nStatus;
        if (!checkStatus(nStatus, QStringLiteral("Unable to start camera acquire")))
            return false;
        if (!mpWorker)
            mpWorker = new tcIMAQThread(this);
    } else if (eMode == tcCamInterface::ePlayback && !mpWorker) {
        mpWorker = new tcSimCamThread(this);
    }
    if (!mpWorker)
        return false;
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

bool tcCameraData::stopAcquire()
{
    if (mpWorker) {
        mpWorker->stop();
        mpWorker->deleteLater();
        mpWorker = nullptr;
    }
    const quint32 nSession = mnSessionId.load();
    if (meMode.load() == tcCamInterface::ePlayback || !nSession)
        return true;
    const int nStatus = tnImaqdx::unconfigureAcquisition(nSession);
    mnLastStatus = nStatus;
    return checkStatus(nStatus, QStringLiteral("IMAQdxUnconfigureAcquisition"));
}
