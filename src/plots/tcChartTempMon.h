#pragma once

#include <QMap>
#include <QPointer>
#include <QWidget>

#include <map>
#include <memory>

class QAction;
class QFile;
class tcStripChart;
class tcStripCurve;

// "Trend Chart: Temperature Data": one curve per temperature channel, sampled once a second from the
// platform data's temperature cache, and an optional CSV log of channels 0 to 10. GUI thread only.
class tcChartTempMon : public QWidget
{
    Q_OBJECT
public:
    static constexpr int cnLogChannels = 11;

    explicit tcChartTempMon(QWidget *apParent = nullptr);
    ~tcChartTempMon() override;

    void addTemperatureCurve(int anChannel, const QString &arName);
    void clearTemperatureCurves();
    tcStripChart *chart() const { return mpChart; }
    tcStripCurve *curve(int anChannel) const;
    QAction *logAction() const { return mpLogAction; }
    // One step of the one-second timer: sample, log, replot.
    void tick();
    // What "Log Data..." does once the operator has chosen; false (with a message) on failure.
    bool startLog(const QString &arPath, int anMinutes);
    bool isLogging() const;

public slots:
    void logData(bool abOn);

protected:
    void timerEvent(QTimerEvent *apEvent) override;

private:
    void stopLog();
    void writeLog(const QMap<int, double> &arTemperatures, qint64 anNow);

    tcStripChart *mpChart; // child
    QString mcTitle;
    int mnTimerId = 0;
    std::map<int, std::unique_ptr<tcStripCurve>> mcCurves; // owned, attached to the chart
    QPointer<QFile> mpLogFile;                             // child while logging
    QAction *mpLogAction;                                  // child
    qint64 mnLogEndMs = 0; // 0: until stopped; belongs to the log that set it
};
