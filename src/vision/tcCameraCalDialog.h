#pragma once

#include <QDialog>
#include <QFutureWatcher>
#include <QImage>
#include <QPointer>
#include <atomic>
#include <memory>

#include "core/tcDebugSource.h"
#include "core/tcSettings.h"
#include "platform/vision/tnMilCal.h"
#include "vision/tcCalDotSearch.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class tcCalImageDecorator;
class tcCalLabel;
class tcCameraCalibration;
class tcCameraCalSettings;
class tcImageFrame;
class tcReportForm;

// The camera calibration against the dot-grid target: live frames with their dots found and marked on the
// image frame, a grid calibration of the shown frame, its figures and resampled image, and OK to save it.
// The dot search and the calibration run on the thread pool; the window stays responsive and shows a busy
// bar meanwhile. A failed save keeps the window open with the error and the previous calibration in force.
// GUI thread only.
class tcCameraCalDialog : public QDialog, public tcDebugSource
{
    Q_OBJECT
public:
    tcCameraCalDialog(tcCameraCalibration *apCalibration, bool abEditable, QWidget *apParent = nullptr);
    ~tcCameraCalDialog() override;

    // Marks the found dots on this frame while the dialog lives.
    tcCalImageDecorator *setImageFrame(tcImageFrame *apFrame);
    void loadSettings(tpSettings apSettings);
    // OK: saves the new calibration; closes and emits accepted only when the save succeeded.
    void saveCalibration();
    // Back to live frames, results cleared; a calibration not saved is dropped.
    void reset();

    // State, for the views that follow the dialog.
    bool allowsUpdates() const { return mbAllowUpdates; }
    bool isSearching() const { return mcSearch.isBusy(); }
    bool isRunning() const { return mbRunning; }
    MIL_ID newCalibration() const { return mnNewCalibration; }
    QImage gridImage() const { return mcGridImage; }
    QImage calibratedImage() const { return mcCalImage; }
    tcReportForm *detailsWindow() const { return mpDetails; }
    // The search of the frames shown (tests replace its search function).
    tcCalDotSearch &dotSearch() { return mcSearch; }
    // Blocks until no dot search or calibration runs (teardown and tests).
    void waitForWork();

public slots:
    void setImage(QImage acImage);
    void runCalibration();

private:
    struct tsRunResult
    {
        MIL_ID mnCalibration = 0;
        QString mcMessage;
        tnMil::tsCalModel mcModel;
        double mnPixelsPerMm = 0.0;
        QImage mcCalibrated;
    };

    void buildForm();
    void onDotsFound(const tsCalDotResult &arResult);
    void onRunFinished();
    void clearResults();
    void freeNewCalibration();
    void setBusy(bool abBusy);
    void holdCamera(bool abHold);

    tcCameraCalibration *mpCalibration; // the platform data's, not owned
    bool mbAllowUpdates = true;
    QImage mcGridImage;
    QImage mcCalImage;
    MIL_ID mnNewCalibration = 0; // ours until saved or freed
    bool mbSettingsDirty = false;
    std::unique_ptr<tcCalImageDecorator> mpDecorator; // drawn on the frame, which does not own it
    QPointer<tcImageFrame> mpFrame;                    // not owned
    tcReportForm *mpDetails = nullptr;                 // child window
    tcCalDotSearch mcSearch;
    QFutureWatcher<tsRunResult> mcRun;
    bool mbRunning = false;
    std::atomic<bool> mbGiveUp{false}; // set when the dialog goes: the run stops early
    bool mbCameraHeld = false;
    bool mbBusyCursor = false;

    // Form, children.
    tcCameraCalSettings *mpSettings = nullptr;
    QGroupBox *mpResults = nullptr;
    QLabel *mpInfo = nullptr;
    QGroupBox *mpControls = nullptr;
    QPushButton *mpCalibrate = nullptr;
    QPushButton *mpShowOriginal = nullptr;
    QPushButton *mpShowCal = nullptr;
    QPushButton *mpDetailsButton = nullptr;
    QPushButton *mpReset = nullptr;
    QPushButton *mpOk = nullptr;
    QPushButton *mpCancel = nullptr;
    QProgressBar *mpBusy = nullptr;
    tcCalLabel *mpImage = nullptr;
    QLineEdit *mpGridDims = nullptr;
    QLineEdit *mpPixPerMm = nullptr;
    QLineEdit *mpAveErrPix = nullptr;
    QLineEdit *mpMaxErrPix = nullptr;
    QLineEdit *mpAveErrMm = nullptr;
    QLineEdit *mpMaxErrMm = nullptr;
};
