/*
 * Takes fitted ellipses of a reference artifact, judges a run of them against configured bounds
 * and saves a report. Readings come in through diameterUpdate, which plots each usable one but
 * collects it only while mbMeasuring is set. onStart sets that flag; the reading that completes
 * the run, or closing the dialog, clears it. The completing reading goes on in the same call
 * through evaluate, which judges and logs, to generateReport, which saves, opens and announces the
 * report. Bounds, coefficients and the required count must be loaded before the first reading
 * arrives.
 */
#include "vision/tcDiameterVerifyDialog.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QShowEvent>
#include <QStandardPaths>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QUuid>
#include <qwt_plot.h>
#include <qwt_plot_textlabel.h>
#include <qwt_text.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "core/tcEventLog.h"
#include "core/tcSettings.h"
#include "core/tnMessageBoxes.h"
#include "core/tnPathCheck.h"
#include "core/tnSystem.h"
#include "plots/tcStripChart.h"
#include "plots/tcStripCurve.h"
#include "vision/tcDvReport.h"

namespace
{
const char *const cpBadSetting = "<br>Please go to instrument settings and set the appropriate value.";
// More readings than this make no sense for a run and would keep the operator waiting for ever.
constexpr int cnMaxRequired = 1000;

// Rounds for display only, with a decimal point in every locale: 12.34567 gives 12.346.
// Comparisons and the stored diameter use unrounded values.
QString mm(double anValue)
{
    return QString::number(anValue, 'f', 3);
}

QLineEdit *readOnlyField(const char *apName, QWidget *apParent)
{
    auto *pEdit = new QLineEdit(apParent);
    pEdit->setObjectName(QLatin1String(apName));
    pEdit->setReadOnly(true);
    return pEdit;
}

QLabel *label(const char *apName, const QString &arText, QWidget *apParent)
{
    auto *pLabel = new QLabel(arText, apParent);
    pLabel->setObjectName(QLatin1String(apName));
    return pLabel;
}

// Builds a lamp: the colour goes into the Active palette group alone, so a disabled label falls
// back to the plain Disabled group and looks unlit. Switching the lamp is therefore just
// setEnabled, as onStart and evaluate do.
QLabel *indicator(const char *apName, const QString &arText, const QColor &arColor, QWidget *apParent)
{
    QLabel *pLabel = label(apName, arText, apParent);
    pLabel->setMinimumSize(100, 48);
    pLabel->setFrameShape(QFrame::Box);
    pLabel->setAlignment(Qt::AlignCenter);
    pLabel->setAutoFillBackground(true);
    QPalette cPalette = pLabel->palette();
    cPalette.setBrush(QPalette::Active, QPalette::Base, QBrush(arColor));
    cPalette.setBrush(QPalette::Active, QPalette::Window, QBrush(arColor));
    pLabel->setPalette(cPalette);
    // Its colour shows only while enabled.
    pLabel->setEnabled(false);
    return pLabel;
}
} // namespace

tcDiameterVerifyDialog::tcDiameterVerifyDialog(QWidget *apParent)
    : QDialog(apParent), tcDebugSource("tcDiameterVerifyDialog")
{
    qRegisterMetaType<tcEllipse>("tcEllipse");
    // The order matters: readSettings writes into fields that buildForm creates, and setupChart
    // scales the chart from the bounds that readSettings loads.
    buildForm();
    readSettings();
    setupChart();
}

tcDiameterVerifyDialog::~tcDiameterVerifyDialog() = default;

