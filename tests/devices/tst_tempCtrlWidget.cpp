// The temperature-controller settings page, on a disconnected device and live against the simulated
// controller on a pseudo-terminal.
#include "core/tcEventLog.h"
#include "core/tcSettings.h"
#include "devices/tcTempCtrlInterface.h"
#include "devices/tcTempCtrlWidget.h"
#include "sim/lib/tcSimInstrument.h"
#include "sim/lib/tcSimTempCtrl.h"
#include "tcQueuedSpy.h"
#include "tcSimThread.h"

#include "tnPageTest.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

#include <functional>

using tnPageTest::child;
using tnPageTest::store;
using tnPageTest::stored;

class tst_tempCtrlWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void loadShowsStoredValuesAndKeepsThem();
    void operatorPageIsReadOnly();
    void setPointOnlyForCuvetteAndLensHolder_data();
    void setPointOnlyForCuvetteAndLensHolder();
    void liveOnSimulatedController();
    void silentControllerNeverHoldsThePage();

private:
    // Connects a lens-holder device to the simulated controller (started here) with these reply and poll times.
    void connectToSim(tcTempCtrlInterface &arDevice, int anReplyMs);
    // Runs afAnswer on the next modal dialog, from inside its loop, whenever it opens.
    void onNextModal(std::function<void(QDialog *)> afAnswer);
    QStringList auditLines()
    {
        QFile cFile(mcDir.filePath(QStringLiteral("audit.log")));
        // Event 1 of the first audit file may land here late; the page's events are what counts.
        return cFile.open(QIODevice::ReadOnly)
                   ? QString::fromUtf8(cFile.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts).filter(QStringLiteral(",18,"))
                   : QStringList();
    }
    QList<QPair<int, qint32>> simWrites();

    QTemporaryDir mcDir;
    std::unique_ptr<tcSimThread> mpSim;
};

void tst_tempCtrlWidget::initTestCase()
{
    qRegisterMetaType<tcIndicator::teStatus>("tcIndicator::teStatus");
    QVERIFY(mcDir.isValid());
    tcSettings::setApplicationSettingsPath(mcDir.filePath(QStringLiteral("qel.ini")));
}

void tst_tempCtrlWidget::init()
{
    QFile::remove(mcDir.filePath(QStringLiteral("qel.ini")));
    const QString cAudit = mcDir.filePath(QStringLiteral("audit.log"));
    QFile::remove(cAudit);
    QFile cFile(cAudit);
    QVERIFY(cFile.open(QIODevice::WriteOnly));
    cFile.close();
    tcEventLog::instance()->setFileName(cAudit);
    mpSim.reset(new tcSimThread);
}

void tst_tempCtrlWidget::cleanup()
{
    mpSim.reset();
}

QList<QPair<int, qint32>> tst_tempCtrlWidget::simWrites()
{
    return mpSim->call([this] {
        return static_cast<tcSimTempCtrl *>(mpSim->instrument()->endpoint(QStringLiteral("tempctrl")))->writes();
    });
}

