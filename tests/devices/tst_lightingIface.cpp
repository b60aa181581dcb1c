// What every lighting driver shares: output switching with the remembered level, brightness steps,
// the status text, the timer tick and the silence watchdog, on a driver that records its calls.
#include "core/tcSettings.h"
#include "devices/tcLightingIface.h"

#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace
{
// Takes the place of the hardware: open, close and poll are counted and written levels are
// collected, so a test can check what the shared code asked for. Written levels never reach
// mnBrightness here; it changes through a reading or setBrightness().
class tcRecordingLight : public tcLightingIface
{
public:
    explicit tcRecordingLight(const QString &arType = QStringLiteral("Gardasoft")) : mcType(arType) {}

    QString typeName() const override { return mcType; }
    // Stamps the message time even when mbConnectOnOpen is false, so silence is measured from the
    // opening and not from the first reading.
    void open() override
    {
        ++mnOpens;
        mcLastMessageTime = now();
        mbConnected = mbConnectOnOpen;
    }
    // Starts the timer only for an enabled driver, so a disabled one is not tried again.
    // faultPace() calls this to get a running timer without waiting for a failure.
    void close() override
    {
        ++mnCloses;
        mbConnected = false;
        if (isEnabled())
            restartTimer(mnReconnectInterval);
    }
    QString controllerInfo() override { return QString(); }
    QString errorString() override { return QString(); }
    // Acts like a poll whose answer arrives at once: level and message time change together. With
    // -2 the poll is counted but both stay as they were, so the silence goes on growing. -1 could
    // not serve as this mark because it is the level of a driver that has read nothing.
    void readBrightness() override
    {
        ++mnReads;
        if (mnNextReading != -2) {
            mnBrightness = mnNextReading;
            mcLastMessageTime = now();
        }
    }
    void writeBrightness(int anBrightness) override { mcWrites << anBrightness; }

    // Changes the link flag without going through open() or close(), so neither the counters nor
    // the message time move.
    void setConnected(bool abConnected) { mbConnected = abConnected; }
    void touch() { mcLastMessageTime = now(); }

    QString mcType;
    bool mbConnectOnOpen = true;
    int mnOpens = 0;
    int mnCloses = 0;
    int mnReads = 0;
    int mnNextReading = -2; // -2: the poll reads nothing
    QList<int> mcWrites;
};
} // namespace

class tst_lightingIface : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void defaults();
    void enableOutput_data();
    void enableOutput();
    void stepBrightness_data();
    void stepBrightness();
    void setBrightnessWritesThrough();
    void statusText();
    void timerTick();
    void watchdogLimit_data();
    void watchdogLimit();
    void faultPace_data();
    void faultPace();

private:
    QTemporaryDir mcDir;
};

void tst_lightingIface::initTestCase()
{
    QVERIFY(mcDir.isValid());
    // All settings go to a file in the temporary directory, which is removed with the test object.
    // The tests share that file, so those that depend on Lighting/enabled write or remove it
    // first.
    tcSettings::setApplicationSettingsPath(mcDir.filePath(QStringLiteral("qel.ini")));
}

void tst_lightingIface::defaults()
{
    // Without this a stored value could hide the default that isEnabled() is checked for.
    tcSettings::getSettings()->remove(QStringLiteral("Lighting"));
    tcRecordingLight cLight;
    QVERIFY(!cLight.isEnabled()); // the driver's own default
    QVERIFY(!cLight.isConnected());
    QCOMPARE(cLight.brightness(), -1);
    QCOMPARE(cLight.savedBrightness(), -1);
    QVERIFY(cLight.isOutputOn());
    QVERIFY(cLight.hasBrightnessControl());
    QCOMPARE(cLight.brightnessStep(), 1);
    QVERIFY(!cLight.isTimerActive());
    QCOMPARE(cLight.deviceInfo(), QStringLiteral("Lighting Controller Status"));
    QCOMPARE(cLight.deviceName(), QString());
    QCOMPARE(cLight.getPeriodicStatus(), tcIndicator::Offline);
    QVERIFY(!cLight.deviceAction());
    // Created without a parent, so no Qt object will delete it; the unique_ptr has to.
    std::unique_ptr<QWidget> pControls(cLight.createControlsWidget(nullptr));
    auto *pBox = qobject_cast<QMessageBox *>(pControls.get());
    QVERIFY(pBox);
    QVERIFY(!pBox->parent());
    QCOMPARE(pBox->text(), QStringLiteral("No Controls"));

    tcSettings::getSettings()->setValue(QStringLiteral("Lighting/enabled"), true);
    // A second driver is built after the value is stored, because the first one was constructed
    // while the key was missing.
    tcRecordingLight cEnabled;
    QVERIFY(cEnabled.isEnabled());
}

