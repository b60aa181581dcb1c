// The engine's frames: taken (shared, not copied) only for a lens search, and shown by the image frame once the
// search has finished.

#include <QtTest>

#include "engine/tcCalcEngine.h"
#include "engine/tcQelController.h"
#include "engineFixtures.h"
#include "tnBoxAnswerer.h"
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
    // The search below runs while this thread waits: the machine's notice about its user groups comes first.
    QVERIFY(tnTest::takePlatformDataNotice());
    tcCalcEngine cEngine;
    tcImageFrame cFrame;
    cEngine.attachImageFrame(&cFrame);
    QImage cImage(64, 48, QImage::Format_Grayscale8);
    cImage.fill(77);
    // No lens type: no lens to find, nothing taken.
    QVERIFY(!cEngine.setImage(cImage));
    QVERIFY(cEngine.lastImage().isNull());
    // With one the frame is searched in the frame's own memory, and shown when the search ends.
    cEngine.setLensType(twoLayerLens());
    QVERIFY(cEngine.setImage(cImage));
    QCOMPARE(cEngine.lastImage().constBits(), cImage.constBits());
    QVERIFY(cFrame.getImage().isNull() || cFrame.getImage() != cImage);
    QTRY_COMPARE(cFrame.getImage().size(), cImage.size());
    QCOMPARE(cFrame.getImage().pixelColor(5, 5), cImage.pixelColor(5, 5));
}

QTEST_MAIN(tst_EngineImageFrame)
#include "tst_engineImageFrame.moc"
