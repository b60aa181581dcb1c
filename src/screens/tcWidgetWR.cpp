/*
 * Holds what a work-request screen needs whatever its form looks like: the session with the open
 * report, the button states, and the checks around starting a measurement. The subclass builds the
 * widgets and stores them in the protected pointers, then initializeUI() connects the buttons and
 * sets the state without a report. workRequestOpened() changes to the state with one. slot_start()
 * and slot_stop() lock and release the inputs through the subclass's enableInput() and pass the
 * request on as signals.
 */
#include "screens/tcWidgetWR.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>

#include "core/tcPlatformData.h"
#include "core/tnMessageBoxes.h"
#include "engine/tcCalcEngine.h"
#include "reports/tcReportSession.h"
#include "reports/tcReportWriter.h"
#include "reports/tcWorkRequest.h"
#include "screens/tcLotGroupInfo.h"

// Only the session is created here. The fields and buttons stay null until the subclass has built
// its form, so initializeUI(), resetInputs() and slot_start() must not run before that.
tcWidgetWR::tcWidgetWR(const char *apSourceName, QWidget *apParent, tcCalcEngine *apEngine)
    : tcTabbedWidget(apParent), tcDebugSource(apSourceName), mpEngine(apEngine)
{
    setWindowTitle(tr("Report"));
    mpSession = new tcReportSession(this);
}

tcWidgetWR::~tcWidgetWR() = default;

tcWorkRequest *tcWidgetWR::workRequest() const
{
    return mpSession->workRequest();
}

// Without a group panel this and the getters below answer a default or empty value, so they can be
// called before the form exists.
tpLensType tcWidgetWR::lensType() const
{
    return mpGroupInfo ? mpGroupInfo->lensType(-1) : tpLensType();
}

QString tcWidgetWR::groupName() const
{
    return mpGroupInfo ? mpGroupInfo->groupName() : QString();
}

QString tcWidgetWR::lensTypeName() const
{
    return mpGroupInfo ? mpGroupInfo->lensTypeName() : QString();
}

QString tcWidgetWR::measurementText() const
{
    return mpGroupInfo ? mpGroupInfo->measurementText() : QString();
}

QString tcWidgetWR::operatorName() const
{
    return mpOperator ? mpOperator->text() : QString();
}

QString tcWidgetWR::workRequestName() const
{
    return mpWrName ? mpWrName->text() : QString();
}

void tcWidgetWR::initializeUI()
{
    DBGLINE(1) << "tcWidgetWR::initializeUI";
    mpWrName->setEnabled(false);
    mpWrName->clear();
    mpOperator->setEnabled(false);
    mpOperator->setText(tcPlatformData::instance()->userName());
    if (mpFreeText) {
        mpFreeText->setClearButtonEnabled(true);
        mpFreeText->clear();
    }
    mpNew->setEnabled(true);
    mpOpen->setEnabled(true);
    mpReport->setEnabled(false);
    mpClose->setEnabled(false);
    // Unique connections: calling this again adds none. The virtual slots reach the most derived class.
    connect(mpNew, &QPushButton::clicked, this, &tcWidgetWR::slot_newWorkRequest, Qt::UniqueConnection);
    // Qt recognises a repeated connection only for pointers to member functions; a lambda here
    // would be connected again at each call.
    connect(mpOpen, &QPushButton::clicked, this, &tcWidgetWR::slot_openWorkRequest, Qt::UniqueConnection);
    connect(mpClose, &QPushButton::clicked, this, &tcWidgetWR::slot_closeWorkRequest, Qt::UniqueConnection);
    connect(mpReport, &QPushButton::clicked, this, &tcWidgetWR::slot_generateReport, Qt::UniqueConnection);
    if (mpGroupInfo)
        connect(mpGroupInfo, &tcLotGroupInfo::sig_lensType_changed, this, &tcWidgetWR::sig_lensType_changed,
                Qt::UniqueConnection);
}

// Report and Close are enabled without a look at workRequest(), so this belongs to the time while
// a report is open.
void tcWidgetWR::resetInputs(bool abClearLensId)
{
    if (mpGroupInfo)
        mpGroupInfo->resetInputs(abClearLensId);
    mpReport->setEnabled(true);
    mpClose->setEnabled(true);
}