void tcDiameterVerifyDialog::buildForm()
{
    setWindowTitle(tr("Diameter Verification"));
    resize(620, 312);
    QFont cFont = font();
    cFont.setPointSize(12);
    setFont(cFont);
    auto *pGrid = new QGridLayout(this);

    mpInstruction = new QTextBrowser(this);
    mpInstruction->setObjectName(QStringLiteral("textBrowserInstruction"));
    mpInstruction->setHtml(
        tr("<p style=\"font-size:8.25pt\">Make sure the correct diameter verification standard is in place and click "
           "the Start button. The system will take a series of diameter measurements to verify measurements are within "
           "specified tolerances. If successful, the PASS indicator will turn on. If the measurements are out of "
           "specified tolerance, the FAIL indicator will turn on.</p>"));
    pGrid->addWidget(mpInstruction, 0, 0, 1, 3);

    mpStart = new QPushButton(tr("Start"), this);
    mpStart->setObjectName(QStringLiteral("pushButtonStart"));
    mpStart->setMinimumHeight(48);
    pGrid->addWidget(mpStart, 1, 0);
    mpPass = indicator("labelPass", tr("PASS"), tnSystem::okColor(), this);
    pGrid->addWidget(mpPass, 1, 1);
    mpFail = indicator("labelFail", tr("FAIL"), tnSystem::errorColor(), this);
    pGrid->addWidget(mpFail, 1, 2);

    mpInfo = label("labelInfo", QString(), this);
    mpInfo->setMaximumWidth(360);
    mpInfo->setTextFormat(Qt::PlainText);
    mpInfo->setWordWrap(true);
    pGrid->addWidget(mpInfo, 2, 0, 1, 3);

    pGrid->addWidget(label("labelDiameter", tr("Measured Diameter:"), this), 3, 0);
    mpDiameter = readOnlyField("lineEditDiameter", this);
    pGrid->addWidget(mpDiameter, 3, 1);
    pGrid->addWidget(label("labelDiameter_2", tr("mm"), this), 3, 2);

    pGrid->addWidget(label("labelVerifyDate", tr("Verifed on:"), this), 4, 0);
    mpVerifyDate = readOnlyField("lineEditVerifyDate", this);
    // Room for the whole date and time.
    mpVerifyDate->setMinimumWidth(
        mpVerifyDate->fontMetrics().horizontalAdvance(QStringLiteral("00-MMM-0000 00:00:00 am")) + 16);
    pGrid->addWidget(mpVerifyDate, 4, 1);
    auto *pChartHolder = new QWidget(this);
    pChartHolder->setObjectName(QStringLiteral("widget"));
    auto *pHolderLayout = new QHBoxLayout(pChartHolder);
    pHolderLayout->setContentsMargins(0, 0, 0, 0);
    pHolderLayout->addStretch(1);
    mpChartButton = new QToolButton(pChartHolder);
    mpChartButton->setObjectName(QStringLiteral("toolButtonChart"));
    mpChartButton->setCheckable(true);
    // Named in words when the picture is not among the resources.
    if (QFile::exists(QStringLiteral(":/Resources/chart.png")))
        mpChartButton->setIcon(QIcon(QStringLiteral(":/Resources/chart.png")));
    else
        mpChartButton->setText(tr("Chart"));
    mpChartButton->setToolTip(tr("Show diameter strip chart"));
    pHolderLayout->addWidget(mpChartButton);
    pGrid->addWidget(pChartHolder, 4, 2);

    pGrid->addWidget(label("labelNominalDiameter", tr("Nominal Diameter:"), this), 5, 0);
    mpNominal = readOnlyField("lineEditNominalDiameter", this);
    pGrid->addWidget(mpNominal, 5, 1);
    pGrid->addWidget(label("labelDiameter_3", tr("mm"), this), 5, 2);

    pGrid->addWidget(label("labelDiameterTolerence", tr("Diameter Tolerence:"), this), 6, 0);
    mpTolerance = readOnlyField("lineEditDiameterTolerence", this);
    pGrid->addWidget(mpTolerance, 6, 1);
    pGrid->addWidget(label("labelDiameter_4", tr("mm"), this), 6, 2);

    mpChart = new tcStripChart(this);
    mpChart->setObjectName(QStringLiteral("chart"));
    mpChart->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    mpChart->setMinimumSize(240, 120);
    mpChart->setFrameShape(QFrame::StyledPanel);
    pGrid->addWidget(mpChart, 0, 3, 7, 1);
    pGrid->setColumnStretch(3, 1);

    // Starts hidden to match the unchecked chart button; from then on the button's checked state,
    // passed by clicked, shows or hides the chart.
    mpChart->hide();
    connect(mpStart, &QPushButton::clicked, this, &tcDiameterVerifyDialog::onStart);
    connect(mpChartButton, &QToolButton::clicked, mpChart, &QWidget::setVisible);
}

