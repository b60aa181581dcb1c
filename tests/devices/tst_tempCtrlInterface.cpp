// The temperature-controller device and its register protocol, against a scripted controller and the
// simulated one on pseudo-terminals.
#include "core/tcSettings.h"
#include "devices/tcTempCtrlInterface.h"
#include "sim/lib/tcSimInstrument.h"
#include "sim/lib/stage/tcSimStagePtyLink.h"
#include "sim/lib/tcSimTempCtrl.h"
#include "sim/lib/tcSimWorld.h"
#include "tcMessageCapture.h"
#include "tcQueuedSpy.h"
#include "tcSimThread.h"

#include <QMutex>
#include <QProcess>
#include <QSet>
#include <QSemaphore>
#include <QSettings>
#include <QSignalSpy>
#include <QThread>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace
{
// A reply with its field's checksum, as the controller sends it.
QByteArray replyOf(const QByteArray &arField)
{
    return "*" + arField + tcSimTempCtrl::checksum(arField) + "^";
}

QByteArray replyFor(qint32 anValue)
{
    return replyOf(QByteArray::number(quint32(anValue), 16).rightJustified(8, '0'));
}

// A controller played by the test: answers reads from a table, echoes writes, and can be told to stay
// silent, to answer some codes with a fixed reply, or to stop answering after a number of frames.
struct tsScript
{
    QMutex mcMutex;
    QMap<QByteArray, qint32> mcReads;
    QMap<QByteArray, QByteArray> mcFixed; // code -> raw reply
    QMap<QByteArray, qint32> mcEchoDelta;  // write code -> added to the echo
    QSet<QByteArray> mcSilent;
    int mnBudget = -1; // frames still answered; -1 no limit
    int mnFrames = 0;  // frames received
    int mnDelayMs = 0; // each reply waits this long
    // Called (outside the lock) with each write code before its echo goes out.
    std::function<void(const QByteArray &)> mfBeforeEcho;
    QList<QPair<QByteArray, qint32>> mcWrites;

    // Stops answering; returns the count of frames received so far.
    int fallSilent()
    {
        QMutexLocker cLock(&mcMutex);
        mnBudget = 0;
        return mnFrames;
    }
    int frames()
    {
        QMutexLocker cLock(&mcMutex);
        return mnFrames;
    }

    QByteArray answer(const QByteArray &arFrame)
    {
        QMutexLocker cLock(&mcMutex);
        if (arFrame.size() != 16 || arFrame.at(0) != '*')
            return QByteArray();
        ++mnFrames;
        if (mnBudget == 0)
            return QByteArray();
        if (mnBudget > 0)
            --mnBudget;
        const QByteArray cCode = arFrame.mid(3, 2);
        const qint32 nValue = qint32(arFrame.mid(5, 8).toUInt(nullptr, 16));
        if (mcSilent.contains(cCode))
            return QByteArray();
        if (mcFixed.contains(cCode))
            return mcFixed.value(cCode);
        if (mnDelayMs > 0)
            QThread::msleep(quint32(mnDelayMs));
        if (cCode.startsWith('1') || cCode.startsWith('8') || cCode.startsWith('9') || cCode == "21" || cCode == "f1"
            || cCode == "d0" || cCode == "d2" || cCode == "d4" || cCode.startsWith('a') || cCode.startsWith('b')
            || (cCode.startsWith('c') && cCode.at(1) < '8')) {
            mcWrites << qMakePair(cCode, nValue);
            const QByteArray cEcho = replyFor(nValue + mcEchoDelta.value(cCode));
            if (mfBeforeEcho) {
                const auto fBefore = mfBeforeEcho;
                cLock.unlock();
                fBefore(cCode);
            }
            return cEcho;
        }
        return replyFor(mcReads.value(cCode, 0));
    }
};

QList<QByteArray> frameCodes(const QByteArray &arReceived)
{
    QList<QByteArray> cCodes;
    for (const QByteArray &rFrame : arReceived.split('\r'))
        if (rFrame.size() == 15 && rFrame.at(0) == '*')
            cCodes << rFrame.mid(3, 2);
    return cCodes;
}
} // namespace

class tst_tempCtrlInterface : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void buildFrame_data();
    void buildFrame();
    void convertStr_data();
    void convertStr();
    void kinds();
    void emptyPortName();
    void disconnectRightAfterConnect();
    void replies_data();
    void replies();
    void sixthFailureDrops();
    void refusedWhileConnectorRuns();
    void writeEcho();
    void unconfirmedInitWritesWarn();
    void statusTextFormat();
    void exchangesNeverInterleave();
    void dumpStopsAtSilentRegister();
    void registerScaling();
    void initialisationOrder();
    void initFileLines();
    void normalStatusPrefixes_data();
    void normalStatusPrefixes();
    void silentProbe();
    void alarmWarnsWhileSet_data();
    void alarmWarnsWhileSet();
    void disabledControllerIsNotInitialised();
    void dropDuringInitialisationStaysOffline();
    void retryDuringInitialisationKeepsConnector();
    void debugLinesCarryTheirTagOnce();
    void silentPollNeverHoldsCaller();
    void tickDuringSilentPollFollowsIt();
    void disconnectCutsSilentExchangeShort();
    void failedPollKeepsTemperature_data();
    void failedPollKeepsTemperature();
    void dumpReadBackAndLoad();
    void hangUpLetsThePortGo();
    void droppedLinkComesBackByItself_data();
    void droppedLinkComesBackByItself();

private:
    void writeGroup(const QMap<QString, QVariant> &arValues);
    void connectTo(tcTempCtrlInterface &arDevice, const QString &arPort);
    // Connects to a scripted controller without initialising it (no poll timer runs: every poll is the
    // test's own) and sets the reply time.
    void connectWithoutPoll(tcTempCtrlInterface &arDevice, const std::shared_ptr<tsScript> &apScript, int anReplyMs);
    // Scripted controller with the probe answered and reads from the table.
    QString startScript(const std::shared_ptr<tsScript> &apScript);
    // The simulated controller on a pseudo-terminal that vanishes when the adapter is pulled out (a drop) and
    // comes back under its name; the port name, empty when none could be made.
    static QString plugIn(tcSimTempCtrl &arSim);

    QTemporaryDir mcDir;
    std::unique_ptr<tcSimThread> mpSim;
};

void tst_tempCtrlInterface::initTestCase()
{
    QVERIFY(mcDir.isValid());
    tcSettings::setApplicationSettingsPath(mcDir.filePath(QStringLiteral("qel.ini")));
}

void tst_tempCtrlInterface::init()
{
    QFile::remove(mcDir.filePath(QStringLiteral("qel.ini")));
    mpSim.reset(new tcSimThread);
}

void tst_tempCtrlInterface::cleanup()
{
    mpSim.reset();
}

void tst_tempCtrlInterface::writeGroup(const QMap<QString, QVariant> &arValues)
{
    tpSettings pSettings = tcSettings::getSettings();
    pSettings->beginGroup(QStringLiteral("TempCtrlWetCell"));
    for (auto cIt = arValues.cbegin(); cIt != arValues.cend(); ++cIt)
        pSettings->setValue(cIt.key(), cIt.value());
    pSettings->endGroup();
    pSettings->sync();
}

void tst_tempCtrlInterface::connectTo(tcTempCtrlInterface &arDevice, const QString &arPort)
{
    QVERIFY(!arPort.isEmpty());
    // Reply and probe times a loaded machine always meets: a case that needs a silence to fail sets a short
    // reply time of its own once connected.
    arDevice.setTimings(3000, 3000, 50, 100);
    tcQueuedSpy cConnected(&arDevice, &tcTempCtrlInterface::connected);
    QVERIFY(arDevice.Connect(arPort));
    QTRY_VERIFY_WITH_TIMEOUT(!cConnected.isEmpty() && cConnected.last().at(0).toBool(), 20000);
    QVERIFY(arDevice.isConnected());
}

void tst_tempCtrlInterface::connectWithoutPoll(tcTempCtrlInterface &arDevice, const std::shared_ptr<tsScript> &apScript,
                                               int anReplyMs)
{
    writeGroup({{QStringLiteral("enabled"), false}});
    connectTo(arDevice, startScript(apScript));
    arDevice.setTimings(anReplyMs, 1000, 50, 100000);
}

