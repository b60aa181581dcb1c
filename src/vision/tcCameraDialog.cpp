/*
 * Shows and drives the camera's exposure, mirroring and pause state, the illumination controls and
 * a test image that can replace the live one. setCamera starts a timer that copies the exposure
 * last read from the camera into the field; edits travel the other way through applyExposure,
 * which also lets the next good reading overwrite the field while it has the focus. The timer
 * remembers the last exposure that is not the dark one, and onOutputEnableChanged switches between
 * these two as the light goes on and off. The fake-image group's tick is shared state: it decides
 * whether live images are wanted and whether a connection change may clear the frame.
 */
#include "vision/tcCameraDialog.h"

#include <QAction>
#include <QGridLayout>
#include <QGroupBox>
#include <QIcon>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimerEvent>
#include <QVBoxLayout>

#include "camera/tcCamInterface.h"
#include "core/tcActionButton.h"
#include "devices/tcIlluminationCtls.h"
#include "devices/tcLightingIface.h"
#include "vision/tcImageFrame.h"

namespace
{
constexpr int cnRefreshMs = 100;

QPushButton *button(QWidget *apParent, const char *apName, const QString &arText, bool abCheckable)
{
    auto *pButton = new QPushButton(arText, apParent);
    pButton->setObjectName(QLatin1String(apName));
    pButton->setCheckable(abCheckable);
    // Buttons in a QDialog are auto-default otherwise, and Enter in the exposure field would then
    // also press one of them.
    pButton->setAutoDefault(false);
    pButton->setDefault(false);
    return pButton;
}
} // namespace

tcCameraDialog::tcCameraDialog(QWidget *apParent) : QDialog(apParent), tcDebugSource("tcCameraDialog")
{
    // The form comes first, since the connections below need its widgets.
    buildForm();
    connect(mpExposure, &QLineEdit::editingFinished, this, &tcCameraDialog::onExposureEdited);
    connect(mpLoadImage, &QPushButton::clicked, this, &tcCameraDialog::pushButtonLoadImageClicked);
    connect(mpDefaultExposure, &QPushButton::clicked, this, &tcCameraDialog::setDefaultExposure);
    // clicked comes from the user's clicks and not from setChecked, so setCameraConnected can set
    // the mirror buttons without writing back to the camera.
    connect(mpMirrorHoriz, &QPushButton::clicked, this, &tcCameraDialog::on_mirrorHorizPB_clicked);
    connect(mpMirrorVert, &QPushButton::clicked, this, &tcCameraDialog::on_mirrorVertPB_clicked);
    mpAction = new QAction(tr("Imaging Controls"), this);
    connect(mpAction, &QAction::triggered, this, [this] {
        // show alone would leave an already open dialog behind other windows.
        show();
        raise();
        activateWindow();
    });
    // Stays hidden until setLaserModeAction supplies an action.
    mpLaserMode->hide();
    setExpertMode(false);
}

tcCameraDialog::~tcCameraDialog()
{
    // The exposure field loses its focus while the children go, after this class is gone: its
    // editingFinished must not reach onExposureEdited then.
    if (mpExposure)
        mpExposure->disconnect(this);
}

