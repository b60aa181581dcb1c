/*
 * Paints the lens overlay onto the live image in two passes. decorate first writes the
 * controller's state and lens figures as text boxes in the painter's own coordinates. It then
 * hands over to drawTargets, which switches to the image transform and draws the outlines, axes
 * and edge points. The actions built in the constructor decide which of these parts appear;
 * toggling one saves the settings and refreshes the frame, so the next paint shows the change.
 * loadSettings replaces those choices without triggering a save.
 */
#include "engine/tcQelImageDecorator.h"

#include <QAction>
#include <QColorDialog>
#include <QFontMetrics>
#include <QImage>
#include <QLineF>
#include <QPainter>
#include <QTransform>

#include <algorithm>

#include "core/tcPlatformData.h"
#include "vision/tcImageFrame.h"

tcQelImageDecorator::tcQelImageDecorator(tcQelController *apController, tcImageFrame *apFrame)
    : tcImageDecorator(nullptr, "tcQelImageDecorator", apFrame), mpController(apController)
{
    // The initial check state is set before the handler is connected, so building the overlay
    // neither writes settings nor refreshes the frame. Connected earlier, the defaults set here
    // would be saved over the stored choices before loadSettings had read them.
    const auto checkable = [this](const QString &arText, bool abOn) {
        QAction *pAction = new QAction(arText);
        pAction->setCheckable(true);
        pAction->setChecked(abOn);
        connect(pAction, &QAction::toggled, this, [this]() {
            saveSettings(tcSettings::getSettings());
            if (frame())
                frame()->refresh();
        });
        addAction(pAction);
        return pAction;
    };
    mpShowEllipse = checkable(tr("Show Ellipse"), true);
    mpShowAxis = checkable(tr("Show Axis"), true);
    mpShowVertices = checkable(tr("Show Vertices"), false);
    mpAuxColor = new QAction(tr("Aux Color..."));
    connect(mpAuxColor, &QAction::triggered, this, &tcQelImageDecorator::chooseAuxColor);
    addAction(mpAuxColor);
}

tcQelImageDecorator::~tcQelImageDecorator() = default;

// The dialog is opened without blocking, so live painting goes on while the operator picks a
// colour. It deletes itself on closing, and the choice arrives later through setAuxColor; with
// this overlay as the receiver, Qt drops the connection if the overlay is destroyed first.
void tcQelImageDecorator::chooseAuxColor()
{
    QColorDialog *pDialog = new QColorDialog(mcAuxColor);
    pDialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(pDialog, &QColorDialog::colorSelected, this, &tcQelImageDecorator::setAuxColor);
    pDialog->open();
}

void tcQelImageDecorator::setAuxColor(const QColor &arColor)
{
    // An invalid colour leaves the current one in place, and nothing is saved or repainted.
    if (!arColor.isValid())
        return;
    mcAuxColor = arColor;
    saveSettings(tcSettings::getSettings());
    if (frame())
        frame()->refresh();
}

void tcQelImageDecorator::loadSettings(tpSettings apSettings)
{
    if (!apSettings)
        return;
    {
        // Loading must not write the settings back through the toggled handlers.
        const QSignalBlocker cAxis(mpShowAxis), cEllipse(mpShowEllipse), cEdges(mpShowVertices);
        mpShowAxis->setChecked(apSettings->value(QStringLiteral("showAxis")).toBool());
        mpShowEllipse->setChecked(apSettings->value(QStringLiteral("showEllipse")).toBool());
        mpShowVertices->setChecked(apSettings->value(QStringLiteral("showEdges")).toBool());
    }
    // These two options have no action and are not written by saveSettings; they change only when
    // settings are loaded.
    mbShowTopInfo = apSettings->value(QStringLiteral("showTopInfo")).toBool();
    mbVertexCircles = apSettings->value(QStringLiteral("vertCircles")).toBool();
    // A missing or unreadable colour text gives an invalid QColor, which falls back to green so
    // that the pen always has a usable colour.
    const QColor cColor(apSettings->value(QStringLiteral("auxColor")).toString());
    mcAuxColor = cColor.isValid() ? cColor : QColor(Qt::green);
}

// Writes all three check states and the colour on each call, whichever of them changed. The keys
// must match those in loadSettings; note that the vertices action is stored under "showEdges".
void tcQelImageDecorator::saveSettings(tpSettings apSettings)
{
    if (!apSettings)
        return;
    apSettings->setValue(QStringLiteral("showAxis"), mpShowAxis->isChecked());
    apSettings->setValue(QStringLiteral("showEllipse"), mpShowEllipse->isChecked());
    apSettings->setValue(QStringLiteral("showEdges"), mpShowVertices->isChecked());
    apSettings->setValue(QStringLiteral("auxColor"), mcAuxColor.name());
}