void tst_tempCtrlWidget::loadShowsStoredValuesAndKeepsThem()
{
    store(QStringLiteral("TempCtrlWetCell/Model"), QStringLiteral("5R6-912"));
    store(QStringLiteral("TempCtrlWetCell/port"), QStringLiteral("ttyGONE3"));
    store(QStringLiteral("TempCtrlWetCell/enabled"), false);
    store(QStringLiteral("TempCtrlWetCell/NormalStatus"), QStringLiteral("0x2a"));
    store(QStringLiteral("TempCtrlWetCell/OutputEnabled"), true);
    store(QStringLiteral("TempCtrlWetCell/SetTemp"), 31.5);
    store(QStringLiteral("TempCtrlWetCell/PID-P"), 4.25);
    store(QStringLiteral("TempCtrlWetCell/SwitchVoltage"), 12.0);
    tcTempCtrlInterface cDevice(tnSystem::eTempCtrlLensHolder);
    {
        tcTempCtrlWidget cPage(&cDevice, true);
        cPage.show();
        QCOMPARE(child<QGroupBox>(cPage, "groupBox_main")->title(), QStringLiteral("Lens Holder Temp Controller Settings"));
        QCOMPARE(child<QComboBox>(cPage, "comboBox_model")->currentText(), QStringLiteral("5R6-912"));
        // The port is not on this machine: still shown as the current choice.
        QCOMPARE(child<QComboBox>(cPage, "comboBox_port")->currentText(),
                 child<QComboBox>(cPage, "comboBox_port")->currentData().toString() + QStringLiteral(" (not listed)"));
        QVERIFY(!child<QGroupBox>(cPage, "groupBox_main")->isChecked());
        QCOMPARE(child<QLineEdit>(cPage, "lineEdit_normStatus")->text(), QStringLiteral("0x2a"));
        QVERIFY(child<QCheckBox>(cPage, "checkBox_outputEnable")->isChecked());
        QCOMPARE(child<QDoubleSpinBox>(cPage, "doubleSpinBox_setTemp")->value(), 31.5);
        QVERIFY(child<QLineEdit>(cPage, "lineEdit_ctrlInitFile")->text().endsWith(QStringLiteral("/TempCtrlWetCell.ini")));
        QCOMPARE(child<QLineEdit>(cPage, "lineEdit_currStatus")->text(), QStringLiteral("<not connected>"));
        QVERIFY(!child<QGroupBox>(cPage, "groupBox_settings")->isEnabled());
        QVERIFY(!cPage.mbChanged);

        auto *pMain = child<QGroupBox>(cPage, "groupBox_main");
        pMain->setChecked(true); // the operator ticks the box: an edit, then the dialog saves
        emit pMain->clicked(true);
        QVERIFY(cPage.mbChanged);
        cPage.writeSettings();
    }
    QCOMPARE(stored(QStringLiteral("TempCtrlWetCell/port")).toString(), QStringLiteral("ttyGONE3"));
    QCOMPARE(stored(QStringLiteral("TempCtrlWetCell/enabled")).toBool(), true);
    QCOMPARE(stored(QStringLiteral("TempCtrlWetCell/NormalStatus")).toString(), QStringLiteral("0x2a"));
    // Values the offline controller never gave are not overwritten with zeros.
    QCOMPARE(stored(QStringLiteral("TempCtrlWetCell/PID-P")).toDouble(), 4.25);
    QCOMPARE(stored(QStringLiteral("TempCtrlWetCell/SwitchVoltage")).toDouble(), 12.0);
    QVERIFY(!stored(QStringLiteral("TempCtrlWetCell/PID-I")).isValid());
    // The set point did not change: not rewritten, not audited.
    QCOMPARE(stored(QStringLiteral("TempCtrlWetCell/SetTemp")).toDouble(), 31.5);
    QVERIFY(auditLines().isEmpty());
}

void tst_tempCtrlWidget::operatorPageIsReadOnly()
{
    tcTempCtrlInterface cDevice(tnSystem::eTempCtrlLensHolder);
    cDevice.setModel(QStringLiteral("5R6-912")); // as the main window sets it without a stored "Model"
    tcTempCtrlWidget cPage(&cDevice, false);
    cPage.show();
    QCOMPARE(child<QComboBox>(cPage, "comboBox_model")->currentText(), QStringLiteral("5R6-912"));
    QVERIFY(!child<QPushButton>(cPage, "pushButton_showSettings")->isVisible());
    QVERIFY(!child<QLineEdit>(cPage, "lineEdit_ctrlInitFile")->isVisible());
    QVERIFY(!child<QGroupBox>(cPage, "groupBox_main")->isEnabled());
    QVERIFY(!child<QGroupBox>(cPage, "groupBoxRegisters")->isEnabled());
    // Refused in code as well: nothing is read, written or dumped.
    child<QLineEdit>(cPage, "lineEditRegAddr")->setText(QStringLiteral("40"));
    child<QLineEdit>(cPage, "lineEditRegVal")->setText(QStringLiteral("untouched"));
    cPage.slot_readRegister();
    cPage.slot_writeRegister();
    QCOMPARE(child<QLineEdit>(cPage, "lineEditRegVal")->text(), QStringLiteral("untouched"));
    cPage.slot_pushButton_showSettings();
    QVERIFY(cPage.dumpFileName().isEmpty());
}

void tst_tempCtrlWidget::setPointOnlyForCuvetteAndLensHolder_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("group");
    QTest::addColumn<bool>("written");
    QTest::newRow("cuvette") << int(tnSystem::eTempCtrlCuvette) << "TempCtrlCuvette" << true;
    QTest::newRow("vial") << int(tnSystem::eTempCtrlVial) << "TempCtrlVial" << false;
    QTest::newRow("lens holder") << int(tnSystem::eTempCtrlLensHolder) << "TempCtrlWetCell" << true;
}

