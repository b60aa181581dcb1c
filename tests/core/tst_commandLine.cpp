// Command-line options and the log-folder rule of start-up.
#include "core/tcCommandLine.h"

#include <QtTest>

namespace {
// Collects the info messages that parse() logs. init() empties it before each test function and
// each data row, so a comparison sees only the lines of its own row.
QStringList gcInfoLines;
QtMessageHandler gfPrevious = nullptr;

// Records info messages only, but passes every message on to the earlier handler, so normal test
// output is kept.
void captureHandler(QtMsgType aeType, const QMessageLogContext &arContext, const QString &arText)
{
    if (aeType == QtInfoMsg)
        gcInfoLines << arText;
    gfPrevious(aeType, arContext, arText);
}
} // namespace

// QtTest runs each function ending in _data first and then calls its partner once per row. The
// values of a row must follow the order of the columns, and each QFETCH must name a column with
// its exact type.
class tst_commandLine : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { gfPrevious = qInstallMessageHandler(captureHandler); }
    // Puts the earlier handler back, so nothing logged after the tests reaches captureHandler.
    void cleanupTestCase() { qInstallMessageHandler(gfPrevious); }
    void init() { gcInfoLines.clear(); }
    void parse_data();
    void parse();
    void shortDebugRunsAtOnce();
    void programBaseName_data();
    void programBaseName();
    void logFolder_data();
    void logFolder();
};

void tst_commandLine::parse_data()
{
    // Expected: flags as "internal,tid,hilite,short" letters, then ini file, playback file, camera folder.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("flags");
    QTest::addColumn<QString>("ini");
    QTest::addColumn<QString>("pb");
    QTest::addColumn<QString>("campb");
    QTest::addColumn<QStringList>("log");

    // The same path that parse() gives to the constructor. Rows that expect d therefore check that
    // the default ini file survives.
    const QString d = "/data/qel.ini";
    QTest::newRow("no arguments") << QStringList{} << "" << d << "" << "" << QStringList{};
    QTest::newRow("internal") << QStringList{"-internal"} << "i" << d << "" << ""
                              << QStringList{"Internal user selected..."};
    QTest::newRow("-internalx counts as -internal") << QStringList{"-internalx"} << "i" << d << "" << ""
                                                    << QStringList{"Internal user selected..."};
    QTest::newRow("adddbgtid exact") << QStringList{"-adddbgtid"} << "t" << d << "" << ""
                                     << QStringList{"Adding Task ID to debug context info..."};
    // Unlike -internal in the row above, this option must match exactly: one extra letter and it
    // neither sets the flag nor logs a line.
    QTest::newRow("-adddbgtidx is ignored") << QStringList{"-adddbgtidx"} << "" << d << "" << "" << QStringList{};
    QTest::newRow("inifile") << QStringList{"-inifile", "/tmp/x.ini"} << "" << "/tmp/x.ini" << "" << ""
                             << QStringList{};
    // No value follows, so the default ini file stays; the -hilite before it still takes effect.
    QTest::newRow("inifile as last argument is ignored") << QStringList{"-hilite", "-inifile"} << "h" << d << ""
                                                         << "" << QStringList{"Installing Hiliter"};
    QTest::newRow("pbfile as last argument is ignored") << QStringList{"-pbfile"} << "" << d << "" << ""
                                                        << QStringList{};
    QTest::newRow("campb as last argument is ignored") << QStringList{"-campb"} << "" << d << "" << ""
                                                       << QStringList{};
    // The next argument is consumed as the value. -internal becomes the playback file name, so the
    // internal flag stays off and its log line is missing.
    QTest::newRow("value is taken even when it looks like an option")
        << QStringList{"-pbfile", "-internal"} << "" << d << "-internal" << ""
        << QStringList{"Using Playback file -internal"};
    // The last value wins for both options, but each playback file is logged when it is met, so
    // a.zar still appears. The ini file options log nothing.
    QTest::newRow("later option overrides earlier")
        << QStringList{"-inifile", "/a.ini", "-pbfile", "a.zar", "-inifile", "/b.ini", "-pbfile", "b.zar"} << ""
        << "/b.ini" << "b.zar" << "" << QStringList{"Using Playback file a.zar", "Using Playback file b.zar"};
    // The extra letters X and Y do not matter: both options still take the argument after them.
    // The ":250" stays part of the camera folder text.
    QTest::newRow("prefix match of value options")
        << QStringList{"-inifileX", "/c.ini", "-campbY", "/frames:250"} << "" << "/c.ini" << "" << "/frames:250"
        << QStringList{"Using Camera Playback dir /frames:250"};
    // The log lines are expected in the order of the arguments.
    QTest::newRow("everything")
        << QStringList{"-internal", "-adddbgtid", "-pbfile", "r.zar", "-campb", "C:/f", "-hilite", "-shortdbg"}
        << "ithS" << d << "r.zar" << "C:/f"
        << QStringList{"Internal user selected...", "Adding Task ID to debug context info...",
                       "Using Playback file r.zar", "Using Camera Playback dir C:/f", "Installing Hiliter",
                       "Removing debug prefix info"};
    // An option needs exactly one leading dash: neither "internal" nor "--internal" counts.
    QTest::newRow("unknown arguments are ignored") << QStringList{"internal", "--internal", "-x", "-"} << "" << d
                                                   << "" << "" << QStringList{};
}

