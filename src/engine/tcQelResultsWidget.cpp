/*
 * Builds the operator's result panel and decides when a lens may be centred and its result saved.
 * setLensState is the hub: it turns the state, the filled-in fields, the calibration and any lost
 * device into the status text, its colour and the two buttons. Changes of the lens ID or
 * calibration run it again through refreshLensState. setMeasurement holds the result that
 * slot_saveClicked later announces with newLensId and saveMeasurement. The result counts as saved
 * only when measurementSaved comes back for that same record.
 */
#include "engine/tcQelResultsWidget.h"

#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>

#include "core/tcCameraCalibrationIface.h"
#include "core/tcPlatformData.h"
#include "core/tcSettings.h"
#include "core/tnMessageBoxes.h"
#include "core/tnSystem.h"
#include "engine/tcQelController.h"

namespace
{
const char *const cpNoValue = "-----";

// "-" for what is not a number at all, "-----" for no value, else the value with anDecimals.
QString valueText(double anValue, bool abHasValue, int anDecimals)
{
    // Tested before abHasValue, because callers pass tests such as anValue > 0.0, which are false
    // for NaN; in the other order NaN would show as "-----".
    if (!std::isfinite(anValue))
        return QStringLiteral("-");
    return abHasValue ? QString::number(anValue, 'f', anDecimals) : QString::fromLatin1(cpNoValue);
}

// The colour shows only on a label that fills its own background, which the constructor switches
// on for mpStatus.
void setBackground(QLabel *apLabel, const QColor &arColor)
{
    QPalette cPalette = apLabel->palette();
    cPalette.setColor(QPalette::All, QPalette::Window, arColor);
    apLabel->setPalette(cPalette);
}

QLabel *iconLabel(const QString &arResource, const QString &arFallback, QWidget *apParent)
{
    QLabel *pLabel = new QLabel(apParent);
    const QPixmap cIcon(arResource);
    // A resource that cannot be loaded gives a null pixmap; the text then keeps the warning
    // visible.
    if (cIcon.isNull())
        pLabel->setText(arFallback);
    else
        pLabel->setPixmap(cIcon);
    return pLabel;
}
} // namespace

