// The whole instrument with Qt's shared thread pool cut down to one slot and to two (Qt sizes it from the number
// of cores: a dual-core PC has two). The loops that live as long as their devices run on threads of their own,
// so the pool's slots stay free for the tasks that end: every device connects, and with a single slot the
// installation is calibrated, the lens detected and measured.
#include "mainwindow/tcMainWindow.h"

#include "camera/tcCamInterface.h"
#include "camera/tcDeviceRegistry.h"
#include "commission/tcCommissioning.h"
#include "core/tcSettings.h"
#include "devices/tcIndicator.h"
#include "devices/tcLightingIface.h"
#include "devices/tcTempCtrlInterface.h"
#include "devices/tcTempMonitor.h"
#include "devices/tcZARInterface.h"
#include "engine/tcCalcEngine.h"
#include "engine/tcQelController.h"
#include "engine/tcQelResultsWidget.h"
#include "screens/tcQelGroupInfo.h"
#include "screens/tcWidgetWrQel.h"
#include "sim/lib/tcSimInstrument.h"
#include "stage/tcXYCtrlInterface.h"
#include "tcSimProcess.h"
#include "tnBoxAnswerer.h"
#include "vision/tcMilApplication.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

namespace
{
constexpr int kWaitMs = 60000; // conditions, never durations: generous for a loaded machine
} // namespace

class tst_e2ePoolSlots : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void everyDeviceConnects_data();
    void everyDeviceConnects();
    void oneSlotDetectsAndMeasures();

private:
    // The devices that are not connected or whose indicator does not say Connected, by name.
    QStringList devicesDown(tcMainWindow &arWindow) const;

    QTemporaryDir mcDir;
    tcSimProcess mcSim;
    QStringList mlErrors; // error and warning boxes shown
};

void tst_e2ePoolSlots::initTestCase()
{
    QVERIFY(mcDir.isValid());
    // Before any window starts: the commissioning's own window already runs with one slot.
    QThreadPool::globalInstance()->setMaxThreadCount(1);
    const QString cSimDir = mcDir.filePath(QStringLiteral("sim"));
    QVERIFY(QDir().mkpath(cSimDir));
    QString cError;
    QVERIFY2(mcSim.start(cSimDir, {}, cError), qPrintable(cError));
    {
        QSettings cSettings(mcSim.iniFile(), QSettings::IniFormat);
        cSettings.setValue(QStringLiteral("xyCtlr/speed"), 5.0);
    }
    tcSettings::setApplicationSettingsPath(mcSim.iniFile());
    tcMilApplication::installImaging();
    tnTest::setMessageBoxAnswerer([this](QMessageBox &arBox) {
        if (arBox.icon() == QMessageBox::Critical || arBox.icon() == QMessageBox::Warning)
            mlErrors << arBox.text();
        if (QAbstractButton *pYes = arBox.button(QMessageBox::Yes))
            pYes->click();
        else
            arBox.done(QMessageBox::Ok);
    });
    tcMainWindow cWindow(false);
    cWindow.init();
    cWindow.show();
    QVERIFY(QTest::qWaitForWindowExposed(&cWindow));
    tcCommissioning cCommissioning(cWindow, mcSim.client(), [](const QString &arText) { qInfo().noquote() << arText; });
    QVERIFY2(cCommissioning.run(cError), qPrintable(cError));
}

void tst_e2ePoolSlots::cleanupTestCase()
{
    tnTest::setMessageBoxAnswerer(nullptr);
    mcSim.stop();
}

QStringList tst_e2ePoolSlots::devicesDown(tcMainWindow &arWindow) const
{
    tcDeviceRegistry *pRegistry = tcDeviceRegistry::instance();
    const auto shown = [&arWindow](const char *apIndicator) {
        const auto *pIndicator = arWindow.statusBar()->findChild<tcIndicator *>(QLatin1String(apIndicator));
        return pIndicator && pIndicator->status() == tcIndicator::Connected && !pIndicator->hasError();
    };
    QStringList cDown;
    // A window after the first finds the gauge connected already and says so once its scans come.
    if (!tcZARInterface::instance()->isConnected()
        || (arWindow.zarIndicator()->status() != tcIndicator::Connected && arWindow.zarScanCount() == 0))
        cDown << QStringLiteral("gauge");
    if (!pRegistry->xyCtrl()->isConnected() || !shown("xyIndicator"))
        cDown << QStringLiteral("stage");
    if (!pRegistry->tempCtrl1()->isConnected() || !shown("tempCtrlIndicator"))
        cDown << QStringLiteral("temperature controller");
    if (!pRegistry->tempMonitor()->isRunning() || !shown("tempMonitorIndicator"))
        cDown << QStringLiteral("temperature monitor");
    if (!arWindow.lighting() || !arWindow.lighting()->isConnected()
        || arWindow.lightingIndicator()->status() != tcIndicator::Connected)
        cDown << QStringLiteral("lighting");
    if (!pRegistry->camera()->isSessionOpen() || arWindow.cameraIndicator()->status() != tcIndicator::Connected)
        cDown << QStringLiteral("camera");
    return cDown;
}

