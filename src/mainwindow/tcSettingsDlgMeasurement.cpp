// The settings dialog's "Measurement" tab and the data-folder rows above the tabs: the root measurement
// keys, group "peak_optimizer", the report and data folders, the audit log file and the lens-types file.
#include "mainwindow/tcSettingsDlg.h"
#include "mainwindow/tcSettingsDlgForm.h"

#include "core/tcStoredNotes.h"
#include "core/tnSettingsTable.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

#include "core/tcEventLog.h"
#include "core/tnMessageBoxes.h"
#include "mainwindow/tcMainWindow.h"

namespace
{
// Builds the parent folder for the default report and data folders. The result ends in a slash, so
// callers can append a folder name directly.
QString defaultBaseFolder()
{
    QString cBase = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // Takes the application's own folder off the path, so "/data/App" becomes "/data" for an
    // application named "App", before the two fixed folder names are added. remove deletes every
    // match, not only one at the end.
    cBase.remove(QStringLiteral("/%1").arg(QCoreApplication::applicationName()));
    return cBase + QStringLiteral("/%1/%2/").arg(QStringLiteral("Kavro"), QStringLiteral("qel"));
}

// A folder chosen for a row replaces its text; true when one was chosen.
bool browseFolder(QWidget *apParent, QLineEdit *apEdit, const QString &arTitle)
{
    // An empty row would give the chooser no useful place to start, so the application's local
    // data folder is used instead.
    const QString cStart =
        apEdit->text().isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) : apEdit->text();
    const QString cFolder = QFileDialog::getExistingDirectory(apParent, arTitle, cStart,
                                                              QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    // An empty result means the user cancelled. The row keeps its text, and false tells the caller
    // not to mark the section.
    if (cFolder.isEmpty())
        return false;
    // The folder rows have no change signal connected, so the caller must mark the section when
    // this returns true.
    apEdit->setText(cFolder);
    return true;
}

void setSuffixFromReadings(QSpinBox *apBox)
{
    // Changing the suffix does not change the value, so this can run from the box's own
    // valueChanged handler without starting it again.
    apBox->setSuffix(QStringLiteral(" ") + tnSystem::readingsDurationText(apBox->value()));
}
} // namespace

// Creates the rows but leaves them empty. readMeasurementSettings fills them, and since
// buildMeasurementTab calls it, this method has to run before that one.
QWidget *tcSettingsDlg::buildFolderRows()
{
    using tnSettingsDlg::named;
    tsForm &rForm = *mpForm;
    rForm.groupBox_folders = named<QGroupBox>(this, "groupBox_folders");
    // The doubled ampersand shows as a single one; on its own it would mark the next character as
    // a keyboard shortcut.
    rForm.groupBox_folders->setTitle(tr("Files && Folders"));
    auto *pGrid = new QGridLayout(rForm.groupBox_folders);
    // arEdit and arButton are references to the form's pointers, so one call both creates the row
    // and records its widgets. The label is returned for callers that want to name it.
    auto row = [&](int anRow, const QString &arLabel, const char *apEdit, const char *apButton, QLineEdit *&arEdit,
                   QToolButton *&arButton) {
        auto *pLabel = new QLabel(arLabel, rForm.groupBox_folders);
        arEdit = named<QLineEdit>(rForm.groupBox_folders, apEdit);
        // The path cannot be typed, so the text changes only through loading or through the browse
        // buttons, whose handlers also mark what must be saved.
        arEdit->setReadOnly(true);
        arButton = named<QToolButton>(rForm.groupBox_folders, apButton);
        arButton->setText(QStringLiteral("..."));
        pGrid->addWidget(pLabel, anRow, 0);
        pGrid->addWidget(arEdit, anRow, 1);
        pGrid->addWidget(arButton, anRow, 2);
        return pLabel;
    };
    // Only this row gives its label an object name; the other calls drop the returned label, which
    // the group box owns.
    row(0, tr("Reports:"), "lineEditWorkReqDir", "toolButtonWRBrowse", rForm.lineEditWorkReqDir, rForm.toolButtonWRBrowse)
        ->setObjectName(QStringLiteral("labelWRDir"));
    row(1, tr("Lens Setup File:"), "lineEditLensFile", "toolButtonLensFileBrowse", rForm.lineEditLensFile,
        rForm.toolButtonLensFileBrowse);
    row(2, tr("Data Files:"), "lineEditLogDir", "toolButtonLogDirBrowse", rForm.lineEditLogDir, rForm.toolButtonLogDirBrowse);
    row(3, tr("Audit Log:"), "lineEditAuditLogFile", "toolButtonAuditLogDirBrowse", rForm.lineEditAuditLogFile,
        rForm.toolButtonAuditLogDirBrowse);
    rForm.lineEditLensFile->setPlaceholderText(tr("Locate lens types file..."));
    rForm.lineEditAuditLogFile->setPlaceholderText(tr("Locate Audit Log file..."));
    connect(rForm.toolButtonWRBrowse, &QToolButton::clicked, this, &tcSettingsDlg::slot_toolButtonWRBrowse_clicked);
    connect(rForm.toolButtonLogDirBrowse, &QToolButton::clicked, this, &tcSettingsDlg::slot_toolButtonLogDirBrowse_clicked);
    connect(rForm.toolButtonLensFileBrowse, &QToolButton::clicked, this,
            &tcSettingsDlg::slot_toolButtonLensFileBrowse_clicked);
    connect(rForm.toolButtonAuditLogDirBrowse, &QToolButton::clicked, this,
            &tcSettingsDlg::slot_toolButtonAuditLogDirBrowse_clicked);
    return rForm.groupBox_folders;
}

