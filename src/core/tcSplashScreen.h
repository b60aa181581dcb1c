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

public slots:
    // A progress message, shortened in the middle ("...") when it is wider than the picture.
    void showStatus(const QString &arMessage, int anAlignment = Qt::AlignLeft, const QColor &arColor = Qt::black);

protected:
    void drawContents(QPainter *apPainter) override;

private:
    QString mcText;
};
