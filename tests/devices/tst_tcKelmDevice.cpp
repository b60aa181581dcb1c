// The device base: status routing, indicator attachment, socket state names and the program launcher.
#include "core/tcSettings.h"
#include "core/tnMessageBoxes.h"
#include "devices/tcKelmDevice.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include "tnBoxAnswerer.h"

namespace
{
// Exercises the device base class through a minimal subclass whose widget factories return null.
// Status reports are followed from reportStatus() through the signals to an attached indicator,
// within one thread and from a worker. The launcher tests run small shell scripts that leave a
// marker file, so a start is proved by that file and not by the return value alone. Settings live
// in a temporary file that init() clears before each test, and message boxes are collected in
// mcWarnings so that a test can require that none appeared.
class tcTestDevice : public tcKelmDevice
{
public:
    explicit tcTestDevice(QObject *apParent = nullptr) : tcKelmDevice("TestDevice", apParent)
    {
        // Names the settings group in which the launcher finds and stores its configApp key; the
        // launch tests read and write that key under this same group.
        mcSettingsGroup = QStringLiteral("LightingGardasoft");
    }
    QWidget *createControlsWidget(QWidget *) override { return nullptr; }
    tcSettingsWidget *createSettingsWidget(bool, QWidget *) override { return nullptr; }
    QString deviceInfo() override { return QStringLiteral("Test device<br>"); }
};

// Answers the next file dialog with a path, or cancels it with an empty path.
void answerFileDialog(const QString &arPath)
{
    // Call this before the launch. The launch blocks in the modal dialog, and the timer fires from
    // the event loop that runs meanwhile.
    QTimer::singleShot(0, [arPath] {
        // If no dialog appears within the time, the macro records a failure and leaves the lambda,
        // so the null pointer is not used below.
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<QFileDialog *>(QApplication::activeModalWidget()), 10000);
        auto *pDialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (arPath.isEmpty()) {
            pDialog->reject();
            return;
        }
        pDialog->selectFile(arPath);
        // accept() is protected in QFileDialog but public in QDialog. As it is virtual, the call
        // through the base class still runs the file dialog's own version.
        static_cast<QDialog *>(pDialog)->accept();
    });
}
} // namespace

class tst_tcKelmDevice : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void defaults();
    void reportStatusSignalOrder_data();
    void reportStatusSignalOrder();
    void reportStatusFromWorkerThread();
    void attachIndicator();
    void socketStateName_data();
    void socketStateName();
    void launchFindsProgramOnPath();
    void launchAsksWhenStoredProgramIsGone();
    void launchCancelledWarns();
    void launchFailureWarns();

private:
    QString writeScript(const QString &arName, const QString &arMarker);

    QTemporaryDir mcDir;
    QStringList mcWarnings;
};

void tst_tcKelmDevice::initTestCase()
{
    QVERIFY(mcDir.isValid());
    tcSettings::setApplicationSettingsPath(mcDir.filePath("qel.ini"));
    tnTest::collectMessageBoxes(mcWarnings);
}

void tst_tcKelmDevice::init()
{
    mcWarnings.clear();
    // Removes the configApp value that an earlier launch test stored, so the next one starts from
    // the default program name.
    tcSettings::getSettings()->clear();
}

void tst_tcKelmDevice::cleanupTestCase()
{
    // Takes off the handler installed in initTestCase() before this object, which holds the list
    // of collected texts, goes away.
    tnTest::setMessageBoxAnswerer(nullptr);
}

QString tst_tcKelmDevice::writeScript(const QString &arName, const QString &arMarker)
{
    const QString cPath = mcDir.filePath(arName);
    QFile cFile(cPath);
    // The empty path returned on failure would be read by answerFileDialog() as a cancel, so the
    // launch test fails instead of running an old script.
    if (!cFile.open(QIODevice::WriteOnly))
        return QString();
    // The single quotes keep a marker path with spaces in one piece for the shell.
    cFile.write(QString("#!/bin/sh\necho started > '%1'\n").arg(arMarker).toLocal8Bit());
    // Closed before it is used, so the text is completely on disk and the file is no longer open
    // for writing when the system runs it.
    cFile.close();
    cFile.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return cPath;
}

void tst_tcKelmDevice::defaults()
{
    tcTestDevice cDevice;
    QVERIFY(!cDevice.isEnabled());
    QCOMPARE(cDevice.getPeriodicStatus(), tcIndicator::Offline);
    QCOMPARE(cDevice.deviceName(), QString());
    QCOMPARE(cDevice.deviceAction(), nullptr);
    QCOMPARE(cDevice.debugName(), QString("TestDevice"));
    cDevice.setEnabled(true);
    QVERIFY(cDevice.isEnabled());
}