void tst_commandLine::parse()
{
    QFETCH(QStringList, args);
    QFETCH(QString, flags);
    QFETCH(QString, ini);
    QFETCH(QString, pb);
    QFETCH(QString, campb);
    QFETCH(QStringList, log);

    tcCommandLine cLine("/data/qel.ini");
    // The program path comes first, as in argv, and the arguments of the row follow it.
    cLine.parse(QStringList{"/opt/rize4/rize4"} + args);
    // Each flag is looked up by its letter, so the order of the letters in a row does not matter.
    // The S for short debug is a capital.
    QCOMPARE(cLine.internal(), flags.contains('i'));
    QCOMPARE(cLine.addThreadId(), flags.contains('t'));
    QCOMPARE(cLine.hilite(), flags.contains('h'));
    QCOMPARE(cLine.shortDebug(), flags.contains('S'));
    QCOMPARE(cLine.iniFile(), ini);
    QCOMPARE(cLine.playbackFile(), pb);
    QCOMPARE(cLine.cameraPlaybackDir(), campb);
    QCOMPARE(gcInfoLines, log);
}

void tst_commandLine::shortDebugRunsAtOnce()
{
    QStringList cLinesBefore;
    tcCommandLine cLine("/data/qel.ini");
    // The callback copies the log at the moment it is called. The copy holds only the line of
    // -internal, so the callback ran before -shortdbg logged its own line and before -hilite was
    // handled.
    cLine.parse({"rize4", "-internal", "-shortdbg", "-hilite"}, [&]() { cLinesBefore = gcInfoLines; });
    QCOMPARE(cLinesBefore, QStringList{"Internal user selected..."});
}

void tst_commandLine::programBaseName_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("base");
    QTest::newRow("plain") << "/opt/rize4/bin/rize4" << "rize4";
    // Everything from the first dot of the file name is dropped, so "rize4.dbg.exe" becomes
    // "rize4", not "rize4.dbg".
    QTest::newRow("up to the first dot") << "/opt/app/rize4.dbg.exe" << "rize4";
    // The dot of "./" belongs to the folder part and does not cut the name.
    QTest::newRow("relative") << "./rize4" << "rize4";
}

void tst_commandLine::programBaseName()
{
    QFETCH(QString, path);
    QFETCH(QString, base);
    QCOMPARE(tcCommandLine::programBaseName(path), base);
}

void tst_commandLine::logFolder_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("appData");
    QTest::addColumn<QString>("appName");
    QTest::addColumn<QString>("folder");
    const QString cAppData = "/home/op/.local/share/rize4";
    // With no setting, the trailing "/rize4" is cut from the data folder and a fixed sub-path
    // ending in data/logs is appended.
    QTest::newRow("empty setting") << "" << cAppData << "rize4" << "/home/op/.local/share/Kavro/qel/data/logs";
    QTest::newRow("D:/data") << "D:/data" << cAppData << "rize4" << "D:/data/logs";
    QTest::newRow("D:/data/logs unchanged") << "D:/data/logs" << cAppData << "rize4" << "D:/data/logs";
    // The comparison is case-sensitive: "Logs" does not count as "logs", so another "/logs" is
    // added.
    QTest::newRow("D:/data/Logs other case") << "D:/data/Logs" << cAppData << "rize4" << "D:/data/Logs/logs";
    // Only the last letters of the setting are compared, not a whole folder name, so "weblogs" is
    // taken as it is.
    QTest::newRow("ends with logs without separator") << "/srv/weblogs" << cAppData << "rize4" << "/srv/weblogs";
    // The application name also occurs inside the user's folder: only the trailing folder goes.
    QTest::newRow("name inside home folder") << "" << "/home/qeluser/.local/share/qel" << "qel"
                                             << "/home/qeluser/.local/share/Kavro/qel/data/logs";
    // Only one trailing folder is removed: "/x/qel/qel" becomes "/x/qel" before the sub-path is
    // added.
    QTest::newRow("name twice at the end") << "" << "/x/qel/qel" << "qel" << "/x/qel/Kavro/qel/data/logs";
    QTest::newRow("no trailing application folder") << "" << "/home/op/.local/share" << "rize4"
                                                    << "/home/op/.local/share/Kavro/qel/data/logs";
    // The separator is part of the match. "myrize4" ends in "rize4" but not in "/rize4", so
    // nothing is cut.
    QTest::newRow("folder merely ending in the name") << "" << "/home/op/myrize4" << "rize4"
                                                      << "/home/op/myrize4/Kavro/qel/data/logs";
}

void tst_commandLine::logFolder()
{
    QFETCH(QString, setting);
    QFETCH(QString, appData);
    QFETCH(QString, appName);
    QFETCH(QString, folder);
    QCOMPARE(tcCommandLine::logFolder(setting, appData, appName), folder);
}

QTEST_GUILESS_MAIN(tst_commandLine)
#include "tst_commandLine.moc"