void tst_lightingIface::enableOutput_data()
{
    // Steps: "off", "on", or "read N" (a poll reads N). Writes are the brightness values sent.
    QTest::addColumn<int>("start");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QList<int>>("writes");
    QTest::addColumn<int>("saved");
    QTest::addColumn<QList<bool>>("announced");
    // Off writes 0 and remembers 400; on writes 400 and sets the remembered level back to -1,
    // which means nothing is remembered.
    QTest::newRow("off then on restores") << 400 << QStringList{"off", "on"} << QList<int>{0, 400} << -1
                                          << QList<bool>{false, true};
    // After the first on nothing is remembered, so the second has no level to write, but
    // outputEnableChanged is still emitted.
    QTest::newRow("second on sends nothing") << 400 << QStringList{"off", "on", "on"} << QList<int>{0, 400} << -1
                                             << QList<bool>{false, true, true};
    // The poll between the two offs reads 0. If the second off remembered that reading, the final
    // on would write 0 instead of 400 and the lamp would stay dark.
    QTest::newRow("off twice keeps the level") << 400 << QStringList{"off", "read 0", "off", "on"}
                                               << QList<int>{0, 0, 400} << -1 << QList<bool>{false, false, true};
    QTest::newRow("off twice stays off") << 250 << QStringList{"off", "off"} << QList<int>{0, 0} << 250
                                         << QList<bool>{false, false};
    // -1 is no level to remember, so nothing is written and isOutputOn() stays true, yet the
    // switch is announced as false.
    QTest::newRow("off before any reading") << -1 << QStringList{"off"} << QList<int>{} << -1 << QList<bool>{false};
    // 0 is a real level, unlike -1: it is remembered and written back by the on, hence two writes
    // of 0.
    QTest::newRow("off at dark") << 0 << QStringList{"off", "on"} << QList<int>{0, 0} << -1
                                 << QList<bool>{false, true};
}

void tst_lightingIface::enableOutput()
{
    QFETCH(int, start);
    QFETCH(QStringList, steps);
    QFETCH(QList<int>, writes);
    QFETCH(int, saved);
    QFETCH(QList<bool>, announced);
    tcRecordingLight cLight;
    // Sets the known level without writing to the device, so mcWrites holds only what the steps
    // cause.
    cLight.setBrightness(start);
    QSignalSpy cSpy(&cLight, &tcLightingIface::outputEnableChanged);
    for (const QString &rStep : steps) {
        if (rStep == QLatin1String("off")) {
            cLight.enableOutput(false);
        } else if (rStep == QLatin1String("on")) {
            cLight.enableOutput(true);
        } else {
            // mid(5) skips the five characters of "read ", so "read 0" gives 0.
            cLight.setBrightness(rStep.mid(5).toInt());
        }
    }
    QCOMPARE(cLight.mcWrites, writes);
    QCOMPARE(cLight.savedBrightness(), saved);
    // The output counts as off exactly while a level is remembered, which is why no separate
    // column is needed for it.
    QCOMPARE(cLight.isOutputOn(), saved == -1);
    QList<bool> cAnnounced;
    for (const QList<QVariant> &rArgs : cSpy)
        cAnnounced << rArgs.at(0).toBool();
    QCOMPARE(cAnnounced, announced);
}

