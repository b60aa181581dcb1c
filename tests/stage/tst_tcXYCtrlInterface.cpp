// The stage device: settings, axis mapping, reply parsing, moves and the end of a move, against the
// simulated controllers on pseudo-terminals where the controllers take part.
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "core/tcSettings.h"
#include "sim/lib/stage/tcSimConex.h"
#include "sim/lib/stage/tcSimEsp301.h"
#include "stage/tcConexWorker.h"
#include "stage/tcXYCtrlInterface.h"
#include "stageTestRig.h"
#include "tcMessageCapture.h"
#include "stage/tcXyCtlrWorker.h"


namespace
{
// Milliseconds, as waitForDone() takes them. It is an upper bound, so a run that finishes early
// does not wait it out.
constexpr int cnWait = 15000; // generous: the machine may be loaded

// The lines were sent in this order (polls of an idle worker may come between them).
bool sentInOrder(const QByteArray &arSent, const QList<QByteArray> &arLines)
{
    // The search for each entry starts behind the match of the one before, so order matters and
    // gaps are allowed. For "VE?\r1ID?\r" and the entries "VE?\r", "1ID?\r": the first is found at
    // 0, the start moves to 4, and the second is found at 4. With the entries swapped, "1ID?\r"
    // matches at 4, the start moves to 9 and "VE?\r" is no longer found. Entries are matched as
    // plain substrings, not as whole lines.
    int nFrom = 0;
    for (const QByteArray &cLine : arLines) {
        const int nAt = arSent.indexOf(cLine, nFrom);
        // One entry missing behind the previous match decides the result; later entries are not
        // looked at.
        if (nAt < 0)
            return false;
        nFrom = nAt + cLine.size();
    }
    // Also the result for an empty list, which asks for nothing.
    return true;
}
} // namespace

// The tests work in one of two ways. Some hand reply texts straight to onIoStatus() without a
// worker, so the signals are there to be checked as soon as the call returns. Others open
// simulated controllers, Connect() the stage and wait with the STAGE_TRY macros, because workers,
// homing and moves run at their own pace. In both, settings go into the ini file first and take
// effect on a stage when load() or loadAxisConfig() is called.
class tst_tcXYCtrlInterface : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object, so the ini file and the init file share one directory for
    // the whole run; the directory is removed when the object is destroyed.
    QTemporaryDir mcDir;
    // The one place that names the ini file: writeSettings(), cleanup() and the application
    // settings path must agree on it, or a stage would read other values than the test wrote.
    QString iniPath() const { return mcDir.filePath(QStringLiteral("qel.ini")); }

    // Adds to what the file already holds. A second call within a test keeps the earlier keys
    // unless it names them again; cleanup() removes the file between tests.
    void writeSettings(const QVariantMap &arValues)
    {
        // The local object writes its values to disk when it is destroyed at the end of this
        // method, so they are in the file before the caller loads a stage.
        QSettings cSet(iniPath(), QSettings::IniFormat);
        for (auto it = arValues.cbegin(); it != arValues.cend(); ++it)
            cSet.setValue(it.key(), it.value());
    }

    // Leaves the axis mapping and the inversion flags to loadAxisConfig(), which the tests call
    // separately, before or after this one as the case needs.
    static void load(tcXYCtrlInterface &arStage) { loadStageSettings(arStage); }

    // Called before Connect(), so that the workers start with these values. The last timing is how
    // long a worker drains its port at opening: 20 ms here, against the full second in
    // reconnectDuringOpenDrain(). The home delay is the pause between the reset and the home
    // search.
    static void fastWorkers(tcXYCtrlInterface &arStage)
    {
        arStage.setWorkerTimings(8000, 100, 20);
        arStage.setHomeResetDelay(50);
    }

    // Waits for the runs on the global thread pool to end; false when some are still busy after
    // cnWait.
    static bool drained()
    {
        return QThreadPool::globalInstance()->waitForDone(cnWait);
    }

    // A CONEX pair on pseudo-terminals, 20 times faster than life, and the stage set up for it (not connected).
    bool prepareConexPair(tcSimConex &arX, tcSimConex &arY, tcXYCtrlInterface &arStage)
    {
        // The ports must be open before the settings are written, because portName() supplies the
        // values. If X fails to open, Y is not tried. Callers declare the simulators before the
        // stage, so the stage is destroyed first and its ports outlast it. The stage is left
        // unconnected to let a test attach its spies before the first signal.
        if (!arX.open() || !arY.open())
            return false;
        arX.setTimeScale(20.0);
        arY.setTimeScale(20.0);
        writeSettings({{"xyCtlr/portX", arX.portName()}, {"xyCtlr/portY", arY.portName()}});
        fastWorkers(arStage);
        load(arStage);
        arStage.loadAxisConfig();
        return true;
    }

