/*
 * Gives overlays their shared base: a link to the frame they are drawn on, settings hooks that do
 * nothing unless overridden, and a helper that paints one line of text on a translucent box.
 */
#include "vision/tcImageDecorator.h"

#include <QAction>
#include <QFontMetrics>
#include <QPaintDevice>
#include <QPainter>

#include "vision/tcImageFrame.h"

tcImageDecorator::tcImageDecorator(QObject *apParent, const char *apSourceName, tcImageFrame *apFrame)
    : QObject(apParent), tcDebugSource(apSourceName), mpFrame(apFrame)
{
}

tcImageDecorator::~tcImageDecorator()
{
    // The QPointer reads null once the frame is gone, so either object may be destroyed first.
    if (mpFrame)
        mpFrame->removeDecorator(this);
    qDeleteAll(mcActions);
    mcActions.clear();
}

void tcImageDecorator::prepareSaveSettings(tpSettings)
{
}

void tcImageDecorator::loadSettings(tpSettings)
{
}

void tcImageDecorator::saveSettings(tpSettings)
{
}

int tcImageDecorator::drawTextBox(QPainter *apPainter, int anX, int anY, int anMinHeight, const QString &arText)
{
    // The bounding rectangle lies around the text's baseline origin, so only its size counts until
    // it is moved below.
    QRect cBox = apPainter->fontMetrics().boundingRect(arText);
    cBox.setHeight(qMax(cBox.height(), anMinHeight));
    int nFlags = Qt::AlignVCenter;
    if (anX < apPainter->device()->width() / 2) {
        cBox.moveTopLeft(QPoint(anX, anY));
        nFlags |= Qt::AlignLeft;
    } else {
        cBox.moveTopRight(QPoint(anX, anY));
        nFlags |= Qt::AlignRight;
    }
    apPainter->fillRect(cBox, QColor(0, 0, 0, 140));
    apPainter->drawText(cBox, nFlags, arText);
    return anY + anMinHeight;
}

tcImageFrame *tcImageDecorator::frame() const
{
    return mpFrame;
}
