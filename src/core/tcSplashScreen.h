#pragma once

#include <QSplashScreen>

// Start-up splash: the picture, the progress messages of the main window, and a fixed text (the version) in the
// lower-left corner.
class tcSplashScreen : public QSplashScreen
{
    Q_OBJECT
public:
    tcSplashScreen(const QString &arText, const QPixmap &arPixmap, Qt::WindowFlags aeFlags = Qt::WindowFlags());

    const QString &text() const { return mcText; }

    // "%1 version %2": application name and long version.
    static QString versionText(const QString &arAppName, const QString &arVersion);

protected:
    void drawContents(QPainter *apPainter) override;

private:
    QString mcText;
};
