/*
 * Sets the default mapping, X on axis 1 and Y on axis 2, and guards the port list with a mutex,
 * returning copies so that no caller reads it unlocked.
 */
#include "stage/tcXYCtrlData.h"

#include <QMutexLocker>

tcXYCtrlData::tcXYCtrlData()
{
    mcAxis[0].mnAxis = 1;
    mcAxis[0].mnCtlrIndex = 0;
    mcAxis[1].mnAxis = 2;
    mcAxis[1].mnCtlrIndex = 1;
    mpX = &mcAxis[0];
    mpY = &mcAxis[1];
}

QStringList tcXYCtrlData::ports() const
{
    QMutexLocker cLock(&mcPortLock);
    return mcPorts;
}

QString tcXYCtrlData::port(int anIndex) const
{
    QMutexLocker cLock(&mcPortLock);
    return anIndex >= 0 && anIndex < mcPorts.size() ? mcPorts.at(anIndex) : QString();
}

void tcXYCtrlData::setPorts(const QStringList &arPorts)
{
    QMutexLocker cLock(&mcPortLock);
    mcPorts = arPorts;
}
