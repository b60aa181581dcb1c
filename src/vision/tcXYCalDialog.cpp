/*
 * Calibrates the stage against the camera from three points, by hand or in an automatic run. The
 * run is a state machine in meCalState: onXYPosition() moves it on when the stage arrives, and
 * slot_onNewImage() counts settling frames and starts a laser search on a worker thread.
 * laserFound() stores the result and, after the view delay, moveToNextPoint() requests the next
 * move or ends the run. Points change live in tcPlatformData; slot_apply() saves them, and closing
 * without it reloads the stored ones. Pending timers and search results do nothing once the state
 * is eeIdle.
 */
#include "vision/tcXYCalDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMetaEnum>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>

#include "camera/tcDeviceRegistry.h"
#include "core/tcEventLog.h"
#include "core/tcSettings.h"
#include "core/tnMessageBoxes.h"
#include "core/tnSystem.h"
#include "devices/tcLightingIface.h"
#include "devices/tcZARInterface.h"
#include "stage/tcXYCtrlInterface.h"
#include "vision/tcCameraCalibration.h"
#include "vision/tcImageFrame.h"
#include "vision/tcXYCalDecorator.h"

namespace
{
const char *const kGroup = "CameraCalibration";
enum teColumn { ePoint = 0, eXImage, eYImage, eXStage, eYStage, eColumns };
// One row per calibration point. The run has a measuring state for each, so a change here also
// needs new states and cases in the handlers.
const int kRows = 3;

QVariant calSetting(const char *apKey)
{
    return tcSettings::getSettings()->groupValue(QLatin1String(kGroup), QLatin1String(apKey));
}

void writeCalSetting(const char *apKey, const QVariant &arValue)
{
    tpSettings cSettings = tcSettings::getSettings();
    cSettings->setValue(QStringLiteral("%1/%2").arg(QLatin1String(kGroup), QLatin1String(apKey)), arValue);
}

QString richTip(const QString &arText)
{
    return QStringLiteral("<html><head/><body><p>%1</p></body></html>").arg(arText);
}

tcZARInterface *gauge()
{
    tcDeviceRegistry *pRegistry = tcDeviceRegistry::existingInstance();
    return pRegistry ? pRegistry->zar() : nullptr;
}
} // namespace

// The form comes first because slot_reset() and the connections need its widgets. Stored values go
// into the widgets before their change signals are connected, so that loading does not write them
// back or switch the lamp.
tcXYCalDialog::tcXYCalDialog(tcImageFrame *apFrame, QWidget *apAlignment, tcXYCtrlInterface *apStage, QWidget *apParent)
    : QDialog(apParent), tcDebugSource("tcXYCalDialog"), mpFrame(apFrame), mpAlignment(apAlignment), mpStage(apStage)
{
    buildForm();
    for (int nRow = 0; nRow < kRows; ++nRow)
        setCell(nRow, ePoint, QString::number(nRow + 1));
    slot_reset();

    connect(mpManual, &QCheckBox::stateChanged, this, [this](int anState) { setManualMode(anState != 0); });
    connect(mpCancel, &QPushButton::clicked, this, &tcXYCalDialog::slot_cancel);
    connect(mpReset, &QPushButton::clicked, this, &tcXYCalDialog::slot_reset);
    connect(mpApply, &QPushButton::clicked, this, &tcXYCalDialog::slot_apply);

    tcDeviceRegistry *pRegistry = tcDeviceRegistry::existingInstance();
    if (tcLightingIface *pLighting = pRegistry ? pRegistry->lighting() : nullptr) {
        mpIllum->setChecked(pLighting->isOutputOn());
        connect(mpIllum, &QPushButton::toggled, this, &tcXYCalDialog::enableIllumination);
    } else {
        mpIllum->setEnabled(false);
    }
    if (mpStage)
        connect(this, &tcXYCalDialog::requestXYMove, mpStage, &tcXYCtrlInterface::moveTo);

    mpMenu = new QMenu(tr("Calibration"), this);
    mpMenu->setObjectName(QStringLiteral("menuCalibration"));
    for (int n = 1; n <= kRows; ++n) {
        QAction *pAction = mpMenu->addAction(tr("Set point %1").arg(n));
        // n is captured by value, so each action keeps its own number; n - 1 is the zero-based
        // row.
        connect(pAction, &QAction::triggered, this, [this, n]() {
            if (mpFrame)
                setPointToImage(n - 1, mpFrame->mousePositionMM(), true);
        });
    }
    if (mpFrame) {
        mpDecorator = new tcXYCalDecorator(this, mpFrame);
        mpFrame->addDecorator(mpDecorator);
    }

    connect(mpAutoCal, &QPushButton::clicked, this, &tcXYCalDialog::doAutoCalibration);
    mpManual->setChecked(false);

    if (tcCameraCalibration *pCal = calibration()) {
        mpThreshold->setValue(pCal->threshold());
        connect(mpThreshold, QOverload<int>::of(&QSpinBox::valueChanged), pCal, &tcCameraCalibration::setThreshold);
        connect(mpSaveImages, &QCheckBox::toggled, pCal, &tcCameraCalibration::saveCalTempImages);
    }
    // The spin boxes clamp what was stored: a settleFrames of 0 becomes 1, a viewFrames of 40
    // becomes 25. The laser diameter gets no change handler; laserStep() writes it when it is
    // used.
    mpLaserDia->setValue(calSetting("laserPointSize").toDouble());
    mpSettleFrames->setValue(calSetting("settleFrames").toInt());
    mpViewDelay->setValue(calSetting("viewFrames").toInt());
    connect(mpSettleFrames, QOverload<int>::of(&QSpinBox::valueChanged), this,
            [](int anValue) { writeCalSetting("settleFrames", anValue); });
    connect(mpViewDelay, QOverload<int>::of(&QSpinBox::valueChanged), this,
            [](int anValue) { writeCalSetting("viewFrames", anValue); });
    mnImagePipelineCountDown = mpSettleFrames->value();
    mnViewDelay = mpViewDelay->value();
    connect(&mcLaserSearch, &QFutureWatcher<QPointF>::finished, this, &tcXYCalDialog::laserFound);
}