// Called from the constructor alone, so bounds, coefficients and count stay the same for the life
// of the dialog; changed settings take effect when a new one is opened. Nothing is rejected here:
// a missing nominal diameter or bound becomes 0, which checkPreconditions turns down.
void tcDiameterVerifyDialog::readSettings()
{
    tpSettings pSettings = tcSettings::getSettings();
    pSettings->beginGroup(QStringLiteral("instrument"));
    mnMinDiameter = pSettings->value(QStringLiteral("diamVerifyLowerBound")).toDouble();
    mnMaxDiameter = pSettings->value(QStringLiteral("diamVerifyUpperBound")).toDouble();
    mnNominalDiameter = pSettings->value(QStringLiteral("DiamVerifyNominalMM")).toDouble();
    mcVerifyDate = pSettings->dateTimeValue(QStringLiteral("diamVerifyDate"));
    // A missing or unreadable count converts to 0 and becomes 1; 5000 becomes 1000. The floor of 1
    // is essential: with 0, diameterUpdate would trim its list to nothing, divide by zero for the
    // mean and dereference the end iterator.
    mnRequiredDiameters =
        std::clamp(pSettings->value(QStringLiteral("numDiamSettle")).toInt(), 1, cnMaxRequired);
    mcArtifactSN = pSettings->value(QStringLiteral("DiamVerifyArtifactSN")).toString();
    mcDiaCoeffs.first = pSettings->value(QStringLiteral("DiamVerifyDiamCoeff1")).toDouble();
    mcDiaCoeffs.second = pSettings->value(QStringLiteral("DiamVerifyDiamCoeff2")).toDouble();
    pSettings->endGroup();

    mpNominal->setText(mm(mnNominalDiameter));
    mpTolerance->setText(tr("%1 to %2").arg(mm(mnMinDiameter), mm(mnMaxDiameter)));
    mpVerifyDate->setText(mcVerifyDate.isValid() ? QLocale::c().toString(mcVerifyDate, tnSystem::dateTimeFormat())
                                                 : QString());
    DBGLINE(1) << "nominal" << mnNominalDiameter << "bounds" << mnMinDiameter << mnMaxDiameter << "readings"
               << mnRequiredDiameters << "serial" << mcArtifactSN << "coefficients" << mcDiaCoeffs << "verified"
               << mcVerifyDate;
}

void tcDiameterVerifyDialog::setupChart()
{
    // Leaves half the tolerance free beyond each bound, so that failing readings close to a bound
    // still show. Nominal 10, lower 9.9 and upper 10.1 give an axis from 9.85 to 10.15.
    mpChart->setYLimits(mnMinDiameter - (mnNominalDiameter - mnMinDiameter) / 2.0,
                        mnMaxDiameter + (mnMaxDiameter - mnNominalDiameter) / 2.0);
    mpCurve = new tcStripCurve(0);
    mpCurve->setColor(Qt::yellow);
    QUuid cKey = QUuid::createUuid();
    mpChart->addCurve(mpCurve, cKey);
    mpChart->showLegend(false);
    mpChart->resize(mpChart->width(), 200);
    mpPlotLabel = new QwtPlotTextLabel;
    mpPlotLabel->setVisible(true);
    mpPlotLabel->attach(mpChart->plot());
}

void tcDiameterVerifyDialog::showEvent(QShowEvent *apEvent)
{
    QDialog::showEvent(apEvent);
    // The checks may close the dialog and open boxes: not from inside the show.
    QTimer::singleShot(0, this, &tcDiameterVerifyDialog::checkPreconditions);
}

void tcDiameterVerifyDialog::checkPreconditions()
{
    // The dialog can have been closed between the show and this call; no box should then appear.
    if (!isVisible())
        return;
    // The nominal diameter is tested first because both bounds are compared with it. The bounds
    // must lie strictly on either side: nominal 10 with lower bound 10 is refused as an invalid
    // minimum. The small threshold treats a setting that was never made, read as 0, as missing.
    // Only the first problem found is reported.
    QString cProblem;
    if (std::abs(mnNominalDiameter) <= 1e-12)
        cProblem = tr("Nominal artifact diameter has not been set.") + QLatin1String(cpBadSetting);
    else if (mcArtifactSN.isEmpty())
        cProblem = tr("Nominal artifact serial number has not been set.") + QLatin1String(cpBadSetting);
    else if (std::abs(mnMinDiameter) <= 1e-12 || mnMinDiameter >= mnNominalDiameter)
        cProblem = tr("Minimum Diameter (%1mm) is invalid.").arg(mnMinDiameter) + QLatin1String(cpBadSetting);
    else if (std::abs(mnMaxDiameter) <= 1e-12 || mnNominalDiameter >= mnMaxDiameter)
        cProblem = tr("Maximum Diameter (%1mm) is invalid.").arg(mnMaxDiameter) + QLatin1String(cpBadSetting);
    if (!cProblem.isEmpty()) {
        tnSystem::warningDialog(cProblem);
        close();
        return;
    }
    if (!tnSystem::okCancelDialog(tr("Please make sure that diameter verification artifact<br>serial number %1 "
                                     "(nominal Dia. = %2mm) is installed in the system.")
                                      .arg(mcArtifactSN.toHtmlEscaped())
                                      .arg(mnNominalDiameter))) {
        close();
        return;
    }
    adjustSize();
}

