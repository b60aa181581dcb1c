/*
 * Takes images one at a time, paints each scaled to the widget and paces the sender by what has
 * been painted. setImage accepts an image only while mbPainted is true and clears that flag;
 * paintEvent sets it again, after which readyForImage goes out and a held image is shown. The
 * visible part of the image, mcImageRect, is the state that zooming, fitting and loading settings
 * change. Each paint derives the scale, view origin and both transforms from it, so coordinate
 * conversions rely on a paint having taken place.
 */
#include "vision/tcImageFrame.h"

#include <QAction>
#include <QDateTime>
#include <QFileInfo>
#include <QImageWriter>
#include <QLabel>
#include <QPaintEngine>
#include <QPainter>
#include <QResizeEvent>
#include <QRubberBand>
#include <QSaveFile>
#include <QTimer>
#include <utility>

#include <cmath>

#include "core/tcPlatformData.h"
#include "core/tcScopeTimer.h"
#include "core/tcSettings.h"
#include "platform/widgets/tcRangeSlider.h"
#include "core/tcCameraCalibrationIface.h"
#include "vision/tcImageDecorator.h"
#include "vision/tcImageFrameColorMap.h"
#include "vision/tcImageFrameRender.h"

namespace
{
constexpr int cnPaintCheckMs = 100;

// The tolerance is relative for large values and absolute below 1: at 1000 a difference up to 1e-6
// counts as equal, at 0.5 one up to 1e-9.
bool nearlyEqual(double arA, double arB)
{
    return qAbs(arA - arB) <= 1e-9 * qMax(1.0, qMax(qAbs(arA), qAbs(arB)));
}

bool sameRect(const QRectF &arA, const QRectF &arB)
{
    return nearlyEqual(arA.x(), arB.x()) && nearlyEqual(arA.y(), arB.y()) && nearlyEqual(arA.width(), arB.width())
           && nearlyEqual(arA.height(), arB.height());
}

} // namespace

tcImageFrame::tcImageFrame(QWidget *apParent)
    : QFrame(apParent), tcDebugSource("ImgFrame"), mpColorMap(new tcImageFrameColorMap)
{
    qRegisterMetaType<tcEllipse>("tcEllipse");
    // Without tracking, move events would arrive only while a button is held.
    setMouseTracking(true);
    setCursor(Qt::CrossCursor);
    setFocusPolicy(Qt::ClickFocus);
    QSizePolicy cPolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Layouts consult heightForWidth only when the size policy carries this flag.
    cPolicy.setHeightForWidth(true);
    setSizePolicy(cPolicy);

    mpRubberBand = new QRubberBand(QRubberBand::Rectangle, this);
    mpRubberBand->hide();

    mpRangeSlider = new tcRangeSlider(Qt::Vertical, this);
    mpRangeSlider->setRange(0, 255);
    // The range is set before the signal is connected, so these initial values do not trigger
    // updateColorTable.
    mpRangeSlider->setValues(0, 255);
    mpRangeSlider->hide();
    connect(mpRangeSlider, &tcRangeSlider::valuesChanged, this, [this](int, int) {
        updateColorTable(mpRangeSlider->minimumValue(), mpRangeSlider->maximumValue());
    });
}

tcImageFrame::~tcImageFrame()
{
    // Decorators outlive the frame at shutdown: they must not reach back into it.
    mcDecorators.clear();
}

void tcImageFrame::setTitleLabel(QLabel *apLabel)
{
    mpTitleLabel = apLabel;
}

QLabel *tcImageFrame::titleLabel() const
{
    return mpTitleLabel;
}

