/*
 * Runs a timed series of measurements from a form and writes each one to a csv file. Starting
 * checks the choices, hands them to the engine and emits a signal; the measurements then come in
 * through logTrendMeasurement(), which opens the file at the first of them. Cancelling, completion
 * and a file error all end in closeLog(). The flag mbRunning decides whether measurements are
 * accepted, and an empty mpLogFile means that the next one opens the file and writes the header. A
 * timer that is started again at each update keeps the times and the progress bar current.
 */
#include "screens/tcWidgetSpotMeas.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTextStream>
#include <QTimer>
#include <QVBoxLayout>

#include "core/tnMessageBoxes.h"
#include "engine/tcCalcEngine.h"
#include "engine/tcDataLogger.h"
#include "reports/tcReportDesktop.h"

namespace
{
// The C locale keeps the date in English whatever the system's language is.
QString dateText(const QDateTime &arTime)
{
    return QLocale::c().toString(arTime, QLocale::LongFormat);
}
} // namespace

tcWidgetSpotMeas::tcWidgetSpotMeas(QWidget *apParent, tcCalcEngine *apEngine) : tcTabbedWidget(apParent), mpEngine(apEngine)
{
    buildForm();
    // The file dialog and the lens prompt are held as callables, and both are tested before use,
    // so an empty one just skips its step.
    mfChooseFile = [this](const QString &arProposal) {
        return QFileDialog::getSaveFileName(this, tr("Select Trend Measurement Save file"), arProposal,
                                            tr("csv files (*.csv)"));
    };
    mfLoadLensPrompt = []() {
        QMessageBox cBox(QMessageBox::Information, QGuiApplication::applicationDisplayName(),
                         tr("Load Lens/cuvette for measurement"), QMessageBox::Ok);
        tnSystem::presentMessageBox(cBox);
    };
    // Must exist before the duration is set below: that change calls slot_updateSpotInfo(), which
    // starts this timer.
    mpRefresh = new QTimer(this);
    mpRefresh->setSingleShot(true);
    mpRefresh->setInterval(1000);
    connect(mpRefresh, &QTimer::timeout, this, &tcWidgetSpotMeas::slot_updateSpotInfo);
    connect(mpDuration, qOverload<int>(&QSpinBox::valueChanged), this, &tcWidgetSpotMeas::slot_updateSpotInfo);
    mpDuration->setValue(60);
    connect(mpBrowse, &QPushButton::pressed, this, &tcWidgetSpotMeas::slot_saveSpotButton);
    connect(mpOpenFile, &QPushButton::pressed, this, &tcWidgetSpotMeas::slot_openSpotButton);
    connect(mpStart, &QPushButton::pressed, this, &tcWidgetSpotMeas::slot_startSpotMeasure);
    mpRequireLens->setChecked(true);
    // toggled() reports changes only, so the starting state has to be set by hand.
    mpRequireLens->setEnabled(mpLogZar->isChecked());
    connect(mpLogZar, &QCheckBox::toggled, mpRequireLens, &QWidget::setEnabled);
    resetProgress();
    slot_updateSpotInfo();
}

tcWidgetSpotMeas::~tcWidgetSpotMeas() = default;

