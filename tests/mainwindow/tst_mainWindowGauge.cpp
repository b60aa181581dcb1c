// The main window's gauge handling against the in-process gauge: settings, connection and the
// one-second retry, the first start, errors on the indicator, lasers, and the recording and playback modes.
#include "engine/tcCalcEngine.h"
#include "mainwindow/tcMainWindow.h"

#include "core/tcPlatformData.h"
#include "core/tcSettings.h"
#include "devices/tcIndicator.h"
#include "devices/tcZARInterface.h"
#include "platform/gauge/tcBristolInProcess.h"
#include "tcFakeGroupDatabase.h"
#include "../devices/zarfile.h"

#include <QApplication>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class tst_mainWindowGauge : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void connectsStartsOnceAndRetries();
    void errorsLatchTheIndicator();
    void disabledGauge();
    void notConfigured_data();
    void notConfigured();
    void lasers();
    void recordingAndPlaybackModes();

private:
    void writeZarSettings(bool abEnabled, const QString &arAddress);

    QTemporaryDir mcDir;
    std::shared_ptr<tnBristol::tcInProcessGauge> mpGauge;
};

void tst_mainWindowGauge::initTestCase()
{
    QVERIFY(mcDir.isValid());
    tcSettings::setApplicationSettingsPath(mcDir.filePath("qel.ini"));
    {
        QSettings lcIni(mcDir.filePath("qel.ini"), QSettings::IniFormat);
        lcIni.setValue("Application/applicationGroup", "lensops");
        lcIni.setValue("Application/expertGroup", "lensops");
    }
    tsFakeGroups lcGroups;
    lcGroups.mcMemberGroups = QStringList{"lensops"};
    lcGroups.mcAllGroups = QStringList{"users", "lensops"};
    tcFakeGroupDatabase::install(lcGroups);
    // The one gauge interface of the process is made with the first window, on this gauge.
    mpGauge = std::make_shared<tnBristol::tcInProcessGauge>();
    tnBristol::setInstanceFactory(mpGauge->factory());
}

void tst_mainWindowGauge::init()
{
    mpGauge->clearCalls();
}

void tst_mainWindowGauge::writeZarSettings(bool abEnabled, const QString &arAddress)
{
    tpSettings lpSettings = tcSettings::getSettings();
    lpSettings->setValue("zar/enabled", abEnabled);
    lpSettings->setValue("zar/address", arAddress);
    lpSettings->setValue("zar/port", 50000);
    lpSettings->setValue("zar/channel", 3);
    lpSettings->setValue("zar/gain", 22.0);
    lpSettings->setValue("zar/laserOn", true);
}