bool tcImageFrame::setImage(const QImage &arImage, const QString &arTitle)
{
    // Compares buffer addresses, not pixels: an image sharing the current one's data is refused,
    // as is a null image while none is shown.
    if (arImage.constBits() == mcImage.constBits())
        return false;
    if (!arTitle.isEmpty())
        mnLastFrameMs = 0; // no frame rate across still images
    // A later offer overwrites the held one, so at most one image waits. It is neither counted nor
    // announced until it is accepted.
    if (!mbPainted) {
        mbHeld = true;
        mcHeldImage = arImage;
        mcHeldTitle = arTitle;
        return false;
    }
    // Accepting an image directly drops an older held one, which would otherwise appear after it.
    mbHeld = false;
    mcHeldImage = QImage();

    mbPainted = false;
    const quint64 nCountBefore = mnFrameCount;
    if (!arImage.isNull())
        ++mnFrameCount;
    mcImage = arImage;
    // A picture covers the whole widget (drawImage): what lies underneath need not be painted first.
    setAttribute(Qt::WA_OpaquePaintEvent, !mcImage.isNull() && mcImage.width() > 0);

    // The first image that is not null sets the view to the whole picture, replacing any rectangle
    // loaded before. This must follow the assignment to mcImage, because setImageRect ignores
    // calls without an image.
    if (nCountBefore == 0 && !arImage.isNull()) {
        setImageRect(wholeImageRect());
        if (alwaysFitImage())
            zoomToFit();
    }

    if (mpTitleLabel) {
        if (!arTitle.isEmpty())
            mpTitleLabel->setText(arTitle);
        mpTitleLabel->setVisible(!arTitle.isEmpty());
    }
    // An ellipse found earlier does not belong to a newly opened still image.
    if (!arTitle.isEmpty())
        mcLastEllipse = tcEllipse();

    const qint64 nNow = QDateTime::currentMSecsSinceEpoch();
    // Skipped without a previous time, and when the clock stood still or went back, which would
    // divide by zero or give a negative rate. Frames 40 ms apart give 25 fps.
    if (mnLastFrameMs != 0 && mnLastFrameMs < nNow)
        mnFps = 1000.0 / double(nNow - mnLastFrameMs);
    mnLastFrameMs = nNow;
    DBGLINE(1) << "Image ptr" << static_cast<const void *>(mcImage.constBits()) << "current_ms=" << nNow
               << "mnFps=" << mnFps;

    update();
    emit newImage(mcImage);

    // update() only schedules a paint, so the flag is normally still false here; it is true if a
    // slot of newImage forced a paint at once.
    if (mbPainted)
        emit readyForImage();
    else
        QTimer::singleShot(cnPaintCheckMs, this, &tcImageFrame::continueWhenPainted);
    return true;
}

// Runs queued after a paint. By then another image may have been accepted, which clears mbHeld, or
// be waiting for its own paint, so both flags are checked again.
void tcImageFrame::showHeldImage()
{
    if (!mbHeld || !mbPainted)
        return;
    // The held image is moved out before setImage runs, because setImage clears or refills the
    // same members.
    const QImage cImage = std::exchange(mcHeldImage, QImage());
    mbHeld = false;
    setImage(cImage, std::exchange(mcHeldTitle, QString()));
}

// Polls until paintEvent has set mbPainted. While the widget gets no paints, for instance when
// hidden, the check repeats and readyForImage stays back.
void tcImageFrame::continueWhenPainted()
{
    if (mbPainted)
        emit readyForImage();
    else
        QTimer::singleShot(cnPaintCheckMs, this, &tcImageFrame::continueWhenPainted);
}

bool tcImageFrame::alwaysFitImage()
{
    return tcSettings::getSettings()
        ->groupValue(QStringLiteral("Application"), QStringLiteral("alwaysFitImage"))
        .toBool();
}

QRectF tcImageFrame::wholeImageRect() const
{
    return QRectF(QPointF(0, 0), QSizeF(mcImage.size()));
}

QTransform tcImageFrame::drawingTransform() const
{
    return mcTransform;
}

// An unchanged rectangle is not written to the settings again, which matters because resizing
// calls this repeatedly. Without an image the rectangle is ignored, but a repaint is still
// requested.
void tcImageFrame::setImageRect(const QRectF &arRect)
{
    if (mcImage.width() > 0 && mcImage.height() > 0 && !sameRect(arRect, mcImageRect)) {
        mcImageRect = arRect;
        tcSettings::getSettings()->setValue(QStringLiteral("imageRect"), mcImageRect);
    }
    update();
}