void tcCameraDialog::buildForm()
{
    setObjectName(QStringLiteral("tcCameraDialog"));
    setWindowTitle(tr("Imaging Controls"));
    resize(381, 234);
    auto *pLayout = new QGridLayout(this);
    auto *pCameraHeading = new QLabel(tr("Camera"), this);
    pCameraHeading->setObjectName(QStringLiteral("label_2"));
    auto *pLightHeading = new QLabel(tr("Illumination"), this);
    pLightHeading->setObjectName(QStringLiteral("label_3"));
    pLayout->addWidget(pCameraHeading, 0, 0);
    pLayout->addWidget(pLightHeading, 0, 1);

    mpCameraGroup = new QGroupBox(tr("No Camera"), this);
    mpCameraGroup->setObjectName(QStringLiteral("groupBoxCamera"));
    // setCameraConnected enables the group once there is an enabled camera.
    mpCameraGroup->setEnabled(false);
    auto *pCamera = new QGridLayout(mpCameraGroup);
    auto *pExposureLabel = new QLabel(tr("Exposure (us)"), mpCameraGroup);
    pExposureLabel->setObjectName(QStringLiteral("label"));
    pExposureLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    mpExposure = new QLineEdit(mpCameraGroup);
    mpExposure->setObjectName(QStringLiteral("lineEditExposure"));
    mpExposure->setToolTip(tr("Exposure time in uSec"));
    mpDefaultExposure = button(mpCameraGroup, "pushButtonDefaultExposure", tr("Default"), false);
    pCamera->addWidget(pExposureLabel, 0, 0);
    pCamera->addWidget(mpExposure, 0, 1);
    pCamera->addWidget(mpDefaultExposure, 0, 2);
    // Not connected to anything in this class; isLiveImageEnabled reads its checked state when
    // asked.
    mpPause = button(mpCameraGroup, "pushButtonPause", tr("Pause"), true);
    mpCamControls = button(mpCameraGroup, "pushButtonCamControls", tr("Controls..."), false);
    mpLaserMode = new tcActionButton(mpCameraGroup);
    mpLaserMode->setObjectName(QStringLiteral("pushButtonLaserMode"));
    mpLaserMode->setText(tr("Laser Mode"));
    mpLaserMode->setToolTip(tr("Enable / Disable Laser finding mode"));
    mpLaserMode->setAutoDefault(false);
    pCamera->addWidget(mpPause, 1, 0);
    pCamera->addWidget(mpCamControls, 1, 1);
    pCamera->addWidget(mpLaserMode, 1, 2);

    auto *pMirror = new QGroupBox(tr("Mirroring"), mpCameraGroup);
    pMirror->setObjectName(QStringLiteral("groupBox_4"));
    auto *pMirrorLayout = new QHBoxLayout(pMirror);
    auto *pHoriz = new QLabel(tr("Horizontal"), pMirror);
    pHoriz->setObjectName(QStringLiteral("label_15"));
    mpMirrorHoriz = button(pMirror, "mirrorHorizPB", QString(), true);
    mpMirrorHoriz->setIcon(QIcon(QStringLiteral(":/Resources/shape_flip_horizontal.png")));
    mpMirrorHoriz->setToolTip(tr("Toggle horizontal mirroring"));
    auto *pVert = new QLabel(tr("Vertical"), pMirror);
    pVert->setObjectName(QStringLiteral("label_16"));
    mpMirrorVert = button(pMirror, "mirrorVertPB", QString(), true);
    mpMirrorVert->setIcon(QIcon(QStringLiteral(":/Resources/shape_flip_vertical.png")));
    mpMirrorVert->setToolTip(tr("Toggle vertical mirroring"));
    pMirrorLayout->addWidget(pHoriz);
    pMirrorLayout->addWidget(mpMirrorHoriz);
    pMirrorLayout->addWidget(pVert);
    pMirrorLayout->addWidget(mpMirrorVert);
    pCamera->addWidget(pMirror, 2, 0, 1, 3);
    pLayout->addWidget(mpCameraGroup, 1, 0);

    mpIllumination = new tcIlluminationCtls(this);
    mpIllumination->setObjectName(QStringLiteral("widgetIllumination"));
    // Spans rows 1 and 2, beside both the camera group and the test image group.
    pLayout->addWidget(mpIllumination, 1, 1, 2, 1);

    mpFakeGroup = new QGroupBox(tr("Img test"), this);
    mpFakeGroup->setObjectName(QStringLiteral("groupBoxCamFake"));
    // The tick is the switch from live to test image. A checkable group disables its children
    // while unticked, so an image can be loaded only when it is ticked.
    mpFakeGroup->setCheckable(true);
    mpFakeGroup->setChecked(false);
    auto *pFake = new QHBoxLayout(mpFakeGroup);
    mpLoadImage = button(mpFakeGroup, "pushButtonLoadImage", tr("Load image"), false);
    pFake->addWidget(mpLoadImage);
    pLayout->addWidget(mpFakeGroup, 2, 0);
}

void tcCameraDialog::setImageFrame(tcImageFrame *apFrame)
{
    mpImageFrame = apFrame;
}

void tcCameraDialog::setLaserModeAction(QAction *apAction)
{
    // A null action hides the button and is not passed on to it.
    if (apAction)
        mpLaserMode->setAction(apAction);
    mpLaserMode->setVisible(apAction != nullptr);
}