void tcWidgetSpotMeas::buildForm()
{
    setObjectName(QStringLiteral("tcWidgetSpotMeas"));
    setWindowTitle(tr("Trend Data"));
    auto *pOuter = new QVBoxLayout(this);
    mpInfo = new QLabel(this);
    mpInfo->setObjectName(QStringLiteral("labelSpotInfo"));
    mpStart = new QPushButton(tr("Start Spot"), this);
    mpStart->setObjectName(QStringLiteral("pushButtonSpotStart"));
    mpProgress = new QProgressBar(this);
    mpProgress->setObjectName(QStringLiteral("progressBar"));
    pOuter->addWidget(mpInfo);
    pOuter->addWidget(mpStart);
    pOuter->addWidget(mpProgress);

    auto *pBox = new QGroupBox(tr("Trend Data Controls"), this);
    pBox->setObjectName(QStringLiteral("groupBox_2"));
    auto *pGrid = new QGridLayout(pBox);
    auto fLabel = [pBox](const char *apName, const QString &arText) {
        auto *pLabel = new QLabel(arText, pBox);
        pLabel->setObjectName(QLatin1String(apName));
        return pLabel;
    };
    auto fCheck = [pBox](const char *apName, const QString &arText, const QString &arTip) {
        auto *pCheck = new QCheckBox(arText, pBox);
        pCheck->setObjectName(QLatin1String(apName));
        pCheck->setToolTip(arTip);
        return pCheck;
    };
    mpDuration = new QSpinBox(pBox);
    mpDuration->setObjectName(QStringLiteral("spinBoxSpotDuration"));
    mpDuration->setRange(1, 100000);
    pGrid->addWidget(fLabel("label_RunTime", tr("Run Time (minutes)")), 0, 0);
    pGrid->addWidget(mpDuration, 0, 1);
    mpLogZar = fCheck("checkBoxSpotLogZAR", tr("Log on ZAR update"),
                      tr("When checked, each ZAR measurement will be logged. To log just diameter fit data, uncheck this box"));
    pGrid->addWidget(mpLogZar, 1, 0, 1, 2);
    mpMinPeaks = new QSpinBox(pBox);
    mpMinPeaks->setObjectName(QStringLiteral("spinBoxSpotMinPeaks"));
    mpMinPeaks->setRange(0, 10);
    mpMinPeaks->setValue(3);
    // The special text stands in for the minimum, so 0 is displayed as "none" while value() still
    // returns 0.
    mpMinPeaks->setSpecialValueText(tr("none"));
    pGrid->addWidget(fLabel("label_MinPeaksReq", tr("Min. Peaks Required:")), 2, 0);
    pGrid->addWidget(mpMinPeaks, 2, 1);
    mpRequireLens = fCheck("checkBoxSpotLogRequireLens", tr("Only if lens present"),
                           tr("When checked, ZAR measurements will only be logged if when the lens is \"Settled\""));
    pGrid->addWidget(mpRequireLens, 3, 0, 1, 2);
    mpAutoCenter = fCheck("checkBoxAutoCenter", tr("Center Probe before every Measurement"), QString());
    pGrid->addWidget(mpAutoCenter, 4, 0, 1, 2);
    mpLogDiameter = fCheck("checkBoxSpotLogDiameter", tr("Log on Diameter update"),
                           tr("When checked, diameter measurements are logged. To log only ZAR data, unceck this box"));
    pGrid->addWidget(mpLogDiameter, 5, 0, 1, 2);
    mpStepDuration = fLabel("labelSpotStepDuration", QString());
    pGrid->addWidget(mpStepDuration, 6, 0, 1, 2);
    mpSaveFile = new QLineEdit(pBox);
    mpSaveFile->setObjectName(QStringLiteral("lineEditSpotSaveFile"));
    mpSaveFile->setPlaceholderText(tr("<trend data log file (csv)"));
    mpBrowse = new QPushButton(tr("Browse"), pBox);
    mpBrowse->setObjectName(QStringLiteral("pushButtonSpotSaveFile"));
    mpOpenFile = new QPushButton(tr("Open"), pBox);
    mpOpenFile->setObjectName(QStringLiteral("pushButtonSpotOpenFile"));
    pGrid->addWidget(fLabel("labelSaveFile", tr("Save File:")), 7, 0);
    pGrid->addWidget(mpSaveFile, 7, 1);
    pGrid->addWidget(mpBrowse, 7, 2);
    pGrid->addWidget(mpOpenFile, 7, 3);
    pOuter->addWidget(pBox);
    pOuter->addStretch();
}

// Packs the choices into the bits that setTrendParameters() receives; bit 1 is set in every case.
// With only the ZAR and lens boxes ticked the result is 1 + 4 + 8 = 13.
int tcWidgetSpotMeas::flagWord() const
{
    int nFlags = 1;
    if (mpAutoCenter->isChecked())
        nFlags |= 2;
    if (mpLogZar->isChecked())
        nFlags |= 4;
    // The lens box keeps its tick while it is disabled, so isEnabled() is tested too. Without
    // that, the lens condition would still be sent with ZAR logging off.
    if (mpRequireLens->isEnabled() && mpRequireLens->isChecked())
        nFlags |= 8;
    if (mpLogDiameter->isChecked())
        nFlags |= 16;
    return nFlags;
}