void tcImageFrame::zoomToFit()
{
    setImageRect(wholeImageRect());
}

void tcImageFrame::setZoomFactor(double arZoom)
{
    if (nearlyEqual(arZoom, mrScale))
        return;
    // A zoom of practically zero would make the divisions below blow up, so it becomes 1.
    mrScale = qAbs(arZoom) <= 1e-12 ? 1.0 : arZoom;
    // The view shrinks as the zoom grows, around the same centre: a widget 500 pixels wide at zoom
    // 2 shows 250 image pixels. The next paint computes 500 / 250 and arrives at the same scale.
    QRectF cView(QPointF(0, 0), QSizeF(width() / mrScale, height() / mrScale));
    cView.moveCenter(mcImageRect.center());
    setImageRect(cView);
    DBGLINE(1) << mrScale << "view=" << cView;
    saveSettings();
    update();
}

void tcImageFrame::setLensInfo(tpLensType apLensType)
{
    // A null lens type keeps the last diameter; a given one is held to at least 0.1 mm.
    mpLensType = apLensType;
    if (mpLensType)
        mrLensDiameter = qMax(0.1, mpLensType->getDiameterMM(0));
    DBGLINE(1) << mrLensDiameter << mrPixelsPerMm << "px/mm";
    update();
}

void tcImageFrame::setPixelPerMm(double arPixelsPerMm)
{
    mrPixelsPerMm = qMax(0.1, arPixelsPerMm);
    DBGLINE(1) << "SCALE: " << mrPixelsPerMm;
    update();
}

void tcImageFrame::loadSettings()
{
    tpSettings pSettings = tcSettings::getSettings();
    mbShowCalMarks = pSettings->value(QStringLiteral("showCalMarks")).toBool();
    mbShowInfo = pSettings->value(QStringLiteral("showInfo")).toBool();
    mbShowXYGrid = pSettings->value(QStringLiteral("showXYGrid")).toBool();
    mbShowCamGrid = pSettings->value(QStringLiteral("showCamGrid")).toBool();
    for (tcImageDecorator *pDecorator : mcDecorators)
        pDecorator->loadSettings(pSettings);
    const QRectF cRect = pSettings->value(QStringLiteral("imageRect")).toRectF();
    // A missing entry yields an invalid rectangle, and then the current view stays.
    if (cRect.isValid())
        mcImageRect = cRect;
    const tcCameraCalibrationIface *pCalibration = tcPlatformData::instance()->cameraCalibration();
    // Without a valid calibration the information band is switched on whatever the stored setting
    // says.
    if (!pCalibration || !pCalibration->isCalibrated())
        mbShowInfo = true;
    // This loads the colours only; whether they are used is still decided by setUseColorMap.
    const QString cMapFile = pSettings->value(QStringLiteral("colorMapFile")).toString();
    if (!cMapFile.isEmpty())
        LoadColorMap(cMapFile);
    update();
}

void tcImageFrame::saveSettings()
{
    tpSettings pSettings = tcSettings::getSettings();
    pSettings->setValue(QStringLiteral("imageRect"), mcImageRect);
    pSettings->setValue(QStringLiteral("showCalMarks"), mbShowCalMarks);
    pSettings->setValue(QStringLiteral("showInfo"), mbShowInfo);
    pSettings->setValue(QStringLiteral("showXYGrid"), mbShowXYGrid);
    pSettings->setValue(QStringLiteral("showCamGrid"), mbShowCamGrid);
    // Each decorator gets its preparation call directly before its own save, not after all others
    // have prepared.
    for (tcImageDecorator *pDecorator : mcDecorators) {
        pDecorator->prepareSaveSettings(pSettings);
        pDecorator->saveSettings(pSettings);
    }
}

