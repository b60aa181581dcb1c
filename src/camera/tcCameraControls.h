#pragma once

#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <vector>

#include "platform/camera/tnImaqdx.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;
class QTreeWidgetItemIterator;
class tcCamInterface;

// The camera's attribute browser: every attribute the camera publishes as a tree ("::" separates the
// levels) with its value, type and limits; reads, writes or executes the selected attribute, starts and
// stops acquisition, and shows a plain-text report of all values. Writing and executing change the
// camera, so they act only in expert mode, whatever the window shows. GUI thread only; every exchange
// with the camera runs on its control thread and is shown when it has answered, never waited for.
class tcCameraControls : public QWidget
{
    Q_OBJECT
public:
    explicit tcCameraControls(tcCamInterface *apCamera, QWidget *apParent = nullptr);
    ~tcCameraControls() override;

    // The records of an enumeration of apRoot on anSession at anVisibility; builds the tree.
    void setAttributes(std::vector<tnImaqdx::tsAttributeInformation> acRecords, quint32 anSession, const QString &arRoot,
                       int anVisibility);
    int attributeCount() const { return int(mcRecords.size()); }
    // The camera's control thread: the value as the tree and the report show it (arStatus takes the read's
    // status), and the report's text after arHeading (empty without a camera or records).
    static QString valueText(tcCamInterface *apCamera, const tnImaqdx::tsAttributeInformation &arRecord,
                             int *apStatus = nullptr);
    static QString reportText(tcCamInterface *apCamera, const QString &arHeading,
                              const std::vector<tnImaqdx::tsAttributeInformation> &arRecords);
    // The window the report was shown in, for tests (deletes itself when closed).
    QWidget *lastReport() const { return mpLastReport; }

    static QString typeName(int anType);
    static QString recordName(const tnImaqdx::tsAttributeInformation &arRecord);

public slots:
    void on_pushButtonGet_clicked();
    void on_pushButtonSet_clicked();
    void on_pushButtonExe_clicked();
    void on_treeWidgetAttrs_currentItemChanged(QTreeWidgetItem *apCurrent, QTreeWidgetItem *apPrevious);
    void on_pushButtonAcquire_clicked();
    void on_pushButtonReport_clicked();
    void on_treeWidgetAttrs_itemExpanded(QTreeWidgetItem *apItem);

private:
    void buildForm();
    void prepareEditor(const tnImaqdx::tsAttributeInformation &arRecord);
    QVariant editValue() const;
    void writeCurrent();
    void refreshRecords();
    void refreshValues(QTreeWidgetItemIterator &arIterator);
    // The camera's control thread: names and values of an enumeration's items; false when the listing fails.
    static bool enumItems(tcCamInterface *apCamera, const QString &arName, std::vector<tnImaqdx::tsEnumItem> &arItems);
    void showReport(const QString &arText);

    tcCamInterface *mpCamera;
    std::vector<tnImaqdx::tsAttributeInformation> mcRecords;
    const tnImaqdx::tsAttributeInformation *mpCurrent = nullptr;
    quint32 mnSession = 0xFFFFFFFFu;
    QString mcRoot;
    int mnVisibility = tnImaqdx::eSimple;
    quint64 mnTree = 0; // counts the trees built: answers for an earlier one are dropped

    QTreeWidget *mpTree = nullptr;
    QPushButton *mpGet = nullptr;
    QPushButton *mpSet = nullptr;
    QStackedWidget *mpStack = nullptr;
    QWidget *mpPageBlank = nullptr;
    QWidget *mpPageEdit = nullptr;
    QWidget *mpPageBool = nullptr;
    QWidget *mpPageCmd = nullptr;
    QWidget *mpPageEnum = nullptr;
    QLineEdit *mpValue = nullptr;
    QPushButton *mpBoolValue = nullptr;
    QPushButton *mpExe = nullptr;
    QComboBox *mpEnumValue = nullptr;
    QPushButton *mpReport = nullptr;
    QPushButton *mpAcquire = nullptr;
    QGroupBox *mpLimits = nullptr;
    QLabel *mpMin = nullptr;
    QLabel *mpMax = nullptr;
    QLabel *mpInc = nullptr;
    QLabel *mpType = nullptr;
    QLineEdit *mpResult = nullptr;
    QPointer<QWidget> mpLastReport;
};