// All widgets are created before the first call that shows a state, since setLensState and
// enableSaveButton use the fields, labels and buttons without testing the pointers.
tcQelResultsWidget::tcQelResultsWidget(tcQelController *apController, QWidget *apParent)
    : QWidget(apParent), tcDebugSource("tcQelResultsWidget"), mpController(apController)
{
    setWindowTitle(tr("QEL Results"));
    QVBoxLayout *pMain = new QVBoxLayout(this);

    QGridLayout *pValues = new QGridLayout;
    int nRow = 0;
    // Puts a label and its field on the next grid row. nRow is captured by reference, so the rows
    // follow the order of the calls; the nAve row holds a spin box instead of a line edit and
    // advances nRow itself.
    const auto addValue = [&](const QString &arLabel, QLineEdit *apEdit, QLabel **appLabel = nullptr) {
        QLabel *pLabel = new QLabel(arLabel, this);
        pValues->addWidget(pLabel, nRow, 0);
        pValues->addWidget(apEdit, nRow, 1);
        ++nRow;
        if (appLabel)
            *appLabel = pLabel;
    };
    mpDiameter = valueField(QStringLiteral("lineEditDaimeter"));
    addValue(tr("Diam (mm)"), mpDiameter, &mpLabelDiameter);
    mpLabelDiameter->setObjectName(QStringLiteral("labelDiameter"));
    mpPSag = valueField(QStringLiteral("lineEditPSag"));
    addValue(tr("PSag (mm)"), mpPSag);
    mpNAve = new QSpinBox(this);
    mpNAve->setObjectName(QStringLiteral("spinBoxNAve"));
    mpNAve->setMinimum(1);
    mpLabelNAve = new QLabel(tr("nAve"), this);
    mpLabelNAve->setObjectName(QStringLiteral("labelNAve"));
    pValues->addWidget(mpLabelNAve, nRow, 0);
    pValues->addWidget(mpNAve, nRow, 1);
    ++nRow;
    mpPSagSpan = valueField(QStringLiteral("lineEditPSagSpan"));
    addValue(tr("Span (mm)"), mpPSagSpan, &mpLabelSpan);
    mpLabelSpan->setObjectName(QStringLiteral("labelSpan"));
    mpCt = valueField(QStringLiteral("lineEditCT"));
    addValue(tr("CT (mm)"), mpCt);
    mpBce = valueField(QStringLiteral("lineEditBCE"));
    addValue(tr("BCE (mm)"), mpBce);
    pMain->addLayout(pValues);

    const auto textBox = [this, pMain](const QString &arTitle, const char *apBox, const char *apEdit,
                                       const QString &arPlaceholder, QGroupBox **appBox) {
        QGroupBox *pBox = new QGroupBox(arTitle, this);
        pBox->setObjectName(QLatin1String(apBox));
        QLineEdit *pEdit = new QLineEdit(pBox);
        pEdit->setObjectName(QLatin1String(apEdit));
        pEdit->setPlaceholderText(arPlaceholder);
        QHBoxLayout *pLayout = new QHBoxLayout(pBox);
        pLayout->addWidget(pEdit);
        pMain->addWidget(pBox);
        *appBox = pBox;
        return pEdit;
    };
    mpLensType = textBox(tr("Lens Type"), "groupBoxLensType", "lineEditLensType", tr("< Lens type not set >"),
                         &mpLensTypeBox);
    mpLensType->setReadOnly(true);
    mpGroup = textBox(tr("Current Group"), "groupBoxGroup", "lineEditGroup", tr("< Group Name not set >"),
                      &mpGroupBox);
    mpGroup->setReadOnly(true);
    mpLensId = textBox(tr("Lens ID"), "groupBoxGroup_2", "lineEditLensID", tr("< Enter lens ID >"), &mpLensIdBox);

    QHBoxLayout *pStatusRow = new QHBoxLayout;
    mpState = new QLabel(this);
    mpState->setObjectName(QStringLiteral("labelState"));
    mpStatus = new QLabel(tr("NO LENS"), this);
    mpStatus->setObjectName(QStringLiteral("labelStatus"));
    mpStatus->setAlignment(Qt::AlignCenter);
    mpTempBad = iconLabel(QStringLiteral(":/Resources/temp.png"), tr("TEMP"), this);
    mpTempBad->setObjectName(QStringLiteral("labelTempBad"));
    mpOorBad = iconLabel(QStringLiteral(":/Resources/oor.png"), tr("OOR"), this);
    mpOorBad->setObjectName(QStringLiteral("labelOorBad"));
    pStatusRow->addWidget(mpState);
    pStatusRow->addWidget(mpStatus, 1);
    pStatusRow->addWidget(mpTempBad);
    pStatusRow->addWidget(mpOorBad);
    pMain->addLayout(pStatusRow);

    QHBoxLayout *pButtons = new QHBoxLayout;
    mpCenterBeam = new QPushButton(tr("Center\nBeam"), this);
    mpCenterBeam->setObjectName(QStringLiteral("pushButtonCenterBeam"));
    mpCenterBeam->setDefault(true);
    mpSave = new QPushButton(tr("Save"), this);
    mpSave->setObjectName(QStringLiteral("pushButtonSave"));
    mpSave->setDefault(true);
    pButtons->addWidget(mpCenterBeam);
    pButtons->addWidget(mpSave);
    pMain->addLayout(pButtons);
    mpSaveInfo = new QLabel(this);
    mpSaveInfo->setObjectName(QStringLiteral("labelSaveInfo"));
    pMain->addWidget(mpSaveInfo);

    // Each call continues the chain where the last one ended, so Tab leads from the lens ID to
    // Center Beam and Save before it visits the result fields.
    setTabOrder(mpLensId, mpCenterBeam);
    setTabOrder(mpCenterBeam, mpSave);
    setTabOrder(mpSave, mpDiameter);
    setTabOrder(mpDiameter, mpGroup);
    setTabOrder(mpGroup, mpLensType);
    setTabOrder(mpLensType, mpPSag);
    setTabOrder(mpPSag, mpBce);
    setTabOrder(mpBce, mpCt);

    mpStatus->setAutoFillBackground(true);
    enableSaveButton(false, QStringLiteral("INITIALIZATION"));

    connect(mpCenterBeam, &QPushButton::clicked, this, &tcQelResultsWidget::slot_centerBeam);
    connect(mpSave, &QPushButton::clicked, this, &tcQelResultsWidget::slot_saveClicked);
    // editingFinished comes on Return and also when the field loses the focus, so leaving the
    // field is enough to have the ID evaluated.
    connect(mpLensId, &QLineEdit::editingFinished, this, &tcQelResultsWidget::slot_lensIdChanged);
    if (mpController)
        connect(mpNAve, QOverload<int>::of(&QSpinBox::valueChanged), mpController, &tcQelController::setNumAve);

    const int nButtonMin = mpStatus->minimumSizeHint().height();
    // The buttons may grow to twice the status label's preferred height: a hint of 20 allows 40,
    // while the lower bound keeps the maximum from falling below the minimum.
    const int nButtonMax = std::max(nButtonMin, mpStatus->sizeHint().height() * 2);
    for (QPushButton *pButton : {mpCenterBeam, mpSave}) {
        pButton->setMinimumHeight(nButtonMin);
        pButton->setMaximumHeight(nButtonMax);
    }
    // A fixed width, taken from the OOR label, keeps the status row from shifting when the debug
    // text in mpState comes and goes.
    const int nStateWidth = mpOorBad->sizeHint().width();
    mpState->setMinimumWidth(nStateWidth);
    mpState->setMaximumWidth(nStateWidth);

    connect(tcPlatformData::instance(), &tcPlatformData::calibrationChanged, this, &tcQelResultsWidget::updateCalibration);
    // Sets the diameter's unit at the start; it also runs setLensState with the default state 0.
    updateCalibration();
    setLensState(0, false, QString());
    mpLensId->clear();
    mpLensId->setFocus();
    // Comes after setLensState, which has just written a hint of its own into the same label.
    enableSaveButton(false, QStringLiteral("LENS ID") + QStringLiteral("LENS !OK"));

    setExpertMode(tcPlatformData::instance()->isExpertMode());
    updateOorOk();
    mpTempBad->setVisible(false);
    mpLensType->setEnabled(false);
    mpGroup->setEnabled(false);
    if (mpController) {
        // valueChanged is connected to setNumAve, so without the blocker the controller's own
        // number would be sent straight back to it.
        const QSignalBlocker cBlock(mpNAve);
        mpNAve->setValue(mpController->numAve());
    }
}

