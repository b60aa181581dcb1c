// The main window's status bar against the simulated camera, lens-holder controller, lighting and temperature
// board: the indicators' order, names, tags, pictures and first tooltips, the camera's and the controller's
// actions, the record/playback window that follows expert mode, and devices that are down shown greyed.
#include "mainwindow/tcMainWindow.h"

#include "camera/tcCamInterface.h"
#include "camera/tcCameraControls.h"
#include "camera/tcDeviceRegistry.h"
#include "camera/tcPlaybackControls.h"
#include "core/tcSettings.h"
#include "mainwindow/tcSettingsDlg.h"
#include "core/tnSystem.h"
#include "devices/tcIndicator.h"
#include "devices/tcTempCtrlInterface.h"
#include "tcSimThread.h"
#include "tnBoxAnswerer.h"
#include "vision/tcMilApplication.h"

#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QScopeGuard>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

class tst_mainWindowStatusBar : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void indicatorLooks_data();
    void indicatorLooks();
    void leftToRightOrder();
    void cameraActions();
    void cameraOwnMenu();
    void tempCtrlReset();
    void playbackWindowFollowsExpertMode();
    void playbackGroupFromSettings_data();
    void playbackGroupFromSettings();
    void deviceDownIsGreyed_data();
    void deviceDownIsGreyed();

private:
    static QStringList actionTexts(const tcIndicator *apIndicator)
    {
        QStringList cTexts;
        for (const QAction *pAction : apIndicator->indicatorActions())
            cTexts << pAction->text();
        return cTexts;
    }
    tcIndicator *indicator(tcMainWindow &arWindow, const char *apName)
    {
        return arWindow.statusBar()->findChild<tcIndicator *>(QLatin1String(apName));
    }
    // Whether the indicator's picture shows colour, as painted: a pixel whose channels differ markedly in its
    // upper part, away from the marks drawn over it (exclamation mark, tag, dot).
    static bool showsColour(tcIndicator *apIndicator)
    {
        const QImage cImage = apIndicator->grab().toImage().convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < cImage.height() / 2; ++y)
            for (int x = 0; x < cImage.width() - 7; ++x) {
                const QRgb nPixel = cImage.pixel(x, y);
                const int nMax = qMax(qRed(nPixel), qMax(qGreen(nPixel), qBlue(nPixel)));
                const int nMin = qMin(qRed(nPixel), qMin(qGreen(nPixel), qBlue(nPixel)));
                if (nMax - nMin > 60)
                    return true;
            }
        return false;
    }

    QTemporaryDir mcDir;
    tcSimThread mcSim;
};

void tst_mainWindowStatusBar::initTestCase()
{
    QVERIFY(mcDir.isValid());
    tnTest::setMessageBoxAnswerer([](QMessageBox &arBox) { arBox.done(QMessageBox::Ok); });
    QString cError;
    QVERIFY2(mcSim.startInstrument({"camera", "tempctrl", "lighting-gardasoft", "daq"}, cError, mcDir.path()),
             qPrintable(cError));
    tcSettings::setApplicationSettingsPath(mcDir.filePath(QStringLiteral("qel.ini")));
    tpSettings pSettings = tcSettings::getSettings();
    pSettings->setValue(QStringLiteral("configVersion"), tnSystem::versionString(false));
    pSettings.clear();
    tcMilApplication::installImaging();
}

void tst_mainWindowStatusBar::cleanupTestCase()
{
    tcDeviceRegistry::instance()->tempCtrl1()->disconnectDevice(true);
    tnTest::setMessageBoxAnswerer(nullptr);
    mcSim.stopInstrument();
}

void tst_mainWindowStatusBar::indicatorLooks_data()
{
    QTest::addColumn<QString>("objectName");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QString>("toolTip");
    QTest::newRow("calibration") << "calIndicator" << "CAL" << "" << ":/Resources/calibration.svg" << "";
    QTest::newRow("gauge") << "zarIndicator" << "ZAR" << "" << ":/Resources/zar.svg" << "";
    QTest::newRow("temperature monitor") << "tempMonitorIndicator" << "TempMon" << "" << ":/Resources/thermometer.svg"
                                         << "";
    QTest::newRow("stage") << "xyIndicator" << "XY ctlr" << "" << ":/Resources/xy_arrows.svg" << "";
    QTest::newRow("lens-holder controller") << "tempCtrlIndicator" << "TB TEC" << "TB" << ":/Resources/temp_ctlr.svg"
                                            << "Thermal block temperature controller.";
    QTest::newRow("camera") << "cameraIndicator" << "Camera" << "" << ":/Resources/camera.svg" << "";
    QTest::newRow("lighting") << "lightingIndicator" << "LED ctlr" << "" << ":/Resources/lighting_ctlr.png" << "";
}