// Builds the groups and their boxes, loads the stored values and then connects the change signals.
// Groups that are hidden still take full part in loading and saving, so the values they hold
// survive a save.
QWidget *tcSettingsDlg::buildMeasurementTab()
{
    using tnSettingsDlg::named;
    tsForm &rForm = *mpForm;
    rForm.tabMeasurment = named<QWidget>(this, "tabMeasurment");
    auto *pPageLayout = new QVBoxLayout(rForm.tabMeasurment);
    rForm.groupBoxMeasurement = named<QGroupBox>(rForm.tabMeasurment, "groupBoxMeasurement");
    rForm.groupBoxMeasurement->setTitle(tr("Measurement Settings"));
    pPageLayout->addWidget(rForm.groupBoxMeasurement);
    pPageLayout->addStretch(1);
    QGroupBox *pMain = rForm.groupBoxMeasurement;
    auto *pGrid = new QGridLayout(pMain);

    // Returns the form layout and not the box, because rows are added to the layout. The box
    // itself is found again through parentWidget.
    auto group = [&](const QString &arTitle, const char *apName, int anRow, int anColumn) {
        auto *pGroup = named<QGroupBox>(pMain, apName);
        pGroup->setTitle(arTitle);
        pGrid->addWidget(pGroup, anRow, anColumn);
        return new QFormLayout(pGroup);
    };
    auto spin = [](QWidget *apParent, const char *apName, int anMin, int anMax) {
        auto *pBox = tnSettingsDlg::named<QSpinBox>(apParent, apName);
        pBox->setRange(anMin, anMax);
        return pBox;
    };
    // As with the diameter boxes, decimals go before the range, so that the bounds and later
    // values are not rounded to the default two places.
    auto dspin = [](QWidget *apParent, const char *apName, double arMin, double arMax, int anDecimals,
                    const QString &arSuffix = QString()) {
        auto *pBox = tnSettingsDlg::named<QDoubleSpinBox>(apParent, apName);
        pBox->setDecimals(anDecimals);
        pBox->setRange(arMin, arMax);
        pBox->setSuffix(arSuffix);
        return pBox;
    };
    auto check = [](QWidget *apParent, const char *apName, const QString &arText) {
        auto *pBox = tnSettingsDlg::named<QCheckBox>(apParent, apName);
        pBox->setText(arText);
        return pBox;
    };

    QFormLayout *pValues = group(tr("Measurement values"), "groupBoxMeasValues", 0, 0);
    QWidget *pValuesBox = pValues->parentWidget();
    // A provisional range: readMeasurementSettings replaces the upper bound with the stored
    // maximum. The same holds for the block and wait counts below.
    rForm.spinBoxMeasNave = spin(pValuesBox, "spinBoxMeasNave", 1, 100000);
    rForm.spinBoxMeasNave->setToolTip(tr("Number of ZAR readings to average for a measurement"));
    pValues->addRow(tr("Num Averages"), rForm.spinBoxMeasNave);
    rForm.spinBoxMeasNblock = spin(pValuesBox, "spinBoxMeasNblock", 1, 100000);
    // The label is made by hand instead of passing a text to addRow, because a pointer to it is
    // needed to hide it together with its box.
    auto *pBlockLabel = named<QLabel>(pValuesBox, "labelMeasNumBlock");
    pBlockLabel->setText(tr("Num Block Averages:"));
    pValues->addRow(pBlockLabel, rForm.spinBoxMeasNblock);
    pBlockLabel->hide();
    rForm.spinBoxMeasNblock->hide();

    QFormLayout *pWait = group(tr("Wait 1 (Equilibrium)"), "groupBoxWait1", 1, 0);
    QWidget *pWaitBox = pWait->parentWidget();
    rForm.spinBoxMeasNwait = spin(pWaitBox, "spinBoxMeasNwait", 0, 100000);
    pWait->addRow(tr("Num Wait Cycles:"), rForm.spinBoxMeasNwait);
    rForm.doubleSpinBox_opdtThreshold = dspin(pWaitBox, "doubleSpinBox_opdtThreshold", 0.0, 99.99, 2);
    pWait->addRow(tr("OPDT Threshold"), rForm.doubleSpinBox_opdtThreshold);
    // Hiding the group box hides its rows with it. The wait count and threshold are still read and
    // written.
    pWaitBox->hide();

    QFormLayout *pPos2 = group(tr("Position 2 (Off-lens)"), "groupBoxPosition2", 1, 1);
    QWidget *pPos2Box = pPos2->parentWidget();
    rForm.spinBoxMeasNwait2 = spin(pPos2Box, "spinBoxMeasNwait2", 0, 100000);
    pPos2->addRow(tr("Num Wait Cycles:"), rForm.spinBoxMeasNwait2);
    // The bound of 25 mm holds only until loading. readMeasurementSettings widens it, and
    // readPositionLimits then sets the travel of the stage.
    rForm.doubleSpinBoxOffCenterX = dspin(pPos2Box, "doubleSpinBoxOffCenterX", 0.0, 25.0, 5, QStringLiteral(" mm"));
    pPos2->addRow(tr("Center X:"), rForm.doubleSpinBoxOffCenterX);
    rForm.doubleSpinBoxOffCenterY = dspin(pPos2Box, "doubleSpinBoxOffCenterY", 0.0, 25.0, 5, QStringLiteral(" mm"));
    pPos2->addRow(tr("Center Y:"), rForm.doubleSpinBoxOffCenterY);
    rForm.pushButtonPos2XY = named<QPushButton>(pPos2Box, "pushButtonPos2XY");
    rForm.pushButtonPos2XY->setText(tr("Use Current XY"));
    pPos2->addRow(rForm.pushButtonPos2XY);
    pPos2Box->hide();

    QFormLayout *pPeak = group(tr("Peak Optimization"), "groupBoxPeakOptimzer", 2, 1);
    QWidget *pPeakBox = pPeak->parentWidget();
    rForm.spinBoxPeakAve = spin(pPeakBox, "spinBoxPeakAve", 0, 10);
    pPeak->addRow(tr("Num Averages:"), rForm.spinBoxPeakAve);
    rForm.doubleSpinBoxPeakMaxX = dspin(pPeakBox, "doubleSpinBoxPeakMaxX", 0.03, 25.0, 3, QStringLiteral(" mm"));
    rForm.doubleSpinBoxPeakMaxX->setSingleStep(0.01);
    pPeak->addRow(tr("Max X dev:"), rForm.doubleSpinBoxPeakMaxX);
    rForm.doubleSpinBoxPeakMaxY = dspin(pPeakBox, "doubleSpinBoxPeakMaxY", 0.03, 25.0, 3, QStringLiteral(" mm"));
    rForm.doubleSpinBoxPeakMaxY->setSingleStep(0.01);
    pPeak->addRow(tr("Max Y Dev:"), rForm.doubleSpinBoxPeakMaxY);
    // The peak boxes keep the ranges given above, because nothing stored adjusts them. A stored
    // deviation below 0.03 mm therefore cannot be shown as it is.
    pPeakBox->hide();

    QFormLayout *pEng = group(tr("Engineering Parameters"), "groupBoxEngineering", 0, 1);
    QWidget *pEngBox = pEng->parentWidget();
    rForm.checkBoxAllowPeakNumMismatch = check(pEngBox, "checkBoxAllowPeakNumMismatch", tr("Allow peak # mismatch"));
    rForm.checkBoxAllowPeakNumMismatch->setToolTip(tr("When checked, the system will allow reports from the ZAR with > "
                                                      "required peaks to be included in measurements"));
    pEng->addRow(rForm.checkBoxAllowPeakNumMismatch);
    rForm.checkBoxTrendAllDiameters = check(pEngBox, "checkBoxTrendAllDiameters", tr("Trend ALL dia/PSag"));
    pEng->addRow(rForm.checkBoxTrendAllDiameters);

    QFormLayout *pMisc = group(tr("Miscellaneous"), "groupBoxMisc", 2, 0);
    QWidget *pMiscBox = pMisc->parentWidget();
    rForm.checkBoxAutoCenter = check(pMiscBox, "checkBoxAutoCenter", tr("Center Probe on Lens ID:"));
    rForm.checkBoxAutoCenter->setToolTip(tr("If checked, the system will automatic move the XY stage to the lens center "
                                            "position when the Lens ID is changed."));
    pMisc->addRow(rForm.checkBoxAutoCenter);
    rForm.checkBoxLogMeasurements = check(pMiscBox, "checkBoxLogMeasurements", tr("Log all measurements:"));
    pMisc->addRow(rForm.checkBoxLogMeasurements);
    // The bounds come from the settings table and not from numbers here, so the box and the table
    // cannot drift apart. They are held as doubles and cut to whole numbers for the box.
    const tsSettingSpec &rPrecision = tnSettingsTable::at(QStringLiteral("reportPrecision"));
    rForm.spinBoxReportDecPlaces = spin(pMiscBox, "spinBoxReportDecPlaces", int(rPrecision.mrMin), int(rPrecision.mrMax));
    pMisc->addRow(tr("Report decimal places:"), rForm.spinBoxReportDecPlaces);
    rForm.doubleSpinBoxSalineRI = dspin(pMiscBox, "doubleSpinBoxSalineRI", 1.0, 2.0, 5);
    // One step equals the last of the five decimals; the default step of 1 would jump across the
    // whole range from 1 to 2.
    rForm.doubleSpinBoxSalineRI->setSingleStep(0.00001);
    pMisc->addRow(tr("Saline RI:"), rForm.doubleSpinBoxSalineRI);

    // Connected before loading, unlike the dirty slot, so that the suffix follows the values as
    // they are read. pBox is captured by value because the loop variable is gone when the signal
    // arrives.
    for (QSpinBox *pBox : {rForm.spinBoxMeasNwait, rForm.spinBoxMeasNwait2})
        connect(pBox, qOverload<int>(&QSpinBox::valueChanged), pBox, [pBox]() { setSuffixFromReadings(pBox); });
    // Needs the folder rows as well as this tab's boxes, as it fills both.
    readMeasurementSettings(tcSettings::getSettings());
    // Comes second because the read before it opens the position range wide, and this call narrows
    // it to the stage.
    readPositionLimits(tcSettings::getSettings());

    // Connected after both loads, so the first filling does not count as an edit.
    auto dirty = qOverload<>(&tcSettingsDlg::slot_MeasurementSettingsDirty);
    for (QSpinBox *pBox : {rForm.spinBoxMeasNave, rForm.spinBoxMeasNblock, rForm.spinBoxMeasNwait,
                           rForm.spinBoxMeasNwait2, rForm.spinBoxReportDecPlaces, rForm.spinBoxPeakAve})
        connect(pBox, qOverload<int>(&QSpinBox::valueChanged), this, dirty);
    for (QDoubleSpinBox *pBox : {rForm.doubleSpinBoxOffCenterX, rForm.doubleSpinBoxOffCenterY, rForm.doubleSpinBoxSalineRI,
                                 rForm.doubleSpinBox_opdtThreshold, rForm.doubleSpinBoxPeakMaxX, rForm.doubleSpinBoxPeakMaxY})
        connect(pBox, qOverload<double>(&QDoubleSpinBox::valueChanged), this, dirty);
    // clicked and not toggled, so that setChecked during a reload does not mark the section.
    for (QCheckBox *pBox : {rForm.checkBoxLogMeasurements, rForm.checkBoxAllowPeakNumMismatch,
                            rForm.checkBoxTrendAllDiameters, rForm.checkBoxAutoCenter})
        connect(pBox, &QCheckBox::clicked, this, dirty);
    connect(rForm.pushButtonPos2XY, &QPushButton::clicked, this, &tcSettingsDlg::slot_setPos2FromXY);
    return rForm.tabMeasurment;
}