void tcWidgetSpotMeas::resetProgress()
{
    mpProgress->setValue(0);
    mpProgress->reset();
}

// Can be called with no file open. Clearing mbRunning makes logTrendMeasurement() ignore
// measurements that still arrive, and dropping the file object makes the next run open its own.
void tcWidgetSpotMeas::closeLog()
{
    mbRunning = false;
    if (mpLogFile)
        mpLogFile->close();
    mpLogFile.reset();
    resetProgress();
}

void tcWidgetSpotMeas::slot_startSpotMeasure()
{
    // One button starts and cancels, and its text is the state. The comparison is with the
    // untranslated word set further down, so the two literals must stay the same.
    if (mpStart->text() == QLatin1String("Cancel")) {
        // Cleared before the signal, so a measurement delivered while the receivers handle it is
        // no longer logged.
        mbRunning = false;
        mpStart->setText(tr("Start"));
        emit sig_cancelMeasurement();
        closeLog();
        return;
    }
    if (!mpLogZar->isChecked() && !mpLogDiameter->isChecked()) {
        tnSystem::warningDialog(tr("You have not enabled logging any measurements!"));
        return;
    }
    mnLogged = 0;
    // The bar counts seconds: a run of 60 minutes has a range of 0 to 3600.
    mpProgress->setRange(0, mpDuration->value() * 60);
    mpProgress->setValue(0);
    slot_updateSpotInfo();
    // Checked before the button changes, so a refused start leaves the form ready for another try.
    if (mpSaveFile->text().isEmpty()) {
        tnSystem::warningDialog(tr("Please select an output file"));
        mpSaveFile->setFocus();
        return;
    }
    mpStart->setText(QStringLiteral("Cancel"));
    if (mfLoadLensPrompt)
        mfLoadLensPrompt();
    if (mpEngine)
        mpEngine->setTrendParameters(mpDuration->value() * 60, 1, 1, mpMinPeaks->value(), flagWord());
    // Set before the signal, because a measurement delivered during it would otherwise be dropped.
    // The start time is taken after the prompt has returned, so what came before does not count
    // towards the run.
    mbRunning = true;
    mcStart = QDateTime::currentDateTime();
    emit sig_startSpotMeasure();
}

void tcWidgetSpotMeas::logTrendMeasurement(const tpMeasurement &apMeasurement, tcDataLogger *apLogger)
{
    if (!mbRunning || !apMeasurement || !apLogger)
        return;
    // The file is opened by the first measurement, not by the start, so a run that yields none
    // leaves an existing file untouched.
    if (!mpLogFile) {
        mpLogFile.reset(new QFile(mpSaveFile->text()));
        // A new run writes the file from its start: nothing of an earlier run stays mixed with it.
        if (!mpLogFile->open(QIODevice::ReadWrite | QIODevice::Truncate | QIODevice::Text)) {
            tnSystem::warningDialog(tr("Unable to open the trend log %1: %2")
                                        .arg(QDir::toNativeSeparators(mpSaveFile->text()).toHtmlEscaped(),
                                             mpLogFile->errorString().toHtmlEscaped()));
            closeLog();
            return;
        }
        // This stream ends with the block and writes out its text then, which puts the header into
        // the file before the second stream adds the first measurement.
        QTextStream cHeader(mpLogFile.get());
        apLogger->writeRawHeader(cHeader);
    }
    // Without an engine or a lens type the measurement is logged with an empty type name.
    const QString cLensType = mpEngine && mpEngine->lensType() ? mpEngine->lensType()->name() : QString();
    QTextStream cStream(mpLogFile.get());
    apLogger->logMeasurement(apMeasurement, cStream, cLensType);
    // Written out for each measurement, so that a full disk, for example, shows up in the check
    // below at once and not at the end of the run.
    cStream.flush();
    if (cStream.status() != QTextStream::Ok || mpLogFile->error() != QFileDevice::NoError) {
        tnSystem::warningDialog(tr("Unable to write the trend log %1: %2")
                                    .arg(QDir::toNativeSeparators(mpSaveFile->text()).toHtmlEscaped(),
                                         mpLogFile->errorString().toHtmlEscaped()));
        closeLog();
        return;
    }
    // Reached only after a successful write; the count is shown while the run goes on.
    ++mnLogged;
}