tcQelResultsWidget::~tcQelResultsWidget() = default;

QLineEdit *tcQelResultsWidget::valueField(const QString &arName)
{
    QLineEdit *pEdit = new QLineEdit(QString::fromLatin1(cpNoValue), this);
    pEdit->setObjectName(arName);
    pEdit->setReadOnly(true);
    pEdit->setFont(QFont(QStringLiteral("Lucida Console")));
    return pEdit;
}

bool tcQelResultsWidget::hasLensId() const
{
    // An ID of blanks only would name a lens that looks nameless in every list and report.
    return !mpLensId->text().trimmed().isEmpty();
}

// Judges the controller's out-of-roundness against the lens type's limit, where a value equal to
// the limit still passes. Without a controller the value counts as 0. The result does not disable
// Save; it makes slot_saveClicked ask first. The icon stays hidden in state 0, when there is no
// lens to judge.
void tcQelResultsWidget::updateOorOk()
{
    // A NaN out-of-roundness (or limit) fails the comparison and so never passes.
    const double nOor = mpController ? mpController->getOOR() : 0.0;
    mbOorOk = std::isfinite(nOor) && mnOorLimit >= nOor;
    mpOorBad->setVisible(mnLensState != 0 && !mbOorOk);
}

// Disables both buttons when the group or the lens type is missing, but does not enable them when
// both are there; that is left to setLensState and enableSaveButton. The lens ID is not part of
// this test.
bool tcQelResultsWidget::checkInputs()
{
    if (mpGroup->text().isEmpty() || mpLensType->text().isEmpty()) {
        mpCenterBeam->setEnabled(false);
        mpSave->setEnabled(false);
        return false;
    }
    return true;
}

