#include "devices/tcTempMonitor.h"

#include "devices/tcMCCTempThread.h"
#include "devices/tcMccDevData.h"

#include <QMutexLocker>

tcTempMonitor::tcTempMonitor(QObject *apParent) : QObject(apParent), tcDebugSource("Not Set")
{
    qRegisterMetaType<tpTemperatureUpdate>("tpTemperatureUpdate");
    mpData.reset(new tcMccDevData(this));
}

tcTempMonitor::~tcTempMonitor()
{
    // The loop, its worker and the thread end before the data source they read.
    stop();
    mpData.reset();
}

void tcTempMonitor::loadSettings(tpSettings apSettings)
{
    if (!apSettings)
        apSettings = tcSettings::getSettings();
    const bool bWasEnabled = isEnabled();
    const int nWasUnit = unitNum();

    apSettings->beginGroup(QStringLiteral("csTempRec"));
    const int nUnit = apSettings->value(QStringLiteral("unitNum")).toInt();
    const bool bEnabled = apSettings->value(QStringLiteral("enabled")).toBool();
    // Where the board layer reaches this board (the board library's own configuration).
    tcMccDevData::setBoardAddress(nUnit, apSettings->value(QStringLiteral("boardAddress")).toString());

    QVector<tsSensorConfig> cSensors;
    // A settings file cannot have more sensors than channels worth reading; bound the array.
    const int nCount = qBound(0, apSettings->beginReadArray(QStringLiteral("sensor")), 64);
    cSensors.resize(nCount);
    for (int n = 0; n < nCount; ++n) {
        apSettings->setArrayIndex(n);
        cSensors[n].mnChannel = apSettings->value(QStringLiteral("channel")).toInt();
        cSensors[n].mcLabel = apSettings->value(QStringLiteral("label")).toString();
        cSensors[n].mrOffset = apSettings->value(QStringLiteral("offset")).toFloat();
    }
    apSettings->endArray();
    apSettings->endGroup();

    {
        QMutexLocker cLock(&mcSensorMutex);
        mpData->mcSensors = cSensors;
    }
    mpData->setBoardNumber(nUnit);
    mpData->setEnabled(bEnabled);
    if (bEnabled != bWasEnabled || nUnit != nWasUnit)
        stop();
    if (bEnabled)
        start(QString(), 1);
}

int tcTempMonitor::start(const QString &, int)
{
    if (!mpData)
        return 1;
    stop();

    mpWorker.reset(new tcMCCTempThread(mpData.get()));
    tcMCCTempThread *pWorker = mpWorker.get();
    // Emitted on the loop's thread: queued to this one.
    connect(pWorker, &tcMCCTempThread::connected, this, &tcTempMonitor::connected, Qt::QueuedConnection);
    connect(pWorker, &tcMCCTempThread::tempData, this, &tcTempMonitor::tempData, Qt::QueuedConnection);
    connect(pWorker, &tcMCCTempThread::error, this, &tcTempMonitor::error, Qt::QueuedConnection);

    DBGLINE(1) << "Starting Temp Monitor thread...";
    // Armed before the thread starts, so that a stop coming before the loop begins is never undone.
    mpData->setRunFlag(true);
    mpWorkerThread.reset(QThread::create([pWorker] { pWorker->start(); }));
    mpWorkerThread->setObjectName(QStringLiteral("TempMonitor"));
    mpWorkerThread->start(QThread::InheritPriority);
    return 0;
}

int tcTempMonitor::stop()
{
    if (mpWorkerThread) {
        // The flag ends the loop and cuts its pause short, so this waits at most for a board call in progress
        // (bounded by the board layer's time-out). The thread is joined whatever it reports (it says it is not
        // running while it finishes), then the loop's own end is awaited (which a ThreadSanitizer build sees, as it
        // does not see the join) and the thread and worker deleted here: only then may a restart make new ones
        // or the destructor free the data source.
        mpData->setRunFlag(false);
        mpWorkerThread->wait();
        mpData->waitForLoopEnd();
        mpWorkerThread.reset();
        mpWorker.reset();
    }
    emit connected(false, QString());
    return 0;
}

bool tcTempMonitor::isEnabled() const
{
    return mpData && mpData->isEnabled();
}

void tcTempMonitor::setEnabled(bool abEnabled)
{
    if (mpData)
        mpData->setEnabled(abEnabled);
}

int tcTempMonitor::unitNum() const
{
    return mpData ? mpData->boardNumber() : 0;
}

void tcTempMonitor::setUnitNum(int anUnit)
{
    if (mpData)
        mpData->setBoardNumber(anUnit);
}

void tcTempMonitor::setActiveChannels(const QList<int> &arChannels)
{
    QMutexLocker cLock(&mcSensorMutex);
    mpData->mcActiveChannels = arChannels;
}

QList<int> tcTempMonitor::activeChannels() const
{
    QMutexLocker cLock(&mcSensorMutex);
    return mpData->mcActiveChannels;
}

QString tcTempMonitor::channelName(int anChannel) const
{
    QMutexLocker cLock(&mcSensorMutex);
    for (const tsSensorConfig &rSensor : mpData->mcSensors)
        if (rSensor.mnChannel == anChannel)
            return rSensor.mcLabel;
    return QStringLiteral("CH: %1").arg(anChannel + 1);
}

float tcTempMonitor::channelOffset(int anChannel, float arDefault) const
{
    QMutexLocker cLock(&mcSensorMutex);
    for (const tsSensorConfig &rSensor : mpData->mcSensors)
        if (rSensor.mnChannel == anChannel)
            return rSensor.mrOffset;
    return arDefault;
}

QString tcTempMonitor::boardInfo() const
{
    return mpData ? mpData->boardInfo() : QString();
}

void tcTempMonitor::setPollingInterval(int anMs)
{
    if (mpData)
        mpData->setPollingInterval(anMs);
}
