#pragma once

#include <QDialog>
#include <QString>
#include <memory>

namespace Ui
{
class tcXYCtrlWidget;
}
class QComboBox;
class QTableWidgetItem;
class tcXYCtrlInterface;

// Settings page of the XY stage: the group "xyCtlr" and the stage calibration points. The widgets
// hold the edits until writeSettings; only the travel limits and the two Connect buttons act on the
// stage device at once. GUI thread only.
class tcXYCtrlWidget : public QDialog
{
    Q_OBJECT
public:
    // apXYCtrl is the main window's stage device (not owned, required).
    tcXYCtrlWidget(tcXYCtrlInterface *apXYCtrl, bool abExpert, QWidget *apParent = nullptr);
    ~tcXYCtrlWidget() override;

    void readSettings();
    void writeSettings();

    // The page holds edits to be saved; never cleared by the page.
    bool mbChanged = false;

    // Finds (system path), asks for and starts a vendor utility. arPath is in-out; true when it changed.
    static bool launchUtility(QWidget *apParent, QString &arPath, const QString &arExeName, const QString &arDisplayName);

public slots:
    void slot_pushButtonLaunchConfig_clicked();
    void slot_groupBoxXY_clicked(bool abChecked);
    void slot_comboType_currentIndexChanged(int anIndex);
    void slot_comboPortX_currentIndexChanged(int anIndex);
    void slot_comboPortY_currentIndexChanged(int anIndex);
    void slot_toolButtonXYInitFileBrowse_clicked();
    void slot_pushButtonHome1_clicked();
    void slot_pushButtonHome2_clicked();
    void slot_limitsChanged();

private:
    QString portToWrite(QComboBox *apCombo, const QString &arStored, bool abTouched) const;
    void onCalItemChanged(QTableWidgetItem *apItem);
    void onConnected(bool abConnected);

    std::unique_ptr<Ui::tcXYCtrlWidget> mpUi;
    tcXYCtrlInterface *mpXYCtrl;
    const bool mbExpert;
    QString mcConfigApp;
    // Ports stored at load: a port not present on this machine is kept unless the operator picks another.
    QString mcStoredPortX;
    QString mcStoredPortY;
    bool mbPortXTouched = false;
    bool mbPortYTouched = false;
};
