#include "devices/tcZARConnector.h"

#include "devices/tcZARInterface.h"
#include "platform/gauge/tnBristol.h"

#include <QDebug>

tcZARConnector::tcZARConnector(tcZARInterface *apInterface, const QString &arAddress, quint16 anPort)
    : mpInterface(apInterface), mcAddress(arAddress), mnPort(anPort)
{
    setAutoDelete(true);
    {
        QMutexLocker cLock(&mpInterface->mcConnectorMutex);
        ++mpInterface->mnConnectorsAlive;
    }
}

tcZARConnector::~tcZARConnector()
{
    mpInterface->connectorDone(this);
}

void tcZARConnector::run()
{
    tnBristol::CLHandle pHandle = mpInterface->mpHandle;
    int nResult = tnBristol::ceBadHandle;
    if (pHandle) {
        const QByteArray cAddress = mcAddress.toLatin1();
        nResult = tnBristol::CLOpenTCPDevice(pHandle, cAddress.constData(), mnPort);
        if (nResult == 0)
            tnBristol::CLReqCfgCommunications(pHandle);
    }
    tcZARConnector *pSelf = this;
    mpInterface->mpConnector.compare_exchange_strong(pSelf, nullptr);
    // One line per attempt: a gauge that stays away is tried again several times a second.
    qDebug() << "tcZARConnector::run" << mcAddress << "rv=" << nResult;
    // After the connector is no longer in flight, so that the one who tries again can start the next one.
    if (nResult != 0 && pHandle)
        emit mpInterface->connectFailed(tcZARInterface::tr("ZAR %1:%2 not reachable").arg(mcAddress).arg(mnPort));
}
