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
        QSettings cIni(mcIni, QSettings::IniFormat);
        cIni.setValue("Application/applicationGroup", "lensops");
        cIni.setValue("Application/expertGroup", "lensexperts");
        cIni.setValue("instrument/calDate", "2026-03-04T10:00:00");
    }
    tsFakeGroups cGroups;
    cGroups.mcMemberGroups = QStringList{"lensops", "lensexperts"};
    cGroups.mcAllGroups = QStringList{"users", "lensops", "lensexperts"};
    tcFakeGroupDatabase::install(cGroups);
    QVERIFY(tcPlatformData::instance()->isExpertAllowed());
}

void tst_mainWindow::windowParts()
{
    tcMainWindow cWindow(false);
    QCOMPARE(cWindow.windowTitle(),
             QStringLiteral("RIZe4 2020.12.2 build 212 - SVN revision: 3332 - %1").arg(mcIni));
    QVERIFY(cWindow.statusBar());
    QCOMPARE(cWindow.centralWidget(), cWindow.tabWidget());
    QVERIFY(!cWindow.internalMode());
    QVERIFY(!tcPlatformData::instance()->isExpertMode());
    {
        tcMainWindow cInternal(true);
        QVERIFY(cInternal.internalMode());
        QVERIFY(tcPlatformData::instance()->isExpertMode());
    }
    cWindow.show();
    QVERIFY(QTest::qWaitForWindowExposed(&cWindow));
}

void tst_mainWindow::initShowsLogFolder()
{
    tcMainWindow cWindow(false);
    QSignalSpy cSpy(&cWindow, &tcMainWindow::splashMessage);
    qApp->setProperty("logFile", QString());
    cWindow.init();
    for (const QList<QVariant> &cArgs : cSpy)
        QVERIFY(!cArgs.at(0).toString().startsWith("Application Log in:"));

    cSpy.clear();
    qApp->setProperty("logFile", "/var/tmp/logs");
    // The devices' messages follow in the status bar; the log folder's comes first.
    QSignalSpy cShown(cWindow.statusBar(), &QStatusBar::messageChanged);
    cWindow.init();
    QVERIFY(!cSpy.isEmpty());
    QCOMPARE(cSpy.first().at(0).toString(), QStringLiteral("Application Log in:/var/tmp/logs"));
    QCOMPARE(cSpy.first().at(1).toInt(), int(Qt::AlignLeft));
    QCOMPARE(cSpy.first().at(2).value<QColor>(), QColor(Qt::black));
    QVERIFY(!cShown.isEmpty());
    QCOMPARE(cShown.first().at(0).toString(), QStringLiteral("Application Log in:/var/tmp/logs"));
    qApp->setProperty("logFile", QVariant());
}

void tst_mainWindow::logFileOpened()
{
    tcMainWindow cWindow(false);
    QVERIFY(cWindow.logFileName().isEmpty());
    cWindow.slot_logFileOpened("/logs/rize4_2026-01-01-00-00-00.txt");
    QCOMPARE(cWindow.logFileName(), QStringLiteral("/logs/rize4_2026-01-01-00-00-00.txt"));
    QCOMPARE(cWindow.statusBar()->currentMessage(),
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
    QString cFolder;
    int nInterval = 0;
    tcMainWindow::parseCameraPlayback(text, cFolder, nInterval);
    QCOMPARE(cFolder, folder);
    QCOMPARE(nInterval, interval);
}

void tst_mainWindow::cameraPlaybackDirMissing()
{
    tcMainWindow cWindow(true);
    const QString cMissing = mcDir.filePath("no-such-folder");
    cWindow.setCameraPlaybackDir(cMissing + ":200");
    QCOMPARE(cWindow.statusBar()->currentMessage(),
             QStringLiteral("Directory %1 does not exist. Cannot set camera playback dir").arg(cMissing));
}

void tst_mainWindow::aboutText()
{
    tcMainWindow cWindow(false);
    const QString cText = cWindow.aboutText();
    QVERIFY(cText.contains("2020.12.2 build 212 - SVN revision: 3332"));
    QVERIFY(cText.contains(QStringLiteral("Qt %1").arg(qVersion())));
    QVERIFY(cText.contains("OpenCV "));
    QVERIFY(cText.contains("Qwt "));
    QVERIFY(cText.contains("Last calibration: 04-Mar-2026"));
}

void tst_mainWindow::destructorSavesConfigVersion()
{
    tcSettings::getSettings()->remove("configVersion");
    {
        tcMainWindow cWindow(false);
    }
    QCOMPARE(tcSettings::getSettings()->value("configVersion").toString(), QStringLiteral("2020.12.2"));
    QSettings cFile(mcIni, QSettings::IniFormat);
    QCOMPARE(cFile.value("configVersion").toString(), QStringLiteral("2020.12.2"));
}

void tst_mainWindow::cleanupTestCase()
{
    tcFakeGroupDatabase::uninstall();
}

QTEST_MAIN(tst_mainWindow)
#include "tst_mainWindow.moc"
