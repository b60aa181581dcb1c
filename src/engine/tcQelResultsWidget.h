#pragma once

#include <QWidget>

#include "core/tcDebugSource.h"
#include "core/tcLensType.h"
#include "core/tcMeasurement.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class tcQelController;

// The "QEL Results" panel: the operator follows one lens measurement on it and saves its result. The lens
// controller creates and drives it; the work-request screen connects to its lens-ID and save signals.
// A value that is not a finite number is shown as "-" and never passes a limit. GUI thread only.
class tcQelResultsWidget : public QWidget, public tcDebugSource
{
    Q_OBJECT
public:
    tcQelResultsWidget(tcQelController *apController, QWidget *apParent = nullptr);
    ~tcQelResultsWidget() override;

    void setLensState(int anState, bool abTrend, const QString &arText);
    void setMeasurement(const tpMeasurement &apMeasurement);
    void setDiameter(double anValue, bool abEnabled);
    void setPSag(double anValue, bool abEnabled);
    void setPSagSpan(double anValue, bool abOk);
    void setCt(double anValue, bool abEnabled);
    void setBce(double anValue, bool abEnabled);
    void enableDiameter(bool abOn);
    void enablePSag(bool abOn);
    void enablePSagSpan(bool abOn);
    void enableCt(bool abOn);
    void enableBce(bool abOn);
    void clearValues(bool abWithDiameter);
    void setGroupName(const QString &arName);
    void setLensType(const tpLensType &apLensType);
    void setLensTypeName(const QString &arName);
    void setLensIdOk(bool abOk, const QString &arMessage);
    QLineEdit *lensIdEdit() const { return mpLensId; }

    int lensState() const { return mnLensState; }
    tpMeasurement heldMeasurement() const { return mpMeasurement; }
    bool isTemperatureOk() const { return mbTempOk; }
    bool isOorOk() const { return mbOorOk; }
    double oorLimit() const { return mnOorLimit; }

public slots:
    void setExpertMode(bool abOn);
    void newReport(const QString &arName);
    void closeReport(const QString &arName);
    void cuvetteTempStatus(double anValue, bool abTempInRange);
    // A warning for the operator from the code behind the panel.
    void showWarning(const QString &arText);
    void enableSaveButton(bool abOn, const QString &arMsg);
    void slot_centerBeam();
    void slot_saveClicked();
    void slot_lensIdChanged();
    // Typing goes into "Lens ID" (a group is ready to measure), also when this window is activated later.
    void focusLensId();
    // The report's answer to saveMeasurement: marks the result saved only when it reached the report.
    void measurementSaved(tpMeasurement apM, bool abSaved);
    // Follows the camera calibration: lengths in mm or px, Center Beam available or not.
    void updateCalibration();

signals:
    void centerBeam();
    // Connected directly: the receiver answers with setLensIdOk before the emit returns, and a refusal stops the
    // save that announced the ID.
    void newLensId(const QString &arLensID);
    void lensIdChanged(const QString &arLensID);
    void saveMeasurement(tpMeasurement apM, const QString &arLensID);

private:
    bool checkInputs();
    bool hasLensId() const;
    // Shows the last lens state again after an input changed.
    void refreshLensState();
    void updateOorOk();
    void clearReport(const char *apOperation, const QString &arName);
    QLineEdit *valueField(const QString &arName);

    tcQelController *mpController; // not owned
    int mnLensState = 0;
    QString mcLastSavedLensId;
    bool mbLensIdRefused = false; // set by setLensIdOk(false): the screen refused the ID of a save
    bool mbTempOk = true;
    bool mbOorOk = true;
    double mnOorLimit = 1.0;
    bool mbCentrePending = false;
    // The last lens state given, as given.
    int mnShownState = 0;
    bool mbShownTrend = false;
    QString mcShownText;
    tpMeasurement mpMeasurement;

    QLabel *mpLabelDiameter = nullptr;
    QLineEdit *mpDiameter;
    QLineEdit *mpPSag;
    QLabel *mpLabelNAve;
    QSpinBox *mpNAve;
    QLabel *mpLabelSpan;
    QLineEdit *mpPSagSpan;
    QLineEdit *mpCt;
    QLineEdit *mpBce;
    QGroupBox *mpLensTypeBox;
    QLineEdit *mpLensType;
    QGroupBox *mpGroupBox;
    QLineEdit *mpGroup;
    QGroupBox *mpLensIdBox;
    QLineEdit *mpLensId;
    QLabel *mpStatus;
    QLabel *mpState;
    QPushButton *mpCenterBeam;
    QPushButton *mpSave;
    QLabel *mpSaveInfo;
    QLabel *mpTempBad;
    QLabel *mpOorBad;
};