void tcCameraDialog::setCamera(tcCamInterface *apCamera)
{
    mpCamera = apCamera;
    // Otherwise a click would open the previous camera's controls as well. On the first call there
    // is no connection yet and this does nothing.
    disconnect(mcControlsConnection);
    // With the camera as context object, Qt drops the connection when the camera is destroyed, so
    // the captured pointer is not used after that.
    if (apCamera)
        mcControlsConnection = connect(mpCamControls, &QPushButton::clicked, apCamera, [this, apCamera] { apCamera->showControls(this); });
    // -1 stands for no timer. The old one is stopped before its id is overwritten, as it could not
    // be killed afterwards.
    if (mnRefreshTimer != -1)
        killTimer(mnRefreshTimer);
    mnRefreshTimer = apCamera ? startTimer(cnRefreshMs) : -1;
    // Brings title, mirror buttons and group into line at once instead of waiting for the next
    // connection change.
    setCameraConnected(apCamera && apCamera->isSessionOpen());
}

void tcCameraDialog::setCameraConnected(bool abConnected)
{
    // The last live image is cleared on every connection change, but a test image on show is left
    // alone.
    if (mpImageFrame && !mpFakeGroup->isChecked()) {
        // The title label is the frame's host's, and not every host gives the frame one.
        if (QLabel *pTitle = mpImageFrame->titleLabel())
            pTitle->setText(tr("Alignment Image"));
        mpImageFrame->setImage(QImage(), QString());
    }
    if (!mpCamera) {
        mpCameraGroup->setTitle(tr("No Camera"));
        mpCameraGroup->setEnabled(false);
    } else {
        // Disabled takes precedence over disconnected in the title. The group follows only the
        // enabled state, so its controls remain usable while an enabled camera is disconnected.
        const bool bEnabled = mpCamera->isEnabled();
        if (!bEnabled) {
            mpCameraGroup->setTitle(tr("Disabled"));
        } else if (!abConnected) {
            mpCameraGroup->setTitle(tr("Disconnected"));
        } else {
            // The camera's flips are read only when connected; before that the buttons keep their
            // last state.
            mpMirrorHoriz->setChecked(mpCamera->flipX());
            mpMirrorVert->setChecked(mpCamera->flipY());
            mpCameraGroup->setTitle(mpCamera->deviceName());
        }
        mpCameraGroup->setEnabled(bEnabled);
    }
    mpFakeGroup->setEnabled(true);
}

bool tcCameraDialog::isLiveImageEnabled() const
{
    // Either the test image or the pause button is enough to hold live images back.
    return !mpFakeGroup->isChecked() && !mpPause->isChecked();
}

void tcCameraDialog::setExpertMode(bool abOn)
{
    // Unticked before it is hidden: a ticked but invisible group would keep live images off with
    // no control in sight to bring them back.
    if (!abOn)
        mpFakeGroup->setChecked(false);
    mpFakeGroup->setVisible(abOn);
    mpCamControls->setVisible(abOn);
    // Only typing is blocked; the Default button stays usable and the timer still updates the
    // field.
    mpExposure->setEnabled(abOn);
    mpIllumination->setExpertMode(abOn);
}

void tcCameraDialog::loadSettings(tpSettings apSettings)
{
    apSettings->beginGroup(QStringLiteral("FakeImageGroup"));
    const bool bChecked = apSettings->value(QStringLiteral("FakeImageChecked")).toBool();
    const QString cPath = apSettings->value(QStringLiteral("FakeImagePath")).toString();
    // Closed before any early return, so the caller's settings are not left inside the group.
    apSettings->endGroup();
    mpFakeGroup->setChecked(bChecked);
    // Without a saved path the tick is still restored, but the frame is not touched.
    if (cPath.isEmpty())
        return;
    if (!mcTestImage.load(cPath)) {
        DBGLINE(1) << "test image not readable:" << cPath;
    }
    if (bChecked && mpImageFrame) {
        mpImageFrame->refresh();
        mpImageFrame->setImage(mcTestImage, cPath);
    }
}

void tcCameraDialog::applyExposure(qint64 anValue)
{
    if (!mpCamera)
        return;
    // The camera answers on its own thread: the refresh shows what it kept, even in the focused field.
    mpCamera->setExposure(anValue);
    // Lets timerEvent past its focus check until one good reading has been shown.
    mbShowWrittenExposure = true;
}