void tst_tempCtrlWidget::setPointOnlyForCuvetteAndLensHolder()
{
    QFETCH(int, kind);
    QFETCH(QString, group);
    QFETCH(bool, written);
    store(group + QStringLiteral("/SetTemp"), 25.0);
    tcTempCtrlInterface cDevice{tnSystem::teTempCtrlType(kind)};
    tcTempCtrlWidget cPage(&cDevice, true);
    child<QDoubleSpinBox>(cPage, "doubleSpinBox_setTemp")->setValue(25.5);
    QVERIFY(cPage.mbChanged);
    cPage.writeSettings();
    QCOMPARE(stored(group + QStringLiteral("/SetTemp")).toDouble(), written ? 25.5 : 25.0);
    const QStringList cLines = auditLines();
    QCOMPARE(cLines.size(), written ? 1 : 0);
    if (written)
        QVERIFY2(cLines.first().endsWith(QStringLiteral(",18,Lens holder temp changed - Set point Changed from 25 to 25.5")),
                 qPrintable(cLines.first()));
}

void tst_tempCtrlWidget::connectToSim(tcTempCtrlInterface &arDevice, int anReplyMs)
{
    QString cError;
    QVERIFY2(mpSim->startInstrument({QStringLiteral("tempctrl")}, cError), qPrintable(cError));
    store(QStringLiteral("TempCtrlWetCell/enabled"), true);
    store(QStringLiteral("TempCtrlWetCell/SetTemp"), 25.0);
    arDevice.setTimings(anReplyMs, 1000, 50, 100000); // no poll between the page's exchanges
    tcQueuedSpy cConnected(&arDevice, &tcTempCtrlInterface::connected);
    QVERIFY(arDevice.Connect(mpSim->portName(QStringLiteral("tempctrl"))));
    QTRY_VERIFY_WITH_TIMEOUT(!cConnected.isEmpty() && cConnected.last().at(0).toBool(), 20000);
}

void tst_tempCtrlWidget::onNextModal(std::function<void(QDialog *)> afAnswer)
{
    auto *pWatch = new QTimer(this);
    connect(pWatch, &QTimer::timeout, this, [pWatch, afAnswer] {
        if (auto *pDialog = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
            pWatch->stop();
            pWatch->deleteLater();
            afAnswer(pDialog);
        }
    });
    pWatch->start(10);
}