// Fills the tab and the folder rows. It can also touch the disk: a default folder is created when
// none is stored.
void tcSettingsDlg::readMeasurementSettings(tpSettings apSettings)
{
    tsForm &rForm = *mpForm;
    const QString cBase = defaultBaseFolder();
    // Returns the stored folder, or a default below cBase when the key is missing or empty. The
    // default is only shown here; the settings receive it when the section is written.
    auto folder = [&](const char *apKey, const char *apDefault) {
        QString cFolder = apSettings->value(QLatin1String(apKey)).toString();
        if (cFolder.isEmpty()) {
            cFolder = cBase + QLatin1String(apDefault);
            // A failure is logged but does not stop loading. The path is shown all the same, and
            // writeMeasurementSettings tries again to create it.
            if (!QDir().mkpath(cFolder))
                qWarning() << "tcSettingsDlg::readMeasurementSettings" << "Unable to create" << cFolder;
        }
        return cFolder;
    };
    rForm.lineEditWorkReqDir->setText(folder("WorkReqDir", "Reports"));
    rForm.lineEditLogDir->setText(folder("LogDir", "data"));
    // The two file rows get no default, so an unset one stays empty and shows its placeholder.
    rForm.lineEditLensFile->setText(apSettings->value(QStringLiteral("lensesFile")).toString());
    rForm.lineEditAuditLogFile->setText(apSettings->value(QStringLiteral("auditLogFilename")).toString());

    auto bounded = [&](QSpinBox *apBox, int anMin, const char *apMaxKey, const char *apKey) {
        // The range is set before the value, or the value would be cut to the old range. max keeps
        // the bounds in order: a missing maximum reads as 0, which for a minimum of 1 gives the
        // range 1 to 1 instead of 1 to 0, while a stored 50 gives 1 to 50.
        apBox->setRange(anMin, std::max(anMin, apSettings->value(QLatin1String(apMaxKey)).toInt()));
        mpStoredNotes->show(apBox, apSettings, QLatin1String(apKey));
    };
    bounded(rForm.spinBoxMeasNwait, 0, "numWaitMax", "numWait");
    bounded(rForm.spinBoxMeasNwait2, 0, "numWait2Max", "numWait2");
    bounded(rForm.spinBoxMeasNave, 1, "numAveMax", "numAve");
    bounded(rForm.spinBoxMeasNblock, 1, "numBlockMax", "numBlock");
    // Stored limits are kept here; position limits come with readPositionLimits.
    rForm.doubleSpinBoxOffCenterX->setRange(0.0, 1e6);
    // Without the wide range, a stored 40 mm would be cut to the provisional 25 mm before the
    // travel of the stage is known.
    rForm.doubleSpinBoxOffCenterY->setRange(0.0, 1e6);
    mpStoredNotes->show(rForm.doubleSpinBoxOffCenterX, apSettings, QStringLiteral("offCenterX"));
    mpStoredNotes->show(rForm.doubleSpinBoxOffCenterY, apSettings, QStringLiteral("offCenterY"));
    mpStoredNotes->show(rForm.doubleSpinBoxSalineRI, apSettings, QStringLiteral("refractiveIndex"));
    mpStoredNotes->show(rForm.spinBoxReportDecPlaces, apSettings, QStringLiteral("reportPrecision"));
    // The numAve read inside this group belongs to the peak optimizer and is a different entry
    // from the root numAve loaded above.
    apSettings->beginGroup(QStringLiteral("peak_optimizer"));
    mpStoredNotes->show(rForm.spinBoxPeakAve, apSettings, QStringLiteral("numAve"));
    mpStoredNotes->show(rForm.doubleSpinBoxPeakMaxX, apSettings, QStringLiteral("max_x_dev"));
    mpStoredNotes->show(rForm.doubleSpinBoxPeakMaxY, apSettings, QStringLiteral("max_y_dev"));
    // The group must be closed here because the keys that follow are root keys.
    apSettings->endGroup();
    rForm.checkBoxLogMeasurements->setChecked(apSettings->value(QStringLiteral("logAll")).toBool());
    rForm.checkBoxAllowPeakNumMismatch->setChecked(apSettings->value(QStringLiteral("allowGTPeaks")).toBool());
    rForm.checkBoxTrendAllDiameters->setChecked(apSettings->value(QStringLiteral("trendAllDiam")).toBool());
    rForm.checkBoxAutoCenter->setChecked(apSettings->value(QStringLiteral("autoCenter")).toBool());
    mpStoredNotes->show(rForm.doubleSpinBox_opdtThreshold, apSettings, QStringLiteral("OPDTthreshold"));
    // The suffix follows every value change; set it here too in case loading left a value unchanged.
    setSuffixFromReadings(rForm.spinBoxMeasNwait);
    setSuffixFromReadings(rForm.spinBoxMeasNwait2);
    // Last, because on a reload the connected boxes report each new value as a change.
    mbMeasurementChanged = false;
}