void tcDiameterVerifyDialog::closeEvent(QCloseEvent *apEvent)
{
    // Ends a run in progress without a verdict: readings that still arrive are no longer
    // collected, so no log entry or report can follow.
    mbMeasuring = false;
    apEvent->accept();
}

// Begins a run, or begins it afresh when one is already under way: with two of three readings
// collected, another Start drops both and three new ones are needed. Both lamps stay dark until
// evaluate gives the verdict.
void tcDiameterVerifyDialog::onStart()
{
    mpInfo->clear();
    mpInfo->setToolTip(QString());
    mpFail->setEnabled(false);
    mpPass->setEnabled(false);
    mpDiameter->clear();
    mlValues.clear();
    mbMeasuring = true;
}

// Handles one reading, whether or not a run is active. An ellipse without a positive major radius
// only sets the plot label to None; it neither counts towards the run nor resets it, so with three
// required, the sequence good, bad, good, good completes the run.
void tcDiameterVerifyDialog::diameterUpdate(const tcEllipse &arEllipse)
{
    QwtText cText(tr("None"));
    cText.setColor(Qt::white);
    cText.setRenderFlags(Qt::AlignRight | Qt::AlignTop);
    if (arEllipse.getMajorRadius() > 0.0) {
        // Linear correction, offset plus factor times measured value: with offset 0.05 and factor
        // 1.002, a measured 10 becomes 10.07. The corrected value is what is plotted, shown and
        // judged.
        const double nValue = arEllipse.getAveDiameter() * mcDiaCoeffs.second + mcDiaCoeffs.first;
        DBGLINE(1) << "diameter" << arEllipse.getAveDiameter() << "corrected" << nValue;
        mpCurve->appendSample(QDateTime::currentMSecsSinceEpoch(), nValue);
        cText.setText(QStringLiteral("%1 mm").arg(nValue, 0, 'f', 4));
        mpDiameter->setText(mm(nValue));
        if (mbMeasuring) {
            mlValues.append(nValue);
            while (mlValues.size() > mnRequiredDiameters)
                mlValues.removeFirst();
            mpInfo->setText(tr("Measuring pass %1 of %2").arg(mlValues.size()).arg(mnRequiredDiameters));
            if (mlValues.size() == mnRequiredDiameters) {
                // Cleared before evaluate: a reading delivered while that call is still busy, for
                // instance with a message box open, would otherwise join the list, push out the
                // oldest value and set off a second verdict.
                mbMeasuring = false;
                // The list holds at least one value here, so the division and the iterators below
                // are valid. Readings 9.98, 10.01 and 10.04 give mean 10.01, minimum 9.98 and
                // maximum 10.04.
                const double nMean = std::accumulate(mlValues.cbegin(), mlValues.cend(), 0.0) / mlValues.size();
                const auto cRange = std::minmax_element(mlValues.cbegin(), mlValues.cend());
                mpPlotLabel->setText(cText);
                evaluate(nMean, *cRange.first, *cRange.second);
                return;
            }
        }
    }
    mpPlotLabel->setText(cText);
}

