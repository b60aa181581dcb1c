#pragma once

#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>

#include "core/tcMeasurement.h"
#include "core/tcSettings.h"
#include "core/tcTabbedWidget.h"

class QCheckBox;
class QFile;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTimer;
class tcCalcEngine;
class tcDataLogger;

// The "Trend Data" tab: a timed run of repeated gauge and diameter readings, what is logged and the CSV file
// that receives it, start and cancel, progress. The tab hands the run parameters to the engine; the main window
// starts the run, forwards every trend measurement here and says when the run ends. GUI thread only.
class tcWidgetSpotMeas : public tcTabbedWidget
{
    Q_OBJECT
public:
    // The engine is not owned.
    tcWidgetSpotMeas(QWidget *apParent, tcCalcEngine *apEngine);
    ~tcWidgetSpotMeas() override;

    // Writes one trend measurement to the run's CSV file (opened, emptied and headed at the first one).
    void logTrendMeasurement(const tpMeasurement &apMeasurement, tcDataLogger *apLogger);
    void onTrendComplete();
    void closeLog();
    void saveSettings(const tpSettings &arSettings) const;

    // The run's flag word for the engine.
    int flagWord() const;
    bool isRunning() const { return mbRunning; }
    int loggedCount() const { return mnLogged; }

    // The save-file dialog (start, proposal) and the "load the lens" prompt; tests replace them.
    std::function<QString(const QString &arProposal)> mfChooseFile;
    std::function<void()> mfLoadLensPrompt;
    // A chosen name with ".csv" in place of a short extension.
    static QString csvName(const QString &arChosen);

signals:
    void sig_startSpotMeasure();
    void sig_cancelMeasurement();

public slots:
    void slot_updateSpotInfo();
    void slot_saveSpotButton();
    void slot_startSpotMeasure();
    void slot_openSpotButton();

private:
    void buildForm();
    void resetProgress();

    tcCalcEngine *mpEngine = nullptr; // not owned
    std::unique_ptr<QFile> mpLogFile;
    bool mbRunning = false;
    QDateTime mcStart;
    int mnLogged = 0;
    QLabel *mpInfo = nullptr;
    QPushButton *mpStart = nullptr;
    QProgressBar *mpProgress = nullptr;
    QSpinBox *mpDuration = nullptr;
    QCheckBox *mpLogZar = nullptr;
    QSpinBox *mpMinPeaks = nullptr;
    QCheckBox *mpRequireLens = nullptr;
    QCheckBox *mpAutoCenter = nullptr;
    QCheckBox *mpLogDiameter = nullptr;
    QLabel *mpStepDuration = nullptr;
    QLineEdit *mpSaveFile = nullptr;
    QPushButton *mpBrowse = nullptr;
    QPushButton *mpOpenFile = nullptr;
    QTimer *mpRefresh = nullptr; // child: the one re-armed information refresh
};
