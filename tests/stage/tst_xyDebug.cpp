// The stage console: its history and, against the simulator's CONEX pair, command replies and the
// burn-in test.
#include "core/tcSettings.h"
#include "sim/lib/tcSimInstrument.h"
#include "stage/tcXYCtrlInterface.h"
#include "stage/tcXYDebug.h"
#include "stageTestRig.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

namespace
{
constexpr int cnWait = 30000; // generous: the machine may be loaded

QStringList gcInfoLines;
QtMessageHandler gfPrevious = nullptr;

void captureInfo(QtMsgType aeType, const QMessageLogContext &arContext, const QString &arText)
{
    if (arText.startsWith(QLatin1String("tcXYDebug::info ")))
        gcInfoLines << arText.mid(int(qstrlen("tcXYDebug::info ")));
    if (gfPrevious)
        gfPrevious(aeType, arContext, arText);
}

// The text of qInfo() << "tag" << QString is the string quoted; take it back out.
QString unquote(const QString &arText)
{
    QString cText = arText;
    if (cText.startsWith(QLatin1Char('"')) && cText.endsWith(QLatin1Char('"')))
        cText = cText.mid(1, cText.size() - 2);
    return cText;
}
} // namespace

class tst_xyDebug : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void historyHoldsNoDuplicates();
    void clearHistoryStoresEmptyList();
    void operatorConsoleOnlyWatches();
    void setupTextShowsBacklashInFull_data();
    void setupTextShowsBacklashInFull();
    void repliesAndBurnInOnSimulatedConexPair();

private:
    QComboBox *history(tcXYDebug &arConsole) { return arConsole.findChild<QComboBox *>(QStringLiteral("comboBoxHistory")); }
    QLineEdit *commandLine(tcXYDebug &arConsole) { return arConsole.findChild<QLineEdit *>(QStringLiteral("lineEditCmd")); }
    void type(tcXYDebug &arConsole, const QString &arCmd)
    {
        commandLine(arConsole)->setText(arCmd);
        QTest::keyClick(commandLine(arConsole), Qt::Key_Return);
    }
    QStringList storedCommands()
    {
        QSettings cFile(mcDir.filePath(QStringLiteral("qel.ini")), QSettings::IniFormat);
        return cFile.value(QStringLiteral("tcXYDebug/commands")).toStringList();
    }

    QTemporaryDir mcDir;
};

void tst_xyDebug::initTestCase()
{
    qRegisterMetaType<tcIndicator::teStatus>("tcIndicator::teStatus");
    QVERIFY(mcDir.isValid());
    gfPrevious = qInstallMessageHandler(captureInfo);
}

void tst_xyDebug::init()
{
    QFile::remove(mcDir.filePath(QStringLiteral("qel.ini")));
    tcSettings::setApplicationSettingsPath(mcDir.filePath(QStringLiteral("qel.ini")));
    gcInfoLines.clear();
}

void tst_xyDebug::cleanup()
{
    QVERIFY(QThreadPool::globalInstance()->waitForDone(cnWait));
}

void tst_xyDebug::historyHoldsNoDuplicates()
{
    tcXYCtrlInterface cStage;
    {
        tcXYDebug cConsole(&cStage, true);
        QCOMPARE(history(cConsole)->count(), 1);
        QCOMPARE(history(cConsole)->itemText(0), QStringLiteral("Clear History"));
        type(cConsole, QStringLiteral("1TP"));
        type(cConsole, QStringLiteral("2TP"));
        type(cConsole, QStringLiteral("1TP"));
        type(cConsole, QStringLiteral("1tp")); // case counts
        QStringList cItems;
        for (int i = 0; i < history(cConsole)->count(); ++i)
            cItems << history(cConsole)->itemText(i);
        QCOMPARE(cItems, QStringList({"1tp", "2TP", "1TP", "Clear History"}));
        QCOMPARE(commandLine(cConsole)->text(), QStringLiteral("1tp")); // the line keeps its text

        // Choosing an entry copies it, it does not send it.
        history(cConsole)->setCurrentIndex(0);
        QTest::keyClick(history(cConsole), Qt::Key_Down); // the operator picks the second entry
        QCOMPARE(commandLine(cConsole)->text(), QStringLiteral("2TP"));
    }
    QCOMPARE(storedCommands(), QStringList({"1tp", "2TP", "1TP"}));

    // The next console starts from the stored history.
    tcXYDebug cConsole(&cStage, true);
    QCOMPARE(history(cConsole)->count(), 4);
    QCOMPARE(history(cConsole)->itemText(0), QStringLiteral("1tp"));
}

