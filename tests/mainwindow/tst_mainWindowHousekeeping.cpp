// The main window's one-second housekeeping: the duties in their order, the clock, the calibration-due
// indicator, and the retries that only enabled devices get.
#include "mainwindow/tcMainWindow.h"

#include "core/tcPlatformData.h"
#include "core/tcSettings.h"
#include "devices/tcIndicator.h"
#include "devices/tcZARInterface.h"
#include "engine/tcCalcEngine.h"
#include "platform/gauge/tcBristolInProcess.h"
#include "tnGaugeWindow.h"

#include <QDateTime>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// Checks what the main window does on each tick, both by calling runHousekeeping() directly and by
// letting the window's own timer fire. A housekeeping observer receives the name of each duty as
// it runs, so a test can record the order or sample other objects in the middle of a tick. The
// tests share one in-process gauge and the stored settings, and init() puts back the settings they
// rely on and empties the gauge's call list. Settings are written before the window under test is
// built.
class tst_mainWindowHousekeeping : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void dutiesRunInOrder();
    void temperatureReachesTheEngineWhenRead();
    void calibrationIndicator_data();
    void calibrationIndicator();
    void onlyEnabledGaugeIsRetried_data();
    void onlyEnabledGaugeIsRetried();

private:
    QTemporaryDir mcDir;
    std::shared_ptr<tnBristol::tcInProcessGauge> mpGauge;
};

void tst_mainWindowHousekeeping::initTestCase()
{
    mpGauge = tnGaugeWindow::setUp(mcDir);
    QVERIFY(mpGauge);
}

void tst_mainWindowHousekeeping::init()
{
    tpSettings pSettings = tcSettings::getSettings();
    pSettings->setValue("zar/enabled", true);
    pSettings->setValue("zar/address", "10.0.0.2");
    // Drops the calibration keys left by an earlier data row; without this the "no date" row,
    // which writes none, would find the date of the row before it.
    pSettings->remove("instrument");
    mpGauge->clearCalls();
}