// The menu action is read once, here, so a decorator must have set it before it is added. Adding
// the same decorator twice lists it twice; removeDecorator takes out both entries.
void tcImageFrame::addDecorator(tcImageDecorator *apDecorator)
{
    if (!apDecorator)
        return;
    mcDecorators.append(apDecorator);
    if (QAction *pAction = apDecorator->menuAction()) {
        // The lambda lives as long as the connection, so it watches the decorator through a
        // QPointer instead of relying on a raw pointer.
        QPointer<tcImageDecorator> pDecorator(apDecorator);
        connect(pAction, &QAction::triggered, this, [this, pDecorator] {
            update();
            if (pDecorator)
                pDecorator->saveSettings(tcSettings::getSettings());
        });
    }
}

void tcImageFrame::removeDecorator(tcImageDecorator *apDecorator)
{
    mcDecorators.removeAll(apDecorator);
}

// Like the other three toggles, stores the choice at once; saveSettings writes the view, all flags
// and the decorators' settings along with it.
void tcImageFrame::onShowInfoAction(bool abOn)
{
    mbShowInfo = abOn;
    saveSettings();
    update();
}

void tcImageFrame::onShowCalMarksAction(bool abOn)
{
    mbShowCalMarks = abOn;
    saveSettings();
    update();
}

void tcImageFrame::onShowXYGridAction(bool abOn)
{
    mbShowXYGrid = abOn;
    saveSettings();
    update();
}

void tcImageFrame::onShowCamGridAction(bool abOn)
{
    mbShowCamGrid = abOn;
    saveSettings();
    update();
}

void tcImageFrame::ellipseFound(const tcEllipse &arEllipse, double)
{
    mcLastEllipse = arEllipse;
    update();
}

bool tcImageFrame::LoadColorMap(const QString &arPath)
{
    if (!mpColorMap->load(arPath))
        return false;
    DBGLINE(1) << "Successfully loaded colormap from" << arPath;
    return true;
}

void tcImageFrame::updateColorTable(int anLow, int anHigh)
{
    mpColorMap->updateTable(anLow, anHigh);
}

bool tcImageFrame::writeColorMap(const QString &arPath, QString *apError) const
{
    return mpColorMap->save(arPath, apError);
}

void tcImageFrame::setUseColorMap(bool abUse)
{
    // The flag stays false while no colours are loaded, so drawImage keeps using an empty look-up
    // table even though the slider is shown.
    mbUseColorMap = abUse && !mpColorMap->colors().isEmpty();
    update();
    mpRangeSlider->setVisible(abUse);
    if (abUse)
        mpRangeSlider->raise();
}

QVector<QRgb> tcImageFrame::colorLookupTable() const
{
    return mpColorMap->table();
}

bool tcImageFrame::saveFrame(const QString &arPath, QString *apError) const
{
    // QSaveFile writes to a temporary file and replaces the target in commit(), so the returns
    // before that leave an existing file as it was.
    QSaveFile cFile(arPath);
    // Qt lists its formats in lower case, so "shot.PNG" is looked up as "png". A path without a
    // suffix gives an empty format and is rejected before anything is opened.
    const QByteArray cFormat = QFileInfo(arPath).suffix().toLower().toLatin1();
    if (!QImageWriter::supportedImageFormats().contains(cFormat)) {
        if (apError)
            *apError = tr("No image writer for \"%1\" files").arg(QString::fromLatin1(cFormat));
        return false;
    }
    if (!cFile.open(QIODevice::WriteOnly)) {
        if (apError)
            *apError = cFile.errorString();
        return false;
    }
    QImageWriter cWriter(&cFile, cFormat);
    if (!cWriter.write(mcImage)) {
        if (apError)
            *apError = cWriter.errorString();
        cFile.cancelWriting();
        return false;
    }
    if (!cFile.commit()) {
        if (apError)
            *apError = cFile.errorString();
        return false;
    }
    return true;
}

void tcImageFrame::resizeEvent(QResizeEvent *apEvent)
{
    QFrame::resizeEvent(apEvent);
    if (alwaysFitImage())
        setImageRect(wholeImageRect());
    // The slider takes nine tenths of the height at the right edge, centred vertically: in a
    // widget 500 high it is 450 high and starts at 25.
    const int nHeight = height() * 9 / 10;
    mpRangeSlider->resize(20, nHeight);
    mpRangeSlider->move(width() - mpRangeSlider->width(), (height() - nHeight) / 2);
}