void tst_tempCtrlWidget::liveOnSimulatedController()
{
    tcTempCtrlInterface cDevice(tnSystem::eTempCtrlLensHolder);
    connectToSim(cDevice, 2000);
    if (QTest::currentTestFailed())
        return;

    QString cDumpPath;
    {
        tcTempCtrlWidget cPage(&cDevice, true);
        cPage.show();
        QVERIFY(child<QGroupBox>(cPage, "groupBox_settings")->isEnabled());
        QCOMPARE(child<QLineEdit>(cPage, "lineEdit_currStatus")->text(), QStringLiteral("0x00"));
        QVERIFY(!child<QLineEdit>(cPage, "lineEdit_currTemp")->text().isEmpty());
        QVERIFY(child<QLineEdit>(cPage, "lineEdit_currOutput")->text().endsWith(QLatin1Char('%')));
        // The controller's values arrive after construction and change nothing.
        QTRY_VERIFY(!child<QDoubleSpinBox>(cPage, "doubleSpinBox_voltage")->text().isEmpty());
        QVERIFY(!child<QDoubleSpinBox>(cPage, "doubleSpinBox_P")->text().isEmpty());
        QVERIFY(!cPage.mbChanged);

        // Registers by code: read "40" is the set point in hundredths.
        child<QLineEdit>(cPage, "lineEditRegAddr")->setText(QStringLiteral("40"));
        child<QPushButton>(cPage, "pushButtonRegRead")->click();
        QTRY_COMPARE(child<QLineEdit>(cPage, "lineEditRegVal")->text(), QStringLiteral("2500"));
        // A typo is refused rather than written as 0.
        mpSim->call([this] {
            static_cast<tcSimTempCtrl *>(mpSim->instrument()->endpoint(QStringLiteral("tempctrl")))->clearWrites();
        });
        child<QLineEdit>(cPage, "lineEditRegAddr")->setText(QStringLiteral("10"));
        child<QLineEdit>(cPage, "lineEditRegVal")->setText(QStringLiteral("25o0"));
        child<QPushButton>(cPage, "pushButtonRegWrite")->click();
        QCOMPARE(child<QLineEdit>(cPage, "lineEditRegVal")->text(), QStringLiteral("ERROR"));
        QVERIFY(simWrites().isEmpty());

        // A register written by code is confirmed by its echo.
        child<QLineEdit>(cPage, "lineEditRegVal")->setText(QStringLiteral("350"));
        child<QPushButton>(cPage, "pushButtonRegWrite")->click();
        QTRY_VERIFY(child<QPushButton>(cPage, "pushButtonRegWrite")->isEnabled());
        QCOMPARE(child<QLineEdit>(cPage, "lineEditRegVal")->text(), QStringLiteral("350"));
        QCOMPARE(simWrites(), (QList<QPair<int, qint32>>{{0x10, 350}}));
        mpSim->call([this] {
            static_cast<tcSimTempCtrl *>(mpSim->instrument()->endpoint(QStringLiteral("tempctrl")))->clearWrites();
        });

        // A new set point goes to the controller at once and is audited on save.
        child<QDoubleSpinBox>(cPage, "doubleSpinBox_setTemp")->setValue(25.5);
        QTRY_COMPARE(simWrites(), (QList<QPair<int, qint32>>{{0x10, 2550}}));
        QVERIFY(cPage.mbChanged);
        child<QLineEdit>(cPage, "lineEditRegAddr")->setText(QStringLiteral("40"));
        child<QPushButton>(cPage, "pushButtonRegRead")->click();
        QTRY_COMPARE(child<QLineEdit>(cPage, "lineEditRegVal")->text(), QStringLiteral("2550"));

        // The register dump goes to a private file and is shown in the viewer once it is read.
        QString cViewerText;
        onNextModal([&cViewerText](QDialog *apViewer) {
            cViewerText = apViewer->findChild<QTextEdit *>()->toPlainText();
            apViewer->reject();
        });
        child<QPushButton>(cPage, "pushButton_showSettings")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!cViewerText.isEmpty(), 20000);
        cDumpPath = cPage.dumpFileName();
        QVERIFY(!cDumpPath.isEmpty());
        QVERIFY(QFile::exists(cDumpPath));
        QCOMPARE(QFileInfo(cDumpPath).absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
        QVERIFY(QFileInfo(cDumpPath).fileName().startsWith(QStringLiteral("qel.")));
        QVERIFY(QFile::permissions(cDumpPath) & QFileDevice::ReadOwner);
        QCOMPARE(QFile::permissions(cDumpPath) & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup |
                                                  QFileDevice::WriteOther),
                 QFileDevice::Permissions());
        QVERIFY2(cViewerText.contains(QStringLiteral("InitializationSettings")), qPrintable(cViewerText.left(200)));
        QVERIFY(cViewerText.contains(QStringLiteral("2550")));

        // After an unanswered read the box shows the partial mark; every click still means on or off
        // (a click must never land on the partial state and switch the output off).
        QCheckBox *pOutput = child<QCheckBox>(cPage, "checkBox_outputEnable");
        pOutput->setCheckState(Qt::PartiallyChecked);
        for (const bool bOn : {true, false, true, false}) {
            pOutput->click();
            QCOMPARE(pOutput->checkState(), bOn ? Qt::Checked : Qt::Unchecked);
            QTRY_COMPARE(mpSim->call([this] {
                return static_cast<tcSimTempCtrl *>(mpSim->instrument()->endpoint(QStringLiteral("tempctrl")))->reg(0x1d);
            }), bOn ? 1 : 0);
        }

        cPage.writeSettings();
    }
    QVERIFY(!QFile::exists(cDumpPath)); // removed with the page
    // A page closed while its dump is still read leaves no file behind either, once the dump is done.
    {
        tcTempCtrlWidget cPage(&cDevice, true);
        child<QPushButton>(cPage, "pushButton_showSettings")->click();
        cDumpPath = cPage.dumpFileName();
        QVERIFY(!cDumpPath.isEmpty());
    }
    bool bDrained = false;
    cDevice.request(this, [] { return true; }, [&bDrained](bool) { bDrained = true; });
    QTRY_VERIFY_WITH_TIMEOUT(bDrained, 20000);
    QVERIFY(!QFile::exists(cDumpPath));
    QCOMPARE(stored(QStringLiteral("TempCtrlWetCell/SetTemp")).toDouble(), 25.5);
    QVERIFY(stored(QStringLiteral("TempCtrlWetCell/PID-P")).isValid()); // read from the controller
    const QStringList cLines = auditLines();
    QCOMPARE(cLines.size(), 1);
    QVERIFY2(cLines.first().endsWith(QStringLiteral(",18,Lens holder temp changed - Set point Changed from 25 to 25.5")),
             qPrintable(cLines.first()));
    cDevice.disconnectDevice(true);
}