// abOn is a request, not the final word: Save is enabled only if the group and lens type are
// filled in and the camera is calibrated. With abOn true and only the calibration missing, the red
// text replaces arMsg; with a group missing, arMsg is shown.
void tcQelResultsWidget::enableSaveButton(bool abOn, const QString &arMsg)
{
    // The short circuit matters: checkInputs can also disable Center Beam, so it is not run when
    // Save is merely being switched off.
    const bool bOn = abOn && checkInputs();
    const tcCameraCalibrationIface *pCalibration = tcPlatformData::instance()->cameraCalibration();
    if (bOn && !(pCalibration && pCalibration->isCalibrated())) {
        mpSave->setEnabled(false);
        mpSaveInfo->setText(QStringLiteral("<span style=\" font-size:8pt; font-weight:600; color:#aa0000;\">%1</span>")
                                .arg(tr("SYSTEM NOT CALIBRATED")));
        return;
    }
    mpSave->setEnabled(bOn);
    if (bOn)
        mpSaveInfo->clear();
    else
        mpSaveInfo->setText(arMsg);
}

void tcQelResultsWidget::updateCalibration()
{
    const bool bCalibrated = tcPlatformData::instance()->isCameraCalibrated();
    // Outline lengths are pixels until the camera is calibrated; the label says which.
    mpLabelDiameter->setText(bCalibrated ? tr("Diam (mm)") : tr("Diam (px)"));
    mpCenterBeam->setToolTip(bCalibrated ? QString() : tcPlatformData::uncalibratedMoveText());
    if (!bCalibrated)
        mpBce->setText(QString::fromLatin1(cpNoValue));
    // The calibration also decides about both buttons and the "SAVE NEEDS" text, so the whole
    // state is worked out again.
    refreshLensState();
}

void tcQelResultsWidget::refreshLensState()
{
    // Passes the state as it was given, not mnLensState, which may hold a forced 3 and would then
    // outlast the setting that forced it.
    setLensState(mnShownState, mbShownTrend, mcShownText);
}