// Text comes first because drawTargets replaces the painter's transform. The state box is drawn
// even without a lens, while the figures need an ellipse with a positive major radius. Without a
// transform no outlines are drawn.
void tcQelImageDecorator::decorate(QPainter *apPainter, QImage *apImage, const QRect &, QTransform *apTransform)
{
    DBGLINE(1) << "tcQelImageDecorator::decorate"
               << "Image ptr" << static_cast<const void *>(apImage ? apImage->constBits() : nullptr);
    apPainter->setPen(Qt::yellow);
    QFont cFont(QStringLiteral("Ariel 12"));
    cFont.setWeight(75);
    apPainter->setFont(cFont);
    int nLine = apPainter->fontMetrics().boundingRect(QStringLiteral("X")).height();
    if (mbShowTopInfo && mpController) {
        // Line spacing is one and a half times the glyph height in integer arithmetic, so a height
        // of 15 gives 22.
        nLine = nLine * 15 / 10;
        const QString cState = mpController->currentStateName();
        drawTextBox(apPainter, 10, 10, nLine, cState);
        const tcEllipse cEllipse = mpController->getLensEllipse();
        if (cEllipse.getMajorRadius() > 0.0) {
            const int nX = (frame() ? frame()->width() : apPainter->device()->width()) - 10;
            const QStringList cLines{
                tr("%1,%2").arg(cEllipse.getCenter().x(), 0, 'f', 3).arg(cEllipse.getCenter().y(), 0, 'f', 3),
                tr("Dia=%1").arg(cEllipse.getAveDiameter(), 0, 'f', 3),
                tr("Maj=%1").arg(2.0 * cEllipse.getMajorRadius(), 0, 'f', 3),
                tr("Min=%1").arg(2.0 * cEllipse.getMinorRadius(), 0, 'f', 3)};
            // The column starts below the state when both would share the top line.
            const QFontMetrics cMetrics = apPainter->fontMetrics();
            int nWidest = 0;
            for (const QString &rLine : cLines)
                nWidest = std::max(nWidest, cMetrics.boundingRect(rLine).width());
            // The figures extend leftwards from nX, so their left edge is nX minus the widest
            // line. With nX 190, a widest line of 120, a state text 90 wide and nLine 20, the left
            // edge 70 lies within 10 + 90 + 10 = 110, so the column starts at 30 instead of 10.
            int nY = nX - nWidest <= 10 + cMetrics.boundingRect(cState).width() + nLine / 2 ? 10 + nLine : 10;
            for (const QString &rLine : cLines)
                nY = drawTextBox(apPainter, nX, nY, nLine, rLine);
        }
    }
    // The last search's outlines belong to a lens the camera no longer shows while its images are lost.
    if (apTransform && !(mpController && mpController->isDeviceLost(tcQelController::eCameraDevice)))
        drawTargets(apPainter, *apTransform);
}