void tst_xyDebug::clearHistoryStoresEmptyList()
{
    tcSettings::getSettings()->setValue(QStringLiteral("tcXYDebug/commands"), QStringList({"1VE?", "1TS"}));
    tcXYCtrlInterface cStage;
    {
        tcXYDebug cConsole(&cStage, true);
        QCOMPARE(history(cConsole)->count(), 3);
        history(cConsole)->setCurrentIndex(0);
        QTest::keyClick(history(cConsole), Qt::Key_End); // the operator picks "Clear History"
        QCOMPARE(history(cConsole)->count(), 1);
        QCOMPARE(history(cConsole)->itemText(0), QStringLiteral("Clear History"));
    }
    QVERIFY(storedCommands().isEmpty());
    QSettings cFile(mcDir.filePath(QStringLiteral("qel.ini")), QSettings::IniFormat);
    QCOMPARE(cFile.value(QStringLiteral("tcXYDebug/num_iter")).toInt(), 200);
}

void tst_xyDebug::operatorConsoleOnlyWatches()
{
    tcXYCtrlInterface cStage;
    tcXYDebug cConsole(&cStage, false);
    QVERIFY(!commandLine(cConsole)->isEnabled());
    // Refused in code too, not only by the disabled widgets.
    commandLine(cConsole)->setText(QStringLiteral("1OR"));
    cConsole.on_lineEditCmd_returnPressed();
    QCOMPARE(history(cConsole)->count(), 1);
    cConsole.runTest(true);
    QCOMPARE(cConsole.testState(), tcXYDebug::teTestState::eeInactive);
    QVERIFY(!cConsole.findChild<QPushButton *>(QStringLiteral("pushButtonTest"))->isChecked());
}

void tst_xyDebug::setupTextShowsBacklashInFull_data()
{
    QTest::addColumn<double>("backlash1");
    QTest::addColumn<double>("backlash2");
    QTest::addColumn<QString>("text1");
    QTest::addColumn<QString>("text2");
    // More than six significant digits must not be rounded away.
    QTest::newRow("fine") << 0.0012345678 << 2.5 << "Backlash = 0.0012345678\n" << "Backlash = 2.5\n";
    QTest::newRow("whole") << 1.0 << 0.0 << "Backlash = 1\n" << "Backlash = 0\n";
    QTest::newRow("seven digits") << 12.345678 << 0.1 << "Backlash = 12.345678\n" << "Backlash = 0.1\n";
}

void tst_xyDebug::setupTextShowsBacklashInFull()
{
    QFETCH(double, backlash1);
    QFETCH(double, backlash2);
    QFETCH(QString, text1);
    QFETCH(QString, text2);
    {
        tpSettings pSettings = tcSettings::getSettings();
        pSettings->beginGroup(QStringLiteral("xyCtlr"));
        pSettings->setValue(QStringLiteral("type"), 0);
        pSettings->setValue(QStringLiteral("backlash1"), backlash1);
        pSettings->setValue(QStringLiteral("backlash2"), backlash2);
        pSettings->endGroup();
    }
    tcXYCtrlInterface cStage;
    {
        tpSettings pSettings = tcSettings::getSettings();
        pSettings->beginGroup(QStringLiteral("xyCtlr"));
        cStage.loadSettings(pSettings);
        pSettings->endGroup();
    }
    tcXYDebug cConsole(&cStage, true);
    const QString cText = cConsole.findChild<QLabel *>(QStringLiteral("labelSetupInfo"))->text();
    QVERIFY2(cText.startsWith(QStringLiteral("Controller disconnected\n\nAxis 0 is ")), qPrintable(cText));
    const int nFirst = cText.indexOf(QLatin1String("Backlash = "));
    QVERIFY2(nFirst > 0, qPrintable(cText));
    QCOMPARE(cText.mid(nFirst, text1.size()), text1);
    QVERIFY2(cText.indexOf(text2, nFirst + text1.size()) > 0, qPrintable(cText));
}

