// The main window's menus, expert mode, messages and configuration check, headless. Leaves pictures of the window
// in normal and in expert mode in the build's Testing/screenshots folder.
#include "mainwindow/tcMainWindow.h"

#include "core/tcEventLog.h"
#include "core/tcPlatformData.h"
#include "core/tcSettings.h"
#include "devices/tcIndicator.h"
#include "tcFakeGroupDatabase.h"
#include "tcOpenedUrls.h"
#include "tnBoxAnswerer.h"
#include "tnPdfText.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

namespace
{
// Builds main windows on a private settings file with the devices switched off, then checks what
// the operator sees: menus, action states, message boxes, status texts and audit log entries.
// Before each test the settings are wiped and rewritten, and the message boxes are answered
// automatically with their texts gathered in one shared list, which tests clear before the step
// they examine. Expert mode is held in a process-wide singleton as well as in the window, so a
// test that switches it on switches it off again before it ends. The audit log grows through the
// whole run, so tests read only what was added after a remembered size.
QStringList menuTitles(QMainWindow &arWindow)
{
    QStringList cTitles;
    for (QAction *pAction : arWindow.menuBar()->actions())
        cTitles << pAction->text();
    return cTitles;
}

// Finds an action anywhere below the window by its exact object name, not by its visible text. The
// result is null when there is no such action.
QAction *action(QMainWindow &arWindow, const char *apName)
{
    return arWindow.findChild<QAction *>(QLatin1String(apName));
}
} // namespace

// QtTest calls init() before each test and before each data row, and takes the rows of a test from
// the slot of the same name ending in _data. So each row of actionStates and configurationCheck
// starts from fresh settings.
class tst_mainWindowMenus : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void menusFollowExpertMode();
    void actionStates_data();
    void actionStates();
    void configurationCheck_data();
    void configurationCheck();
    void messagesGoToTheSplashUntilInitEnds();
    void userGuideOnlyAnExistingPdf();
    void userGuideBesideTheProgram();
    void withoutOpenerTheFileIsNamed();
    void userEventLogEntry();
    void screenshots();

private:
    // Takes full keys including their group and adds to what init() wrote. Keys that are not given
    // keep their values.
    void setIni(const QVariantMap &arValues);

    QTemporaryDir mcDir;
    QString mcIni;
    // A member and not a local, because the answerer installed in initTestCase() goes on adding to
    // it during the whole run.
    QStringList mcBoxTexts;
    QString mcInputAnswer;
};

void tst_mainWindowMenus::initTestCase()
{
    QVERIFY(mcDir.isValid());
    mcIni = mcDir.filePath("qel.ini");
    tcSettings::setApplicationSettingsPath(mcIni);
    QApplication::setApplicationDisplayName("RIZe4");
    // The audit log also goes to the temporary folder, where the tests open it again by this name.
    tcEventLog::instance()->setFileName(mcDir.filePath("audit.log"));
    tsFakeGroups cGroups;
    // The pretended user belongs to both groups that init() names in the settings as application
    // and expert group. This is why the expert mode action can be expected to be visible.
    cGroups.mcMemberGroups = QStringList{"lensops", "lensexperts"};
    cGroups.mcAllGroups = QStringList{"users", "lensops", "lensexperts"};
    tcFakeGroupDatabase::install(cGroups);
    tnTest::collectMessageBoxes(mcBoxTexts);
}

void tst_mainWindowMenus::init()
{
    mcBoxTexts.clear();
    // Deleting the file is not enough by itself, as QSettings also keeps values in memory. The
    // clear() that follows drops those, so no key of an earlier test survives.
    QFile::remove(mcIni);
    tcSettings::getSettings()->clear();
    // No version and no folders are set here, so a test that needs a configured system has to add
    // "configVersion", "WorkReqDir" and "LogDir" itself.
    setIni({{"Application/applicationGroup", "lensops"},
            {"Application/expertGroup", "lensexperts"},
            {"xyCtlr/enabled", false},
            {"zar/enabled", false},
            {"camera/enabled", false},
            {"Lighting/enabled", false},
            {"csTempRec/enabled", false}});
}