void tst_tcKelmDevice::reportStatusSignalOrder_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("signals_");
    QTest::newRow("Disabled") << 0 << QStringList{"status 0"};
    QTest::newRow("Initializing") << 1 << QStringList{"status 1"};
    QTest::newRow("Connected") << 2 << QStringList{"status 2"};
    QTest::newRow("Offline") << 3 << QStringList{"status 3"};
    // Warning and Error raise two signals, with error ahead of status. The other four states raise
    // status alone.
    QTest::newRow("Warning") << 4 << QStringList{"error", "status 4"};
    QTest::newRow("Error") << 5 << QStringList{"error", "status 5"};
    // 6 lies past the last indicator status, 5. It gives a debug signal and no status, so the
    // indicator does not hear of it.
    QTest::newRow("debug only") << 6 << QStringList{"debug"};
}

void tst_tcKelmDevice::reportStatusSignalOrder()
{
    QFETCH(int, status);
    QFETCH(QStringList, signals_);
    tcTestDevice cDevice;
    QStringList cSeen;
    // The three handlers append to one list, which records the order across different signals;
    // separate spies would give counts but not the order between them.
    connect(&cDevice, &tcKelmDevice::status, this, [&](tcIndicator::teStatus aeStatus, const QString &arMsg) {
        QCOMPARE(arMsg, QString("message"));
        cSeen << QString("status %1").arg(int(aeStatus));
    });
    connect(&cDevice, &tcKelmDevice::error, this, [&](const QString &arMsg) {
        QCOMPARE(arMsg, QString("message"));
        cSeen << "error";
    });
    connect(&cDevice, &tcKelmDevice::debug, this, [&](const QString &arMsg) {
        QCOMPARE(arMsg, QString("message"));
        cSeen << "debug";
    });
    // Sender and receiver are in the same thread, so the handlers have run when the call returns
    // and the list can be compared at once.
    cDevice.reportStatus("message", tcIndicator::teStatus(status));
    QCOMPARE(cSeen, signals_);
}

void tst_tcKelmDevice::reportStatusFromWorkerThread()
{
    tcTestDevice cDevice;
    tcIndicator cIndicator(QString(), "Stage", QSize());
    cDevice.setEnabled(true);
    cDevice.attachIndicator(&cIndicator);
    QSignalSpy cErrors(&cDevice, &tcKelmDevice::error);
    // The indicator belongs to the main thread, so a report from the worker has to be queued to it
    // and must not touch the widget directly.
    QThread *pThread = QThread::create([&cDevice] { cDevice.reportStatus("Limit switch", tcIndicator::Error); });
    pThread->start();
    QVERIFY(pThread->wait(10000));
    delete pThread;
    // The queued status is delivered while this line polls; reading it right after wait() would be
    // too early.
    QTRY_COMPARE_WITH_TIMEOUT(cIndicator.status(), tcIndicator::Error, 10000);
    QCOMPARE(cIndicator.toolTip(), QString("Limit switch"));
    QVERIFY(cIndicator.hasError());
    QCOMPARE(cErrors.count(), 1);
}

void tst_tcKelmDevice::attachIndicator()
{
    tcTestDevice cDevice;
    tcIndicator cIndicator(QString(), "Gauge", QSize());
    QVERIFY(cIndicator.isDeviceEnabled());
    cDevice.attachIndicator(&cIndicator); // never enabled: the indicator is greyed
    QVERIFY(!cIndicator.isDeviceEnabled());
    // A status other than Disabled makes the indicator show as enabled, although setEnabled() was
    // never called on the device.
    cDevice.reportStatus("Connecting", tcIndicator::Initializing);
    QCOMPARE(cIndicator.status(), tcIndicator::Initializing);
    QVERIFY(cIndicator.isDeviceEnabled());
    cDevice.reportStatus("only for the log", tcKelmDevice::ceDebugOnly);
    // The debug report leaves both the status and the tooltip of the earlier report in place.
    QCOMPARE(cIndicator.status(), tcIndicator::Initializing);
    QCOMPARE(cIndicator.toolTip(), QString("Connecting"));
}

void tst_tcKelmDevice::socketStateName_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0 << "Not Connected";
    QTest::newRow("1") << 1 << "Performing a host name lookup";
    QTest::newRow("2") << 2 << "Establishing a connection";
    QTest::newRow("3") << 3 << "Connected";
    QTest::newRow("4") << 4 << "bound to address/port";
    QTest::newRow("5") << 5 << "Listening for connection(s)";
    QTest::newRow("6") << 6 << "About to close...";
    // 0 to 6 are the socket states Qt defines. 7 is past them and must give a text with the
    // number.
    QTest::newRow("7") << 7 << "Unknown State 7";
}