// Sets the range of the off-lens position from the stage's stored travel and loads the position
// again within it. It expects the tab to be built already.
void tcSettingsDlg::readPositionLimits(tpSettings apSettings)
{
    tsForm &rForm = *mpForm;
    apSettings->beginGroup(QStringLiteral("xyCtlr"));
    auto limit = [&](const char *apKey) {
        const double rLimit = apSettings->value(QLatin1String(apKey)).toDouble();
        // A missing or unreadable limit reads as 0. That, like a negative, infinite or undefined
        // number, falls back to 25, so the range never collapses or turns around. A stored 150 is
        // used as it is.
        return std::isfinite(rLimit) && rLimit > 0.0 ? rLimit : 25.0;
    };
    rForm.doubleSpinBoxOffCenterX->setRange(0.0, limit("xLimit"));
    rForm.doubleSpinBoxOffCenterY->setRange(0.0, limit("yLimit"));
    // Closed before the positions are read, since offCenterX and offCenterY lie at the root and
    // not in "xyCtlr".
    apSettings->endGroup();
    // A stored position beyond the stage's travel is shown as its limit, and said so.
    mpStoredNotes->show(rForm.doubleSpinBoxOffCenterX, apSettings, QStringLiteral("offCenterX"));
    mpStoredNotes->show(rForm.doubleSpinBoxOffCenterY, apSettings, QStringLiteral("offCenterY"));
    // Disables the whole page outside expert mode. The folder rows lie above the tabs and are not
    // affected.
    rForm.tabMeasurment->setEnabled(mbExpert);
}

