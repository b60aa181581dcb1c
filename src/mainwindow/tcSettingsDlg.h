#pragma once

#include <QDateTime>
#include <QDialog>
#include <QImage>
#include <QMap>
#include <QStringList>

#include <memory>

#include "core/tcDebugSource.h"
#include "core/tcSettings.h"
#include "core/tnSystem.h"
#include "devices/tsTemperatureUpdate.h"

class QCloseEvent;
class QDoubleSpinBox;
class QSpinBox;
class QTableWidget;
class QTableWidgetItem;
class tcCameraCalSettings;
class tcCameraSettings;
class tcLightingWidget;
class tcStoredNotes;
class tcTempCtrlWidget;
class tcXYCtrlWidget;

// The settings dialog: the data-folder rows and one tab per section of the settings file, with the
// device pages of the stage, the lens-holder temperature controller, the camera and the lighting
// embedded. Edits are collected per section; closing lists the changed sections in one question,
// backs the file up, writes each changed section in a fixed order and announces it by its own signal.
// Devices come from the device registry; the parent, when it is the main window, gives the last stage
// position. One dialog per use, run modally. GUI thread only.
class tcSettingsDlg : public QDialog, public tcDebugSource
{
    Q_OBJECT
public:
    tcSettingsDlg(bool abExpert, QWidget *apParent = nullptr);
    ~tcSettingsDlg() override;

    // False when the operator chose Cancel (the dialog stays open), true otherwise.
    bool applyChanges();
    // Any of the dialog's own sections edited while it was open; never cleared by applying.
    bool hasChanges() const;
    QStringList changedSections() const;
    bool isExpert() const { return mbExpert; }
    // Shows the section a device asks for by name ("Camera Settings": the Camera tab); false when there is none.
    bool selectSection(const QString &arName);

    // The embedded pages (children of the tab widget).
    tcXYCtrlWidget *stagePage() const { return mpXYPage; }
    tcTempCtrlWidget *tempCtrlPage() const { return mpTempCtrlPage; }
    tcCameraSettings *cameraPage() const { return mpCameraPage; }
    tcCameraCalSettings *cameraCalPage() const { return mpCameraCalPage; }
    tcLightingWidget *lightingPage() const { return mpLightingPage; }

    // Starts a configuration program of a device: the stored path, else the file name on the search path,
    // else one the operator chooses. Only an existing executable given by its absolute path, with no
    // arguments, no shell and no elevation, and only after the operator confirmed; the path is passed
    // unchanged. arPath is in-out: cleared when the program could not be started. True when it changed.
    static bool launchExternalApp(QWidget *apParent, QString &arPath, const QString &arFileName,
                                  const QString &arDisplayName);

