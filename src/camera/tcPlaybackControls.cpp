/*
 * Builds a panel with two groups, one for recording and playing back ZAR files and one for the
 * camera's live, playback and record modes. The two sides work differently. A ZAR click only asks
 * for a mode through sig_setZARRecPlaybackMode, and the widgets follow when setZARMode is called.
 * A camera click calls the camera directly, and the buttons are then set from the mode the camera
 * reports. The camera group stays disabled until setCamInterface supplies a camera. Files and
 * folders are chosen through function members, where an empty result means cancelled.
 */
#include "camera/tcPlaybackControls.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDebug>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QVBoxLayout>

#include "camera/tcCamInterface.h"

namespace
{
const char *const cpCameraGroup = "camera";

QPushButton *button(QWidget *apParent, const char *apName, const QString &arText, bool abCheckable,
                    const QString &arTip = QString())
{
    auto *pButton = new QPushButton(arText, apParent);
    pButton->setObjectName(QLatin1String(apName));
    // A checkable button keeps showing the mode it stands for; the others only fire.
    pButton->setCheckable(abCheckable);
    pButton->setToolTip(arTip);
    return pButton;
}

QDoubleSpinBox *millimetres(QWidget *apParent, const char *apName, double adMin, double adValue)
{
    auto *pBox = new QDoubleSpinBox(apParent);
    pBox->setObjectName(QLatin1String(apName));
    // Must come before the range: the spin box rounds its limits to the decimals in force, and the
    // default of two would turn the XS box's minimum of 0.001 into 0.00.
    pBox->setDecimals(5);
    pBox->setSuffix(QStringLiteral(" mm"));
    pBox->setRange(adMin, 99.99);
    pBox->setValue(adValue);
    return pBox;
}

QLabel *plainLabel(QWidget *apParent, const char *apName, const QString &arText = QString())
{
    auto *pLabel = new QLabel(arText, apParent);
    pLabel->setObjectName(QLatin1String(apName));
    // Keeps a file or folder name that contains markup characters from being rendered as rich
    // text.
    pLabel->setTextFormat(Qt::PlainText);
    return pLabel;
}
} // namespace