QString tst_tempCtrlInterface::startScript(const std::shared_ptr<tsScript> &apScript)
{
    {
        QMutexLocker cLock(&apScript->mcMutex);
        apScript->mcReads.insert("05", 0x0a);
    }
    return mpSim->startScriptedPty('\r', [apScript](const QByteArray &arFrame) { return apScript->answer(arFrame); });
}

QString tst_tempCtrlInterface::plugIn(tcSimTempCtrl &arSim)
{
    auto pLink = std::make_unique<tcSimStagePtyLink>();
    if (!pLink->open())
        return QString();
    const QString cPort = pLink->portName();
    arSim.attach(std::move(pLink));
    return cPort;
}

void tst_tempCtrlInterface::buildFrame_data()
{
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<int>("value");
    QTest::addColumn<QByteArray>("frame");
    QTest::newRow("status probe") << QByteArray("05") << 0 << QByteArray("*00050000000045\r");
    QTest::newRow("set point 25.00") << QByteArray("10") << 2500 << QByteArray("*0010000009c481\r");
    QTest::newRow("negative") << QByteArray("10") << -500 << QByteArray("*0010fffffe0cb7\r");
    QTest::newRow("one-character code") << QByteArray("5") << 0 << QByteArray("*00 50000000035\r");
}

void tst_tempCtrlInterface::buildFrame()
{
    QFETCH(QByteArray, code);
    QFETCH(int, value);
    QFETCH(QByteArray, frame);
    const QByteArray cFrame = tcTempCtrlInterface::buildFrame(code.constData(), value);
    QCOMPARE(cFrame, frame);
    QCOMPARE(cFrame.size(), 16);
    // The simulated controller agrees on the checksum.
    QCOMPARE(tcSimTempCtrl::checksum(cFrame.mid(1, 12)), cFrame.mid(13, 2));
}

void tst_tempCtrlInterface::convertStr_data()
{
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("refused");
    QTest::newRow("2500") << QByteArray("000009c4") << 2500 << false;
    QTest::newRow("-500") << QByteArray("fffffe0c") << -500 << false;
    QTest::newRow("stops at ^") << QByteArray("9c4^") << 2500 << false;
    QTest::newRow("refusal") << QByteArray("XXXXXXXX") << 0 << true;
    QTest::newRow("refusal prefix") << QByteArray("XXX00000") << 0 << true;
}

void tst_tempCtrlInterface::convertStr()
{
    QFETCH(QByteArray, field);
    QFETCH(int, value);
    QFETCH(bool, refused);
    if (refused)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Checksum error"));
    bool bRefused = !refused;
    QCOMPARE(tcTempCtrlInterface::convertStr(field.constData(), &bRefused), value);
    QCOMPARE(bRefused, refused);
}

void tst_tempCtrlInterface::kinds()
{
    QCOMPARE(tcTempCtrlInterface::groupName(tnSystem::eTempCtrlVial), QStringLiteral("TempCtrlVial"));
    QCOMPARE(tcTempCtrlInterface::groupName(tnSystem::eTempCtrlCuvette), QStringLiteral("TempCtrlCuvette"));
    QCOMPARE(tcTempCtrlInterface::groupName(tnSystem::eTempCtrlLensHolder), QStringLiteral("TempCtrlWetCell"));
    const auto sVial = tcTempCtrlInterface::defaults(tnSystem::eTempCtrlVial);
    QCOMPARE(sVial.mdSetTemp, 25.1);
    QCOMPARE(sVial.mdP, 2.0);
    QCOMPARE(sVial.mdI, 1.0);
    QCOMPARE(sVial.mdD, 0.01);
    QCOMPARE(sVial.mdSwitchVoltage, 5.0);
    const auto sHolder = tcTempCtrlInterface::defaults(tnSystem::eTempCtrlLensHolder);
    QCOMPARE(sHolder.mdSetTemp, 25.0);
    QCOMPARE(sHolder.mdSwitchVoltage, 2.5);

    tcTempCtrlInterface cDevice(tnSystem::eTempCtrlLensHolder);
    QCOMPARE(cDevice.debugName(), QStringLiteral("TempCtrlWetCell"));
    QCOMPARE(cDevice.statusText(), QStringLiteral("Lens Holder Temp Controller disabled"));
    QCOMPARE(cDevice.deviceInfo(), cDevice.statusText());
    QCOMPARE(cDevice.infoText(), QStringLiteral("Not connected."));
}

void tst_tempCtrlInterface::emptyPortName()
{
    tcTempCtrlInterface cDevice(tnSystem::eTempCtrlLensHolder);
    QSignalSpy cStatus(&cDevice, &tcKelmDevice::status);
    QVERIFY(!cDevice.Connect(QString()));
    QCOMPARE(cStatus.last().at(1).toString(), QStringLiteral("No Device"));
    QVERIFY(!cDevice.isConnected());
}

// A disconnection right after Connect, often before the connector has run, on a port that cannot be opened:
// the connector must not open the port again and keep trying for as long as it stays away while the
// disconnection waits for it. Should the wait hang, a nested disconnection lets it go and the case fails.
void tst_tempCtrlInterface::disconnectRightAfterConnect()
{
    for (int nTry = 0; nTry < 40; ++nTry) {
        tcTempCtrlInterface cDevice(tnSystem::eTempCtrlLensHolder);
        QVERIFY(cDevice.Connect(QStringLiteral("pts/no-such-port")));
        bool bHung = false;
        QTimer cWatch;
        cWatch.setSingleShot(true);
        connect(&cWatch, &QTimer::timeout, &cDevice, [&] {
            bHung = true;
            cDevice.disconnectDevice(false);
        });
        cWatch.start(5000);
        cDevice.disconnectDevice(true);
        cWatch.stop();
        QVERIFY2(!bHung, qPrintable(QStringLiteral("try %1: the disconnection waited for a connector that "
                                                   "reopened its port").arg(nTry)));
        QVERIFY(!cDevice.isConnected());
    }
}

void tst_tempCtrlInterface::replies_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("failures");
    QTest::newRow("2500") << replyFor(2500) << true << 2500 << 0;
    QTest::newRow("-500") << replyFor(-500) << true << -500 << 0;
    QTest::newRow("refusal: answered, not ok") << replyOf("XXXXXXXX") << false << 0 << 0;
    QTest::newRow("11 characters") << QByteArray("*000009c40^") << false << 0 << 1;
    QTest::newRow("12 without ^") << QByteArray("*000009c4000") << false << 0 << 1;
    // Twelve characters ending in "^" that are no reply: failed exchanges, never readings.
    QTest::newRow("wrong checksum") << QByteArray("*000009c4zz^") << false << 0 << 1;
    QTest::newRow("checksum off by one") << QByteArray("*000009c4d6^") << false << 0 << 1;
    QTest::newRow("no leading *") << QByteArray("#000009c4d5^") << false << 0 << 1;
    QTest::newRow("upper-case digit") << QByteArray("*000009C4b5^") << false << 0 << 1;
    QTest::newRow("outside the alphabet") << QByteArray("*0000g9c4d8^") << false << 0 << 1;
    QByteArray cGarbled = replyFor(2500);
    for (int n = 0; n < cGarbled.size() - 1; ++n)
        cGarbled[n] = char(cGarbled.at(n) ^ 0x55);
    QTest::newRow("garbled by line noise") << cGarbled << false << 0 << 1;
}

void tst_tempCtrlInterface::replies()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, ok);
    QFETCH(int, value);
    QFETCH(int, failures);
    auto pScript = std::make_shared<tsScript>();
    pScript->mcFixed.insert("40", reply);
    tcTempCtrlInterface cDevice(tnSystem::eTempCtrlLensHolder);
    connectTo(cDevice, startScript(pScript));
    if (reply.startsWith("*XXX"))
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Checksum error"));
    else if (reply.size() == 12 && reply.endsWith('^') && !ok)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("malformed reply to 40"));
    QVERIFY(cDevice.validReply(reply) == (ok || reply.startsWith("*XXX")));
    bool bOk = !ok;
    QCOMPARE(cDevice.readCmd(bOk, "40"), value);
    QCOMPARE(bOk, ok);
    QCOMPARE(cDevice.failureCount(), failures);
    QVERIFY(cDevice.isConnected());
}

