#pragma once

#include <QDateTime>
#include <QPointF>
#include <QPointer>
#include <QVector>

#include <functional>

#include "core/tcLensType.h"
#include "core/tcMeasurement.h"
#include "core/tcTabbedWidget.h"
#include "vision/CWedgeDataList.h"

class QFile;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTextBrowser;
class tcLensTable;
class tcSimplePlot;

// Expert tab showing how lens detection fitted the outline of one chosen nominal diameter: the ellipse, how
// many wedges found an edge, the residuals around the lens, optionally logged per wedge to a text file; beside
// it the current lens type and the table of all lens types. Computes only what it shows. GUI thread only.
class tcDiameterFitDlg : public tcTabbedWidget
{
    Q_OBJECT
public:
    typedef std::function<QDateTime()> tfClock;

    explicit tcDiameterFitDlg(QWidget *apParent = nullptr);
    ~tcDiameterFitDlg() override;

    int selectedDiameter() const { return mnSelectedDiameter; }
    tpLensType lensType() const { return mpLensType; }
    tcSimplePlot *residualPlot() const { return mpPlot; }
    QString logFileName() const;
    // Local time source of the staleness rule; an empty function restores the clock.
    void setClock(tfClock afClock);

public slots:
    void onDiameterFitData(tpWedgeDataList apWedge);
    void onLensChanged(tpLensType apLens);
    void setInfoText(const QString &arText);
    void setStatsText(const QString &arText);
    void browseLogClicked(bool abChecked);
    void onNewMeasurement(tpMeasurement apM);
    void refreshLensInfo();
    // Lengths in mm with a camera calibration, else in px; the labels say which.
    void showUnits();

private:
    void buildForm();
    void rebuildDiameterButtons();
    void logFitData(const CWedgeDataList &arList);
    void setEllipseValid(bool abValid);
    void clearFit();
    void editLensFile();
    bool isPaused() const;

    tcSimplePlot *mpPlot = nullptr; // child: the "Residuals" tab
    int mnInterpolatedCurve = 0;
    int mnEllipseVerticesCurve = 1;
    int mnCircleVerticesCurve = 2;
    QPointer<QFile> mpLogFile; // child while logging; null when logging is off
    tpLensType mpLensType;
    QDateTime mcLastFitTime;
    int mnSelectedDiameter = 0;
    tfClock mfClock;

    // Children of the form.
    QGroupBox *mpDiameterGroup = nullptr;
    QLabel *mpEllipseFound = nullptr;
    QLabel *mpFitScore = nullptr;
    QLabel *mpNumVertices = nullptr;
    QLabel *mpDateTime = nullptr;
    QPushButton *mpPause = nullptr;
    QLineEdit *mpLogFileEdit = nullptr;
    QPushButton *mpBrowseLog = nullptr;
    QLabel *mpCenterLabel = nullptr;
    QLabel *mpDiametersLabel = nullptr;
    QLabel *mpOorLabel = nullptr;
    QLabel *mpCenterX = nullptr;
    QLabel *mpCenterY = nullptr;
    QLabel *mpMajDiameter = nullptr;
    QLabel *mpMinorDiameter = nullptr;
    QLabel *mpAngle = nullptr;
    QLabel *mpOor = nullptr;
    QLabel *mpOsm = nullptr;
    QTabWidget *mpInfoTabs = nullptr;
    QTextBrowser *mpInfoText = nullptr;
    QTextBrowser *mpStatsText = nullptr;
    QLineEdit *mpLensTypeEdit = nullptr;
    QLineEdit *mpGroupIndex = nullptr;
    QLineEdit *mpEdgeFlat = nullptr;
    QLineEdit *mpMaxCT = nullptr;
    QLineEdit *mpOorTolerance = nullptr;
    QLineEdit *mpLensFileVer = nullptr;
    QLineEdit *mpDiamCoeff1 = nullptr;
    QLineEdit *mpDiamCoeff2 = nullptr;
    QLineEdit *mpSagCoeff1 = nullptr;
    QLineEdit *mpSagCoeff2 = nullptr;
    QLineEdit *mpCTCoeff1 = nullptr;
    QLineEdit *mpCTCoeff2 = nullptr;
    tcLensTable *mpLensTable = nullptr;
};
