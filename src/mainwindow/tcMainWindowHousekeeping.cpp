// The main window's one-second housekeeping: the clock, the device retries, the camera's status poll, the
// temperatures for the engine, the calibration-due indicator and the gauge laser display. One tick runs
// every duty once, always in the same order, so a retry never sees the state of a half-finished tick.
#include "mainwindow/tcMainWindow.h"

#include <QApplication>
#include <QDateTime>
#include <QLabel>
#include <QLocale>
#include <QStatusBar>
#include <QStyle>
#include <QTimerEvent>

#include "core/tcPlatformData.h"
#include "devices/tcIndicator.h"
#include "devices/tcZARInterface.h"
#include "engine/tcCalcEngine.h"
#include "screens/tcAlignControls.h"

void tcMainWindow::createHousekeepingParts()
{
    mpCalIndicator = createStatusIndicator("calIndicator");
    mpClockLabel = new QLabel(statusBar());
    mpClockLabel->setObjectName(QStringLiteral("clockLabel"));
    statusBar()->addPermanentWidget(mpClockLabel);
    // A record takes the temperatures known when it is made: the engine learns each reading as it arrives, so
    // that a lens measured before the next tick (the first after start-up) is not left without them.
    if (mpCalcEngine)
        connect(tcPlatformData::instance(), &tcPlatformData::temperatureChanged, mpCalcEngine,
                [this] { mpCalcEngine->setTempValues(tcPlatformData::instance()->temperatures()); });
}

void tcMainWindow::timerEvent(QTimerEvent *apEvent)
{
    if (apEvent->timerId() != mnSecondTimer) {
        QMainWindow::timerEvent(apEvent);
        return;
    }
    runHousekeeping();
}

void tcMainWindow::runHousekeeping()
{
    // The order matters: the gauge is retried before its laser is shown, the engine gets the temperatures
    // before the camera's frames of this second, the lens-holder controller comes last.
    const struct
    {
        const char *mpName;
        void (tcMainWindow::*mfDuty)();
    } caDuties[] = {
        {"clock", &tcMainWindow::updateClock},
        {"gauge", &tcMainWindow::zarTimerTick},
        {"temperatures", nullptr},
        {"camera", &tcMainWindow::cameraTimerTick},
        {"calibration", &tcMainWindow::updateCalibrationIndicator},
        {"alignment", &tcMainWindow::updateGaugeLaserDisplay},
        {"tempCtrl", &tcMainWindow::retryLensHolderTempCtrl},
    };
    for (const auto &rDuty : caDuties) {
        if (mfHousekeepingObserver)
            mfHousekeepingObserver(rDuty.mpName);
        if (rDuty.mfDuty)
            (this->*rDuty.mfDuty)();
        else if (mpCalcEngine)
            mpCalcEngine->setTempValues(tcPlatformData::instance()->temperatures());
    }
}

void tcMainWindow::updateClock()
{
    if (mpClockLabel)
        mpClockLabel->setText(QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("hh:mm:ss a")));
}

void tcMainWindow::updateCalibrationIndicator()
{
    if (!mpCalIndicator)
        return;
    const tcPlatformData *pPlatform = tcPlatformData::instance();
    bool bWarn = false;
    int nDays = 0;
    const bool bValid = pPlatform->calibrationValid(bWarn, &nDays);
    QString cDate = QLocale::c().toString(pPlatform->calibrationDate(), tnSystem::dateTimeFormat());
    if (cDate.isEmpty())
        cDate = tr("NO CALIBRATION DATE!");
    mpCalIndicator->setError(!bValid);
    QString cText;
    if (bValid) {
        mpCalIndicator->setPixmap(bWarn ? style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(16, 16)
                                        : QPixmap(QStringLiteral(":/Resources/calibration.svg")));
        cText = tr("Instrument calibration is due in %1 day%2.")
                    .arg(nDays)
                    .arg(nDays == 1 ? QString() : QStringLiteral("s"));
    } else {
        cText = tr("CALIBRATION DUE");
    }
    mpCalIndicator->setToolTip(cText + tr(" - Last Calibration : %1").arg(cDate));
}

void tcMainWindow::updateGaugeLaserDisplay()
{
    if (!mpAlignControls)
        return;
    // The gauge indicator shows the laser and channel only while nothing more pressing is on it: a
    // connection under way, a failure or a silent stream keep their own picture and text.
    const bool bQuiet = mpZar && mpZar->isConnected() && mpZarIndicator
                        && mpZarIndicator->status() == tcIndicator::Connected && !mpZarIndicator->hasError();
    mpAlignControls->updateLaserStatus(bQuiet ? mpZarIndicator : nullptr);
}