void tst_mainWindowMenus::cleanupTestCase()
{
    // Detaches the collector while the list it fills still exists.
    tnTest::setMessageBoxAnswerer(nullptr);
    tcFakeGroupDatabase::uninstall();
}

void tst_mainWindowMenus::setIni(const QVariantMap &arValues)
{
    tpSettings pSettings = tcSettings::getSettings();
    for (auto it = arValues.cbegin(); it != arValues.cend(); ++it)
        pSettings->setValue(it.key(), it.value());
    // Writes the values out at once, so that the file on disk matches what the test has set up.
    pSettings->sync();
}

void tst_mainWindowMenus::menusFollowExpertMode()
{
    tcMainWindow cWindow(false);
    cWindow.init(); // messages now reach the status bar
    // The whole list is compared, so order and duplicates count too. A menu that was merely made
    // invisible would still be listed, so View and Plots must really be taken out of the bar.
    QCOMPARE(menuTitles(cWindow), (QStringList{"File", "Setup", "Help"}));
    QVERIFY(cWindow.expertLabel()->text().isEmpty());
    for (tcIndicator *pIndicator : cWindow.statusBar()->findChildren<tcIndicator *>())
        QVERIFY(!pIndicator->isContextMenuEnabled());

    QAction *pExpert = action(cWindow, "actionExpert_Mode");
    QVERIFY(pExpert->isVisible());
    // Goes through the action as the operator would. One click has to reach the shared platform
    // data, the menu bar, the label, the status bar and the indicators.
    pExpert->trigger();
    QVERIFY(tcPlatformData::instance()->isExpertMode());
    QCOMPARE(menuTitles(cWindow), (QStringList{"File", "Setup", "View", "Plots", "Help"}));
    QCOMPARE(cWindow.expertLabel()->text(), QStringLiteral("EXPERT MODE"));
    QCOMPARE(cWindow.statusBar()->currentMessage(), QStringLiteral("Enabling expert mode"));
    for (tcIndicator *pIndicator : cWindow.statusBar()->findChildren<tcIndicator *>())
        QVERIFY(pIndicator->isContextMenuEnabled());
    // Switching on again moves nothing and duplicates nothing.
    cWindow.applyExpertMode(true);
    QCOMPARE(menuTitles(cWindow), (QStringList{"File", "Setup", "View", "Plots", "Help"}));

    // The same action switches back, and its check mark has to follow the mode.
    pExpert->trigger();
    QVERIFY(!pExpert->isChecked());
    QVERIFY(!tcPlatformData::instance()->isExpertMode());
    QCOMPARE(menuTitles(cWindow), (QStringList{"File", "Setup", "Help"}));
    QCOMPARE(cWindow.statusBar()->currentMessage(), QStringLiteral("Disabling expert mode"));
}

void tst_mainWindowMenus::actionStates_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("normal"); // 0 hidden, 1 shown but disabled, 2 usable
    // Uses the same scale as "normal". A row with 0 and 2 is hidden until expert mode makes it
    // usable, and one with 1 and 2 is greyed out until then.
    QTest::addColumn<int>("expert");
    // Usable always.
    for (auto [pName, pText] : {std::pair{"actionOpen_WR_Folder", "Open Reports Folder"}, {"actionExit", "Exit"},
                                {"actionAbout", "About"}, {"actionScreenshot_Window", "Screenshot Window"},
                                {"actionCreate_Bug_Report", "Create Bug Report"},
                                {"actionDiameter_Verification", "Diameter Verification..."}})
        QTest::newRow(pName) << pName << pText << 2 << 2;
    // Expert mode only, hidden otherwise.
    for (auto [pName, pText] : {std::pair{"actionDebug_Levels", "Debug Levels..."},
                                {"actionOpen_INI_file", "Open INI file"},
                                {"actionOpen_Data_Files_Folder", "Open Data Files Folder"},
                                {"actionCalibrate_Camera_Grid", "Calibrate System..."},
                                {"actionCalibrate_XY_Stage", "Calibrate XY Stage to Camera..."},
                                {"actionMIL_Settings", "MIL  Settings..."}})
        QTest::newRow(pName) << pName << pText << 0 << 2;
    // Expert mode only, shown disabled otherwise.
    for (auto [pName, pText] : {std::pair{"actionUser_Guide", "User Guide"},
                                {"actionShow_Log_Window", "Show Log Window"}, {"actionAbout_QT", "About QT"},
                                {"actionOpen_Current_Log_File", "Open Current Log File"},
                                {"actionOpen_Debug_Log_Folder", "Open Debug Log Folder"},
                                {"actionOpen_Audit_Log_File", "Open Audit Log File"},
                                {"actionTail_debug_log", "Tail debug log..."},
                                {"actionLaser_Mode", "Laser Mode"},
                                {"actionZAR_Record_Playback", "Record/Playback..."},
                                {"actionAdd_Event_Log_Entry", "Add Event Log Entry"}})
        QTest::newRow(pName) << pName << pText << 1 << 2;
    // Always.
    QTest::newRow("settings") << "actionSettings" << "Settings..." << 2 << 2;
}