void tst_e2ePoolSlots::everyDeviceConnects_data()
{
    QTest::addColumn<int>("poolSlots");
    QTest::newRow("one slot") << 1;
    QTest::newRow("two slots") << 2;
}

void tst_e2ePoolSlots::everyDeviceConnects()
{
    QFETCH(int, poolSlots);
    QThreadPool::globalInstance()->setMaxThreadCount(poolSlots);
    tcMainWindow cWindow(false);
    cWindow.init();
    cWindow.show();
    QVERIFY(QTest::qWaitForWindowExposed(&cWindow));
    tcCommissioning::waitFor([&] { return devicesDown(cWindow).isEmpty(); }, kWaitMs);
    QVERIFY2(devicesDown(cWindow).isEmpty(), qPrintable(QStringLiteral("not connected: ") + devicesDown(cWindow).join(QStringLiteral(", "))));
    QString cError;
    QVERIFY2(tcCommissioning::waitForStage(cError), qPrintable(cError));
}

void tst_e2ePoolSlots::oneSlotDetectsAndMeasures()
{
    QThreadPool::globalInstance()->setMaxThreadCount(1);
    tcMainWindow cWindow(false);
    cWindow.init();
    cWindow.show();
    QVERIFY(QTest::qWaitForWindowExposed(&cWindow));
    QString cError;
    QVERIFY2(tcCommissioning::waitForStage(cError), qPrintable(cError));

    // A new report with a group of the simulated lens type.
    tcWidgetWrQel *pScreen = cWindow.workRequestScreen();
    tcWidgetWrQel::tsDialogs sDialogs;
    sDialogs.mfNewReport = [](QString &arReport, QString &arFolder, QString &) {
        arReport = QStringLiteral("SLOTS");
        arFolder = tcSettings::getSettings()->value(QStringLiteral("WorkReqDir")).toString();
        return true;
    };
    pScreen->setDialogs(sDialogs);
    pScreen->findChild<QPushButton *>(QStringLiteral("pushButtonNewWR"))->click();
    tcQelGroupInfo *pForm = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT([&pForm] {
        for (QWidget *pWidget : QApplication::topLevelWidgets())
            if (pWidget->objectName() == QLatin1String("newGroupForm") && pWidget->isVisible())
                pForm = static_cast<tcQelGroupInfo *>(pWidget);
        return pForm != nullptr;
    }(), kWaitMs);
    pForm->findChild<QLineEdit *>(QStringLiteral("lineEditName"))->setText(QStringLiteral("G1"));
    QComboBox *pTypes = pForm->findChild<QComboBox *>(QStringLiteral("comboBoxLensType"));
    pTypes->setCurrentText(tcSimInstrument::lensTypeName(0));
    QCOMPARE(pTypes->currentText(), tcSimInstrument::lensTypeName(0));
    pForm->slot_accepted();

    // The lens detected, then measured.
    tcQelController *pLens = cWindow.calcEngine()->lensController();
    tcQelResultsWidget *pPanel = cWindow.resultsPanel();
    pPanel->lensIdEdit()->setText(QStringLiteral("L-001"));
    QMetaObject::invokeMethod(pPanel->lensIdEdit(), "editingFinished");
    QTRY_VERIFY_WITH_TIMEOUT(pLens->lensState() >= eLensStable, kWaitMs);
    QPushButton *pCentre = pPanel->findChild<QPushButton *>(QStringLiteral("pushButtonCenterBeam"));
    QTRY_VERIFY_WITH_TIMEOUT(pCentre->isEnabled(), kWaitMs);
    pCentre->click();
    QTRY_VERIFY_WITH_TIMEOUT(pLens->lensState() == eOkToSave, kWaitMs);
    QVERIFY2(!pLens->lastData().mvLensDiameters.isEmpty(), "no diameter measured");
    QVERIFY2(mlErrors.isEmpty(), qPrintable(mlErrors.join('\n')));
    pScreen->slot_closeWorkRequest();
}

QTEST_MAIN(tst_e2ePoolSlots)
#include "tst_e2ePoolSlots.moc"
