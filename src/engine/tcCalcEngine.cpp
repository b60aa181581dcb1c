/*
 * Turns gauge scans into measurement records and hands them to a measurement controller, whose
 * results and requests it sends on as its own signals. A scan enters through onNewZarData, is
 * stamped with a sequence number, the temperatures and the last position, and goes to the active
 * controller; computed results come back through onComputeDone. start() reloads the settings,
 * restarts the numbering and opens the log if logging is on. The log path survives from one trend
 * run to the next, while cancel() or the end of a normal measurement drops it.
 */
#include "engine/tcCalcEngine.h"

#include <QDir>
#include <QFile>
#include <QMetaType>
#include <QTextStream>

#include "core/tcSettings.h"
#include "core/tnPathCheck.h"
#include "core/tnSystem.h"
#include "engine/tcMeasurementController.h"
#include "engine/tcMeasurementStep.h"
#include "engine/tcQelController.h"
#include "engine/tcSpotController.h"
#include "vision/tcImageDecorator.h"
#include "vision/tcImageFrame.h"

namespace
{
const char *const cpLogRule = "######################################################";
}

tcCalcEngine::tcCalcEngine(QObject *apParent) : QObject(apParent), tcDebugSource("CalcEngine")
{
    setDebugId(QStringLiteral("calcengine"));
    // onComputeDone is connected as queued, and Qt must know the argument type by name to store it
    // for later delivery.
    qRegisterMetaType<tpMeasurement>("tpMeasurement");
    qRegisterMetaType<tpMeasurementStep>("tpMeasurementStep");
    ZuzuvorIruRiv::registerDataZarMetaType();

    mpTrendController = new tcSpotController(this);
    mpIdleController = new tcMeasurementController(this, "Idle controller");
    mpLensController = new tcQelController(this);
    // Processing and lighting switches go to every controller in this list, not only to the active
    // one.
    mvControllers = {mpTrendController, mpIdleController, mpLensController};

    loadSettings(tcSettings::getSettings());

    for (tcMeasurementController *pController : qAsConst(mvControllers)) {
        connect(pController, &tcMeasurementController::moveToPosition, this, &tcCalcEngine::moveToPosition);
        connect(pController, &tcMeasurementController::newState, this, &tcCalcEngine::newState);
        // Queued, so a result is handled from the event loop after the emitting code has returned.
        connect(pController, &tcMeasurementController::computeDone, this, &tcCalcEngine::onComputeDone,
                Qt::QueuedConnection);
        connect(pController, &tcMeasurementController::errString, this, &tcCalcEngine::errString);
        connect(pController, &tcMeasurementController::measurementInfo, this, &tcCalcEngine::measurementInfo);
        connect(pController, &tcMeasurementController::peakError, this, &tcCalcEngine::peakError);
        connect(pController, &tcMeasurementController::abort, this, &tcCalcEngine::abort);
        connect(pController, &tcMeasurementController::requestingGuiNotification, this,
                &tcCalcEngine::requestingGuiNotification);
        connect(pController, &tcMeasurementController::measurementDone, this, &tcCalcEngine::onMeasureComplete);
        connect(pController, &tcMeasurementController::requestMeasurementStart, this,
                &tcCalcEngine::requestMeasurementStart);
    }
    // Connected after the loop: Qt calls slots in the order of their connection, so within one
    // thread onMeasureComplete has run before QELMeasurementComplete goes out.
    connect(mpLensController, &tcMeasurementController::measurementDone, this, &tcCalcEngine::QELMeasurementComplete);
    connect(mpLensController, &tcQelController::infoText, this, &tcCalcEngine::infoText);
    connect(mpLensController, &tcQelController::statsText, this, &tcCalcEngine::statsText);
    connect(mpLensController, &tcQelController::diameterFitData, this, &tcCalcEngine::diameterFitData);
    connect(mpLensController, &tcQelController::trendMeasurement, this, &tcCalcEngine::trendMeasurement);
}

tcCalcEngine::~tcCalcEngine()
{
    closeLogFile();
}

