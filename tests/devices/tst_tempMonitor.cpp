// The temperature monitor and its board polling loop against the simulator's board service.
#include "core/tcSettings.h"
#include "devices/tcTempMonitor.h"
#include "platform/daq/tnDaq.h"
#include "sim/lib/tcSimInstrument.h"
#include "tcMessageCapture.h"
#include "tcSimThread.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

#include <memory>

class tst_tempMonitor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void sensorTable();
    void offsetsPerChannel();
    void emptyChannelListStillEmits();
    void readErrorGivesErrorAndNoUpdate();
    void fahrenheitBoardIsPolled();
    void absentBoardIsNotConnected();
    void disabledMonitorKeepsConnecting();
    void stopDuringConnection();
    void loadSettingsRestarts();
    void restartsNeverFreeALiveWorker();
    void boardInfo();
    void loopDebugLinesCarryTheirTagOnce();
    void boardFaultShownAndReadAgainSoon_data();
    void boardFaultShownAndReadAgainSoon();
    void faultBackAtEveryAttemptToldOnce_data();
    void faultBackAtEveryAttemptToldOnce();

private:
    struct tsSensor
    {
        QVariant mcChannel;
        QVariant mcLabel;
        QVariant mcOffset;
    };
    void writeSettings(bool abEnabled, const QList<tsSensor> &arSensors, const QString &arAddress = QString());
    static QList<tpTemperatureUpdate> updates(const QSignalSpy &arSpy);
    // Enables the monitor on channel 0 ("Holder") read every 50 ms and waits for its first reading in arData.
    void startHolderPolling(tcTempMonitor &arMonitor, const QSignalSpy &arData);
    // The board's exchanges so far: each is a connection of its own.
    int exchanges() { return mpSim->peerCount(QStringLiteral("daq")); }
    // The connection reports in arSpy that say connected.
    static int connectedReports(const QSignalSpy &arSpy);

    QTemporaryDir mcDir;
    std::unique_ptr<tcSimThread> mpSim;
};

void tst_tempMonitor::initTestCase()
{
    QVERIFY(mcDir.isValid());
    tcSettings::setApplicationSettingsPath(mcDir.filePath(QStringLiteral("qel.ini")));
}

void tst_tempMonitor::init()
{
    QFile::remove(mcDir.filePath(QStringLiteral("qel.ini")));
    mpSim.reset(new tcSimThread);
    QString cError;
    QVERIFY2(mpSim->startInstrument({QStringLiteral("daq")}, cError), qPrintable(cError));
    tnDaq::setReplyTimeout(3000);
    tnDaq::setGuiReplyTimeout(3000); // the test thread is the GUI thread; the machine may be loaded
}

void tst_tempMonitor::cleanup()
{
    mpSim.reset();
}

void tst_tempMonitor::writeSettings(bool abEnabled, const QList<tsSensor> &arSensors, const QString &arAddress)
{
    tpSettings pSettings = tcSettings::getSettings();
    pSettings->beginGroup(QStringLiteral("csTempRec"));
    pSettings->setValue(QStringLiteral("enabled"), abEnabled);
    pSettings->setValue(QStringLiteral("unitNum"), 0);
    pSettings->setValue(QStringLiteral("boardAddress"),
                        arAddress.isEmpty() ? mpSim->address(QStringLiteral("daq")) : arAddress);
    pSettings->beginWriteArray(QStringLiteral("sensor"), arSensors.size());
    for (int n = 0; n < arSensors.size(); ++n) {
        pSettings->setArrayIndex(n);
        if (arSensors.at(n).mcChannel.isValid())
            pSettings->setValue(QStringLiteral("channel"), arSensors.at(n).mcChannel);
        if (arSensors.at(n).mcLabel.isValid())
            pSettings->setValue(QStringLiteral("label"), arSensors.at(n).mcLabel);
        if (arSensors.at(n).mcOffset.isValid())
            pSettings->setValue(QStringLiteral("offset"), arSensors.at(n).mcOffset);
    }
    pSettings->endArray();
    pSettings->endGroup();
    pSettings->sync();
}

QList<tpTemperatureUpdate> tst_tempMonitor::updates(const QSignalSpy &arSpy)
{
    QList<tpTemperatureUpdate> cUpdates;
    for (const QList<QVariant> &rArgs : arSpy)
        cUpdates << rArgs.at(0).value<tpTemperatureUpdate>();
    return cUpdates;
}