void tst_mainWindowStatusBar::indicatorLooks()
{
    QFETCH(QString, objectName);
    QFETCH(QString, name);
    QFETCH(QString, tag);
    QFETCH(QString, picture);
    QFETCH(QString, toolTip);
    // As built, before any device reports: no event has been handled yet.
    tcMainWindow cWindow(false);
    tcIndicator *pIndicator = cWindow.statusBar()->findChild<tcIndicator *>(objectName);
    QVERIFY(pIndicator);
    QCOMPARE(pIndicator->debugName(), name);
    QCOMPARE(pIndicator->tag(), tag);
    const QImage cExpected = QPixmap(picture).toImage();
    QVERIFY(!cExpected.isNull());
    QCOMPARE(pIndicator->pixmap(Qt::ReturnByValue).toImage(), cExpected);
    if (!toolTip.isEmpty())
        QCOMPARE(pIndicator->toolTip(), toolTip);
    // The status bar's own size, not the picture's.
    QCOMPARE(pIndicator->maximumSize(), QSize(24, 24));
    // The lighting is attached only when its settings are applied.
    if (objectName == QLatin1String("lightingIndicator"))
        QVERIFY(!pIndicator->isDeviceEnabled());
}

void tst_mainWindowStatusBar::leftToRightOrder()
{
    tcMainWindow cWindow(true);
    cWindow.show();
    QVERIFY(QTest::qWaitForWindowExposed(&cWindow));
    const QStringList cExpected{"labelExpertMode",   "statusSpacer",      "calIndicator",
                                "zarIndicator",      "tempMonitorIndicator", "xyIndicator",
                                "tempCtrlIndicator", "cameraIndicator",   "lightingIndicator",
                                "clockLabel"};
    QList<QWidget *> cWidgets;
    for (const QString &rName : cExpected) {
        auto *pWidget = cWindow.statusBar()->findChild<QWidget *>(rName);
        QVERIFY2(pWidget && pWidget->isVisible(), qPrintable(rName));
        cWidgets << pWidget;
    }
    // No vial controller here, so no Vial TEC.
    QCOMPARE(cWindow.statusBar()->findChildren<tcIndicator *>().size(), 7);
    std::stable_sort(cWidgets.begin(), cWidgets.end(),
                     [](const QWidget *apA, const QWidget *apB) { return apA->x() < apB->x(); });
    QStringList cOrder;
    for (const QWidget *pWidget : cWidgets)
        cOrder << pWidget->objectName();
    QCOMPARE(cOrder, cExpected);
    QCOMPARE(cWindow.expertLabel()->text(), QStringLiteral("EXPERT MODE"));
}