void tcCalcEngine::loadSettings(const tpSettings &apSettings)
{
    if (apSettings) {
        // The group must be left again here, because start() goes on to read logAll from the same
        // settings object and would otherwise look for it inside the group.
        apSettings->beginGroup(QStringLiteral("zar"));
        mvGaugeThresholds = tnSystem::loadThresholdCurve(apSettings);
        apSettings->endGroup();
    } else {
        mvGaugeThresholds = tnSystem::loadThresholdCurve(tpSettings());
    }
    mvActiveThresholds = mvGaugeThresholds;
}

// A lens type's own threshold curve takes precedence; a null lens type, or one without thresholds,
// falls back to the gauge's curve.
void tcCalcEngine::setLensType(const tpLensType &apLensType)
{
    mpLensType = apLensType;
    const QVector<QPointF> vOwn = apLensType ? apLensType->getThresholds() : QVector<QPointF>();
    mvActiveThresholds = vOwn.isEmpty() ? mvGaugeThresholds : vOwn;
    if (mpLensController)
        mpLensController->setLensType(apLensType);
}

// Returns the lens type set before, null if there was none; the caller keeps it and hands it to
// endDiameterVerify.
tpLensType tcCalcEngine::doDiameterVerify()
{
    const tpLensType pBefore = mpLensType;
    mpDiameterVerifyLens = tpLensType(new tcLensType(QStringLiteral("Diameter Verify"), tcSettings::getSettings()));
    DBGLINE(1) << "lens type" << mpDiameterVerifyLens->toString();
    setLensType(mpDiameterVerifyLens);
    return pBefore;
}

// The former lens type comes back only while the verify lens is still the one set, so a lens type
// chosen in the meantime is kept.
void tcCalcEngine::endDiameterVerify(const tpLensType &apBefore)
{
    if (mpDiameterVerifyLens && mpLensType == mpDiameterVerifyLens)
        setLensType(apBefore);
    mpDiameterVerifyLens.reset();
}

// The position is also kept for onNewZarData, which stamps it on the records until the next call.
void tcCalcEngine::atPosition(const QPointF &arPosition)
{
    mcPosition = arPosition;
    if (tcMeasurementController *pActive = activeController())
        pActive->atPosition(arPosition);
}

// start(), isTrendMode() and other callers use the result unchecked, so at least one of the two
// controllers must exist.
tcMeasurementController *tcCalcEngine::activeController() const
{
    if (mpLensController)
        return mpLensController;
    return mpIdleController;
}

// A null scan, one from another channel or one without peaks makes no record and uses up no
// sequence number, but the controller's computeState() and the log check still run.
void tcCalcEngine::onNewZarData(tpDataZar apScan)
{
    tcMeasurementController *pActive = activeController();
    if (apScan && apScan->channel == mnGaugeChannel) {
        if (apScan->peakCount() == 0) {
            emit errString(tr("Scan %1 - data has no peaks").arg(apScan->scan_index));
        } else {
            tpMeasurement pRecord(new tcMeasurement(apScan, tcMeasurement::eNone));
            pRecord->mnSequence = mnSequence++;
            pRecord->mvTempValues = mcTemperatures;
            pRecord->mcPosition = mcPosition;
            // Done before addMeasurement, so the controller receives the record with the
            // thresholds already applied.
            pRecord->applyThresholds(mvActiveThresholds);
            DBGLINE(3) << "scan" << apScan->scan_index << "sequence" << pRecord->mnSequence << pRecord->mvActivePeaks;
            bool bBlockChanged = false;
            if (pActive && pActive->addMeasurement(pRecord, &bBlockChanged))
                emit calcComplete(pRecord);
            // In trend mode the raw record is not announced here; newMeasurement then comes only
            // from onComputeDone.
            if (!pActive || !pActive->isTrendMode())
                emit newMeasurement(pRecord);
        }
    }
    if (pActive)
        pActive->computeState();
    checkLogWrites();
}

bool tcCalcEngine::setImage(const QImage &arFrame)
{
    // A frame is the surest sign that the camera's images are back.
    if (mpLensController)
        mpLensController->setDeviceLost(tcQelController::eCameraDevice, false);
    // The frame is shared, not copied, and kept only when the lens controller takes it for a search (for the
    // frame to show once the search ends); with no lens to find nothing is taken.
    if (!mpLensController || !mpLensController->setImage(arFrame))
        return false;
    mcLastImage = arFrame;
    DBGLINE(2) << "tcCalcEngine::setImage"
               << "Image ptr" << static_cast<const void *>(mcLastImage.constBits());
    return true;
}

