// The main window's gauge recording and playback, driven from the record/playback window against the
// in-process gauge: a recording read back by an independent reader and played back, and the recordings
// and playbacks that cannot be made.
#include "mainwindow/tcMainWindow.h"

#include "camera/tcPlaybackControls.h"
#include "core/tcSettings.h"
#include "devices/tcIndicator.h"
#include "devices/tcZARInterface.h"
#include "engine/tcCalcEngine.h"
#include "platform/gauge/tcBristolInProcess.h"
#include "tnGaugeWindow.h"
#include "tcMessageCapture.h"
#include "tests/devices/zarfile.h"

#include <QAction>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class tst_mainWindowRecording : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void recordThenPlayBack();
    void playbackRefused_data();
    void playbackRefused();
    void recordingThatCannotBeWritten_data();
    void recordingThatCannotBeWritten();
    void fastPlaybackThreshold();
    void scansOfALostGaugeAreDropped();

private:
    void connectGauge(tcMainWindow &arWindow);
    static QPushButton *button(tcMainWindow &arWindow, const char *apName)
    {
        // The gauge's part of the window is switched on by its group's check box.
        arWindow.playbackControls()->findChild<QGroupBox *>(QStringLiteral("groupBoxZARLogGroup"))->setChecked(true);
        return arWindow.playbackControls()->findChild<QPushButton *>(QLatin1String(apName));
    }
    static QString modeText(tcMainWindow &arWindow)
    {
        return arWindow.playbackControls()->findChild<QLabel *>(QStringLiteral("labelZARLogMode"))->text();
    }

    QTemporaryDir mcDir;
    std::shared_ptr<tnBristol::tcInProcessGauge> mpGauge;
};

void tst_mainWindowRecording::initTestCase()
{
    mpGauge = tnGaugeWindow::setUp(mcDir, {{"zar/enabled", true},
                                           {"zar/address", "10.0.0.2"},
                                           {"zar/channel", 3},
                                           {"zar/laserOn", true}});
    QVERIFY(mpGauge);
}

void tst_mainWindowRecording::init()
{
    mpGauge->clearCalls();
}