void tst_mainWindowStatusBar::cameraActions()
{
    tcMainWindow cWindow(true);
    cWindow.init();
    cWindow.show();
    tcIndicator *pCamera = cWindow.cameraIndicator();
    QCOMPARE(pCamera, indicator(cWindow, "cameraIndicator"));
    QCOMPARE(actionTexts(pCamera), (QStringList{"Imaging Controls", "Camera Controls [advanced]", "[Re]Connect Camera",
                                                "Camera", "Laser Mode"}));
    QVERIFY(pCamera->isContextMenuEnabled());

    // "Laser Mode" is the Setup menu's own entry: the indicator switches the same mode.
    QAction *pLaser = pCamera->indicatorActions().last();
    QCOMPARE(pLaser, cWindow.findChild<QAction *>(QStringLiteral("actionLaser_Mode")));
    QVERIFY(cWindow.menuSetup()->actions().contains(pLaser));
    QTRY_COMPARE_WITH_TIMEOUT(pCamera->status(), tcIndicator::Connected, 30000);
    pLaser->trigger();
    QVERIFY(cWindow.laserModeRecord().mbOn);
    QVERIFY(pLaser->isChecked());
    pLaser->trigger();
    QVERIFY(!cWindow.laserModeRecord().mbOn);
    QVERIFY(!pLaser->isChecked());

    // "Camera Controls [advanced]" opens the attribute browser of the connected camera.
    QCOMPARE(cWindow.findChildren<tcCameraControls *>().size(), 0);
    pCamera->indicatorActions().at(1)->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(cWindow.findChildren<tcCameraControls *>().size(), 1, 20000);
    QList<tcCameraControls *> cBrowsers = cWindow.findChildren<tcCameraControls *>();
    QVERIFY(cBrowsers.first()->isVisible());
    QVERIFY(cBrowsers.first()->isWindow());
    cBrowsers.first()->close();

    // "[Re]Connect Camera" connects again to the camera of the last connection.
    tcCamInterface *pInterface = tcDeviceRegistry::instance()->camera();
    pCamera->indicatorActions().at(2)->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(pInterface->isSessionOpen(), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(pCamera->status(), tcIndicator::Connected, 30000);
    pInterface->stopAcquire();
    pInterface->disconnectCamera();
}

void tst_mainWindowStatusBar::cameraOwnMenu()
{
    tcMainWindow cWindow(true);
    cWindow.init();
    cWindow.show();
    tcCamInterface *pInterface = tcDeviceRegistry::instance()->camera();
    QTRY_COMPARE_WITH_TIMEOUT(cWindow.cameraIndicator()->status(), tcIndicator::Connected, 30000);
    QMenu *pMenu = cWindow.cameraIndicator()->indicatorActions().at(3)->menu();
    QVERIFY(pMenu);
    QStringList cTexts;
    for (const QAction *pAction : pMenu->actions())
        cTexts << pAction->text();
    QCOMPARE(cTexts, (QStringList{"Controls...", "Settings..."}));

    // "Settings..." opens the settings dialog at the camera's page.
    QString cShownPage;
    QTimer::singleShot(0, &cWindow, [&cWindow, &cShownPage] {
        if (tcSettingsDlg *pDialog = cWindow.findChild<tcSettingsDlg *>()) {
            const QTabWidget *pTabs = pDialog->findChild<QTabWidget *>();
            cShownPage = pTabs->tabText(pTabs->currentIndex());
            pDialog->reject();
        }
    });
    pMenu->actions().at(1)->trigger();
    QCOMPARE(cShownPage, QStringLiteral("Camera"));

    // "Controls..." opens the attribute browser as a window of its own.
    pMenu->actions().at(0)->trigger();
    tcCameraControls *pBrowser = nullptr;
    // It opens once the camera's attributes are read on the camera's own thread.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&pBrowser] {
            for (QWidget *pWidget : QApplication::topLevelWidgets())
                if (auto *pControls = qobject_cast<tcCameraControls *>(pWidget); pControls && !pControls->parent())
                    pBrowser = pControls;
            return pBrowser != nullptr;
        }(),
        20000);
    QVERIFY(pBrowser->isVisible());
    pBrowser->close();

    // Asked for by a widget's context-menu request, the menu opens where that widget was clicked.
    QLabel cLabel(QStringLiteral("camera"));
    cLabel.setContextMenuPolicy(Qt::CustomContextMenu);
    cLabel.move(40, 30);
    cLabel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&cLabel));
    connect(&cLabel, &QWidget::customContextMenuRequested, pInterface, &tcCamInterface::onCustomContextMenuRequested);
    QPoint cShownAt;
    QStringList cShownTexts;
    QTimer::singleShot(0, &cLabel, [&cShownAt, &cShownTexts] {
        if (auto *pPopup = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            cShownAt = pPopup->pos();
            for (const QAction *pAction : pPopup->actions())
                cShownTexts << pAction->text();
            pPopup->close();
        }
    });
    emit cLabel.customContextMenuRequested(QPoint(5, 6));
    QCOMPARE(cShownTexts, (QStringList{"Controls...", "Settings..."}));
    QCOMPARE(cShownAt, cLabel.mapToGlobal(QPoint(5, 6)));
    pInterface->stopAcquire();
    pInterface->disconnectCamera();
}