// Saves the tab and the folder rows, except for the lens file. Changes of the audit file, the
// saline index and the report precision are also logged, so the old values have to be read before
// they are overwritten.
void tcSettingsDlg::writeMeasurementSettings(tpSettings apSettings)
{
    tsForm &rForm = *mpForm;
    // A folder that cannot be made keeps the stored one; the operator is told, the section goes on.
    auto folder = [&](QLineEdit *apEdit, const char *apKey, const char *apWarning) {
        const QString cPath = apEdit->text();
        // mkpath also succeeds for a folder that already exists. An empty path is refused before
        // anything is created and takes the warning branch below.
        if (!cPath.isEmpty() && QDir().mkpath(cPath) && QDir(cPath).exists()) {
            apSettings->setValue(QLatin1String(apKey), cPath);
            return;
        }
        qWarning() << "tcSettingsDlg::writeMeasurementSettings" << apWarning << cPath;
        tnSystem::warningDialog(tr("%1 %2").arg(QLatin1String(apWarning), cPath));
    };
    folder(rForm.lineEditWorkReqDir, "WorkReqDir", "Unable to set Work request direcotry :");
    folder(rForm.lineEditLogDir, "LogDir", "Unable to set Data direcotry :");

    // Fetched before the next setValue replaces it, as both the comparison and the log text need
    // the old name.
    const QString cOldAudit = apSettings->value(QStringLiteral("auditLogFilename")).toString();
    const QString cNewAudit = rForm.lineEditAuditLogFile->text();
    apSettings->setValue(QStringLiteral("auditLogFilename"), cNewAudit);
    if (cNewAudit != cOldAudit) {
        // Recorded in the old file and, once switched, in the new one.
        const QString cDetail = QStringLiteral("%1 -> %2").arg(cOldAudit, cNewAudit);
        tcEventLog::log(tcEventLog::AuditLogChanged, cDetail);
        // The switch sits between two identical entries, so the old log ends with the name of its
        // successor and the new one begins with the name of its predecessor.
        tcEventLog::instance()->setFileName(cNewAudit);
        tcEventLog::log(tcEventLog::AuditLogChanged, cDetail);
    }

    apSettings->setValue(QStringLiteral("numWait"), rForm.spinBoxMeasNwait->value());
    apSettings->setValue(QStringLiteral("numWait2"), rForm.spinBoxMeasNwait2->value());
    apSettings->setValue(QStringLiteral("numAve"), rForm.spinBoxMeasNave->value());
    apSettings->setValue(QStringLiteral("numBlock"), rForm.spinBoxMeasNblock->value());
    apSettings->setValue(QStringLiteral("offCenterX"), rForm.doubleSpinBoxOffCenterX->value());
    apSettings->setValue(QStringLiteral("offCenterY"), rForm.doubleSpinBoxOffCenterY->value());
    apSettings->setValue(QStringLiteral("logAll"), rForm.checkBoxLogMeasurements->isChecked());
    apSettings->setValue(QStringLiteral("allowGTPeaks"), rForm.checkBoxAllowPeakNumMismatch->isChecked());
    apSettings->setValue(QStringLiteral("trendAllDiam"), rForm.checkBoxTrendAllDiameters->isChecked());
    apSettings->setValue(QStringLiteral("autoCenter"), rForm.checkBoxAutoCenter->isChecked());

    const double rOldRI = apSettings->value(QStringLiteral("refractiveIndex")).toDouble();
    const double rNewRI = rForm.doubleSpinBoxSalineRI->value();
    // Stored only when it really differs, so a save that leaves the index alone adds no log entry.
    // The tolerance ignores rounding: 1.336 and a value 1e-13 away count as equal, since 0.1 is
    // less than 1.336.
    if (!tnSettingsDlg::sameValue(rOldRI, rNewRI)) {
        tcEventLog::log(tcEventLog::SalineRIChanged, QStringLiteral("Saline RI Changed from %1 to %2").arg(rOldRI).arg(rNewRI));
        apSettings->setValue(QStringLiteral("refractiveIndex"), rNewRI);
    }
    const int nOldPrecision = apSettings->value(QStringLiteral("reportPrecision")).toInt();
    const int nNewPrecision = rForm.spinBoxReportDecPlaces->value();
    // Whole numbers are compared exactly. The change is logged as a general user note, with the
    // setting named in the text.
    if (nOldPrecision != nNewPrecision) {
        tcEventLog::log(tcEventLog::UserNote,
                        QStringLiteral("Report Precision Changed from %1 to %2").arg(nOldPrecision).arg(nNewPrecision));
        apSettings->setValue(QStringLiteral("reportPrecision"), nNewPrecision);
    }
    apSettings->setValue(QStringLiteral("OPDTthreshold"), rForm.doubleSpinBox_opdtThreshold->value());
    // Without the group, the numAve below would overwrite the measurement's own numAve, which was
    // stored further up.
    apSettings->beginGroup(QStringLiteral("peak_optimizer"));
    apSettings->setValue(QStringLiteral("numAve"), rForm.spinBoxPeakAve->value());
    apSettings->setValue(QStringLiteral("max_x_dev"), rForm.doubleSpinBoxPeakMaxX->value());
    apSettings->setValue(QStringLiteral("max_y_dev"), rForm.doubleSpinBoxPeakMaxY->value());
    apSettings->endGroup();
}