void tst_tempMonitor::startHolderPolling(tcTempMonitor &arMonitor, const QSignalSpy &arData)
{
    writeSettings(true, {{0, "Holder", 0.0}});
    arMonitor.setPollingInterval(50);
    arMonitor.setActiveChannels({0});
    arMonitor.loadSettings();
    QTRY_VERIFY_WITH_TIMEOUT(arData.count() >= 1, 20000);
}

int tst_tempMonitor::connectedReports(const QSignalSpy &arSpy)
{
    return int(std::count_if(arSpy.cbegin(), arSpy.cend(), [](const QList<QVariant> &rArgs) { return rArgs.at(0).toBool(); }));
}

void tst_tempMonitor::sensorTable()
{
    // Disabled: only the table matters here.
    writeSettings(false, {{0, "Holder", 0.5}, {1, QVariant(), QVariant()}, {QVariant(), QVariant(), QVariant()},
                          {1, "Second one", 2.0}});
    tcTempMonitor cMonitor;
    cMonitor.loadSettings();
    QCOMPARE(cMonitor.channelCount(), 8);
    QCOMPARE(cMonitor.channelName(0), QStringLiteral("Holder"));
    // The first entry naming a channel wins.
    QCOMPARE(cMonitor.channelName(1), QStringLiteral("Channel 2"));
    QCOMPARE(cMonitor.channelOffset(1, 9.0f), 0.0f);
    // An element without "channel" is its own index; without "label" "Channel <index + 1>".
    QCOMPARE(cMonitor.channelName(2), QStringLiteral("Channel 3"));
    QCOMPARE(cMonitor.channelName(5), QStringLiteral("CH: 6"));
    QCOMPARE(cMonitor.channelOffset(5, 1.25f), 1.25f);
    QCOMPARE(cMonitor.channelOffset(0, 0.0f), 0.5f);
}

void tst_tempMonitor::offsetsPerChannel()
{
    QVERIFY(mpSim->control(QStringLiteral(R"({"cmd":"set","name":"temp.lensHolder","value":20.0})")));
    QVERIFY(mpSim->control(QStringLiteral(R"({"cmd":"set","name":"daq.ch3","value":"temp.saline"})")));
    QVERIFY(mpSim->control(QStringLiteral(R"({"cmd":"set","name":"temp.saline","value":30.0})")));
    writeSettings(true, {{0, "Holder", 0.5}, {3, "Saline", -1.0}});
    tcTempMonitor cMonitor;
    cMonitor.setPollingInterval(50);
    QSignalSpy cData(&cMonitor, &tcTempMonitor::tempData);
    QSignalSpy cConnected(&cMonitor, &tcTempMonitor::connected);
    cMonitor.setActiveChannels({3, 0}); // reported in ascending channel order whatever the list's
    cMonitor.loadSettings();
    QTRY_VERIFY_WITH_TIMEOUT(cData.count() >= 2, 20000);
    cMonitor.stop();
    QVERIFY(!cMonitor.isRunning());
    QVERIFY(!cConnected.isEmpty());
    bool bConnected = false;
    for (const QList<QVariant> &rArgs : cConnected)
        bConnected = bConnected || rArgs.at(0).toBool();
    QVERIFY(bConnected);
    QCOMPARE(cConnected.last().at(0).toBool(), false);

    const tpTemperatureUpdate pUpdate = updates(cData).first();
    QVERIFY(pUpdate->mcTime.isValid());
    QCOMPARE(pUpdate->mcValues.size(), 2);
    QCOMPARE(pUpdate->mcValues.at(0).mnChannel, 0);
    QCOMPARE(pUpdate->mcValues.at(0).mcName, QStringLiteral("Holder"));
    QCOMPARE(pUpdate->mcValues.at(0).mrValue, 20.5f);
    QCOMPARE(pUpdate->mcValues.at(1).mnChannel, 3);
    QCOMPARE(pUpdate->mcValues.at(1).mcName, QStringLiteral("Saline"));
    QCOMPARE(pUpdate->mcValues.at(1).mrValue, 29.0f);
}

void tst_tempMonitor::emptyChannelListStillEmits()
{
    writeSettings(true, {});
    tcTempMonitor cMonitor;
    cMonitor.setPollingInterval(50);
    QSignalSpy cData(&cMonitor, &tcTempMonitor::tempData);
    cMonitor.loadSettings();
    QTRY_VERIFY_WITH_TIMEOUT(cData.count() >= 2, 20000);
    cMonitor.stop();
    for (const tpTemperatureUpdate &rUpdate : updates(cData)) {
        QVERIFY(rUpdate->mcTime.isValid());
        QVERIFY(rUpdate->mcValues.isEmpty());
    }
}