void tcImageFrame::paintEvent(QPaintEvent *)
{
    tcScopeTimer cTimer(QStringLiteral("tcImageFrame::paintEvent"), debugLevel() >= 4 ? debugLevel() - 3 : 0);
    QPainter cPainter(this);

    mcViewOrigin = mcImageRect.topLeft();
    // The smaller ratio makes the whole rectangle fit: 1000 x 1000 image pixels in a 500 x 400
    // widget give min(0.5, 0.4) = 0.4. An invalid rectangle would divide by zero, so it falls back
    // to 1.
    mrScale = mcImageRect.isValid() ? qMin(width() / mcImageRect.width(), height() / mcImageRect.height()) : 1.0;
    const QPointF cCentre = mcImageRect.center();
    // Qt applies the leftmost factor first: move the centre to the origin, scale, then move to the
    // widget's centre. In the example above, image pixel (600, 500) lies 100 right of the centre
    // and lands at (250 + 40, 200).
    mcTransform = QTransform::fromTranslate(-cCentre.x(), -cCentre.y()) * QTransform::fromScale(mrScale, mrScale)
                  * QTransform::fromTranslate(width() / 2.0, height() / 2.0);
    mcInverseTransform = mcTransform.inverted();

    drawImage(cPainter);

    const QRect cViewArea = QRectF(0, 0, mcImageRect.width() * mrScale, mcImageRect.height() * mrScale).toRect();
    if (cViewArea.contains(mcMousePos)) {
        mcMousePixel = mcInverseTransform.map(QPointF(mcMousePos)).toPoint();
        mcMouseMM = tcPlatformData::instance()->mapPixelToXy(widgetToPointer(mcMousePos));
    } else {
        mcMousePixel = QPoint(0, 0);
        mcMouseMM = QPointF(0, 0);
    }

    if (mbAllowOverlays) {
        if (mbShowXYGrid)
            drawXYGrid(cPainter);
        if (mbShowCamGrid)
            drawCamGrid(cPainter);
        if (mbShowCalMarks)
            drawCalPoints(cPainter);
        if (!mcMeasureLine.isNull())
            drawMeasureLine(cPainter);
    }
    drawDecorators(cPainter, cViewArea);
    if (mbShowInfo)
        drawInfo(cPainter);
    if (!mcLaserPosition.isNull())
        drawLaserMarker(cPainter);

    // The painter is closed before the signal, since a slot may make the widget paint again.
    // mbPainted is still false during the signal, so an image offered from a slot is held rather
    // than swapped in during this paint.
    cPainter.end();
    emit mousePosition(mcMousePixel, mcMouseMM, false);
    mbPainted = true;
    // Queued so that the next image is accepted only after this paint event has returned.
    if (mbHeld)
        QMetaObject::invokeMethod(this, &tcImageFrame::showHeldImage, Qt::QueuedConnection);
}

// Tries to render directly into the paint target and otherwise goes through mcRendered, a member
// so that it can be reused between paints.
void tcImageFrame::drawImage(QPainter &arPainter)
{
    if (mcImage.isNull() || mcImage.width() == 0) {
        arPainter.drawText(rect(), Qt::AlignCenter, tr("No Image"));
        return;
    }
    DBGLINE(2) << "disp_rect=" << rect() << "mcImageRect=" << mcImageRect
               << "img_rect=" << mcInverseTransform.mapRect(QRectF(rect())) << "img_dx=" << mcTransform.dx()
               << "img_dy=" << mcTransform.dy();
    // The rendering covers the whole widget with opaque pixels: no background to fill first.
    const QVector<QRgb> cNoLookup;
    const QVector<QRgb> &rLookup = mbUseColorMap ? mpColorMap->table() : cNoLookup;
    if (drawImageInPlace(arPainter, rLookup))
        return;
    tnImageFrameRender::render(mcImage, size(), mcImageRect.center(), mrScale, rLookup, mcRendered);
    arPainter.drawImage(0, 0, mcRendered);
}