void tst_mainWindowGauge::connectsStartsOnceAndRetries()
{
    writeZarSettings(true, "10.0.0.2");
    tcMainWindow lcWindow(false);
    tcIndicator *lpIndicator = lcWindow.zarIndicator();
    QVERIFY(lpIndicator);
    lcWindow.init();
    QCOMPARE(lpIndicator->toolTip(), QString("Connecting to ZAR... 10.0.0.2:50000 [ch 3]"));
    QTRY_COMPARE_WITH_TIMEOUT(lpIndicator->status(), tcIndicator::Connected, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(mpGauge->count("start 4 2"), 1, 10000);
    QCOMPARE(mpGauge->count("chGain 2 3 2"), 1);
    QCOMPARE(mpGauge->count("gain 3"), 1);
    QTRY_COMPARE_WITH_TIMEOUT(lcWindow.statusBar()->currentMessage(), QString("Starting ZAR"), 10000);

    // Scans reach the window.
    mpGauge->sendScan(makeScan(5, 2, true));
    QTRY_COMPARE_WITH_TIMEOUT(lcWindow.zarScanCount(), qint64(1), 10000);
    QCOMPARE(lcWindow.lastZarData()->scan_index, quint16(5));
    // ... and the engine, set to measure the configured channel (3, zero-based 2).
    QSignalSpy lcRecords(lcWindow.calcEngine(), &tcCalcEngine::newMeasurement);
    QCOMPARE(lcWindow.calcEngine()->gaugeChannel(), quint16(2));
    mpGauge->sendScan(makeScan(7, 2, true));
    QTRY_COMPARE_WITH_TIMEOUT(lcWindow.zarScanCount(), qint64(2), 10000);
    QCOMPARE(lcRecords.size(), 1);
    QCOMPARE(lcRecords.first().first().value<tpMeasurement>()->mpDataZar->scan_index, quint16(7));
    QCOMPARE(lcWindow.calcEngine()->sequenceCounter(), 2);

    // A lost connection is retried by the one-second timer; the stream is not started a second time.
    mpGauge->sendDisconnected();
    QTRY_COMPARE_WITH_TIMEOUT(lpIndicator->status() == tcIndicator::Connected, false, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(mpGauge->count("open"), 2, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(lpIndicator->status(), tcIndicator::Connected, 10000);
    QTest::qWait(50);
    QCOMPARE(mpGauge->count("start 4 2"), 1);
    // Connected to the configured address and port: the timer leaves it alone.
    QTest::qWait(1500);
    QCOMPARE(mpGauge->count("open"), 2);
}

void tst_mainWindowGauge::errorsLatchTheIndicator()
{
    writeZarSettings(true, "10.0.0.2");
    tcMainWindow lcWindow(false);
    lcWindow.init();
    tcIndicator *lpIndicator = lcWindow.zarIndicator();
    QVERIFY(!lpIndicator->hasError());
    mpGauge->sendError("gauge says no");
    QTRY_VERIFY_WITH_TIMEOUT(lpIndicator->hasError(), 10000);
    QCOMPARE(lcWindow.statusBar()->currentMessage(), QString("gauge says no"));
    // A new connection clears the latch.
    mpGauge->sendConnected();
    QTRY_VERIFY_WITH_TIMEOUT(!lpIndicator->hasError(), 10000);
}

void tst_mainWindowGauge::disabledGauge()
{
    writeZarSettings(false, "10.0.0.2");
    tcMainWindow lcWindow(false);
    // Later devices of the initialisation show their own messages after the gauge's.
    QSignalSpy lcShown(lcWindow.statusBar(), &QStatusBar::messageChanged);
    lcWindow.init();
    tcIndicator *lpIndicator = lcWindow.zarIndicator();
    QVERIFY(!tcZARInterface::instance()->isEnabled());
    QVERIFY(!lpIndicator->isDeviceEnabled());
    QCOMPARE(lpIndicator->toolTip(), QString("ZAR disabled"));
    bool lbShown = false;
    for (const QList<QVariant> &lcArgs : lcShown)
        lbShown = lbShown || lcArgs.at(0).toString() == QLatin1String("ZAR disabled");
    QVERIFY(lbShown);
    // Errors of a disabled gauge do not latch.
    mpGauge->sendError("late error");
    QTRY_COMPARE_WITH_TIMEOUT(lcWindow.statusBar()->currentMessage(), QString("late error"), 10000);
    QVERIFY(!lpIndicator->hasError());
}

void tst_mainWindowGauge::notConfigured_data()
{
    QTest::addColumn<QString>("address");
    QTest::newRow("empty") << "";
    QTest::newRow("any") << "0.0.0.0";
}

void tst_mainWindowGauge::notConfigured()
{
    QFETCH(QString, address);
    writeZarSettings(true, address);
    mpGauge->sendDisconnected();
    mpGauge->clearCalls();
    tcMainWindow lcWindow(false);
    lcWindow.init();
    QCOMPARE(lcWindow.zarIndicator()->toolTip(), QString("ZAR not configured..."));
    QTest::qWait(1200);
    QCOMPARE(mpGauge->count("open"), 0);
}

void tst_mainWindowGauge::lasers()
{
    writeZarSettings(true, "10.0.0.2");
    tcMainWindow lcWindow(false);
    lcWindow.init();
    QTRY_VERIFY_WITH_TIMEOUT(tcZARInterface::instance()->isUnitInfoValid(), 10000);
    mpGauge->clearCalls();
    lcWindow.EnableAlignment(true);
    QCOMPARE(mpGauge->calls(), QStringList({"tracer 1"}));
    QCOMPARE(lcWindow.statusBar()->currentMessage(), QString("Turning ZAR alignment laser on"));
    lcWindow.EnableSLED(false);
    QCOMPARE(mpGauge->calls().last(), QString("start 0 2"));
    QCOMPARE(lcWindow.statusBar()->currentMessage(), QString("Stopping ZAR"));
    lcWindow.EnableSLED(true);
    QCOMPARE(mpGauge->calls().last(), QString("start 4 2"));
}

void tst_mainWindowGauge::recordingAndPlaybackModes()
{
    writeZarSettings(true, "10.0.0.2");
    tcMainWindow lcWindow(false);
    lcWindow.init();
    tcZARInterface *lpZar = tcZARInterface::instance();
    QTRY_VERIFY_WITH_TIMEOUT(lpZar->isUnitInfoValid(), 10000);

    const QString lcRecording = mcDir.filePath("modes.zar");
    lcWindow.setZARRecPlaybackMode(tnSystem::eZARRecord, lcRecording);
    QVERIFY(lpZar->isRecording());
    lcWindow.setZARRecPlaybackMode(tnSystem::eZARNormal, QString());
    QVERIFY(!lpZar->isRecording());

    QByteArray lcData;
    for (int n = 1; n <= 3; ++n)
        lcData += zarEntry(makeScan(quint16(n), 0, true));
    QVERIFY(writeFile(lcRecording, lcData));
    lcWindow.slot_loopPlayback(false);
    QVERIFY(!lpZar->loopPlayback());
    lcWindow.slot_fastPlayback(true);
    QCOMPARE(lpZar->playbackInterval(), 10);
    QTRY_COMPARE_WITH_TIMEOUT(lcWindow.statusBar()->currentMessage(), QString("ZAR PLAYBACK 5x"), 10000);
    const qint64 lnBefore = lcWindow.zarScanCount();
    lcWindow.setZARRecPlaybackMode(tnSystem::eZARPlayback, lcRecording);
    QVERIFY(lpZar->isPlaybackRunning());
    QTRY_VERIFY_WITH_TIMEOUT(!lpZar->isPlaybackOpen(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(lcWindow.zarScanCount(), lnBefore + 3, 10000);
    QVERIFY(lcWindow.lastZarData()->status & tsDataZar::cnStatusPlayback);
    lcWindow.slot_loopPlayback(true);
    QVERIFY(lpZar->loopPlayback());
    lcWindow.slot_fastPlayback(false);
    QCOMPARE(lpZar->playbackInterval(), 50);
}

QTEST_MAIN(tst_mainWindowGauge)
#include "tst_mainWindowGauge.moc"
