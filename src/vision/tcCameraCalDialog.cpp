/*
 * Carries a camera frame from live view to a saved calibration. A frame enters through setImage,
 * goes to the dot search and comes back in onDotsFound as marks on the image frame and a CSV text.
 * runCalibration then freezes the frame and works on it in a pool thread, onRunFinished shows the
 * outcome, and saveCalibration hands the new context to the calibration object. mbAllowUpdates
 * separates the two phases: while it is false, new frames and late search results are dropped.
 * mnNewCalibration holds the unsaved context, which must be either handed over or freed, and once.
 */
#include "vision/tcCameraCalDialog.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QSpacerItem>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

#include "camera/tcCamInterface.h"
#include "camera/tcDeviceRegistry.h"
#include "core/tcPlatformData.h"
#include "core/tcReportForm.h"
#include "core/tnMessageBoxes.h"
#include "core/tnSystem.h"
#include "vision/tcCalImageDecorator.h"
#include "vision/tcCalLabel.h"
#include "vision/tcCameraCalSettings.h"
#include "vision/tcCameraCalibration.h"
#include "vision/tcImageFrame.h"
#include "vision/tcMilApplication.h"

namespace
{
// Local time to the second, without colons or spaces so that it can stand in a file name; such
// names sort by time.
QString timeStamp()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"));
}
} // namespace

tcCameraCalDialog::tcCameraCalDialog(tcCameraCalibration *apCalibration, bool abEditable, QWidget *apParent)
    : QDialog(apParent), tcDebugSource("CamCal"), mpCalibration(apCalibration), mcSearch(apCalibration)
{
    // The form comes first, because the connections below dereference its widgets.
    buildForm();
    mpSettings->showButtons(false);
    mpSettings->setEditable(abEditable);
    // runCalibration reads this flag to know whether the page holds edits that must be stored
    // before the page is reloaded.
    connect(mpSettings, &tcSettingsWidget::dirty, this, [this](bool abDirty) { mbSettingsDirty = abDirty; });
    setWindowTitle(tr("Camera Calibration"));

    connect(mpCalibrate, &QPushButton::clicked, this, &tcCameraCalDialog::runCalibration);
    connect(mpShowOriginal, &QPushButton::clicked, this, [this]() { mpImage->setImage(mcGridImage); });
    connect(mpShowCal, &QPushButton::clicked, this, [this]() { mpImage->setImage(mcCalImage); });
    connect(mpOk, &QPushButton::clicked, this, &tcCameraCalDialog::saveCalibration);
    connect(mpCancel, &QPushButton::clicked, this, &QWidget::close);
    connect(mpReset, &QPushButton::clicked, this, &tcCameraCalDialog::reset);
    connect(&mcSearch, &tcCalDotSearch::found, this, &tcCameraCalDialog::onDotsFound);
    connect(&mcRun, &QFutureWatcher<tsRunResult>::finished, this, &tcCameraCalDialog::onRunFinished);

    // Fills the page and the info label and empties the results, as the Reset button does. It runs
    // before mpDetails exists, so reset must not touch that window.
    reset();

    mpDetails = new tcReportForm(this);
    mpDetails->setObjectName(QStringLiteral("calibrationDetails"));
    mpDetails->SetTitle(tr("Calibration Points"));
    connect(mpDetailsButton, &QPushButton::clicked, this, [this]() {
        mpDetails->show();
        mpDetails->raise();
    });
}

tcCameraCalDialog::~tcCameraCalDialog()
{
    // Gives up and joins the pool work this dialog started before its results' owner goes; both check
    // their cancel flags, so the join is short even in the middle of a search of a large frame.
    mcRun.disconnect(this);
    mcSearch.disconnect(this);
    mbGiveUp = true;
    mcSearch.cancel();
    // mbRunning still set means onRunFinished has not taken the result. A context the run has made
    // then has no other owner, so it is fetched from the future and freed here.
    if (mbRunning) {
        mcRun.waitForFinished();
        tnMil::objFree(mcRun.future().result().mnCalibration);
        mbRunning = false;
    }
    mcSearch.waitForDone();
    freeNewCalibration();
    // With mbRunning now false this also takes back the override cursor, which belongs to the
    // application and would outlive the dialog.
    setBusy(false);
    holdCamera(false);
}