bool tcImageFrame::drawImageInPlace(QPainter &arPainter, const QVector<QRgb> &arLookup)
{
    // A widget painted into its window paints into the window's image (or into an image it is rendered into):
    // a live picture rendered there at each frame is not copied over once more. Opaque 32-bit pixels suit the
    // formats below; the painter's transform must be a whole-pixel offset, and only the region being painted
    // is drawn (neighbours and children keep their pixels).
    QPaintEngine *pEngine = arPainter.paintEngine();
    // Only the raster engine paints into memory that can be written directly, and the cast below
    // needs the device to be a QImage.
    QPaintDevice *pDevice = pEngine && pEngine->type() == QPaintEngine::Raster ? pEngine->paintDevice() : nullptr;
    if (!pDevice || pDevice->devType() != QInternal::Image)
        return false;
    auto *pTarget = static_cast<QImage *>(pDevice);
    const QImage::Format eFormat = pTarget->format();
    // Writing into shared pixels would also change the other images that use them. A device pixel
    // ratio other than 1 would break the match between widget and target pixels.
    if ((eFormat != QImage::Format_RGB32 && eFormat != QImage::Format_ARGB32
         && eFormat != QImage::Format_ARGB32_Premultiplied)
        || !pTarget->isDetached() || pTarget->devicePixelRatioF() != 1.0)
        return false;
    const QTransform cToDevice = arPainter.deviceTransform();
    if (cToDevice.type() > QTransform::TxTranslate || cToDevice.dx() != std::floor(cToDevice.dx())
        || cToDevice.dy() != std::floor(cToDevice.dy()))
        return false;
    const QPoint cOffset(int(cToDevice.dx()), int(cToDevice.dy()));
    // The region is kept in target coordinates and cut to the target's bounds, so the pointer
    // computed below stays inside the buffer.
    QRegion cRegion = QRegion(QRect(cOffset, size())) & pTarget->rect();
    const QRegion cSystemClip = pEngine->systemClip();
    if (!cSystemClip.isEmpty())
        cRegion &= cSystemClip;
    // The painter reports its clip in its own coordinates, unlike the system clip, so it is
    // shifted into those of the target.
    if (arPainter.hasClipping())
        cRegion &= arPainter.clipRegion().translated(cOffset);
    // The painter draws into these very pixels; bits() could detach the image from them (read-only data).
    auto *pBits = const_cast<uchar *>(pTarget->constBits());
    const qsizetype nBytesPerLine = pTarget->bytesPerLine();
    // The destination pointer uses target coordinates with 4 bytes per pixel, while the rectangle
    // passed along is in widget coordinates. With the widget at (10, 20), a rectangle starting
    // there begins 20 rows and 40 bytes in and is passed on starting at (0, 0).
    for (const QRect &rRect : cRegion)
        tnImageFrameRender::render(mcImage, size(), mcImageRect.center(), mrScale, arLookup,
                                   pBits + qptrdiff(rRect.y()) * nBytesPerLine + qptrdiff(rRect.x()) * 4,
                                   nBytesPerLine, rRect.translated(-cOffset));
    return true;
}

// With the view origin at (100, 50) and scale 0.5, image pixel (300, 250) maps to widget (100,
// 100); widgetToPointer reverses this. The origin is the one set by the last paint.
QPointF tcImageFrame::pointerToWidget(const QPointF &arImagePx) const
{
    return (arImagePx - mcViewOrigin) * mrScale;
}

QPointF tcImageFrame::widgetToPointer(const QPointF &arWidget) const
{
    return arWidget / mrScale + mcViewOrigin;
}

QPointF tcImageFrame::stageMMAt(const QPoint &arWidget) const
{
    return tcPlatformData::instance()->mapPixelToXy(widgetToPointer(arWidget));
}

// Goes from stage to image pixel by the platform's mapping, then to the widget, rounding only at
// the end so that no error is scaled up.
QPoint tcImageFrame::stageToWidget(const QPointF &arStageMM) const
{
    return pointerToWidget(tcPlatformData::instance()->mapXyToPixel(arStageMM)).toPoint();
}