void tst_tempCtrlInterface::sixthFailureDrops()
{
    auto pScript = std::make_shared<tsScript>();
    pScript->mcSilent.insert("41");
    pScript->mcReads.insert("40", 2500);
    tcTempCtrlInterface cDevice(tnSystem::eTempCtrlLensHolder);
    connectTo(cDevice, startScript(pScript));
    // A silent register fails once the reply time is out however short it is; an answered read is given all
    // the time a loaded machine may take to answer.
    auto replyTime = [&cDevice](int anMs) { cDevice.setTimings(anMs, 1000, 50, 100); };
    replyTime(50);
    bool bOk = true;
    // An answered exchange in between starts the count again.
    for (int n = 0; n < 3; ++n)
        cDevice.readCmd(bOk, "41");
    replyTime(10000);
    QCOMPARE(cDevice.readCmd(bOk, "40"), 2500);
    QCOMPARE(cDevice.failureCount(), 0);
    replyTime(50);

    QSignalSpy cUpdate(&cDevice, &tcTempCtrlInterface::sig_updateTempCtrl_status);
    QSignalSpy cConnected(&cDevice, &tcTempCtrlInterface::connected);
    for (int n = 0; n < 5; ++n) {
        QCOMPARE(cDevice.readCmd(bOk, "41"), 0);
        QVERIFY(!bOk);
    }
    QCOMPARE(cDevice.failureCount(), 5);
    QVERIFY(cDevice.isConnected());
    QVERIFY(cUpdate.isEmpty());

    cDevice.readCmd(bOk, "41");
    QVERIFY(!bOk);
    QVERIFY(!cDevice.isConnected());
    QCOMPARE(cUpdate.count(), 1);
    QCOMPARE(cUpdate.first().at(0).value<tnSystem::teTempCtrlType>(), tnSystem::eTempCtrlLensHolder);
    QCOMPARE(cConnected.last().at(0).toBool(), false);
    // Later exchanges are refused without counting.
    const int nCount = cDevice.failureCount();
    QCOMPARE(cDevice.readCmd(bOk, "40"), 0);
    QCOMPARE(cDevice.failureCount(), nCount);
}

void tst_tempCtrlInterface::refusedWhileConnectorRuns()
{
    tcTempCtrlInterface cDevice(tnSystem::eTempCtrlLensHolder);
    cDevice.setTimings(300, 300, 50, 100);
    tcQueuedSpy cStatus(&cDevice, &tcKelmDevice::status);
    QVERIFY(cDevice.Connect(QStringLiteral("ttyRIZE4_NO_SUCH_PORT")));
    // The connector keeps waiting for the port.
    QTRY_VERIFY_WITH_TIMEOUT(cStatus.count() >= 4, 20000);
    QVERIFY(!cDevice.isConnected());
    QCOMPARE(cDevice.openErrorText(), QStringLiteral("Device not found"));
    bool bOk = true;
    QCOMPARE(cDevice.readCmd(bOk, "40"), 0);
    QVERIFY(!bOk);
    QVERIFY(!cDevice.writeCmd("10", 2500));
    QCOMPARE(cDevice.failureCount(), 0);
    cDevice.disconnectDevice(true);
    QVERIFY(!cDevice.isConnected());
}

void tst_tempCtrlInterface::writeEcho()
{
    auto pScript = std::make_shared<tsScript>();
    tcTempCtrlInterface cDevice(tnSystem::eTempCtrlLensHolder);
    connectTo(cDevice, startScript(pScript));
    QVERIFY(cDevice.writeCmd("10", 2500));
    {
        QMutexLocker cLock(&pScript->mcMutex);
        pScript->mcEchoDelta.insert("10", -1);
    }
    QVERIFY(!cDevice.writeCmd("10", 2500));
    {
        QMutexLocker cLock(&pScript->mcMutex);
        pScript->mcFixed.insert("1d", replyOf("XXXXXXXX"));
    }
    // A refused write of 0 must not read as confirmed.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Checksum error"));
    QVERIFY(!cDevice.writeCmd("1d", 0));
    QVERIFY(cDevice.isConnected());
}

void tst_tempCtrlInterface::unconfirmedInitWritesWarn()
{
    writeGroup({{QStringLiteral("enabled"), true}});
    auto pScript = std::make_shared<tsScript>();
    pScript->mcEchoDelta.insert("13", 1);
    pScript->mcEchoDelta.insert("16", 5);
    tcTempCtrlInterface cDevice(tnSystem::eTempCtrlLensHolder);
    tcQueuedSpy cStatus(&cDevice, &tcKelmDevice::status);
    tcQueuedSpy cError(&cDevice, &tcKelmDevice::error);
    connectTo(cDevice, startScript(pScript));
    // What follows "Initializing..." is the outcome of the initialisation.
    int nAfter = -1;
    for (int n = 0; n < cStatus.size(); ++n)
        if (cStatus.at(n).at(1).toString() == QLatin1String("Initializing..."))
            nAfter = n + 1;
    QVERIFY(nAfter > 0 && nAfter < cStatus.size());
    QCOMPARE(cStatus.at(nAfter).at(0).value<tcIndicator::teStatus>(), tcIndicator::Warning);
    const QString cMessage = cStatus.at(nAfter).at(1).toString();
    QVERIFY2(cMessage.contains(QLatin1String("13, 16")), qPrintable(cMessage));
    for (const QList<QVariant> &rArgs : cStatus)
        QVERIFY(rArgs.at(1).toString() != QLatin1String("Connected"));
    QVERIFY(!cError.isEmpty());
}

void tst_tempCtrlInterface::statusTextFormat()
{
    writeGroup({{QStringLiteral("enabled"), true}});
    auto pScript = std::make_shared<tsScript>();
    pScript->mcReads.insert("01", 25010);
    pScript->mcReads.insert("04", 2070); // 37.9 % of a 5R6-912
    pScript->mcReads.insert("02", 12000);
    tcTempCtrlInterface cDevice(tnSystem::eTempCtrlLensHolder);
    cDevice.setModel(QStringLiteral("5R6-912"));
    const QString cPort = startScript(pScript);
    {
        QMutexLocker cLock(&pScript->mcMutex);
        pScript->mcReads.insert("05", 5);
    }
    connectTo(cDevice, cPort);
    tcQueuedSpy cUpdate(&cDevice, &tcTempCtrlInterface::sig_updateTempCtrl_status);
    QTRY_VERIFY_WITH_TIMEOUT(cUpdate.count() >= 2, 20000);
    QCOMPARE(cDevice.temperature(), 25.01);
    QCOMPARE(cDevice.voltage(), 12.0);
    QCOMPARE(cDevice.statusText(), QStringLiteral("T=25.01%1C Out=37% -- ALARM 0x05").arg(QChar(176)));
    QCOMPARE(cDevice.infoText(), QStringLiteral("Port: %1<br>Controller FW: 0<br>").arg(cPort));

    // The 5R6-900 has a tenth of the resolution.
    cDevice.setModel(QStringLiteral("5R6-900"));
    QCOMPARE(cDevice.temperature(), 250.10);
}