void tcCameraCalDialog::buildForm()
{
    setObjectName(QStringLiteral("tcCameraCalDialog"));
    resize(681, 444);
    auto *pGrid = new QGridLayout(this);
    pGrid->setObjectName(QStringLiteral("gridLayout"));

    mpSettings = new tcCameraCalSettings(this);
    mpSettings->setObjectName(QStringLiteral("widgetSettings"));
    pGrid->addWidget(mpSettings, 0, 0);

    mpResults = new QGroupBox(tr("Results"), this);
    mpResults->setObjectName(QStringLiteral("groupBoxResults"));
    auto *pResults = new QGridLayout(mpResults);
    pResults->setObjectName(QStringLiteral("gridLayout_2"));
    // Adds one label and one read-only field to the results box and returns the field, so that
    // onRunFinished can fill it and clearResults can empty it.
    auto addResult = [this, pResults](int anRow, const QString &arLabel, const char *apName) {
        pResults->addWidget(new QLabel(arLabel, mpResults), anRow, 0);
        auto *pEdit = new QLineEdit(mpResults);
        pEdit->setObjectName(QLatin1String(apName));
        pEdit->setReadOnly(true);
        pResults->addWidget(pEdit, anRow, 1);
        return pEdit;
    };
    mpGridDims = addResult(0, tr("Grid Dimension:"), "lineEditGridDims");
    mpPixPerMm = addResult(1, tr("Pixels/mm:"), "lineEditPixPerMm");
    mpAveErrPix = addResult(2, tr("Ave Err (Pixel):"), "lineEditAveErrPix");
    mpMaxErrPix = addResult(4, tr("Max Err (Pixel):"), "lineEditMaxErrPix");
    mpAveErrMm = addResult(6, tr("Ave Err (mm):"), "lineEditAveErrMm");
    mpMaxErrMm = addResult(8, tr("Max Err (mm):"), "lineEditMaxErrMm");
    pGrid->addWidget(mpResults, 1, 0);

    mpInfo = new QLabel(this);
    mpInfo->setObjectName(QStringLiteral("labelInfo"));
    mpInfo->setMinimumHeight(20);
    mpInfo->setTextInteractionFlags(Qt::NoTextInteraction);
    pGrid->addWidget(mpInfo, 2, 0, 1, 6);

    // Work on the pool shows here, so the window visibly lives while it runs.
    mpBusy = new QProgressBar(this);
    mpBusy->setObjectName(QStringLiteral("progressBarBusy"));
    // Equal minimum and maximum make QProgressBar show a moving busy indicator instead of a
    // percentage.
    mpBusy->setRange(0, 0);
    mpBusy->setTextVisible(false);
    mpBusy->setMaximumHeight(10);
    mpBusy->setVisible(false);
    pGrid->addWidget(mpBusy, 3, 0, 1, 6);

    mpControls = new QGroupBox(this);
    mpControls->setObjectName(QStringLiteral("groupBoxControls"));
    auto *pControls = new QHBoxLayout(mpControls);
    pControls->setObjectName(QStringLiteral("horizontalLayout"));
    auto addButton = [this](QWidget *apParent, const QString &arText, const char *apName) {
        auto *pButton = new QPushButton(arText, apParent);
        pButton->setObjectName(QLatin1String(apName));
        // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in one of
        // the setting fields would then click a button.
        pButton->setAutoDefault(false);
        return pButton;
    };
    mpCalibrate = addButton(mpControls, tr("Run Calibration"), "pushButtonCalibrate");
    mpShowOriginal = addButton(mpControls, tr("Original"), "pushButtonShowOriginal");
    mpShowCal = addButton(mpControls, tr("Calibrated"), "pushButtonShowCal");
    mpDetailsButton = addButton(mpControls, tr("Details"), "pushButtonDetails");
    // Checkable and auto-exclusive buttons under one parent act like radio buttons, so the pressed
    // one shows which image is displayed. The other two buttons of the group box are not checkable
    // and stay out of this.
    for (QPushButton *pButton : {mpShowOriginal, mpShowCal}) {
        pButton->setCheckable(true);
        pButton->setAutoExclusive(true);
    }
    for (QPushButton *pButton : {mpCalibrate, mpShowOriginal, mpShowCal, mpDetailsButton})
        pControls->addWidget(pButton);
    // Stays disabled until setImage brings an image that is not null.
    mpControls->setEnabled(false);
    pGrid->addWidget(mpControls, 4, 0, 1, 2);
    mpReset = addButton(this, tr("Reset"), "pushButtonReset");
    pGrid->addWidget(mpReset, 4, 2);
    pGrid->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 4, 3);
    mpOk = addButton(this, tr("OK"), "pushButtonOk");
    pGrid->addWidget(mpOk, 4, 4);
    mpCancel = addButton(this, tr("Cancel"), "pushButtonCancel");
    pGrid->addWidget(mpCancel, 4, 5);

    mpImage = new tcCalLabel(this);
    mpImage->setObjectName(QStringLiteral("labelImage"));
    mpImage->setText(tr("CAL Image"));
    mpImage->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    mpImage->setMaximumHeight(640);
    mpImage->setFrameShape(QFrame::Box);
    mpImage->setAlignment(Qt::AlignCenter);
    mpImage->setAutoFillBackground(true);
    pGrid->addWidget(mpImage, 0, 1, 2, 5);
}