private slots:
    // Runs once before the tests. The settings path has to be redirected before a stage loads
    // anything, and the status type has to be registered for QSignalSpy to store it and for
    // value<tcIndicator::teStatus>() to read it back.
    void initTestCase()
    {
        QVERIFY(mcDir.isValid());
        tcSettings::setApplicationSettingsPath(iniPath());
        qRegisterMetaType<tcIndicator::teStatus>("tcIndicator::teStatus");
    }

    // Runs after each test, failed ones too. Without the removal a key would leak into the next
    // test: a left-over "xyCtlr/type" of 0 would turn a CONEX test into an ESP301 one. By now the
    // test's own stage is destroyed, so the pool should run empty; a worker still running fails
    // the test here instead of disturbing the next.
    void cleanup()
    {
        QFile::remove(iniPath());
        QVERIFY(drained());
    }

    // Missing keys keep the values; the default type is CONEX with its two ports.
    void settingsDefaults()
    {
        // The first file names neither a type nor a speed nor a Y limit. The speed of 2.5 set by
        // hand must therefore survive load(), and the Y limit must stay at its default of 25 while
        // the X limit becomes 20.
        tcXYCtrlInterface cStage;
        cStage.setSpeed(2.5);
        writeSettings({{"xyCtlr/portX", "pts/91"}, {"xyCtlr/portY", "pts/92"}, {"xyCtlr/xLimit", 20.0}});
        load(cStage);
        QCOMPARE(cStage.controllerType(), tcXYCtrlInterface::eCONEX);
        QCOMPARE(cStage.ports(), QStringList({"pts/91", "pts/92"}));
        QCOMPARE(cStage.speed(), 2.5);
        QVERIFY(cStage.isEnabled());
        QCOMPARE(cStage.xLimit(), 20.0);
        QCOMPARE(cStage.yLimit(), 25.0);
        QCOMPARE(cStage.moveTimeout(), 20);
        QCOMPARE(cStage.axisRecord(1).mnCtlrIndex, 1);
        // partNumber() counts axes from 1, whereas axisRecord() and backlash() are asked from 0.
        // Number 3 names no axis and gets the placeholder text instead of an error.
        QCOMPARE(cStage.partNumber(3), QStringLiteral("UNK"));
        QCOMPARE(cStage.backlash(0), 0.0);

        // The keys for portX and portY are still in the file, but type 0 makes the stage use the
        // single "port". One controller then serves both axes, so the index of the second record
        // drops from 1 to 0. The speed of 0 must still give a usable move timeout, here 5000.
        writeSettings({{"xyCtlr/type", 0}, {"xyCtlr/port", "pts/93"}, {"xyCtlr/enabled", false}, {"xyCtlr/speed", 0.0}});
        load(cStage);
        QCOMPARE(cStage.controllerType(), tcXYCtrlInterface::eESP301);
        QCOMPARE(cStage.ports(), QStringList({"pts/93"}));
        QCOMPARE(cStage.axisRecord(1).mnCtlrIndex, 0);
        QVERIFY(!cStage.isEnabled());
        QCOMPARE(cStage.moveTimeout(), 5000);
    }

    // Init file: comment and empty lines are skipped, everything else is kept unchanged.
    void initFile()
    {
        const QString cPath = mcDir.filePath(QStringLiteral("init.txt"));
        QFile cFile(cPath);
        QVERIFY(cFile.open(QIODevice::WriteOnly));
        // Four lines with mixed endings. The first begins with "#" and is skipped, the second is
        // empty once its line ending is gone, "1VE?" is kept without its "\r", and the last is
        // kept with its leading space, because a "#" counts as a comment mark only in the first
        // column.
        cFile.write("# comment\r\n\r\n1VE?\r\n #not a comment\n");
        cFile.close();
        tcXYCtrlInterface cStage;
        cStage.loadInitCmds(cPath);
        QCOMPARE(cStage.initCommands(), QStringList({"1VE?", " #not a comment"}));
        QSignalSpy cError(&cStage, &tcXYCtrlInterface::error);
        // A file that cannot be opened gives one error that begins with its path, and the list
        // loaded before stays as it was: still two commands.
        cStage.loadInitCmds(mcDir.filePath(QStringLiteral("missing.txt")));
        QCOMPARE(cError.size(), 1);
        QVERIFY(cError.at(0).at(0).toString().startsWith(mcDir.filePath(QStringLiteral("missing.txt")) + ":"));
        QCOMPARE(cStage.initCommands().size(), 2);
    }

    void axisConfig_data()
    {
        // The settings number the axes 1 and 2 and may carry a sign; the records are counted from
        // 0. So h = 2 puts X on record 1, -1 still means record 0, and the pair 2 and -2 is the
        // same axis twice, which disables the stage just as the unknown axis 3 does.
        QTest::addColumn<int>("h");
        QTest::addColumn<int>("v");
        QTest::addColumn<int>("xRecord"); // -1: stage disabled
        QTest::addColumn<QString>("error");
        QTest::newRow("default") << 1 << 2 << 0 << QString();
        QTest::newRow("swapped") << 2 << 1 << 1 << QString();
        QTest::newRow("signs ignored") << -1 << 2 << 0 << QString();
        QTest::newRow("same") << 2 << -2 << -1
                              << "Both Axis are defined to be the same controller! disabling XY control";
        QTest::newRow("out of range")
            << 3 << 1 << -1 << "Error configuring XY Axis information! X Controller not defined [value = 3] -- disabling XY control";
    }
    void axisConfig()
    {
        QFETCH(int, h);
        QFETCH(int, v);
        QFETCH(int, xRecord);
        QFETCH(QString, error);
        // The inversion belongs to X, not to a fixed record: in the swapped case it has to turn up
        // on record 1.
        writeSettings({{"hAxis", h}, {"vAxis", v}, {"xyCtlr/invertX", true}});
        tcXYCtrlInterface cStage;
        QSignalSpy cError(&cStage, &tcXYCtrlInterface::error);
        QSignalSpy cConnected(&cStage, &tcXYCtrlInterface::connected);
        cStage.loadAxisConfig();
        if (xRecord < 0) {
            // A mapping that cannot be used gives one error, switches the stage off and sends one
            // connected signal, although nothing was ever connected.
            QCOMPARE(cError.size(), 1);
            QCOMPARE(cError.at(0).at(0).toString(), error);
            QVERIFY(!cStage.isEnabled());
            QCOMPARE(cConnected.size(), 1);
            return;
        }
        QVERIFY(cError.isEmpty());
        // Addresses are compared: xAxis() and yAxis() point at the stage's own records, not at
        // copies. The expression 1 - xRecord picks the other one of the two.
        QCOMPARE(cStage.xAxis(), &cStage.axisRecord(xRecord));
        QCOMPARE(cStage.yAxis(), &cStage.axisRecord(1 - xRecord));
        QVERIFY(cStage.xAxis()->mbInvert);
        QVERIFY(!cStage.yAxis()->mbInvert);
        load(cStage); // the X record always gets controller 0
        QCOMPARE(cStage.xAxis()->mnCtlrIndex, 0);
        QCOMPARE(cStage.yAxis()->mnCtlrIndex, 1);
    }

    // CONEX replies: position text and status, moving flags, errors, address digit of the Y controller.
    void conexReplies()
    {
        // The first argument of onIoStatus() tells the controllers apart, 1 for X and 2 for Y. The
        // reply text cannot do that, since both CONEX controllers use address 1 on the wire.
        tcXYCtrlInterface cStage;
        QSignalSpy cStatus(&cStage, &tcXYCtrlInterface::status);
        QSignalSpy cXy(&cStage, &tcXYCtrlInterface::xyStatus);
        QSignalSpy cResult(&cStage, &tcXYCtrlInterface::result);
        QSignalSpy cPos(&cStage, &tcXYCtrlInterface::positionUpdate);
        QSignalSpy cMotor(&cStage, &tcXYCtrlInterface::motorOn);
        cStage.onIoStatus(1, QStringLiteral("1TP"), QStringLiteral("1TP12.5"), 1);
        QCOMPARE(cPos.size(), 1);
        // The last two digits are the state in hexadecimal: "000033" gives 0x33, a state at rest.
        // The status text then shows the position, "12.5,0", with the 12.5 from the reply before
        // and Y not yet read.
        cStage.onIoStatus(1, QStringLiteral("1TS"), QStringLiteral("1TS000033"), 1);
        QCOMPARE(cXy.last().at(0).value<uchar>(), uchar(0x33));
        QCOMPARE(cStatus.last().at(0).value<tcIndicator::teStatus>(), tcIndicator::Connected);
        QCOMPARE(cStatus.last().at(1).toString(), QStringLiteral("12.5,0"));
        QVERIFY(!cStage.axisRecord(0).mbMoving);

        // State 0x28 is a moving one, so the text changes to "Active" and record 1 is marked. In
        // result() the address digit is rewritten from 1 to 2, which lets a reader tell Y's
        // replies from X's; motorOn() counts the axis from 0.
        cStage.onIoStatus(2, QStringLiteral("1TS"), QStringLiteral("1TS000028"), 1);
        QVERIFY(cStage.axisRecord(1).mbMoving);
        QCOMPARE(cStatus.last().at(1).toString(), QStringLiteral("Active"));
        QCOMPARE(cMotor.last(), QList<QVariant>({1, true}));
        QCOMPARE(cResult.last(), QList<QVariant>({"2TS", "2TS000028"}));

        // The character after "TE" is the error code: "@" stands for no error and leaves the stage
        // connected, while "C" is an error and puts its text on the status.
        cStage.onIoStatus(1, QStringLiteral("1TE"), QStringLiteral("1TE@"), 1);
        QCOMPARE(cStatus.last().at(0).value<tcIndicator::teStatus>(), tcIndicator::Connected);
        cStage.onIoStatus(1, QStringLiteral("1TE"), QStringLiteral("1TEC"), 1);
        QCOMPARE(cStatus.last().at(0).value<tcIndicator::teStatus>(), tcIndicator::Error);
        QVERIFY(cStatus.last().at(1).toString().contains(QStringLiteral(" :CONEX Error code: ")));

        // Inverted Y: the controller coordinate is mirrored.
        writeSettings({{"xyCtlr/invertY", true}});
        // The inversion takes effect from here on. With the default limit of 25 the controller's
        // 10 becomes 25 - 10 = 15 for the stage; the garbage that follows leaves 15 in place.
        cStage.loadAxisConfig();
        cStage.onIoStatus(2, QStringLiteral("1TP"), QStringLiteral("1TP10"), 1);
        QCOMPARE(cStage.y(), 15.0);
        cStage.onIoStatus(2, QStringLiteral("1TP"), QStringLiteral("1TPgarbage"), 1);
        QCOMPARE(cStage.y(), 15.0);
        // A reply to another query is parsed by its own content.
        cStage.onIoStatus(1, QStringLiteral("1TP"), QStringLiteral("1TS000033"), 1);
        QCOMPARE(cStage.x(), 12.5);
    }

    // Position replies that are no position, or lie beyond the travel: refused, the last good position
    // stays, one warning per run of such replies.
    void refusedPositions_data()
    {
        // Type 1 is CONEX, which repeats the command in front of the number, and type 0 is ESP301,
        // which sends the bare number. "1TP1x.5" is there because it starts like a number: a
        // parser that stops at the first odd character would take it for 1.
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("cmd");
        QTest::addColumn<QString>("good");
        QTest::addColumn<QString>("bad");
        QTest::newRow("CONEX beyond the travel") << 1 << "1TP" << "1TP12.5" << "1TP9999";
        QTest::newRow("CONEX below the travel") << 1 << "1TP" << "1TP12.5" << "1TP-3";
        QTest::newRow("CONEX not a number") << 1 << "1TP" << "1TP12.5" << "1TP1x.5";
        QTest::newRow("CONEX garbled on the line") << 1 << "1TP" << "1TP12.5" << "d!e%<$x1";
        QTest::newRow("ESP301 beyond the travel") << 0 << "1TP?" << "12.5" << "9999.00000";
        QTest::newRow("ESP301 garbled on the line") << 0 << "1TP?" << "12.5" << "d!e%<$x1";
    }
    void refusedPositions()
    {
        QFETCH(int, type);
        QFETCH(QString, cmd);
        QFETCH(QString, good);
        QFETCH(QString, bad);
        writeSettings({{"xyCtlr/type", type}});
        tcXYCtrlInterface cStage;
        load(cStage);
        QSignalSpy cPos(&cStage, &tcXYCtrlInterface::positionUpdate);
        tcMessageCapture cLog;
        // Each call takes the messages gathered since the last one, so the counts below are per
        // step and do not add up. The call after the good reply also empties the capture before
        // the bad replies begin.
        auto refusals = [&cLog] { return int(cLog.take().filter(QStringLiteral("Stage position refused")).size()); };
        cStage.onIoStatus(1, cmd, good, 1);
        QCOMPARE(cStage.x(), 12.5);
        QCOMPARE(cPos.size(), 1);
        QCOMPARE(refusals(), 0);
        // Three bad replies in a row: no position signal, X unchanged, and a single warning for
        // the run.
        for (int n = 0; n < 3; ++n)
            cStage.onIoStatus(1, cmd, bad, 1);
        QCOMPARE(cStage.x(), 12.5);
        QCOMPARE(cPos.size(), 1);
        QCOMPARE(refusals(), 1);
        // A good reply ends the run; the next bad one is reported again.
        cStage.onIoStatus(1, cmd, QString(good).replace(QStringLiteral("12.5"), QStringLiteral("25.2")), 1);
        QCOMPARE(cStage.x(), 25.2);
        cStage.onIoStatus(1, cmd, bad, 1);
        QCOMPARE(cStage.x(), 25.2);
        QCOMPARE(refusals(), 1);
        // A read that got nothing was reported by the worker already.
        cStage.onIoStatus(1, cmd, QStringLiteral("TIMEOUT"), 1);
        QCOMPARE(refusals(), 0);
    }

    // ESP301 replies: status bits, identification, a status without motion ends the move.
    void esp301Replies()
    {
        writeSettings({{"xyCtlr/type", 0}});
        tcXYCtrlInterface cStage;
        load(cStage);
        QSignalSpy cComplete(&cStage, &tcXYCtrlInterface::moveComplete);
        // The reply is one character whose low bits stand for the axes: "A" is 0x41, bit 0 set, so
        // axis 1 is moving; "@" is 0x40, no axis moving. The channel of -1 marks a command sent
        // without an axis number.
        cStage.onIoStatus(-1, QStringLiteral("TS?"), QStringLiteral("A"), 1);
        QVERIFY(cStage.axisRecord(0).mbMoving);
        QVERIFY(cComplete.isEmpty());
        cStage.onIoStatus(1, QStringLiteral("1TP?"), QStringLiteral("4.25"), 1);
        // The change from moving to still is what ends the move. The position came in just before,
        // so moveComplete() carries 4.25 for X, with Y at 0 because it was never read.
        cStage.onIoStatus(-1, QStringLiteral("TS?"), QStringLiteral("@"), 1);
        QCOMPARE(cComplete.size(), 1);
        QCOMPARE(cComplete.at(0).at(0).toPointF(), QPointF(4.25, 0));
        // The identification is kept whole in the record, while partNumber() gives a part of it.
        cStage.onIoStatus(1, QStringLiteral("1ID?"), QStringLiteral("ILS25CC, 1234_PN:ILS25CC"), 1);
        QCOMPARE(cStage.axisRecord(0).mcIdent, QStringLiteral("ILS25CC, 1234_PN:ILS25CC"));
        QCOMPARE(cStage.partNumber(1), QStringLiteral("ILS25CC"));
    }

    // A controller whose replies time out in a row shows the stage offline, whatever the other controller
    // answers meanwhile; its next answer ends that.
    void silentController_data()
    {
        // An ESP301 has one port for both axes, so that row names "port". The CONEX row silences Y
        // and expects Y's own port, not that of X.
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("channel");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("port");
        QTest::newRow("ESP301") << 0 << 1 << "1TP?" << "4.25" << "pts/94";
        QTest::newRow("CONEX Y") << 1 << 2 << "1TP" << "1TP4.25" << "pts/96";
    }

    void silentController()
    {
        QFETCH(int, type);
        QFETCH(int, channel);
        QFETCH(QString, query);
        QFETCH(QString, answer);
        QFETCH(QString, port);
        writeSettings({{"xyCtlr/type", type}, {"xyCtlr/port", "pts/94"}, {"xyCtlr/portX", "pts/95"},
                       {"xyCtlr/portY", "pts/96"}});
        tcXYCtrlInterface cStage;
        load(cStage);
        QSignalSpy cStatus(&cStage, &tcXYCtrlInterface::status);
        // Needs at least one recorded status, since last() on an empty spy is not allowed; the
        // emptiness check below comes before the first use.
        const auto lastStatus = [&cStatus] { return cStatus.last().at(0).value<tcIndicator::teStatus>(); };
        const QString cSilent = QStringLiteral("XY axis controller on %1 does not answer").arg(port);
        // A single reply that does not come (a command the controller never answers) is no silence.
        cStage.onIoStatus(channel, query, QStringLiteral("TIMEOUT"), 1);
        cStage.onIoStatus(channel, query, answer, 1);
        for (int n = 0; n < 3; ++n)
            cStage.onIoStatus(channel, query, QStringLiteral("TIMEOUT"), 1);
        QVERIFY(!cStatus.isEmpty());
        QCOMPARE(lastStatus(), tcIndicator::Offline);
        QCOMPARE(cStatus.last().at(1).toString(), cSilent);
        // Checked for the CONEX pair alone, where a second controller exists. X answers normally
        // here, and this must not cover up that Y is still silent.
        if (type == 1) {
            cStage.onIoStatus(1, QStringLiteral("1TP"), QStringLiteral("1TP3"), 1);
            QCOMPARE(lastStatus(), tcIndicator::Offline);
            QCOMPARE(cStatus.last().at(1).toString(), cSilent);
        }
        cStage.onIoStatus(channel, query, answer, 1);
        QCOMPARE(lastStatus(), tcIndicator::Connected);
    }

    // Soft limits of relative and absolute moves.
    void softLimits_data()
    {
        // The step is always positive and the direction gives its sign: 1 is X minus, 2 is X plus,
        // 4 is Y plus. From 0.3 a step of -0.5 would end at -0.2 and is refused, while -0.3 ends
        // exactly on 0 and is allowed. The "adj" in the text is the step as the controller would
        // get it, so an inverted axis shows the opposite sign.
        QTest::addColumn<bool>("invert");
        QTest::addColumn<double>("pos");
        QTest::addColumn<int>("dir");
        QTest::addColumn<double>("step");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("minus refused") << false << 0.3 << 1 << 0.5
                                       << "X (-) Movment restricted by settings limits. Pos=0.3, adj=-0.5 Lim=0";
        QTest::newRow("minus refused inverted") << true << 0.25 << 1 << 0.5
                                                << "X (-) Movment restricted by settings limits. Pos=0.25, adj=0.5 Lim=0";
        QTest::newRow("minus to the limit") << false << 0.3 << 1 << 0.3 << QString();
        QTest::newRow("plus refused inverted") << true << 24.8 << 2 << 0.5
                                               << "X (+) Movment restricted by settings limits. Pos=24.8, adj=-0.5 Lim=25";
        QTest::newRow("Y plus refused") << false << 24.8 << 4 << 0.5
                                        << "Y (+) Movment restricted by settings limits. Pos=24.8, adj=0.5 Lim=25";
    }
    void softLimits()
    {
        QFETCH(bool, invert);
        QFETCH(double, pos);
        QFETCH(int, dir);
        QFETCH(double, step);
        QFETCH(QString, refusal);
        writeSettings({{"xyCtlr/invertX", invert}});
        tcXYCtrlInterface cStage;
        cStage.loadAxisConfig();
        // Positions arrive in controller coordinates, so an inverted axis needs the mirrored value
        // for the stage to stand at pos: for 24.8 the reply is "1TP0.2". Without it the stage
        // would believe it stands at the other end.
        const QString cReply = QStringLiteral("1TP%1").arg(invert ? 25.0 - pos : pos);
        cStage.onIoStatus(dir >= 3 ? 2 : 1, QStringLiteral("1TP"), cReply, 1);
        // The spies are attached after the position reply, so that they count what the move itself
        // causes.
        QSignalSpy cError(&cStage, &tcXYCtrlInterface::error);
        QSignalSpy cStatus(&cStage, &tcXYCtrlInterface::status);
        QSignalSpy cMotor(&cStage, &tcXYCtrlInterface::motorOn);
        cStage.move(tcXYCtrlInterface::teDirection(dir), step);
        if (refusal.isEmpty()) {
            // No worker exists here: motorOn() is sent when the stage accepts a move, not when a
            // controller starts one. A refused move must therefore not send it.
            QVERIFY(cError.isEmpty());
            QCOMPARE(cMotor.size(), 1);
        } else {
            QCOMPARE(cError.size(), 1);
            QCOMPARE(cError.at(0).at(0).toString(), refusal);
            QCOMPARE(cStatus.last().at(0).value<tcIndicator::teStatus>(), tcIndicator::Warning);
            QVERIFY(cMotor.isEmpty());
        }
    }

    void commandTexts()
    {
        writeSettings({{"xyCtlr/type", 0}});
        tcXYCtrlInterface cStage;
        load(cStage);
        // The axis number goes in front and the value behind the command, closed by the ESP301's
        // "\r". An axis of -1 leaves the number out, for commands meant for the whole controller.
        QCOMPARE(cStage.buildCommand(QStringLiteral("PR"), 1, QStringLiteral("-0.5")), QStringLiteral("1PR-0.5\r"));
        QCOMPARE(cStage.buildCommand(QStringLiteral("ST"), -1, QString()), QStringLiteral("ST\r"));
        QSignalSpy cError(&cStage, &tcXYCtrlInterface::error);
        // Below the minimum by 0.1: reported and clipped to 0. The move to exactly 0 that follows
        // adds no second error, so the limit itself belongs to the allowed range.
        cStage.moveXToPos(-0.1);
        QCOMPARE(cError.size(), 1);
        QCOMPARE(cError.at(0).at(0).toString(), QStringLiteral("X Movment restricted by settings limits. Cmd=-0.1, adj=0"));
        cStage.moveXToPos(0);
        QCOMPARE(cError.size(), 1);
        cStage.sendCommand(QStringLiteral("2PA3;\r"), -1);
        QVERIFY(cStage.axisRecord(0).mbMoving);
    }

    // Absolute targets outside the soft limits are reported and clipped; inside, nothing is said.
    void absoluteLimits_data()
    {
        // Targets and warnings are in stage coordinates, also on an inverted axis: 30 is clipped
        // to 25 in the text, although the controller's own value for that place is 0. Both limits
        // are valid targets and give no warning.
        QTest::addColumn<bool>("invert");
        QTest::addColumn<bool>("y");
        QTest::addColumn<double>("target");
        QTest::addColumn<QString>("warning");
        QTest::newRow("above, inverted") << true << false << 30.0
                                         << "X Movment restricted by settings limits. Cmd=30, adj=25";
        QTest::newRow("below") << false << false << -0.1 << "X Movment restricted by settings limits. Cmd=-0.1, adj=0";
        QTest::newRow("Y above") << false << true << 25.5 << "Y Movment restricted by settings limits. Cmd=25.5, adj=25";
        QTest::newRow("at the minimum") << false << false << 0.0 << QString();
        QTest::newRow("at the limit") << true << true << 25.0 << QString();
    }
    void absoluteLimits()
    {
        QFETCH(bool, invert);
        QFETCH(bool, y);
        QFETCH(double, target);
        QFETCH(QString, warning);
        writeSettings({{"xyCtlr/invertX", invert}, {"xyCtlr/invertY", invert}});
        tcXYCtrlInterface cStage;
        cStage.loadAxisConfig();
        QSignalSpy cError(&cStage, &tcXYCtrlInterface::error);
        QSignalSpy cMotor(&cStage, &tcXYCtrlInterface::motorOn);
        if (y)
            cStage.moveYToPos(target);
        else
            cStage.moveXToPos(target);
        QCOMPARE(cError.size(), warning.isEmpty() ? 0 : 1);
        if (!warning.isEmpty())
            QCOMPARE(cError.at(0).at(0).toString(), warning);
        QCOMPARE(cMotor.size(), 1); // the move still goes out, to the clipped position
        QCOMPARE(cMotor.at(0), QList<QVariant>({y ? 1 : 0, true}));
    }

    // Disconnecting, also without workers, and connecting a disabled stage say Offline and not connected.
    void disconnectWithoutWorkers()
    {
        writeSettings({{"xyCtlr/enabled", false}});
        tcXYCtrlInterface cStage;
        load(cStage);
        QSignalSpy cStatus(&cStage, &tcXYCtrlInterface::status);
        QSignalSpy cConnected(&cStage, &tcXYCtrlInterface::connected);
        // Called before any Connect(), so there is no worker to stop. Each of the two calls still
        // reports once, which makes the two entries in both spies.
        cStage.disconnectDevice();
        QCOMPARE(cStage.Connect(), 0);
        QCOMPARE(cStatus.size(), 2);
        for (const auto &cArgs : cStatus) {
            QCOMPARE(cArgs.at(0).value<tcIndicator::teStatus>(), tcIndicator::Offline);
            QCOMPARE(cArgs.at(1).toString(), QStringLiteral("XYCTLR"));
        }
        QCOMPARE(cConnected.size(), 2);
        QVERIFY(!cConnected.at(0).at(0).toBool() && !cConnected.at(1).at(0).toBool());
        QVERIFY(!cStage.isConnected());
        QCOMPARE(cStage.infoText(), QStringLiteral("Not connected."));
    }

    // A disabled stage pretends: position updates without any controller.
    void disabledStageFakesPositions()
    {
        writeSettings({{"xyCtlr/enabled", false}});
        tcXYCtrlInterface cStage;
        load(cStage);
        QCOMPARE(cStage.Connect(), 0);
        // Connect() on a disabled stage returns 0 and creates no worker, so the positions below
        // can come from the stage alone.
        QVERIFY(!cStage.worker(0));
        QSignalSpy cPos(&cStage, &tcXYCtrlInterface::positionUpdate);
        // moveTo() handles X before Y and each axis reports on its own, hence (3, 0) first and (3,
        // 4) second. Both are sent before the call returns, so no waiting is needed.
        cStage.moveTo(QPointF(3, 4));
        QCOMPARE(cPos.size(), 2);
        QCOMPARE(cPos.at(0).at(0).toPointF(), QPointF(3, 0));
        QCOMPARE(cPos.at(1).at(0).toPointF(), QPointF(3, 4));
        QCOMPARE(cPos.at(1).at(1).toBool(), false);
        cStage.moveYToPos(7);
        QCOMPARE(cPos.last().at(0).toPointF(), QPointF(3, 7));
    }

    // ESP301: connect, init list, an inverted axis moves to the mirrored controller position, and the
    // move ends at the target.
    void esp301MoveToTarget()
    {
        // The simulator is opened first because its port name goes into the settings. Declared
        // ahead of the stage, it also outlives it.
        tcSimEsp301 cSim;
        QVERIFY(cSim.open());
        cSim.setTimeScale(20.0);
        writeSettings({{"xyCtlr/type", 0}, {"xyCtlr/port", cSim.portName()}, {"xyCtlr/invertX", true}});
        tcXYCtrlInterface cStage;
        fastWorkers(cStage);
        load(cStage);
        cStage.loadAxisConfig();
        QSignalSpy cConnected(&cStage, &tcXYCtrlInterface::connected);
        QSignalSpy cComplete(&cStage, &tcXYCtrlInterface::moveComplete);
        cStage.Connect();
        STAGE_TRY_VERIFY(cStage.isConnected());
        // "2BA0" is the last command of the init list. Waiting for it means the bytes compared
        // next hold the complete list.
        STAGE_TRY_VERIFY(cSim.receivedBytes().contains("2BA0\r"));
        QVERIFY(sentInOrder(cSim.receivedBytes(), {"VE?\r", "1ID?\r", "2ID?\r", "1TP?;2TP?\r", "1MO;1MO?\r", "2MO;2MO?\r",
                                                   "1ba?\r", "2ba?\r", "1OR4\r", "2OR4\r", "1VA1.0\r", "2VA1.0\r", "1BA0\r"}));
        STAGE_TRY_VERIFY(!cStage.firmware().isEmpty());
        STAGE_TRY_COMPARE(cStage.partNumber(2), QStringLiteral("SIMLS25CC_SN:002"));

        // X is inverted with a limit of 25, so the target of 5 goes out as 25 - 5 = 20; Y is not
        // inverted and goes out as 2.
        cStage.moveTo(QPointF(5, 2));
        // The two moves may be taken by the worker in separate passes.
        STAGE_TRY_VERIFY(cSim.receivedBytes().contains("1PA20;\r"));
        STAGE_TRY_VERIFY(cSim.receivedBytes().contains("2PA2;\r"));
        STAGE_TRY_VERIFY(!cComplete.isEmpty() && cComplete.last().at(0).toPointF() == QPointF(5, 2));
        // The simulator counts in controller coordinates and so stands at 20, while isAt() is
        // asked in stage coordinates and expects 5.
        QCOMPARE(cSim.position(1), 20.0);
        QCOMPARE(cSim.position(2), 2.0);
        QVERIFY(cStage.isAt(QPointF(5, 2)));
        cStage.disconnectDevice();
        // Checked without waiting: the stage must call itself unconnected as soon as
        // disconnectDevice() returns.
        QVERIFY(!cStage.isConnected());
    }

    // CONEX pair: both controllers get the init list until referenced, then a move ends at its target.
    void conexMoveToTarget()
    {
        tcSimConex cSimX;
        tcSimConex cSimY;
        QVERIFY(cSimX.open());
        QVERIFY(cSimY.open());
        cSimX.setTimeScale(20.0);
        cSimY.setTimeScale(20.0);
        // X starts away from zero, so that finding it at 0.0 after the start proves a home search
        // took place.
        cSimX.axis().setPosition(1.0);
        writeSettings({{"xyCtlr/portX", cSimX.portName()}, {"xyCtlr/portY", cSimY.portName()}});
        tcXYCtrlInterface cStage;
        fastWorkers(cStage);
        load(cStage);
        cStage.loadAxisConfig();
        QSignalSpy cComplete(&cStage, &tcXYCtrlInterface::moveComplete);
        cStage.Connect();
        STAGE_TRY_VERIFY(cStage.isConnected());
        // 0x32 is the ready state a CONEX reports after homing; after a move it reports 0x33
        // instead.
        STAGE_TRY_VERIFY(cSimX.state() == 0x32 && cSimY.state() == 0x32);
        STAGE_TRY_VERIFY(cStage.isAxisStateOk(false) && cStage.isAxisStateOk(true));
        QVERIFY(sentInOrder(cSimY.receivedBytes(), {"1VE?\r\n", "1TP?\r\n", "1MM1\r\n", "1MM?\r\n", "1BA?\r\n", "1OR4\r\n",
                                                    "\r\n", "1VA1.0\r\n", "1ID?\r\n"}));
        QCOMPARE(cSimX.position(), 0.0);

        cStage.moveTo(QPointF(3, 4));
        STAGE_TRY_VERIFY(!cComplete.isEmpty() && cComplete.last().at(0).toPointF() == QPointF(3, 4));
        // The Y controller has a port of its own and is addressed as 1 there, not as 2.
        QVERIFY(cSimY.receivedBytes().contains("1PA4;\r\n"));
        QCOMPARE(cSimX.position(), 3.0);
        QCOMPARE(cSimY.position(), 4.0);
        QCOMPARE(cStage.partNumber(2), QStringLiteral("TRB25CC"));

        // Homing: reset, then after the delay a home search on the same controller.
        cSimY.clearReceived();
        cStage.home(2);
        STAGE_TRY_VERIFY(cSimY.receivedBytes().contains("1RS\r\n"));
        STAGE_TRY_VERIFY(cSimY.receivedBytes().contains("1OR\r\n"));
        STAGE_TRY_COMPARE(cSimY.position(), 0.0);
        cStage.disconnectDevice();
    }

    // A CONEX pair from power-up: each controller gets its start-up list (and home search) once, and a normal
    // start logs neither a read time-out nor a refused command.
    void conexStartUpListOnce()
    {
        // Created ahead of the stage, so messages from the very start of the connection are
        // caught.
        tcMessageCapture cLog;
        tcSimConex cSimX;
        tcSimConex cSimY;
        tcXYCtrlInterface cStage;
        QVERIFY(prepareConexPair(cSimX, cSimY, cStage));
        cStage.Connect();
        STAGE_TRY_VERIFY(cStage.isConnected());
        STAGE_TRY_VERIFY(cSimX.state() == 0x32 && cSimY.state() == 0x32);
        // The simulators are ready before the stage has read that state from them; this waits
        // until the stage knows it too.
        STAGE_TRY_VERIFY(!cStage.isSearchingHome(0) && !cStage.isSearchingHome(1));
        // The last command of the list has been answered on both: a second list would have come before it.
        STAGE_TRY_VERIFY(cSimX.receivedBytes().contains("1ID?\r\n") && cSimY.receivedBytes().contains("1ID?\r\n"));
        STAGE_TRY_VERIFY(cStage.partNumber(1) == QStringLiteral("TRB25CC") && cStage.partNumber(2) == QStringLiteral("TRB25CC"));
        for (const tcSimConex *pSim : {&cSimX, &cSimY}) {
            QCOMPARE(pSim->receivedBytes().count("1OR4\r\n"), 1);
            QCOMPARE(pSim->receivedBytes().count("1VA1.0\r\n"), 1);
        }
        // Taken before the disconnect, so messages from closing the ports do not count. A start
        // that needs a retry, or a command sent too early, would leave one of these texts behind.
        for (const QString &cLine : cLog.take()) {
            QVERIFY2(!cLine.contains(QStringLiteral("Timed out")), qPrintable(cLine));
            QVERIFY2(!cLine.contains(QStringLiteral(":CONEX Error code:")), qPrintable(cLine));
            QVERIFY2(!cLine.contains(QStringLiteral("state error")), qPrintable(cLine));
            QVERIFY2(!cLine.contains(QStringLiteral("Channel =")), qPrintable(cLine));
        }
        cStage.disconnectDevice();
    }

    // Each fault of the Y controller is shown with its reason (naming its own port where it has one) while it
    // lasts, and the stage is connected again, its mark cleared, once the fault ends.
    void conexFaultShownUntilItEnds_data()
    {
        // The number chooses the branch in setFault() below. A controller that cannot be reached
        // is shown as Offline, one that answers with unusable text or values as Error. The
        // out-of-range reason speaks of the travel and need not name a port.
        QTest::addColumn<int>("fault");
        QTest::addColumn<int>("shown");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("namesPort");
        QTest::newRow("port gone") << 0 << int(tcIndicator::Offline) << QStringLiteral("Failed to open port") << true;
        QTest::newRow("silent") << 1 << int(tcIndicator::Offline) << QStringLiteral("does not answer") << true;
        QTest::newRow("garbled") << 2 << int(tcIndicator::Error) << QStringLiteral("does not parse") << true;
        QTest::newRow("out of range") << 3 << int(tcIndicator::Error) << QStringLiteral("outside the travel") << false;
    }
    void conexFaultShownUntilItEnds()
    {
        QFETCH(int, fault);
        QFETCH(int, shown);
        QFETCH(QString, reason);
        QFETCH(bool, namesPort);
        tcSimConex cSimX;
        tcSimConex cSimY;
        tcXYCtrlInterface cStage;
        QVERIFY(prepareConexPair(cSimX, cSimY, cStage));
        QSignalSpy cStatus(&cStage, &tcXYCtrlInterface::status);
        QSignalSpy cCleared(&cStage, &tcXYCtrlInterface::faultCleared);
        cStage.Connect();
        // Both controllers must be homed and the status settled before the fault begins. Otherwise
        // the expected text could mix with start-up reports.
        STAGE_TRY_VERIFY(cStage.isConnected() && cSimX.state() == 0x32 && cSimY.state() == 0x32);
        STAGE_TRY_VERIFY(!cStatus.isEmpty() && cStatus.last().at(0).value<tcIndicator::teStatus>() == tcIndicator::Connected);

        // Switches the chosen fault on or off with the same call, so the steps below are identical
        // for all four rows.
        auto setFault = [&](bool abOn) {
            switch (fault) {
            case 0:
                abOn ? cSimY.vanishPort() : cSimY.restorePort();
                break;
            case 1:
                cSimY.setFault(abOn ? tcSimStageController::eSilence : tcSimStageController::eNoFault);
                break;
            case 2:
                cSimY.setFault(abOn ? tcSimStageController::eGarbledReply : tcSimStageController::eNoFault);
                break;
            default:
                cSimY.setOutOfRange(abOn);
                break;
            }
        };
        setFault(true);
        auto lastStatus = [&] { return cStatus.last().at(0).value<tcIndicator::teStatus>(); };
        auto lastText = [&] { return cStatus.last().at(1).toString(); };
        // Shown, and kept while the X controller goes on answering.
        STAGE_TRY_VERIFY(int(lastStatus()) == shown && lastText().contains(reason));
        QVERIFY(!namesPort || lastText().contains(cSimY.portName()));
        QVERIFY(!lastText().contains(cSimX.portName()));
        // The X controller has to be polled at least twice more after the fault was shown. Its
        // good replies then had their chance to overwrite the status, which makes the two checks
        // that follow meaningful.
        const int nX = int(cSimX.receivedBytes().count("1TP\r\n"));
        STAGE_TRY_VERIFY(cSimX.receivedBytes().count("1TP\r\n") >= nX + 2);
        QCOMPARE(int(lastStatus()), shown);
        QVERIFY(lastText().contains(reason));
        // The stage keeps the reason for callers that ask later, and it must match what the last
        // status signal said. No clearing may be reported while the fault lasts.
        QCOMPARE(cStage.faultText(), lastText());
        QVERIFY(cCleared.isEmpty());

        setFault(false);
        // The end of a fault shows in three places: the connection, the emptied fault text and the
        // faultCleared() signal. The status follows with the next good report, so it gets a wait
        // of its own.
        STAGE_TRY_VERIFY(cStage.isConnected() && cStage.faultText().isEmpty() && !cCleared.isEmpty());
        STAGE_TRY_VERIFY(lastStatus() == tcIndicator::Connected);
        cStage.disconnectDevice();
    }

    // While a move is under way the stage is asked often, so that its arrival is seen at once; afterwards
    // the poll is back to its idle pace.
    void moveIsPolledUntilItEnds()
    {
        tcSimConex cSimX;
        tcSimConex cSimY;
        tcXYCtrlInterface cStage;
        QVERIFY(prepareConexPair(cSimX, cSimY, cStage));
        QSignalSpy cPosition(&cStage, &tcXYCtrlInterface::positionUpdate);
        cStage.Connect();
        STAGE_TRY_VERIFY(cStage.isConnected() && cSimX.state() == 0x32 && cSimY.state() == 0x32);
        STAGE_TRY_VERIFY(!cStage.isSearchingHome(0) && !cStage.isSearchingHome(1));
        // Homing ran twenty times faster than life; from here the move takes its real second, long
        // enough to tell the fast poll from the idle one. The cleared buffers keep the start-up
        // polls out of the count.
        cSimX.setTimeScale(1.0);
        cSimX.clearReceived();
        cPosition.clear();
        cStage.moveXToPos(1.0); // a second at 1 mm/s
        STAGE_TRY_VERIFY(cStage.worker(0)->isMotionPolling());
        // The arrival: the position at the target, reported as no longer moving.
        auto arrived = [&] {
            // Both conditions must hold in the same signal: X within 1e-9 of the target and the
            // moving flag off. The emptiness check comes first because last() needs an entry.
            return !cPosition.isEmpty() && std::abs(cPosition.last().at(0).toPointF().x() - 1.0) < 1e-9
                   && !cPosition.last().at(1).toBool();
        };
        STAGE_TRY_VERIFY(arrived());
        // At the idle pace a second's move sees one or two polls.
        QVERIFY2(cSimX.receivedBytes().count("1TS\r\n") >= 5, cSimX.receivedBytes().constData());
        // The faster poll has to stop on its own once the arrival is known, hence the wait instead
        // of an immediate check.
        STAGE_TRY_VERIFY(!cStage.worker(0)->isMotionPolling());
        cStage.disconnectDevice();
    }

    // Swapped axes on a CONEX pair: axis record 2 serves X through the X port, with axis digit 2 in the
    // stage's texts and 1 on the wire.
    void conexSwappedAxes()
    {
        tcSimConex cSimX;
        tcSimConex cSimY;
        QVERIFY(cSimX.open());
        QVERIFY(cSimY.open());
        cSimX.setTimeScale(20.0);
        cSimY.setTimeScale(20.0);
        // X sits on the second record but keeps the X port, so the record index and the controller
        // index differ: record 1, controller 0.
        writeSettings({{"hAxis", 2}, {"vAxis", 1}, {"xyCtlr/portX", cSimX.portName()}, {"xyCtlr/portY", cSimY.portName()}});
        tcXYCtrlInterface cStage;
        fastWorkers(cStage);
        cStage.loadAxisConfig();
        load(cStage);
        QCOMPARE(cStage.xAxis(), &cStage.axisRecord(1));
        QCOMPARE(cStage.xAxis()->mnCtlrIndex, 0);
        QSignalSpy cMotor(&cStage, &tcXYCtrlInterface::motorOn);
        cStage.Connect();
        STAGE_TRY_VERIFY(cStage.isConnected());
        STAGE_TRY_VERIFY(cSimX.state() == 0x32 && cSimY.state() == 0x32); // homed by the init list
        // ... and the stage has seen it (a move asked for before would wait for the search to end).
        STAGE_TRY_VERIFY(!cStage.isSearchingHome(0) && !cStage.isSearchingHome(1));

        // Drops the signals of the start-up, so that first() below is the one caused by this move.
        cMotor.clear();
        cStage.moveXToPos(3.0);
        QCOMPARE(cMotor.first(), QList<QVariant>({1, true})); // "2PA3;" marks axis record 2
        STAGE_TRY_COMPARE(cSimX.position(), 3.0);
        STAGE_TRY_COMPARE(cStage.x(), 3.0);
        // Relative to the 3.0 reached before, which the stage has already read back; the wire
        // carries address 1 and the simulator ends at 4.0.
        cStage.move(tcXYCtrlInterface::eXPlus, 1.0);
        STAGE_TRY_VERIFY(cSimX.receivedBytes().contains("1PR1;\r\n"));
        STAGE_TRY_COMPARE(cSimX.position(), 4.0);
        cStage.moveYToPos(2.0);
        STAGE_TRY_COMPARE(cSimY.position(), 2.0);
        STAGE_TRY_COMPARE(cStage.y(), 2.0);
        // The Y move must not have reached the X controller: with swapped axes a mix-up of record
        // and controller would show here.
        QCOMPARE(cSimX.position(), 4.0);
        cStage.disconnectDevice();
    }

    // A vanished port is retried and reopened; the init list goes out again.
    // A reconnect while the worker still drains its port at opening (a full second): stop cuts the
    // drain short and the new worker opens the port only once the old one has closed it.
    void reconnectDuringOpenDrain()
    {
        tcSimEsp301 cSim;
        QVERIFY(cSim.open());
        writeSettings({{"xyCtlr/type", 0}, {"xyCtlr/port", cSim.portName()}});
        tcXYCtrlInterface cStage;
        cStage.setWorkerTimings(8000, 100, 1000);
        cStage.setHomeResetDelay(50);
        load(cStage);
        QSignalSpy cError(&cStage, &tcXYCtrlInterface::error);
        // Connect() is called again with no disconnect in between, each time while the previous
        // worker is still draining. The stage itself has to retire the old worker.
        for (int n = 0; n < 3; ++n) {
            cStage.Connect();
            STAGE_TRY_VERIFY(cStage.isControllerOpen(0)); // the drain at opening runs now
        }
        STAGE_TRY_VERIFY(cStage.isConnected() && cSim.receivedBytes().contains("2BA0\r"));
        // A new worker that came too early would find the port still in use and report this error.
        // The list is complete here, since the last connection has finished its init list.
        for (const auto &cArgs : qAsConst(cError))
            QVERIFY2(!cArgs.at(0).toString().startsWith(QStringLiteral("Failed to open port")),
                     qPrintable(cArgs.at(0).toString()));
        cStage.disconnectDevice();
    }

    // The port vanishes and returns under a running worker. The test follows the fault text, the
    // repeated attempts and then the second start-up, which must look like the first.
    void reopenResendsInitList()
    {
        tcSimEsp301 cSim;
        QVERIFY(cSim.open());
        writeSettings({{"xyCtlr/type", 0}, {"xyCtlr/port", cSim.portName()}});
        tcXYCtrlInterface cStage;
        fastWorkers(cStage);
        load(cStage);
        QSignalSpy cConnected(&cStage, &tcXYCtrlInterface::connected);
        QSignalSpy cError(&cStage, &tcXYCtrlInterface::error);
        QSignalSpy cStatus(&cStage, &tcXYCtrlInterface::status);
        QSignalSpy cCleared(&cStage, &tcXYCtrlInterface::faultCleared);
        cStage.Connect();
        STAGE_TRY_VERIFY(cSim.receivedBytes().contains("2BA0\r"));
        cSim.vanishPort();
        cStage.sendCommand(QStringLiteral("VE?"), -1);
        // Gone: Offline with the reason, whatever replies came before; each retry fails, but is logged once.
        STAGE_TRY_VERIFY(cStage.faultText().startsWith(QStringLiteral("Failed to open port ") + cSim.portName()));
        // Each failed attempt sends connected(false) again. Three more than now prove that the
        // worker keeps trying and did not stop after the first failure.
        const int nFalse = int(cConnected.count({false}));
        STAGE_TRY_VERIFY(cConnected.count({false}) >= nFalse + 3);
        QVERIFY(!cStage.isConnected());
        QCOMPARE(cStatus.last().at(0).value<tcIndicator::teStatus>(), tcIndicator::Offline);
        QCOMPARE(cStatus.last().at(1).toString(), cStage.faultText());
        // Counted after several failed attempts: the error text may appear once, however often the
        // opening is tried.
        int nOpenErrors = 0;
        for (const auto &cArgs : qAsConst(cError))
            nOpenErrors += cArgs.at(0).toString().startsWith(QStringLiteral("Failed to open port")) ? 1 : 0;
        QCOMPARE(nOpenErrors, 1);
        QVERIFY(cCleared.isEmpty());
        // Without this the "2BA0" of the first start would satisfy the wait below at once and the
        // second init list would go unproven.
        cSim.clearReceived();
        cSim.restorePort();
        STAGE_TRY_VERIFY(cSim.receivedBytes().contains("2BA0\r"));
        QVERIFY(sentInOrder(cSim.receivedBytes(), {"VE?\r", "1ID?\r", "2ID?\r"}));
        QVERIFY(cStage.isConnected());
        STAGE_TRY_VERIFY(!cCleared.isEmpty());
        QCOMPARE(cStage.faultText(), QString());
        QCOMPARE(cStatus.last().at(0).value<tcIndicator::teStatus>(), tcIndicator::Connected);
        // At least two reports of true are needed, one from the first connection and one from the
        // reopened port.
        int nTrue = 0;
        for (const auto &cArgs : cConnected)
            nTrue += cArgs.at(0).toBool() ? 1 : 0;
        QVERIFY(nTrue >= 2);
        cStage.disconnectDevice();
    }
};

QTEST_MAIN(tst_tcXYCtrlInterface)
#include "tst_tcXYCtrlInterface.moc"
