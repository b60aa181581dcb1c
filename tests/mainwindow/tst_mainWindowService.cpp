// The main window's service windows, headless: log window, debug levels and the debug report.
#include "mainwindow/tcMainWindow.h"

#include "core/tcDebugLevelDlg.h"
#include "core/tcLogWidget.h"
#include "core/tcPlatformData.h"
#include "core/tcSettings.h"
#include "core/tnMessageBoxes.h"
#include "tcFakeGroupDatabase.h"

#include <QApplication>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class tst_mainWindowService : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void serviceMenuReachesEveryWindow();
    void debugReportIsAZipWithTheAboutText();

private:
    QTemporaryDir mcDir;
    QStringList mcBoxTexts;
};

void tst_mainWindowService::initTestCase()
{
    QVERIFY(mcDir.isValid());
    const QString lcIni = mcDir.filePath("qel.ini");
    tcSettings::setApplicationSettingsPath(lcIni);
    QApplication::setApplicationDisplayName("RIZe4");
    {
        QSettings lcSettings(lcIni, QSettings::IniFormat);
        lcSettings.setValue("Application/applicationGroup", "lensops");
        lcSettings.setValue("Application/expertGroup", "lensexperts");
        lcSettings.setValue("xyCtlr/enabled", false);
    }
    tsFakeGroups lcGroups;
    lcGroups.mcMemberGroups = QStringList{"lensops"};
    lcGroups.mcAllGroups = QStringList{"lensops", "lensexperts"};
    tcFakeGroupDatabase::install(lcGroups);
    tnSystem::setMessageBoxAnswerer([this](QMessageBox &arBox) {
        mcBoxTexts << arBox.text();
        arBox.done(QMessageBox::Ok);
    });
}

void tst_mainWindowService::serviceMenuReachesEveryWindow()
{
    tcMainWindow lcWindow(false);
    QMenu *lpMenu = lcWindow.menuBar()->findChild<QMenu *>("serviceMenu");
    QVERIFY(lpMenu);
    QStringList lcTitles;
    for (QAction *lpAction : lpMenu->actions())
        lcTitles << lpAction->text();
    QCOMPARE(lcTitles, (QStringList{"Log Window", "View Log File", "Debug Levels...", "Save Debug Report"}));

    lcWindow.ShowLog();
    tcLogWidget *lpLog = nullptr;
    for (QWidget *lpTop : QApplication::topLevelWidgets())
        if (auto *lpCandidate = qobject_cast<tcLogWidget *>(lpTop))
            lpLog = lpCandidate->isVisible() ? lpCandidate : lpLog;
    QVERIFY(lpLog);

    lcWindow.showDebugLevels();
    QVERIFY(lcWindow.findChild<tcDebugLevelDlg *>());
}

void tst_mainWindowService::debugReportIsAZipWithTheAboutText()
{
    tcMainWindow lcWindow(false);
    lcWindow.show();
    QVERIFY(QTest::qWaitForWindowExposed(&lcWindow));
    mcBoxTexts.clear();
    const QString lcPath = lcWindow.saveDebugReport();
    QVERIFY2(!lcPath.isEmpty(), qPrintable(mcBoxTexts.join('\n')));
    QVERIFY(QFileInfo(lcPath).isFile());
    QCOMPARE(mcBoxTexts, QStringList{QStringLiteral("Debug information saved to %1").arg(lcPath)});

    // An independent reader finds the About text of this window in the archive.
    QProcess lcPython;
    lcPython.start(RIZE4_PYTHON, {"-c",
                                  "import sys,zipfile; z=zipfile.ZipFile(sys.argv[1]); "
                                  "t=z.read('about.html').decode('latin-1'); "
                                  "sys.exit(0 if 'RIZe4 Measurement System Tool' in t else 3)",
                                  lcPath});
    QVERIFY(lcPython.waitForFinished(30000));
    QCOMPARE(lcPython.exitCode(), 0);
}

QTEST_MAIN(tst_mainWindowService)
#include "tst_mainWindowService.moc"
