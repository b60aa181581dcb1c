#pragma once

#include "core/tcTabbedWidget.h"
#include "core/tsDataZar.h"

#include <QPointF>
#include <QPointer>
#include <QVector>

class QCheckBox;
class QFile;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class tcPlotWidget;

// The "Graph" page: the live gauge scan plot and, in expert mode, a bar that appends every scan to a
// text log. GUI thread only; scans arrive queued from the gauge's thread.
class tcWidgetGraph : public tcTabbedWidget
{
    Q_OBJECT
public:
    explicit tcWidgetGraph(QWidget *apParent = nullptr);
    ~tcWidgetGraph() override;

    void addWidget(QWidget *apWidget);
    void setThresholdPoints(const QVector<QPointF> &arPoints);
    tcPlotWidget *graph() const { return mpGraph; }
    // What the log button does once a file is chosen; false (with a message, button released) on failure.
    bool startLog(const QString &arPath);
    bool isLogging() const;

public slots:
    void setExpertMode(bool abExpert);
    void slot_onChannelUpdate(tpDataZar apData);
    void slot_updateSettings();
    void browseLogClicked(bool abChecked);

private:
    void stopLog();
    void appendToLog(const tsDataZar &arScan);

    QVBoxLayout *mpLayout;
    tcPlotWidget *mpGraph;
    QGroupBox *mpLoggingBar;
    QLineEdit *mpLogFileEdit;
    QCheckBox *mpRawData;
    QPushButton *mpBrowseLog;
    QPointer<QFile> mpLogFile; // child while logging; closed between scans
};
