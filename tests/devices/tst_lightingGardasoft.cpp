// The Gardasoft network lighting controller against the simulated controller on loopback TCP, and its
// reply reader against a bare peer where exact bytes matter.
#include "core/tcSettings.h"
#include "devices/tcLightingIfaceGardasoft.h"
#include "tcSimThread.h"

#include <QAction>
#include <QElapsedTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

namespace
{
const QString ccEndpoint = QStringLiteral("lighting-gardasoft");

// Every message of the process, so that tests can look for the reader's warnings.
QMutex gcMessageLock;
QStringList gcMessages;
QtMessageHandler gfPrevious = nullptr;

void captureMessage(QtMsgType aeType, const QMessageLogContext &arContext, const QString &arText)
{
    {
        QMutexLocker cLock(&gcMessageLock);
        gcMessages << arText;
    }
    if (gfPrevious && aeType != QtDebugMsg)
        gfPrevious(aeType, arContext, arText);
}

int countMessages(const QString &arPart)
{
    QMutexLocker cLock(&gcMessageLock);
    int n = 0;
    for (const QString &rText : qAsConst(gcMessages))
        n += rText.contains(arPart) ? 1 : 0;
    return n;
}

void clearMessages()
{
    QMutexLocker cLock(&gcMessageLock);
    gcMessages.clear();
}

int countOf(const QByteArray &arData, const QByteArray &arPart)
{
    return arData.count(arPart);
}
} // namespace

class tst_lightingGardasoft : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void formatNumber_data();
    void formatNumber();
    void settingsAndDefaults();
    void startupExchangeInOrder();
    void noPollsWhileInitialising();
    void lostStartupReplySentAgain_data();
    void lostStartupReplySentAgain();
    void twoRepliesInOneRead();
    void replySplitAcrossReads();
    void garbledReplyDroppedAndReaderRecovers();
    void outOfRangeBrightnessIgnored();
    void parseStatus_data();
    void parseStatus();
    void reconnectsAfterDropAndRefusal();
    void peerHangingUpIsNeverConnected();
    void watchdogFiresOnlyBeyondLimit();
    void closeAnnouncesOnce();
    void unusableAddressAndDisabled_data();
    void unusableAddressAndDisabled();
    void bareReplyFraming();

private:
    // A connected controller whose start-up exchange has ended, brightness 400.
    std::unique_ptr<tcLightingIfaceGardasoft> connectedController(QSignalSpy *&apBrightness);
    void writeLighting(const QString &arKey, const QVariant &arValue);

    QTemporaryDir mcDir;
    tcSimThread mcSim;
    std::unique_ptr<QSignalSpy> mpBrightnessSpy;
};

void tst_lightingGardasoft::initTestCase()
{
    QVERIFY(mcDir.isValid());
    tcSettings::setApplicationSettingsPath(mcDir.filePath(QStringLiteral("qel.ini")));
    QString cError;
    QVERIFY2(mcSim.startInstrument({QStringLiteral("lighting-gardasoft")}, cError, mcDir.path()), qPrintable(cError));
    gfPrevious = qInstallMessageHandler(captureMessage);
}

void tst_lightingGardasoft::cleanupTestCase()
{
    qInstallMessageHandler(gfPrevious);
    mcSim.stopInstrument();
}

void tst_lightingGardasoft::init()
{
    mcSim.setFault(ccEndpoint, tcSimEndpoint::teFault::None);
    mcSim.setWorld(QStringLiteral("lighting.gardasoft.splitReplies"), false);
    mcSim.setWorld(QStringLiteral("lighting.gardasoft.batchReplies"), 1);
    mcSim.setWorld(QStringLiteral("lighting.gardasoft.loseReplyTo"), QString());
    mcSim.setWorld(QStringLiteral("lighting.brightness"), 400);
    mcSim.clearReceived(ccEndpoint);
    writeLighting(QStringLiteral("Lighting/enabled"), true);
    clearMessages();
}