// Draws in image pixels under the given transform, and restores the painter at the end so that the
// caller's transform and pens survive. Each outline's centre is mapped from stage millimetres to
// pixels and its radii are scaled by pixelsPerMm, while edge points are in image pixels already.
void tcQelImageDecorator::drawTargets(QPainter *apPainter, const QTransform &arTransform)
{
    apPainter->save();
    apPainter->setTransform(arTransform);

    // The copy is all that is taken under the controller's lock; painting works on it alone.
    const QVector<tcQelController::tsDiameterFit> vFits =
        mpController ? mpController->getDiameterFits() : QVector<tcQelController::tsDiameterFit>();
    mvFitList = vFits;
    // Largest first, because the first outline drawn gets the red pen and the full axes. The
    // stable sort keeps outlines of equal diameter in arrival order, so their colours don't swap
    // between paints of the same search.
    std::stable_sort(mvFitList.begin(), mvFitList.end(),
                     [](const tcQelController::tsDiameterFit &a, const tcQelController::tsDiameterFit &b) {
                         return a.mcEllipse.getAveDiameter() > b.mcEllipse.getAveDiameter();
                     });
    DBGLINE(1) << "tcQelImageDecorator::drawTarget" << mvFitList.size() << "ellipses";

    const tcPlatformData *pPlatform = tcPlatformData::instance();
    const double nScale = arTransform.m11();
    // Dividing by the zoom keeps lines equally thick on screen: at scale 0.5 a width of 2 becomes
    // 4 image pixels, which shows as 2 again. A scale that isn't positive would make the division
    // unusable, so the plain width is taken.
    const double s = nScale > 0.0 ? mnLineWidth / nScale : mnLineWidth;
    // Point numbers are left out when the image is shown below half size.
    const bool bNumbers = nScale >= 0.5;
    // drawText puts the baseline at the point; a static text hangs from its top-left.
    const double nAscent = apPainter->fontMetrics().ascent();
    int n = 0;
    for (const tcQelController::tsDiameterFit &rFit : qAsConst(mvFitList)) {
        const tcEllipse &rEllipse = rFit.mcEllipse;
        // Skipped outlines don't advance n, so the red pen goes to the first outline that can be
        // drawn. Written as a negation, the test also rejects a NaN radius.
        if (!(rEllipse.getMajorRadius() > 0.0))
            continue;
        const auto pen = [](const QColor &arColor, double anWidth) {
            return QPen(QBrush(arColor), anWidth, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
        };
        const QPen cMain = pen(n == 0 ? QColor(Qt::red) : mcAuxColor, s);
        const QPen cMinor = pen(QColor(Qt::blue), s);
        const QPen cEdge = pen(QColor(255, 0, 255), s / 2.0);

        const QPointF cCentre = pPlatform->mapXyToPixel(rEllipse.getCenter());
        const double a = rEllipse.getMajorRadius() * pPlatform->pixelsPerMm();
        const double b = rEllipse.getMinorRadius() * pPlatform->pixelsPerMm();

        // Edge points are drawn before the painter is moved and turned for the ellipse, since
        // their pixels refer to the image origin.
        if (mpShowVertices->isChecked()) {
            apPainter->setPen(cEdge);
            apPainter->setBrush(Qt::NoBrush);
            for (int i = 0; i < rFit.mvEdges.size(); ++i) {
                const tcQelController::tsEdgePoint &rEdge = rFit.mvEdges.at(i);
                if (rEdge.mnIndex == -1)
                    continue;
                const QPointF &p = rEdge.mcPixel;
                if (mbVertexCircles) {
                    apPainter->drawEllipse(p, 3.0 * s, 3.0 * s);
                    apPainter->drawEllipse(p, 1.0, 1.0);
                } else {
                    apPainter->drawRect(QRectF(p.x() - 3.0 * s, p.y() - 3.0 * s, 6.0 * s, 6.0 * s));
                }
                if (bNumbers) {
                    // The label sits on the ray from the centre through the point, 2 % further
                    // out: a point 500 pixels away gets its number at 510.
                    QLineF cRay(cCentre, p);
                    cRay.setLength(cRay.length() * 1.02);
                    // The cache grows until it covers index i. Numbers are positions in the full
                    // edge list, so points left out of the fit leave gaps in the numbering shown.
                    while (mvNumbers.size() <= i)
                        mvNumbers.append(QStaticText(QString::number(mvNumbers.size())));
                    apPainter->drawStaticText(cRay.p2() - QPointF(0.0, nAscent), mvNumbers.at(i));
                }
            }
        }

        apPainter->save();
        apPainter->translate(cCentre);
        // QPainter turns clockwise for positive angles, so an angle of 30 becomes 330 and the
        // major axis tilts counterclockwise on screen. From here the ellipse's axes are the
        // painter's x and y.
        apPainter->rotate(360.0 - rEllipse.getAngle());
        apPainter->setPen(cMain);
        apPainter->setBrush(Qt::NoBrush);
        if (mpShowEllipse->isChecked())
            apPainter->drawEllipse(QPointF(0.0, 0.0), a, b);
        if (mpShowAxis->isChecked()) {
            // The largest outline gets its whole axes, the minor one in blue, with a gap of 6
            // pixels either side of the centre so the spot itself stays visible. The others get a
            // small cross whose arrow head marks the major axis direction.
            if (n == 0) {
                apPainter->drawLine(QPointF(-a, 0), QPointF(-6, 0));
                apPainter->drawLine(QPointF(6, 0), QPointF(a, 0));
                apPainter->setPen(cMinor);
                apPainter->drawLine(QPointF(0, -b), QPointF(0, -6));
                apPainter->drawLine(QPointF(0, 6), QPointF(0, b));
            } else {
                apPainter->drawLine(QPointF(-12, 0), QPointF(12, 0));
                apPainter->drawLine(QPointF(8, -4), QPointF(12, 0));
                apPainter->drawLine(QPointF(8, 4), QPointF(12, 0));
                apPainter->drawLine(QPointF(0, -12), QPointF(0, 12));
            }
        }
        apPainter->restore();
        ++n;
    }
    apPainter->restore();
}