void tst_tcKelmDevice::socketStateName()
{
    QFETCH(int, state);
    QFETCH(QString, text);
    QCOMPARE(tcKelmDevice::socketStateName(QAbstractSocket::SocketState(state)), text);
}

void tst_tcKelmDevice::launchFindsProgramOnPath()
{
    // The default, a bare name, is searched on PATH; nothing is asked and nothing is stored.
    const QString cMarker = mcDir.filePath("path-started");
    writeScript("GardasoftMaint.exe", cMarker);
    // The temporary directory goes in front, so the script there wins over a program of the same
    // name elsewhere. The change lasts for the rest of the process, later tests included.
    qputenv("PATH", (mcDir.path() + ":" + qEnvironmentVariable("PATH")).toLocal8Bit());
    tcTestDevice cDevice;
    QString cError;
    QVERIFY(cDevice.launchConfigApp("Maintenance Application", cError));
    QVERIFY(cError.isEmpty());
    // The script runs as its own process, so the marker may appear after the launch has returned.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(cMarker), 10000);
    QVERIFY(mcWarnings.isEmpty());
    QVERIFY(!tcSettings::getSettings()->contains("LightingGardasoft/configApp"));
}

void tst_tcKelmDevice::launchAsksWhenStoredProgramIsGone()
{
    // The path is inside the temporary directory, but nothing creates it there, so the launcher
    // has to ask for another program.
    tcSettings::getSettings()->setValue("LightingGardasoft/configApp", mcDir.filePath("gone/GardasoftMaint"));
    const QString cMarker = mcDir.filePath("chosen-started");
    const QString cChosen = writeScript("chosen-maint", cMarker);
    answerFileDialog(cChosen);
    tcTestDevice cDevice;
    QString cError;
    QVERIFY(cDevice.launchConfigApp("Gardasoft Maintanence Application", cError));
    QVERIFY(cError.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(cMarker), 10000);
    // The chosen path replaces the stale one, so the next launch need not ask again.
    QCOMPARE(tcSettings::getSettings()->value("LightingGardasoft/configApp").toString(), cChosen);
    QVERIFY(mcWarnings.isEmpty());
}

void tst_tcKelmDevice::launchCancelledWarns()
{
    // A file that is not executable cannot be used; the operator cancels the dialog.
    const QString cPlain = mcDir.filePath("notes.txt");
    QFile cFile(cPlain);
    QVERIFY(cFile.open(QIODevice::WriteOnly));
    cFile.close();
    tcSettings::getSettings()->setValue("LightingGardasoft/configApp", cPlain);
    answerFileDialog(QString());
    tcTestDevice cDevice;
    QString cError;
    QVERIFY(!cDevice.launchConfigApp("Gardasoft Maintanence Application", cError));
    QVERIFY(mcWarnings.isEmpty()); // the screen shows it
    QCOMPARE(cError, QStringLiteral("There was an error trying to start the Gardasoft Maintanence Application.\n"));
    // Cancelling leaves the stored path as it was, even though it cannot be started.
    QCOMPARE(tcSettings::getSettings()->value("LightingGardasoft/configApp").toString(), cPlain);
}

void tst_tcKelmDevice::launchFailureWarns()
{
    // Executable, but the system cannot run it (its interpreter is missing): a warning with the reason, false.
    const QString cBroken = mcDir.filePath("broken-maint");
    QFile cFile(cBroken);
    QVERIFY(cFile.open(QIODevice::WriteOnly));
    cFile.write("#!/nonexistent/interpreter\n");
    cFile.close();
    // With the execute permission set, the launcher accepts the file without asking, so no dialog
    // answer is prepared here. The start itself then fails.
    QVERIFY(cFile.setPermissions(cFile.permissions() | QFileDevice::ExeOwner));
    tcSettings::getSettings()->setValue("LightingGardasoft/configApp", cBroken);
    tcTestDevice cDevice;
    QString cError;
    QVERIFY(!cDevice.launchConfigApp("Gardasoft Maintanence Application", cError));
    QVERIFY(mcWarnings.isEmpty()); // the screen shows it
    const QString cPrefix = QStringLiteral("Unable to start Gardasoft Maintanence Application.\n%1:").arg(cBroken);
    // The reason after the colon comes from the system and may differ between machines, so the
    // test requires just that some text follows the prefix.
    QVERIFY2(cError.startsWith(cPrefix) && cError.size() > cPrefix.size(), qPrintable(cError));
}

QTEST_MAIN(tst_tcKelmDevice)
#include "tst_tcKelmDevice.moc"
