// The plain dialogs that host the device pages: OK applies a changed page (backup, write, announce),
// an unchanged page or Cancel writes nothing; the stage console needs expert mode.
#include "core/tcPlatformData.h"
#include "core/tcSettings.h"
#include "core/tnMessageBoxes.h"
#include "devices/tcLightingWidget.h"
#include "devices/tcTempCtrlInterface.h"
#include "devices/tcTempCtrlWidget.h"
#include "mainwindow/tcDevicePageDialogs.h"
#include "stage/tcXYCtrlInterface.h"
#include "stage/tcXYCtrlWidget.h"
#include "stage/tcXYDebug.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QMenuBar>
#include <QDir>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include "tnBoxAnswerer.h"

class tst_devicePageDialogs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void stagePageApplies();
    void unchangedOrCancelledWritesNothing_data();
    void unchangedOrCancelledWritesNothing();
    void tempCtrlPageAnnouncesItsKind();
    void consoleOnlyInExpertMode();
    void menuAndConsoleActionOutsideExpertMode();

private:
    QVariant stored(const QString &arKey)
    {
        tcSettings::getSettings()->sync();
        QSettings cFile(mcDir.filePath(QStringLiteral("qel.ini")), QSettings::IniFormat);
        return cFile.value(arKey);
    }
    QStringList archived()
    {
        return QDir(mcDir.filePath(QStringLiteral("ini_archive"))).entryList(QDir::Files);
    }

    QTemporaryDir mcDir;
    QWidget mcWindow;
};

void tst_devicePageDialogs::initTestCase()
{
    qRegisterMetaType<tcIndicator::teStatus>("tcIndicator::teStatus");
    qRegisterMetaType<tnSystem::teTempCtrlType>("tnSystem::teTempCtrlType");
    QVERIFY(mcDir.isValid());
    tcSettings::setApplicationSettingsPath(mcDir.filePath(QStringLiteral("qel.ini")));
}

void tst_devicePageDialogs::init()
{
    QDir(mcDir.filePath(QStringLiteral("ini_archive"))).removeRecursively();
    QFile::remove(mcDir.filePath(QStringLiteral("qel.ini")));
    tpSettings pSettings = tcSettings::getSettings();
    pSettings->setValue(QStringLiteral("configVersion"), 1);
    pSettings->beginGroup(QStringLiteral("CameraCalibration"));
    pSettings->beginWriteArray(QStringLiteral("xycal"), 3);
    for (int i = 0; i < 3; ++i) {
        pSettings->setArrayIndex(i);
        pSettings->setValue(QStringLiteral("x"), 5.0);
        pSettings->setValue(QStringLiteral("y"), 5.0);
    }
    pSettings->endArray();
    pSettings->endGroup();
}

void tst_devicePageDialogs::stagePageApplies()
{
    tcSettings::getSettings()->setValue(QStringLiteral("xyCtlr/enabled"), false);
    tcXYCtrlInterface cStage;
    tcDevicePageDialogs cDialogs(&mcWindow);
    QSignalSpy cChanged(&cDialogs, &tcDevicePageDialogs::sig_stageSettingsChanged);
    QPointer<QDialog> pDialog = cDialogs.showStagePage(&cStage, true);
    QVERIFY(pDialog);
    auto *pPage = pDialog->findChild<tcXYCtrlWidget *>();
    QVERIFY(pPage);
    pPage->findChild<QDoubleSpinBox *>(QStringLiteral("doubleSpinBoxXMax"))->setValue(12.0);
    pPage->findChild<QDoubleSpinBox *>(QStringLiteral("doubleSpinBoxJogSpeed"))->setValue(2.0);
    pDialog->accept();
    QCOMPARE(cChanged.count(), 1);
    QCOMPARE(stored(QStringLiteral("xyCtlr/xLimit")).toDouble(), 12.0);
    QCOMPARE(stored(QStringLiteral("xyCtlr/speed")).toDouble(), 2.0);
    QCOMPARE(archived().size(), 1); // the file was backed up before the write
    QTRY_VERIFY(!pDialog); // deleted when closed
}

void tst_devicePageDialogs::unchangedOrCancelledWritesNothing_data()
{
    QTest::addColumn<bool>("edit");
    QTest::addColumn<bool>("accept");
    QTest::newRow("unchanged, OK") << false << true;
    QTest::newRow("changed, Cancel") << true << false;
}