// The dialog keeps ownership of the decorator; the returned pointer is valid until the next call
// or the end of the dialog. Until this has been called, setImage shows frames but starts no
// search.
tcCalImageDecorator *tcCameraCalDialog::setImageFrame(tcImageFrame *apFrame)
{
    mpFrame = apFrame;
    mpDecorator = std::make_unique<tcCalImageDecorator>(mpCalibration, apFrame);
    return mpDecorator.get();
}

void tcCameraCalDialog::loadSettings(tpSettings apSettings)
{
    tpSettings cSettings = apSettings ? apSettings : tcSettings::getSettings();
    const QDateTime cDate = tcPlatformData::instance()->calibrationDate();
    mpInfo->setText(cDate.isValid()
                        ? tr("Last Calibration run %1").arg(QLocale::c().toString(cDate, tnSystem::dateTimeFormat()))
                        : tr("Calibration has not been run"));
    mpSettings->loadSettings(cSettings);
    // Cleared last, so that a dirty signal raised while the widgets are being filled does not
    // count as a user edit.
    mbSettingsDirty = false;
}

// Leaves mcGridImage in place, so the last frame stays on screen until the next one arrives. A
// context not yet saved is freed here, and edits on the page that were not stored are replaced by
// the stored values.
void tcCameraCalDialog::reset()
{
    mbAllowUpdates = true;
    mpOk->setEnabled(false);
    freeNewCalibration();
    loadSettings(tcSettings::getSettings());
    holdCamera(false);
    clearResults();
}

void tcCameraCalDialog::clearResults()
{
    for (QLineEdit *pEdit : {mpGridDims, mpPixPerMm, mpAveErrPix, mpMaxErrPix, mpAveErrMm, mpMaxErrMm})
        pEdit->clear();
}

void tcCameraCalDialog::freeNewCalibration()
{
    // The context is freed unless it is the installed one, which the calibration object owns.
    // Without a calibration object it can only be ours.
    if (mnNewCalibration && (!mpCalibration || mnNewCalibration != mpCalibration->calibrationId()))
        tnMil::objFree(mnNewCalibration);
    mnNewCalibration = 0;
}

void tcCameraCalDialog::setImage(QImage acImage)
{
    DBGLINE(1) << "mbAllowUpdates=" << mbAllowUpdates << "acImage=" << acImage;
    if (!mbAllowUpdates)
        return;
    // Sizes the image label once, at the first frame with a real size, so it does not jump with
    // later frames. The limit is 80 % of the window's width and 90 % of its height, and the larger
    // of the two is then recomputed from the image's aspect. A 681 x 444 window gives 544 x 399,
    // and a 1280 x 960 frame turns that into 532 x 399.
    if (mcGridImage.isNull() && acImage.width() > 0 && acImage.height() > 0) {
        int w = width() * 8 / 10, h = height() * 9 / 10;
        // The products are formed in 64 bits, so a large image cannot overflow them.
        if (w < h)
            h = int(qint64(w) * acImage.height() / acImage.width());
        else
            w = int(qint64(h) * acImage.width() / acImage.height());
        mpImage->setMaximumSize(w, h);
    }
    // The resampled image belongs to an earlier frame, so it goes as soon as a new frame is shown.
    mcCalImage = QImage();
    mcGridImage = acImage;
    mpImage->setImage(acImage);
    mpControls->setEnabled(!acImage.isNull());
    if (!mpDecorator || acImage.isNull())
        return;
    DBGLINE(2) << "tcCameraCalDialog::setImage";
    // The page's value as shown, saved or not: an edit changes the next frame's search.
    const double d = mpSettings->pointDiameter();
    // Passes the diameter in mm and then in pixels: 0.5 mm at 40 pixels per mm gives 20.
    mcSearch.search(acImage, d, d * tcPlatformData::instance()->pixelsPerMm());
    setBusy(true);
}