void tst_tempMonitor::readErrorGivesErrorAndNoUpdate()
{
    tcTempMonitor cMonitor;
    QSignalSpy cData(&cMonitor, &tcTempMonitor::tempData);
    QSignalSpy cError(&cMonitor, &tcTempMonitor::error);
    startHolderPolling(cMonitor, cData);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(mpSim->control(QStringLiteral(R"({"cmd":"set","name":"daq.readErrors","value":2})")));
    // Both failed scans are made, then readings come again.
    QTRY_VERIFY_WITH_TIMEOUT(mpSim->world(QStringLiteral("daq.readErrors")).toInt() == 0, 20000);
    const int nUpdatesAtErrors = cData.count();
    QTRY_VERIFY_WITH_TIMEOUT(cData.count() > nUpdatesAtErrors, 20000);
    cMonitor.stop();
    // Two failed readings of one fault: told once.
    QCOMPARE(cError.count(), 1);
    QCOMPARE(cError.first().at(0).toString(),
             QStringLiteral("Error 6 (Thermocouple reading failed (open or shorted sensor).) reading temperatures"));
    // One update less than readings: the failed ones published nothing (no zero values either).
    for (const tpTemperatureUpdate &rUpdate : updates(cData))
        QVERIFY(rUpdate->mcValues.value(0).mrValue > 1.0f);
}

void tst_tempMonitor::fahrenheitBoardIsPolled()
{
    QVERIFY(mpSim->control(QStringLiteral(R"({"cmd":"set","name":"daq.fahrenheit","value":true})")));
    QVERIFY(mpSim->control(QStringLiteral(R"({"cmd":"set","name":"temp.lensHolder","value":25.0})")));
    writeSettings(true, {{0, "Holder", 0.0}});
    tcTempMonitor cMonitor;
    cMonitor.setPollingInterval(50);
    cMonitor.setActiveChannels({0});
    QSignalSpy cData(&cMonitor, &tcTempMonitor::tempData);
    QTest::ignoreMessage(QtWarningMsg, "MCC Temp temperature scale is NOT set to Celcius... please correct!");
    cMonitor.loadSettings();
    QTRY_VERIFY_WITH_TIMEOUT(cData.count() >= 1, 20000);
    cMonitor.stop();
    // Still asked in Celsius.
    QCOMPARE(updates(cData).first()->mcValues.at(0).mrValue, 25.0f);
}

// A board that does not answer as the configured number is not there: checked again and again, "connected" false with
// the reason and one warning for all the checks, and neither readings nor reading errors until it answers.
void tst_tempMonitor::absentBoardIsNotConnected()
{
    QVERIFY(mpSim->control(QStringLiteral(R"({"cmd":"set","name":"daq.board","value":3})")));
    writeSettings(true, {{0, "Holder", 0.0}});
    tcTempMonitor cMonitor;
    cMonitor.setPollingInterval(50);
    cMonitor.setActiveChannels({0});
    QSignalSpy cConnected(&cMonitor, &tcTempMonitor::connected);
    QSignalSpy cData(&cMonitor, &tcTempMonitor::tempData);
    QSignalSpy cError(&cMonitor, &tcTempMonitor::error);
    tcMessageCapture cCapture;
    cMonitor.loadSettings();
    QTRY_VERIFY_WITH_TIMEOUT(exchanges() >= 3, 20000);
    const QStringList cLines = cCapture.take().filter(QStringLiteral("Invalid board number."));
    QCOMPARE(cLines, QStringList{QStringLiteral("Unable to connect to MCC unit id 0: Invalid board number.")});
    QCOMPARE(connectedReports(cConnected), 0);
    QCOMPARE(cConnected.last().value(1).toString(), QStringLiteral("Invalid board number."));
    QCOMPARE(cData.count(), 0);
    QCOMPARE(cError.count(), 0);

    // The board answers again: connected, and readings follow.
    QVERIFY(mpSim->control(QStringLiteral(R"({"cmd":"set","name":"daq.board","value":0})")));
    QTRY_VERIFY_WITH_TIMEOUT(cData.count() >= 1, 20000);
    cMonitor.stop();
    QVERIFY(std::any_of(cConnected.cbegin(), cConnected.cend(), [](const QList<QVariant> &rArgs) { return rArgs.at(0).toBool(); }));
}