void tst_mainWindowMenus::actionStates()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(int, normal);
    QFETCH(int, expert);
    tcMainWindow cWindow(false);
    QAction *pAction = action(cWindow, qPrintable(name));
    // Stops here for a name that does not exist, before the pointer is used.
    QVERIFY(pAction);
    QCOMPARE(pAction->text(), text);
    // In a menu of the menu bar.
    bool bInMenu = false;
    // Looks only at direct entries of these three menus. An action that sits in a submenu, or in
    // View or Plots alone, would not count.
    for (QMenu *pMenu : {cWindow.menuFile(), cWindow.menuSetup(), cWindow.menuHelp()})
        bInMenu = bInMenu || pMenu->actions().contains(pAction);
    QVERIFY(bInMenu);
    // Visibility is asked first, so a hidden action gives 0 whether it is enabled or not.
    auto state = [pAction] { return pAction->isVisible() ? (pAction->isEnabled() ? 2 : 1) : 0; };
    QCOMPARE(state(), normal);
    cWindow.applyExpertMode(true);
    QCOMPARE(state(), expert);
    // Shows that the change can be undone, and leaves the shared expert mode off for the next row.
    cWindow.applyExpertMode(false);
    QCOMPARE(state(), normal);
}

void tst_mainWindowMenus::configurationCheck_data()
{
    // An empty version stands for a settings file without the key, as on a first start.
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("folders");       // both folder keys set to folders that can be made
    // The expected return value of checkConfiguration(), not whether a box appears.
    QTest::addColumn<bool>("ok");
    // Empty means that no box may appear at all.
    QTest::addColumn<QString>("box");
    // Empty means that nothing may be added to the audit log.
    QTest::addColumn<QString>("audit");
    // Empty means that the status bar is not checked for this row.
    QTest::addColumn<QString>("status");
    QTest::newRow("new installation")
        << QString() << false << false
        << "This looks like a new installation.\nYou must go to the settings and configure the system."
        << "Fist startup" << "Data directory not set!";
    QTest::newRow("older version")
        << "2019.4.1" << true << false
        << "It looks like you have upgraded the software (from 2019.4.1 to 2020.12.2).\nYou must go to the "
           "settings and check the configuration\nbefore proceeding."
        << "Upgrade from 2019.4.1 to 2020.12.2" << QString();
    QTest::newRow("configured") << "2020.12.2" << true << true << QString() << QString() << QString();
}