    // The screenshot of every tab as one image (what screenShotAllTabs saves).
    QImage allTabsImage();

signals:
    void sig_loadLensTypes();
    void sig_loadCuvetteList();
    void sig_connectCamera();
    void sig_zarSettingsChanged();
    void sig_TempRecSettingsChanged();
    void sig_xySettingsChanged();
    void sig_camSettingsChanged();
    void sig_tempCtrlSettingsChanged(tnSystem::teTempCtrlType aeKind);
    void sig_lightSettingsChanged();
    void sig_measurementSettingsChanged();
    void sig_instSettingsChanged();
    void sig_appSettingsChanged();

public slots:
    void OnTempMonitorData(tpTemperatureUpdate apUpdate);
    void screenShotAllTabs();
    void slot_toolButtonWRBrowse_clicked();
    void slot_toolButtonLogDirBrowse_clicked();
    void slot_toolButtonLensFileBrowse_clicked();
    void slot_toolButtonAuditLogDirBrowse_clicked();
    void slot_pushButtonClose_clicked();
    void slot_pushButtonLaunchConfig_clicked();
    void slot_pushButtonLaunchB157App_clicked();
    void slot_setPos2FromXY();
    void slot_TempMonitorChanged(int idx);
    void slot_ZarSettingsDirty(bool abDirty);
    void slot_ZarSettingsDirty() { slot_ZarSettingsDirty(true); }
    void slot_TempRecSettingsDirty(bool abDirty);
    void slot_TempRecSettingsDirty() { slot_TempRecSettingsDirty(true); }
    void slot_CamSettingsDirty(bool abDirty) { mbCamChanged = abDirty; }
    void slot_CamSettingsDirty() { mbCamChanged = true; }
    void slot_MeasurementSettingsDirty(bool abDirty) { mbMeasurementChanged = abDirty; }
    void slot_MeasurementSettingsDirty() { mbMeasurementChanged = true; }
    void slot_AppSettingsDirty(bool abDirty) { mbAppChanged = abDirty; }
    void slot_AppSettingsDirty() { mbAppChanged = true; }
    void slot_InstrumentInfoDirty(bool abDirty) { mbInstrumentChanged = abDirty; }
    void slot_InstrumentInfoDirty() { mbInstrumentChanged = true; }
    void TempRecTableChanged(int row, int column);
    void updateNextCalDate();
    void updateNextDVDate();
    void slot_pushButtonZarLaser_clicked();

protected:
    void closeEvent(QCloseEvent *apEvent) override;

private:
    struct tsForm;

    // Sections (one file each: Zar, TempRec, Measurement, Instrument with Application).
    QWidget *buildZarTab();
    void readZarSettings(tpSettings apSettings);
    void writeZarSettings(tpSettings apSettings);
    QWidget *buildTempRecTab();
    void readTempRecSettings(tpSettings apSettings);
    void writeTempRecSettings(tpSettings apSettings);
    void applyFourSensorRule();
    QWidget *buildFolderRows();
    QWidget *buildMeasurementTab();
    void readMeasurementSettings(tpSettings apSettings);
    void readPositionLimits(tpSettings apSettings);
    void writeMeasurementSettings(tpSettings apSettings);
    QWidget *buildInstrumentTab();
    void readInstrumentSettings(tpSettings apSettings);
    void writeInstrumentSettings(tpSettings apSettings);
    QWidget *buildAppTab();
    void readAppSettings(tpSettings apSettings);
    void writeAppSettings(tpSettings apSettings);

    // Number cells of the two tables: a typed text that is no finite number in [arMin, arMax] (C locale) is
    // refused with a message and the cell takes back its last good text.
    void checkNumberCell(QTableWidgetItem *apItem, double arMin, double arMax, bool abInteger);

    // Lists in the notice what the dialog's fields and its device pages cannot show of the stored values.
    void showStoredNotice();

    // The file as the dialog found it: archived and audited when the dialog ends, if it changed meanwhile.
    std::unique_ptr<tcSettingsArchive> mpArchive;
    std::unique_ptr<tsForm> mpForm;
    const bool mbExpert;

    // Tab pages, owned by the tab widget.
    tcXYCtrlWidget *mpXYPage = nullptr;
    tcTempCtrlWidget *mpTempCtrlPage = nullptr;
    tcCameraSettings *mpCameraPage = nullptr;
    tcCameraCalSettings *mpCameraCalPage = nullptr;
    tcLightingWidget *mpLightingPage = nullptr;

    bool mbLensFileChanged = false;
    bool mbZarChanged = false;
    bool mbTempRecChanged = false;
    bool mbCamChanged = false;
    bool mbCamCalChanged = false; // the calibration target page; written and announced with the camera
    bool mbMeasurementChanged = false;
    bool mbInstrumentChanged = false;
    bool mbAppChanged = false;

    QString mcZarConfigApp;
    QString mcInstaCalExe;
    QString mcNIMaxExe;
    QDateTime mcLastCalibration;
    QDateTime mcLastDiamVerify;
    tcStoredNotes *mpStoredNotes; // the dialog's own fields whose stored value they cannot show
};