void tst_lightingIface::stepBrightness_data()
{
    QTest::addColumn<int>("brightness");
    QTest::addColumn<int>("step");
    QTest::addColumn<bool>("up");
    QTest::addColumn<int>("sent");
    // 998 + 4 would be 1002, so the top of the range, 1000, is sent.
    QTest::newRow("up to the cap") << 998 << 4 << true << 1000;
    QTest::newRow("up at the cap") << 1000 << 1 << true << 1000;
    QTest::newRow("up") << 400 << 4 << true << 404;
    // 3 - 4 would be -1, which stands for an unknown level; the result is held at 0. The next two
    // rows lie on either side of that edge: 4 gives 0 and 5 gives 1.
    QTest::newRow("down from 3") << 3 << 4 << false << 0;
    QTest::newRow("down from 4") << 4 << 4 << false << 0;
    QTest::newRow("down from 5") << 5 << 4 << false << 1;
    QTest::newRow("down at dark") << 0 << 1 << false << 0;
    // The unknown level enters the sum as it is: -1 + 1 gives 0.
    QTest::newRow("up before a reading") << -1 << 1 << true << 0;
}

void tst_lightingIface::stepBrightness()
{
    QFETCH(int, brightness);
    QFETCH(int, step);
    QFETCH(bool, up);
    QFETCH(int, sent);
    // The step size belongs to the driver and is set from inside a subclass, so each row gets a
    // small one that takes its step in the constructor.
    struct tcStepLight : tcRecordingLight
    {
        explicit tcStepLight(int anStep) { mnBrightnessStep = anStep; }
    } cLight(step);
    cLight.setBrightness(brightness);
    cLight.stepBrightness(up);
    // One write is expected for each row, also at the ends of the range where the level sent
    // equals the present one.
    QCOMPARE(cLight.mcWrites, QList<int>{sent});
    QCOMPARE(cLight.brightness(), brightness); // the next poll reads it back
}

void tst_lightingIface::setBrightnessWritesThrough()
{
    tcRecordingLight cLight;
    cLight.setBrightness(400);
    // The slot passes 0 and 700 on in call order, and brightness() keeps 400 until a reading says
    // otherwise.
    cLight.slot_lightingCtrlBrightness_set(0);
    cLight.slot_lightingCtrlBrightness_set(700);
    QCOMPARE(cLight.mcWrites, (QList<int>{0, 700}));
    QCOMPARE(cLight.brightness(), 400);
}

void tst_lightingIface::statusText()
{
    tcSettings::getSettings()->setValue(QStringLiteral("Lighting/enabled"), true);
    tcRecordingLight cLight;
    // The level counts tenths of a percent: 455 is shown as 45.5%, and 400 as 40% without a
    // trailing zero.
    cLight.setBrightness(455);
    QCOMPARE(cLight.statusText(), QStringLiteral("Lighting Controller Gardasoft not connected!"));
    cLight.setConnected(true);
    QCOMPARE(cLight.statusText(), QStringLiteral("Brightness: 45.5%"));
    cLight.setBrightness(400);
    QCOMPARE(cLight.statusText(), QStringLiteral("Brightness: 40%"));
    // Disabling does not drop the link, as the "disabled" row of watchdogLimit_data() shows, so
    // the text has to look at the enabled flag as well as the connection.
    cLight.setEnabled(false);
    QCOMPARE(cLight.statusText(), QStringLiteral("Lighting Controller Gardasoft not connected!"));
}