void tst_mainWindowMenus::configurationCheck()
{
    QFETCH(QString, version);
    QFETCH(bool, folders);
    QFETCH(bool, ok);
    QFETCH(QString, box);
    QFETCH(QString, audit);
    QFETCH(QString, status);
    if (!version.isEmpty())
        setIni({{"configVersion", version}});
    // The row's name is part of the path, so folders made for one row cannot satisfy the check of
    // another.
    const QString cReports = mcDir.filePath(QStringLiteral("%1/reports").arg(QTest::currentDataTag()));
    const QString cData = mcDir.filePath(QStringLiteral("%1/data").arg(QTest::currentDataTag()));
    if (folders)
        setIni({{"WorkReqDir", cReports}, {"LogDir", cData}});
    QFile cAudit(mcDir.filePath("audit.log"));
    // Remembers where the log ends now. Entries of earlier rows and tests lie before this offset
    // and are skipped when reading.
    const qint64 nAuditBefore = cAudit.size();

    tcMainWindow cWindow(false);
    QCOMPARE(cWindow.checkConfiguration(), ok);
    // Compares the complete list: exactly one box with this text, or none.
    QCOMPARE(mcBoxTexts, box.isEmpty() ? QStringList() : QStringList{box});
    if (!status.isEmpty())
        QCOMPARE(cWindow.statusBar()->currentMessage(), status);
    if (folders) {
        // Folders that can be made are made silently.
        QVERIFY(QDir(cReports).exists());
        QVERIFY(QDir(cData).exists());
    }
    QVERIFY(cAudit.open(QIODevice::ReadOnly));
    cAudit.seek(nAuditBefore);
    const QString cNew = QString::fromUtf8(cAudit.readAll());
    if (audit.isEmpty())
        QVERIFY2(cNew.isEmpty(), qPrintable(cNew));
    else
        QVERIFY2(cNew.contains(audit), qPrintable(cNew));

    // A failed check writes the running version at once: the next start is quiet about it.
    mcBoxTexts.clear();
    cWindow.applySettings(tcSettings::getSettings());
    if (!ok) {
        QCOMPARE(QSettings(mcIni, QSettings::IniFormat).value("configVersion").toString(),
                 QStringLiteral("2020.12.2"));
        // Applying the settings may bring up boxes of its own, and only those of the second check
        // are of interest.
        mcBoxTexts.clear();
        // The version is now current, so only the folders decide. The upgraded system has both and
        // passes, while the new installation still has none and fails again, this time without a
        // box.
        QCOMPARE(cWindow.checkConfiguration(), folders);
        QVERIFY2(mcBoxTexts.isEmpty(), qPrintable(mcBoxTexts.join('|')));
    }
}

void tst_mainWindowMenus::messagesGoToTheSplashUntilInitEnds()
{
    // A complete configuration keeps the version check and the folder check from adding messages
    // of their own.
    setIni({{"configVersion", "2020.12.2"}, {"WorkReqDir", mcDir.filePath("r")}, {"LogDir", mcDir.filePath("d")}});
    tcMainWindow cWindow(false);
    QVERIFY(cWindow.isSplashPhase());
    QSignalSpy cSplash(&cWindow, &tcMainWindow::splashMessage);
    // init() reports this property as its first message. It is removed right after the call so
    // that windows built later do not see it.
    qApp->setProperty("logFile", "/var/tmp/logs");
    cWindow.init();
    qApp->setProperty("logFile", QVariant());
    QVERIFY(!cWindow.isSplashPhase());
    QVERIFY(!cSplash.isEmpty());
    QCOMPARE(cSplash.first().at(0).toString(), QStringLiteral("Application Log in:/var/tmp/logs"));
    // The arguments are text, alignment and colour, in the order that QSplashScreen::showMessage
    // takes them.
    QCOMPARE(cSplash.first().at(1).toInt(), int(Qt::AlignRight));
    QCOMPARE(cSplash.first().at(2).value<QColor>(), QColor(Qt::blue));
    QVERIFY(cWindow.statusBar()->currentMessage() != QStringLiteral("Application Log in:/var/tmp/logs"));

    // Drops the start-up messages, so that any splash message found below must come from
    // flashError().
    cSplash.clear();
    cWindow.flashError("after start-up");
    QVERIFY(cSplash.isEmpty());
    QCOMPARE(cWindow.statusBar()->currentMessage(), QStringLiteral("after start-up"));
}