// Works in layers, where a later one overrides an earlier one: first the state's own text and
// colour, then the error colour for a non-empty arText, then "SAVED", and last a lost device.
// Moving a layer changes what the operator sees when several apply. The hint in cHint is collected
// along the way and appears beside Save only while Save is disabled.
void tcQelResultsWidget::setLensState(int anState, bool abTrend, const QString &arText)
{
    mnShownState = anState;
    mbShownTrend = abTrend;
    mcShownText = arText;
    QString cStatus = arText.isEmpty() ? tcQelController::lensStateName(anState) : arText;
    const bool bIdOk = hasLensId();
    const bool bGroupOk = !mpGroup->text().isEmpty();
    const bool bTypeOk = !mpLensType->text().isEmpty();
    const bool bCalibrated = tcPlatformData::instance()->isCameraCalibrated();
    QString cHint = bIdOk ? QString() : QStringLiteral("LENS ID:");
    const bool bForce = tcSettings::getSettings()->value(QStringLiteral("force_lens_ok")).toBool();
    int nState = anState;
    // The setting makes every state count as 3 for the display and the buttons. mnShownState keeps
    // the real one, so the next refresh without the setting shows it again.
    if (bForce) {
        cHint = QStringLiteral("DBG FORCE OK:");
        nState = 3;
    }

    QColor cColor;
    bool bCentre = false;
    bool bSave = false;
    switch (nState) {
    case 3: {
        cColor = tnSystem::okColor();
        bCentre = true;
        // During a trend the values are still being followed, so Save stays off even with an ID.
        bSave = bIdOk && !abTrend;
        if (abTrend)
            cHint += QStringLiteral(":MEASURING TREND");
        // A result that cannot be saved yet is not shown as ready: the status says what the save still needs.
        QStringList cMissing;
        if (!bIdOk)
            cMissing << tr("LENS ID");
        if (!bGroupOk)
            cMissing << tr("GROUP");
        if (!bTypeOk)
            cMissing << tr("LENS TYPE");
        if (!bCalibrated)
            cMissing << tr("CALIBRATION");
        // Only the plain ready state is reworded; a trend, a forced state or a text from the
        // caller keeps its own status. With a blank ID and no calibration the panel reads "SAVE
        // NEEDS LENS ID, CALIBRATION".
        if (!bForce && !abTrend && arText.isEmpty() && !cMissing.isEmpty()) {
            cStatus = tr("SAVE NEEDS %1").arg(cMissing.join(QStringLiteral(", ")));
            cColor = tnSystem::warningColor();
        }
        break;
    }
    case 2:
        cColor = QColor(Qt::yellow);
        bCentre = true;
        // State 2 covers two waits, and the controller's state tells them apart: a settled lens
        // waits for centring, otherwise for PSag.
        cHint += (mpController && mpController->state() == tcQelController::eLensSettled)
                     ? QStringLiteral("WAIT CTR...")
                     : QStringLiteral("WAIT PSAG...");
        break;
    case 1:
        cColor = tnSystem::warningColor();
        bCentre = true;
        cHint += QStringLiteral(":WAIT DIAM...");
        break;
    case 0:
        // Grey means that no lens type is chosen yet, so a missing lens is no error at this point.
        cColor = bTypeOk ? tnSystem::errorColor() : QColor(Qt::gray);
        for (QLineEdit *pEdit : {mpDiameter, mpPSag, mpPSagSpan, mpCt, mpBce})
            pEdit->setEnabled(false);
        // The hint has little room, so only the first six characters of the text go into it: "TOO
        // LARGE" becomes ":TOO LA".
        cHint += QLatin1Char(':') + (arText.isEmpty() ? QStringLiteral("NO LENS") : arText.left(6));
        // A centring request belongs to the lens it was made for; kept beyond this point, it would
        // move the stage for the next lens.
        mbCentrePending = false;
        break;
    default:
        break;
    }
    if (!arText.isEmpty())
        cColor = tnSystem::errorColor();
    // A saved result stays announced until the lens in place changes or a new measurement starts.
    if (!bForce && arText.isEmpty() && (nState == 1 || nState == 2) && mpController &&
        mpController->isSavedLensInPlace()) {
        cStatus = tr("SAVED");
        cColor = tnSystem::okColor();
        cHint = QStringLiteral("SAVED");
    }
    // A device the measurement needs is lost: the panel names it, and no measurement can start.
    const QString cLost = mpController ? mpController->lostDevicesText() : QString();
    if (!bForce && !cLost.isEmpty()) {
        cStatus = cLost;
        cColor = tnSystem::errorColor();
        cHint += QLatin1Char(':') + cLost;
        // Only centring is blocked. bSave is left as it is, so a finished result can still be
        // saved after a device is lost.
        bCentre = false;
    }
    // The beam is centred by a stage move to the outline's centre: only on a calibrated camera.
    mpCenterBeam->setEnabled(bCentre && bGroupOk && bTypeOk && bCalibrated);
    if (!bGroupOk)
        cHint += QStringLiteral(":NO GRP");
    if (!bTypeOk)
        cHint += QStringLiteral(":LENS TYPE");
    if (mpController && mpController->hasPeakError())
        cHint += QStringLiteral(":#PEAKS");

    if (debugLevel() == 0) {
        mpState->clear();
    } else {
        QString cCode = QString::number(nState) + QLatin1Char('\n');
        if (bGroupOk)
            cCode += QStringLiteral("G\n");
        if (bTypeOk)
            cCode += QStringLiteral("L\n");
        if (bIdOk)
            cCode += QStringLiteral("I\n");
        mpState->setText(cCode);
    }
    // Forcing skips the lens ID and trend conditions here, but enableSaveButton still asks for a
    // group, a lens type and a calibrated camera.
    const bool bEnableSave = bForce || (bSave && bGroupOk && bTypeOk);
    enableSaveButton(bEnableSave, cHint);
    DBGLINE(2) << "tcQelResultsWidget::setLensState"
               << "aeState=" << anState << cStatus << "lens_id_ok=" << bIdOk << "enable_save=" << bEnableSave
               << cHint << "enable_center=" << bCentre;

    // Stored before the pending request is run below, because slot_centerBeam tests mnLensState
    // and would otherwise queue the request again.
    mnLensState = nState;
    mpStatus->setText(cStatus);
    // A state outside 0 to 3 sets no colour of its own; unless a text or a lost device supplied
    // one, the previous background stays.
    if (cColor.isValid())
        setBackground(mpStatus, cColor);
    DBGLINE(3) << "arText=" << cStatus << "acColor=" << cColor;
    // Runs a centring request that was queued before the lens was ready. While a device is lost
    // the request stays pending and is tried at a later call.
    if (mbCentrePending && (mnLensState == 2 || mnLensState == 3) && cLost.isEmpty())
        slot_centerBeam();
}

