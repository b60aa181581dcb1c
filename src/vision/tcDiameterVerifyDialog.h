#pragma once

#include <QDateTime>
#include <QDialog>
#include <QList>
#include <QPair>
#include <QString>

#include "core/tcDebugSource.h"
#include "core/tcEllipse.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTextBrowser;
class QToolButton;
class QwtPlotTextLabel;
class tcStripChart;
class tcStripCurve;

// Checks the instrument's diameter measurement against a reference artifact of known diameter. After Start,
// the next mnRequiredDiameters corrected diameters of the artifact form a run; it passes when every one lies
// within the configured bounds. Every run is audited and reported as PDF; a pass stamps "diamVerifyDate".
// Not modal, a child window of the main window, deleted when closed. GUI thread only.
class tcDiameterVerifyDialog : public QDialog, public tcDebugSource
{
    Q_OBJECT
public:
    explicit tcDiameterVerifyDialog(QWidget *apParent = nullptr);
    ~tcDiameterVerifyDialog() override;

    bool isMeasuring() const { return mbMeasuring; }
    QList<double> collectedValues() const { return mlValues; }
    int requiredDiameters() const { return mnRequiredDiameters; }
    // The last report's path; empty before the first and when none could be written.
    QString reportPath() const { return mcReportPath; }

public slots:
    // One fitted outline of the artifact (semi-axes in mm).
    void diameterUpdate(const tcEllipse &arEllipse);
    void onStart();

signals:
    // A finished run: its verdict and the report written (empty when none could be written).
    void runFinished(bool abPass, const QString &arReportPath);

protected:
    void showEvent(QShowEvent *apEvent) override;
    void closeEvent(QCloseEvent *apEvent) override;

private:
    void buildForm();
    void readSettings();
    void setupChart();
    void checkPreconditions();
    void evaluate(double anDiameter, double anMinD, double anMaxD);
    void generateReport(double anDiameter, double anMinD, double anMaxD, bool abPass);
    // Where the report of a run goes, or empty (with the reason shown) when the settings give no safe path.
    QString reportFilePath();

    double mnNominalDiameter = 0.0;
    double mnMinDiameter = 0.0;
    double mnMaxDiameter = 0.0;
    QPair<double, double> mcDiaCoeffs{0.0, 1.0}; // offset, factor
    QDateTime mcVerifyDate;
    int mnRequiredDiameters = 3;
    bool mbMeasuring = false;
    QList<double> mlValues;
    QString mcArtifactSN;
    QString mcReportPath;

    // Children of the dialog.
    QTextBrowser *mpInstruction = nullptr;
    QPushButton *mpStart = nullptr;
    QLabel *mpPass = nullptr;
    QLabel *mpFail = nullptr;
    QLabel *mpInfo = nullptr;
    QLineEdit *mpDiameter = nullptr;
    QLineEdit *mpVerifyDate = nullptr;
    QToolButton *mpChartButton = nullptr;
    QLineEdit *mpNominal = nullptr;
    QLineEdit *mpTolerance = nullptr;
    tcStripChart *mpChart = nullptr;
    tcStripCurve *mpCurve = nullptr;        // owned by the chart's plot once added
    QwtPlotTextLabel *mpPlotLabel = nullptr; // owned by the chart's plot once attached
};