void tcCameraCalDialog::onDotsFound(const tsCalDotResult &arResult)
{
    // Comes before the early return, so the busy bar is brought up to date even when the result
    // itself is dropped.
    setBusy(mbRunning || mcSearch.isBusy());
    if (!mbAllowUpdates)
        return; // a run took the image meanwhile
    DBGLINE(2) << "cal_pts.count()=" << arResult.mcPixels.size() << "ms=" << arResult.mnMs;
    const QString cInfo = tr("%1 points, %2 row x %3 col grid")
                              .arg(arResult.mcPixels.size())
                              .arg(arResult.mcGrid.height())
                              .arg(arResult.mcGrid.width());
    mpInfo->setText(cInfo);
    QString cText = tr("Xpix,Ypix,Xmil,Ymil,,%1\n").arg(cInfo);
    // value(i) yields a default point when there are fewer world points than pixel points, so such
    // a row is still written, with zeros in the world columns.
    for (int i = 0; i < arResult.mcPixels.size(); ++i)
        cText += QStringLiteral("%1,%2\n")
                     .arg(tnSystem::pointFToString(arResult.mcPixels.at(i), 3),
                          tnSystem::pointFToString(arResult.mcWorld.value(i), 3));
    if (mpDecorator)
        mpDecorator->setPoints(arResult.mcPixels);
    const QString cFolder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The proposed name gets a new time stamp with each accepted search, in step with the text
    // replaced below.
    mpDetails->setFileName(QDir(cFolder).filePath(QStringLiteral("Calibration_data_%1.csv").arg(timeStamp())));
    mpDetails->SetText(cText);
}

void tcCameraCalDialog::runCalibration()
{
    if (!mpCalibration || mbRunning || mcGridImage.isNull())
        return;
    // Must come before reset, which reloads the page from the stored settings and would discard
    // the edits. doCalibration also reads the target's dimensions from those settings, not from
    // the widgets.
    if (mbSettingsDirty) {
        mpSettings->saveSettings(tcSettings::getSettings());
        mbSettingsDirty = false;
    }
    // A deep copy gives the worker pixels of its own, independent of the image on screen.
    const QImage cGrid = mcGridImage.copy();
    // Reset turns updates on, releases the camera and writes the info label, so the hold, the
    // cleared flag and the new text have to follow it.
    reset();
    holdCamera(true);
    mbAllowUpdates = false;
    // A search already under way may still report; onDotsFound then drops its points because
    // updates are off.
    mcSearch.dropPending();
    mpInfo->setText(QStringLiteral("Starting calibration...."));
    mbRunning = true;
    mpControls->setEnabled(false);
    mpReset->setEnabled(false);
    // Follows the setting of mbRunning, because setBusy shows the busy cursor only during a run.
    setBusy(true);
    tcCameraCalibration *pCal = mpCalibration;
    const std::atomic<bool> *pGiveUp = &mbGiveUp; // the destructor joins the run before the flag goes
    // The worker captures no dialog pointer and touches no widget; whatever the GUI needs travels
    // back in tsRunResult.
    mcRun.setFuture(QtConcurrent::run([pCal, cGrid, pGiveUp]() {
        tsRunResult cResult;
        cResult.mnCalibration = pCal->doCalibration(cGrid, cResult.mcMessage, pGiveUp);
        // After giving up, the figures and the resampled image are skipped, but the context is
        // still returned so that the destructor can free it.
        if (cResult.mnCalibration && !pGiveUp->load()) {
            tnMil::calModel(cResult.mnCalibration, cResult.mcModel);
            cResult.mnPixelsPerMm = pCal->getPixelsPerMM(cResult.mnCalibration);
            cResult.mcCalibrated = pCal->calibrateImage(cGrid, cResult.mnCalibration);
        }
        return cResult;
    }));
}