void tst_mainWindowRecording::connectGauge(tcMainWindow &arWindow)
{
    arWindow.init();
    QTRY_VERIFY_WITH_TIMEOUT(tcZARInterface::instance()->isConnected(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(tcZARInterface::instance()->isUnitInfoValid(), 10000);
    // The gauge outlives each window: an earlier test may have left its stream off.
    arWindow.startZAR(true);
    QVERIFY(tcZARInterface::instance()->isChannelEnabled());
}

void tst_mainWindowRecording::recordThenPlayBack()
{
    tcMainWindow cWindow(true);
    connectGauge(cWindow);
    tcPlaybackControls *pControls = cWindow.playbackControls();
    QVERIFY(pControls);
    QAction *pEntry = cWindow.findChild<QAction *>(QStringLiteral("actionZAR_Record_Playback"));
    QVERIFY(pEntry && pEntry->isEnabled());
    pEntry->trigger();
    QVERIFY(pControls->isVisible());
    QVERIFY(pControls->isWindow());

    // Record five scans of channel 3 (2 from zero) through the window.
    const QString cFile = mcDir.filePath("run.zar");
    pControls->setSaveFileChooser([cFile](QWidget *, const QString &, const QString &, const QString &) { return cFile; });
    button(cWindow, "pushButtonZARRecord")->click();
    QCOMPARE(cWindow.zarMode(), tnSystem::eZARRecord);
    QVERIFY(cWindow.zarIndicator()->hasOverlay());
    // A start while recording names the mode in the window.
    cWindow.startZAR(true);
    QTRY_COMPARE_WITH_TIMEOUT(modeText(cWindow), QStringLiteral("ZAR RECORDING"), 10000);
    const qint64 nBefore = cWindow.zarScanCount();
    for (int n = 0; n < 5; ++n)
        mpGauge->sendScan(makeScan(quint16(40 + n), 2, true));
    QTRY_COMPARE_WITH_TIMEOUT(cWindow.zarScanCount(), nBefore + 5, 10000);
    button(cWindow, "pushButtonZARNormal")->click();
    QCOMPARE(cWindow.zarMode(), tnSystem::eZARNormal);
    QVERIFY(!cWindow.zarIndicator()->hasOverlay());
    QVERIFY(!tcZARInterface::instance()->isRecording());

    QProcess cReader;
    cReader.start(RIZE4_PYTHON, {QString(RIZE4_TESTS_DIR) + "/devices/zar_reader.py", cFile, "5", "40", "2"});
    QVERIFY(cReader.waitForFinished(60000));
    QVERIFY2(cReader.exitCode() == 0, cReader.readAllStandardOutput().constData());

    // Play it back: the scans come from the file, the window's beam position and XS stand in for the stage.
    pControls->findChild<QDoubleSpinBox *>(QStringLiteral("doubleSpinBoxBeamX"))->setValue(1.25);
    pControls->findChild<QDoubleSpinBox *>(QStringLiteral("doubleSpinBoxBeamY"))->setValue(0.5);
    pControls->findChild<QDoubleSpinBox *>(QStringLiteral("doubleSpinBoxXS"))->setValue(0.75);
    pControls->setOpenFileChooser([cFile](QWidget *, const QString &, const QString &, const QString &) { return cFile; });
    const qint64 nLive = cWindow.zarScanCount();
    button(cWindow, "pushButtonZARPlayback")->click();
    QCOMPARE(cWindow.zarMode(), tnSystem::eZARPlayback);
    QVERIFY(pControls->isZARPlaybackOn());
    QTRY_COMPARE_WITH_TIMEOUT(modeText(cWindow), QStringLiteral("ZAR PLAYBACK 1x"), 10000);
    QCOMPARE(cWindow.calcEngine()->playbackXS(), 0.75);
    QTRY_COMPARE_WITH_TIMEOUT(cWindow.stagePosition(), QPointF(1.25, 0.5), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(cWindow.zarScanCount(), nLive + 5, 10000);
    QVERIFY(cWindow.lastZarData()->status & tsDataZar::cnStatusPlayback);
    QCOMPARE(cWindow.lastZarData()->scan_index, quint16(44));
    // A lens run sets the engine's XS to 0 and starts the gauge: that start reports the window's XS again.
    cWindow.calcEngine()->setPlaybackXS(0.0);
    cWindow.startZAR(true);
    QTRY_COMPARE_WITH_TIMEOUT(cWindow.calcEngine()->playbackXS(), 0.75, 10000);
    button(cWindow, "pushButtonZARNormal")->click();
    QCOMPARE(cWindow.zarMode(), tnSystem::eZARNormal);
}

void tst_mainWindowRecording::playbackRefused_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: no file
    QTest::addColumn<QString>("message");
    QTest::newRow("missing") << QByteArray() << "tcZARInterface::setPlaybackFile : ";
    QTest::newRow("text file") << QByteArray(9000, 'x') << "Cannot play back bad.zar: it is no gauge recording";
    QTest::newRow("truncated entry") << zarEntry(makeScan(1, 2, true)).left(4000)
                                     << "Cannot play back bad.zar: it is no gauge recording";
    QTest::newRow("empty file") << QByteArray("") << "Cannot play back bad.zar: it is no gauge recording";
}

void tst_mainWindowRecording::playbackRefused()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    const QString cFile = mcDir.filePath("bad.zar");
    QFile::remove(cFile);
    if (!content.isNull())
        QVERIFY(writeFile(cFile, content));
    tcMainWindow cWindow(true);
    connectGauge(cWindow);
    mpGauge->clearCalls();

    cWindow.playbackControls()->setOpenFileChooser(
        [cFile](QWidget *, const QString &, const QString &, const QString &) { return cFile; });
    button(cWindow, "pushButtonZARPlayback")->click();
    QCOMPARE(cWindow.zarMode(), tnSystem::eZARNormal);
    QVERIFY(!cWindow.playbackControls()->isZARPlaybackOn());
    QVERIFY(!cWindow.zarIndicator()->hasOverlay());
    QVERIFY(!tcZARInterface::instance()->isPlaybackOpen());
    QTRY_VERIFY_WITH_TIMEOUT(cWindow.statusBar()->currentMessage().startsWith(message), 10000);
    // Live operation goes on: the stream was never stopped, and live scans still arrive.
    QCOMPARE(mpGauge->count("start 0"), 0);
    QVERIFY(tcZARInterface::instance()->isChannelEnabled());
    const qint64 nBefore = cWindow.zarScanCount();
    mpGauge->sendScan(makeScan(9, 2, true));
    QTRY_COMPARE_WITH_TIMEOUT(cWindow.zarScanCount(), nBefore + 1, 10000);
    QVERIFY(!(cWindow.lastZarData()->status & tsDataZar::cnStatusPlayback));
}

void tst_mainWindowRecording::recordingThatCannotBeWritten_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("opens"); // the file opens and the first write fails
    QTest::newRow("folder missing") << mcDir.filePath("nowhere/rec.zar") << "tcZARInterface::setRecordFile : " << false;
    QTest::newRow("disk full") << "/dev/full" << "Recording to /dev/full failed: " << true;
}