void tst_tempCtrlInterface::exchangesNeverInterleave()
{
    // A settings page reading on the GUI thread while the connector initialises the controller on the pool:
    // every reply must belong to its own command.
    const QString cInit = mcDir.filePath(QStringLiteral("many.ini"));
    QFile cFile(cInit);
    QVERIFY(cFile.open(QIODevice::WriteOnly));
    for (int n = 0; n < 40; ++n)
        cFile.write(QByteArray("8") + QByteArray::number(n % 8) + "=" + QByteArray::number(1000 + n) + "\n");
    cFile.close();
    writeGroup({{QStringLiteral("enabled"), true}, {QStringLiteral("ControllerInitFile"), cInit}});
    auto pScript = std::make_shared<tsScript>();
    pScript->mcReads.insert("40", 2500);
    tcTempCtrlInterface cDevice(tnSystem::eTempCtrlLensHolder);
    cDevice.setTimings(5000, 1000, 50, 100000);
    const QString cPort = startScript(pScript);
    // The page reads in the middle of the initialisation: the controller holds the echo of the tenth
    // initialisation write until the page's read has begun, so the read always waits for the line while the
    // initialisation is under way, however the threads are scheduled.
    int nAnswered = 0;
    int nPageReads = 0;
    QSemaphore cReadBegun;
    // The script is the simulator thread's already: changed under its lock.
    QMutexLocker cScriptLock(&pScript->mcMutex);
    pScript->mfBeforeEcho = [&](const QByteArray &) {
        {
            QMutexLocker cLock(&pScript->mcMutex);
            if (pScript->mcWrites.size() != 10)
                return;
        }
        QMetaObject::invokeMethod(
            &cDevice,
            [&] {
                ++nPageReads;
                cReadBegun.release();
                bool bOk = false;
                const int nValue = cDevice.readCmd(bOk, "40");
                if (bOk && nValue == 2500)
                    ++nAnswered;
            },
            Qt::QueuedConnection);
        cReadBegun.tryAcquire(1, 20000);
    };
    cScriptLock.unlock();
    tcQueuedSpy cStatus(&cDevice, &tcKelmDevice::status);
    tcQueuedSpy cConnected(&cDevice, &tcTempCtrlInterface::connected);
    QVERIFY(cDevice.Connect(cPort));
    QTRY_VERIFY_WITH_TIMEOUT(!cConnected.isEmpty() && cConnected.last().at(0).toBool(), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(nAnswered, 1, 20000);
    QCOMPARE(nPageReads, 1);
    bool bConnected = false;
    for (const QList<QVariant> &rArgs : cStatus) {
        QVERIFY(rArgs.at(0).value<tcIndicator::teStatus>() != tcIndicator::Warning);
        bConnected = bConnected || rArgs.at(1).toString() == QLatin1String("Connected");
    }
    QVERIFY(bConnected);
    QCOMPARE(pScript->mcWrites.size(), 45);
}

void tst_tempCtrlInterface::dumpStopsAtSilentRegister()
{
    auto pScript = std::make_shared<tsScript>();
    tcTempCtrlInterface cDevice(tnSystem::eTempCtrlLensHolder);
    connectTo(cDevice, startScript(pScript));
    // Long enough for every answered read on a loaded machine: the dump waits it out once, at the silence.
    cDevice.setTimings(2000, 1000, 50, 100);
    {
        QMutexLocker cLock(&pScript->mcMutex);
        pScript->mnBudget = 18;
    }
    const QString cPath = mcDir.filePath(QStringLiteral("partial.ini"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Error with command.*8a"));
    cDevice.readAndWriteAllSettingsToFile(cPath);
    QSettings cFile(cPath, QSettings::IniFormat);
    cFile.beginGroup(QStringLiteral("InitializationSettings"));
    const QStringList cKeys = cFile.childKeys();
    QCOMPARE(cKeys.size(), 18);
    QVERIFY(cKeys.contains(QStringLiteral("#00")));
    QVERIFY(cKeys.contains(QStringLiteral("81")));
    QVERIFY(!cKeys.contains(QStringLiteral("82")));
}

void tst_tempCtrlInterface::registerScaling()
{
    QString cError;
    QVERIFY2(mpSim->startInstrument({QStringLiteral("tempctrl")}, cError), qPrintable(cError));
    tcTempCtrlInterface cDevice(tnSystem::eTempCtrlLensHolder);
    connectTo(cDevice, mpSim->portName(QStringLiteral("tempctrl")));
    auto lastWrite = [this] {
        return mpSim->call([this] {
            auto *pCtrl = static_cast<tcSimTempCtrl *>(mpSim->instrument()->endpoint(QStringLiteral("tempctrl")));
            return pCtrl->writes().value(pCtrl->writes().size() - 1);
        });
    };
    QVERIFY(cDevice.setPropBW(0.29));
    QCOMPARE(lastWrite(), qMakePair(0x11, qint32(28)));
    QVERIFY(cDevice.setTemp(25.1));
    QCOMPARE(lastWrite(), qMakePair(0x10, qint32(2510)));
    QVERIFY(cDevice.setSwitchVolt(2.5));
    QCOMPARE(lastWrite(), qMakePair(0x16, qint32(2500)));
    QVERIFY(cDevice.setOutputEnable(false));
    QCOMPARE(lastWrite(), qMakePair(0x1d, qint32(0)));
    bool bOk = false;
    QCOMPARE(cDevice.getTemp(bOk), 25.1);
    QVERIFY(bOk);
    QCOMPARE(cDevice.getPropBW(bOk), 0.28);
    QCOMPARE(cDevice.getOutputEnable(bOk), 0);
    QVERIFY(bOk);
}

void tst_tempCtrlInterface::initialisationOrder()
{
    QString cError;
    QVERIFY2(mpSim->startInstrument({QStringLiteral("tempctrl")}, cError), qPrintable(cError));
    const QString cInit = mcDir.filePath(QStringLiteral("init.ini"));
    QFile cFile(cInit);
    QVERIFY(cFile.open(QIODevice::WriteOnly));
    cFile.write("[InitializationSettings]\n%2300=770\n11=150\n1A=5\n 12=7\n10=2=3\n1e=3\r\n");
    cFile.close();
    writeGroup({{QStringLiteral("enabled"), true}, {QStringLiteral("ControllerInitFile"), cInit},
                {QStringLiteral("PID-P"), 1.5}});
    tcTempCtrlInterface cDevice(tnSystem::eTempCtrlLensHolder);
    tcQueuedSpy cStatus(&cDevice, &tcKelmDevice::status);
    connectTo(cDevice, mpSim->portName(QStringLiteral("tempctrl")));
    QCOMPARE(cDevice.controllerVersion(), 0x0302);

    const QByteArray cReceived = mpSim->call([this] { return mpSim->instrument()->endpoint(QStringLiteral("tempctrl"))->received(); });
    QVERIFY(cReceived.startsWith("*00050000000045\r"));
    const QList<QByteArray> cCodes = frameCodes(cReceived).mid(0, 9);
    QCOMPARE(cCodes, (QList<QByteArray>{"05", "00", "11", "1e", "10", "11", "12", "13", "16"}));
    const auto cWrites = mpSim->call([this] {
        return static_cast<tcSimTempCtrl *>(mpSim->instrument()->endpoint(QStringLiteral("tempctrl")))->writes();
    });
    const QList<QPair<int, qint32>> cExpected{{0x11, 150}, {0x1e, 3}, {0x10, 2500}, {0x11, 150},
                                              {0x12, 60},  {0x13, 1},  {0x16, 2500}};
    QCOMPARE(cWrites.mid(0, 7), cExpected);
    bool bConnected = false;
    for (const QList<QVariant> &rArgs : cStatus)
        bConnected = bConnected || rArgs.at(1).toString() == QLatin1String("Connected");
    QVERIFY(bConnected);
}

void tst_tempCtrlInterface::initFileLines()
{
    QString cError;
    QVERIFY2(mpSim->startInstrument({QStringLiteral("tempctrl")}, cError), qPrintable(cError));
    tcTempCtrlInterface cDevice(tnSystem::eTempCtrlLensHolder);
    connectTo(cDevice, mpSim->portName(QStringLiteral("tempctrl")));
    const QString cInit = mcDir.filePath(QStringLiteral("lines.txt"));
    QFile cFile(cInit);
    QVERIFY(cFile.open(QIODevice::WriteOnly));
    cFile.write("10=2500\n10=\n10=-150\n10=2=3\n1A=5\nxx=5\n 10=4\n# 10=9\n\n10=abc\n");
    cFile.close();
    mpSim->call([this] {
        static_cast<tcSimTempCtrl *>(mpSim->instrument()->endpoint(QStringLiteral("tempctrl")))->clearWrites();
    });
    QVERIFY(cDevice.writeControllerInitFile(cInit).isEmpty());
    const auto cWrites = mpSim->call([this] {
        return static_cast<tcSimTempCtrl *>(mpSim->instrument()->endpoint(QStringLiteral("tempctrl")))->writes();
    });
    const QList<QPair<int, qint32>> cExpected{{0x10, 2500}, {0x10, 0}, {0x10, -150}, {0x10, 0}};
    QCOMPARE(cWrites, cExpected);
    // A missing file sends nothing.
    QVERIFY(cDevice.writeControllerInitFile(mcDir.filePath(QStringLiteral("none.ini"))).isEmpty());
}

void tst_tempCtrlInterface::normalStatusPrefixes_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("hexadecimal") << "0xa";
    QTest::newRow("decimal") << "10";
    QTest::newRow("octal") << "012";
}

void tst_tempCtrlInterface::normalStatusPrefixes()
{
    QFETCH(QString, text);
    writeGroup({{QStringLiteral("enabled"), true}, {QStringLiteral("NormalStatus"), text}});
    auto pScript = std::make_shared<tsScript>();
    tcTempCtrlInterface cDevice(tnSystem::eTempCtrlLensHolder);
    connectTo(cDevice, startScript(pScript));
    QCOMPARE(cDevice.normalStatusMask(), 10);
}

void tst_tempCtrlInterface::silentProbe()
{
    QString cError;
    QVERIFY2(mpSim->startInstrument({QStringLiteral("tempctrl900")}, cError), qPrintable(cError));
    QVERIFY(mpSim->control(QStringLiteral(R"({"cmd":"fault","endpoint":"tempctrl900","fault":"silence"})")));
    tcTempCtrlInterface cDevice(tnSystem::eTempCtrlLensHolder);
    cDevice.setModel(QStringLiteral("5R6-900"));
    cDevice.setTimings(300, 200, 50, 100);
    tcQueuedSpy cError2(&cDevice, &tcKelmDevice::error);
    tcQueuedSpy cConnected(&cDevice, &tcTempCtrlInterface::connected);
    const QString cPort = mpSim->portName(QStringLiteral("tempctrl900"));
    QVERIFY(cDevice.Connect(cPort));
    QTRY_VERIFY_WITH_TIMEOUT(!cError2.isEmpty(), 20000);
    QCOMPARE(cError2.first().at(0).toString(), QStringLiteral("Port %1 does not respond as 5R6-900").arg(cPort));
    QTRY_VERIFY_WITH_TIMEOUT(!cConnected.isEmpty() && !cConnected.last().at(0).toBool(), 20000);
    QVERIFY(!cDevice.isConnected());
    QCOMPARE(cDevice.openResult(), 0);
}

void tst_tempCtrlInterface::alarmWarnsWhileSet_data()
{
    QTest::addColumn<int>("initial");
    QTest::addColumn<int>("alarm");
    QTest::addColumn<QString>("message");   // the Warning of the poll that reads the new word; empty: none
    QTest::addColumn<QString>("alarmText"); // how the status text ends; empty: it names no alarm
    QTest::addColumn<int>("bits");
    QTest::addColumn<tcIndicator::teStatus>("lasting"); // every later poll's status
    // The normal mask is 10 (0x0a), which the simulated controller reports at first. A bit outside the mask
    // that stays set keeps the Warning: the indicator never shows Connected in between.
    QTest::newRow("bits outside the mask") << 0x0a << 0x1a << "ALARM   1a" << "-- ALARM 0x1a" << 0x10 << tcIndicator::Warning;
    QTest::newRow("inside the mask") << 0x0a << 0x02 << "ALARM    2" << QString() << 0 << tcIndicator::Connected;
    QTest::newRow("back to the mask") << 0x1a << 0x0a << QString() << QString() << 0 << tcIndicator::Connected;
}

void tst_tempCtrlInterface::alarmWarnsWhileSet()
{
    QFETCH(int, initial);
    QFETCH(int, alarm);
    QFETCH(QString, message);
    QFETCH(QString, alarmText);
    QFETCH(int, bits);
    QFETCH(tcIndicator::teStatus, lasting);
    QString cError;
    QVERIFY2(mpSim->startInstrument({QStringLiteral("tempctrl")}, cError), qPrintable(cError));
    QVERIFY(mpSim->control(QStringLiteral(R"({"cmd":"set","name":"tempctrl.alarm","value":%1})").arg(initial)));
    writeGroup({{QStringLiteral("enabled"), true}});
    tcTempCtrlInterface cDevice(tnSystem::eTempCtrlLensHolder);
    cDevice.setModel(QStringLiteral("5R6-912"));
    connectTo(cDevice, mpSim->portName(QStringLiteral("tempctrl")));
    tcQueuedSpy cUpdate(&cDevice, &tcTempCtrlInterface::sig_updateTempCtrl_status);
    QTRY_VERIFY_WITH_TIMEOUT(cUpdate.count() >= 1, 20000);
    QCOMPARE(cDevice.alarmWord(), initial);

    tcQueuedSpy cStatus(&cDevice, &tcKelmDevice::status);
    QVERIFY(mpSim->control(QStringLiteral(R"({"cmd":"set","name":"tempctrl.alarm","value":%1})").arg(alarm)));
    QTRY_VERIFY_WITH_TIMEOUT(cDevice.alarmWord() == alarm, 20000);
    // The poll that read the new word may not have reported yet: the polls after it are judged.
    const int nRead = cStatus.count();
    QTRY_VERIFY_WITH_TIMEOUT(cStatus.count() >= nRead + 4, 20000);
    int nMessages = 0;
    for (const QList<QVariant> &rArgs : cStatus)
        if (rArgs.at(1).toString() == message) {
            ++nMessages;
            QCOMPARE(rArgs.at(0).value<tcIndicator::teStatus>(), tcIndicator::Warning);
        }
    QCOMPARE(nMessages, message.isEmpty() ? 0 : 1);
    for (int n = nRead + 1; n < cStatus.count(); ++n)
        QCOMPARE(cStatus.at(n).at(0).value<tcIndicator::teStatus>(), lasting);
    const QString cText = cStatus.last().at(1).toString();
    if (alarmText.isEmpty())
        QVERIFY2(!cText.contains(QLatin1String("ALARM")), qPrintable(cText));
    else
        QVERIFY2(cText.endsWith(alarmText), qPrintable(cText));
    QCOMPARE(cDevice.alarmBits(), bits);
}

void tst_tempCtrlInterface::disabledControllerIsNotInitialised()
{
    // "enabled" false: the connector still reports Connected, but nothing is read or written and no poll runs.
    writeGroup({{QStringLiteral("enabled"), false}});
    auto pScript = std::make_shared<tsScript>();
    tcTempCtrlInterface cDevice(tnSystem::eTempCtrlLensHolder);
    tcQueuedSpy cStatus(&cDevice, &tcKelmDevice::status);
    tcQueuedSpy cUpdate(&cDevice, &tcTempCtrlInterface::sig_updateTempCtrl_status);
    connectTo(cDevice, startScript(pScript));
    QCOMPARE(cStatus.last().at(0).value<tcIndicator::teStatus>(), tcIndicator::Connected);
    QCOMPARE(cStatus.last().at(1).toString(), QStringLiteral("Connected"));
    QVERIFY(!cDevice.isEnabled());
    QCOMPARE(cDevice.controllerVersion(), -1);
    // Several poll periods (100 ms here) later, the probe is still all the controller has seen.
    QTest::qWait(600);
    QMutexLocker cLock(&pScript->mcMutex);
    QCOMPARE(pScript->mnFrames, 1);
    QVERIFY(pScript->mcWrites.isEmpty());
    QVERIFY(cUpdate.isEmpty());
}

void tst_tempCtrlInterface::dropDuringInitialisationStaysOffline()
{
    // The controller answers the probe and then falls silent: the version read and the five set-up writes
    // fail, the sixth failure drops the link, and the device must stay Offline, not report the outcome of
    // an initialisation that never reached the controller.
    writeGroup({{QStringLiteral("enabled"), true}});
    auto pScript = std::make_shared<tsScript>();
    pScript->mnBudget = 1;
    auto pDevice = std::make_unique<tcTempCtrlInterface>(tnSystem::eTempCtrlLensHolder);
    pDevice->setTimings(100, 1000, 50, 100);
    tcQueuedSpy cStatus(pDevice.get(), &tcKelmDevice::status);
    tcQueuedSpy cUpdate(pDevice.get(), &tcTempCtrlInterface::sig_updateTempCtrl_status);
    QVERIFY(pDevice->Connect(startScript(pScript)));
    QTRY_VERIFY_WITH_TIMEOUT(cUpdate.count() == 1, 20000);
    QVERIFY(!pDevice->isConnected());
    pDevice.reset(); // waits for the connector: every status it gave has been posted
    QCoreApplication::sendPostedEvents();
    bool bInitialising = false;
    for (const QList<QVariant> &rArgs : cStatus) {
        const auto eStatus = rArgs.at(0).value<tcIndicator::teStatus>();
        bInitialising = bInitialising || rArgs.at(1).toString() == QLatin1String("Initializing...");
        QVERIFY2(eStatus != tcIndicator::Connected && eStatus != tcIndicator::Warning,
                 qPrintable(rArgs.at(1).toString()));
    }
    QVERIFY(bInitialising);
    QCOMPARE(cStatus.last().at(0).value<tcIndicator::teStatus>(), tcIndicator::Offline);
}

void tst_tempCtrlInterface::debugLinesCarryTheirTagOnce()
{
    auto pScript = std::make_shared<tsScript>();
    pScript->mcReads.insert("40", 2500);
    tcTempCtrlInterface cDevice(tnSystem::eTempCtrlLensHolder);
    connectTo(cDevice, startScript(pScript));
    cDevice.setDebugLevel(2);
    QStringList cLines;
    {
        tcMessageCapture cCapture;
        bool bOk = false;
        cDevice.readCmd(bOk, "40");
        cDevice.writeCmd("10", 2500);
        cDevice.setTemp(25.0);
        cDevice.getTemp(bOk);
        cLines = cCapture.take();
    }
    cDevice.setDebugLevel(0);
    struct tsExpected
    {
        const char *mpTag;
        const char *mpText;
    };
    const tsExpected aExpected[] = {{"tcTempCtrlInterface::readCmd", ":RESP ="},
                                    {"tcTempCtrlInterface::writeCmd", ":STR ="},
                                    {"tcTempCtrlInterface::setTemp", "25"},
                                    {"tcTempCtrlInterface::getTemp", "25"}};
    for (const tsExpected &rExpected : aExpected) {
        const QString cTag = QLatin1String(rExpected.mpTag);
        bool bFound = false;
        for (const QString &rLine : qAsConst(cLines)) {
            if (rLine.startsWith(cTag + QLatin1Char(' ')) && rLine.contains(QLatin1String(rExpected.mpText))) {
                bFound = true;
                QVERIFY2(rLine.count(cTag) == 1, qPrintable(rLine));
            }
        }
        QVERIFY2(bFound, qPrintable(cLines.join(QLatin1Char('\n'))));
    }
}

// The poll's exchanges wait on the device's own thread: with a silent controller the poll returns at once
// and shows the failure when the reply time has passed; a tick meanwhile starts no second poll.
void tst_tempCtrlInterface::silentPollNeverHoldsCaller()
{
    auto pScript = std::make_shared<tsScript>();
    tcTempCtrlInterface cDevice(tnSystem::eTempCtrlLensHolder);
    const int nReplyMs = 6000;
    connectWithoutPoll(cDevice, pScript, nReplyMs);
    tcQueuedSpy cStatus(&cDevice, &tcKelmDevice::status);
    const int nFrames = pScript->fallSilent();
    QElapsedTimer cClock;
    cClock.start();
    cDevice.slot_timeout();
    cDevice.slot_timeout();
    const qint64 nCallMs = cClock.elapsed();
    QVERIFY2(nCallMs < nReplyMs / 2, qPrintable(QString::number(nCallMs)));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("poll failed"));
    QTRY_VERIFY_WITH_TIMEOUT(!cStatus.isEmpty(), 20000);
    QCOMPARE(cStatus.last().at(0).value<tcIndicator::teStatus>(), tcIndicator::Error);
    QCOMPARE(pScript->frames(), nFrames + 1); // one "05", unanswered: the rest of the poll is skipped
}

// A tick that falls while a poll waits on a silent controller is not lost: it polls as soon as that poll
// has failed, so a controller that answers again is shown at once, not a poll period later.
void tst_tempCtrlInterface::tickDuringSilentPollFollowsIt()
{
    auto pScript = std::make_shared<tsScript>();
    writeGroup({{QStringLiteral("enabled"), true}});
    tcTempCtrlInterface cDevice(tnSystem::eTempCtrlLensHolder);
    // The poll timer starts with a period no test reaches: every tick below is the test's own.
    cDevice.setTimings(3000, 3000, 50, 100000);
    tcQueuedSpy cConnected(&cDevice, &tcTempCtrlInterface::connected);
    QVERIFY(cDevice.Connect(startScript(pScript)));
    QTRY_VERIFY_WITH_TIMEOUT(!cConnected.isEmpty() && cConnected.last().at(0).toBool(), 20000);
    cDevice.setTimings(300, 3000, 50, 100000);
    tcQueuedSpy cStatus(&cDevice, &tcKelmDevice::status);
    const int nFrames = pScript->fallSilent();
    cDevice.slot_timeout();
    QTRY_VERIFY_WITH_TIMEOUT(pScript->frames() > nFrames, 20000); // its "05" is out and goes unanswered
    cDevice.slot_timeout();
    {
        QMutexLocker cLock(&pScript->mcMutex);
        pScript->mnBudget = -1;
    }
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("poll failed"));
    QTRY_VERIFY_WITH_TIMEOUT(cStatus.size() >= 2, 20000);
    QCOMPARE(cStatus.at(0).at(0).value<tcIndicator::teStatus>(), tcIndicator::Error);
    QCOMPARE(cStatus.at(1).at(0).value<tcIndicator::teStatus>(), tcIndicator::Connected);
    QVERIFY(cDevice.isTemperatureFresh());
}

