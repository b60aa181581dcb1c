#include "devices/tcMccDevData.h"

#include "devices/tcTempMonitor.h"
#include "platform/daq/tnDaq.h"

#include <QMutexLocker>

namespace
{
// Pause after a failed reading: the board is read again soon, so that the end of a fault is seen at once.
const int cnRetryMs = 200;
}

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
    if (nError != tnDaq::eNoErrors) {
        qWarning().noquote() << QStringLiteral("Unable to get  MCC Temp temperature scale : %1").arg(errorText(nError));
        // A board that is not there (or not reachable) is not ready: the loop keeps trying.
        if (nError == tnDaq::eBadBoard || nError == tnDaq::eNoResponse)
            return nError;
    } else if (nScale != tnDaq::ceCelsius) {
        qWarning() << "MCC Temp temperature scale is NOT set to Celcius... please correct!";
    }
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
    while (isRunning()) {
        const int nResult = checkConfig();
        emit connected(nResult == 0);
        if (nResult == 0)
            break;
        qWarning() << "tcMccDevData::run" << "Unable to connect to MCC unit id " << boardNumber();
        pause(pollingInterval());
    }
    if (isRunning()) {
        DBGLINE(1) << "MCC connected, starting polling loop " << pollingInterval() << "ms";
        QList<int> cActive;
        {
            QMutexLocker cLock(&mpMonitor->sensorMutex());
            cActive = mcActiveChannels;
        }
        float aValues[8];
        while (isRunning()) {
            const int nBoard = boardNumber();
            const int nResult = tnDaq::tInScan(nBoard, 0, 7, tnDaq::ceCelsius, aValues, tnDaq::ceWaitForNewData);
            DBGLINE(1) << nBoard << "stat =" << nResult;
            if (nResult != tnDaq::eNoErrors) {
                emit error(QStringLiteral("Error %1 (%2) reading temperatures").arg(nResult).arg(errorText(nResult)));
            } else {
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
            }
            pause(nResult == tnDaq::eNoErrors ? pollingInterval() : qMin(pollingInterval(), cnRetryMs));
        }
    }
    DBGLINE(1) << "exiting...";
}
