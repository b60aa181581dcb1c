#pragma once

#include <QDialog>
#include <QFutureWatcher>
#include <QMetaObject>
#include <QPointF>
#include <QPointer>
#include <QVector>

#include "core/tcDebugSource.h"
#include "core/tcPlatformData.h"

class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QMenu;
class QPushButton;
class QSpinBox;
class QTableWidget;
class tcCameraCalibration;
class tcImageFrame;
class tcXYCalDecorator;
class tcXYCtrlInterface;

// The stage-to-camera calibration: three reference points, each an image position (calibrated mm) with the
// stage position that puts the gauge's laser spot there. Found automatically (the stage visits the three
// nominal points, the spot is searched in a settled frame) or set by hand from the image's context menu.
// While the dialog is open the live transform is the identity of the nominal points; Apply stores and
// loads the table's points, and any other way out (Cancel, closing the window) puts the stored points back.
// The spot is searched on the thread pool (frames meanwhile are passed over); the destructor joins the
// search. GUI thread only.
class tcXYCalDialog : public QDialog, public tcDebugSource
{
    Q_OBJECT
public:
    enum teCalStates {
        eeIdle = 0,
        eeMovingZero,
        eeBackground,
        eeMovingPos1,
        eeAtPos1,
        eeMeasurePos1,
        eeMovingPos2,
        eeAtPos2,
        eeMeasurePos2,
        eeMovingPos3,
        eeAtPos3,
        eeMeasurePos3,
        eeFinishWait,
        eeComplete
    };
    Q_ENUM(teCalStates)

    // apAlignment is the panel whose jog controls the instructions mean; kept only.
    tcXYCalDialog(tcImageFrame *apFrame, QWidget *apAlignment, tcXYCtrlInterface *apStage, QWidget *apParent = nullptr);
    ~tcXYCalDialog() override;

    // Starts the automatic run; true.
    bool doAutoCalibration();
    void setPointToImage(int anIndex, const QPointF &arImagePos, bool abUpdateTable);

    teCalStates calState() const { return meCalState; }
    // A laser spot search runs on the pool.
    bool isSearching() const { return mcLaserSearch.isRunning() || mbLaserSearch; }
    QPointF laserPoint() const { return mcLaserPoint; }
    QMenu *calibrationMenu() const { return mpMenu; }
    // Seconds of the "Click OK to continue" wait; ms of the timer otherwise (tests shorten it).
    void setViewDelayUnitMs(int anMs) { mnViewDelayUnitMs = anMs; }

signals:
    void sig_cameraCal_closing();
    void enableIllumination(bool abOn);
    void requestXYMove(QPointF acPos);

public slots:
    // The Escape key ends the window like Cancel: through closeEvent, never by a bare hide.
    void reject() override;
    void onXYPosition(QPointF acPos);
    void setIlluminationEnabled(bool abOn);
    void setLaserMode(bool abOn);
    void slot_cancel();
    void slot_reset();
    void slot_apply();
    void slot_spinBox_valueChanged(int anValue, bool abX);
    void slot_ManualCalibrationStateChanged(int anState);
    void slot_onNewImage(QImage arImage);

protected:
    void showEvent(QShowEvent *apEvent) override;
    void closeEvent(QCloseEvent *apEvent) override;

private:
    void buildForm();
    void connectAutoCalibration(bool abOn);
    void setManualMode(bool abOn);
    void waitViewDelay(QPointF acNext);
    void moveToNextPoint(QPointF acNext);
    void finishAutoCalibration(bool abFailed);
    // Starts the spot search of the settled frame; laserFound goes on with its result.
    void laserStep(const QImage &arImage, int anIndex, teCalStates aeNext);
    void laserFound();
    bool tableImagePoint(int anRow, QPointF &arPoint) const;
    bool tableStagePoint(int anRow, QPointF &arPoint) const;
    void setTableRow(int anRow, const QPointF &arImage, const QPointF &arStage);
    void setCell(int anRow, int anColumn, const QString &arText);
    void showInfo(const QString &arText);
    QString stateName(teCalStates aeState) const;
    // The state as the operator reads it.
    static QString stateText(teCalStates aeState);
    tcCameraCalibration *calibration() const;
    void restoreStoredPoints();

    QPointer<tcImageFrame> mpFrame;      // not owned
    QPointer<QWidget> mpAlignment;       // not owned
    QPointer<tcXYCtrlInterface> mpStage; // not owned
    QMenu *mpMenu = nullptr;             // child
    teCalStates meCalState = eeIdle;
    QPointF mcLaserPoint;
    QFutureWatcher<QPointF> mcLaserSearch;
    bool mbLaserSearch = false; // a search's result is awaited
    int mnLaserIndex = 0;       // the point it is for
    teCalStates meLaserFrom = eeIdle; // the state it was started in
    teCalStates meLaserNext = eeIdle; // the state after it
    QMetaObject::Connection mcPositionConnection;
    QMetaObject::Connection mcCompleteConnection;
    QMetaObject::Connection mcImageConnection;
    int mnImagePipelineCountDown = 15;
    int mnViewDelay = 3;
    int mnViewDelayUnitMs = 1000;
    bool mbApplied = false;
    tcXYCalDecorator *mpDecorator = nullptr; // child; leaves the frame when destroyed

    // Form, children.
    QCheckBox *mpManual = nullptr;
    QPushButton *mpAutoCal = nullptr;
    QDoubleSpinBox *mpLaserDia = nullptr;
    QSpinBox *mpSettleFrames = nullptr;
    QCheckBox *mpSaveImages = nullptr;
    QSpinBox *mpThreshold = nullptr;
    QLabel *mpInstructions = nullptr;
    QTableWidget *mpTable = nullptr;
    QSpinBox *mpViewDelay = nullptr;
    QLabel *mpInfo = nullptr;
    QLabel *mpHints = nullptr;
    QPushButton *mpReset = nullptr;
    QPushButton *mpApply = nullptr;
    QPushButton *mpCancel = nullptr;
    QPushButton *mpIllum = nullptr;
};