// [Re]Connect or disabling while a poll waits for a silent controller: the exchange gives up at once, so the
// GUI thread never waits out the reply time.
void tst_tempCtrlInterface::disconnectCutsSilentExchangeShort()
{
    auto pScript = std::make_shared<tsScript>();
    tcTempCtrlInterface cDevice(tnSystem::eTempCtrlLensHolder);
    const int nReplyMs = 60000;
    connectWithoutPoll(cDevice, pScript, nReplyMs);
    const int nFrames = pScript->fallSilent();
    cDevice.slot_timeout();
    // The poll's first frame is out: its exchange now waits for the reply.
    QTRY_VERIFY_WITH_TIMEOUT(pScript->frames() > nFrames, 20000);
    QElapsedTimer cClock;
    cClock.start();
    cDevice.disconnectDevice(true);
    const qint64 nElapsed = cClock.elapsed();
    QVERIFY2(nElapsed < nReplyMs / 2, qPrintable(QString::number(nElapsed)));
    QVERIFY(!cDevice.isConnected());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("poll failed"));
    tcQueuedSpy cUpdate(&cDevice, &tcTempCtrlInterface::sig_updateTempCtrl_status);
    QTRY_VERIFY_WITH_TIMEOUT(!cUpdate.isEmpty(), 20000);
    // Connecting again works on the same port: the cancelled wait does not stick to the new one.
    {
        QMutexLocker cLock(&pScript->mcMutex);
        pScript->mnBudget = -1;
    }
    connectTo(cDevice, cDevice.portName());
    bool bOk = false;
    cDevice.setTimings(5000, 1000, 50, 100000);
    cDevice.readCmd(bOk, "05");
    QVERIFY(bOk);
}