void tst_mainWindowRecording::recordingThatCannotBeWritten()
{
    QFETCH(QString, file);
    QFETCH(QString, message);
    QFETCH(bool, opens);
    if (opens && !QFileInfo::exists(file))
        QSKIP("no /dev/full here");
    tcMainWindow cWindow(true);
    connectGauge(cWindow);
    tcMessageCapture cLog;
    cWindow.playbackControls()->setSaveFileChooser(
        [file](QWidget *, const QString &, const QString &, const QString &) { return file; });
    button(cWindow, "pushButtonZARRecord")->click();
    QCOMPARE(cWindow.zarMode(), opens ? tnSystem::eZARRecord : tnSystem::eZARNormal);
    const qint64 nBefore = cWindow.zarScanCount();
    for (int n = 0; n < 3; ++n)
        mpGauge->sendScan(makeScan(quint16(n), 2, true));
    QTRY_COMPARE_WITH_TIMEOUT(cWindow.zarScanCount(), nBefore + 3, 10000);
    // Reported once; recording stops and the window and indicator show live scans again.
    QTRY_COMPARE_WITH_TIMEOUT(cWindow.zarMode(), tnSystem::eZARNormal, 10000);
    // Counted as shown to the operator (the log window's echo and the device's own log line aside).
    const QRegularExpression cShown(QStringLiteral("^") + QRegularExpression::escape(message));
    QStringList cLines;
    QTRY_VERIFY_WITH_TIMEOUT((cLines += cLog.take(), !cLines.filter(cShown).isEmpty()), 10000);
    QVERIFY(!tcZARInterface::instance()->isRecording());
    QVERIFY(!cWindow.zarIndicator()->hasOverlay());
    QVERIFY(button(cWindow, "pushButtonZARRecord")->isEnabled());
    mpGauge->sendScan(makeScan(7, 2, true));
    QTRY_COMPARE_WITH_TIMEOUT(cWindow.zarScanCount(), nBefore + 4, 10000);
    QCoreApplication::processEvents();
    cLines += cLog.take();
    QCOMPARE(cLines.filter(cShown).size(), 1);
}

void tst_mainWindowRecording::fastPlaybackThreshold()
{
    tcMainWindow cWindow(true);
    // Before any switch the threshold is the gauge's interval; fast on then off leaves 100 ms.
    QCOMPARE(cWindow.fastPlaybackThreshold(), tcZARInterface::instance()->playbackInterval());
    cWindow.slot_fastPlayback(true);
    QCOMPARE(cWindow.fastPlaybackThreshold(), 20);
    QCOMPARE(tcZARInterface::instance()->playbackInterval(), 10);
    cWindow.slot_fastPlayback(false);
    QCOMPARE(cWindow.fastPlaybackThreshold(), 100);
    QCOMPARE(tcZARInterface::instance()->playbackInterval(), 50);
}

void tst_mainWindowRecording::scansOfALostGaugeAreDropped()
{
    tcMainWindow cWindow(true);
    connectGauge(cWindow);
    tcZARInterface *pZar = tcZARInterface::instance();
    // The gauge goes and stays away for now.
    mpGauge->setOpenResult(-1);
    mpGauge->sendDisconnected();
    QTRY_VERIFY_WITH_TIMEOUT(!pZar->isConnected(), 10000);
    const qint64 nBefore = cWindow.zarScanCount();
    mpGauge->sendScan(makeScan(301, 2, true));
    // Back: only the scan sent after the reconnection arrives (scans are delivered in order).
    mpGauge->setOpenResult(0);
    QTRY_VERIFY_WITH_TIMEOUT(pZar->isConnected(), 10000);
    mpGauge->sendScan(makeScan(302, 2, true));
    QTRY_COMPARE_WITH_TIMEOUT(cWindow.zarScanCount(), nBefore + 1, 10000);
    QCOMPARE(cWindow.lastZarData()->scan_index, quint16(302));
}

QTEST_MAIN(tst_mainWindowRecording)
#include "tst_mainWindowRecording.moc"