void tst_xyDebug::repliesAndBurnInOnSimulatedConexPair()
{
    // The simulator answers from its own thread, whatever this one does.
    tcSimThread cSim;
    QString cError;
    QVERIFY2(startSimulatedStage(cSim, mcDir.path(), cError), qPrintable(cError));

    tcXYCtrlInterface cStage;
    cStage.setWorkerTimings(8000, 100, 20);
    cStage.setReplyTimeout(cnSimReplyMs);
    loadStageSettings(cStage);
    cStage.loadAxisConfig();
    QCOMPARE(cStage.controllerType(), tcXYCtrlInterface::eCONEX);
    QSignalSpy cConnected(&cStage, &tcXYCtrlInterface::connected); // emitted on this thread
    cStage.Connect();
    STAGE_TRY_VERIFY(cStage.isConnected());
    // Each controller's connection queues the init list (which homes) to every controller not yet homed, so
    // the stage is ready only once both have connected, every list queued has reached its last command and
    // both report a homed state. The axis state alone is no sign: before the first status read it is unknown,
    // which does not count as a fault, and a burn-in started then aborts on the homing that follows.
    auto initListsDone = [&cSim] {
        for (const char *pName : {"stage-x", "stage-y"}) {
            const QByteArray cReceived = cSim.received(QLatin1String(pName));
            const int nFirst = cReceived.lastIndexOf("1VE?");
            if (nFirst < 0 || cReceived.indexOf("1ID?", nFirst) < 0)
                return false;
        }
        return true;
    };
    STAGE_TRY_VERIFY(cConnected.count({true}) >= 2);
    STAGE_TRY_VERIFY(initListsDone());
    STAGE_TRY_VERIFY(cStage.worker(0)->isReferenced() && cStage.worker(1)->isReferenced());
    STAGE_TRY_VERIFY(cStage.isAxisStateOk(false) && cStage.isAxisStateOk(true));
    cStage.setLimits(QRectF(QPointF(1.0, 2.0), QPointF(3.0, 4.0)));

    {
        tcXYDebug cConsole(&cStage, true);
        cConsole.show();
        STAGE_TRY_VERIFY(cConsole.findChild<QLabel *>(QStringLiteral("labelSetupInfo"))->text().startsWith(
            QStringLiteral("Controller is connected")));

        // A reply to the command in the line is shown; a line led by 1 goes to the first controller only.
        auto *pResult = cConsole.findChild<QLineEdit *>(QStringLiteral("lineEditResult"));
        cSim.clearReceived(QStringLiteral("stage-x"));
        cSim.clearReceived(QStringLiteral("stage-y"));
        // "TB" is neither in the init list nor polled.
        type(cConsole, QStringLiteral("1TB?"));
        STAGE_TRY_VERIFY(!pResult->text().isEmpty());
        QVERIFY2(pResult->text().startsWith(QStringLiteral("1TB")), qPrintable(pResult->text()));
        QVERIFY(!pResult->text().contains(QLatin1Char('\r')) && !pResult->text().contains(QLatin1Char('\n')));
        QVERIFY(cSim.received(QStringLiteral("stage-x")).contains("1TB?"));
        QVERIFY(!cSim.received(QStringLiteral("stage-y")).contains("1TB"));

        // Burn-in with one iteration between the corners of the limits.
        auto *pIterations = cConsole.findChild<QSpinBox *>(QStringLiteral("spinBoxTestIterations"));
        auto *pTest = cConsole.findChild<QPushButton *>(QStringLiteral("pushButtonTest"));
        pIterations->setValue(1);
        gcInfoLines.clear();
        pTest->setChecked(true);
        QVERIFY(!commandLine(cConsole)->isEnabled());
        QVERIFY(cStage.isPeriodicPolling());
        STAGE_TRY_VERIFY(!pTest->isChecked());
        QCOMPARE(cConsole.testState(), tcXYDebug::teTestState::eeInactive);
        QStringList cLines;
        for (const QString &rLine : gcInfoLines)
            cLines << unquote(rLine);
        QCOMPARE(cLines, QStringList({"Starting 1 test iterations", "Moving to 1.000,2.000 to begin test",
                                      "Iteration 1 - moving to 3.000,4.000 ...", "Iteration 1 - moving to 1.000,2.000 ...",
                                      "Completed 1 of 1 test iterations"}));
        QCOMPARE(pIterations->value(), 1);
        QVERIFY(commandLine(cConsole)->isEnabled());
        QVERIFY(cStage.isAt(QPointF(1.0, 2.0)));
        QCOMPARE(cSim.world(QStringLiteral("stage.x")).toDouble(), 1.0);
        QCOMPARE(cSim.world(QStringLiteral("stage.y")).toDouble(), 2.0);
    }
    cStage.disconnectDevice();
}

void tst_xyDebug::cleanupTestCase()
{
    // A line edit's clear button fades in with an unparented animation that frees itself when it
    // ends; let the last ones end before the process does.
    QTest::qWait(500);
}

QTEST_MAIN(tst_xyDebug)
#include "tst_xyDebug.moc"