void tst_tempCtrlWidget::silentControllerNeverHoldsThePage()
{
    tcTempCtrlInterface cDevice(tnSystem::eTempCtrlLensHolder);
    // A reply time longer than any test: while the controller is silent, the read stays under way.
    connectToSim(cDevice, 30000);
    if (QTest::currentTestFailed())
        return;
    tcTempCtrlWidget cPage(&cDevice, true);
    cPage.show();
    QTRY_VERIFY(!child<QDoubleSpinBox>(cPage, "doubleSpinBox_voltage")->text().isEmpty());
    QLineEdit *pValue = child<QLineEdit>(cPage, "lineEditRegVal");
    QPushButton *pRead = child<QPushButton>(cPage, "pushButtonRegRead");
    QVERIFY(mpSim->setFault(QStringLiteral("tempctrl"), tcSimEndpoint::teFault::Silence));

    child<QLineEdit>(cPage, "lineEditRegAddr")->setText(QStringLiteral("40"));
    pValue->setText(QStringLiteral("7"));
    pRead->click();
    // The click came back without an answer: the field is emptied, the buttons wait for the answer.
    QCOMPARE(pValue->text(), QString());
    QVERIFY(!pRead->isEnabled());
    QVERIFY(!child<QPushButton>(cPage, "pushButtonRegWrite")->isEnabled());
    // The event loop goes on while the controller stays silent: events posted now are served and the
    // page still waits.
    bool bProbe = false;
    QTimer::singleShot(0, this, [&bProbe] { bProbe = true; });
    QTRY_VERIFY(bProbe);
    QCOMPARE(pValue->text(), QString());
    QVERIFY(!pRead->isEnabled());
    // The unanswered read ends (here by a disconnection, which cuts its wait short) and shows a failure,
    // never a value.
    cDevice.disconnectDevice(true);
    QTRY_COMPARE(pValue->text(), QStringLiteral("ERROR"));
    QVERIFY(pRead->isEnabled());

    // Reconnected with a short reply time: a read and a write that go unanswered both show the failure.
    QVERIFY(mpSim->setFault(QStringLiteral("tempctrl"), tcSimEndpoint::teFault::None));
    cDevice.setTimings(300, 1000, 50, 100000);
    tcQueuedSpy cConnected(&cDevice, &tcTempCtrlInterface::connected);
    QVERIFY(cDevice.Connect(mpSim->portName(QStringLiteral("tempctrl"))));
    QTRY_VERIFY_WITH_TIMEOUT(!cConnected.isEmpty() && cConnected.last().at(0).toBool(), 20000);
    QTRY_VERIFY(pRead->isEnabled() && !child<QDoubleSpinBox>(cPage, "doubleSpinBox_voltage")->text().isEmpty());
    QVERIFY(mpSim->setFault(QStringLiteral("tempctrl"), tcSimEndpoint::teFault::Silence));
    pRead->click();
    QTRY_COMPARE(pValue->text(), QStringLiteral("ERROR"));
    child<QLineEdit>(cPage, "lineEditRegAddr")->setText(QStringLiteral("10"));
    pValue->setText(QStringLiteral("2500"));
    child<QPushButton>(cPage, "pushButtonRegWrite")->click();
    QCOMPARE(pValue->text(), QStringLiteral("2500"));
    QTRY_COMPARE(pValue->text(), QStringLiteral("ERROR"));
    // A set point typed meanwhile is queued, not waited for.
    child<QDoubleSpinBox>(cPage, "doubleSpinBox_setTemp")->setValue(26.0);
    QVERIFY(cPage.mbChanged);
    cDevice.disconnectDevice(true);
}

void tst_tempCtrlWidget::cleanupTestCase()
{
    // A line edit's clear button fades in with an unparented animation that frees itself when it
    // ends; let the last ones end before the process does.
    QTest::qWait(500);
}

QTEST_MAIN(tst_tempCtrlWidget)
#include "tst_tempCtrlWidget.moc"