void tst_lightingGardasoft::cleanup()
{
    mpBrightnessSpy.reset();
    // Sockets of closed controllers are deleted later; let that happen between tests.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void tst_lightingGardasoft::writeLighting(const QString &arKey, const QVariant &arValue)
{
    tcSettings::getSettings()->setValue(arKey, arValue);
}

std::unique_ptr<tcLightingIfaceGardasoft> tst_lightingGardasoft::connectedController(QSignalSpy *&apBrightness)
{
    auto pLight = std::make_unique<tcLightingIfaceGardasoft>();
    pLight->setPollInterval(60 * 60 * 1000); // polls only when a test asks
    pLight->setBrightness(400);
    mpBrightnessSpy.reset(new QSignalSpy(pLight.get(), &tcLightingIface::sig_lightingCtrlBrightness_changed));
    apBrightness = mpBrightnessSpy.get();
    pLight->open();
    // The start-up exchange has ended when its last status query has been answered.
    [&] { QTRY_COMPARE_WITH_TIMEOUT(countOf(mcSim.received(ccEndpoint), "ST\r"), 2, 10000); }();
    [&] { QTRY_VERIFY_WITH_TIMEOUT(!pLight->isInitializing() && apBrightness->count() >= 1, 10000); }();
    return pLight;
}

void tst_lightingGardasoft::formatNumber_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("brightness 400") << 40.0 << "0040";
    QTest::newRow("brightness 455") << 45.5 << "45.5";
    QTest::newRow("brightness 5") << 0.5 << "00.5";
    QTest::newRow("brightness 0") << 0.0 << "0000";
    QTest::newRow("brightness 1000") << 100.0 << "0100";
    QTest::newRow("rating 350") << 0.35 << "0.35";
    QTest::newRow("rating 1000") << 1.0 << "0001";
    QTest::newRow("three digits kept") << 12.345 << "12.3";
}

void tst_lightingGardasoft::formatNumber()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(tcLightingIfaceGardasoft::formatNumber(value), text);
}

void tst_lightingGardasoft::settingsAndDefaults()
{
    tcLightingIfaceGardasoft cLight;
    QCOMPARE(cLight.typeName(), QStringLiteral("Gardasoft"));
    QCOMPARE(cLight.ipAddress(), QStringLiteral("127.0.0.1"));
    QVERIFY(cLight.port() != tcLightingIfaceGardasoft::cnDefaultPort); // the simulator's ephemeral port
    QCOMPARE(cLight.currentRating(), 350);
    QCOMPARE(cLight.brightnessStep(), 1);
    QCOMPARE(cLight.reconnectInterval(), 5000);
    QCOMPARE(cLight.pollInterval(), 1000);
    QVERIFY(cLight.isEnabled());
    QVERIFY(cLight.isOutputOn());
    QVERIFY(cLight.hasBrightnessControl());
    QVERIFY(cLight.deviceAction());
    QCOMPARE(cLight.deviceAction()->text(), QStringLiteral("Configuration App..."));
    QCOMPARE(cLight.deviceInfo(), QStringLiteral("Lighting Controller Status"));
    QCOMPARE(cLight.debugName(), QStringLiteral("LightingController"));
    QCOMPARE(cLight.statusText(), QStringLiteral("Lighting Controller Gardasoft not connected!"));
    QCOMPARE(cLight.controllerInfo(), QStringLiteral("Gardasoft<br>IP: 127.0.0.1<br>Status: Not Connected<br>"));

    // Without a port key the controller's own port applies.
    tpSettings pSettings = tcSettings::getSettings();
    const QVariant cPort = pSettings->value(QStringLiteral("LightingGardasoft/port"));
    pSettings->remove(QStringLiteral("LightingGardasoft/port"));
    pSettings->setValue(QStringLiteral("LightingGardasoft/CurrentRating"), 1000);
    {
        tcLightingIfaceGardasoft cDefault;
        QCOMPARE(cDefault.port(), quint16(30313));
        QCOMPARE(cDefault.currentRating(), 1000);
    }
    pSettings->setValue(QStringLiteral("LightingGardasoft/port"), cPort);
    pSettings->remove(QStringLiteral("LightingGardasoft/CurrentRating"));
}

