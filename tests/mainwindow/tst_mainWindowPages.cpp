// The device pages (in the settings dialog) and the stage console opened from the running main window, against the simulated
// stage and temperature controller.
#include "mainwindow/tcMainWindow.h"

#include "camera/tcDeviceRegistry.h"
#include "core/tcPlatformData.h"
#include "mainwindow/tcSettingsDlg.h"
#include "core/tcSettings.h"
#include "core/tnMessageBoxes.h"
#include "devices/tcIndicator.h"
#include "devices/tcLightingWidget.h"
#include "devices/tcTempCtrlWidget.h"
#include "stage/tcXYCtrlWidget.h"
#include "stage/tcXYDebug.h"
#include "tcFakeGroupDatabase.h"
#include "tcSimThread.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QScopeGuard>
#include <QtTest>
#include "tnBoxAnswerer.h"

namespace
{
constexpr int cnWait = 30000; // generous: the machine may be loaded

// Finds the console among the application's top-level windows, since the main window hands out no
// pointer to it. A hidden console counts as not open, and null means none is showing.
tcXYDebug *openConsole()
{
    for (QWidget *pTop : QApplication::topLevelWidgets())
        if (auto *pConsole = qobject_cast<tcXYDebug *>(pTop); pConsole && pConsole->isVisible())
            return pConsole;
    return nullptr;
}
} // namespace

// Runs the main window against a simulated stage and temperature controller that both tests share.
// initTestCase starts the simulator, writes its port names into the settings and installs the
// groups; the windows are built only afterwards. The first test goes through the modal settings
// dialog and the stage console in expert mode, the second asks for the console without that mode.
// The second relies on the first having waited until its console was gone, because openConsole
// searches the whole application.
class tst_mainWindowPages : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void pagesAndConsoleFromTheWindow();
    void consoleRefusedWithoutExpertMode();

private:
    // Searches the window's whole object tree by the visible text, so renaming the entry makes
    // this return null and the calling test fail.
    QAction *consoleAction(tcMainWindow &arWindow)
    {
        for (QAction *pAction : arWindow.findChildren<QAction *>())
            if (pAction->text() == QLatin1String("XY Debug"))
                return pAction;
        return nullptr;
    }

    QTemporaryDir mcDir;
    std::unique_ptr<tcSimThread> mpSim;
};

void tst_mainWindowPages::initTestCase()
{
    // A queued signal can carry the indicator status only once its type is registered under this
    // name.
    qRegisterMetaType<tcIndicator::teStatus>("tcIndicator::teStatus");
    QVERIFY(mcDir.isValid());
    mpSim.reset(new tcSimThread);
    QString cError;
    // The simulator starts before the settings are written because the port names below come from
    // it.
    QVERIFY2(mpSim->startInstrument({QStringLiteral("stage"), QStringLiteral("tempctrl")}, cError), qPrintable(cError));
    const QString cIni = mcDir.filePath(QStringLiteral("qel.ini"));
    tcSettings::setApplicationSettingsPath(cIni);
    {
        // The inner scope destroys this object, which writes the values to disk before a window
        // reads them.
        QSettings cFile(cIni, QSettings::IniFormat);
        cFile.setValue("Application/applicationGroup", "lensops");
        cFile.setValue("Application/expertGroup", "lensexperts");
        cFile.setValue("xyCtlr/type", 1);
        cFile.setValue("xyCtlr/enabled", true);
        cFile.setValue("xyCtlr/portX", mpSim->portName(QStringLiteral("stage-x")));
        cFile.setValue("xyCtlr/portY", mpSim->portName(QStringLiteral("stage-y")));
        cFile.setValue("TempCtrlWetCell/enabled", true);
        cFile.setValue("TempCtrlWetCell/port", mpSim->portName(QStringLiteral("tempctrl")));
        cFile.setValue("Lighting/enabled", false);
    }
    tsFakeGroups cGroups;
    // Membership in both groups allows expert mode, so in the second test only the constructor
    // argument keeps it off.
    cGroups.mcMemberGroups = QStringList{"lensops", "lensexperts"};
    cGroups.mcAllGroups = QStringList{"users", "lensops", "lensexperts"};
    tcFakeGroupDatabase::install(cGroups);
    // A message box nobody answers would block the test in its modal loop.
    tnTest::setMessageBoxAnswerer([](QMessageBox &arBox) { arBox.close(); });
}

void tst_mainWindowPages::cleanupTestCase()
{
    tnTest::setMessageBoxAnswerer(nullptr);
    // Work still running in the pool is waited for before the simulator it may be talking to goes
    // away.
    QVERIFY(QThreadPool::globalInstance()->waitForDone(cnWait));
    mpSim.reset();
    QTest::qWait(500); // clear-button fade animations end before the process does
}

void tst_mainWindowPages::pagesAndConsoleFromTheWindow()
{
    tcMainWindow cWindow(true);
    cWindow.init();
    cWindow.show();
    // The pages are tabs of the settings dialog, run modally from the Settings entry.
    QAction *pSettings = cWindow.findChild<QAction *>(QStringLiteral("actionSettings"));
    QVERIFY(pSettings && pSettings->isVisible() && pSettings->isEnabled());
    bool bChecked = false;
    // The zero timer fires only when an event loop runs, which here is the dialog's own loop
    // started by the trigger below. The dialog is rejected when the lambda ends, and that lets
    // trigger() return.
    QTimer::singleShot(0, &cWindow, [&bChecked]() {
        auto *pDialog = qobject_cast<tcSettingsDlg *>(QApplication::activeModalWidget());
        QVERIFY(pDialog);
        // Whatever happens below, the dialog closes without a question (nothing was edited).
        auto fClose = qScopeGuard([pDialog]() { pDialog->reject(); });
        QVERIFY(pDialog->stagePage() && pDialog->lightingPage());
        // The temperature page follows the live controller.
        QTRY_COMPARE_WITH_TIMEOUT(
            pDialog->tempCtrlPage()->findChild<QLineEdit *>(QStringLiteral("lineEdit_currStatus"))->text(),
            QStringLiteral("0x00"), cnWait);
        bChecked = true;
    });
    pSettings->trigger();
    // A failed check inside the lambda leaves only the lambda, so this flag tells whether it ran
    // to its end.
    QVERIFY(bChecked);

    // The stage console from the stage indicator's menu.
    QAction *pConsoleAction = consoleAction(cWindow);
    QVERIFY(pConsoleAction);
    pConsoleAction->trigger();
    // The guarded pointer turns null when the console is destroyed, so the last check proves that
    // closing deletes it and does not merely hide it.
    QPointer<tcXYDebug> pConsole = openConsole();
    QVERIFY(pConsole);
    QTRY_VERIFY_WITH_TIMEOUT(pConsole->findChild<QLabel *>(QStringLiteral("labelSetupInfo"))
                                 ->text()
                                 .startsWith(QStringLiteral("Controller is connected")),
                             cnWait);
    pConsole->close();
    QTRY_VERIFY(!pConsole);
}

void tst_mainWindowPages::consoleRefusedWithoutExpertMode()
{
    tcMainWindow cWindow(false);
    QVERIFY(!tcPlatformData::instance()->isExpertMode());
    QAction *pConsoleAction = consoleAction(cWindow);
    // The action exists without expert mode too; the refusal comes when it is triggered.
    QVERIFY(pConsoleAction);
    pConsoleAction->trigger();
    QVERIFY(!openConsole());
}

QTEST_MAIN(tst_mainWindowPages)
#include "tst_mainWindowPages.moc"
