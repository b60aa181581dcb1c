#pragma once

#include <QStringList>
#include <QVector>

#include "core/tcSettingsWidget.h"

class QDialogButtonBox;
class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QPushButton;

// Editor of the lens-detection parameters in the settings group "MIL": the global keys and up to five
// per-diameter sets in its array "diameters" (element i + 1 for diameter index i). A top-level window that
// the main window opens from its menu.
class tcMilSettingsWidget : public tcSettingsWidget
{
    Q_OBJECT
public:
    explicit tcMilSettingsWidget(QWidget *apParent = nullptr);
    ~tcMilSettingsWidget() override;

    void loadSettings(tpSettings apSettings) override;
    void saveSettings(tpSettings apSettings) override;

    // -1: the global set is shown; i: the set of diameter index i.
    int currentSet() const { return mnCurrent; }
    bool isDirty() const { return mbDirty; }

public slots:
    void addSetting();
    void checkChangeIndex(int anIndex);
    void copyToClicked();
    // Copies the shown set to diameter anTarget (1 .. 5; 0 = the global keys).
    void copyTo(int anTarget);
    QPushButton *addButton(int anIndex);

protected:
    void closeEvent(QCloseEvent *apEvent) override;

private:
    void showSet(int anIndex);
    void addRow(const QString &arKey, const QVariant &arValue);
    void clearRows();
    QString prefix() const;

    QStringList mcPath;
    tpSettings mpSettings;
    QVector<QPushButton *> mvButtons;
    int mnCurrent = -1;
    bool mbDirty = false;
    QGroupBox *mpGroup = nullptr;
    QHBoxLayout *mpButtonLayout = nullptr;
    QGridLayout *mpRows = nullptr;
    QLabel *mpEmpty = nullptr;
    QDialogButtonBox *mpButtonBox = nullptr;
};
