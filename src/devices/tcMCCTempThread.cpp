/*
 * Passes start and stop on to the temperature data source and repeats its signals directly on the
 * thread that emits them.
 */
#include "devices/tcMCCTempThread.h"

#include "devices/tcMccDevData.h"

tcMCCTempThread::tcMCCTempThread(tcMccDevData *apData) : QObject(nullptr), tcDebugSource("MCCTempThread"), mpData(apData)
{
    // Emitted on the worker thread by the loop; repeated at once.
    connect(mpData, &tcTempMonitorData::connected, this, &tcMCCTempThread::connected, Qt::DirectConnection);
    connect(mpData, &tcTempMonitorData::tempData, this, &tcMCCTempThread::tempData, Qt::DirectConnection);
    connect(mpData, &tcTempMonitorData::error, this, &tcMCCTempThread::error, Qt::DirectConnection);
}

tcMCCTempThread::~tcMCCTempThread()
{
    // The data source must still exist here. The loop is told to end but not awaited.
    mpData->setRunFlag(false);
}

void tcMCCTempThread::start()
{
    mpData->start();
}

void tcMCCTempThread::stop()
{
    mpData->stop();
}