void tst_mainWindowMenus::userGuideOnlyAnExistingPdf()
{
    const QString cNotPdf = mcDir.filePath("guide.sh");
    QFile cFile(cNotPdf);
    QVERIFY(cFile.open(QIODevice::WriteOnly));
    cFile.close();
    tcMainWindow cWindow(true);
    // Each path breaks a different condition: an existing file that is not a PDF, a PDF name
    // without a file, and a folder. The window stays the same throughout, so the setting must be
    // read on each call.
    for (const QString &cPath : {cNotPdf, mcDir.filePath("missing.pdf"), mcDir.path()}) {
        setIni({{"userGuide", cPath}});
        mcBoxTexts.clear();
        cWindow.slot_showUserGuide();
        QCOMPARE(mcBoxTexts,
                 QStringList{QStringLiteral("Unable to locate users manual at %1").arg(QDir::toNativeSeparators(cPath))});
    }
    // An empty setting opens nothing and says nothing.
    setIni({{"userGuide", QString()}});
    mcBoxTexts.clear();
    cWindow.slot_showUserGuide();
    QVERIFY(mcBoxTexts.isEmpty());
}

// The operator's guide is built beside the program and is what Help > User Guide opens without a setting.
void tst_mainWindowMenus::userGuideBesideTheProgram()
{
    const QString cGuide = QFileInfo(QStringLiteral(RIZE4_APP_PROGRAM)).absolutePath() + "/QEL4_UsersManual.pdf";
    QVERIFY2(QFileInfo(cGuide).isFile(), qPrintable(cGuide));
    // Text taken from a PDF can break a phrase across lines. simplified() turns each run of white
    // space into one blank, so that "Calibrate System" is found either way.
    const QString cText = tnTest::pdfText(cGuide).simplified();
    for (const char *pTopic : {"Center Beam", "OK TO SAVE", "LENS STABLE", "Calibrate System", "Indicators",
                               "Create Report", "journal"})
        QVERIFY2(cText.contains(QLatin1String(pTopic)), pTopic);

    tcOpenedUrls cOpened;
    tcMainWindow cWindow(true);
    // A removed key is not the same as an empty one: without the key the guide beside the program
    // is used, while an empty value opens nothing.
    tcSettings::getSettings()->remove("userGuide");
    mcBoxTexts.clear();
    cWindow.slot_showUserGuide();
    // This test program stands where the program would: the guide is looked for beside it.
    const QString cBeside = QCoreApplication::applicationDirPath() + "/QEL4_UsersManual.pdf";
    // Whether a guide lies in this test's own folder depends on the build layout, so both outcomes
    // are accepted, but each must name exactly this path.
    if (QFileInfo::exists(cBeside)) {
        QCOMPARE(cOpened.mcPaths, QStringList{cBeside});
    } else {
        QCOMPARE(mcBoxTexts,
                 QStringList{QStringLiteral("Unable to locate users manual at %1").arg(QDir::toNativeSeparators(cBeside))});
    }
    // The built guide opens.
    setIni({{"userGuide", cGuide}});
    // Forgets what the first call may have opened, so that the list below holds only the
    // configured guide.
    cOpened.mcPaths.clear();
    cWindow.slot_showUserGuide();
    QCOMPARE(cOpened.mcPaths, QStringList{cGuide});
}

