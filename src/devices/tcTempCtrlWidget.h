#pragma once

#include "core/tcSettingsWidget.h"
#include "core/tnSystem.h"

#include <QSet>
#include <memory>

namespace Ui
{
class tcTempCtrlWidget;
}
class QDoubleSpinBox;
class QTemporaryFile;
class tcTempCtrlInterface;

// Settings page of one temperature controller: edits its settings group and, while the controller
// is connected, writes set point, PID values, switch voltage and output enable to it at once; shows
// the current readings, single registers and a register dump. The base's id is the expert-mode flag.
// Register access and the dump are for experts only. GUI thread only; every exchange with the controller
// runs on the device's exchange thread and its result is shown when it comes, so a silent controller
// never holds the window.
class tcTempCtrlWidget : public tcSettingsWidget
{
    Q_OBJECT
public:
    tcTempCtrlWidget(tcTempCtrlInterface *apDevice, bool abExpert, QWidget *apParent = nullptr);
    ~tcTempCtrlWidget() override;

    void readSettings();
    void writeSettings();
    void loadControllerValues();

    tnSystem::teTempCtrlType kind() const { return meKind; }
    bool isExpert() const { return id() != 0; }
    // The register dump's file, empty until the first dump.
    QString dumpFileName() const;

    // Set by every edit of the user; never reset by the page.
    bool mbChanged = false;

public slots:
    void slot_groupBox_main_clicked(bool abChecked);
    void slot_comboModel_currentIndexChanged(int anIndex);
    void slot_comboPort_currentIndexChanged(int anIndex);
    void slot_toolButton_ctrlInitFile_clicked();
    void slot_doubleSpinBox_changed(double arValue);
    void slot_pushButton_showSettings();
    void slot_updateTempCtrl_status(tnSystem::teTempCtrlType aeKind);
    void slot_updateTempCtrl_values(tnSystem::teTempCtrlType aeKind);
    void slot_readRegister();
    void slot_writeRegister();
    void slot_outputEnable();
    void slot_connected(bool abConnected);

protected:
    void timerEvent(QTimerEvent *apEvent) override;

private:
    QString groupName() const;
    QString displayName() const;
    void readOutputEnable();
    // Reads one register into its spin box; while the page is not wired yet the value changes nothing.
    void readIntoBox(QDoubleSpinBox *apBox, double (tcTempCtrlInterface::*apGetter)(bool &));
    void setRegisterButtonsEnabled(bool abEnabled);
    void showDump(const QString &arPath);

    std::unique_ptr<Ui::tcTempCtrlWidget> mpUi;
    tcTempCtrlInterface *mpDevice;
    tnSystem::teTempCtrlType meKind;
    int mnTimerId = 0;
    // Port stored at load: kept when it is absent here and the operator chose no other.
    QString mcStoredPort;
    bool mbPortTouched = false;
    // Spin boxes whose value came from the controller or the operator; the others are not saved,
    // so saving while the controller is offline never stores zeros over the stored values.
    QSet<QDoubleSpinBox *> mcKnownValues;
    // The constructor has made its connections: from then on values read into the spin boxes pass
    // through slot_doubleSpinBox_changed.
    bool mbWired = false;
    bool mbOutputReadPending = false;
    // Counts the operator's output switches: a read asked for before the latest one is out of date.
    int mnOutputWrites = 0;
    std::unique_ptr<QTemporaryFile> mpDumpFile;
    bool mbDumpPending = false; // the device is still writing the dump
};
