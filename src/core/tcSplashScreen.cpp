#include "core/tcSplashScreen.h"

#include <QPainter>

tcSplashScreen::tcSplashScreen(const QString &arText, const QPixmap &arPixmap, Qt::WindowFlags aeFlags)
    : QSplashScreen(arPixmap, aeFlags), mcText(arText)
{
    QPalette cPalette = palette();
    cPalette.setColor(QPalette::All, QPalette::WindowText, Qt::white);
    setPalette(cPalette);
}

QString tcSplashScreen::versionText(const QString &arAppName, const QString &arVersion)
{
    return QStringLiteral("%1 version %2").arg(arAppName, arVersion);
}

void tcSplashScreen::showStatus(const QString &arMessage, int anAlignment, const QColor &arColor)
{
    // The base draws the message inside a 5-pixel margin and cuts what does not fit.
    const int nWidth = width() - 10;
    QStringList cLines = arMessage.split(QLatin1Char('\n'));
    for (QString &rLine : cLines)
        rLine = fontMetrics().elidedText(rLine, Qt::ElideMiddle, nWidth);
    showMessage(cLines.join(QLatin1Char('\n')), anAlignment, arColor);
}

void tcSplashScreen::drawContents(QPainter *apPainter)
{
    QSplashScreen::drawContents(apPainter);
    // The painter as the base left it: its pen is the colour of the last progress message.
    apPainter->drawText(QPoint(10, height() - 9), mcText);
}
