// The main window's gauge handling against the in-process gauge: settings, connection and the
// one-second retry, the first start, errors on the indicator, lasers, and the recording and playback modes.
#include "engine/tcCalcEngine.h"
#include "mainwindow/tcMainWindow.h"

#include "core/tcPlatformData.h"
#include "core/tcSettings.h"
#include "devices/tcIndicator.h"
#include "devices/tcZARInterface.h"
#include "plots/tcPlotWidget.h"
#include "plots/tcWidgetData.h"
#include "plots/tcWidgetGraph.h"
#include "platform/gauge/tcBristolInProcess.h"
#include "tnGaugeWindow.h"
#include "tcMessageCapture.h"
#include "tests/devices/zarfile.h"

#include <QApplication>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QMessageBox>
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
    void failedModeShowsNoOverlay_data();
    void failedModeShowsNoOverlay();
    void silentStreamReportedOnceAndReconnected();
    void connectionCountsOnceTheGaugeAnswers_data();
    void connectionCountsOnceTheGaugeAnswers();

private:
    void writeZarSettings(bool abEnabled, const QString &arAddress);

    QTemporaryDir mcDir;
    std::shared_ptr<tnBristol::tcInProcessGauge> mpGauge;
};

void tst_mainWindowGauge::initTestCase()
{
    mpGauge = tnGaugeWindow::setUp(mcDir);
    QVERIFY(mpGauge);
}

void tst_mainWindowGauge::init()
{
    mpGauge->clearCalls();
}

void tst_mainWindowGauge::writeZarSettings(bool abEnabled, const QString &arAddress)
{
    tpSettings pSettings = tcSettings::getSettings();
    pSettings->setValue("zar/enabled", abEnabled);
    pSettings->setValue("zar/address", arAddress);
    pSettings->setValue("zar/port", 50000);
    pSettings->setValue("zar/channel", 3);
    pSettings->setValue("zar/gain", 22.0);
    pSettings->setValue("zar/laserOn", true);
}