void tcCalcEngine::start(tcCalcEngine::teCalcMode aeMode)
{
    DBGLINE(1) << "tcCalcEngine::start";
    tpSettings pSettings = tcSettings::getSettings();
    loadSettings(pSettings);
    tcMeasurementController *pActive = activeController();
    pActive->setTrendMode(aeMode == eTrendMode);
    mcStartTime = QDateTime::currentDateTime();
    mnSequence = 0;
    pActive->start(mcStartTime);
    emit sig_measure_started(pActive->resultsWidget());
    if (pSettings->value(QStringLiteral("logAll")).toBool()) {
        // A path left from the last start is used again and its file is opened for appending,
        // which is how successive trend runs share one log.
        if (mcLogPath.isEmpty())
            mcLogPath = startLogPath();
        if (!mcLogPath.isEmpty())
            setLogFile(mcLogPath);
    }
    DBGLINE(1) << "tcCalcEngine::start";
}

// An empty result means no log, and start() goes on without one. For a work request A12 the folder
// is WR_A12, below logs in LogDir.
QString tcCalcEngine::startLogPath()
{
    const QString cBase = tcSettings::getSettings()->value(QStringLiteral("LogDir")).toString() +
                          QStringLiteral("/logs");
    // The work-request name comes from the operator: it names one folder and one file, nothing more.
    const QString cFolder = tnPathCheck::childPath(cBase, QStringLiteral("WR_") + mcWorkRequestName);
    const QString cPath = cFolder.isEmpty() ? QString() : tnPathCheck::childPath(cFolder, activeController()->logFileName());
    if (cPath.isEmpty()) {
        // Reset so that this failure is reported even if an earlier log failure already was.
        mbLogFailureReported = false;
        reportLogFailure(tr("Engine log not opened: the work request name \"%1\" cannot name a file")
                             .arg(mcWorkRequestName));
        return QString();
    }
    if (!QDir().mkpath(cFolder)) {
        mbLogFailureReported = false;
        reportLogFailure(tr("Engine log not opened: cannot create the folder %1").arg(cFolder));
        return QString();
    }
    return cPath;
}

void tcCalcEngine::cancel()
{
    if (tcMeasurementController *pActive = activeController())
        pActive->cancel();
    // Drops the path, not the file: an open log stays open until closeLogFile() runs, but the next
    // start builds a new path.
    mcLogPath.clear();
}

// Every non-null result goes out as newMeasurement; measurementComplete follows only for a final
// result outside trend mode.
void tcCalcEngine::onComputeDone(tpMeasurement apResult)
{
    if (!apResult)
        return;
    DBGLINE(1) << "tcCalcEngine::onComputeDone"
               << "block" << apResult->mnBlockId << apResult->mvOpdMap;
    emit newMeasurement(apResult);
    if (apResult->meType == tcMeasurement::eFinal && !isTrendMode())
        emit measurementComplete(apResult);
}

void tcCalcEngine::onMeasureComplete()
{
    if (!isTrendMode())
        mcLogPath.clear();
}

// Only the duration and the flags are used, and the flags go to the lens controller alone; the
// three values between them are ignored.
void tcCalcEngine::setTrendParameters(int anDuration, int, int, int, int anFlags)
{
    mpTrendController->setDuration(anDuration);
    if (mpLensController) {
        mpLensController->setDuration(anDuration);
        mpLensController->setFlags(anFlags);
    }
}

void tcCalcEngine::setProcessingEnabled(bool abEnabled)
{
    for (tcMeasurementController *pController : qAsConst(mvControllers))
        pController->setProcessingEnabled(abEnabled);
}

void tcCalcEngine::setLightingOn(int anOn)
{
    for (tcMeasurementController *pController : qAsConst(mvControllers))
        pController->setLightingOn(anOn);
}