// On a machine where nothing opens files, the guide and every Open entry say so in a box that names the file
// (or folder), for the operator to open it by hand.
void tst_mainWindowMenus::withoutOpenerTheFileIsNamed()
{
    // An empty file is enough, because the window looks at the name and at the file's existence
    // before trying to open it, not at the content.
    const QString cGuide = mcDir.filePath("guide.pdf");
    QFile cFile(cGuide);
    QVERIFY(cFile.open(QIODevice::WriteOnly));
    cFile.close();
    const QString cReports = mcDir.filePath("reports");
    setIni({{"userGuide", cGuide}, {"WorkReqDir", cReports}});
    tcMainWindow cWindow(true);
    // Opening the INI file is an expert mode entry, hidden otherwise.
    cWindow.applyExpertMode(true);
    // No program on the search path: the desktop's opener is missing.
    QTemporaryDir cNoPrograms;
    const QByteArray cPath = qgetenv("PATH");
    // Points the search path at an empty folder, so that no program can be found by name. This
    // changes the whole process, hence the saved value.
    qputenv("PATH", QFile::encodeName(cNoPrograms.path()));
    cWindow.slot_showUserGuide();
    action(cWindow, "actionOpen_WR_Folder")->trigger();
    action(cWindow, "actionOpen_INI_file")->trigger();
    // Restored before the first check, since a failing check returns from the test and would leave
    // the following tests without a search path.
    qputenv("PATH", cPath);
    // In the order of the three calls above, as the boxes are compared by position.
    const QStringList cOpened{cGuide, cReports, mcIni};
    QCOMPARE(mcBoxTexts.size(), cOpened.size());
    for (int i = 0; i < cOpened.size(); ++i) {
        QVERIFY2(mcBoxTexts.at(i).startsWith(QStringLiteral("Could not open %1\n").arg(QDir::toNativeSeparators(cOpened.at(i)))),
                 qPrintable(mcBoxTexts.at(i)));
        QVERIFY2(mcBoxTexts.at(i).contains("xdg-open"), qPrintable(mcBoxTexts.at(i)));
    }
    cWindow.applyExpertMode(false);
}

void tst_mainWindowMenus::userEventLogEntry()
{
    tcMainWindow cWindow(true);
    QFile cAudit(mcDir.filePath("audit.log"));
    const qint64 nBefore = cAudit.size();
    for (const QString &cAnswer : {QString(), QStringLiteral("checked the cuvette")}) {
        // Must be scheduled before the action is triggered. The input dialog is modal and
        // trigger() does not return until it closes, so the timer fires inside the dialog's own
        // event loop and answers it there.
        QTimer::singleShot(0, [cAnswer] {
            // The dialog is created inside the window's code and not handed out, so it is searched
            // for among the top-level widgets.
            for (QWidget *pTop : QApplication::topLevelWidgets())
                if (auto *pDialog = qobject_cast<QInputDialog *>(pTop)) {
                    QCOMPARE(pDialog->windowTitle(), QStringLiteral("User Event log entry"));
                    QCOMPARE(pDialog->labelText(), QStringLiteral("Comment:"));
                    // The whole title shows (it was cut to "User E..." in a dialog sized to its field).
                    QVERIFY(pDialog->width() >= pDialog->fontMetrics().horizontalAdvance(pDialog->windowTitle()) + 200);
                    pDialog->setTextValue(cAnswer);
                    pDialog->accept();
                }
        });
        action(cWindow, "actionAdd_Event_Log_Entry")->trigger();
    }
    QVERIFY(cAudit.open(QIODevice::ReadOnly));
    cAudit.seek(nBefore);
    // Without skipping empty parts, the line break at the end of the entry would count as a second
    // line.
    const QStringList cLines = QString::fromUtf8(cAudit.readAll()).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(cLines.size(), 1); // the empty comment wrote nothing
    QVERIFY(cLines.first().contains("User Note"));
    QVERIFY(cLines.first().contains("checked the cuvette"));
}

void tst_mainWindowMenus::screenshots()
{
    const QString cFolder = QStringLiteral(RIZE4_BIN_DIR) + QStringLiteral("/Testing/screenshots");
    // mkpath() also succeeds when the folder is already there, so repeated runs replace the
    // pictures.
    QVERIFY(QDir().mkpath(cFolder));
    tcMainWindow cWindow(false);
    cWindow.resize(1280, 900);
    cWindow.show();
    // Waits until the window is really on the screen, so that the picture is not taken before it
    // has been laid out.
    QVERIFY(QTest::qWaitForWindowExposed(&cWindow));
    QVERIFY(cWindow.grab().save(cFolder + QStringLiteral("/mainwindow_normal.png")));
    cWindow.applyExpertMode(true);
    // Lets the event loop handle the layout and repaint that the added menus cause before the
    // second picture is taken.
    QTest::qWait(50);
    QVERIFY(cWindow.grab().save(cFolder + QStringLiteral("/mainwindow_expert.png")));
    cWindow.applyExpertMode(false);
}

QTEST_MAIN(tst_mainWindowMenus)
#include "tst_mainWindowMenus.moc"
