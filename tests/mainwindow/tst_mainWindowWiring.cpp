// The real main window against the instrument simulator (gauge and camera): a camera frame reaches the live
// image and a gauge scan reaches the Graph and Data pages through the window's own wiring, and the About text
// describes the connected camera.
#include "mainwindow/tcMainWindow.h"

#include "core/tcSettings.h"
#include "core/tnSystem.h"
#include "plots/tcPlotWidget.h"
#include "plots/tcWidgetData.h"
#include "plots/tcWidgetGraph.h"
#include "tcSimThread.h"
#include "tnBoxAnswerer.h"
#include "vision/tcImageFrame.h"
#include "vision/tcMilApplication.h"

#include <QMessageBox>
#include <QTemporaryDir>
#include <QtTest>

class tst_mainWindowWiring : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void frameAndScanReachTheirViews();

private:
    QTemporaryDir mcDir;
    tcSimThread mcSim;
    QStringList mcBoxes;
};

void tst_mainWindowWiring::initTestCase()
{
    QVERIFY(mcDir.isValid());
    tnTest::collectMessageBoxes(mcBoxes);
    QString cError;
    QVERIFY2(mcSim.startInstrument({QStringLiteral("gauge"), QStringLiteral("camera")}, cError, mcDir.path()),
             qPrintable(cError));
    tcSettings::setApplicationSettingsPath(mcDir.filePath(QStringLiteral("qel.ini")));
    // An installation already configured by this version: no notice to acknowledge.
    tcSettings::getSettings()->setValue(QStringLiteral("configVersion"), tnSystem::versionString(false));
    tcMilApplication::installImaging();
}

void tst_mainWindowWiring::cleanupTestCase()
{
    tnTest::setMessageBoxAnswerer(nullptr);
    mcSim.stopInstrument();
}

void tst_mainWindowWiring::frameAndScanReachTheirViews()
{
    tcMainWindow cWindow(false);
    cWindow.init();
    cWindow.show();
    QVERIFY(QTest::qWaitForWindowExposed(&cWindow));

    // A frame of the simulated camera on the live image.
    QTRY_VERIFY_WITH_TIMEOUT(cWindow.imageFrame()->frameCount() >= 1, 20000);
    QVERIFY(!cWindow.imageFrame()->getImage().isNull());

    // A scan of the simulated gauge on the Graph page, and the engine's record of it on the Data page.
    QTRY_VERIFY_WITH_TIMEOUT(cWindow.zarScanCount() >= 1, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(cWindow.widgetGraph()->graph()->latestScan(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(cWindow.widgetData()->model()->filledRows() > 0, 20000);

    // The About text describes the connected camera.
    const QString cAbout = cWindow.aboutText();
    const int nCamera = cAbout.indexOf(QStringLiteral("<b>Camera</b><br>"));
    QVERIFY(nCamera >= 0);
    const QString cCameraCell = cAbout.mid(nCamera, cAbout.indexOf(QStringLiteral("</td>"), nCamera) - nCamera);
    QVERIFY2(cCameraCell.contains(QStringLiteral("Serial number")), qPrintable(cCameraCell));
    QVERIFY(!cCameraCell.contains(QLatin1Char('\n')));
    QVERIFY2(mcBoxes.isEmpty(), qPrintable(mcBoxes.join('\n')));
}

QTEST_MAIN(tst_mainWindowWiring)
#include "tst_mainWindowWiring.moc"