// Meant to be called once for a frame, as each call makes another connection per controller. The
// frame is the connection's context, so Qt drops the connection when the frame is destroyed and
// the lambda cannot run with a dead pointer.
void tcCalcEngine::attachImageFrame(tcImageFrame *apFrame)
{
    if (!apFrame)
        return;
    for (tcMeasurementController *pController : qAsConst(mvControllers)) {
        pController->createImageDecorator(apFrame);
        if (tcImageDecorator *pDecorator = pController->imageDecorator())
            apFrame->addDecorator(pDecorator);
        connect(pController, &tcMeasurementController::imageProcessingComplete, apFrame,
                [this, apFrame]() { apFrame->setImage(mcLastImage, QString()); });
    }
}

QWidget *tcCalcEngine::resultsWidget() const
{
    return mpLensController ? mpLensController->resultsWidget() : nullptr;
}

int tcCalcEngine::progressPercent() const
{
    return activeController()->progressPercent();
}

QString tcCalcEngine::remainingText() const
{
    return activeController()->remainingText();
}

void tcCalcEngine::guiNotificationDone()
{
    activeController()->guiNotificationDone();
}

bool tcCalcEngine::isTrendMode() const
{
    return activeController()->isTrendMode();
}

void tcCalcEngine::closeLogFile()
{
    if (!mpLogFile)
        return;
    mpLogFile->close();
    // The object lives on until the event loop deletes it, so a pointer just taken from
    // logDevice() does not dangle within the current call, though its file is closed.
    mpLogFile->deleteLater();
    mpLogFile = nullptr;
}

// An empty path only closes the current log. Each call allows one new failure report, so a fault
// in the previous file does not hide one in the next.
void tcCalcEngine::setLogFile(const QString &arPath)
{
    closeLogFile();
    mbLogFailureReported = false;
    if (arPath.isEmpty())
        return;
    // Unbuffered: every record reaches the file when it is written, and a failed write shows at once.
    auto *pFile = new QFile(arPath, this);
    if (!pFile->open(QIODevice::ReadWrite | QIODevice::Append | QIODevice::Text | QIODevice::Unbuffered)) {
        reportLogFailure(QStringLiteral("tcCalcEngine::setLogFile %1 %2").arg(arPath, pFile->errorString()));
        delete pFile;
        return;
    }
    mpLogFile = pFile;
    QTextStream cStream(pFile);
    cStream << cpLogRule << "\n#\n# " << QDateTime::currentDateTime().toString(Qt::TextDate) << "\n#\n"
            << cpLogRule << "\n";
    // Flushed before checkLogWrites(), since a header still in the stream's buffer has not been
    // written and could show no error.
    cStream.flush();
    DBGLINE(1) << "tcCalcEngine::setLogFile" << arPath;
    checkLogWrites();
}

QIODevice *tcCalcEngine::logDevice() const
{
    return mpLogFile.data();
}

// Does nothing without an open log or with a null record. The write is not checked here;
// checkLogWrites() looks at the file's error state with the next scan.
void tcCalcEngine::appendToLog(const QString &arCaption, const tpMeasurement &apRecord)
{
    if (mpLogFile && apRecord)
        apRecord->writeTo(arCaption, mpLogFile);
}

void tcCalcEngine::checkLogWrites()
{
    if (mpLogFile && mpLogFile->error() != QFileDevice::NoError)
        reportLogFailure(tr("Engine log %1: %2").arg(mpLogFile->fileName(), mpLogFile->errorString()));
}

// checkLogWrites() may find an error again with each scan; the flag keeps that to one message
// until setLogFile or startLogPath resets it.
void tcCalcEngine::reportLogFailure(const QString &arText)
{
    if (mbLogFailureReported)
        return;
    mbLogFailureReported = true;
    qWarning().noquote() << arText;
    emit errString(arText);
}

QString tcCalcEngine::versionString() const
{
    return tnSystem::versionString(false);
}

QString tcCalcEngine::instrumentId() const
{
    return tcSettings::getSettings()->groupValue(QStringLiteral("instrument"), QStringLiteral("instrumentId"))
        .toString();
}

QMap<QString, double> tcCalcEngine::layerOpdMap(const QVector<QPointF> &arPeaks)
{
    return tcMeasurementStep::namedValues(arPeaks, 4);
}

QMap<QString, double> tcCalcEngine::xsOpdMap(const QVector<QPointF> &arPeaks)
{
    return tcMeasurementStep::namedValues(arPeaks, 1);
}
