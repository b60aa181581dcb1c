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

void tcSplashScreen::drawContents(QPainter *apPainter)
{
    QSplashScreen::drawContents(apPainter);
    // The painter as the base left it: its pen is the colour of the last progress message.
    apPainter->drawText(QPoint(10, height() - 9), mcText);
}