// Takes over a result for display and for a later save. A null record drops the held one, so that
// Save has nothing to send, but leaves the shown texts as they are.
void tcQelResultsWidget::setMeasurement(const tpMeasurement &apMeasurement)
{
    mpMeasurement = apMeasurement;
    // Every result is judged against the limit, whether or not a lens temperature ever arrives.
    updateOorOk();
    if (!mpMeasurement)
        return;
    // Writes the controller's latest diameters into the record itself, before the first one is
    // read below, so the record passed on by Save carries the diameter shown here.
    if (mpController)
        mpMeasurement->setLensDiameters(mpController->lastData().mvLensDiameters);
    // An empty list gives 0.0, which setDiameter shows as "-----".
    const double nDiameter = mpMeasurement->mvLensDiameters.isEmpty() ? 0.0 : mpMeasurement->getLensDiameter(0);
    setDiameter(nDiameter, true);
    setPSag(mpMeasurement->getCorrectedPSag(), true);
    setCt(mpMeasurement->getLensCT(), true);
    // Without a diameter the BCE cannot be computed: nothing is shown.
    setBce(nDiameter > 0.0 ? mpMeasurement->mnBCE : 0.0, true);
}

// Only a value above 0 counts as a diameter: 14.2 shows as "14.200", 0 as "-----" and NaN as "-".
void tcQelResultsWidget::setDiameter(double anValue, bool abEnabled)
{
    mpDiameter->setText(valueText(anValue, anValue > 0.0, 3));
    mpDiameter->setEnabled(abEnabled);
}

void tcQelResultsWidget::setPSag(double anValue, bool abEnabled)
{
    mpPSag->setText(valueText(anValue, anValue > 0.0, 3));
    // This switches the span field as well, so a caller that wants the span's own enabled state
    // must call setPSagSpan after setPSag.
    enablePSag(abEnabled);
    DBGLINE(2) << "anValue=" << anValue << "abValid=" << abEnabled;
}

// The number is shown even when abOk is false; the field is then disabled and gets the other
// status palette. A span that is not finite is treated as not OK whatever the caller says.
void tcQelResultsWidget::setPSagSpan(double anValue, bool abOk)
{
    const bool bOk = abOk && std::isfinite(anValue);
    mpPSagSpan->setText(valueText(anValue, anValue > 0.0, 4));
    tnSystem::setStatusPalette(mpPSagSpan, bOk ? 0 : 2);
    mpPSagSpan->setEnabled(bOk);
}

void tcQelResultsWidget::setCt(double anValue, bool abEnabled)
{
    mpCt->setText(valueText(anValue, anValue > 0.0, 3));
    mpCt->setEnabled(abEnabled);
}

// Unlike the other values, the BCE is tested by its magnitude, so a negative one is shown; only a
// value within 1e-12 of zero counts as none.
void tcQelResultsWidget::setBce(double anValue, bool abEnabled)
{
    // A BCE from a diameter in pixels is no length at all.
    mpBce->setText(valueText(anValue, tcPlatformData::instance()->isCameraCalibrated() && std::fabs(anValue) > 1e-12, 3));
    mpBce->setEnabled(abEnabled);
}

void tcQelResultsWidget::enableDiameter(bool abOn)
{
    mpDiameter->setEnabled(abOn);
}

void tcQelResultsWidget::enablePSag(bool abOn)
{
    mpPSag->setEnabled(abOn);
    mpPSagSpan->setEnabled(abOn);
}

void tcQelResultsWidget::enablePSagSpan(bool abOn)
{
    mpPSagSpan->setEnabled(abOn);
}