void tst_tempCtrlInterface::failedPollKeepsTemperature_data()
{
    QTest::addColumn<QString>("fault");
    // The one warning of the burst. It names the first register that failed: "05" when the fault begins between
    // polls, a later one of the poll under way when it begins during one (its "05" was still answered).
    QTest::addColumn<QString>("logged");
    QTest::addColumn<bool>("drops"); // six failed exchanges drop the link
    QTest::newRow("silence") << "silence" << "poll failed: \"no valid reply to 0[1245]\"" << true;
    QTest::newRow("short") << "short" << "poll failed: \"no valid reply to 0[1245]\"" << true;
    QTest::newRow("garble") << "garble" << "malformed reply to 0[1245]" << true;
    QTest::newRow("out of range") << "out-of-range" << "poll failed: \"value of 0[1245] out of range: 2147483647\""
                                  << false;
}

void tst_tempCtrlInterface::failedPollKeepsTemperature()
{
    QFETCH(QString, fault);
    QFETCH(QString, logged);
    QFETCH(bool, drops);
    QString cError;
    QVERIFY2(mpSim->startInstrument({QStringLiteral("tempctrl")}, cError), qPrintable(cError));
    QVERIFY(mpSim->control(QStringLiteral(R"({"cmd":"set","name":"temp.ambient","value":31.5})")));
    QVERIFY(mpSim->control(QStringLiteral(R"({"cmd":"set","name":"temp.lensHolder","value":31.5})")));
    writeGroup({{QStringLiteral("enabled"), true}, {QStringLiteral("SetTemp"), 31.5}});
    tcTempCtrlInterface cDevice(tnSystem::eTempCtrlLensHolder);
    cDevice.setModel(QStringLiteral("5R6-912"));
    connectTo(cDevice, mpSim->portName(QStringLiteral("tempctrl")));
    QTRY_VERIFY_WITH_TIMEOUT(cDevice.isTemperatureFresh(), 20000);
    // The holder drifts from the factory set point (25) towards 31.5 until the initialisation's set point
    // lands: a real reading lies between them.
    auto real = [](double adDegrees) { return adDegrees > 24.99 && adDegrees < 31.51; };
    QVERIFY(real(cDevice.temperature()));

    tcQueuedSpy cStatus(&cDevice, &tcKelmDevice::status);
    tcQueuedSpy cConnected(&cDevice, &tcTempCtrlInterface::connected);
    cDevice.setTimings(300, 1000, 50, 100); // every poll fails from here on: no need to wait long for it
    tcMessageCapture cCapture;
    QVERIFY(mpSim->control(QStringLiteral(R"({"cmd":"fault","endpoint":"tempctrl","fault":"%1"})").arg(fault)));
    // A poll already under way may still report the good reading; the first failed poll shows Error.
    auto firstError = [&cStatus] {
        for (const QList<QVariant> &rArgs : cStatus)
            if (rArgs.at(0).value<tcIndicator::teStatus>() == tcIndicator::Error)
                return true;
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(firstError(), 20000);
    QVERIFY(!cDevice.isTemperatureFresh());
    // The last good value stays; a failed read never becomes 0 degrees nor a garbled number.
    const double dLastGood = cDevice.temperature();
    QVERIFY2(real(dLastGood), qPrintable(QString::number(dLastGood)));
    if (drops) {
        QTRY_VERIFY_WITH_TIMEOUT(!cConnected.isEmpty() && !cConnected.last().at(0).toBool(), 20000);
    } else {
        // Answered but refused: the link stays, every poll fails, the temperature stays stale.
        QTRY_VERIFY_WITH_TIMEOUT(cStatus.count() >= 4, 20000);
        QVERIFY(cDevice.isConnected());
        QVERIFY(!cDevice.isTemperatureFresh());
    }
    QCOMPARE(cDevice.temperature(), dLastGood);
    // One warning for the burst, however many polls failed.
    const QStringList cLines = cCapture.take();
    QCOMPARE(cLines.filter(QRegularExpression(logged)).size(), 1);

    if (!drops) {
        cDevice.setTimings(3000, 3000, 50, 100);
        QVERIFY(mpSim->control(QStringLiteral(R"({"cmd":"fault","endpoint":"tempctrl","fault":"none"})")));
        QTRY_VERIFY_WITH_TIMEOUT(cDevice.isTemperatureFresh(), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(cStatus.last().at(0).value<tcIndicator::teStatus>(), tcIndicator::Connected, 20000);
    }
}

// The main window's one-second retry calls Connect while a slow controller is still being initialised: the
// running connector is left to finish, so no register goes unconfirmed and the controller is probed once.
void tst_tempCtrlInterface::retryDuringInitialisationKeepsConnector()
{
    writeGroup({{QStringLiteral("enabled"), true}});
    auto pScript = std::make_shared<tsScript>();
    const QString cPort = startScript(pScript);
    tcTempCtrlInterface cDevice(tnSystem::eTempCtrlLensHolder);
    // The echo waits for the retry on this thread: a reply time a loaded machine always meets.
    cDevice.setTimings(5000, 3000, 50, 100000);
    int nRetries = 0;
    // At the first initialisation write the controller has the retry come, and answers only after it. (The
    // script is the simulator thread's already: changed under its lock.)
    QMutexLocker cScriptLock(&pScript->mcMutex);
    pScript->mfBeforeEcho = [&](const QByteArray &arCode) {
        if (arCode != "10" || nRetries > 0)
            return;
        QMetaObject::invokeMethod(
            &cDevice,
            [&] {
                ++nRetries;
                cDevice.Connect(cPort);
            },
            Qt::BlockingQueuedConnection);
    };
    cScriptLock.unlock();
    tcQueuedSpy cStatus(&cDevice, &tcKelmDevice::status);
    tcQueuedSpy cConnected(&cDevice, &tcTempCtrlInterface::connected);
    QVERIFY(cDevice.Connect(cPort));
    QTRY_VERIFY_WITH_TIMEOUT(!cConnected.isEmpty() && cConnected.last().at(0).toBool(), 20000);
    QCOMPARE(nRetries, 1);
    for (const QList<QVariant> &rArgs : cStatus)
        QVERIFY2(rArgs.at(0).value<tcIndicator::teStatus>() != tcIndicator::Warning,
                 qPrintable(rArgs.at(1).toString()));
    QCOMPARE(cStatus.last().at(1).toString(), QStringLiteral("Connected"));
    QCOMPARE(mpSim->scriptedReceived().count("*00050000000045\r"), 1);
}

void tst_tempCtrlInterface::dumpReadBackAndLoad()
{
    QString cError;
    QVERIFY2(mpSim->startInstrument({QStringLiteral("tempctrl")}, cError), qPrintable(cError));
    writeGroup({{QStringLiteral("enabled"), true}});
    tcTempCtrlInterface cDevice(tnSystem::eTempCtrlLensHolder);
    connectTo(cDevice, mpSim->portName(QStringLiteral("tempctrl")));
    cDevice.setTimings(2000, 1000, 50, 100000); // no poll between the exchanges counted below
    const QString cPath = mcDir.filePath(QStringLiteral("dump.ini"));
    cDevice.readAndWriteAllSettingsToFile(cPath);

    QProcess cPython;
    cPython.start(QStringLiteral(RIZE4_PYTHON),
                  {QStringLiteral(RIZE4_TESTS_DIR "/devices/tempctrl_dump_check.py"), cPath});
    QVERIFY(cPython.waitForFinished(60000));
    QVERIFY2(cPython.exitCode() == 0, cPython.readAllStandardError().constData());
    QCOMPARE(cPython.readAllStandardOutput().trimmed(), QByteArray("61 770 2500"));

    // Loading the dump writes every register back, in the dump's order, and nothing else.
    mpSim->call([this] {
        static_cast<tcSimTempCtrl *>(mpSim->instrument()->endpoint(QStringLiteral("tempctrl")))->clearWrites();
    });
    QVERIFY(cDevice.writeControllerInitFile(cPath).isEmpty());
    const auto cWrites = mpSim->call([this] {
        return static_cast<tcSimTempCtrl *>(mpSim->instrument()->endpoint(QStringLiteral("tempctrl")))->writes();
    });
    QList<int> cCodes;
    for (const auto &rWrite : cWrites)
        cCodes << rWrite.first;
    QList<int> cExpected{0x10, 0x11, 0x12, 0x13, 0x17, 0x19, 0x14, 0x15, 0x16, 0x18, 0x1a, 0x1b, 0x1c, 0x1d, 0x1e};
    for (int nBase : {0x80, 0x90, 0xa0, 0xb0, 0xc0})
        for (int n = 0; n < 8; ++n)
            cExpected << nBase + n;
    cExpected << 0xd0 << 0xd2 << 0xd4 << 0x21 << 0xf1;
    QCOMPARE(cCodes.size(), 60);
    QCOMPARE(cCodes, cExpected);
}

QTEST_GUILESS_MAIN(tst_tempCtrlInterface)
#include "tst_tempCtrlInterface.moc"

// A port that cannot be opened is told as such, never as "open"; the adapter pulled out: the hang-up closes
// the port at once and says so, and the adapter is found again under its name once it is back (the device
// looks for it itself; the main window's retry meanwhile changes nothing).
void tst_tempCtrlInterface::hangUpLetsThePortGo()
{
    writeGroup({{QStringLiteral("enabled"), true}});
    tcTempCtrlInterface cDevice(tnSystem::eTempCtrlLensHolder);
    cDevice.setModel(QStringLiteral("5R6-912"));
    cDevice.setEnabled(true);
    {
        tcQueuedSpy cStatus(&cDevice, &tcKelmDevice::status);
        cDevice.setTimings(3000, 3000, 50, 100);
        const QString cMissing = QStringLiteral("pts/%1").arg(99999);
        QVERIFY(cDevice.Connect(cMissing));
        QTRY_VERIFY_WITH_TIMEOUT(cDevice.faultText().startsWith(QStringLiteral("Cannot open port %1: ").arg(cMissing)), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!cStatus.isEmpty() && cStatus.last().at(1).toString() == cDevice.faultText(), 20000);
        QCOMPARE(cStatus.last().at(0).value<tcIndicator::teStatus>(), tcIndicator::Offline);
        for (const QList<QVariant> &rArgs : cStatus)
            QVERIFY2(!rArgs.at(1).toString().endsWith(QStringLiteral(" open")), qPrintable(rArgs.at(1).toString()));
        QVERIFY(cDevice.statusText().startsWith(QStringLiteral("Cannot open port")));
        cDevice.disconnectDevice(true);
    }

    tcSimWorld cWorld;
    tcSimTempCtrl cSim(QStringLiteral("tempctrl"), QStringLiteral("5R6-912"), &cWorld);
    const QString cPort = plugIn(cSim);
    QVERIFY(!cPort.isEmpty());
    connectTo(cDevice, cPort);
    cDevice.setTimings(3000, 3000, 50, 100);
    QTRY_VERIFY_WITH_TIMEOUT(cDevice.isTemperatureFresh() && cDevice.faultText().isEmpty(), 20000);

    QSignalSpy cStatus(&cDevice, &tcKelmDevice::status);
    QSignalSpy cCleared(&cDevice, &tcKelmDevice::faultCleared);
    QVERIFY(cSim.setFault(tcSimEndpoint::teFault::Drop));
    const QString cLost = QStringLiteral("Port %1 lost").arg(cPort);
    QTRY_VERIFY_WITH_TIMEOUT(cDevice.faultText().startsWith(cLost), 20000);
    QVERIFY(!cDevice.isConnected());
    QVERIFY(cDevice.statusText().startsWith(cLost));
    QVERIFY(cCleared.isEmpty());

    // Back under the same name only once the port was let go; the retry finds it.
    QTimer cRetry;
    connect(&cRetry, &QTimer::timeout, &cDevice, [&] {
        if (!cDevice.isConnected())
            cDevice.Connect(cPort);
    });
    cRetry.start(100);
    QVERIFY(cSim.setFault(tcSimEndpoint::teFault::None));
    QTRY_VERIFY_WITH_TIMEOUT(cDevice.isConnected() && cDevice.isTemperatureFresh(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!cCleared.isEmpty(), 20000);
    QCOMPARE(cDevice.faultText(), QString());
    QTRY_COMPARE_WITH_TIMEOUT(cStatus.last().at(0).value<tcIndicator::teStatus>(), tcIndicator::Connected, 20000);
    cRetry.stop();
    cDevice.disconnectDevice(true);
}

void tst_tempCtrlInterface::droppedLinkComesBackByItself_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("reason"); // the start of the fault text once the link is down
    QTest::newRow("silence") << int(tcSimEndpoint::teFault::Silence) << "Port %1: no reply to 6 exchanges in a row";
    QTest::newRow("short") << int(tcSimEndpoint::teFault::Short) << "Port %1: no reply to 6 exchanges in a row";
    QTest::newRow("garble") << int(tcSimEndpoint::teFault::Garble) << "Port %1: no reply to 6 exchanges in a row";
    QTest::newRow("unplugged") << int(tcSimEndpoint::teFault::Drop) << "Port %1 lost";
}

// A fault that drops the link: nobody calls Connect again (no retry here), yet once the fault ends the device
// finds the controller on its own, writes its settings into it again, polls at once and shows Connected.
// While the link is down it is never shown connected, and a controller that cannot be heard is only probed.
void tst_tempCtrlInterface::droppedLinkComesBackByItself()
{
    QFETCH(int, fault);
    QFETCH(QString, reason);
    writeGroup({{QStringLiteral("enabled"), true}, {QStringLiteral("SetTemp"), 31.5}});
    tcSimWorld cWorld;
    tcSimTempCtrl cSim(QStringLiteral("tempctrl"), QStringLiteral("5R6-912"), &cWorld);
    const QString cPort = plugIn(cSim);
    QVERIFY(!cPort.isEmpty());
    tcTempCtrlInterface cDevice(tnSystem::eTempCtrlLensHolder);
    cDevice.setModel(QStringLiteral("5R6-912"));
    cDevice.setEnabled(true);
    connectTo(cDevice, cPort);
    QTRY_VERIFY_WITH_TIMEOUT(cDevice.isTemperatureFresh() && cDevice.faultText().isEmpty(), 20000);

    // Short replies and probes from here on: six failures come soon, and every probe of a silent controller fails.
    cDevice.setTimings(300, 300, 50, 100);
    tcQueuedSpy cStatus(&cDevice, &tcKelmDevice::status);
    tcQueuedSpy cConnected(&cDevice, &tcTempCtrlInterface::connected);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("poll failed|malformed reply|lost"));
    QVERIFY(cSim.setFault(tcSimEndpoint::teFault(fault)));
    const QString cReason = reason.arg(cPort);
    QTRY_VERIFY_WITH_TIMEOUT(cDevice.faultText().startsWith(cReason), 20000);
    QVERIFY(!cDevice.isConnected());
    QVERIFY(cDevice.isResuming());
    QTRY_VERIFY_WITH_TIMEOUT(!cConnected.isEmpty() && !cStatus.isEmpty()
                                 && cStatus.last().at(1).toString().startsWith(cReason), 20000);
    QCOMPARE(cConnected.last().at(0).toBool(), false);
    QCOMPARE(cStatus.last().at(0).value<tcIndicator::teStatus>(), tcIndicator::Offline);
    const int nDrop = cStatus.size();
    cSim.clearWrites();
    // A good while of attempts: each shows nothing new, writes nothing, and the link stays down.
    const int nReceived = cSim.received().size();
    QTRY_VERIFY_WITH_TIMEOUT(cSim.received().size() > nReceived + 64 || fault == int(tcSimEndpoint::teFault::Drop),
                             20000);
    QCOMPARE(cStatus.size(), nDrop);
    QVERIFY(cSim.writes().isEmpty());
    QVERIFY(!cDevice.isConnected());

    // Patient again: the controller's answers now count whatever the machine's load.
    cDevice.setTimings(3000, 3000, 50, 100);
    QVERIFY(cSim.setFault(tcSimEndpoint::teFault::None));
    QTRY_VERIFY_WITH_TIMEOUT(cDevice.isConnected() && cDevice.isTemperatureFresh(), 30000);
    QVERIFY(!cDevice.isResuming());
    QTRY_COMPARE_WITH_TIMEOUT(cStatus.last().at(0).value<tcIndicator::teStatus>(), tcIndicator::Connected, 20000);
    QCOMPARE(cDevice.faultText(), QString());
    QCOMPARE(cDevice.portName(), cPort);
    QVERIFY(cConnected.last().at(0).toBool());
    // The settings went into the controller again, the set point first.
    QVERIFY(!cSim.writes().isEmpty());
    QCOMPARE(cSim.writes().first().first, 0x10);
    QCOMPARE(cSim.writes().first().second, 3150);
    // Between the drop and the return nothing said Connected.
    bool bBack = false;
    for (int n = nDrop; n < cStatus.size(); ++n) {
        const auto eStatus = cStatus.at(n).at(0).value<tcIndicator::teStatus>();
        const QString cText = cStatus.at(n).at(1).toString();
        bBack = bBack || cText == QLatin1String("Initializing...");
        QVERIFY2(bBack || eStatus != tcIndicator::Connected, qPrintable(cText));
    }
    QVERIFY(bBack);
    cDevice.disconnectDevice(true);
}
