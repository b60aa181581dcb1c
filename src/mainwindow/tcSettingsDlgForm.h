/*
 * Gathers the dialog's widget pointers in one struct, so that the code for each section can reach
 * them through mpForm. A section's build function creates its widgets and puts their addresses
 * here, its read function fills them from the settings, and its write function stores what they
 * show. The read and write functions use the pointers without testing them, so the widgets must be
 * built first. The namespace adds two helpers: one creates a widget together with its object name,
 * the other decides whether an edited number differs enough from the stored one to be logged and
 * saved.
 */
#pragma once

// The settings dialog's widgets, shared by the files of its sections. All are children of the dialog.
#include "mainwindow/tcSettingsDlg.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTableWidget;
class QToolButton;

// Each pointer is null until its widget is built. The struct owns nothing: Qt's parent and child
// tree deletes the widgets, so a pointer kept here is valid only as long as its parent widget
// lives.
struct tcSettingsDlg::tsForm
{
    QGroupBox *groupBox_folders = nullptr;
    QTabWidget *tabWidget = nullptr;
    QToolButton *toolButtonScreen = nullptr;
    QPushButton *pushButtonClose = nullptr;
    QLabel *labelStoredNotice = nullptr; // stored values that their fields cannot show

    // Folder rows.
    QLineEdit *lineEditWorkReqDir = nullptr;
    // Shown together with the measurement settings but not saved by writeMeasurementSettings;
    // choosing a file raises mbLensFileChanged instead of marking the measurement section.
    QLineEdit *lineEditLensFile = nullptr;
    QLineEdit *lineEditLogDir = nullptr;
    QLineEdit *lineEditAuditLogFile = nullptr;
    QToolButton *toolButtonWRBrowse = nullptr;
    QToolButton *toolButtonLensFileBrowse = nullptr;
    QToolButton *toolButtonLogDirBrowse = nullptr;
    QToolButton *toolButtonAuditLogDirBrowse = nullptr;

    // Gauge.
    QGroupBox *groupBoxZAR = nullptr;
    QLineEdit *lineEdit_zarIPaddr = nullptr;
    QSpinBox *spinBoxZARPort = nullptr;
    QSpinBox *spinBoxZARChannel = nullptr;
    QDoubleSpinBox *doubleSpinBoxZARGain = nullptr;
    QCheckBox *checkBoxZAREnableLaser = nullptr;
    QCheckBox *checkBoxHighGain = nullptr;
    QLabel *labelHighGain = nullptr;
    QTableWidget *tableWidgetZARThresholds = nullptr;
    QPushButton *pushButtonLaunchB157App = nullptr;
    QPushButton *pushButtonZarLaser = nullptr;

    // Temperature recorder.
    QWidget *tabTemp = nullptr;
    QGroupBox *groupBoxTEMP = nullptr;
    QComboBox *comboBoxMonitor = nullptr;
    QPushButton *pushButtonLaunchConfig = nullptr;
    QLabel *label_Number = nullptr;
    QSpinBox *spinBoxUnitNum = nullptr;
    QLabel *label_deviceId = nullptr;
    QLineEdit *lineEditTaskId = nullptr;
    QLabel *labelTable = nullptr;
    QTableWidget *tableWidgetSensors = nullptr;
    QComboBox *comboBoxShowOnMain = nullptr;
    QComboBox *comboBoxAirTemp = nullptr;

    // Measurement.
    QWidget *tabMeasurment = nullptr;
    QGroupBox *groupBoxMeasurement = nullptr;
    QSpinBox *spinBoxMeasNave = nullptr;
    // Hidden on the page along with its label, yet still loaded and written back, so saving the
    // section keeps the stored number.
    QSpinBox *spinBoxMeasNblock = nullptr;
    QSpinBox *spinBoxMeasNwait = nullptr;
    QSpinBox *spinBoxMeasNwait2 = nullptr;
    QDoubleSpinBox *doubleSpinBox_opdtThreshold = nullptr;
    QDoubleSpinBox *doubleSpinBoxOffCenterX = nullptr;
    QDoubleSpinBox *doubleSpinBoxOffCenterY = nullptr;
    QPushButton *pushButtonPos2XY = nullptr;
    QSpinBox *spinBoxPeakAve = nullptr;
    QDoubleSpinBox *doubleSpinBoxPeakMaxX = nullptr;
    QDoubleSpinBox *doubleSpinBoxPeakMaxY = nullptr;
    QCheckBox *checkBoxAllowPeakNumMismatch = nullptr;
    QCheckBox *checkBoxTrendAllDiameters = nullptr;
    QCheckBox *checkBoxAutoCenter = nullptr;
    QCheckBox *checkBoxLogMeasurements = nullptr;
    QSpinBox *spinBoxReportDecPlaces = nullptr;
    QDoubleSpinBox *doubleSpinBoxSalineRI = nullptr;

    // Instrument.
    QGroupBox *groupBoxInstrument = nullptr;
    QLineEdit *lineEditInstrumentId = nullptr;
    QLabel *labelLastCalibration = nullptr;
    QSpinBox *spinBoxCalibrationInterval = nullptr;
    QSpinBox *spinBoxCalibrationWarnDays = nullptr;
    QLabel *labelNextCalDate = nullptr;
    QLineEdit *lineEditDvArtifactSN = nullptr;
    QLabel *labelLastDV = nullptr;
    QSpinBox *spinBoxDVInterval = nullptr;
    QSpinBox *spinBoxDVWarnDays = nullptr;
    QLabel *labelNextDVDate = nullptr;
    QDoubleSpinBox *doubleSpinBoxNominalDiameter = nullptr;
    QDoubleSpinBox *doubleSpinBoxDiamterMin = nullptr;
    QDoubleSpinBox *doubleSpinBoxDiamterMax = nullptr;
    QDoubleSpinBox *doubleSpinBoxDiamterCoe1 = nullptr;
    QDoubleSpinBox *doubleSpinBoxDiamterCoe2 = nullptr;

    // Application.
    QWidget *tabApp = nullptr;
    QCheckBox *checkBoxStartMaximized = nullptr;
    QCheckBox *checkBoxPDF = nullptr;
    QCheckBox *checkBoxAlwaysFitImage = nullptr;
    QCheckBox *checkBoxAlwaysShowTabs = nullptr;
    QLineEdit *lineEditDelimiter = nullptr;
    // An empty field means "keep what is stored": writeAppSettings then leaves the listSeparator
    // key alone.
    QLineEdit *lineEditListSeparator = nullptr;
    QComboBox *comboBoxReportFormat = nullptr;
    QLineEdit *lineEditAppGroup = nullptr;
    QLineEdit *lineEditExpertGroup = nullptr;
};

namespace tnSettingsDlg
{
// Equal within the relative tolerance of 1e-12: |a - b| x 1e12 <= min(|a|, |b|).
bool sameValue(double arA, double arB);
// A named child widget of apParent.
template <typename T>
T *named(QWidget *apParent, const char *apName)
{
    // The parent passed here takes ownership, so callers never delete the result. T needs a
    // constructor that accepts just a parent widget.
    auto *pWidget = new T(apParent);
    pWidget->setObjectName(QLatin1String(apName));
    return pWidget;
}
} // namespace tnSettingsDlg