void tcQelResultsWidget::enableCt(bool abOn)
{
    mpCt->setEnabled(abOn);
}

void tcQelResultsWidget::enableBce(bool abOn)
{
    mpBce->setEnabled(abOn);
}

// Changes the texts only; whether the fields are enabled stays as it was. The diameter can be kept
// while the values that follow it are measured again.
void tcQelResultsWidget::clearValues(bool abWithDiameter)
{
    for (QLineEdit *pEdit : {mpPSag, mpPSagSpan, mpCt, mpBce})
        pEdit->setText(QString::fromLatin1(cpNoValue));
    if (abWithDiameter)
        mpDiameter->setText(QString::fromLatin1(cpNoValue));
}

void tcQelResultsWidget::setGroupName(const QString &arName)
{
    mpGroup->setText(arName);
    // Forgetting the last ID makes the next save announce its ID with newLensId again, even if the
    // same ID was used in the previous group.
    mcLastSavedLensId.clear();
    checkInputs();
}

// A new type brings its own roundness limit, so the current value is judged again, and the lens ID
// must be entered anew. A null type clears the name but leaves the last limit in force.
void tcQelResultsWidget::setLensType(const tpLensType &apLensType)
{
    if (apLensType) {
        mpLensType->setText(apLensType->name());
        mnOorLimit = apLensType->getOORToleranceMM();
    } else {
        mpLensType->clear();
    }
    updateOorOk();
    mpLensId->clear();
    checkInputs();
    if (mpController) {
        const QSignalBlocker cBlock(mpNAve);
        mpNAve->setValue(mpController->numAve());
    }
}

// Changes the shown name only; the roundness limit and the lens ID stay.
void tcQelResultsWidget::setLensTypeName(const QString &arName)
{
    mpLensType->setText(arName);
}

void tcQelResultsWidget::focusLensId()
{
    mpLensId->setFocus(Qt::OtherFocusReason);
}

// Only a refusal has an effect. The flag it sets is read by slot_saveClicked as soon as its
// newLensId signal returns, so the answer must come while that signal is being handled. An empty
// message refuses without a dialog.
void tcQelResultsWidget::setLensIdOk(bool abOk, const QString &arMessage)
{
    if (abOk)
        return;
    mbLensIdRefused = true;
    mpLensId->clear();
    if (!arMessage.isEmpty())
        tnSystem::warningDialog(arMessage);
    mpLensId->setFocus();
    enableSaveButton(false, QStringLiteral("LENS ID") + QStringLiteral("LENS !OK"));
}

void tcQelResultsWidget::showWarning(const QString &arText)
{
    tnSystem::warningDialog(arText);
}

// Remembers whether the temperature is in range, so that slot_saveClicked can ask before saving.
// The temperature value itself is not used.
void tcQelResultsWidget::cuvetteTempStatus(double, bool abTempInRange)
{
    mbTempOk = abTempInRange;
    updateOorOk();
    mpTempBad->setVisible(!abTempInRange);
}

void tcQelResultsWidget::setExpertMode(bool abOn)
{
    mpPSagSpan->setVisible(abOn);
    mpLabelSpan->setVisible(abOn);
    // nAve needs expert mode and a debug level above 1. The level is read only here, so a later
    // change shows at the next call.
    const bool bNAve = abOn && debugLevel() > 1;
    mpNAve->setVisible(bNAve);
    mpLabelNAve->setVisible(bNAve);
}

// The fields are emptied first because setLensState reads the group and lens type from them. The
// hint for the missing report is written last, over the one from setLensState.
void tcQelResultsWidget::clearReport(const char *apOperation, const QString &arName)
{
    DBGLINE(1) << apOperation << "arName=" << arName;
    for (QLineEdit *pEdit : {mpLensType, mpLensId, mpGroup, mpDiameter, mpPSag, mpPSagSpan, mpCt, mpBce})
        pEdit->clear();
    mpCenterBeam->setEnabled(false);
    setLensState(0, false, QString());
    enableSaveButton(false, QStringLiteral("NO REPORT"));
}

void tcQelResultsWidget::newReport(const QString &arName)
{
    clearReport("tcQelResultsWidget::newReport", arName);
}