void tst_tempMonitor::disabledMonitorKeepsConnecting()
{
    writeSettings(false, {});
    tcTempMonitor cMonitor;
    cMonitor.setPollingInterval(50);
    cMonitor.loadSettings(); // disabled: not started
    QVERIFY(!cMonitor.isRunning());
    QSignalSpy cConnected(&cMonitor, &tcTempMonitor::connected);
    QSignalSpy cData(&cMonitor, &tcTempMonitor::tempData);
    QTest::ignoreMessage(QtWarningMsg, "Unable to connect to MCC unit id 0: disabled");
    QCOMPARE(cMonitor.start(QString(), 1), 0);
    cConnected.clear(); // the stop that every start begins with; the loop's reports come queued
    QTRY_VERIFY_WITH_TIMEOUT(!cConnected.isEmpty(), 20000);
    QCOMPARE(connectedReports(cConnected), 0);
    QCOMPARE(cConnected.first().value(1).toString(), QStringLiteral("disabled"));
    QVERIFY(cData.isEmpty());
    // The loop is still trying: enabled, the board is connected and read.
    cMonitor.setEnabled(true);
    QTRY_VERIFY_WITH_TIMEOUT(!cData.isEmpty(), 20000);
    QCOMPARE(connectedReports(cConnected), 1);
    cMonitor.stop();
}

void tst_tempMonitor::stopDuringConnection()
{
    // A board that cannot be reached keeps the loop in its connect phase; a long pause must not hold stop.
    QTcpServer cServer;
    QVERIFY(cServer.listen(QHostAddress::LocalHost));
    const QString cAddress = QStringLiteral("127.0.0.1:%1").arg(cServer.serverPort());
    cServer.close();
    writeSettings(true, {}, cAddress);
    tcTempMonitor cMonitor;
    cMonitor.setPollingInterval(600000);
    QSignalSpy cConnected(&cMonitor, &tcTempMonitor::connected);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Unable to connect to MCC unit id 0: "));
    cMonitor.loadSettings();
    // The loop's own signals come queued; what is there now is the stop of the enabling.
    cConnected.clear();
    QTRY_VERIFY_WITH_TIMEOUT(!cConnected.isEmpty(), 20000);
    QCOMPARE(cConnected.first().at(0).toBool(), false);
    QVERIFY(cMonitor.isRunning());
    QCOMPARE(cMonitor.stop(), 0);
    QVERIFY(!cMonitor.isRunning());
    QCOMPARE(cConnected.last().at(0).toBool(), false);
}

void tst_tempMonitor::loadSettingsRestarts()
{
    writeSettings(true, {{0, "Holder", 0.0}});
    tcTempMonitor cMonitor;
    cMonitor.setPollingInterval(50);
    QSignalSpy cData(&cMonitor, &tcTempMonitor::tempData);
    QSignalSpy cConnected(&cMonitor, &tcTempMonitor::connected);
    cMonitor.loadSettings();
    QTRY_VERIFY_WITH_TIMEOUT(cData.count() >= 1, 20000);
    // Enabled: every load restarts the loop.
    cConnected.clear();
    cMonitor.loadSettings();
    QVERIFY(cMonitor.isRunning());
    QCOMPARE(cConnected.count(), 1); // the stop of the restart
    // Disabled: stopped, with connected(false).
    writeSettings(false, {});
    cConnected.clear();
    cMonitor.loadSettings();
    QVERIFY(!cMonitor.isRunning());
    QCOMPARE(cConnected.count(), 1);
    QCOMPARE(cConnected.first().at(0).toBool(), false);
    // Stopping a stopped monitor only says so.
    cConnected.clear();
    QCOMPARE(cMonitor.stop(), 0);
    QCOMPARE(cConnected.count(), 1);
}

void tst_tempMonitor::restartsNeverFreeALiveWorker()
{
    writeSettings(true, {{0, "Holder", 0.0}});
    tcTempMonitor cMonitor;
    cMonitor.setPollingInterval(20);
    cMonitor.setActiveChannels({0});
    QSignalSpy cData(&cMonitor, &tcTempMonitor::tempData);
    cMonitor.loadSettings();
    // Restarts at every stage of the loop: before it began, while connecting, while polling.
    for (int n = 0; n < 30; ++n) {
        QCOMPARE(cMonitor.start(QString(), 1), 0);
        if (n % 3 == 0)
            QTest::qWait(n);
        if (n % 5 == 0)
            cMonitor.setActiveChannels({0, n % 8});
    }
    cData.clear();
    QTRY_VERIFY_WITH_TIMEOUT(cData.count() >= 2, 20000);
    // The monitor goes away while its loop runs: the destructor stops and joins it.
}

