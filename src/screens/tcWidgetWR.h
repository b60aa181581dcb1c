#pragma once

#include <QDateTime>
#include <QPointer>
#include <QString>

#include "core/tcDebugSource.h"
#include "core/tcLensType.h"
#include "core/tcMeasurement.h"
#include "core/tcSettings.h"
#include "core/tcTabbedWidget.h"

class QLineEdit;
class QPushButton;
class tcCalcEngine;
class tcLotGroupInfo;
class tcMeasurementsDisplay;
class tcReportSession;
class tcWorkRequest;

// The base of the work-request screen, the "Report" tab on which an operator opens, fills and closes a report.
// It keeps the open report, shows its name and the operator, owns the four report buttons and declares what the
// main window drives: the lens type and names for logs, inputs off while measuring, closing at shutdown and
// saved measurements. GUI thread only.
class tcWidgetWR : public tcTabbedWidget, public tcDebugSource
{
    Q_OBJECT
public:
    // The engine is not owned.
    tcWidgetWR(const char *apSourceName, QWidget *apParent, tcCalcEngine *apEngine);
    ~tcWidgetWR() override;

    virtual tpLensType lensType() const;
    virtual QString groupName() const;
    virtual QString lensTypeName() const;
    virtual QString measurementText() const;
    virtual QString operatorName() const;
    virtual QString workRequestName() const;
    virtual void initializeUI();
    virtual void resetInputs(bool abClearLensId);
    virtual void updateWorkRequest(tcCalcEngine *apEngine);
    virtual void loadSettings(const tpSettings &arSettings);
    virtual void reloadLensTypes(const tpSettings &arSettings, bool abFlag);
    virtual void saveSettings(const tpSettings &arSettings);
    virtual void enableInput(bool abEnable) = 0;
    virtual void setInputsDisabled(bool abDisabled) = 0;
    virtual void closeIfAllowed();
    virtual void setMeasurementsDisplay(tcMeasurementsDisplay *apDisplay);
    virtual void setResultsWidget(QObject *apWidget);
    virtual bool checkStartInfo(QString &arMessage) = 0;
    // A cancelled run's result is never saved: set by the cancel, cleared by the next start.
    void setRunCanceled(bool abCanceled) { mbRunCanceled = abCanceled; }
    bool isRunCanceled() const { return mbRunCanceled; }

    tcWorkRequest *workRequest() const;
    QString workingFolder() const { return mcWorkingFolder; }
    QDateTime lastUserXYAction() const { return mcLastXYAction; }

signals:
    void sig_flashMessage(const QString &arText);
    void sig_flashError(const QString &arText);
    void sig_lensType_changed(tpLensType apLensType);
    void sig_cancelMeasurement();
    void sig_startMeasurement();
    void sig_workRequestOpened(const QString &arName);
    void sig_workRequestClosed(const QString &arName);
    // Every measurement handed over for saving, and whether it is now in the report; the result stays on
    // screen when it is not.
    void sig_measurementSaved(tpMeasurement apM, bool abSaved);

public slots:
    void slot_stop();
    void slot_start();
    virtual void slot_loadLensTypes();
    virtual void addMeasurement(tpMeasurement apM, const QString &arLensID);
    void onUserXYAction();
    virtual void slot_newWorkRequest() = 0;
    virtual void slot_openWorkRequest() = 0;
    virtual void slot_closeWorkRequest() = 0;
    virtual void slot_generateReport();

protected:
    void resizeEvent(QResizeEvent *apEvent) override;
    // Subclasses call it once a report is shown: operator, name, buttons, sig_workRequestOpened.
    void workRequestOpened(const QString &arName);

    tcReportSession *mpSession = nullptr; // child: the open report and its journal
    tcCalcEngine *mpEngine = nullptr;             // not owned
    tcLotGroupInfo *mpGroupInfo = nullptr;        // placed by the subclass's form
    QLineEdit *mpWrName = nullptr;
    QLineEdit *mpOperator = nullptr;
    QLineEdit *mpFreeText = nullptr; // optional
    QPushButton *mpNew = nullptr;
    QPushButton *mpOpen = nullptr;
    QPushButton *mpReport = nullptr;
    QPushButton *mpClose = nullptr;
    QDateTime mcLastXYAction;
    QString mcWorkingFolder;
    bool mbRunCanceled = false;
};