// The watcher is disconnected before the wait so that no result is handled during destruction.
// restoreStoredPoints() does nothing after closeEvent() or a completed slot_apply(); here it
// covers a dialog deleted without being closed.
tcXYCalDialog::~tcXYCalDialog()
{
    // The spot search this dialog started is joined (it searches near the brightest part only: short).
    mcLaserSearch.disconnect(this);
    mcLaserSearch.waitForFinished();
    connectAutoCalibration(false);
    restoreStoredPoints();
    emit enableIllumination(true);
    if (mpFrame) {
        mpFrame->onShowCalMarksAction(false);
        mpFrame->setContextSubMenu(nullptr);
    }
}

void tcXYCalDialog::buildForm()
{
    setObjectName(QStringLiteral("tcXYCalDialog"));
    setWindowTitle(tr("XY Stage Calibration"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    resize(348, 298);
    setMinimumSize(325, 160);
    auto *pGrid = new QGridLayout(this);
    pGrid->setObjectName(QStringLiteral("gridLayout"));
    auto named = [](auto *apWidget, const char *apName) {
        apWidget->setObjectName(QLatin1String(apName));
        return apWidget;
    };
    auto label = [this](const QString &arText, QWidget *apBuddy) {
        auto *pLabel = new QLabel(arText, this);
        pLabel->setBuddy(apBuddy);
        return pLabel;
    };

    mpManual = named(new QCheckBox(tr("Manual Calibration"), this), "checkBox_Manual");
    mpAutoCal = named(new QPushButton(tr("Auto Cal."), this), "pushButton_autoCal");
    pGrid->addWidget(mpManual, 0, 0, 1, 2);
    pGrid->addWidget(mpAutoCal, 0, 2, 1, 2);

    mpLaserDia = named(new QDoubleSpinBox(this), "doubleSpinBox_laserDiaMM");
    mpLaserDia->setRange(0.0, 1.0);
    mpLaserDia->setSingleStep(0.01);
    mpLaserDia->setValue(0.08);
    mpLaserDia->setSuffix(QStringLiteral("mm"));
    mpSettleFrames = named(new QSpinBox(this), "spinBox_settleFrames");
    mpSettleFrames->setRange(1, 25);
    pGrid->addWidget(label(tr("Laser point dia."), mpLaserDia), 1, 0);
    pGrid->addWidget(mpLaserDia, 1, 1);
    pGrid->addWidget(label(tr("Settle frames"), mpSettleFrames), 1, 2);
    pGrid->addWidget(mpSettleFrames, 1, 3);

    mpSaveImages = named(new QCheckBox(tr("Save intermediate images"), this), "checkBoxSaveImages");
    mpThreshold = named(new QSpinBox(this), "spinBox_binThreshold");
    mpThreshold->setRange(1, 255);
    pGrid->addWidget(mpSaveImages, 2, 0, 1, 2);
    pGrid->addWidget(label(tr("Threshold"), mpThreshold), 2, 2);
    pGrid->addWidget(mpThreshold, 2, 3);

    mpInstructions = named(new QLabel(tr("Move laser to the desired location using the alignment controls.\n"
                                         "Right click the pixel on the image, select calibration and then select set point."),
                                      this),
                           "label_instructions");
    mpInstructions->setWordWrap(true);
    pGrid->addWidget(mpInstructions, 3, 0, 1, 4);

    mpTable = named(new QTableWidget(kRows, eColumns, this), "tableWidget");
    mpTable->setHorizontalHeaderLabels({tr("Point"), tr("X Image"), tr("Y Image"), tr("X Stage"), tr("Y Stage")});
    mpTable->setEditTriggers(QAbstractItemView::DoubleClicked);
    mpTable->setSelectionMode(QAbstractItemView::SingleSelection);
    mpTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    mpTable->horizontalHeader()->setDefaultSectionSize(60);
    mpTable->horizontalHeader()->setStretchLastSection(true);
    mpTable->verticalHeader()->setVisible(false);
    // The three points and the header always show in full.
    tnSystem::keepRowsInView(mpTable, kRows);
    pGrid->addWidget(mpTable, 4, 0, 1, 4);

    mpViewDelay = named(new QSpinBox(this), "spinBoxViewDelay");
    // -1 is the minimum and therefore shows as the special text. waitViewDelay() takes it as
    // waiting for a click, 0 as no pause and 1 to 25 as a timed one.
    mpViewDelay->setRange(-1, 25);
    mpViewDelay->setSpecialValueText(tr("Wait for user"));
    pGrid->addWidget(label(tr("View delay (seconds)"), mpViewDelay), 5, 0, 1, 2);
    pGrid->addWidget(mpViewDelay, 5, 2);

    mpInfo = named(new QLabel(this), "label_info");
    pGrid->addWidget(mpInfo, 6, 0, 1, 4);
    mpHints = named(new QLabel(tr("Double click on a pixel value to tweak."), this), "label_hints");
    pGrid->addWidget(mpHints, 7, 0, 1, 4);

    auto *pButtons = new QHBoxLayout;
    mpReset = named(new QPushButton(tr("Reset"), this), "pushButton_reset");
    mpReset->setToolTip(richTip(tr("Start over by returning to the orthogonal calibration points.")));
    mpApply = named(new QPushButton(tr("Apply"), this), "pushButton_apply");
    mpApply->setToolTip(richTip(tr("Apply and save the current calibration points.")));
    mpCancel = named(new QPushButton(tr("Cancel"), this), "pushButton_cancel");
    mpCancel->setToolTip(richTip(tr("Cancel and return to the original calibration points.")));
    mpIllum = named(new QPushButton(tr("Illumination"), this), "pushButton_Illum");
    mpIllum->setCheckable(true);
    // Without this, Enter pressed in a spin box could click one of the buttons, since push buttons
    // in a QDialog are auto-default.
    for (QPushButton *pButton : {mpReset, mpApply, mpCancel, mpIllum}) {
        pButton->setAutoDefault(false);
        pButtons->addWidget(pButton);
    }
    mpAutoCal->setAutoDefault(false);
    pGrid->addLayout(pButtons, 8, 0, 1, 4);
}

// The cast gives null if there is no calibration object or it is of another class; callers treat
// both as no calibration.
tcCameraCalibration *tcXYCalDialog::calibration() const
{
    return qobject_cast<tcCameraCalibration *>(tcPlatformData::instance()->cameraCalibration());
}

QString tcXYCalDialog::stateName(teCalStates aeState) const
{
    return QLatin1String(QMetaEnum::fromType<teCalStates>().valueToKey(aeState));
}

QString tcXYCalDialog::stateText(teCalStates aeState)
{
    switch (aeState) {
    case eeIdle:
        return tr("Idle");
    case eeMovingZero:
        return tr("Moving to the start position");
    case eeBackground:
        return tr("Taking the background image");
    case eeMovingPos1:
    case eeMovingPos2:
    case eeMovingPos3:
        // Relies on the moving states being three apart in the enum: point 2 gives 3 / 3 + 1 = 2.
        // The two groups below need the same spacing.
        return tr("Moving to point %1").arg((aeState - eeMovingPos1) / 3 + 1);
    case eeAtPos1:
    case eeAtPos2:
    case eeAtPos3:
        return tr("At point %1").arg((aeState - eeAtPos1) / 3 + 1);
    case eeMeasurePos1:
    case eeMeasurePos2:
    case eeMeasurePos3:
        return tr("Finding the laser at point %1").arg((aeState - eeMeasurePos1) / 3 + 1);
    case eeFinishWait:
        return tr("Finishing");
    case eeComplete:
        return tr("Complete");
    }
    return QString();
}

void tcXYCalDialog::showInfo(const QString &arText)
{
    mpInfo->setText(arText);
    DBGLINE(1) << arText;
}

void tcXYCalDialog::setCell(int anRow, int anColumn, const QString &arText)
{
    QTableWidgetItem *pItem = mpTable->item(anRow, anColumn);
    if (!pItem) {
        pItem = new QTableWidgetItem;
        pItem->setTextAlignment(Qt::AlignCenter);
        mpTable->setItem(anRow, anColumn, pItem);
    }
    pItem->setText(arText);
}

// A null image point prints as dashes. Four decimals are also the precision that gets applied,
// because slot_apply() reads the cells back: 1.23456 becomes 1.2346.
void tcXYCalDialog::setTableRow(int anRow, const QPointF &arImage, const QPointF &arStage)
{
    const bool bNoImage = arImage.isNull();
    setCell(anRow, eXImage, bNoImage ? QStringLiteral("----") : QString::number(arImage.x(), 'f', 4));
    setCell(anRow, eYImage, bNoImage ? QStringLiteral("----") : QString::number(arImage.y(), 'f', 4));
    setCell(anRow, eXStage, QString::number(arStage.x(), 'f', 4));
    setCell(anRow, eYStage, QString::number(arStage.y(), 'f', 4));
}

bool tcXYCalDialog::tableImagePoint(int anRow, QPointF &arPoint) const
{
    const QTableWidgetItem *pX = mpTable->item(anRow, eXImage);
    const QTableWidgetItem *pY = mpTable->item(anRow, eYImage);
    if (!pX || !pY || pX->text().isEmpty() || pY->text().isEmpty())
        return false;
    arPoint = QPointF(pX->text().toDouble(), pY->text().toDouble()); // "----" reads as 0
    return true;
}

bool tcXYCalDialog::tableStagePoint(int anRow, QPointF &arPoint) const
{
    const QTableWidgetItem *pX = mpTable->item(anRow, eXStage);
    const QTableWidgetItem *pY = mpTable->item(anRow, eYStage);
    if (!pX || !pY || pX->text().isEmpty() || pY->text().isEmpty())
        return false;
    arPoint = QPointF(pX->text().toDouble(), pY->text().toDouble());
    return true;
}

// Switching either way first cuts the signals of an automatic run. Off also disables Apply, which
// a successful finishAutoCalibration() enables again; Cancel and the check box stay usable in both
// modes.
void tcXYCalDialog::setManualMode(bool abOn)
{
    connectAutoCalibration(false);
    for (QWidget *pWidget : std::initializer_list<QWidget *>{mpInstructions, mpHints, mpTable, mpReset, mpApply, mpIllum})
        pWidget->setEnabled(abOn);
    mpCancel->setEnabled(true);
    mpManual->setEnabled(true);
    mpAutoCal->setEnabled(!abOn);
    if (abOn) {
        showInfo(tr("Manual calibration enabled"));
        if (mpFrame) {
            mpFrame->setContextSubMenu(mpMenu);
            mpFrame->onShowCalMarksAction(true);
        }
    } else {
        if (mpFrame) {
            mpFrame->setContextSubMenu(nullptr);
            mpFrame->onShowCalMarksAction(false);
        }
        mpInfo->clear();
    }
}

void tcXYCalDialog::slot_ManualCalibrationStateChanged(int anState)
{
    setManualMode(anState == Qt::Checked);
}

// Pairs the image position with where the stage is at this moment, so the stage must already stand
// at the point. The pair is live in tcPlatformData at once, and the refresh redraws the marks of
// tcXYCalDecorator.
void tcXYCalDialog::setPointToImage(int anIndex, const QPointF &arImagePos, bool abUpdateTable)
{
    const QPointF cStage = mpStage ? mpStage->position() : QPointF();
    DBGLINE(1) << "tcXYCalDialog::setPointToImage" << "index=" << anIndex << "pointPX=" << arImagePos << "pointPos=" << cStage;
    tcPlatformData::instance()->setCalPoint(anIndex, arImagePos, cStage);
    if (mpFrame)
        mpFrame->refresh();
    if (abUpdateTable && anIndex >= 0 && anIndex < kRows) {
        setTableRow(anIndex, arImagePos, cStage);
        mpTable->selectRow(anIndex);
    }
}

// Replaces one coordinate of the selected row and takes the other from the table; without a
// selection or with an empty cell nothing happens.
void tcXYCalDialog::slot_spinBox_valueChanged(int anValue, bool abX)
{
    const QList<QTableWidgetSelectionRange> cRanges = mpTable->selectedRanges();
    if (cRanges.isEmpty())
        return;
    const int nRow = cRanges.first().topRow();
    QPointF cPoint;
    if (!tableImagePoint(nRow, cPoint))
        return;
    if (abX)
        cPoint.setX(anValue);
    else
        cPoint.setY(anValue);
    setPointToImage(nRow, cPoint, false);
}

// Loads the nominal points and sets eeIdle, so doAutoCalibration() has to set its own state after
// this call. Manual mode shows the nominal pixels rounded to whole numbers; otherwise the image
// cells are dashes until a laser is found.
void tcXYCalDialog::slot_reset()
{
    tcPlatformData *pData = tcPlatformData::instance();
    pData->loadOrthogonalPoints();
    meCalState = eeIdle;
    const QVector<tcPlatformData::tsCalPoint> cPoints = pData->referencePoints();
    for (int nRow = 0; nRow < kRows && nRow < cPoints.size(); ++nRow) {
        const QPointF cImage = mpManual->isChecked() ? QPointF(cPoints.at(nRow).mcPointPX.toPoint()) : QPointF();
        setTableRow(nRow, cImage, cPoints.at(nRow).mcPointMM);
    }
}

void tcXYCalDialog::showEvent(QShowEvent *apEvent)
{
    QDialog::showEvent(apEvent);
    mpTable->resizeColumnsToContents();
    if (mpManual->isChecked())
        return;
    setManualMode(false);
    // Asked once the window is up, not from inside show().
    QTimer::singleShot(0, this, [this]() {
        // Checked when the timer fires, because the dialog may have been closed or a run started
        // since it was set.
        if (isVisible() && meCalState == eeIdle &&
            tnSystem::yesNoDialog(tr("Run automatic calibration now?"), QMessageBox::Yes) == QMessageBox::Yes)
            doAutoCalibration();
    });
}

// Prepares a run and requests the first move, to stage (0, 0); signals drive everything after
// that. Illumination is turned off and the gauge gets start(false) before the background image is
// taken; slot_onNewImage() calls start(true) once that image is stored.
bool tcXYCalDialog::doAutoCalibration()
{
    tnSystem::infoDialog(tr("Please remove everything from the camera field of view and press OK to continue."));
    mpTable->clearSelection();
    if (tcCameraCalibration *pCal = calibration())
        pCal->freeBackground();
    mpAutoCal->setEnabled(false);
    showInfo(tr("Starting Automatic Stage Calibration"));
    mcLaserPoint = QPointF();
    slot_reset();
    emit enableIllumination(false);
    if (tcZARInterface *pZar = gauge()) {
        pZar->setTracer(false);
        pZar->start(false);
    }
    meCalState = eeMovingZero;
    // The view delay taken here holds for the whole run, while the number of settle frames is read
    // afresh at each later reload.
    mnImagePipelineCountDown = mpSettleFrames->value();
    mnViewDelay = mpViewDelay->value();
    DBGLINE(1) << "tcXYCalDialog::doAutoCalibration" << "pt=" << QPointF();
    // Connected before the move is requested, so that an arrival reported at once is not missed.
    connectAutoCalibration(true);
    emit requestXYMove(QPointF());
    return true;
}

// Drops the old connections even when switching on, so a repeated call cannot deliver a signal
// twice. The stored handles limit this to the run's own connections; disconnecting an empty handle
// does nothing.
void tcXYCalDialog::connectAutoCalibration(bool abOn)
{
    disconnect(mcPositionConnection);
    disconnect(mcCompleteConnection);
    disconnect(mcImageConnection);
    if (!abOn)
        return;
    if (mpStage) {
        mcPositionConnection = connect(mpStage, &tcXYCtrlInterface::positionUpdate, this,
                                       [this](QPointF acPos, bool) { onXYPosition(acPos); });
        mcCompleteConnection = connect(mpStage, &tcXYCtrlInterface::moveComplete, this, &tcXYCalDialog::onXYPosition);
    }
    if (mpFrame)
        mcImageConnection = connect(mpFrame, &tcImageFrame::newImage, this, &tcXYCalDialog::slot_onNewImage);
}

// Turns arrival into a state change. Updates on the way leave the state alone; only a position at
// the current target moves it on, which in eeMovingPos2 is the reference point with index 1.
// Measuring then waits for frames in slot_onNewImage().
void tcXYCalDialog::onXYPosition(QPointF acPos)
{
    const QVector<tcPlatformData::tsCalPoint> cPoints = tcPlatformData::instance()->referencePoints();
    auto at = [this, &cPoints](int anIndex) {
        return mpStage && anIndex < cPoints.size() && mpStage->isAt(cPoints.at(anIndex).mcPointMM);
    };
    switch (meCalState) {
    case eeMovingZero:
        if (mpStage && mpStage->isAt(QPointF()))
            meCalState = eeBackground;
        break;
    case eeMovingPos1:
    case eeAtPos1:
        if (at(0))
            meCalState = eeMeasurePos1;
        break;
    case eeMovingPos2:
    case eeAtPos2:
        if (at(1))
            meCalState = eeMeasurePos2;
        break;
    case eeMovingPos3:
    case eeAtPos3:
        if (at(2))
            meCalState = eeMeasurePos3;
        break;
    default:
        break;
    }
    showInfo(tr("Position Update: %1 %2").arg(stateText(meCalState), tnSystem::pointFToString(acPos, 4)));
}

// Handles one frame. Only the background and measuring states count frames, so those that arrive
// while the stage travels do not use up the settling time.
void tcXYCalDialog::slot_onNewImage(QImage arImage)
{
    if (mbLaserSearch)
        return; // the settled frame is being searched
    // Shown only once counting has begun: with 3 settle frames the first frame gives no message,
    // the next two show 2 and 1.
    if (mnImagePipelineCountDown != 0 && mnImagePipelineCountDown < mpSettleFrames->value())
        showInfo(tr("Settling after Stage movement [%1]...").arg(mnImagePipelineCountDown));
    const QVector<tcPlatformData::tsCalPoint> cPoints = tcPlatformData::instance()->referencePoints();
    // Takes one frame off and tells whether settling is over. Starting from 3, two calls return
    // false and the third true; the counter must then be reloaded for the next stop.
    auto countDown = [this]() {
        --mnImagePipelineCountDown;
        if (mnImagePipelineCountDown > 0) {
            DBGLINE(1) << "meCalState=" << stateName(meCalState) << "mnImagePipelineCountDown=" << mnImagePipelineCountDown;
        }
        return mnImagePipelineCountDown <= 0;
    };
    switch (meCalState) {
    case eeBackground:
        if (countDown()) {
            mnImagePipelineCountDown = mpSettleFrames->value();
            tcCameraCalibration *pCal = calibration();
            if (pCal)
                pCal->setBackground(arImage);
            if (tcZARInterface *pZar = gauge())
                pZar->start(true);
            // The state changes before the move request, so that a position signal sent straight
            // back is judged against point 1.
            meCalState = eeMovingPos1;
            if (pCal) {
                const QPointF cLast(arImage.width() - 1, arImage.height() - 1);
                DBGLINE(1) << "pix =>" << QPointF() << "World" << pCal->mapPixelToMil(QPointF());
                DBGLINE(1) << "pix =>" << cLast << "World" << pCal->mapPixelToMil(cLast);
            }
            DBGLINE(1) << "pt=" << cPoints.value(0).mcPointMM;
            emit requestXYMove(cPoints.value(0).mcPointMM);
        }
        break;
    case eeMovingPos1:
    case eeMovingPos2:
    case eeMovingPos3:
        mpTable->selectRow(meCalState == eeMovingPos1 ? 0 : meCalState == eeMovingPos2 ? 1 : 2);
        break;
    case eeMeasurePos1:
        if (countDown())
            laserStep(arImage, 0, eeMovingPos2);
        break;
    case eeMeasurePos2:
        if (countDown())
            laserStep(arImage, 1, eeMovingPos3);
        break;
    case eeMeasurePos3:
        if (countDown())
            laserStep(arImage, 2, eeFinishWait);
        break;
    case eeComplete:
        finishAutoCalibration(false);
        break;
    default:
        break;
    }
}

// Starts the search on the settled frame without blocking the GUI. The index and the states before
// and after are kept for laserFound(), and mbLaserSearch makes slot_onNewImage() drop frames until
// the result is in.
void tcXYCalDialog::laserStep(const QImage &arImage, int anIndex, teCalStates aeNext)
{
    mnImagePipelineCountDown = mpSettleFrames->value();
    const double d = mpLaserDia->value();
    writeCalSetting("laserPointSize", d);
    DBGLINE(1) << "meCalState=" << stateName(meCalState) << "next_state=" << stateName(aeNext) << "index=" << anIndex;
    tcCameraCalibration *pCal = calibration();
    mnLaserIndex = anIndex;
    meLaserFrom = meCalState;
    meLaserNext = aeNext;
    mbLaserSearch = true;
    // The worker gets copies and touches no widget, which is why the diameter was read beforehand.
    // Without a calibration object the result is a null point, handled by laserFound() as a
    // failure.
    mcLaserSearch.setFuture(QtConcurrent::run([pCal, arImage, d, anIndex]() {
        return pCal ? pCal->findLaser(arImage, d, anIndex) : QPointF();
    }));
}

void tcXYCalDialog::laserFound()
{
    if (!mbLaserSearch)
        return;
    // Cleared before the state check below can return, or every later frame would be ignored.
    mbLaserSearch = false;
    const QPointF p = mcLaserSearch.future().result();
    DBGLINE(1) << "findLaser returned " << p;
    // The run ended meanwhile (the window closed, or it was started over).
    if (meCalState != meLaserFrom)
        return;
    const int anIndex = mnLaserIndex;
    QString cStatus;
    // A null point stands for failure, so a spot at exactly (0, 0) counts as not found.
    if (p.isNull() || std::isnan(p.x()) || std::isnan(p.y())) {
        cStatus = tr("Unable to locate laser in image (threshold?)");
        finishAutoCalibration(true);
    } else {
        mcLaserPoint = p;
        setPointToImage(anIndex, p, true);
        // Set before waitViewDelay(), which calls moveToNextPoint() straight away when the delay
        // is 0.
        meCalState = meLaserNext;
        const QVector<tcPlatformData::tsCalPoint> cPoints = tcPlatformData::instance()->referencePoints();
        // After index 0 the stage goes to point index 1, after 1 to index 2. After index 2 a null
        // point is passed, which moveToNextPoint() reads as the end; the second and third targets
        // must therefore not be (0, 0).
        waitViewDelay(anIndex < 2 ? cPoints.value(anIndex + 1).mcPointMM : QPointF());
        // With no delay the third point has already finished the run by now, and the text set
        // there is kept.
        if (meCalState != eeIdle)
            cStatus = tr("Set Laser Pos %3: %1 position %2")
                          .arg(stateText(meCalState), tnSystem::pointFToString(p, 4))
                          .arg(anIndex + 2);
    }
    // Comes last, so after a failure the label names the cause instead of the general text set by
    // finishAutoCalibration().
    if (!cStatus.isEmpty())
        showInfo(cStatus);
}

// Puts off moveToNextPoint() so that the found spot can be looked at. The GUI keeps running
// meanwhile, so the run may have ended by the time the call comes.
void tcXYCalDialog::waitViewDelay(QPointF acNext)
{
    if (mnViewDelay > 0) {
        QTimer::singleShot(mnViewDelay * mnViewDelayUnitMs, this, [this, acNext]() { moveToNextPoint(acNext); });
    } else if (mnViewDelay == -1) {
        auto *pBox = new QMessageBox(QMessageBox::Information, QApplication::applicationDisplayName(),
                                     tr("Click OK to continue"), QMessageBox::Ok);
        pBox->setObjectName(QStringLiteral("xyCalContinueBox"));
        pBox->setAttribute(Qt::WA_DeleteOnClose);
        pBox->setWindowFlag(Qt::WindowStaysOnTopHint, true);
        // The box has no parent and can outlive the dialog; the guarded pointer is null then, and
        // the click does nothing.
        QPointer<tcXYCalDialog> pThis(this);
        connect(pBox->button(QMessageBox::Ok), &QAbstractButton::clicked, pBox, [pThis, acNext]() {
            if (pThis)
                pThis->moveToNextPoint(acNext);
        });
        pBox->show();
        pBox->raise();
    } else {
        moveToNextPoint(acNext);
    }
}

// A null acNext ends the run: the state passes through eeComplete to finishAutoCalibration(),
// which sets eeIdle. For other points laserFound() has already set the state, so only the move is
// requested.
void tcXYCalDialog::moveToNextPoint(QPointF acNext)
{
    if (meCalState == eeIdle)
        return; // the run ended meanwhile (the window closed or it was started over)
    if (acNext.isNull())
        meCalState = eeComplete;
    else
        emit requestXYMove(acNext);
    if (meCalState == eeComplete) {
        showInfo(tr("Calibration complete"));
        finishAutoCalibration(false);
    }
}

// Ends a run, good or bad, and turns the illumination back on. Nothing is saved: success only
// enables Apply, and the points stay live in tcPlatformData until the user applies or closes. One
// NaN coordinate in a reference point counts as failure.
void tcXYCalDialog::finishAutoCalibration(bool abFailed)
{
    meCalState = eeIdle;
    connectAutoCalibration(false);
    mpAutoCal->setEnabled(!mpManual->isChecked());
    emit enableIllumination(true);
    mpTable->clearSelection();
    if (tcCameraCalibration *pCal = calibration())
        pCal->freeBackground();
    bool bOk = !abFailed;
    for (const tcPlatformData::tsCalPoint &rPoint : tcPlatformData::instance()->referencePoints())
        bOk = bOk && !std::isnan(rPoint.mcPointPX.x()) && !std::isnan(rPoint.mcPointPX.y());
    mpApply->setEnabled(bOk);
    if (!bOk) {
        tnSystem::warningDialog(tr("Calibration FAILED!"));
        DBGLINE(0) << "Calibration FAILED!";
        mpInfo->setText(tr("Calibration FAILED!"));
    }
}

// Takes the points from the table, so values typed there count. All rows must be filled before
// anything is written to the settings; rows already passed to setCalPoint() stay live if another
// one fails.
void tcXYCalDialog::slot_apply()
{
    tpSettings cSettings = tcSettings::getSettings();
    // Created before the settings change and finished after sync(). A failed backup gives a
    // warning but does not stop the apply.
    tcSettingsArchive cArchive(cSettings);
    tcPlatformData *pData = tcPlatformData::instance();
    bool bFailed = false;
    for (int nRow = 0; nRow < kRows; ++nRow) {
        QPointF cPixel, cStage;
        const bool bPxOk = tableImagePoint(nRow, cPixel);
        const bool bMmOk = tableStagePoint(nRow, cStage);
        if (bPxOk && bMmOk) {
            pData->setCalPoint(nRow, cPixel, cStage);
        } else {
            qWarning() << "tcXYCalDialog::slot_apply" << "px_ok=" << bPxOk << "mm_ok=" << bMmOk << "pointPX=" << cPixel
                       << "pointMM=" << cStage;
            bFailed = true;
        }
    }
    if (bFailed)
        return;
    pData->saveCamOffsets(cSettings);
    cSettings->sync();
    if (!cArchive.finish())
        tnSystem::warningDialog(tr("Unable to create backup settings file [check log for details]"));
    pData->loadSettings(cSettings);
    // Must be set before close(), or closeEvent() would load the stored offsets once more.
    mbApplied = true;
    tcEventLog::log(5, QString());
    if (mpFrame)
        mpFrame->loadSettings();
    close();
}

void tcXYCalDialog::slot_cancel()
{
    if (mpFrame)
        mpFrame->loadSettings();
    close();
}

// mbApplied also means that nothing is left to restore. Setting it here keeps the destructor from
// loading the offsets again after closeEvent().
void tcXYCalDialog::restoreStoredPoints()
{
    if (mbApplied)
        return;
    // The nominal points (an identity transform) only serve the calibration; the stored ones go back live.
    mbApplied = true;
    tcPlatformData::instance()->loadCamOffsets(tcSettings::getSettings());
}

// A laser search still running is not waited for; with the state at eeIdle, laserFound() drops its
// result. The stored points are back before sig_cameraCal_closing() reaches its listeners.
void tcXYCalDialog::closeEvent(QCloseEvent *apEvent)
{
    // A run ends with the window: no later frame or timer moves the stage again.
    connectAutoCalibration(false);
    meCalState = eeIdle;
    restoreStoredPoints();
    hide();
    emit sig_cameraCal_closing();
    apEvent->accept();
}

// Escape reaches a QDialog as reject(), which by default hides it without a close event. Going
// through close() makes the cleanup in closeEvent() run.
void tcXYCalDialog::reject()
{
    close();
}

// Works through the button: toggled() fires only on a change and is forwarded to
// enableIllumination() if a lighting device was found, so repeating the present state sends
// nothing.
void tcXYCalDialog::setIlluminationEnabled(bool abOn)
{
    mpIllum->setChecked(abOn);
}

void tcXYCalDialog::setLaserMode(bool abOn)
{
    setIlluminationEnabled(!abOn);
}
