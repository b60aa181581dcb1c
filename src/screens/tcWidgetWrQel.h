#pragma once

#include <QPointer>
#include <QUuid>

#include "screens/tcWidgetWR.h"

class QGroupBox;
class QLabel;
class tcQelGroupInfo;
class tcReportGroup;
class tcReportItem;
class tcWidgetTestData;

// The work-request screen of the "Report" tab: the report tree, creating a report with the new-report dialog,
// opening a stored journal, closing (with the workbook and PDF first) and the report files on request
// (tcWidgetWrQel.cpp); groups, lenses, saved measurements and comments, each appended to the journal at once
// (tcWidgetWrQelItems.cpp). GUI thread only.
class tcWidgetWrQel : public tcWidgetWR
{
    Q_OBJECT
public:
    tcWidgetWrQel(QWidget *apParent, tcCalcEngine *apEngine);
    ~tcWidgetWrQel() override;

    tpLensType lensType() const override;
    QString groupName() const override;
    QString lensTypeName() const override;
    QString measurementText() const override;
    bool checkStartInfo(QString &arMessage) override;
    void resetInputs(bool abClearLensId) override;
    void initializeUI() override;
    void enableInput(bool abEnable) override;
    void setInputsDisabled(bool abDisabled) override;
    void reloadLensTypes(const tpSettings &arSettings, bool abFlag) override;
    void setResultsWidget(QObject *apWidget) override;

    tcWidgetTestData *testData() const { return mpTestData; }
    QString currentLensId() const { return mcLensId; }
    // Where the new-report dialog and the file dialog are answered; tests replace them.
    struct tsDialogs
    {
        // Name, folder, comments of a new report; false when cancelled.
        std::function<bool(QString &arName, QString &arFolder, QString &arComments)> mfNewReport;
        // The journal to open; empty when cancelled.
        std::function<QString(const QString &arStart)> mfOpenReport;
        // A comment edited in a dialog (title, old text); empty when cancelled.
        std::function<QString(const QString &arTitle, const QString &arOld)> mfEditComment;
    };
    void setDialogs(const tsDialogs &arDialogs) { msDialogs = arDialogs; }

signals:
    void groupSelected(const QString &arGroupName);
    // The verdict on a lens id for the result panel: ok, and the text to show.
    void sig_lensIdOk(bool abOk, const QString &arText);
    // For the result panel: saving allowed, and the notice to show.
    void sig_enableSave(bool abEnable, const QString &arText);
    // For the result panel: clear every value including the diameter.
    void sig_clearResults();
    // A report is open and its active group has a lens type: a lens measurement can start now. Emitted each
    // time that becomes true (the report opens before any group exists).
    void sig_readyToMeasure();

public slots:
    void slot_newWorkRequest() override;
    void slot_openWorkRequest() override;
    void slot_closeWorkRequest() override;
    void slot_generateReport() override;
    void slot_newGroup();
    void addGroup(tcQelGroupInfo *apForm);
    void setGroup(tcReportGroup *apGroup);
    void slot_itemSelected(const QUuid &arUuid);
    void slot_groupSelected(const QUuid &arUuid);
    void editReportComment();
    void editGroupComment();
    void editIemComment();
    void addMeasurement(tpMeasurement apM, const QString &arLensID) override;
    void onNewLensId(const QString &arLensId);
    void onLensIdChanged(const QString &arLensId);

private:
    void buildForm();
    void openReportUi(const QString &arName);
    void closeWorkRequest();
    bool writeCommentRecord(tcReportItem *apItem);
    // The report's answers to a save.
    void onMeasurementSaved(tpMeasurement apM, const QString &arName, int anCount);
    void onMeasurementNotSaved(tpMeasurement apM, const QString &arText);
    void logMeasurementCsv(const tpMeasurement &apMeasurement);
    QString makeWorkingFolder(const QString &arName);

    QGroupBox *mpInputBox = nullptr;
    QLineEdit *mpDate = nullptr;
    QPushButton *mpEditReport = nullptr;
    QPushButton *mpNewGroup = nullptr;
    QLineEdit *mpComments = nullptr;
    QPushButton *mpEditGroup = nullptr;
    QGroupBox *mpReportButtons = nullptr;
    tcQelGroupInfo *mpQelGroupInfo = nullptr; // hidden, embedded
    tcWidgetTestData *mpTestData = nullptr;
    QPointer<QObject> mpResults;
    QString mcLensId;
    QDateTime mcLastSave;
    QString mcSavingLensId; // the lens id of the save under way
    int mnLastSaved = -1;
    QUuid mcReadyGroup; // the group sig_readyToMeasure was last emitted for
    tsDialogs msDialogs;
};