void tst_lightingIface::timerTick()
{
    tcSettings::getSettings()->setValue(QStringLiteral("Lighting/enabled"), false);
    {
        tcRecordingLight cDisabled;
        // A disabled driver's tick must neither open nor poll, even though the slot is called
        // directly.
        cDisabled.slot_timer_timeout();
        QCOMPARE(cDisabled.mnOpens, 0);
        QCOMPARE(cDisabled.mnReads, 0);
    }
    tcSettings::getSettings()->setValue(QStringLiteral("Lighting/enabled"), true);

    // Not connected: the tick opens and does nothing else.
    tcRecordingLight cLight;
    // The opening fails here, so the same tick must not go on to poll a controller that is not
    // there.
    cLight.mbConnectOnOpen = false;
    cLight.slot_timer_timeout();
    QCOMPARE(cLight.mnOpens, 1);
    QCOMPARE(cLight.mnReads, 0);

    // Connected: the tick polls; a network driver's reading is not announced from here.
    cLight.setConnected(true);
    // 300 differs from the level before, so the missing signal below is due to the driver type and
    // not to an unchanged reading.
    cLight.mnNextReading = 300;
    QSignalSpy cSpy(&cLight, &tcLightingIface::sig_lightingCtrlBrightness_changed);
    cLight.slot_timer_timeout();
    QCOMPARE(cLight.mnReads, 1);
    QCOMPARE(cSpy.count(), 0);

    // The serial driver's changed reading is announced here (once more) and only when it changed.
    tcRecordingLight cSerial(QStringLiteral("AdvIllum"));
    cSerial.setConnected(true);
    // This driver was never opened, so nothing has stamped its message time yet; the watchdog in
    // the tick needs a recent one.
    cSerial.touch();
    cSerial.setBrightness(400);
    cSerial.mnNextReading = 420;
    QSignalSpy cSerialSpy(&cSerial, &tcLightingIface::sig_lightingCtrlBrightness_changed);
    cSerial.slot_timer_timeout();
    // The first tick goes from 400 to 420 and announces it; the second reads 420 again and must
    // stay quiet.
    cSerial.slot_timer_timeout();
    QCOMPARE(cSerialSpy.count(), 1);
    QCOMPARE(cSerialSpy.at(0).at(0).toInt(), 420);
}

// The link is dropped when the silence exceeds three reconnect periods: 3 x 5000 = 15000 ms. The
// seconds column is the number expected in the error text; empty means that no error is raised.
void tst_lightingIface::watchdogLimit_data()
{
    QTest::addColumn<int>("reconnectMs");
    QTest::addColumn<int>("silentMs");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("fires");
    QTest::addColumn<QString>("seconds");
    // Exactly 15000 ms is still within the limit, as the comparison is strict; one millisecond
    // more, in the row "beyond the limit", closes the link.
    QTest::newRow("at the limit: shown, kept") << 5000 << 15000 << true << false << "15";
    QTest::newRow("short silence: not shown") << 5000 << 1900 << true << false << "";
    QTest::newRow("beyond the limit") << 5000 << 15001 << true << true << "15.001";
    QTest::newRow("whole seconds") << 5000 << 20000 << true << true << "20";
    // The limit follows the reconnect period: 3 x 100 = 300 ms, so 301 ms closes the link although
    // a silence this short would not be shown on a kept one.
    QTest::newRow("shorter reconnect period") << 100 << 301 << true << true << "0.301";
    QTest::newRow("disabled") << 5000 << 60000 << false << false << "";
}