tcPlaybackControls::tcPlaybackControls(QWidget *apParent) : QWidget(apParent)
{
    // The three dialogs are held as functions, so they can be exchanged without touching the
    // slots. Each returns an empty string on cancel, which the slots test for.
    mfOpenFile = [](QWidget *apWidget, const QString &arTitle, const QString &arStart, const QString &arFilter) {
        return QFileDialog::getOpenFileName(apWidget, arTitle, arStart, arFilter);
    };
    mfSaveFile = [](QWidget *apWidget, const QString &arTitle, const QString &arStart, const QString &arFilter) {
        return QFileDialog::getSaveFileName(apWidget, arTitle, arStart, arFilter);
    };
    // The filter goes unused; the parameter is there so that the folder chooser is called with the
    // same four arguments as the file choosers.
    mfFolder = [](QWidget *apWidget, const QString &arTitle, const QString &arStart, const QString &) {
        return QFileDialog::getExistingDirectory(apWidget, arTitle, arStart,
                                                 QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    };
    // Creates the widgets that the rest of the constructor uses, so it has to run before the
    // connections.
    buildForm();
    // The window system adds the application's name to every title.
    setWindowTitle(tr("ZAR Playback Controls"));
    mpCamGroup->setEnabled(false);

    // The buttons and check boxes are connected through clicked, which only user action emits, not
    // setChecked. That lets setZARMode, showCameraMode and readSettings change check marks without
    // starting a slot.
    connect(mpZarPlayback, &QPushButton::clicked, this, &tcPlaybackControls::slot_pushButtonZARPlayback);
    connect(mpZarRecord, &QPushButton::clicked, this, &tcPlaybackControls::slot_pushButtonZARRecord);
    connect(mpZarNormal, &QPushButton::clicked, this, &tcPlaybackControls::slot_pushButtonZARNormal);
    connect(mpCamNormal, &QPushButton::clicked, this, &tcPlaybackControls::slot_pushButtonCamNormal);
    connect(mpCamPlayback, &QPushButton::clicked, this, &tcPlaybackControls::slot_pushButtonCamPlayback);
    connect(mpCamRecord, &QPushButton::clicked, this, &tcPlaybackControls::slot_pushButtonCamRecord);
    connect(mpCamAgain, &QPushButton::clicked, this, &tcPlaybackControls::slot_pushButtonCamAgain);
    connect(mpStayOnTop, &QCheckBox::clicked, this, &tcPlaybackControls::slot_checkBoxStayOnTop);
    connect(mpFast, &QCheckBox::clicked, this, &tcPlaybackControls::slot_checkBoxFastPlayback);
    connect(mpLoop, &QCheckBox::clicked, this, &tcPlaybackControls::slot_checkBoxLoopPlayback);
    connect(mpCamLoop, &QCheckBox::clicked, this, &tcPlaybackControls::slot_checkBoxCamLoop);
    // Unlike clicked, valueChanged also fires when code sets the value, which is why
    // setCamInterface blocks the box's signals while filling it.
    connect(mpCamInterval, QOverload<int>::of(&QSpinBox::valueChanged), this, [this](int anMs) {
        if (mpCamera)
            mpCamera->setSleepMs(anMs);
    });
    mpCamAgain->setEnabled(!mpCamLoop->isChecked());
    // Hidden but still in use: readSettings clears it, writeSettings stores it and playbackSpeed
    // reads it.
    mpFast->hide();
}

tcPlaybackControls::~tcPlaybackControls() = default;

// Each widget gets a parent, so Qt deletes them with the panel and the destructor has nothing to
// do.
void tcPlaybackControls::buildForm()
{
    setObjectName(QStringLiteral("tcPlaybackControls"));
    resize(609, 225);
    auto *pLayout = new QVBoxLayout(this);
    mpStayOnTop = new QCheckBox(tr("Stay on top"), this);
    mpStayOnTop->setObjectName(QStringLiteral("checkBoxStayOnTop"));
    pLayout->addWidget(mpStayOnTop);

    mpZarGroup = new QGroupBox(tr("ZAR Record / Playback"), this);
    mpZarGroup->setObjectName(QStringLiteral("groupBoxZARLogGroup"));
    mpZarGroup->setCheckable(true);
    // An unchecked group box disables its contents, so the ZAR controls stay out of reach until
    // the group is checked by the user, readSettings, setZARGroupChecked or playback mode.
    mpZarGroup->setChecked(false);
    auto *pZar = new QGridLayout(mpZarGroup);
    mpZarRecord = button(mpZarGroup, "pushButtonZARRecord", tr("Record ZAR"), false);
    mpZarPlayback = button(mpZarGroup, "pushButtonZARPlayback", tr("Playback ZAR"), true);
    mpZarNormal = button(mpZarGroup, "pushButtonZARNormal", tr("Normal"), false);
    mpLoop = new QCheckBox(tr("Loop"), mpZarGroup);
    mpLoop->setObjectName(QStringLiteral("checkBoxLoop"));
    mpFast = new QCheckBox(tr("Fast"), mpZarGroup);
    mpFast->setObjectName(QStringLiteral("checkBoxFastPlayback"));
    pZar->addWidget(mpZarRecord, 0, 0);
    pZar->addWidget(mpZarPlayback, 0, 1);
    pZar->addWidget(mpZarNormal, 0, 2);
    pZar->addWidget(mpLoop, 0, 3);
    pZar->addWidget(mpFast, 0, 4);
    mpBeamX = millimetres(mpZarGroup, "doubleSpinBoxBeamX", 0.0, 0.0);
    mpBeamY = millimetres(mpZarGroup, "doubleSpinBoxBeamY", 0.0, 0.0);
    // The minimum keeps XS above zero: a stored 0 is raised to 0.001 when readSettings sets it.
    mpXS = millimetres(mpZarGroup, "doubleSpinBoxXS", 0.001, 1.0);
    mpXS->setToolTip(tr("Set the XS value for playback when no XS is avilable"));
    pZar->addWidget(new QLabel(tr("Beam X:"), mpZarGroup), 1, 0);
    pZar->addWidget(mpBeamX, 1, 1);
    pZar->addWidget(new QLabel(tr("Beam Y:"), mpZarGroup), 1, 2);
    pZar->addWidget(mpBeamY, 1, 3);
    pZar->addWidget(new QLabel(tr("XS"), mpZarGroup), 1, 4);
    pZar->addWidget(mpXS, 1, 5);
    mpZarMode = new QLabel(mpZarGroup);
    mpZarMode->setObjectName(QStringLiteral("labelZARLogMode"));
    mpZarFile = plainLabel(mpZarGroup, "labelZARLogFile", tr("filename"));
    pZar->addWidget(mpZarMode, 2, 0, 1, 2);
    pZar->addWidget(mpZarFile, 2, 2, 1, 4);
    pLayout->addWidget(mpZarGroup);

    mpCamGroup = new QGroupBox(tr("Camera Playback"), this);
    mpCamGroup->setObjectName(QStringLiteral("groupBoxCamPlayback"));
    auto *pCam = new QGridLayout(mpCamGroup);
    mpCamNormal = button(mpCamGroup, "pushButtonCamNormal", tr("Normal"), true, tr("Put camera in normal (live) mode"));
    mpCamPlayback = button(mpCamGroup, "pushButtonCamPlayback", tr("Playback"), true, tr("Put the camera into playback mode"));
    mpCamRecord = button(mpCamGroup, "pushButtonCamRecord", tr("Record"), true,
                         tr("Record mode saves frames to disk (can slow frame rate)"));
    mpCamAgain = button(mpCamGroup, "pushButtonCamAgain", tr("again"), false);
    mpCamLoop = new QCheckBox(tr("Loop"), mpCamGroup);
    mpCamLoop->setObjectName(QStringLiteral("checkBoxCamLoop"));
    mpCamLoop->setToolTip(tr("loop through images in dir repeatedly "));
    mpCamInterval = new QSpinBox(mpCamGroup);
    mpCamInterval->setObjectName(QStringLiteral("spinBoxCamInterval"));
    // The box clamps what it is given: an interval of 50 ms would show as 100 ms.
    mpCamInterval->setRange(100, 10000);
    mpCamInterval->setSuffix(QStringLiteral(" ms"));
    mpCamInterval->setToolTip(tr("Set the frame interval in camera playback"));
    mpCamButtons = new QButtonGroup(this);
    // Checking one mode button unchecks the other two. A click moves the check mark before its
    // slot runs, so the slots that may be cancelled or refused put it back with showCameraMode.
    // The "again" button stands for no mode and stays outside.
    mpCamButtons->setExclusive(true);
    for (QPushButton *pButton : {mpCamNormal, mpCamPlayback, mpCamRecord})
        mpCamButtons->addButton(pButton);
    pCam->addWidget(mpCamNormal, 0, 0);
    pCam->addWidget(mpCamPlayback, 0, 1);
    pCam->addWidget(mpCamRecord, 0, 2);
    pCam->addWidget(mpCamAgain, 0, 3);
    pCam->addWidget(mpCamLoop, 0, 4);
    pCam->addWidget(new QLabel(tr("Playback interval"), mpCamGroup), 1, 0);
    pCam->addWidget(mpCamInterval, 1, 1);
    mpImageDir = plainLabel(mpCamGroup, "labelImageDir");
    mpImageFile = plainLabel(mpCamGroup, "labelImageFile");
    mpFrameNum = plainLabel(mpCamGroup, "labelFrameNum");
    pCam->addWidget(mpImageDir, 2, 0, 1, 5);
    pCam->addWidget(mpImageFile, 3, 0, 1, 4);
    pCam->addWidget(mpFrameNum, 3, 4);
    pLayout->addWidget(mpCamGroup);
}

// Reads from the group the caller has open in apSettings. With abAll false only the beam position
// and XS are taken, and the check marks and signals are left alone.
void tcPlaybackControls::readSettings(tpSettings apSettings, bool abAll)
{
    qDebug() << "tcPlaybackControls::readSettings" << "group" << apSettings->group();
    mpBeamX->setValue(apSettings->value(QStringLiteral("playbackXPos")).toDouble());
    mpBeamY->setValue(apSettings->value(QStringLiteral("playbackYPos")).toDouble());
    mpXS->setValue(apSettings->value(QStringLiteral("playbackXS")).toDouble());
    if (abAll) {
        mpZarGroup->setChecked(apSettings->value(QStringLiteral("ZARLogGroup")).toBool());
        // Fast always starts switched off; the "FastPlayback" value that writeSettings stores is
        // not read back.
        mpFast->setChecked(false);
        emit sig_fastPlayback(false);
        mpLoop->setChecked(apSettings->value(QStringLiteral("Loop")).toBool());
        // Sent by hand, because setChecked does not run slot_checkBoxLoopPlayback and the
        // receivers would miss the restored state.
        emit sig_loopPlayback(mpLoop->isChecked());
    }
}

// Writes into the group the caller has open, under the same keys that readSettings uses.
void tcPlaybackControls::writeSettings(tpSettings apSettings)
{
    qDebug() << "tcPlaybackControls::writeSettings" << "group" << apSettings->group();
    apSettings->setValue(QStringLiteral("playbackXPos"), mpBeamX->value());
    apSettings->setValue(QStringLiteral("playbackYPos"), mpBeamY->value());
    apSettings->setValue(QStringLiteral("playbackXS"), mpXS->value());
    apSettings->setValue(QStringLiteral("ZARLogGroup"), mpZarGroup->isChecked());
    apSettings->setValue(QStringLiteral("FastPlayback"), mpFast->isChecked());
    apSettings->setValue(QStringLiteral("Loop"), mpLoop->isChecked());
}

// Enables or disables the whole group, its check mark included. setZARGroupChecked only sets the
// check mark, which in turn enables or disables the controls inside.
void tcPlaybackControls::setZARGroupEnabled(bool abEnabled)
{
    mpZarGroup->setEnabled(abEnabled);
}

void tcPlaybackControls::setZARGroupChecked(bool abChecked)
{
    mpZarGroup->setChecked(abChecked);
}

// Shows a ZAR mode and starts nothing. Recording and playback both lock their two start buttons,
// which leaves Normal as the way out; an unknown mode locks them too. The mode label is only
// coloured or cleared here, its words come from setZARModeText.
void tcPlaybackControls::setZARMode(int anMode, const QString &arFile)
{
    switch (anMode) {
    case tnSystem::eZARNormal:
        // Takes back the check mark that a click on Playback set before a file was chosen.
        mpZarPlayback->setChecked(false);
        mpZarPlayback->setEnabled(true);
        mpZarRecord->setEnabled(true);
        mpZarMode->clear();
        mpZarFile->clear();
        mpLoop->setEnabled(false);
        break;
    case tnSystem::eZARRecord:
        mpZarPlayback->setChecked(false);
        mpZarPlayback->setEnabled(false);
        mpZarRecord->setEnabled(false);
        mpZarMode->setStyleSheet(QStringLiteral("QLabel { color : red; }"));
        mpZarFile->setText(arFile);
        mpLoop->setEnabled(false);
        break;
    case tnSystem::eZARPlayback:
        mpZarPlayback->setChecked(true);
        mpZarPlayback->setEnabled(false);
        mpZarRecord->setEnabled(false);
        mpZarMode->setStyleSheet(QStringLiteral("QLabel { color : green; }"));
        mpZarFile->setText(arFile);
        mpLoop->setEnabled(true);
        // isZARPlaybackOn needs the group checked as well as the button, and an unchecked group
        // would keep the controls disabled.
        mpZarGroup->setChecked(true);
        break;
    default:
        mpZarPlayback->setChecked(false);
        mpZarPlayback->setEnabled(false);
        mpZarRecord->setEnabled(false);
        mpZarMode->clear();
        mpZarFile->clear();
        mpLoop->setChecked(false);
        mpLoop->setEnabled(false);
        break;
    }
    // The beam position and XS can be edited only during playback; in the other modes they keep
    // their values but are greyed out.
    const bool bPlayback = anMode == tnSystem::eZARPlayback;
    for (QDoubleSpinBox *pBox : {mpBeamX, mpBeamY, mpXS})
        pBox->setEnabled(bPlayback);
}

// Call it after setZARMode, which clears this label in normal and unknown modes.
void tcPlaybackControls::setZARModeText(const QString &arText)
{
    mpZarMode->setText(arText);
}

double tcPlaybackControls::beamX() const
{
    return mpBeamX->value();
}

double tcPlaybackControls::beamY() const
{
    return mpBeamY->value();
}

double tcPlaybackControls::playbackXS() const
{
    return mpXS->value();
}

int tcPlaybackControls::playbackSpeed() const
{
    return mpFast->isChecked() ? 5 : 1;
}

// Unchecking the group makes this false even while the playback button stays checked. A click
// checks the button before the file dialog opens, so the answer is already true while the user is
// choosing.
bool tcPlaybackControls::isZARPlaybackOn() const
{
    return mpZarGroup->isChecked() && mpZarPlayback->isChecked();
}

void tcPlaybackControls::slot_pushButtonZARPlayback()
{
    tpSettings pSettings = tcSettings::getSettings();
    const QString cFile = mfOpenFile(this, tr("Select ZAR playback file"),
                                     pSettings->value(QStringLiteral("playbackFile")).toString(), tr("zar files (*.zar)"));
    if (cFile.isEmpty()) {
        // Asking for normal mode lets setZARMode uncheck the button again. No run is lost by it,
        // since setZARMode leaves this button enabled in normal mode only.
        emit sig_setZARRecPlaybackMode(tnSystem::eZARNormal, QString());
        return;
    }
    emit sig_setZARRecPlaybackMode(tnSystem::eZARPlayback, cFile);
    // Remembered only for a file that was chosen: a cancelled dialog keeps the earlier one as the
    // next starting point.
    pSettings->setValue(QStringLiteral("playbackFile"), cFile);
}

// Unlike playback, the dialog starts without a remembered file and the choice is not stored.
void tcPlaybackControls::slot_pushButtonZARRecord()
{
    const QString cFile = mfSaveFile(this, tr("Select ZAR record file"), QString(), tr("zar files (*.zar)"));
    if (cFile.isEmpty())
        emit sig_setZARRecPlaybackMode(tnSystem::eZARNormal, QString());
    else
        emit sig_setZARRecPlaybackMode(tnSystem::eZARRecord, cFile);
}

// Only a request: the buttons and labels change when setZARMode is called.
void tcPlaybackControls::slot_pushButtonZARNormal()
{
    emit sig_setZARRecPlaybackMode(tnSystem::eZARNormal, QString());
}

// Accepts null, which cuts the old camera off and disables the group. May be called again with the
// same camera to refresh the buttons and the interval.
void tcPlaybackControls::setCamInterface(tcCamInterface *apCamera)
{
    // The old camera's signals must go before the pointer changes, also when the new one is null,
    // since that case returns before the disconnects below.
    if (mpCamera && mpCamera != apCamera) {
        disconnect(mcFrameConnection);
        disconnect(mcDebugConnection);
        disconnect(mcErrorConnection);
    }
    mpCamera = apCamera;
    mpCamGroup->setEnabled(apCamera != nullptr);
    if (!apCamera)
        return;
    // The session is queried only here, so the button follows a session opened or closed later
    // only after another call.
    mpCamRecord->setEnabled(apCamera->isSessionOpen());
    showCameraMode();
    // Needed when the same camera is set again: a second set of connections would handle every
    // frame and error twice. Disconnecting a handle that is no longer connected does nothing.
    disconnect(mcFrameConnection);
    disconnect(mcDebugConnection);
    disconnect(mcErrorConnection);
    mcFrameConnection = connect(apCamera, &tcCamInterface::sig_imageReady, this, &tcPlaybackControls::slot_onCamImageReady);
    mcDebugConnection = connect(apCamera, &tcCamInterface::debug, this, [this](const QString &arText) {
        mpImageFile->setText(arText);
        // Remembers whether the label shows a connection under way. slot_onCamImageReady then
        // removes that text at the first frame, while other texts stay.
        mbConnectingShown = arText.startsWith(QLatin1String("Connecting"));
    });
    mcErrorConnection = connect(apCamera, &tcKelmDevice::error, this, &tcPlaybackControls::onCameraError);
    // Without the block, setValue would send the interval, possibly clamped, straight back to the
    // camera.
    const QSignalBlocker cBlock(mpCamInterval);
    mpCamInterval->setValue(apCamera->sleepMs());
}

// Sets the check mark from the camera's own mode, not from the last click. The button group
// unchecks the others, and a mode other than playback or record shows as Normal.
void tcPlaybackControls::showCameraMode()
{
    if (!mpCamera)
        return;
    switch (mpCamera->mode()) {
    case tcCamInterface::ePlayback:
        mpCamPlayback->setChecked(true);
        break;
    case tcCamInterface::eRecord:
        mpCamRecord->setChecked(true);
        break;
    default:
        mpCamNormal->setChecked(true);
        break;
    }
}

void tcPlaybackControls::onCameraError(const QString &arText)
{
    // A frame that cannot be saved sends the camera back to live frames without a click here.
    const bool bWasRecording = mpCamRecord->isChecked();
    // The record button has to be read before this call, which moves the check mark.
    showCameraMode();
    // Relies on the mode being changed before the error is announced, as tcIMAQThread does when a
    // save fails. An error that leaves the camera recording writes no text here.
    if (bWasRecording && mpCamera && mpCamera->mode() != tcCamInterface::eRecord)
        mpImageFile->setText(tr("Recording stopped: %1").arg(arText));
}

// Stores the folder even when there is no camera, so the next folder dialog starts there.
void tcPlaybackControls::setImageDir(const QString &arDir)
{
    tpSettings pSettings = tcSettings::getSettings();
    pSettings->beginGroup(QLatin1String(cpCameraGroup));
    pSettings->setValue(QStringLiteral("imageDir"), arDir);
    // Closes the group again, so that later keys used through this settings object do not land
    // under "camera".
    pSettings->endGroup();
    if (mpCamera)
        mpCamera->setImageDir(arDir);
    mpImageDir->setText(arDir);
}

// Returns the chosen folder, or an empty string on cancel. It stores nothing itself;
// startFolderMode passes the result to setImageDir.
QString tcPlaybackControls::chooseImageDir()
{
    const QString cStart =
        tcSettings::getSettings()->groupValue(QLatin1String(cpCameraGroup), QStringLiteral("imageDir")).toString();
    const QString cDir = mfFolder(this, tr("Select camera image dir"), cStart, QString());
    // Cancelled: the camera keeps its mode, and the buttons show that mode rather than the one clicked.
    if (cDir.isEmpty())
        showCameraMode();
    return cDir;
}

void tcPlaybackControls::slot_pushButtonCamNormal()
{
    if (!mpCamera)
        return;
    mpCamera->setMode(tcCamInterface::eLive);
    mpImageDir->clear();
    mpFrameNum->clear();
    mpImageFile->clear();
    showCameraMode();
}

// Common path of playback and record. Without a camera no dialog opens, and a cancelled dialog
// leaves the folder and the mode as they were.
void tcPlaybackControls::startFolderMode(int anMode)
{
    if (!mpCamera)
        return;
    const QString cDir = chooseImageDir();
    if (cDir.isEmpty())
        return;
    // The folder, and for playback the loop choice, go to the camera before the mode, so that the
    // switch finds them in place.
    setImageDir(cDir);
    // Passed on each time, because setCamInterface does not tell a new camera the state of the
    // Loop box.
    if (anMode == tcCamInterface::ePlayback)
        mpCamera->setLoop(mpCamLoop->isChecked());
    mpCamera->setMode(anMode);
    // Recording is refused during playback: the buttons show what the camera really does.
    showCameraMode();
}

void tcPlaybackControls::slot_pushButtonCamPlayback()
{
    startFolderMode(tcCamInterface::ePlayback);
}

void tcPlaybackControls::slot_pushButtonCamRecord()
{
    startFolderMode(tcCamInterface::eRecord);
}

// Asks for playback without a dialog, so the camera goes on with the folder it already has.
void tcPlaybackControls::slot_pushButtonCamAgain()
{
    if (mpCamera)
        mpCamera->setMode(tcCamInterface::ePlayback);
}

void tcPlaybackControls::slot_checkBoxStayOnTop(bool abOn)
{
    setWindowFlag(Qt::WindowStaysOnTopHint, abOn);
    // Changing a window flag hides the window in Qt, so it has to be shown again.
    show();
    raise();
}

void tcPlaybackControls::slot_checkBoxFastPlayback(bool)
{
    emit sig_fastPlayback(mpFast->isChecked());
}

void tcPlaybackControls::slot_checkBoxLoopPlayback(bool)
{
    emit sig_loopPlayback(mpLoop->isChecked());
}

void tcPlaybackControls::slot_checkBoxCamLoop(bool abOn)
{
    if (mpCamera)
        mpCamera->setLoop(abOn);
    // A looping playback repeats by itself, so "again" is offered only with Loop off.
    mpCamAgain->setEnabled(!abOn);
}

void tcPlaybackControls::slot_onCamImageReady(int anFrameNum)
{
    mpFrameNum->setText(tr("Frame %1").arg(anFrameNum));
    // Frames stream: the connection is made, whatever the label said while it was under way.
    if (mbConnectingShown) {
        // Reset so that the label is cleared once only: a later text such as "Recording stopped"
        // survives the live frames that follow it.
        mbConnectingShown = false;
        mpImageFile->clear();
    }
}
