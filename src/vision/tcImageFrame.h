#pragma once

#include <QFrame>
#include <QImage>
#include <QLineF>
#include <QPointer>
#include <QRectF>
#include <QTransform>
#include <QVector>
#include <memory>

#include "core/tcDebugSource.h"
#include "core/tcEllipse.h"
#include "core/tcLensType.h"

class QLabel;
class QMenu;
class QTimer;
class QRubberBand;
class tcImageDecorator;
class tcImageFrameColorMap;
class tcRangeSlider;

// Shows the camera image scaled into the widget, optionally in false colour, with fixed overlays (stage grid,
// camera grid, calibration points, measuring line, information band) and the overlays of
// registered decorators; turns mouse and keys into zoom, pan, measuring and stage-move requests.
// It paces the camera: a frame offered while the previous one is unpainted is held in place of any frame held
// before (the newest one waits, the ones between are dropped) and shown once the previous one has been painted,
// so the last frame of a burst is never lost; readyForImage follows each accepted frame once it has been painted (the main window connects it to the camera's
// continueAcq). GUI thread only.
//
// Mappings: the drawing transform T (widget = (p - centre of the image rect) * scale + widget centre) for the
// image and everything placed in image pixels; the pointer mapping M (widget = (p - image rect's top-left)
// * scale) for the stage grid, the measuring line and the mouse's stage position. Both agree while the image
// rect has the widget's aspect ratio.
class tcImageFrame : public QFrame, public tcDebugSource
{
    Q_OBJECT
public:
    explicit tcImageFrame(QWidget *apParent = nullptr);
    ~tcImageFrame() override;

    // Takes a camera frame (empty title) or a still image (titled with its path); true when shown now, false when
    // refused or held until the frame on screen has been painted.
    bool setImage(const QImage &arImage, const QString &arTitle = QString());
    QImage getImage() const { return mcImage; }
    // The part of the image to show, in image pixels; stored under "imageRect".
    void setImageRect(const QRectF &arRect);
    QRectF imageRect() const { return mcImageRect; }
    // Widget pixels per image pixel as of the last paint or zoom.
    double zoom() const { return mrScale; }
    QTransform drawingTransform() const;

    void setExpertMode(bool abOn) { mbExpertMode = abOn; }
    bool expertMode() const { return mbExpertMode; }
    // Off: only decorators with priority are drawn. No repaint of its own.
    void setAllowOverlays(bool abAllow) { mbAllowOverlays = abAllow; }
    bool allowOverlays() const { return mbAllowOverlays; }
    void setTitleLabel(QLabel *apLabel);
    QLabel *titleLabel() const;
    // Shown first in the context menu; null removes it. Not owned.
    void setContextSubMenu(QMenu *apMenu) { mpContextSubMenu = apMenu; }
    // Stage position (mm) and image pixel under the mouse as of the last paint; (0,0) outside the view.
    QPointF mousePositionMM() const { return mcMouseMM; }
    QPoint mousePixel() const { return mcMousePixel; }
    void refresh() { update(); }
    void setLensInfo(tpLensType apLensType);
    void setPixelPerMm(double arPixelsPerMm);

    void loadSettings();
    void saveSettings();

    // Not owned; drawn in registration order.
    void addDecorator(tcImageDecorator *apDecorator);
    void removeDecorator(tcImageDecorator *apDecorator);
    QVector<tcImageDecorator *> decorators() const { return mcDecorators; }

    // Colour maps.
    bool LoadColorMap(const QString &arPath);
    void updateColorTable(int anLow, int anHigh);
    // Asks for a file and writes the current look-up table; a failed write is reported.
    void saveColorMap();
    bool writeColorMap(const QString &arPath, QString *apError = nullptr) const;
    // Switching on needs a loaded colour table; the range slider shows while asked for.
    void setUseColorMap(bool abUse);
    bool useColorMap() const { return mbUseColorMap; }
    QVector<QRgb> colorLookupTable() const;
    tcRangeSlider *rangeSlider() const { return mpRangeSlider; }

    // Writes the current image in the format its suffix names, replacing an earlier file only on success.
    bool saveFrame(const QString &arPath, QString *apError = nullptr) const;
    QString lastSavedFrame() const { return mcLastSavedFrame; }

    quint64 frameCount() const { return mnFrameCount; }
    double fps() const { return mnFps; }
    // The last accepted frame has been painted.
    bool isPainted() const { return mbPainted; }
    QLineF measuringLine() const { return mcMeasureLine; }
    bool showInfo() const { return mbShowInfo; }
    bool showCalMarks() const { return mbShowCalMarks; }
    // The laser spot last found by "Find Laser" (stage mm); (0,0) when none is shown.
    QPointF laserPosition() const { return mcLaserPosition; }
    // How long a found laser spot stays marked; tests shorten it.
    void setLaserMarkerMs(int anMs) { mnLaserMarkerMs = anMs; }
    bool showXYGrid() const { return mbShowXYGrid; }
    bool showCamGrid() const { return mbShowCamGrid; }

    // The context menu as it would show now; the caller owns it.
    QMenu *createContextMenu(QWidget *apParent);