void tcCameraDialog::onExposureEdited()
{
    bool bOk = false;
    // Whole decimal numbers only: "500" is sent as 500, while "1.5", "0x1F4" or an empty field
    // gives bOk false and leaves the camera as it is.
    const qint64 nValue = mpExposure->text().toLongLong(&bOk, 10);
    if (bOk)
        applyExposure(nValue);
}

void tcCameraDialog::setDefaultExposure()
{
    tpSettings pSettings = tcSettings::getSettings();
    pSettings->beginGroup(QStringLiteral("camera"));
    // accepted decides whether the value may be used at all; the stored text is fetched just for
    // the warning, so that it can quote what was refused.
    const bool bAccepted = pSettings->accepted(QStringLiteral("exposureValue"));
    const QString cStored = pSettings->storedValue(QStringLiteral("exposureValue")).toString();
    const qint64 nValue = bAccepted ? pSettings->value(QStringLiteral("exposureValue")).toLongLong() : 0;
    pSettings->endGroup();
    // A stored value that is no exposure leaves the camera's exposure alone: 0 would blacken the image.
    if (!bAccepted) {
        qWarning().noquote() << tr("The default exposure \"%1\" is not a valid exposure time").arg(cStored);
        return;
    }
    // setText does not emit editingFinished, so the exposure has to be applied explicitly. The
    // text stands until the timer replaces it with what the camera reports.
    mpExposure->setText(QString::number(nValue));
    applyExposure(nValue);
}

void tcCameraDialog::on_mirrorHorizPB_clicked(bool abChecked)
{
    if (mpCamera)
        mpCamera->setFlipX(abChecked);
}

void tcCameraDialog::on_mirrorVertPB_clicked(bool abChecked)
{
    if (mpCamera)
        mpCamera->setFlipY(abChecked);
}

void tcCameraDialog::timerEvent(QTimerEvent *apEvent)
{
    // Timers other than the refresh belong to the base class.
    if (apEvent->timerId() != mnRefreshTimer) {
        QDialog::timerEvent(apEvent);
        return;
    }
    // A focused field may hold a half-typed number, which a refresh would overwrite; a value just
    // written is the exception.
    if (!mpCamera || (mpExposure->hasFocus() && !mbShowWrittenExposure))
        return;
    // Without a session the exposure cannot be read: a failed read is no exposure of 0.
    if (!mpCamera->isSessionOpen() || mpCamera->isExposurePending())
        return;
    // The value last read from the camera, never a wait for it.
    const qint64 nExposure = mpCamera->getExposure();
    // Returning before the flag is cleared means a failed read is tried again on the next tick.
    if (nExposure <= 0)
        return;
    mbShowWrittenExposure = false;
    mpExposure->setText(QString::number(nExposure));
    // With a lit exposure of 8000, the poll after the light goes off reads the dark value and
    // skips it, so 8000 is still there to restore when the light returns.
    if (nExposure != mnDarkExposure)
        mnLitExposure = nExposure;
}

void tcCameraDialog::onOutputEnableChanged(bool abOn)
{
    mbLightOn = abOn;
    // Written directly and not through applyExposure, so text being typed is not replaced. Without
    // an open session only the light state is noted and the exposure stays.
    if (mpCamera && mpCamera->isSessionOpen())
        mpCamera->setExposure(abOn ? mnLitExposure : mnDarkExposure);
}

void tcCameraDialog::setLightingIface(tcLightingIface *apLighting)
{
    mpLighting = apLighting;
    // Takes over the controller's present state; later changes arrive through the methods below.
    // Without a controller the brightness is -1 and the light counts as on. The camera's exposure
    // is not touched here.
    mbConnected = apLighting && apLighting->isConnected();
    mnBrightness = apLighting ? apLighting->brightness() : -1;
    mbLightOn = !apLighting || apLighting->isOutputOn();
    mpIllumination->setLightingIface(apLighting);
}

void tcCameraDialog::setLightingControllerConnected(bool abConnected)
{
    // Kept here as well as in the illumination widget, so both copies have to change together;
    // showBrightness does the same for the brightness.
    mbConnected = abConnected;
    mpIllumination->setLightingControllerConnected(abConnected);
}

void tcCameraDialog::showBrightness(int anBrightness)
{
    mnBrightness = anBrightness;
    mpIllumination->showBrightness(anBrightness);
}