void tcQelResultsWidget::closeReport(const QString &arName)
{
    clearReport("tcQelResultsWidget::closeReport", arName);
}

// Asks for centring when the lens is in state 2 or 3. In other states the request is remembered,
// and setLensState runs it once the lens gets there or drops it when the state falls to 0.
void tcQelResultsWidget::slot_centerBeam()
{
    if (mnLensState == 2 || mnLensState == 3) {
        // Cleared first: the lens-ID check below shows the state again, which would run a pending request.
        mbCentrePending = false;
        emit centerBeam();
        slot_lensIdChanged();
        return;
    }
    qInfo().noquote() << "tcQelResultsWidget::slot_centerBeam"
                      << "Center Beam clicked before lens centered... queuing operation.";
    mbCentrePending = true;
}

void tcQelResultsWidget::slot_lensIdChanged()
{
    // A blank ID only switches Save off and leaves the rest of the panel untouched.
    if (!hasLensId()) {
        enableSaveButton(false, QStringLiteral("NO LENS ID"));
        return;
    }
    const bool bInputs = checkInputs();
    if (bInputs && tcSettings::getSettings()->value(QStringLiteral("autoCenter")).toBool())
        mpCenterBeam->animateClick(100);
    if (mnLensState == 3)
        enableSaveButton(true, QString());
    // Works out Save again from all conditions, such as a running trend, so its result replaces
    // the enabling above.
    refreshLensState();
}

// Each step can stop the save, in this order: a blank ID, a declined temperature or roundness
// question, and an ID refused by the screen. Nothing is emitted before both questions are
// answered.
void tcQelResultsWidget::slot_saveClicked()
{
    if (!mpMeasurement) {
        qWarning().noquote() << "tcQelResultsWidget::slot_saveClicked"
                             << "Controller returned NULL measurement";
    } else {
        // A copy is needed, since a refusal clears the field while newLensId is still being
        // handled.
        const QString cLensId = mpLensId->text();
        if (!hasLensId()) {
            tnSystem::warningDialog(tr("Cannot save measurement, Lens ID is blank"));
            return;
        }
        if (!mbTempOk &&
            tnSystem::yesNoDialog(tr("Temperature out of bounds, Save anyway?"), QMessageBox::No) != QMessageBox::Yes)
            return;
        if (!mbOorOk &&
            tnSystem::yesNoDialog(tr("OOR value exceeds threshold, Save anyway?"), QMessageBox::No) != QMessageBox::Yes)
            return;
        // An ID is announced once; further results for the same lens go straight to
        // saveMeasurement. The texts are compared exactly, including any blanks around them.
        if (cLensId != mcLastSavedLensId) {
            // The screen answers through setLensIdOk before the signal returns. An ID it refused (the operator
            // declined to add to a lens of that name) saves nothing: the result stays held, with the ID typed
            // back for the operator to change or to save again.
            mbLensIdRefused = false;
            emit newLensId(cLensId);
            if (mbLensIdRefused) {
                mpLensId->setText(cLensId);
                mpLensId->selectAll();
                // setLensIdOk has disabled Save with the field empty; with the ID back in place
                // the state is evaluated afresh.
                refreshLensState();
                return;
            }
            // Kept as soon as the screen accepts the ID, before the report answers, so a retry
            // after a failed save does not announce it again.
            mcLastSavedLensId = cLensId;
        }
        // The report answers through measurementSaved: only a result that reached it counts as saved.
        emit saveMeasurement(mpMeasurement, cLensId);
        return;
    }
    enableSaveButton(false, QStringLiteral("SAVED"));
}

// An answer for a record other than the held one is ignored, so a late reply cannot mark a newer
// result as saved.
void tcQelResultsWidget::measurementSaved(tpMeasurement apM, bool abSaved)
{
    // A result the report refused stays held with Save available; the report has shown why.
    if (!abSaved || !apM || apM != mpMeasurement)
        return;
    if (mpController)
        mpController->markSaved();
    enableSaveButton(false, QStringLiteral("SAVED"));
    // The operator types the next lens's ID at once.
    mpLensId->setFocus(Qt::OtherFocusReason);
    // With the old ID selected, the first key typed replaces it.
    mpLensId->selectAll();
}
