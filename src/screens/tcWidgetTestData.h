#pragma once

#include <QModelIndex>
#include <QUuid>
#include <QWidget>

#include <memory>

#include "core/tcDebugSource.h"

class QGroupBox;
class QTreeView;
class tcReportGroup;
class tcReportLens;
class tcReportMeasurement;
class tcTestDataModel;
class tcWorkRequest;

// The open report as a tree of groups, lenses and measurements with their main values. Keeps the active group
// (where new lenses go) and the active lens. The work-request screen owns the report and grows it only through
// this view, which announces every new row. GUI thread only.
class tcWidgetTestData : public QWidget, public tcDebugSource
{
    Q_OBJECT
public:
    explicit tcWidgetTestData(QWidget *apParent = nullptr);
    ~tcWidgetTestData() override;

    // Shows the report (null: none) with a new model; forgets the active group and lens. Not owned.
    void setWorkRequest(tcWorkRequest *apWorkRequest);
    tcWorkRequest *workRequest() const { return mpWorkRequest; }

    // Each answers the added item, or null (and sig_flashError) when it was refused.
    tcReportGroup *addGroup(std::unique_ptr<tcReportGroup> apGroup);
    tcReportLens *addLens(std::unique_ptr<tcReportLens> apLens);
    // Adds the measurement to the active group's lens named like the item; that lens's number of
    // measurements, or -1 when refused.
    int addMeasurement(std::unique_ptr<tcReportMeasurement> apMeasurement);

    // Undoes addMeasurement for a measurement whose journal record could not be written.
    void removeMeasurement(tcReportMeasurement *apMeasurement);

    tcReportGroup *activeGroup() const { return mpActiveGroup; }
    tcReportLens *activeLens() const { return mpActiveLens; }
    tcReportGroup *findGroup(const QUuid &arUuid) const;
    void setActiveGroup(tcReportGroup *apGroup);
    void setActiveLens(tcReportLens *apLens);
    void refreshComments();

    QTreeView *treeView() const { return mpTreeView; }
    tcTestDataModel *model() const { return mpModel; }

signals:
    void groupSelected(QUuid aUid);
    void itemSelected(QUuid aUid);
    void sig_flashError(const QString &arText);
    void sig_flashMessage(const QString &arText);

public slots:
    void viewItemClicked(const QModelIndex &arIndex);
    void viewItemDoubleClicked(const QModelIndex &arIndex);
    void delimiterChanged(const QString &arText);

private:
    QGroupBox *mpGroupBox = nullptr; // child
    QTreeView *mpTreeView = nullptr; // child
    tcTestDataModel *mpModel = nullptr; // child; replaced with the report
    tcWorkRequest *mpWorkRequest = nullptr; // the screen's
    tcReportGroup *mpActiveGroup = nullptr; // in the report
    tcReportLens *mpActiveLens = nullptr;   // in the report
};