void tst_lightingGardasoft::startupExchangeInOrder()
{
    auto pLight = std::make_unique<tcLightingIfaceGardasoft>();
    QSignalSpy cStatus(pLight.get(), &tcKelmDevice::status);
    QSignalSpy cConnect(pLight.get(), &tcLightingIface::sig_lightingConnectChanged);
    QSignalSpy cBrightness(pLight.get(), &tcLightingIface::sig_lightingCtrlBrightness_changed);
    QSignalSpy *pStatus = &cStatus;
    QSignalSpy *pBrightness = &cBrightness;
    pLight->setPollInterval(60 * 60 * 1000);
    pLight->setBrightness(400);
    pLight->open();
    QCOMPARE(pStatus->count(), 1);
    QCOMPARE(pStatus->at(0).at(0).value<tcIndicator::teStatus>(), tcIndicator::Initializing);
    QCOMPARE(pStatus->at(0).at(1).toString(), QStringLiteral("Connecting to 127.0.0.1:%1 ...").arg(pLight->port()));
    QCOMPARE(pLight->timerInterval(), 5000);

    const QByteArray cExpected = "VR\rVL1,0,0.35\rRE1,8\rRS1,0040\rRS1,0040\rST\rRS1,0040\rST\r";
    QTRY_COMPARE_WITH_TIMEOUT(mcSim.received(ccEndpoint), cExpected, 10000);
    QVERIFY(pLight->isConnected());
    QCOMPARE(cConnect.count(), 1);
    // Connected once the start-up exchange has been answered, not as soon as the link is up.
    QCOMPARE(pStatus->at(1).at(0).value<tcIndicator::teStatus>(), tcIndicator::Initializing);
    QCOMPARE(pStatus->at(1).at(1).toString(), QStringLiteral("Starting up 127.0.0.1:%1 ...").arg(pLight->port()));
    QCOMPARE(pStatus->last().at(0).value<tcIndicator::teStatus>(), tcIndicator::Connected);
    QCOMPARE(pStatus->last().at(1).toString(), QStringLiteral("Brightness: 40%"));
    QCOMPARE(pLight->timerInterval(), 60 * 60 * 1000);
    QCOMPARE(pLight->firmware(), QStringLiteral("RT220-20 Sim 1.0"));
    QCOMPARE(mcSim.world(QStringLiteral("lighting.brightness")).toInt(), 400);

    // The first status reply announces the brightness although it did not change; the second, equal
    // one does not. A later poll that reads a new level announces it.
    mcSim.setWorld(QStringLiteral("lighting.brightness"), 500);
    pLight->readBrightness();
    QTRY_COMPARE_WITH_TIMEOUT(pBrightness->count(), 2, 10000);
    QCOMPARE(pBrightness->at(0).at(0).toInt(), 400);
    QCOMPARE(pBrightness->at(1).at(0).toInt(), 500);
    QCOMPARE(pLight->brightness(), 500);
    QCOMPARE(pLight->lastStatus(), QStringLiteral("1,M0,S50,T0,E0"));
    QCOMPARE(pLight->statusText(), QStringLiteral("Brightness: 50%"));
    QCOMPARE(pLight->controllerInfo(),
             QStringLiteral("Gardasoft<br>IP: 127.0.0.1<br>Status: Connected<br>Firmware: RT220-20 Sim 1.0<br>"));

    // A brightness set by the operator goes out in percent; the poll reads it back.
    pLight->slot_lightingCtrlBrightness_set(455);
    QTRY_COMPARE_WITH_TIMEOUT(mcSim.world(QStringLiteral("lighting.brightness")).toInt(), 455, 10000);
    QCOMPARE(pLight->brightness(), 500);
    pLight->readBrightness();
    QTRY_COMPARE_WITH_TIMEOUT(pLight->brightness(), 455, 10000);
    QCOMPARE(pLight->statusText(), QStringLiteral("Brightness: 45.5%"));
    pLight->close();
}

void tst_lightingGardasoft::noPollsWhileInitialising()
{
    // The controller stops answering after the version query: the exchange hangs in initialisation,
    // and the poll ticks meanwhile must not add status queries.
    mcSim.setFault(ccEndpoint, tcSimEndpoint::teFault::Silence);
    tcLightingIfaceGardasoft cLight;
    cLight.setPollInterval(10);
    cLight.setBrightness(400);
    cLight.open();
    QTRY_VERIFY_WITH_TIMEOUT(cLight.isConnected(), 10000);
    QVERIFY(cLight.isInitializing());
    for (int n = 0; n < 5; ++n)
        cLight.slot_timer_timeout();
    QTest::qWait(200); // further ticks of the running 10 ms timer
    QCOMPARE(mcSim.received(ccEndpoint), QByteArray("VR\r"));
    cLight.close();
}

void tst_lightingGardasoft::lostStartupReplySentAgain_data()
{
    // The command whose reply the controller loses, and the start-up sent up to and including it.
    QTest::addColumn<QByteArray>("lost");
    QTest::addColumn<QByteArray>("sentBefore");
    QTest::newRow("version") << QByteArray("VR") << QByteArray("VR\r");
    QTest::newRow("current rating") << QByteArray("VL") << QByteArray("VR\rVL1,0,0.35\r");
    QTest::newRow("set-up") << QByteArray("RE") << QByteArray("VR\rVL1,0,0.35\rRE1,8\r");
    QTest::newRow("brightness") << QByteArray("RS") << QByteArray("VR\rVL1,0,0.35\rRE1,8\rRS1,0040\r");
    QTest::newRow("status") << QByteArray("ST")
                            << QByteArray("VR\rVL1,0,0.35\rRE1,8\rRS1,0040\rRS1,0040\rST\r");
}

