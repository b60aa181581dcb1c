// The stage console needs expert mode, from the console itself and from the stage indicator's action.
// (The device pages are tested within the settings dialog.)
#include "core/tcPlatformData.h"
#include "core/tcSettings.h"
#include "devices/tcIndicator.h"
#include "mainwindow/tcDevicePageDialogs.h"
#include "stage/tcXYCtrlInterface.h"
#include "stage/tcXYDebug.h"

#include <QAction>
#include <QApplication>
#include <QPointer>
#include <QTemporaryDir>
#include <QtTest>
#include "tnBoxAnswerer.h"

// Checks that tcDevicePageDialogs refuses the stage console outside expert mode. One test passes
// the mode to openStageConsole() as a flag; the other sets it in tcPlatformData, because the
// action takes no such flag. initTestCase() points the settings at a temporary folder before
// either runs, and both use mcWindow as the dialogs' parent.
class tst_devicePageDialogs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void consoleOnlyInExpertMode();
    void consoleActionOutsideExpertMode();

private:
    QTemporaryDir mcDir;
    QWidget mcWindow;
};

void tst_devicePageDialogs::initTestCase()
{
    qRegisterMetaType<tcIndicator::teStatus>("tcIndicator::teStatus");
    QVERIFY(mcDir.isValid());
    tcSettings::setApplicationSettingsPath(mcDir.filePath(QStringLiteral("qel.ini")));
}

void tst_devicePageDialogs::consoleOnlyInExpertMode()
{
    tcXYCtrlInterface cStage;
    tcDevicePageDialogs cDialogs(&mcWindow);
    // Has to stand before the call: QtTest fails the test if this exact warning does not come.
    QTest::ignoreMessage(QtWarningMsg, "tcDevicePageDialogs::openStageConsole the stage console needs expert mode");
    QVERIFY(!cDialogs.openStageConsole(&cStage, false));
    // A QPointer turns null when the console is deleted, so the wait after close() can see that
    // closing destroys it.
    QPointer<tcXYDebug> pConsole = cDialogs.openStageConsole(&cStage, true);
    QVERIFY(pConsole);
    QVERIFY(pConsole->isVisible());
    QVERIFY(!pConsole->parent()); // a window of its own
    pConsole->close();
    QTRY_VERIFY(!pConsole);
}

void tst_devicePageDialogs::consoleActionOutsideExpertMode()
{
    QStringList cBoxes;
    tnTest::setMessageBoxAnswerer([&cBoxes](QMessageBox &arBox) {
        cBoxes << arBox.text();
        arBox.close();
    });
    tcPlatformData::instance()->setExpertMode(false);
    tcXYCtrlInterface cStage;
    tcDevicePageDialogs cDialogs(&mcWindow);
    QAction *pConsole = cDialogs.createStageConsoleAction(&cStage, this);
    QCOMPARE(pConsole->text(), QStringLiteral("XY Debug"));
    pConsole->trigger();
    QVERIFY(cBoxes.contains(QStringLiteral("The XY stage console is available in expert mode only.")));
    // The console has no parent, so it would be found among the top-level widgets, not below
    // mcWindow.
    for (QWidget *pTop : QApplication::topLevelWidgets())
        QVERIFY(!qobject_cast<tcXYDebug *>(pTop));
    // The answerer refers to the local cBoxes and must not outlive it.
    tnTest::setMessageBoxAnswerer(nullptr);
}

QTEST_MAIN(tst_devicePageDialogs)
#include "tst_devicePageDialogs.moc"