// Copies the present stage position into the two off-lens boxes; nothing is stored until the
// section is written.
void tcSettingsDlg::slot_setPos2FromXY()
{
    // The cast gives null when the dialog has no parent or a parent of another kind. The position
    // then falls back to 0, 0.
    auto *pWindow = qobject_cast<tcMainWindow *>(parentWidget());
    const QPointF cPosition = pWindow ? pWindow->stagePosition() : QPointF();
    tsForm &rForm = *mpForm;
    // The boxes clamp to their ranges; a changed value marks the section through its change signal.
    rForm.doubleSpinBoxOffCenterX->setValue(cPosition.x());
    rForm.doubleSpinBoxOffCenterY->setValue(cPosition.y());
}

void tcSettingsDlg::slot_toolButtonWRBrowse_clicked()
{
    // Setting the text of the row signals nothing to the dialog, so a chosen folder is marked
    // here; a cancelled choice leaves the section as it was.
    if (browseFolder(this, mpForm->lineEditWorkReqDir, tr("Select Work Request Directory")))
        slot_MeasurementSettingsDirty();
}

void tcSettingsDlg::slot_toolButtonLogDirBrowse_clicked()
{
    // Works like the report folder, and the chosen folder is likewise created if needed and stored
    // only when the section is written.
    if (browseFolder(this, mpForm->lineEditLogDir, tr("Select Data Files Directory")))
        slot_MeasurementSettingsDirty();
}