void tst_lightingIface::watchdogLimit()
{
    QFETCH(int, reconnectMs);
    QFETCH(int, silentMs);
    QFETCH(bool, enabled);
    QFETCH(bool, fires);
    QFETCH(QString, seconds);
    tcSettings::getSettings()->setValue(QStringLiteral("Lighting/enabled"), true);
    // A fixed start time makes the silence exact to the millisecond. cNow is declared before the
    // driver because the clock refers to it and must not outlive it.
    QDateTime cNow = QDateTime::fromMSecsSinceEpoch(1700000000000LL, Qt::UTC);
    tcRecordingLight cLight;
    // Must come before open(), which stamps the message time with this clock; otherwise the
    // silence would be measured against the real time.
    cLight.setClock([&cNow] { return cNow; });
    cLight.setReconnectInterval(reconnectMs);
    cLight.open();
    cLight.setEnabled(enabled);
    QSignalSpy cError(&cLight, &tcKelmDevice::error);
    QSignalSpy cStatus(&cLight, &tcKelmDevice::status);
    // The poll in the next tick reads nothing, so the message time stays at the opening and the
    // silence is exactly silentMs.
    cNow = cNow.addMSecs(silentMs);
    cLight.slot_timer_timeout();
    QCOMPARE(cLight.isConnected(), !fires);
    QCOMPARE(cLight.mnCloses, fires ? 1 : 0);
    // A silence beyond cnSilenceShownMs is shown (and logged once) while the link is kept.
    QCOMPARE(cError.count(), seconds.isEmpty() ? 0 : 1);
    if (!fires && !seconds.isEmpty()) {
        // The two texts differ in form: a kept link shows whole seconds with ".0" added, so 15000
        // ms reads "15.0 sec", while a dropped one shows the plain quotient, such as 15.001 or 20.
        const QString cText = QStringLiteral("Have not received message from LightingController in %1.0 sec").arg(seconds);
        QCOMPARE(cError.at(0).at(0).toString(), cText);
        QCOMPARE(cStatus.last().at(0).value<tcIndicator::teStatus>(), tcIndicator::Error);
        QCOMPARE(cStatus.last().at(1).toString(), cText);
    }
    if (fires) {
        const QString cText = QStringLiteral("Have not received message from LightingController in %1 sec").arg(seconds);
        QCOMPARE(cError.at(0).at(0).toString(), cText);
        QCOMPARE(cStatus.count(), 1);
        QCOMPARE(cStatus.at(0).at(0).value<tcIndicator::teStatus>(), tcIndicator::Error);
        QCOMPARE(cStatus.at(0).at(1).toString(), cText);
        // Tried again at the fault pace (a quarter of the poll period), not a whole reconnect period later.
        QCOMPARE(cLight.timerInterval(), qMin(reconnectMs, cLight.pollInterval() / tcLightingIface::cnFaultPaceFactor));
    }
}

// Only a shown silence speeds up the timer: 1500 ms is too short to be shown, 2000 ms is enough
// and gives 1000 / 4 = 250 ms. Switching the output off changes nothing either way.
void tst_lightingIface::faultPace_data()
{
    QTest::addColumn<int>("silentMs");
    QTest::addColumn<bool>("switchedOff");
    QTest::addColumn<int>("paceMs"); // the timer's period while it lasts
    QTest::newRow("sound") << 0 << false << 1000;
    QTest::newRow("silence shown") << 2000 << false << 250;
    QTest::newRow("silence not shown yet") << 1500 << false << 1000;
    QTest::newRow("switched off") << 0 << true << 1000;
    QTest::newRow("switched off and silent") << 2000 << true << 250;
}

// While a fault is shown the controller is polled four times as often, so that it is back soon after the fault
// ends; a sound controller, and one the operator switched off, at the poll period.
void tst_lightingIface::faultPace()
{
    QFETCH(int, silentMs);
    QFETCH(bool, switchedOff);
    QFETCH(int, paceMs);
    tcSettings::getSettings()->setValue(QStringLiteral("Lighting/enabled"), true);
    QDateTime cNow = QDateTime::fromMSecsSinceEpoch(1700000000000LL, Qt::UTC);
    tcRecordingLight cLight;
    cLight.setClock([&cNow] { return cNow; });
    // Gives enableOutput(false) a level to remember; from -1 the output would not count as off.
    cLight.setBrightness(400);
    cLight.close(); // the timer runs, at the reconnect period
    cLight.open();
    // This tick moves the timer from the reconnect period to the poll period, the starting point
    // for the rows.
    cLight.slot_timer_timeout();
    QCOMPARE(cLight.timerInterval(), 1000);
    if (switchedOff)
        cLight.enableOutput(false);
    cNow = cNow.addMSecs(silentMs);
    cLight.slot_timer_timeout();
    // The silence is long enough to be shown but not to close the link, so the pace checked next
    // is that of a kept connection.
    QVERIFY(cLight.isConnected());
    QCOMPARE(cLight.timerInterval(), paceMs);
    // The controller answers again: back to the poll period.
    cLight.mnNextReading = 400;
    // When this tick begins the old silence still stands; the reading ends it. The pace must
    // therefore be chosen after the poll, or it would stay at 250 ms for one more tick.
    cLight.slot_timer_timeout();
    QCOMPARE(cLight.timerInterval(), 1000);
}

QTEST_MAIN(tst_lightingIface)
#include "tst_lightingIface.moc"