void tst_mainWindowHousekeeping::dutiesRunInOrder()
{
    tcMainWindow cWindow(false);
    cWindow.init();
    // Every duty sees the effects of the ones before it within the same tick.
    QStringList cOrder;
    QMap<int, double> cEngineTemps;
    tcPlatformData::instance()->setTemperature(8, 24.5);
    cWindow.setHousekeepingObserver([&](const char *apName) {
        cOrder << QLatin1String(apName);
        // Sampled inside the tick, at the duty that follows "temperatures", so the value is known
        // to be in the engine by then and not just at the end.
        if (cOrder.last() == QLatin1String("camera"))
            cEngineTemps = cWindow.calcEngine()->tempValues();
    });
    // Emptied so that the text matched below can only come from this run; no event loop turns in
    // between.
    cWindow.clockLabel()->clear();
    cWindow.runHousekeeping();
    // The parentheses keep the commas of the braced list from splitting the macro's arguments.
    QCOMPARE(cOrder, (QStringList{"clock", "gauge", "temperatures", "camera", "calibration", "alignment", "tempCtrl"}));
    QCOMPARE(cEngineTemps.value(8), 24.5);
    // Two digits are required in each field: "09:05:07 AM" matches, "9:05:07 AM" does not.
    QVERIFY(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d [AaPp][Mm]$").match(cWindow.clockLabel()->text()).hasMatch());

    // The timer runs the same duties by itself.
    cOrder.clear();
    QTRY_VERIFY_WITH_TIMEOUT(cOrder.size() >= 7, 10000);
    // The list started empty between ticks, so its first seven names are one whole tick; a later
    // tick may already have added more.
    QCOMPARE(cOrder.mid(0, 7), (QStringList{"clock", "gauge", "temperatures", "camera", "calibration", "alignment", "tempCtrl"}));
    // The observer holds references to locals that are destroyed before cWindow, which was
    // declared first, so it must be removed here.
    cWindow.setHousekeepingObserver(nullptr);
}

// A reading reaches the engine at once, not with the next tick: the records made meanwhile carry it.
void tst_mainWindowHousekeeping::temperatureReachesTheEngineWhenRead()
{
    tcMainWindow cWindow(false);
    cWindow.init();
    QStringList cTicks;
    cWindow.setHousekeepingObserver([&cTicks](const char *apName) { cTicks << QLatin1String(apName); });
    tcPlatformData::instance()->setTemperature(3, 22.25);
    QCOMPARE(cWindow.calcEngine()->tempValues().value(3), 22.25);
    // A second, different value shows that updates get through as well as the first reading.
    tcPlatformData::instance()->setTemperature(3, 22.5);
    QCOMPARE(cWindow.calcEngine()->tempValues().value(3), 22.5);
    // No duty ran since the observer was set, so neither value can have come from a tick.
    QVERIFY(cTicks.isEmpty());
    cWindow.setHousekeepingObserver(nullptr);
}

void tst_mainWindowHousekeeping::calibrationIndicator_data()
{
    QTest::addColumn<int>("ageDays"); // days since the calibration; -1: no date
    QTest::addColumn<int>("interval");
    QTest::addColumn<int>("warnDays");
    QTest::addColumn<bool>("error");
    QTest::addColumn<QString>("due");
    // Days count by calendar date, so the time of day of the run does not matter.
    QTest::newRow("one day left") << 9 << 10 << 0 << false << "Instrument calibration is due in 1 day.";
    QTest::newRow("two days left") << 8 << 10 << 0 << false << "Instrument calibration is due in 2 days.";
    // 10 - 5 leaves 5 days, inside the 7-day warning period, yet the indicator is not in error;
    // that needs an overdue or absent date.
    QTest::newRow("in the warning period") << 5 << 10 << 7 << false << "Instrument calibration is due in 5 days.";
    QTest::newRow("overdue") << 12 << 10 << 0 << true << "CALIBRATION DUE";
    QTest::newRow("no date") << -1 << 10 << 0 << true << "CALIBRATION DUE";
}

void tst_mainWindowHousekeeping::calibrationIndicator()
{
    QFETCH(int, ageDays);
    QFETCH(int, interval);
    QFETCH(int, warnDays);
    QFETCH(bool, error);
    QFETCH(QString, due);
    // For the "no date" row, -1 gives tomorrow's date here, but it is neither stored nor expected
    // in the tooltip.
    const QDateTime cDate(QDate::currentDate().addDays(-ageDays), QTime(0, 0, 1));
    {
        tpSettings pSettings = tcSettings::getSettings();
        if (ageDays >= 0)
            pSettings->setValue("instrument/calDate", cDate);
        pSettings->setValue("instrument/calIntervalDays", interval);
        pSettings->setValue("instrument/calDueWarnDays", warnDays);
    }
    tcMainWindow cWindow(false);
    cWindow.init();
    cWindow.runHousekeeping();
    tcIndicator *pCal = cWindow.calibrationIndicator();
    QVERIFY(pCal);
    // The C locale keeps the month name independent of the machine's language; with the am/pm
    // marker the hour is on the 12-hour clock, so 00:00:01 reads 12:00:01.
    const QString cDateText = ageDays >= 0 ? QLocale::c().toString(cDate, "dd-MMM-yyyy hh:mm:ss a")
                                           : QStringLiteral("NO CALIBRATION DATE!");
    QCOMPARE(pCal->toolTip(), due + " - Last Calibration : " + cDateText);
    QCOMPARE(pCal->hasError(), error);
}

void tst_mainWindowHousekeeping::onlyEnabledGaugeIsRetried_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::newRow("enabled") << true;
    QTest::newRow("disabled") << false;
}

void tst_mainWindowHousekeeping::onlyEnabledGaugeIsRetried()
{
    QFETCH(bool, enabled);
    // Replaces the value set by init(), and must precede the window's own init().
    tcSettings::getSettings()->setValue("zar/enabled", enabled);
    // The gauge refuses: every tick of an enabled gauge tries again.
    mpGauge->sendDisconnected();
    mpGauge->setOpenResult(-1);
    mpGauge->clearCalls();
    tcMainWindow cWindow(false);
    cWindow.init();
    // Opening may already have been tried during init(), so the retries are counted from here.
    const int nAfterInit = mpGauge->count("open");
    cWindow.runHousekeeping();
    cWindow.runHousekeeping();
    if (enabled) {
        // A lower bound, because the window's timer may add attempts of its own while this waits.
        QTRY_VERIFY_WITH_TIMEOUT(mpGauge->count("open") >= nAfterInit + 2, 10000);
    } else {
        // Lets queued work run first, so that an attempt still on its way would be counted.
        QTest::qWait(100);
        QCOMPARE(mpGauge->count("open"), 0);
    }
    // The gauge outlives this test, so it is set to accept connections again.
    mpGauge->setOpenResult(0);
}

QTEST_MAIN(tst_mainWindowHousekeeping)
#include "tst_mainWindowHousekeeping.moc"