// Judges the extremes of the readings, not their mean: with bounds 9.95 and 10.05, readings 9.98,
// 10.04 and 10.06 fail although their mean, 10.027, is inside. A reading equal to a bound passes.
// Pass and fail both go on to the log and the report.
void tcDiameterVerifyDialog::evaluate(double anDiameter, double anMinD, double anMaxD)
{
    DBGLINE(1) << "mean" << anDiameter << "min" << anMinD << "max" << anMaxD << "bounds" << mnMinDiameter
               << mnMaxDiameter;
    mpInfo->clear();
    mpDiameter->setText(mm(anDiameter));
    // A value that is not a number fails both comparisons.
    const bool bPass = anMaxD <= mnMaxDiameter && anMinD >= mnMinDiameter && std::isfinite(anDiameter);
    const QDateTime cNow = QDateTime::currentDateTime();
    if (bPass) {
        mpPass->setEnabled(true);
        tcEventLog::log(tcEventLog::DiameterVerification, tr("Measured diameter = %1").arg(mm(anDiameter)));
        // Only a pass touches the settings. The mean is stored unrounded, and sync writes it out
        // before the report step, which may fail.
        tpSettings pSettings = tcSettings::getSettings();
        pSettings->beginGroup(QStringLiteral("instrument"));
        pSettings->setValue(QStringLiteral("diamVerifyDate"), cNow);
        pSettings->setValue(QStringLiteral("diameterMM"), anDiameter);
        pSettings->endGroup();
        pSettings->sync();
    } else {
        mpFail->setEnabled(true);
        tcEventLog::log(tcEventLog::DiameterVerification,
                        tr("Diameter Verification Failed. Measured = %1mm, min = %2mm max = %3mm")
                            .arg(mm(anDiameter), mm(mnMinDiameter), mm(mnMaxDiameter)));
    }
    mpVerifyDate->setText(QLocale::c().toString(cNow, tnSystem::dateTimeFormat()));
    // The report gets the configured limits, not the lowest and highest reading, although
    // generateReport's parameters are named like the ones here.
    generateReport(anDiameter, mnMinDiameter, mnMaxDiameter, bPass);
}

// Builds the path from the report folder, the instrument ID and the present time. A missing folder
// setting falls back to the documents folder, while an unusable name yields an empty path, on
// which generateReport skips writing.
QString tcDiameterVerifyDialog::reportFilePath()
{
    tpSettings pSettings = tcSettings::getSettings();
    const QString cInstrument =
        pSettings->groupValue(QStringLiteral("instrument"), QStringLiteral("instrumentId")).toString();
    QString cFolder = pSettings->value(QStringLiteral("WorkReqDir")).toString();
    if (cFolder.isEmpty()) {
        // Never the file-system root: the operator's documents, and the reason on screen.
        cFolder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        QDir().mkpath(cFolder);
        tnSystem::warningDialog(tr("The reports folder (\"WorkReqDir\") is not set.<br>The diameter verification "
                                   "report is saved in %1.")
                                    .arg(QDir::toNativeSeparators(cFolder).toHtmlEscaped()));
    }
    const QString cName = QStringLiteral("Diameter_verify_%1_%2.pdf")
                              .arg(cInstrument, QLocale::c().toString(QDateTime::currentDateTime(),
                                                                      QStringLiteral("yyyyMMdd_HHmmss")));
    const QString cPath = tnPathCheck::childPath(cFolder, cName);
    if (cPath.isEmpty())
        tnSystem::warningDialog(tr("The instrument ID \"%1\" cannot be part of a file name.<br>The diameter "
                                   "verification report was not saved.")
                                    .arg(cInstrument.toHtmlEscaped()));
    return cPath;
}

void tcDiameterVerifyDialog::generateReport(double anDiameter, double anMinD, double anMaxD, bool abPass)
{
    // Emptied first so that a failed save cannot leave the path of an earlier run in reportPath.
    mcReportPath.clear();
    const QString cPath = reportFilePath();
    QString cText;
    if (!cPath.isEmpty()) {
        tcDvReport cReport;
        if (cReport.writeReport(cPath, anMinD, anMaxD, anDiameter, abPass) == tcFileIO::eWritten) {
            mcReportPath = cPath;
            cText = tr("Report saved to %1").arg(QDir::toNativeSeparators(cPath));
            if (!QDesktopServices::openUrl(QUrl::fromLocalFile(cPath)))
                qWarning().noquote() << "Could not open" << QDir::toNativeSeparators(cPath);
        } else {
            cText = tr("Unable to save the report to %1").arg(QDir::toNativeSeparators(cPath));
            tnSystem::warningDialog(cText.toHtmlEscaped());
        }
    } else {
        cText = tr("The report was not saved.");
    }
    mpInfo->setText(cText);
    mpInfo->setToolTip(cText);
    // Emitted last and for each outcome, so that listeners find the lamps, fields and mcReportPath
    // already in their final state.
    emit runFinished(abPass, mcReportPath);
}