void tst_tempMonitor::boardInfo()
{
    writeSettings(false, {});
    tcTempMonitor cMonitor;
    cMonitor.loadSettings();
    QCOMPARE(cMonitor.boardInfo(), QStringLiteral("MCC board E-TC<br>MAC: 00:80:2F:52:49:5A<br>F/W: 2.02<br>"));
    tnDaq::setBoardAddress(0, QString());
    QCOMPARE(cMonitor.boardInfo(), QString());

    // A board that takes connections but never answers is asked once, not three times.
    QTcpServer cSilent;
    QVERIFY(cSilent.listen(QHostAddress::LocalHost));
    QVERIFY(tnDaq::setBoardAddress(0, QStringLiteral("127.0.0.1:%1").arg(cSilent.serverPort())));
    tnDaq::setGuiReplyTimeout(200);
    QCOMPARE(cMonitor.boardInfo(), QString());
    tnDaq::setGuiReplyTimeout(3000);
    int nAsked = 0;
    while (cSilent.waitForNewConnection(100)) {
        delete cSilent.nextPendingConnection();
        ++nAsked;
    }
    QCOMPARE(nAsked, 1);
}

void tst_tempMonitor::loopDebugLinesCarryTheirTagOnce()
{
    writeSettings(true, {{0, "Holder", 0.0}});
    tcTempMonitor cMonitor;
    cMonitor.setPollingInterval(50);
    cMonitor.setActiveChannels({0});
    const QList<tcDebugSource *> cSources = tcDebugSource::sourcesNamed(QStringLiteral("MCCDev"));
    QCOMPARE(cSources.size(), 1);
    cSources.first()->setDebugLevel(1);
    QSignalSpy cData(&cMonitor, &tcTempMonitor::tempData);
    QStringList cLines;
    {
        tcMessageCapture cCapture;
        cMonitor.loadSettings();
        QTRY_VERIFY_WITH_TIMEOUT(cData.count() >= 2, 20000);
        cMonitor.stop(); // joins the loop: its last line is written
        cLines = cCapture.take();
    }
    const QString cTag = QStringLiteral("tcMccDevData::run");
    bool bStat = false;
    bool bExit = false;
    for (const QString &rLine : qAsConst(cLines)) {
        if (!rLine.startsWith(cTag + QLatin1Char(' ')))
            continue;
        QVERIFY2(rLine.count(cTag) == 1, qPrintable(rLine));
        bStat = bStat || rLine.contains(QLatin1String("stat = 0"));
        bExit = bExit || rLine.endsWith(QLatin1String("exiting..."));
    }
    QVERIFY2(bStat && bExit, qPrintable(cLines.join(QLatin1Char('\n'))));
}

void tst_tempMonitor::boardFaultShownAndReadAgainSoon_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("shown");
    const QString cSilent = QStringLiteral("Error 2 (Board is not responding.) reading temperatures");
    QTest::newRow("silence") << "silence" << cSilent;
    QTest::newRow("short") << "short" << cSilent;
    QTest::newRow("garble") << "garble" << "Error 3 (Board reply could not be understood.) reading temperatures";
    QTest::newRow("out of range") << "out-of-range"
                                  << "Error 7 (Reading out of the thermocouple's range.) reading temperatures";
}

