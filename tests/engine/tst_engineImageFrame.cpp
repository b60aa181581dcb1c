// The engine's frames: the last frame is kept, and the image frame shows it when a lens search has finished.

#include <QtTest>

#include "engine/tcCalcEngine.h"
#include "engine/tcQelController.h"
#include "engineFixtures.h"
#include "vision/tcImageFrame.h"

class tst_EngineImageFrame : public QObject
{
    Q_OBJECT

private slots:
    void showsTheSearchedFrame();
};

void tst_EngineImageFrame::showsTheSearchedFrame()
{
    tcSettings::setApplicationSettingsPath(settingsPath());
    writeSettings({});
    tcCalcEngine cEngine;
    tcImageFrame cFrame;
    cEngine.attachImageFrame(&cFrame);
    QImage cImage(64, 48, QImage::Format_Grayscale8);
    cImage.fill(77);
    // No lens type: the frame is kept but not searched.
    QVERIFY(!cEngine.setImage(cImage));
    QCOMPARE(cEngine.lastImage(), cImage);
    QVERIFY(cFrame.getImage().isNull() || cFrame.getImage() != cImage);
    cEngine.lensController()->beginDetection();
    cEngine.lensController()->finishDetection();
    QTRY_COMPARE(cFrame.getImage().size(), cImage.size());
    QCOMPARE(cFrame.getImage().pixelColor(5, 5), cImage.pixelColor(5, 5));
}

QTEST_MAIN(tst_EngineImageFrame)
#include "tst_engineImageFrame.moc"
