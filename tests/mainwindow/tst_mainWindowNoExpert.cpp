// Internal mode asked for by a user outside the expert group: refused with a warning, the window goes on.
#include "mainwindow/tcMainWindow.h"

#include "core/tcPlatformData.h"
#include "core/tcSettings.h"
#include "tcFakeGroupDatabase.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QtTest>

class tst_mainWindowNoExpert : public QObject
{
    Q_OBJECT
private slots:
    void internalRefused();
};

void tst_mainWindowNoExpert::internalRefused()
{
    QTemporaryDir lcDir;
    QVERIFY(lcDir.isValid());
    tcSettings::setApplicationSettingsPath(lcDir.filePath("qel.ini"));
    {
        tpSettings lpSettings = tcSettings::getSettings();
        lpSettings->setValue("Application/applicationGroup", "lensops");
        lpSettings->setValue("Application/expertGroup", "lensexperts");
    }
    tsFakeGroups lcGroups;
    lcGroups.mcMemberGroups = QStringList{"lensops"};
    lcGroups.mcAllGroups = QStringList{"lensops", "lensexperts"};
    tcFakeGroupDatabase::install(lcGroups);
    QVERIFY(tcPlatformData::instance()->isAuthorized());
    QVERIFY(!tcPlatformData::instance()->isExpertAllowed());

    QTest::ignoreMessage(QtWarningMsg, "Expert Mode not allowed...");
    tcMainWindow lcWindow(true);
    QVERIFY(!lcWindow.internalMode());
    QVERIFY(!tcPlatformData::instance()->isExpertMode());
    tcFakeGroupDatabase::uninstall();
}

QTEST_MAIN(tst_mainWindowNoExpert)
#include "tst_mainWindowNoExpert.moc"