void tcWidgetSpotMeas::onTrendComplete()
{
    mpStart->setText(tr("Start"));
    mpInfo->setText(tr("Trend Measurement completed at %1").arg(dateText(QDateTime::currentDateTime())));
    closeLog();
}

void tcWidgetSpotMeas::slot_updateSpotInfo()
{
    const qint64 nRunSeconds = qint64(mpDuration->value()) * 60;
    if (mbRunning) {
        // QProgressBar ignores a value above its maximum, so the elapsed time is capped: 3700
        // seconds in a run of 3600 still give a full bar.
        mpProgress->setValue(int(qMin<qint64>(mcStart.secsTo(QDateTime::currentDateTime()), mpProgress->maximum())));
        mpInfo->setText(tr("Trend Measurement complete at %1  - %2 measurements logged")
                            .arg(dateText(mcStart.addSecs(nRunSeconds)))
                            .arg(mnLogged));
    } else {
        // With no run active the finishing time is reckoned from now, so it moves on with each
        // refresh.
        mpStepDuration->clear();
        mpInfo->setText(tr("Trend Measurement will complete at %1")
                            .arg(dateText(QDateTime::currentDateTime().addSecs(nRunSeconds))));
    }
    // One timer, re-armed: calls from the spin box, the tab change or a start add none.
    mpRefresh->start();
}

// Replaces a short extension with ".csv": "run.txt" and "run." both become "run.csv". The first
// test is case-sensitive, so "run.CSV" also goes through the replacement. More than three
// characters after the last dot, as in "run.data", do not match, and a name without a dot is
// returned as given.
QString tcWidgetSpotMeas::csvName(const QString &arChosen)
{
    if (arChosen.endsWith(QLatin1String(".csv")))
        return arChosen;
    static const QRegularExpression cExtension(QStringLiteral("\\.\\S{0,3}$"));
    QString cName = arChosen;
    const QRegularExpressionMatch cMatch = cExtension.match(cName);
    if (cMatch.hasMatch())
        cName.replace(cMatch.capturedStart(), cMatch.capturedLength(), QStringLiteral(".csv"));
    return cName;
}

void tcWidgetSpotMeas::slot_saveSpotButton()
{
    // Proposes the file already chosen, otherwise a new name with the current time in the LogDir
    // folder, or in the application's data folder when that setting is empty.
    QString cProposal = mpSaveFile->text();
    if (cProposal.isEmpty()) {
        QString cLogDir = tcSettings::getSettings()->value(QStringLiteral("LogDir")).toString();
        if (cLogDir.isEmpty())
            cLogDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        cProposal = QStringLiteral("%1/spot_%2.csv")
                        .arg(cLogDir, QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("yyyyMMdd_hhmmss")));
    }
    const QString cChosen = mfChooseFile ? mfChooseFile(cProposal) : QString();
    // A cancelled dialog returns an empty string, and the field then keeps its earlier name.
    if (!cChosen.isEmpty())
        mpSaveFile->setText(csvName(cChosen));
}

void tcWidgetSpotMeas::slot_openSpotButton()
{
    if (mpSaveFile->text().isEmpty()) {
        tnSystem::warningDialog(tr("No file has been specified."));
        return;
    }
    tcReportDesktop::current().openDocument(mpSaveFile->text());
}

// Stores the duration, in minutes, and the required peaks; the tick boxes and the file name are
// not saved. endGroup() has to follow, or keys written later through the same settings object
// would land in this group.
void tcWidgetSpotMeas::saveSettings(const tpSettings &arSettings) const
{
    arSettings->beginGroup(QStringLiteral("spotmeasure"));
    arSettings->setValue(QStringLiteral("SpotDuration"), uint(mpDuration->value()));
    arSettings->setValue(QStringLiteral("SpotPeaks"), uint(mpMinPeaks->value()));
    arSettings->endGroup();
}