void tcCameraCalDialog::onRunFinished()
{
    // waitForWork may have called this directly before the finished signal is delivered. The late
    // signal then finds mbRunning false and the result is not taken twice.
    if (!mbRunning)
        return;
    mbRunning = false;
    const tsRunResult cResult = mcRun.future().result();
    mnNewCalibration = cResult.mnCalibration;
    mpControls->setEnabled(!mcGridImage.isNull());
    mpReset->setEnabled(true);
    setBusy(mcSearch.isBusy());
    // On success updates stay off, so the calibrated frame and its figures remain until reset. The
    // picture on screen does not change by itself; the Calibrated button shows mcCalImage.
    if (mnNewCalibration) {
        const tnMil::tsCalModel &m = cResult.mcModel;
        mpGridDims->setText(tr("%1 rows x %2 cols")
                                .arg(QString::number(double(m.mcGrid.mnRows), 'g', QLocale::FloatingPointShortest),
                                     QString::number(double(m.mcGrid.mnCols), 'g', QLocale::FloatingPointShortest)));
        mpPixPerMm->setText(QString::number(cResult.mnPixelsPerMm, 'f', 3));
        mpAveErrPix->setText(QString::number(m.mnAveErrPixels, 'g', 6));
        mpMaxErrPix->setText(QString::number(m.mnMaxErrPixels, 'g', 6));
        mpAveErrMm->setText(QString::number(m.mnAveErrWorld, 'g', 6));
        mpMaxErrMm->setText(QString::number(m.mnMaxErrWorld, 'g', 6));
        mcCalImage = cResult.mcCalibrated;
    } else {
        tnSystem::warningDialog(tr("Unable to calibrate with this image.\n%1").arg(cResult.mcMessage));
        // Lets live frames in again, so the user can try another image without pressing Reset.
        mbAllowUpdates = true;
        clearResults();
    }
    // OK needs both the context and its resampled image.
    mpOk->setEnabled(mnNewCalibration && !mcCalImage.isNull());
    mpInfo->setText(cResult.mcMessage);
    // The run worked on its own copy of the frame, so the camera buffer is no longer needed.
    holdCamera(false);
}

void tcCameraCalDialog::saveCalibration()
{
    if (!mpCalibration || mbRunning)
        return;
    if (mnNewCalibration && mnNewCalibration == mpCalibration->calibrationId()) {
        DBGLINE(1) << "tcCameraCalDialog::saveCalibration" << "Calibration unchanged";
        return;
    }
    // The calibration object takes the context either way: installed when saved, freed when not.
    const MIL_ID nCalibration = mnNewCalibration;
    // Cleared before the call, so that neither reset nor the destructor can free a context that
    // saveCalibration has already taken.
    mnNewCalibration = 0;
    const bool bOk = nCalibration && mpCalibration->saveCalibration(nCalibration);
    if (!bOk) {
        // The previous calibration stays in force; the dialog stays open to show why and to run again.
        const QString cError = tr("Unable to save Calibration File.\n%1\n%2")
                                   .arg(mpCalibration->getCalibrationFile(), tcMilApplication::errorString());
        // The context has been given up by now, so there is nothing left for OK to save until
        // another run succeeds.
        mpOk->setEnabled(false);
        mpInfo->setText(cError.simplified());
        tnSystem::warningDialog(cError);
        return;
    }
    // Reads the file just written and installs a context rebuilt from it, so the id passed to
    // saveCalibration must not be used afterwards.
    mpCalibration->loadSettings(tcSettings::getSettings());
    close();
    emit accepted();
}

// The calling thread is blocked here and delivers no queued signals. onRunFinished is therefore
// called directly; without it mbRunning would stay set and the loop would not end.
void tcCameraCalDialog::waitForWork()
{
    while (mbRunning || mcSearch.isBusy()) {
        if (mbRunning) {
            mcRun.waitForFinished();
            onRunFinished();
        }
        mcSearch.waitForDone();
    }
}

// The bar shows for a search or a run, the cursor only for a run. Qt stacks override cursors, so
// mbBusyCursor makes sure that each one set is restored exactly once, however often this is
// called.
void tcCameraCalDialog::setBusy(bool abBusy)
{
    mpBusy->setVisible(abBusy);
    const bool bCursor = abBusy && mbRunning;
    if (bCursor == mbBusyCursor)
        return;
    mbBusyCursor = bCursor;
    if (bCursor)
        QApplication::setOverrideCursor(Qt::BusyCursor);
    else
        QApplication::restoreOverrideCursor();
}

void tcCameraCalDialog::holdCamera(bool abHold)
{
    // Keeps hold and release in pairs: a repeated request for the same state does nothing.
    if (abHold == mbCameraHeld)
        return;
    tcDeviceRegistry *pRegistry = tcDeviceRegistry::existingInstance();
    tcCamInterface *pCamera = pRegistry ? pRegistry->camera() : nullptr;
    // Without a camera nothing is held, so the flag is cleared and a later request to hold tries
    // again.
    if (!pCamera) {
        mbCameraHeld = false;
        return;
    }
    mbCameraHeld = abHold;
    if (abHold)
        pCamera->holdImageBuffer();
    else
        pCamera->releaseImageBuffer();
}
