#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

#include "core/tcSettings.h"
#include "core/tnSystem.h"

class QButtonGroup;
class QCheckBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QSpinBox;
class tcCamInterface;

// The record and playback tool window. Gauge: asks the main window (sig_setZARRecPlaybackMode) to record
// scans to a ".zar" file, replay one, or go back to live scans, and shows the mode it reports back.
// Camera: switches the camera between live frames, playback of an image folder and live frames recorded
// to a folder. It records and replays nothing itself. GUI thread only.
class tcPlaybackControls : public QWidget
{
    Q_OBJECT
public:
    explicit tcPlaybackControls(QWidget *apParent = nullptr);
    ~tcPlaybackControls() override;

    void readSettings(tpSettings apSettings, bool abAll);
    void writeSettings(tpSettings apSettings);
    void setZARGroupEnabled(bool abEnabled);
    void setZARGroupChecked(bool abChecked);
    // Shows a gauge mode (0 normal, 1 record, 2 playback, 3 all off).
    void setZARMode(int anMode, const QString &arFile);
    void setZARModeText(const QString &arText);
    double beamX() const;
    double beamY() const;
    double playbackXS() const;
    int playbackSpeed() const;
    bool isZARPlaybackOn() const;
    // Attaches the camera (null: none) and shows its real mode.
    void setCamInterface(tcCamInterface *apCamera);
    // Writes "imageDir" of the group "camera", hands the folder to the camera and shows it.
    void setImageDir(const QString &arDir);

    // File and folder dialogs (tests answer them): title, start path, filter; an empty answer is a cancel.
    typedef std::function<QString(QWidget *, const QString &, const QString &, const QString &)> tfChooser;
    void setOpenFileChooser(tfChooser afChooser) { mfOpenFile = std::move(afChooser); }
    void setSaveFileChooser(tfChooser afChooser) { mfSaveFile = std::move(afChooser); }
    void setFolderChooser(tfChooser afChooser) { mfFolder = std::move(afChooser); }

signals:
    void sig_setZARRecPlaybackMode(tnSystem::teZARMode aeMode, QString arFilename);
    void sig_fastPlayback(bool abFast);
    void sig_loopPlayback(bool abLoop);

public slots:
    void slot_pushButtonZARPlayback();
    void slot_pushButtonZARRecord();
    void slot_pushButtonZARNormal();
    void slot_pushButtonCamNormal();
    void slot_pushButtonCamPlayback();
    void slot_pushButtonCamRecord();
    void slot_pushButtonCamAgain();
    void slot_checkBoxStayOnTop(bool abOn);
    void slot_checkBoxFastPlayback(bool abOn);
    void slot_checkBoxLoopPlayback(bool abOn);
    void slot_checkBoxCamLoop(bool abOn);
    void slot_onCamImageReady(int anFrameNum);

private:
    void buildForm();
    // The chosen folder, or empty when cancelled; a cancel shows Normal and leaves the camera's mode.
    QString chooseImageDir();
    void showCameraMode();
    // A camera error may have ended the recording: the buttons show the real mode, the label says why.
    void onCameraError(const QString &arText);
    // Playback or record into a folder the operator chooses.
    void startFolderMode(int anMode);

    QPointer<tcCamInterface> mpCamera;
    QMetaObject::Connection mcFrameConnection;
    QMetaObject::Connection mcDebugConnection;
    bool mbConnectingShown = false; // the camera label shows a connection under way, which a frame ends
    QMetaObject::Connection mcErrorConnection;
    tfChooser mfOpenFile;
    tfChooser mfSaveFile;
    tfChooser mfFolder;

    QCheckBox *mpStayOnTop = nullptr;
    QGroupBox *mpZarGroup = nullptr;
    QPushButton *mpZarRecord = nullptr;
    QPushButton *mpZarPlayback = nullptr;
    QPushButton *mpZarNormal = nullptr;
    QCheckBox *mpLoop = nullptr;
    QCheckBox *mpFast = nullptr;
    QDoubleSpinBox *mpBeamX = nullptr;
    QDoubleSpinBox *mpBeamY = nullptr;
    QDoubleSpinBox *mpXS = nullptr;
    QLabel *mpZarMode = nullptr;
    QLabel *mpZarFile = nullptr;
    QGroupBox *mpCamGroup = nullptr;
    QPushButton *mpCamNormal = nullptr;
    QPushButton *mpCamPlayback = nullptr;
    QPushButton *mpCamRecord = nullptr;
    QPushButton *mpCamAgain = nullptr;
    QCheckBox *mpCamLoop = nullptr;
    QSpinBox *mpCamInterval = nullptr;
    QLabel *mpImageDir = nullptr;
    QLabel *mpImageFile = nullptr;
    QLabel *mpFrameNum = nullptr;
    QButtonGroup *mpCamButtons = nullptr;
};