void tst_lightingGardasoft::lostStartupReplySentAgain()
{
    QFETCH(QByteArray, lost);
    QFETCH(QByteArray, sentBefore);
    const QByteArray cFull = "VR\rVL1,0,0.35\rRE1,8\rRS1,0040\rRS1,0040\rST\rRS1,0040\rST\r";
    mcSim.setWorld(QStringLiteral("lighting.gardasoft.loseReplyTo"), QString::fromLatin1(lost));
    QDateTime cNow = QDateTime::fromMSecsSinceEpoch(1700000000000LL, Qt::UTC);
    auto pLight = std::make_unique<tcLightingIfaceGardasoft>();
    pLight->setClock([&cNow] { return cNow; });
    pLight->setPollInterval(60 * 60 * 1000); // ticks only when the test calls them
    pLight->setBrightness(400);
    QSignalSpy cBrightness(pLight.get(), &tcLightingIface::sig_lightingCtrlBrightness_changed);
    QSignalSpy cError(pLight.get(), &tcKelmDevice::error);
    pLight->open();
    QTRY_COMPARE_WITH_TIMEOUT(mcSim.received(ccEndpoint), sentBefore, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(mcSim.world(QStringLiteral("lighting.gardasoft.loseReplyTo")).toString().isEmpty(), 10000);
    QTest::qWait(100); // nothing else may leave while the reply is missing
    QCOMPARE(mcSim.received(ccEndpoint), sentBefore);
    QVERIFY(pLight->isInitializing());

    // Not yet overdue: the tick leaves it waiting.
    cNow = cNow.addMSecs(tcLightingIfaceGardasoft::cnStartupReplyTimeoutMs - 1);
    pLight->slot_timer_timeout();
    QTest::qWait(50);
    QCOMPARE(mcSim.received(ccEndpoint), sentBefore);

    // Overdue: sent once more, and the exchange runs to its end long before the watchdog.
    cNow = cNow.addMSecs(1);
    pLight->slot_timer_timeout();
    const QByteArray cLast = sentBefore.mid(sentBefore.lastIndexOf('\r', sentBefore.size() - 2) + 1);
    QByteArray cExpected = cFull;
    cExpected.insert(sentBefore.size(), cLast);
    QTRY_COMPARE_WITH_TIMEOUT(mcSim.received(ccEndpoint), cExpected, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!pLight->isInitializing(), 10000);
    QVERIFY(pLight->isConnected());
    QCOMPARE(cBrightness.count(), 1);
    QCOMPARE(cBrightness.at(0).at(0).toInt(), 400);
    QCOMPARE(cError.count(), 0);
    QCOMPARE(countMessages(QStringLiteral("no reply to %1").arg(QString::fromLatin1(cLast.trimmed()))), 1);
    pLight->close();
}

void tst_lightingGardasoft::twoRepliesInOneRead()
{
    QSignalSpy *pBrightness = nullptr;
    auto pLight = connectedController(pBrightness);
    QVERIFY(pLight);
    const int nBefore = pBrightness->count();
    // Each status reply is held until the next one is due; both then leave in one write.
    mcSim.setWorld(QStringLiteral("lighting.gardasoft.batchReplies"), 2);
    mcSim.setWorld(QStringLiteral("lighting.brightness"), 600);
    mcSim.clearReceived(ccEndpoint);
    pLight->readBrightness();
    QTRY_COMPARE_WITH_TIMEOUT(mcSim.received(ccEndpoint), QByteArray("ST\r"), 10000);
    mcSim.setWorld(QStringLiteral("lighting.brightness"), 700);
    pLight->readBrightness();
    QTRY_COMPARE_WITH_TIMEOUT(pBrightness->count(), nBefore + 2, 10000);
    QCOMPARE(pBrightness->at(nBefore).at(0).toInt(), 600);
    QCOMPARE(pBrightness->at(nBefore + 1).at(0).toInt(), 700);
    QCOMPARE(countMessages(QStringLiteral("malformed")), 0);
    pLight->close();
}

void tst_lightingGardasoft::replySplitAcrossReads()
{
    QSignalSpy *pBrightness = nullptr;
    auto pLight = connectedController(pBrightness);
    QVERIFY(pLight);
    const int nBefore = pBrightness->count();
    mcSim.setWorld(QStringLiteral("lighting.gardasoft.splitReplies"), true);
    mcSim.setWorld(QStringLiteral("lighting.brightness"), 455);
    pLight->readBrightness();
    QTRY_COMPARE_WITH_TIMEOUT(pBrightness->count(), nBefore + 1, 10000);
    QCOMPARE(pBrightness->last().at(0).toInt(), 455);
    // Two more split replies in a row: each is handled once, when it is complete.
    mcSim.setWorld(QStringLiteral("lighting.brightness"), 300);
    pLight->readBrightness();
    QTRY_COMPARE_WITH_TIMEOUT(pBrightness->count(), nBefore + 2, 10000);
    QCOMPARE(pBrightness->last().at(0).toInt(), 300);
    QCOMPARE(countMessages(QStringLiteral("malformed")), 0);
    pLight->close();
}

void tst_lightingGardasoft::garbledReplyDroppedAndReaderRecovers()
{
    QSignalSpy *pBrightness = nullptr;
    auto pLight = connectedController(pBrightness);
    QVERIFY(pLight);
    const int nBefore = pBrightness->count();
    mcSim.setFault(ccEndpoint, tcSimEndpoint::teFault::Garble);
    mcSim.setWorld(QStringLiteral("lighting.brightness"), 200);
    pLight->readBrightness();
    QTRY_COMPARE_WITH_TIMEOUT(countMessages(QStringLiteral("malformed")), 1, 10000);
    QCOMPARE(pBrightness->count(), nBefore);
    QCOMPARE(pLight->brightness(), 400);
    // More garbled replies in the same burst are dropped without a warning each.
    pLight->readBrightness();
    pLight->readBrightness();
    // The dropped piece leaves nothing behind that would spoil the next reply.
    mcSim.setFault(ccEndpoint, tcSimEndpoint::teFault::None);
    pLight->readBrightness();
    QTRY_COMPARE_WITH_TIMEOUT(pLight->brightness(), 200, 10000);
    QVERIFY(pLight->isConnected());
    QCOMPARE(countMessages(QStringLiteral("malformed")), 1);
    // A good reading ends the burst: the next garbled reply is reported again.
    mcSim.setFault(ccEndpoint, tcSimEndpoint::teFault::Garble);
    pLight->readBrightness();
    QTRY_COMPARE_WITH_TIMEOUT(countMessages(QStringLiteral("malformed")), 2, 10000);
    pLight->close();
}

void tst_lightingGardasoft::outOfRangeBrightnessIgnored()
{
    QSignalSpy *pBrightness = nullptr;
    auto pLight = connectedController(pBrightness);
    QVERIFY(pLight);
    const int nBefore = pBrightness->count();
    mcSim.setFault(ccEndpoint, tcSimEndpoint::teFault::OutOfRange);
    pLight->readBrightness();
    QTRY_COMPARE_WITH_TIMEOUT(countMessages(QStringLiteral("out of range")), 1, 10000);
    QCOMPARE(pLight->brightness(), 400);
    QCOMPARE(pBrightness->count(), nBefore);
    pLight->close();
}

void tst_lightingGardasoft::parseStatus_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<int>("brightness");
    QTest::addColumn<bool>("announced");
    QTest::newRow("brightness field") << "ST1,M0,S45.5,T0" << 455 << true;
    QTest::newRow("first matching field wins") << "ST1,S20,S30" << 200 << true;
    QTest::newRow("only the first field begins with S") << "STS80,M0,T0" << 400 << false;
    QTest::newRow("empty fields kept") << "ST1,,S10" << 100 << true;
    QTest::newRow("unchanged value") << "ST1,S40" << 400 << false;
    QTest::newRow("cut to tenths") << "ST1,S40.19" << 401 << true;
    QTest::newRow("not a number") << "ST1,SXY" << 400 << false;
    QTest::newRow("above 100 %") << "ST1,S100.1" << 400 << false;
    QTest::newRow("negative") << "ST1,S-1" << 400 << false;
    QTest::newRow("dark") << "ST1,S0" << 0 << true;
}