// Takes an existing file, starting from the one now shown.
void tcSettingsDlg::slot_toolButtonLensFileBrowse_clicked()
{
    QLineEdit *pEdit = mpForm->lineEditLensFile;
    const QString cFile = QFileDialog::getOpenFileName(this, tr("Select Lens File"), pEdit->text(),
                                                       tr("Ini files (*.ini);;Text files (*.txt)"));
    if (cFile.isEmpty())
        return;
    pEdit->setText(cFile);
    // Has its own flag because writeMeasurementSettings does not store this file; marking the
    // measurement section would not save the choice.
    mbLensFileChanged = true;
}

void tcSettingsDlg::slot_toolButtonAuditLogDirBrowse_clicked()
{
    QLineEdit *pEdit = mpForm->lineEditAuditLogFile;
    // A save dialog is used so that a log file that does not exist yet can be named. Picking an
    // existing log brings up no question about overwriting it.
    const QString cFile = QFileDialog::getSaveFileName(this, tr("Select Audit log File"), pEdit->text(),
                                                       tr("Log files (*.log);;Text files (*.txt)"), nullptr,
                                                       QFileDialog::DontConfirmOverwrite);
    if (cFile.isEmpty())
        return;
    pEdit->setText(cFile);
    // Only marks the section. Logging moves to the new file when writeMeasurementSettings finds
    // that the name has changed.
    slot_MeasurementSettingsDirty();
}
