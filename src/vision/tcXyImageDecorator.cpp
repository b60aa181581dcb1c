/*
 * Paints the stage's present position onto the camera image as a red cross with its coordinates,
 * plus optional ticks. Each paint reads the position afresh, maps it from stage to image pixels
 * and then through the view transform, so nothing is cached between paints. Two flags and a tick
 * length decide what appears; they are loaded from the settings and written back whenever the menu
 * action changes state.
 */
#include "vision/tcXyImageDecorator.h"

#include <QAction>
#include <QPainter>
#include <QTransform>

#include "core/tcPlatformData.h"
#include "core/tnSystem.h"
#include "stage/tcXYCtrlInterface.h"

namespace
{
constexpr double cnArm = 50.0;     // cross arm length, widget pixels
constexpr int cnTickPitch = 100;   // widget pixels between ticks
} // namespace

tcXyImageDecorator::tcXyImageDecorator(tcXYCtrlInterface *apStage, tcImageFrame *apFrame)
    : tcImageDecorator(nullptr, "tcXyImageDecorator", apFrame), mpStage(apStage)
{
    auto *pAction = new QAction(tr("Show Beam Indicator"), this);
    pAction->setCheckable(true);
    setMenuAction(pAction);
    // toggled fires for a setChecked() that changes the state as well as for a click, so
    // loadSettings() can also end up here and write all three values.
    connect(pAction, &QAction::toggled, this, [this](bool abChecked) {
        mbShowTarget = abChecked;
        saveSettings(tcSettings::getSettings());
    });
}

tcXyImageDecorator::~tcXyImageDecorator() = default;

void tcXyImageDecorator::decorate(QPainter *apPainter, QImage *, const QRect &, QTransform *apTransform)
{
    drawTarget(apPainter, apTransform);
}

void tcXyImageDecorator::drawTarget(QPainter *apPainter, QTransform *apTransform)
{
    if (!mpStage)
        return;
    const QPointF cXY = mpStage->position();
    const QPointF cPixel = tcPlatformData::instance()->mapXyToPixel(cXY);
    // Everything after this mapping is in widget pixels, so the cross keeps its size at any zoom.
    const QPointF cW = apTransform->map(cPixel);
    apPainter->setPen(Qt::red);
    DBGLINE(2) << "xy_pos=" << cXY << "pix_pos=" << cPixel << "w_pos=" << cW;
    if (mbShowTarget) {
        // The arms stop 2 pixels before and start 3 after the centre, leaving the spot itself
        // visible.
        apPainter->drawLine(QPointF(cW.x() - cnArm, cW.y()), QPointF(cW.x() - 2, cW.y()));
        apPainter->drawLine(QPointF(cW.x() + 3, cW.y()), QPointF(cW.x() + cnArm, cW.y()));
        apPainter->drawLine(QPointF(cW.x(), cW.y() - cnArm), QPointF(cW.x(), cW.y() - 2));
        apPainter->drawLine(QPointF(cW.x(), cW.y() + 3), QPointF(cW.x(), cW.y() + cnArm));
        apPainter->drawText(QPointF(cW.x() + 25, cW.y() - 25), tnSystem::pointFToString(cXY, 3));
    }
    // Ticks depend on their own flag alone and appear even with the cross switched off.
    if (mbShowTicks)
        drawTicks(apPainter, cW, mrTickLength);
}

void tcXyImageDecorator::drawTicks(QPainter *apPainter, const QPointF &arCentre, double arTickLength)
{
    apPainter->setPen(Qt::red);
    const QRect cWindow = apPainter->window();
    const double rRight = cWindow.width() - arCentre.x();
    const double rBelow = cWindow.height() - arCentre.y();
    const double rX = arCentre.x();
    const double rY = arCentre.y();
    // Offsets run to the right edge and are mirrored left: with a window 1000 wide and the centre
    // at 300, d goes from 0 to 600. arTickLength is half a tick, so 3 draws 6 pixels.
    for (int d = 0; rRight > 0 && d < rRight; d += cnTickPitch) {
        apPainter->drawLine(QPointF(rX + d, rY - arTickLength), QPointF(rX + d, rY + arTickLength));
        apPainter->drawLine(QPointF(rX - d, rY - arTickLength), QPointF(rX - d, rY + arTickLength));
    }
    for (int d = 0; rBelow > 0 && d < rBelow; d += cnTickPitch) {
        apPainter->drawLine(QPointF(rX - arTickLength, rY + d), QPointF(rX + arTickLength, rY + d));
        apPainter->drawLine(QPointF(rX - arTickLength, rY - d), QPointF(rX + arTickLength, rY - d));
    }
}

void tcXyImageDecorator::loadSettings(tpSettings apSettings)
{
    if (!apSettings)
        apSettings = tcSettings::getSettings();
    mbShowTarget = apSettings->value(QStringLiteral("showTarget")).toBool();
    mbShowTicks = apSettings->value(QStringLiteral("showTicks")).toBool();
    bool bOk = false;
    const double rLength = apSettings->value(QStringLiteral("tickLength")).toDouble(&bOk);
    // A length that does not read, or an absurd one, keeps the default.
    mrTickLength = (bOk && rLength >= 0.0 && rLength <= 1000.0) ? rLength : 3.0;
    // Must stay last: a changed check state saves at once, and members not yet read would
    // overwrite their stored values.
    menuAction()->setChecked(mbShowTarget);
}

void tcXyImageDecorator::saveSettings(tpSettings apSettings)
{
    if (!apSettings)
        apSettings = tcSettings::getSettings();
    apSettings->setValue(QStringLiteral("showTarget"), mbShowTarget);
    apSettings->setValue(QStringLiteral("showTicks"), mbShowTicks);
    apSettings->setValue(QStringLiteral("tickLength"), mrTickLength);
}
