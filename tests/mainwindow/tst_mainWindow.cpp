// The main window's start-up services, headless.
#include "mainwindow/tcMainWindow.h"

#include "core/tcPlatformData.h"
#include "core/tcSettings.h"
#include "tcFakeGroupDatabase.h"

#include <QApplication>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

class tst_mainWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void windowParts();
    void initShowsLogFolder();
    void logFileOpened();
    void parseCameraPlayback_data();
    void parseCameraPlayback();
    void cameraPlaybackDirMissing();
    void aboutText();
    void destructorSavesConfigVersion();

private:
    QTemporaryDir mcDir;
    QString mcIni;
};

void tst_mainWindow::initTestCase()
{
    QVERIFY(mcDir.isValid());
    mcIni = mcDir.filePath("qel.ini");
    tcSettings::setApplicationSettingsPath(mcIni);
    QApplication::setApplicationDisplayName("RIZe4");
    // The user is in the expert group: internal mode is granted.
    {
        QSettings lcIni(mcIni, QSettings::IniFormat);
        lcIni.setValue("Application/applicationGroup", "lensops");
        lcIni.setValue("Application/expertGroup", "lensexperts");
        lcIni.setValue("instrument/calDate", "2026-03-04T10:00:00");
    }
    tsFakeGroups lcGroups;
    lcGroups.mcMemberGroups = QStringList{"lensops", "lensexperts"};
    lcGroups.mcAllGroups = QStringList{"users", "lensops", "lensexperts"};
    tcFakeGroupDatabase::install(lcGroups);
    QVERIFY(tcPlatformData::instance()->isExpertAllowed());
}

void tst_mainWindow::windowParts()
{
    tcMainWindow lcWindow(false);
    QCOMPARE(lcWindow.windowTitle(),
             QStringLiteral("RIZe4 2020.12.2 build 212 - SVN revision: 3332 - %1").arg(mcIni));
    QVERIFY(lcWindow.statusBar());
    QCOMPARE(lcWindow.centralWidget(), lcWindow.tabWidget());
    QVERIFY(!lcWindow.internalMode());
    QVERIFY(!tcPlatformData::instance()->isExpertMode());
    {
        tcMainWindow lcInternal(true);
        QVERIFY(lcInternal.internalMode());
        QVERIFY(tcPlatformData::instance()->isExpertMode());
    }
    lcWindow.show();
    QVERIFY(QTest::qWaitForWindowExposed(&lcWindow));
}

void tst_mainWindow::initShowsLogFolder()
{
    tcMainWindow lcWindow(false);
    QSignalSpy lcSpy(&lcWindow, &tcMainWindow::splashMessage);
    qApp->setProperty("logFile", QString());
    lcWindow.init();
    for (const QList<QVariant> &lcArgs : lcSpy)
        QVERIFY(!lcArgs.at(0).toString().startsWith("Application Log in:"));

    lcSpy.clear();
    qApp->setProperty("logFile", "/var/tmp/logs");
    // The devices' messages follow in the status bar; the log folder's comes first.
    QSignalSpy lcShown(lcWindow.statusBar(), &QStatusBar::messageChanged);
    lcWindow.init();
    QVERIFY(!lcSpy.isEmpty());
    QCOMPARE(lcSpy.first().at(0).toString(), QStringLiteral("Application Log in:/var/tmp/logs"));
    QCOMPARE(lcSpy.first().at(1).toInt(), int(Qt::AlignLeft));
    QCOMPARE(lcSpy.first().at(2).value<QColor>(), QColor(Qt::black));
    QVERIFY(!lcShown.isEmpty());
    QCOMPARE(lcShown.first().at(0).toString(), QStringLiteral("Application Log in:/var/tmp/logs"));
    qApp->setProperty("logFile", QVariant());
}

void tst_mainWindow::logFileOpened()
{
    tcMainWindow lcWindow(false);
    QVERIFY(lcWindow.logFileName().isEmpty());
    lcWindow.slot_logFileOpened("/logs/rize4_2026-01-01-00-00-00.txt");
    QCOMPARE(lcWindow.logFileName(), QStringLiteral("/logs/rize4_2026-01-01-00-00-00.txt"));
    QCOMPARE(lcWindow.statusBar()->currentMessage(),
             QStringLiteral("Log file /logs/rize4_2026-01-01-00-00-00.txt opened"));
}

void tst_mainWindow::parseCameraPlayback_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<int>("interval");
    QTest::newRow("folder only") << "/data/frames" << "/data/frames" << 1000;
    QTest::newRow("with interval") << "/data/frames:250" << "/data/frames" << 250;
    QTest::newRow("drive prefix") << "C:/frames" << "C:/frames" << 1000;
    QTest::newRow("drive prefix and interval") << "C:/frames:500" << "C:/frames" << 500;
    QTest::newRow("interval below minimum") << "/f:20" << "/f" << 100;
    QTest::newRow("negative interval") << "/f:-5" << "/f" << 100;
    QTest::newRow("suffix not a number") << "/data/a:b" << "/data/a:b" << 1000;
}

void tst_mainWindow::parseCameraPlayback()
{
    QFETCH(QString, text);
    QFETCH(QString, folder);
    QFETCH(int, interval);
    QString lcFolder;
    int lnInterval = 0;
    tcMainWindow::parseCameraPlayback(text, lcFolder, lnInterval);
    QCOMPARE(lcFolder, folder);
    QCOMPARE(lnInterval, interval);
}

void tst_mainWindow::cameraPlaybackDirMissing()
{
    tcMainWindow lcWindow(true);
    const QString lcMissing = mcDir.filePath("no-such-folder");
    lcWindow.setCameraPlaybackDir(lcMissing + ":200");
    QCOMPARE(lcWindow.statusBar()->currentMessage(),
             QStringLiteral("Directory %1 does not exist. Cannot set camera playback dir").arg(lcMissing));
}

void tst_mainWindow::aboutText()
{
    tcMainWindow lcWindow(false);
    const QString lcText = lcWindow.aboutText();
    QVERIFY(lcText.contains("2020.12.2 build 212 - SVN revision: 3332"));
    QVERIFY(lcText.contains(QStringLiteral("Qt %1").arg(qVersion())));
    QVERIFY(lcText.contains("OpenCV "));
    QVERIFY(lcText.contains("Qwt "));
    QVERIFY(lcText.contains("Last calibration: 04-Mar-2026"));
}

void tst_mainWindow::destructorSavesConfigVersion()
{
    tcSettings::getSettings()->remove("configVersion");
    {
        tcMainWindow lcWindow(false);
    }
    QCOMPARE(tcSettings::getSettings()->value("configVersion").toString(), QStringLiteral("2020.12.2"));
    QSettings lcFile(mcIni, QSettings::IniFormat);
    QCOMPARE(lcFile.value("configVersion").toString(), QStringLiteral("2020.12.2"));
}

void tst_mainWindow::cleanupTestCase()
{
    tcFakeGroupDatabase::uninstall();
}

QTEST_MAIN(tst_mainWindow)
#include "tst_mainWindow.moc"
