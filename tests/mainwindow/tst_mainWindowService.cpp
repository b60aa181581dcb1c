// The main window's service windows, headless: log window, debug levels and the debug report.
#include "mainwindow/tcMainWindow.h"

#include "core/tcDebugLevelDlg.h"
#include "core/tcLogWidget.h"
#include "core/tcPlatformData.h"
#include "core/tcSettings.h"
#include "core/tnMessageBoxes.h"
#include "tcFakeGroupDatabase.h"
#include "tcOpenedUrls.h"

#include <QApplication>
#include <QMenuBar>
#include <QScreen>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include "tnBoxAnswerer.h"

// Runs the main window without its init() and checks what its service entries produce.
// initTestCase first points the application at a private settings file and a fake group database,
// since each test builds its own window on top of them. One test compares the help menu and then
// opens the log window and the debug levels dialog; the other saves a debug report and inspects
// the archive. Message boxes are gathered in a list shared by the whole class, so a test that
// compares it exactly has to empty it first.
class tst_mainWindowService : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void helpMenuReachesEveryWindow();
    void debugReportIsAZipWithTheAboutText();

private:
    QTemporaryDir mcDir;
    QStringList mcBoxTexts;
};

void tst_mainWindowService::initTestCase()
{
    QVERIFY(mcDir.isValid());
    const QString cIni = mcDir.filePath("qel.ini");
    tcSettings::setApplicationSettingsPath(cIni);
    QApplication::setApplicationDisplayName("RIZe4");
    {
        // The block ends the life of this QSettings, whose destructor writes the values out before
        // any window is built.
        QSettings cSettings(cIni, QSettings::IniFormat);
        cSettings.setValue("Application/applicationGroup", "lensops");
        cSettings.setValue("Application/expertGroup", "lensexperts");
        cSettings.setValue("xyCtlr/enabled", false);
    }
    tsFakeGroups cGroups;
    // The fake user belongs to the application group but not to the expert group.
    cGroups.mcMemberGroups = QStringList{"lensops"};
    cGroups.mcAllGroups = QStringList{"lensops", "lensexperts"};
    tcFakeGroupDatabase::install(cGroups);
    tnTest::collectMessageBoxes(mcBoxTexts);
}

void tst_mainWindowService::helpMenuReachesEveryWindow()
{
    tcMainWindow cWindow(false);
    QMenu *pMenu = cWindow.menuHelp();
    QVERIFY(pMenu);
    QStringList cTitles;
    for (QAction *pAction : pMenu->actions())
        if (!pAction->isSeparator())
            cTitles << pAction->text();
    // Order counts as well as wording: an entry that is added, renamed or moved in the help menu
    // has to be changed here too. Separators were left out above.
    QCOMPARE(cTitles, (QStringList{"User Guide", "Show Log Window", "Open Current Log File", "Open Debug Log Folder",
                                   "Open Audit Log File", "About", "About QT", "Debug Levels...", "Screenshot Window",
                                   "Create Bug Report", "Tail debug log..."}));

    cWindow.show();
    QVERIFY(QTest::qWaitForWindowExposed(&cWindow));
    cWindow.ShowLog();
    tcLogWidget *pLog = nullptr;
    // Hidden log widgets may exist beside the one just shown, so a candidate replaces the earlier
    // find only when it is visible.
    for (QWidget *pTop : QApplication::topLevelWidgets())
        if (auto *pCandidate = qobject_cast<tcLogWidget *>(pTop))
            pLog = pCandidate->isVisible() ? pCandidate : pLog;
    QVERIFY(pLog);
    // A service window opens at its size hint on the screen, never over the main window's menu bar.
    QVERIFY(QTest::qWaitForWindowExposed(pLog));
    QCOMPARE(pLog->size(), pLog->sizeHint());
    QVERIFY(QGuiApplication::primaryScreen()->availableGeometry().contains(pLog->frameGeometry()));
    // The menu bar's own origin is mapped to the screen, because the log window's frame is in
    // screen coordinates too.
    const QRect cMenu(cWindow.menuBar()->mapToGlobal(QPoint(0, 0)), cWindow.menuBar()->size());
    QVERIFY(!pLog->frameGeometry().intersects(cMenu));

    // The window system adds the application's name to every title: no title says it again.
    for (QWidget *pTop : QApplication::topLevelWidgets())
        if (pTop->isVisible())
            QVERIFY2(!pTop->windowTitle().contains(QGuiApplication::applicationDisplayName()), qPrintable(pTop->windowTitle()));

    cWindow.on_actionDebug_Levels_triggered();
    // The slot must return with the dialog still a child of the window.
    QVERIFY(cWindow.findChild<tcDebugLevelDlg *>());
}

void tst_mainWindowService::debugReportIsAZipWithTheAboutText()
{
    tcMainWindow cWindow(false);
    cWindow.show();
    QVERIFY(QTest::qWaitForWindowExposed(&cWindow));
    mcBoxTexts.clear();
    // Has to exist before the report is saved, so that it records the folder opened during the
    // call.
    tcOpenedUrls cOpened;
    const QString cPath = cWindow.saveDebugReport();
    QVERIFY2(!cPath.isEmpty(), qPrintable(mcBoxTexts.join('\n')));
    QVERIFY(QFileInfo(cPath).isFile());
    // Comparing the whole list also proves that no second box, such as a warning, came up.
    QCOMPARE(mcBoxTexts, QStringList{QStringLiteral("Debug information saved to %1").arg(cPath)});
    // Its folder is handed to the desktop.
    QCOMPARE(cOpened.mcPaths, QStringList{QFileInfo(cPath).absolutePath()});

    // An independent reader finds the About text of this window in the archive.
    QProcess cPython;
    // With -c the path arrives as sys.argv[1]. Exit code 3 means a text is missing; a file that is
    // no zip or lacks about.html raises an exception and ends with 1. Latin-1 maps every byte, so
    // decoding cannot fail.
    cPython.start(RIZE4_PYTHON, {"-c",
                                  "import sys,zipfile; z=zipfile.ZipFile(sys.argv[1]); "
                                  "t=z.read('about.html').decode('latin-1'); "
                                  "sys.exit(0 if '<b>RIZe4 Display</b>' in t and '<b>XY Controller</b>' in t else 3)",
                                  cPath});
    QVERIFY(cPython.waitForFinished(30000));
    QCOMPARE(cPython.exitCode(), 0);
}

QTEST_MAIN(tst_mainWindowService)
#include "tst_mainWindowService.moc"