void tst_devicePageDialogs::unchangedOrCancelledWritesNothing()
{
    QFETCH(bool, edit);
    QFETCH(bool, accept);
    tcSettings::getSettings()->setValue(QStringLiteral("Lighting/value"), 40.0);
    tcDevicePageDialogs cDialogs(&mcWindow);
    QSignalSpy cChanged(&cDialogs, &tcDevicePageDialogs::sig_lightSettingsChanged);
    QDialog *pDialog = cDialogs.showLightingPage(nullptr, true);
    auto *pPage = pDialog->findChild<tcLightingWidget *>();
    if (edit)
        pPage->findChild<QDoubleSpinBox *>(QStringLiteral("doubleSpinBoxDefaultIllumination"))->setValue(50.0);
    if (accept)
        pDialog->accept();
    else
        pDialog->reject();
    QCOMPARE(cChanged.count(), 0);
    QCOMPARE(stored(QStringLiteral("Lighting/value")).toDouble(), 40.0);
    QVERIFY(!stored(QStringLiteral("Lighting/Controller")).isValid());
    QVERIFY(archived().isEmpty());
}

void tst_devicePageDialogs::tempCtrlPageAnnouncesItsKind()
{
    tcTempCtrlInterface cDevice(tnSystem::eTempCtrlLensHolder);
    tcDevicePageDialogs cDialogs(&mcWindow);
    QSignalSpy cChanged(&cDialogs, &tcDevicePageDialogs::sig_tempCtrlSettingsChanged);
    QDialog *pDialog = cDialogs.showTempCtrlPage(&cDevice, true);
    QCOMPARE(pDialog->windowTitle(), QStringLiteral("Lens Holder Temp Controller"));
    auto *pPage = pDialog->findChild<tcTempCtrlWidget *>();
    pPage->findChild<QDoubleSpinBox *>(QStringLiteral("doubleSpinBox_setTemp"))->setValue(30.0);
    pDialog->accept();
    QCOMPARE(cChanged.count(), 1);
    QCOMPARE(cChanged.first().first().value<tnSystem::teTempCtrlType>(), tnSystem::eTempCtrlLensHolder);
    QCOMPARE(stored(QStringLiteral("TempCtrlWetCell/SetTemp")).toDouble(), 30.0);
}

void tst_devicePageDialogs::consoleOnlyInExpertMode()
{
    tcXYCtrlInterface cStage;
    tcDevicePageDialogs cDialogs(&mcWindow);
    QTest::ignoreMessage(QtWarningMsg, "tcDevicePageDialogs::openStageConsole the stage console needs expert mode");
    QVERIFY(!cDialogs.openStageConsole(&cStage, false));
    QPointer<tcXYDebug> pConsole = cDialogs.openStageConsole(&cStage, true);
    QVERIFY(pConsole);
    QVERIFY(pConsole->isVisible());
    QVERIFY(!pConsole->parent()); // a window of its own
    pConsole->close();
    QTRY_VERIFY(!pConsole);
}

void tst_devicePageDialogs::menuAndConsoleActionOutsideExpertMode()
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
    for (QWidget *pTop : QApplication::topLevelWidgets())
        QVERIFY(!qobject_cast<tcXYDebug *>(pTop));

    // The stage page opens read-only from the menu, and a missing device is said so.
    QMenuBar cBar;
    QMenu *pMenu = cDialogs.addSettingsMenu(&cBar, {[&cStage]() { return &cStage; }, []() { return nullptr; }, {}});
    QCOMPARE(pMenu->actions().size(), 3);
    pMenu->actions().at(0)->trigger();
    QPointer<tcXYCtrlWidget> pPage = mcWindow.findChild<tcXYCtrlWidget *>();
    QVERIFY(pPage);
    QVERIFY(!pPage->findChild<QGroupBox *>(QStringLiteral("groupBoxXY"))->isEnabled());
    pMenu->actions().at(1)->trigger();
    QVERIFY(cBoxes.contains(QStringLiteral("The temperature controller is not available.")));
    qobject_cast<QDialog *>(pPage->parentWidget())->reject();
    QTRY_VERIFY(!pPage);
    tnTest::setMessageBoxAnswerer(nullptr);
}

QTEST_MAIN(tst_devicePageDialogs)
#include "tst_devicePageDialogs.moc"