void tst_mainWindowStatusBar::tempCtrlReset()
{
    tcMainWindow cWindow(true);
    cWindow.init();
    tcIndicator *pTec = indicator(cWindow, "tempCtrlIndicator");
    QVERIFY(pTec);
    // The controller's device action is none: "Reset" stands alone.
    QCOMPARE(actionTexts(pTec), QStringList{"Reset"});
    tcTempCtrlInterface *pCtrl = tcDeviceRegistry::instance()->tempCtrl1();
    QTRY_VERIFY_WITH_TIMEOUT(pCtrl->isConnected(), 30000);

    // "Reset" applies the controller's settings again: it is connected anew.
    pTec->indicatorActions().first()->trigger();
    QCOMPARE(pTec->toolTip(), QStringLiteral("Connecting to Lens Holder Temp Controller..."));
    QVERIFY(pTec->isDeviceEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(pCtrl->isConnected(), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(pTec->status(), tcIndicator::Connected, 30000);
    pCtrl->disconnectDevice(true);
}

void tst_mainWindowStatusBar::playbackWindowFollowsExpertMode()
{
    tcMainWindow cWindow(true);
    tcPlaybackControls *pControls = cWindow.playbackControls();
    auto *pGauge = pControls->findChild<QGroupBox *>(QStringLiteral("groupBoxZARLogGroup"));
    auto *pCameraGroup = pControls->findChild<QGroupBox *>(QStringLiteral("groupBoxCamPlayback"));
    QAction *pEntry = cWindow.findChild<QAction *>(QStringLiteral("actionZAR_Record_Playback"));
    QVERIFY(pGauge && pCameraGroup && pEntry);
    QVERIFY(pEntry->isEnabled());
    pEntry->trigger();
    QVERIFY(pControls->isVisible());
    QVERIFY(pGauge->isEnabled());
    // Shown with the camera attached, before any camera connected.
    QVERIFY(pCameraGroup->isEnabled());

    // Leaving expert mode takes the gauge part away and closes the window.
    cWindow.applyExpertMode(false);
    QVERIFY(!pControls->isVisible());
    QVERIFY(!pGauge->isEnabled());
    QVERIFY(!pEntry->isEnabled());
    // Back in expert mode the gauge part is usable again; the window stays closed until asked for.
    cWindow.applyExpertMode(true);
    QVERIFY(pGauge->isEnabled());
    QVERIFY(!pControls->isVisible());
}

void tst_mainWindowStatusBar::playbackGroupFromSettings_data()
{
    QTest::addColumn<bool>("expert");
    QTest::newRow("expert mode takes the stored state") << true;
    QTest::newRow("normal mode leaves it unchecked") << false;
}

void tst_mainWindowStatusBar::playbackGroupFromSettings()
{
    QFETCH(bool, expert);
    // Stored as checked (every window writes the state it leaves with).
    tcSettings::getSettings()->setValue(QStringLiteral("ZARLogGroup"), true);
    tcMainWindow cWindow(expert);
    auto *pGauge = cWindow.playbackControls()->findChild<QGroupBox *>(QStringLiteral("groupBoxZARLogGroup"));
    QCOMPARE(pGauge->isChecked(), expert);
    QCOMPARE(pGauge->isEnabled(), expert);
}

void tst_mainWindowStatusBar::deviceDownIsGreyed_data()
{
    QTest::addColumn<QString>("objectName");
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<QString>("fault");
    QTest::newRow("lens-holder controller") << "tempCtrlIndicator" << "tempctrl" << "silence";
    QTest::newRow("camera") << "cameraIndicator" << "camera" << "refuse";
    QTest::newRow("lighting") << "lightingIndicator" << "lighting-gardasoft" << "refuse";
    QTest::newRow("temperature monitor") << "tempMonitorIndicator" << "daq" << "refuse";
}

// Colour means connected and working: a device that is down is greyed, with its reason as tooltip, the same
// for every device; once it works again it has its colour back.
void tst_mainWindowStatusBar::deviceDownIsGreyed()
{
    QFETCH(QString, objectName);
    QFETCH(QString, endpoint);
    QFETCH(QString, fault);
    tcSimEndpoint::teFault eFault = tcSimEndpoint::teFault::None;
    QVERIFY(tcSimEndpoint::faultFromName(fault, eFault));
    tcMainWindow cWindow(true);
    cWindow.init();
    cWindow.show();
    tcIndicator *pIndicator = indicator(cWindow, qPrintable(objectName));
    QVERIFY(pIndicator);
    QTRY_VERIFY_WITH_TIMEOUT(pIndicator->status() == tcIndicator::Connected && showsColour(pIndicator), 30000);

    QVERIFY(mcSim.setFault(endpoint, eFault));
    const auto cEnd = qScopeGuard([&] { mcSim.setFault(endpoint, tcSimEndpoint::teFault::None); });
    QTRY_VERIFY_WITH_TIMEOUT(pIndicator->status() != tcIndicator::Connected && !showsColour(pIndicator), 30000);
    QVERIFY(!pIndicator->toolTip().isEmpty());

    QVERIFY(mcSim.setFault(endpoint, tcSimEndpoint::teFault::None));
    QTRY_VERIFY_WITH_TIMEOUT(pIndicator->status() == tcIndicator::Connected && showsColour(pIndicator), 30000);
    if (objectName == QLatin1String("tempCtrlIndicator"))
        tcDeviceRegistry::instance()->tempCtrl1()->disconnectDevice(true);
}

QTEST_MAIN(tst_mainWindowStatusBar)
#include "tst_mainWindowStatusBar.moc"