void tst_lightingGardasoft::parseStatus()
{
    QFETCH(QString, reply);
    QFETCH(int, brightness);
    QFETCH(bool, announced);
    tcLightingIfaceGardasoft cLight;
    cLight.setBrightness(400);
    QSignalSpy cSpy(&cLight, &tcLightingIface::sig_lightingCtrlBrightness_changed);
    cLight.parseStatus(reply);
    QCOMPARE(cLight.brightness(), brightness);
    QCOMPARE(cSpy.count(), announced ? 1 : 0);
    QCOMPARE(cLight.lastStatus(), reply.mid(2));
}

void tst_lightingGardasoft::reconnectsAfterDropAndRefusal()
{
    QSignalSpy *pBrightness = nullptr;
    auto pLight = connectedController(pBrightness);
    QVERIFY(pLight);
    QSignalSpy cConnect(pLight.get(), &tcLightingIface::sig_lightingConnectChanged);
    pLight->setReconnectInterval(100);

    // Refused: the next poll is hung up on, every reconnection attempt is refused with a socket error.
    mcSim.setFault(ccEndpoint, tcSimEndpoint::teFault::Refuse);
    pLight->readBrightness();
    QTRY_VERIFY_WITH_TIMEOUT(!pLight->isConnected(), 10000);
    QVERIFY(cConnect.count() >= 1);
    QTRY_VERIFY_WITH_TIMEOUT(!pLight->errorString().isEmpty(), 10000);
    QCOMPARE(pLight->timerInterval(), 100);
    QVERIFY(pLight->isTimerActive());

    // The controller comes back: the reconnect timer finds it and the start-up exchange runs again.
    mcSim.clearReceived(ccEndpoint);
    mcSim.setFault(ccEndpoint, tcSimEndpoint::teFault::None);
    QTRY_VERIFY_WITH_TIMEOUT(pLight->isConnected(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(mcSim.received(ccEndpoint).startsWith("VR\rVL1,0,0.35\r"), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!pLight->isInitializing(), 10000);

    // Dropped by the controller while connected: closed, then reconnected by the timer.
    const int nBefore = cConnect.count();
    mcSim.setFault(ccEndpoint, tcSimEndpoint::teFault::Drop);
    pLight->readBrightness();
    QTRY_VERIFY_WITH_TIMEOUT(cConnect.count() > nBefore, 10000);
    mcSim.setFault(ccEndpoint, tcSimEndpoint::teFault::None);
    QTRY_VERIFY_WITH_TIMEOUT(pLight->isConnected() && !pLight->isInitializing(), 10000);
    pLight->close();
}

void tst_lightingGardasoft::peerHangingUpIsNeverConnected()
{
    // A controller that hangs up as soon as it is spoken to: every retry's link is up for a moment, but its
    // start-up exchange is never answered. It is never shown connected, its retries come less and less often
    // (0.4 s, 0.8 s, 1.6 s ...), and the loss is logged once, not at every retry.
    mcSim.setFault(ccEndpoint, tcSimEndpoint::teFault::Drop);
    tcLightingIfaceGardasoft cLight;
    cLight.setBrightness(400);
    QSignalSpy cStatus(&cLight, &tcKelmDevice::status);
    QElapsedTimer cClock;
    cClock.start();
    auto attempts = [&cStatus] {
        int nAttempts = 0;
        for (const QList<QVariant> &rArgs : qAsConst(cStatus))
            nAttempts += rArgs.at(1).toString().startsWith(QLatin1String("Connecting to")) ? 1 : 0;
        return nAttempts;
    };
    cLight.open();
    QTRY_VERIFY_WITH_TIMEOUT(attempts() >= 4, 30000);
    QVERIFY2(cClock.elapsed() >= 2500, qPrintable(QString::number(cClock.elapsed())));
    for (const QList<QVariant> &rArgs : qAsConst(cStatus))
        QVERIFY2(rArgs.at(0).value<tcIndicator::teStatus>() != tcIndicator::Connected, qPrintable(rArgs.at(1).toString()));
    QCOMPARE(countMessages(QStringLiteral("slot_socketError")), 1);

    // Once the controller answers, the link is connected again.
    mcSim.setFault(ccEndpoint, tcSimEndpoint::teFault::None);
    QTRY_VERIFY_WITH_TIMEOUT(!cStatus.isEmpty() && cStatus.last().at(0).value<tcIndicator::teStatus>() == tcIndicator::Connected,
                             20000);
    QVERIFY(cLight.isConnected() && !cLight.isInitializing());
    cLight.close();
}

void tst_lightingGardasoft::watchdogFiresOnlyBeyondLimit()
{
    QDateTime cNow = QDateTime::fromMSecsSinceEpoch(1700000000000LL, Qt::UTC);
    auto pLight = std::make_unique<tcLightingIfaceGardasoft>();
    pLight->setClock([&cNow] { return cNow; });
    pLight->setPollInterval(60 * 60 * 1000);
    pLight->setBrightness(400);
    pLight->open();
    QTRY_VERIFY_WITH_TIMEOUT(pLight->isConnected() && !pLight->isInitializing(), 10000);
    // The start-up exchange's last brightness has reached the controller once its last status query has.
    QTRY_COMPARE_WITH_TIMEOUT(countOf(mcSim.received(ccEndpoint), "ST\r"), 2, 10000);
    // Once a poll has been answered, every reply of the start-up exchange has been read too.
    mcSim.setWorld(QStringLiteral("lighting.brightness"), 410);
    pLight->readBrightness();
    QTRY_VERIFY_WITH_TIMEOUT(pLight->brightness() == 410, 10000);
    const QDateTime cLast = cNow;

    mcSim.setFault(ccEndpoint, tcSimEndpoint::teFault::Silence);
    QSignalSpy cError(pLight.get(), &tcKelmDevice::error);
    QSignalSpy cStatus(pLight.get(), &tcKelmDevice::status);
    cNow = cLast.addMSecs(15000);
    pLight->slot_timer_timeout();
    QVERIFY(pLight->isConnected());
    // The silence is shown (and logged once) long before the link is given up.
    QCOMPARE(cError.count(), 1);
    QCOMPARE(cError.at(0).at(0).toString(), QStringLiteral("Have not received message from LightingController in 15.0 sec"));
    QCOMPARE(cStatus.last().at(0).value<tcIndicator::teStatus>(), tcIndicator::Error);
    cError.clear();
    cStatus.clear();

    cNow = cLast.addMSecs(15016);
    pLight->slot_timer_timeout();
    QVERIFY(!pLight->isConnected());
    const QString cMessage = QStringLiteral("Have not received message from LightingController in 15.016 sec");
    QCOMPARE(cError.count(), 1);
    QCOMPARE(cError.at(0).at(0).toString(), cMessage);
    // The link is dropped first, so that the indicator ends on the reason rather than the plain loss.
    QVERIFY(cStatus.count() >= 2);
    QCOMPARE(cStatus.first().at(0).value<tcIndicator::teStatus>(), tcIndicator::Offline);
    QCOMPARE(cStatus.last().at(0).value<tcIndicator::teStatus>(), tcIndicator::Error);
    QCOMPARE(cStatus.last().at(1).toString(), cMessage);
    QCOMPARE(pLight->timerInterval(), 5000);

    // Not connected: the watchdog stays quiet, the tick only reopens.
    cError.clear();
    mcSim.setFault(ccEndpoint, tcSimEndpoint::teFault::Refuse);
    cNow = cLast.addMSecs(60000);
    pLight->slot_timer_timeout();
    QCOMPARE(cError.count(), 0);
    pLight->close();
}

void tst_lightingGardasoft::closeAnnouncesOnce()
{
    QSignalSpy *pBrightness = nullptr;
    auto pLight = connectedController(pBrightness);
    QVERIFY(pLight);
    QSignalSpy cConnect(pLight.get(), &tcLightingIface::sig_lightingConnectChanged);
    QSignalSpy cStatus(pLight.get(), &tcKelmDevice::status);
    pLight->close();
    QCOMPARE(cConnect.count(), 1);
    QVERIFY(!pLight->isConnected());
    QCOMPARE(cStatus.count(), 1);
    QCOMPARE(cStatus.at(0).at(0).value<tcIndicator::teStatus>(), tcIndicator::Offline);
    QCOMPARE(cStatus.at(0).at(1).toString(), QStringLiteral("Disconnected"));
    QTest::qWait(50);
    QCOMPARE(cConnect.count(), 1);
    // Closing again is harmless and silent; writing without a socket sends nothing.
    pLight->close();
    pLight->writeBrightness(100);
    QCOMPARE(cConnect.count(), 1);
}

void tst_lightingGardasoft::unusableAddressAndDisabled_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");
    QTest::newRow("empty address") << true << "" << int(tcIndicator::Error) << "No IP address configured";
    QTest::newRow("host name") << true << "gardasoft.local" << int(tcIndicator::Error) << "No IP address configured";
    QTest::newRow("disabled") << false << "127.0.0.1" << int(tcIndicator::Disabled) << "Disabled";
}

void tst_lightingGardasoft::unusableAddressAndDisabled()
{
    QFETCH(bool, enabled);
    QFETCH(QString, address);
    QFETCH(int, status);
    QFETCH(QString, text);
    tpSettings pSettings = tcSettings::getSettings();
    pSettings->setValue(QStringLiteral("Lighting/enabled"), enabled);
    pSettings->setValue(QStringLiteral("LightingGardasoft/IP"), address);
    pSettings.clear();
    {
        tcLightingIfaceGardasoft cLight;
        QSignalSpy cStatus(&cLight, &tcKelmDevice::status);
        cLight.open();
        QCOMPARE(cStatus.count(), 1);
        QCOMPARE(cStatus.at(0).at(0).value<tcIndicator::teStatus>(), tcIndicator::teStatus(status));
        QCOMPARE(cStatus.at(0).at(1).toString(), text);
        QVERIFY(!cLight.isTimerActive());
        QVERIFY(!cLight.isConnected());
        // Ticks do nothing while disabled; without an address each open fails the same way.
        cLight.slot_timer_timeout();
        QVERIFY(!cLight.isConnected());
    }
    QTest::qWait(100);
    QCOMPARE(mcSim.received(ccEndpoint), QByteArray());
    tcSettings::getSettings()->setValue(QStringLiteral("LightingGardasoft/IP"), QStringLiteral("127.0.0.1"));
}

void tst_lightingGardasoft::bareReplyFraming()
{
    // Exact bytes from a bare peer: a reply and the start of the next in one read, a prompt-less
    // flood beyond the buffer limit, then a clean reply.
    QTcpServer cServer;
    QVERIFY(cServer.listen(QHostAddress::LocalHost));
    tcLightingIfaceGardasoft cLight;
    cLight.setPort(cServer.serverPort());
    cLight.setPollInterval(60 * 60 * 1000);
    cLight.setBrightness(400);
    QSignalSpy cSpy(&cLight, &tcLightingIface::sig_lightingCtrlBrightness_changed);
    cLight.open();
    QTRY_VERIFY_WITH_TIMEOUT(cServer.hasPendingConnections(), 10000);
    std::unique_ptr<QTcpSocket> pPeer(cServer.nextPendingConnection());
    QByteArray cSent;
    QTRY_COMPARE_WITH_TIMEOUT(cSent += pPeer->readAll(), QByteArray("VR\r"), 10000);

    // A status reply ends initialisation; the start of a second one waits for its end.
    pPeer->write("ST1,S25\n\r>ST1,S3");
    QTRY_COMPARE_WITH_TIMEOUT(cSpy.count(), 1, 10000);
    QCOMPARE(cSpy.at(0).at(0).toInt(), 250);
    QVERIFY(!cLight.isInitializing());
    pPeer->write("5\n\r>");
    QTRY_COMPARE_WITH_TIMEOUT(cSpy.count(), 2, 10000);
    QCOMPARE(cSpy.at(1).at(0).toInt(), 350);

    // A malformed piece before a prompt is dropped with a warning; the reply after it still counts.
    pPeer->write("garbage>ST1,S45\n\r>");
    QTRY_COMPARE_WITH_TIMEOUT(cSpy.count(), 3, 10000);
    QCOMPARE(cSpy.at(2).at(0).toInt(), 450);
    QCOMPARE(countMessages(QStringLiteral("malformed")), 1);

    // Text that never sees a prompt is not kept without bound.
    pPeer->write(QByteArray(tcLightingIfaceGardasoft::cnMaxRxBuffer + 100, 'x'));
    QTRY_COMPARE_WITH_TIMEOUT(countMessages(QStringLiteral("without a reply ending")), 1, 10000);
    pPeer->write(">ST1,S55\n\r>");
    QTRY_COMPARE_WITH_TIMEOUT(cSpy.count(), 4, 10000);
    QCOMPARE(cSpy.at(3).at(0).toInt(), 550);

    // Set-up replies outside initialisation queue nothing: the next command out is the poll itself.
    pPeer->write("RS1,0040\n\r>RE1,8\n\r>VL1,0,0.35\n\r>ST1,S47\n\r>");
    QTRY_COMPARE_WITH_TIMEOUT(cSpy.count(), 5, 10000);
    QCOMPARE(cSpy.at(4).at(0).toInt(), 470);
    cLight.readBrightness();
    cSent.clear();
    QTRY_VERIFY_WITH_TIMEOUT((cSent += pPeer->readAll()).size() >= 3, 10000);
    QCOMPARE(cSent.left(3), QByteArray("ST\r"));

    // The controller hangs up: the loss is announced once, and a reconnection is scheduled soon, not a whole
    // reconnect period later.
    QSignalSpy cConnect(&cLight, &tcLightingIface::sig_lightingConnectChanged);
    pPeer->disconnectFromHost();
    QTRY_VERIFY_WITH_TIMEOUT(!cLight.isConnected(), 10000);
    QTest::qWait(50);
    QCOMPARE(cConnect.count(), 1);
    QCOMPARE(cLight.timerInterval(), tcLightingIfaceGardasoft::cnLostRetryMs);
    cLight.close();
    QCOMPARE(cConnect.count(), 1);
}

QTEST_MAIN(tst_lightingGardasoft)
#include "tst_lightingGardasoft.moc"