    int heightForWidth(int anWidth) const override { return anWidth; }
    bool hasHeightForWidth() const override { return true; }
    QSize sizeHint() const override { return QSize(512, 512); }

public slots:
    void setZoomFactor(double arZoom);
    void zoomToFit();
    void onShowInfoAction(bool abOn);
    void onShowCalMarksAction(bool abOn);
    void onShowXYGridAction(bool abOn);
    void onShowCamGridAction(bool abOn);
    void onZoomAction(bool abChecked);
    void onSaveFrame();
    void ellipseFound(const tcEllipse &arEllipse, double arFitScore);
    // Searches the laser spot in the current image, marks it for a while and reports its position.
    void findLaser();

signals:
    void newImage(const QImage &acImage);
    void mousePosition(const QPoint &acMouseScaledPosition, const QPointF &acMouseRealPositionMM, bool abIsClicked);
    void moveRequested(const QPointF &arPositionMM);
    void info(const QString &arText);
    // The accepted frame has been painted: the camera may deliver the next.
    void readyForImage();
    void doCameraCalibration();
    void debug(const QString &arText);
    void error(const QString &arText);
    void alert(const QString &arText);

protected:
    void paintEvent(QPaintEvent *apEvent) override;
    void resizeEvent(QResizeEvent *apEvent) override;
    void keyPressEvent(QKeyEvent *apEvent) override;
    void keyReleaseEvent(QKeyEvent *apEvent) override;
    void wheelEvent(QWheelEvent *apEvent) override;
    void mousePressEvent(QMouseEvent *apEvent) override;
    void mouseMoveEvent(QMouseEvent *apEvent) override;
    void mouseReleaseEvent(QMouseEvent *apEvent) override;
    void enterEvent(QEvent *apEvent) override;
    void contextMenuEvent(QContextMenuEvent *apEvent) override;

private:
    void continueWhenPainted();
    void showHeldImage();
    static bool alwaysFitImage();
    QRectF wholeImageRect() const;
    // Pointer mapping M and its inverse.
    QPointF pointerToWidget(const QPointF &arImagePx) const;
    QPointF widgetToPointer(const QPointF &arWidget) const;
    QPointF stageMMAt(const QPoint &arWidget) const;
    QPoint stageToWidget(const QPointF &arStageMM) const;

    // Overlays (tcImageFrameOverlays.cpp).
    void drawImage(QPainter &arPainter);
    // Renders the picture straight into the painter's image when that takes it at a whole-pixel offset; false
    // where it does not (drawImage then renders aside and copies).
    bool drawImageInPlace(QPainter &arPainter, const QVector<QRgb> &arLookup);
    void drawXYGrid(QPainter &arPainter);
    void drawCamGrid(QPainter &arPainter);
    void drawCalPoints(QPainter &arPainter);
    void drawMeasureLine(QPainter &arPainter);
    void drawDecorators(QPainter &arPainter, const QRect &arViewArea);
    void drawInfo(QPainter &arPainter);
    void drawLaserMarker(QPainter &arPainter);

    // Interaction (tcImageFrameInteraction.cpp).
    void endRubberBand();
    void centerOnProbe();
    void recenter();
    void copyView();
    void loadColorMapFromUser();

    bool mbExpertMode = false;
    QImage mcImage;
    QImage mcRendered; // the image at widget resolution, drawn over at each paint
    double mrLensDiameter = 12.0;
    double mrPixelsPerMm = 100.0;
    tpLensType mpLensType;
    quint64 mnFrameCount = 0;
    qint64 mnLastFrameMs = 0;
    double mnFps = 0.0;
    bool mbPainted = true;
    // The newest frame offered while the one on screen was still unpainted.
    bool mbHeld = false;
    QImage mcHeldImage;
    QString mcHeldTitle;
    double mrScale = 0.25;
    bool mbAllowOverlays = true;
    bool mbShowInfo = false;
    bool mbShowCalMarks = false;
    bool mbShowXYGrid = false;
    bool mbShowCamGrid = false;
    QString mcLastSavedFrame;
    int mnMouseMode = 0; // 0 idle, 1 rubber band, 2 panning, 3 dragging the line's start, 4 its end
    QPoint mcMousePos;
    QPoint mcPressPos;
    Qt::MouseButtons meButtons;
    QPoint mcPanMousePos;
    QPointF mcViewOrigin;
    QRectF mcImageRect;
    QPointF mcMouseMM;
    QPoint mcMousePixel;
    QMenu *mpContextSubMenu = nullptr; // not owned
    QPointer<QLabel> mpTitleLabel;     // not owned
    QRubberBand *mpRubberBand = nullptr; // child
    QLineF mcMeasureLine; // stage mm
    QPointF mcLaserPosition; // stage mm; (0,0) none
    int mnLaserMarkerMs = 5000;
    QTimer *mpLaserTimer = nullptr; // child, made on first use
    tcEllipse mcLastEllipse;
    QVector<tcImageDecorator *> mcDecorators; // not owned; each removes itself when destroyed
    bool mbUseColorMap = false;
    std::unique_ptr<tcImageFrameColorMap> mpColorMap;
    tcRangeSlider *mpRangeSlider = nullptr; // child
    QTransform mcTransform;        // T, rebuilt by every paint
    QTransform mcInverseTransform; // T inverted
};