void tcWidgetWR::updateWorkRequest(tcCalcEngine *apEngine)
{
    if (workRequest() && apEngine)
        workRequest()->touch(apEngine->versionString(), apEngine->operatorName(), apEngine->instrumentId());
}

void tcWidgetWR::loadSettings(const tpSettings &)
{
}

void tcWidgetWR::reloadLensTypes(const tpSettings &, bool)
{
    if (mpGroupInfo)
        mpGroupInfo->reloadLensTypes();
}

void tcWidgetWR::saveSettings(const tpSettings &)
{
}

// The Close button's state is the condition. isEnabled() is also false while a parent widget is
// disabled, so a subclass that disables the buttons' box during a measurement blocks this as well.
void tcWidgetWR::closeIfAllowed()
{
    if (mpClose->isEnabled())
        slot_closeWorkRequest();
}

void tcWidgetWR::setMeasurementsDisplay(tcMeasurementsDisplay *)
{
}

void tcWidgetWR::setResultsWidget(QObject *)
{
}

void tcWidgetWR::slot_loadLensTypes()
{
    if (mpGroupInfo)
        mpGroupInfo->reloadLensTypes();
}

// The base keeps nothing and emits no sig_measurementSaved; saving is up to the subclass.
void tcWidgetWR::addMeasurement(tpMeasurement, const QString &)
{
}

void tcWidgetWR::onUserXYAction()
{
    mcLastXYAction = QDateTime::currentDateTime();
}

// New and Open go off because one report is open at a time. The signal comes last, so its
// receivers find the name and buttons already changed.
void tcWidgetWR::workRequestOpened(const QString &arName)
{
    mpOperator->setText(tcPlatformData::instance()->userName());
    mpWrName->setText(arName);
    mpNew->setEnabled(false);
    mpOpen->setEnabled(false);
    mpReport->setEnabled(true);
    mpClose->setEnabled(true);
    emit sig_workRequestOpened(arName);
}

void tcWidgetWR::slot_stop()
{
    enableInput(true);
    emit sig_cancelMeasurement();
}

void tcWidgetWR::slot_start()
{
    mpOperator->setText(tcPlatformData::instance()->userName());
    QString cMessage = tr("Please enter start information before continuing...");
    const bool bPanel = mpGroupInfo ? mpGroupInfo->validate(cMessage) : true;
    const bool bComplete = bPanel && !mpOperator->text().isEmpty() && !mpWrName->text().isEmpty();
    if (!bComplete) {
        // Each missing item adds its own line to the text, so the operator sees them together:
        // with both fields empty the message gains two lines.
        if (mpOperator->text().isEmpty())
            cMessage += tr("<br>Operator name missing");
        if (mpWrName->text().isEmpty())
            cMessage += tr("<br>%1 missing").arg(tr("Report"));
        tnSystem::criticalDialog(cMessage);
        return;
    }
    // Asked only once the panel, operator and report name are complete; the subclass adds its
    // reason to the same text.
    if (!checkStartInfo(cMessage)) {
        tnSystem::criticalDialog(cMessage);
        return;
    }
    // The inputs are locked before the signal: if a receiver calls slot_stop() at once, its
    // unlocking is the last word.
    enableInput(false);
    emit sig_startMeasurement();
}

void tcWidgetWR::slot_generateReport()
{
    if (!workRequest())
        return;
    // Qt stacks override cursors, so each path out of here must reach the restore below.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    tcReportWriter cWriter;
    connect(&cWriter, &tcReportWriter::error, this, [](const QString &arText) { tnSystem::warningDialog(arText); });
    if (tcSettings::getSettings()->groupValue(QStringLiteral("Application"), QStringLiteral("genPDFReport")).toBool()) {
        emit sig_flashMessage(tr("Generating PDF report..."));
        cWriter.writePdf(workRequest(), QString());
    }
    emit sig_flashMessage(tr("Generating Excel File..."));
    cWriter.writeExcel(workRequest());
    QApplication::restoreOverrideCursor();
}

void tcWidgetWR::resizeEvent(QResizeEvent *apEvent)
{
    QFont cFont = font();
    // A width of 1200 gives 8 points, 1201 gives 12.
    cFont.setPointSize(apEvent->size().width() < 1201 ? 8 : 12);
    setFont(cFont);
    tcTabbedWidget::resizeEvent(apEvent);
}