void tst_mainWindowGauge::connectsStartsOnceAndRetries()
{
    writeZarSettings(true, "10.0.0.2");
    tcMainWindow cWindow(false);
    tcIndicator *pIndicator = cWindow.zarIndicator();
    QVERIFY(pIndicator);
    cWindow.init();
    QCOMPARE(pIndicator->toolTip(), QString("Connecting to ZAR... 10.0.0.2:50000 [ch 3]"));
    // Marked until the connection is reported (queued, so not before this thread handles it).
    QVERIFY(pIndicator->hasError());
    QTRY_COMPARE_WITH_TIMEOUT(pIndicator->status(), tcIndicator::Connected, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!pIndicator->hasError(), 10000);
    QVERIFY(cWindow.tabWidget()->isEnabled());
    QVERIFY(pIndicator->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(mpGauge->count("start 4 2"), 1, 10000);
    QCOMPARE(mpGauge->count("chGain 2 3 2"), 1);
    QCOMPARE(mpGauge->count("gain 3"), 1);
    QTRY_COMPARE_WITH_TIMEOUT(cWindow.statusBar()->currentMessage(), QString("Starting ZAR"), 10000);
    // A gauge that streams normally is no alarm: its badge is green, not red.
    const auto pixelsOf = [pIndicator](auto afTest) {
        const QImage cImage = pIndicator->grab().toImage();
        int nCount = 0;
        for (int y = 0; y < cImage.height(); ++y)
            for (int x = 0; x < cImage.width(); ++x)
                nCount += afTest(cImage.pixelColor(x, y)) ? 1 : 0;
        return nCount;
    };
    const auto isRed = [](const QColor &c) { return c.red() > 150 && c.green() < 100 && c.blue() < 100; };
    const auto isGreen = [](const QColor &c) { return c.green() > c.red() + 40 && c.green() > c.blue() + 40; };
    QTRY_VERIFY_WITH_TIMEOUT(pixelsOf(isGreen) > 50, 10000);
    QCOMPARE(pixelsOf(isRed), 0);

    // Scans reach the window.
    mpGauge->sendScan(makeScan(5, 2, true));
    QTRY_COMPARE_WITH_TIMEOUT(cWindow.zarScanCount(), qint64(1), 10000);
    QCOMPARE(cWindow.lastZarData()->scan_index, quint16(5));
    // The Graph page gets it by its own queued connection; the Data page shows the peaks of the engine's
    // records (positions 0.6, 0.8 and 1.0 mm).
    QTRY_VERIFY_WITH_TIMEOUT(cWindow.widgetGraph()->graph()->latestScan(), 10000);
    QCOMPARE(cWindow.widgetGraph()->graph()->latestScan()->scan_index, quint16(5));
    QVERIFY(cWindow.tabPages().contains(cWindow.widgetGraph()));
    // ... and the engine, set to measure the configured channel (3, zero-based 2).
    QSignalSpy cRecords(cWindow.calcEngine(), &tcCalcEngine::newMeasurement);
    QCOMPARE(cWindow.calcEngine()->gaugeChannel(), quint16(2));
    mpGauge->sendScan(makeScan(7, 2, true));
    QTRY_COMPARE_WITH_TIMEOUT(cWindow.zarScanCount(), qint64(2), 10000);
    QCOMPARE(cRecords.size(), 1);
    QCOMPARE(cRecords.first().first().value<tpMeasurement>()->mpDataZar->scan_index, quint16(7));
    QCOMPARE(cWindow.calcEngine()->sequenceCounter(), 2);
    const tcModelData *pPeaks = cWindow.widgetData()->model();
    QCOMPARE(pPeaks->filledRows(), 3);
    QCOMPARE(pPeaks->data(pPeaks->index(2, 1)).toString(), QString("1.000"));
    QCOMPARE(pPeaks->data(pPeaks->index(2, 3)).toString(), QString("0.200"));

    // A lost connection is retried by the one-second timer, and the stream that was on starts again with the
    // new connection. Meanwhile the tabs, which work on its scans, and its indicator are disabled.
    mpGauge->sendDisconnected();
    QTRY_COMPARE_WITH_TIMEOUT(pIndicator->status() == tcIndicator::Connected, false, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!cWindow.tabWidget()->isEnabled(), 10000);
    QVERIFY(!pIndicator->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(mpGauge->count("open"), 2, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(pIndicator->status(), tcIndicator::Connected, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(cWindow.tabWidget()->isEnabled(), 10000);
    QVERIFY(pIndicator->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(mpGauge->count("start 4 2"), 2, 10000);
    // Connected to the configured address and port: two more ticks of the timer leave it alone.
    int nTicks = 0;
    cWindow.setHousekeepingObserver([&nTicks](const char *apDuty) { nTicks += qstrcmp(apDuty, "gauge") == 0; });
    QTRY_VERIFY_WITH_TIMEOUT(nTicks >= 2, 20000);
    cWindow.setHousekeepingObserver(nullptr);
    QCOMPARE(mpGauge->count("start 4 2"), 2);
    QCOMPARE(mpGauge->count("open"), 2);
}

void tst_mainWindowGauge::errorsLatchTheIndicator()
{
    writeZarSettings(true, "10.0.0.2");
    tcMainWindow cWindow(false);
    cWindow.init();
    tcIndicator *pIndicator = cWindow.zarIndicator();
    QVERIFY(!pIndicator->hasError());
    mpGauge->sendError("gauge says no");
    QTRY_VERIFY_WITH_TIMEOUT(pIndicator->hasError(), 10000);
    QCOMPARE(cWindow.statusBar()->currentMessage(), QString("gauge says no"));
    // A new connection clears the latch.
    mpGauge->sendConnected();
    QTRY_VERIFY_WITH_TIMEOUT(!pIndicator->hasError(), 10000);
}

void tst_mainWindowGauge::disabledGauge()
{
    writeZarSettings(false, "10.0.0.2");
    tcMainWindow cWindow(false);
    // During the initialisation messages go to the splash screen; later devices show theirs after the gauge's.
    QSignalSpy cShown(&cWindow, &tcMainWindow::splashMessage);
    cWindow.init();
    tcIndicator *pIndicator = cWindow.zarIndicator();
    QVERIFY(!tcZARInterface::instance()->isEnabled());
    QVERIFY(!pIndicator->isDeviceEnabled());
    QCOMPARE(pIndicator->toolTip(), QString("ZAR disabled"));
    bool bShown = false;
    for (const QList<QVariant> &cArgs : cShown)
        bShown = bShown || cArgs.at(0).toString() == QLatin1String("ZAR disabled");
    QVERIFY(bShown);
    // Errors of a disabled gauge do not latch.
    mpGauge->sendError("late error");
    QTRY_COMPARE_WITH_TIMEOUT(cWindow.statusBar()->currentMessage(), QString("late error"), 10000);
    QVERIFY(!pIndicator->hasError());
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
    tcMainWindow cWindow(false);
    QSignalSpy cSplash(&cWindow, &tcMainWindow::splashMessage);
    cWindow.init();
    QCOMPARE(cWindow.zarIndicator()->toolTip(), QString("ZAR not configured..."));
    QVERIFY(cWindow.zarIndicator()->isDeviceEnabled());
    bool bOnSplash = false;
    for (const QList<QVariant> &cArgs : cSplash)
        bOnSplash = bOnSplash || cArgs.at(0).toString() == QLatin1String("ZAR not configured...");
    QVERIFY(bOnSplash);
    // The one-second retry says it again, now in the status bar, and still opens nothing.
    QTRY_COMPARE_WITH_TIMEOUT(cWindow.statusBar()->currentMessage(), QString("ZAR not configured..."), 10000);
    QCOMPARE(mpGauge->count("open"), 0);
}

void tst_mainWindowGauge::lasers()
{
    writeZarSettings(true, "10.0.0.2");
    tcMainWindow cWindow(false);
    cWindow.init();
    QTRY_VERIFY_WITH_TIMEOUT(tcZARInterface::instance()->isUnitInfoValid(), 10000);
    mpGauge->clearCalls();
    cWindow.EnableAlignment(true);
    QCOMPARE(mpGauge->calls(), QStringList({"tracer 1"}));
    QCOMPARE(cWindow.statusBar()->currentMessage(), QString("Turning ZAR alignment laser on"));
    cWindow.EnableSLED(false);
    QCOMPARE(mpGauge->calls().last(), QString("start 0 2"));
    QCOMPARE(cWindow.statusBar()->currentMessage(), QString("Stopping ZAR"));
    cWindow.EnableSLED(true);
    QCOMPARE(mpGauge->calls().last(), QString("start 4 2"));
}

void tst_mainWindowGauge::recordingAndPlaybackModes()
{
    writeZarSettings(true, "10.0.0.2");
    tcMainWindow cWindow(false);
    cWindow.init();
    tcZARInterface *pZar = tcZARInterface::instance();
    QTRY_VERIFY_WITH_TIMEOUT(pZar->isUnitInfoValid(), 10000);

    const QString cRecording = mcDir.filePath("modes.zar");
    cWindow.setZARRecPlaybackMode(tnSystem::eZARRecord, cRecording);
    QVERIFY(pZar->isRecording());
    cWindow.setZARRecPlaybackMode(tnSystem::eZARNormal, QString());
    QVERIFY(!pZar->isRecording());

    QByteArray cData;
    for (int n = 1; n <= 3; ++n)
        cData += zarEntry(makeScan(quint16(n), 0, true));
    QVERIFY(writeFile(cRecording, cData));
    cWindow.slot_loopPlayback(false);
    QVERIFY(!pZar->loopPlayback());
    cWindow.slot_fastPlayback(true);
    QCOMPARE(pZar->playbackInterval(), 10);
    QTRY_COMPARE_WITH_TIMEOUT(cWindow.statusBar()->currentMessage(), QString("ZAR PLAYBACK 5x"), 10000);
    const qint64 nBefore = cWindow.zarScanCount();
    cWindow.setZARRecPlaybackMode(tnSystem::eZARPlayback, cRecording);
    QVERIFY(pZar->isPlaybackRunning());
    QTRY_VERIFY_WITH_TIMEOUT(!pZar->isPlaybackOpen(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(cWindow.zarScanCount(), nBefore + 3, 10000);
    QVERIFY(cWindow.lastZarData()->status & tsDataZar::cnStatusPlayback);
    cWindow.slot_loopPlayback(true);
    QVERIFY(pZar->loopPlayback());
    cWindow.slot_fastPlayback(false);
    QCOMPARE(pZar->playbackInterval(), 50);
}

void tst_mainWindowGauge::failedModeShowsNoOverlay_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("error");
    QTest::newRow("record into a missing folder")
        << int(tnSystem::eZARRecord) << "missing/rec.zar" << "tcZARInterface::setRecordFile : ";
    QTest::newRow("play a missing file")
        << int(tnSystem::eZARPlayback) << "missing.zar" << "tcZARInterface::setPlaybackFile : ";
}

void tst_mainWindowGauge::failedModeShowsNoOverlay()
{
    QFETCH(int, mode);
    QFETCH(QString, file);
    QFETCH(QString, error);
    writeZarSettings(true, "10.0.0.2");
    tcMainWindow lcWindow(false);
    lcWindow.init();
    tcZARInterface *lpZar = tcZARInterface::instance();
    QTRY_VERIFY_WITH_TIMEOUT(lpZar->isUnitInfoValid(), 10000);
    tcIndicator *lpIndicator = lcWindow.zarIndicator();
    // No event runs between here and the check: only the mode request can start anything.
    mpGauge->clearCalls();

    const QString lcPath = mcDir.filePath(file);
    lcWindow.setZARRecPlaybackMode(tnSystem::teZARMode(mode), lcPath);
    QVERIFY(!lpIndicator->hasOverlay());
    QVERIFY(!lpZar->isRecording());
    QVERIFY(!lpZar->isPlaybackOpen());
    QVERIFY(!lpZar->isPlaybackRunning());
    // Nothing is started: no live scans arrive under a mode that is not on.
    QCOMPARE(mpGauge->count("start"), 0);
    QTRY_VERIFY_WITH_TIMEOUT(lcWindow.statusBar()->currentMessage().startsWith(error + lcPath), 10000);
    QVERIFY(lpIndicator->hasError());
    lcWindow.setZARRecPlaybackMode(tnSystem::eZARNormal, QString());
}

void tst_mainWindowGauge::silentStreamReportedOnceAndReconnected()
{
    writeZarSettings(true, "10.0.0.2");
    tcMainWindow lcWindow(false);
    tcMessageCapture lcLog;
    lcWindow.init();
    tcZARInterface *lpZar = tcZARInterface::instance();
    tcIndicator *lpIndicator = lcWindow.zarIndicator();
    QTRY_VERIFY_WITH_TIMEOUT(lpZar->isConnected(), 10000);
    lcWindow.startZAR(true);
    QVERIFY(lpZar->isChannelEnabled());
    mpGauge->sendScan(makeScan(1, 2, true));
    QTRY_VERIFY_WITH_TIMEOUT(lcWindow.zarScanCount() >= 1, 10000);
    const int lnOpens = mpGauge->count("open");
    const int lnStarts = mpGauge->count("start 4 2");

    // No scan for longer than the limit while the stream should run: reported, then reconnected and
    // the stream asked for again, as often as it stays silent; the report comes once.
    lpZar->setStreamSilenceLimit(300);
    QTRY_COMPARE_WITH_TIMEOUT(lpIndicator->status(), tcIndicator::Error, 10000);
    QVERIFY(lpIndicator->toolTip().startsWith("ZAR scan stream silent for "));
    QTRY_VERIFY_WITH_TIMEOUT(mpGauge->count("open") > lnOpens, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(mpGauge->count("start 4 2") > lnStarts, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(mpGauge->count("open") > lnOpens + 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(mpGauge->count("start 4 2") > lnStarts + 1, 10000);
    QCOMPARE(lpIndicator->status(), tcIndicator::Error);
    QCOMPARE(lcLog.take().filter(QRegularExpression("^ZAR scan stream silent for ")).size(), 1);

    // Scans again: the indicator shows the gauge connected.
    mpGauge->sendScan(makeScan(2, 2, true));
    QTRY_COMPARE_WITH_TIMEOUT(lpIndicator->status(), tcIndicator::Connected, 10000);
    lpZar->setStreamSilenceLimit(60 * 60 * 1000);
    QVERIFY(!lpIndicator->hasError());
    QCOMPARE(lcLog.take().filter(QRegularExpression("^ZAR scan stream resumed")).size(), 1);
}

void tst_mainWindowGauge::connectionCountsOnceTheGaugeAnswers_data()
{
    QTest::addColumn<int>("openResult");
    QTest::addColumn<bool>("answers");
    QTest::addColumn<QString>("reason");
    QTest::newRow("refused") << int(tnBristol::ceConnectFailed) << true << "ZAR 10.0.0.2:50000 not reachable";
    QTest::newRow("unanswered") << 0 << false << "ZAR 10.0.0.2:50000 does not answer";
}

// A gauge that cannot be reached, or does not answer on its connection, is tried again without waiting for the
// one-second timer, shows why it is down and never shows connected meanwhile; it counts once it answers.
void tst_mainWindowGauge::connectionCountsOnceTheGaugeAnswers()
{
    QFETCH(int, openResult);
    QFETCH(bool, answers);
    QFETCH(QString, reason);
    writeZarSettings(true, "10.0.0.2");
    mpGauge->sendDisconnected();
    mpGauge->setOpenResult(openResult);
    mpGauge->setAnswerUnitInfo(answers);
    mpGauge->clearCalls();
    tcMainWindow cWindow(false);
    tcIndicator *pIndicator = cWindow.zarIndicator();
    // Watched at every turn of the event loop.
    bool bShownConnected = false;
    QTimer cWatch;
    connect(&cWatch, &QTimer::timeout, this, [&] { bShownConnected = bShownConnected || pIndicator->status() == tcIndicator::Connected; });
    cWatch.start(0);
    cWindow.init();
    QTRY_VERIFY_WITH_TIMEOUT(mpGauge->count("open") >= 3, 20000);
    QVERIFY(!bShownConnected);
    QTRY_COMPARE_WITH_TIMEOUT(pIndicator->status(), tcIndicator::Offline, 10000);
    QCOMPARE(pIndicator->toolTip(), reason);
    QVERIFY(pIndicator->hasError());
    QCOMPARE(mpGauge->count("start 4 2"), 0);

    // The fault ends: connected, and the stream started.
    mpGauge->setOpenResult(0);
    mpGauge->setAnswerUnitInfo(true);
    QTRY_COMPARE_WITH_TIMEOUT(pIndicator->status(), tcIndicator::Connected, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(mpGauge->count("start 4 2"), 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!pIndicator->hasError(), 10000);
}

QTEST_MAIN(tst_mainWindowGauge)
#include "tst_mainWindowGauge.moc"
