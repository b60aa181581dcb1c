#include "devices/tcMccDevData.h"

#include "devices/tcFaultHold.h"
#include "devices/tcTempMonitor.h"
#include "platform/daq/tnDaq.h"

#include <QMutexLocker>

namespace
{
// Pause after a failure: the board is asked again soon, so that the end of a short fault is seen at once;
// while the same fault goes on the pause doubles up to the last, so that a board that keeps failing is not
// asked five times a second.
const int cnFirstRetryMs = 200;
const int cnLastRetryMs = 3200;
} // namespace

tcMccDevData::tcMccDevData(tcTempMonitor *apMonitor) : tcTempMonitorData("MCCDev", apMonitor)
{
    float rRevision = 6.51f;
    tnDaq::declareRevision(&rRevision);
}

tcMccDevData::~tcMccDevData()
{
    // A loop still running ends at the cleared flag and is awaited before this object goes.
    setRunFlag(false);
    waitForLoopEnd();
}

bool tcMccDevData::setBoardAddress(int anBoard, const QString &arAddress)
{
    return tnDaq::setBoardAddress(anBoard, arAddress);
}

QString tcMccDevData::errorText(int anError)
{
    char aText[tnDaq::ceErrTextLength];
    tnDaq::getErrMsg(anError, aText);
    return QString::fromLatin1(aText);
}

int tcMccDevData::checkConfig()
{
    if (!isEnabled())
        return -1;
    int nScale = 0;
    const int nError = tnDaq::getConfig(tnDaq::ceBoardInfo, boardNumber(), 0, tnDaq::ceTempScaleItem, &nScale);
    // A board that is not there, cannot be reached or whose answer cannot be read has not answered: not ready
    // (the loop keeps trying and tells why).
    if (nError == tnDaq::eBadBoard || nError == tnDaq::eNoResponse || nError == tnDaq::eBadReply)
        return nError;
    if (nError != tnDaq::eNoErrors)
        qWarning().noquote() << QStringLiteral("Unable to get  MCC Temp temperature scale : %1").arg(errorText(nError));
    else if (nScale != tnDaq::ceCelsius)
        qWarning() << "MCC Temp temperature scale is NOT set to Celcius... please correct!";
    return 0;
}

QString tcMccDevData::boardInfo()
{
    QString cText;
    char aText[tnDaq::ceBoardNameLength];
    const int nName = tnDaq::getBoardName(boardNumber(), aText);
    if (nName == tnDaq::eNoErrors)
        cText += tr("MCC board %1<br>").arg(QString::fromLatin1(aText).toHtmlEscaped());
    // A board that did not answer its name is not asked twice more (the caller may be the GUI thread).
    if (nName == tnDaq::eNoResponse || nName == tnDaq::eBadBoard)
        return cText;
    int nLength = tnDaq::ceBoardNameLength;
    if (tnDaq::getConfigString(tnDaq::ceBoardInfo, boardNumber(), 0, tnDaq::ceMacAddressItem, aText, &nLength)
        == tnDaq::eNoErrors)
        cText += QStringLiteral("MAC: %1<br>").arg(QString::fromLatin1(aText).toHtmlEscaped());
    nLength = tnDaq::ceBoardNameLength;
    if (tnDaq::getConfigString(tnDaq::ceBoardInfo, boardNumber(), 0, tnDaq::ceFirmwareItem, aText, &nLength)
        == tnDaq::eNoErrors)
        cText += QStringLiteral("F/W: %1<br>").arg(QString::fromLatin1(aText).toHtmlEscaped());
    return cText;
}

void tcMccDevData::start()
{
    run();
}

void tcMccDevData::stop()
{
    setRunFlag(false);
}

void tcMccDevData::run()
{
    const QMutexLocker cLoop(&mcLoopMutex);
    // The operator is told of a fault when it begins or changes, not at every attempt; the attempts come less
    // often while it lasts, and a fault back soon after its last end stays shown until the board stays sound.
    tcFaultHold cHold(cnFirstRetryMs, cnLastRetryMs);
    bool bReady = false;     // the board answered its check in this run
    bool bConnected = false; // as last reported
    auto failed = [&](const QString &arReason, bool abReading) {
        if (cHold.fault(arReason)) {
            if (abReading) {
                emit error(arReason);
            } else {
                qWarning().noquote() << QStringLiteral("Unable to connect to MCC unit id %1: %2").arg(boardNumber()).arg(arReason);
                emit connected(false, arReason);
            }
        }
        bConnected = false;
        pause(cHold.nextRetryMs());
    };
    auto answered = [&] {
        const bool bWasFaulted = cHold.isFaulted();
        if (!cHold.sound() || bConnected)
            return;
        if (bWasFaulted)
            qInfo().noquote() << QStringLiteral("MCC unit id %1 answers again").arg(boardNumber());
        bConnected = true;
        emit connected(true, QString());
    };

    QList<int> cActive;
    float aValues[8];
    while (isRunning()) {
        if (!bReady) {
            const int nCheck = checkConfig();
            if (nCheck != 0) {
                failed(nCheck < 0 ? tr("disabled") : errorText(nCheck), false);
                continue;
            }
            bReady = true;
            DBGLINE(1) << "MCC connected, starting polling loop " << pollingInterval() << "ms";
            {
                QMutexLocker cLock(&mpMonitor->sensorMutex());
                cActive = mcActiveChannels;
            }
            answered();
            continue;
        }
        const int nBoard = boardNumber();
        const int nResult = tnDaq::tInScan(nBoard, 0, 7, tnDaq::ceCelsius, aValues, tnDaq::ceWaitForNewData);
        DBGLINE(1) << nBoard << "stat =" << nResult;
        if (nResult != tnDaq::eNoErrors) {
            failed(QStringLiteral("Error %1 (%2) reading temperatures").arg(nResult).arg(errorText(nResult)), true);
            continue;
        }
        answered();
        // Published even while a repeating fault still shows: the values themselves were read.
        tpTemperatureUpdate pUpdate(new tsTemperatureUpdate);
        pUpdate->mcTime = QDateTime::currentDateTime();
        for (int nChannel = 0; nChannel < 8; ++nChannel) {
            if (!cActive.contains(nChannel))
                continue;
            tsTempValue sValue;
            sValue.mnChannel = nChannel;
            const float rOffset = mpMonitor->channelOffset(nChannel, 0.0f);
            sValue.mrValue = aValues[nChannel] + rOffset;
            sValue.mcName = mpMonitor->channelName(nChannel);
            DBGLINE(2) << "CH:" << nChannel << aValues[nChannel] << "+" << rOffset << "=" << sValue.mrValue;
            pUpdate->mcValues.append(sValue);
        }
        emit tempData(pUpdate);
        pause(pollingInterval());
    }
    DBGLINE(1) << "exiting...";
}
