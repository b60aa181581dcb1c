// Internal mode asked for by a user outside the expert group: refused with a warning, the window goes on.
#include "mainwindow/tcMainWindow.h"

#include "core/tcPlatformData.h"
#include "core/tcSettings.h"
#include "tcFakeGroupDatabase.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QtTest>

// Sets up a user who belongs to the application group but not to the expert group, then builds the
// main window with internal mode requested. The settings file and the fake group database must
// both be in place before the platform data is asked for rights. The test then checks that the
// mode stayed off and that a later request changes nothing.
class tst_mainWindowNoExpert : public QObject
{
    Q_OBJECT
private slots:
    void internalRefused();
};

void tst_mainWindowNoExpert::internalRefused()
{
    // Declared first, so the directory outlives the window, which is destroyed before it.
    QTemporaryDir cDir;
    QVERIFY(cDir.isValid());
    tcSettings::setApplicationSettingsPath(cDir.filePath("qel.ini"));
    {
        tpSettings pSettings = tcSettings::getSettings();
        pSettings->setValue("Application/applicationGroup", "lensops");
        pSettings->setValue("Application/expertGroup", "lensexperts");
    }
    tsFakeGroups cGroups;
    cGroups.mcMemberGroups = QStringList{"lensops"};
    cGroups.mcAllGroups = QStringList{"lensops", "lensexperts"};
    tcFakeGroupDatabase::install(cGroups);
    QVERIFY(tcPlatformData::instance()->isAuthorized());
    QVERIFY(!tcPlatformData::instance()->isExpertAllowed());

    // Registered before the window is built; the test fails if this exact warning never comes.
    QTest::ignoreMessage(QtWarningMsg, "Expert Mode not allowed...");
    tcMainWindow cWindow(true);
    QVERIFY(!cWindow.internalMode());
    QVERIFY(!tcPlatformData::instance()->isExpertMode());
    // The switch is not offered, and a request that still arrives is refused: the check mark goes away.
    QAction *pExpert = cWindow.findChild<QAction *>("actionExpert_Mode");
    QVERIFY(pExpert && !pExpert->isVisible() && !pExpert->isChecked());
    QStringList cMenus;
    for (QAction *pMenu : cWindow.menuBar()->actions())
        cMenus << pMenu->text();
    QCOMPARE(cMenus, (QStringList{"File", "Setup", "Help"}));
    // setChecked emits toggled but not triggered, so the request is also handed to the handler
    // directly.
    pExpert->setChecked(true);
    cWindow.CheckEnableExpert(true);
    QVERIFY(!pExpert->isChecked());
    QVERIFY(!tcPlatformData::instance()->isExpertMode());
    QVERIFY(cWindow.expertLabel()->text().isEmpty());
    tcFakeGroupDatabase::uninstall();
}

QTEST_MAIN(tst_mainWindowNoExpert)
#include "tst_mainWindowNoExpert.moc"