// Every fault of the board is an error with its reason, told once while it lasts, and no reading; once it ends the
// board is read again soon, however long the polling interval (here ten minutes): a failed reading is retried.
void tst_tempMonitor::boardFaultShownAndReadAgainSoon()
{
    QFETCH(QString, fault);
    QFETCH(QString, shown);
    tcTempMonitor cMonitor;
    QSignalSpy cData(&cMonitor, &tcTempMonitor::tempData);
    QSignalSpy cError(&cMonitor, &tcTempMonitor::error);
    startHolderPolling(cMonitor, cData);
    if (QTest::currentTestFailed())
        return;

    // A silent board is given up on soon; the other faults are answered at once.
    tnDaq::setReplyTimeout(300);
    QVERIFY(mpSim->control(QStringLiteral(R"({"cmd":"fault","endpoint":"daq","fault":"%1"})").arg(fault)));
    auto seen = [&cError, &shown] {
        return std::any_of(cError.cbegin(), cError.cend(),
                           [&shown](const QList<QVariant> &rArgs) { return rArgs.at(0).toString() == shown; });
    };
    QTRY_VERIFY_WITH_TIMEOUT(seen(), 20000);
    cMonitor.setPollingInterval(600000);
    const int nExchanges = exchanges();
    QTRY_VERIFY_WITH_TIMEOUT(exchanges() >= nExchanges + 2, 20000); // still failing, and tried again meanwhile
    QCOMPARE(cError.count(), 1);
    tnDaq::setReplyTimeout(3000);
    const int nData = cData.count();
    QVERIFY(mpSim->control(QStringLiteral(R"({"cmd":"fault","endpoint":"daq","fault":"none"})")));
    QTRY_VERIFY_WITH_TIMEOUT(cData.count() > nData, 20000);
    cMonitor.stop();
    // No value of the fault was published as a reading.
    for (const tpTemperatureUpdate &rUpdate : updates(cData))
        QVERIFY2(rUpdate->mcValues.value(0).mrValue < 100.0f,
                 qPrintable(QString::number(rUpdate->mcValues.value(0).mrValue)));
}

void tst_tempMonitor::faultBackAtEveryAttemptToldOnce_data()
{
    QTest::addColumn<QString>("endpointFault");
    QTest::addColumn<QString>("world"); // else a value of the world, on while the fault lasts
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("told");      // the error reports of the whole fault
    QTest::addColumn<int>("connected"); // the connected reports while it lasts
    // Never answers: one error, never connected.
    QTest::newRow("hangs up when spoken to") << "drop" << "" << "Error 2 (Board is not responding.) reading temperatures"
                                             << 1 << 0;
    // Its first recovery is told; the fault back at once repeats, and holds what is shown until the board stays sound.
    QTest::newRow("every other reading fails")
        << "" << "daq.failEvery" << "Error 6 (Thermocouple reading failed (open or shorted sensor).) reading temperatures"
        << 2 << 1;
}

// A fault that comes back at every attempt: told when it begins (and once more when it comes back after the one
// recovery shown), never connected in between, however many attempts it lasts; connected again once it ends.
void tst_tempMonitor::faultBackAtEveryAttemptToldOnce()
{
    QFETCH(QString, endpointFault);
    QFETCH(QString, world);
    QFETCH(QString, reason);
    QFETCH(int, told);
    QFETCH(int, connected);
    tcTempMonitor cMonitor;
    QSignalSpy cData(&cMonitor, &tcTempMonitor::tempData);
    QSignalSpy cError(&cMonitor, &tcTempMonitor::error);
    QSignalSpy cConnected(&cMonitor, &tcTempMonitor::connected);
    startHolderPolling(cMonitor, cData);
    if (QTest::currentTestFailed())
        return;
    QTRY_COMPARE_WITH_TIMEOUT(connectedReports(cConnected), 1, 20000);
    cConnected.clear();

    const int nExchanges = exchanges();
    auto setFault = [&](bool abOn) {
        if (world.isEmpty())
            return mpSim->control(QStringLiteral(R"({"cmd":"fault","endpoint":"daq","fault":"%1"})")
                                      .arg(abOn ? endpointFault : QStringLiteral("none")));
        return mpSim->setWorld(world, abOn ? 2 : 0);
    };
    QVERIFY(setFault(true));
    // Ten scans asked for: at least five failed.
    QTRY_VERIFY_WITH_TIMEOUT(exchanges() >= nExchanges + 10, 60000);
    QCOMPARE(cError.count(), told);
    for (const QList<QVariant> &rArgs : qAsConst(cError))
        QCOMPARE(rArgs.at(0).toString(), reason);
    QCOMPARE(connectedReports(cConnected), connected);
    QCOMPARE(cConnected.count(), connected); // a failed reading is an error, not a lost connection

    QVERIFY(setFault(false));
    QTRY_COMPARE_WITH_TIMEOUT(connectedReports(cConnected), connected + 1, 20000);
    const int nData = cData.count();
    QTRY_VERIFY_WITH_TIMEOUT(cData.count() > nData, 20000);
    QCOMPARE(cError.count(), told);
    cMonitor.stop();
}

QTEST_GUILESS_MAIN(tst_tempMonitor)
#include "tst_tempMonitor.moc"
