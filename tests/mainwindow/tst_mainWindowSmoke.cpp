// Every entry of the running window, in normal and in expert mode, against the whole simulated instrument: the
// menu bar's entries and those of each status-bar indicator's menu, found through the widget tree so that a new
// entry is walked too. Each usable entry is triggered; whatever box or dialog it opens is answered or closed. An
// entry must not crash, must raise no warning where none is due, and must show that it did something (a window,
// a dialog, a box, a message, a state change, a file or folder handed to the desktop).
#include "mainwindow/tcMainWindow.h"

#include "camera/tcCamInterface.h"
#include "camera/tcDeviceRegistry.h"
#include "core/tcEventLog.h"
#include "core/tcLogWidget.h"
#include "core/tcPlatformData.h"
#include "core/tcSettings.h"
#include "core/tnSystem.h"
#include "devices/tcIndicator.h"
#include "devices/tcTempCtrlInterface.h"
#include "platform/daq/tnDaq.h"
#include "stage/tcXYCtrlInterface.h"
#include "tcFakeGroupDatabase.h"
#include "tcOpenedUrls.h"
#include "tcSimThread.h"
#include "tnBoxAnswerer.h"
#include "vision/tcImageFrame.h"
#include "vision/tcMilApplication.h"

#include <QAbstractButton>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QSet>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QtTest>

namespace
{
constexpr int cnWait = 30000; // generous: the machine may be loaded

// Entries the walk leaves alone, by text, and why.
const QMap<QString, QString> &skipped()
{
    static const QMap<QString, QString> cSkipped{
        {QStringLiteral("Exit"), QStringLiteral("quits the application")},
        {QStringLiteral("Configuration App..."), QStringLiteral("starts the lighting vendor's maintenance program")},
    };
    return cSkipped;
}

// Warning or critical boxes an entry may raise in this setting, by entry text.
const QMap<QString, QString> &dueWarnings()
{
    static const QMap<QString, QString> cDue{};
    return cDue;
}

struct tsSeen
{
    QStringList mcBoxes;   // "icon: text"
    QStringList mcWindows; // class and title of each window or dialog that appeared
    QStringList mcMessages;
    QStringList mcOpened;
    QStringList mcStates;
    QStringList mcErrors;  // error lines of the log window (not a sign of work by themselves)
    bool isEmpty() const
    {
        return mcBoxes.isEmpty() && mcWindows.isEmpty() && mcMessages.isEmpty() && mcOpened.isEmpty()
               && mcStates.isEmpty();
    }
    QString text() const
    {
        QStringList cParts;
        for (const auto &[pName, pList] : {std::pair{"box", &mcBoxes}, {"window", &mcWindows},
                                           {"message", &mcMessages}, {"opened", &mcOpened}, {"state", &mcStates},
                                           {"error", &mcErrors}})
            for (const QString &rItem : *pList)
                cParts << QStringLiteral("%1 %2").arg(QLatin1String(pName), rItem);
        return cParts.join(QStringLiteral("; "));
    }
};

QString windowName(const QWidget *apWidget)
{
    return QStringLiteral("%1 \"%2\"").arg(QLatin1String(apWidget->metaObject()->className()), apWidget->windowTitle());
}

// As the operator closes it: a dialog by its Escape key, any other window by the title bar's close.
void closeWindow(QWidget *apWidget)
{
    QPointer<QWidget> pWidget = apWidget;
    if (qobject_cast<QDialog *>(apWidget))
        QTest::keyClick(apWidget, Qt::Key_Escape);
    if (pWidget && pWidget->isVisible())
        pWidget->close();
}
} // namespace

class tst_mainWindowSmoke : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void everyEntry_data();
    void everyEntry();
    void entriesThatWereSilent();

private:
    // The entries of a menu, its submenus' entries after them; a menu filled on showing is filled first.
    static void collect(QMenu *apMenu, const QString &arPath, QList<QPair<QString, QAction *>> &arEntries);
    // What the window and the indicators show, to tell a change.
    QStringList state(tcMainWindow &arWindow) const;
    // Triggers the entry and gathers what it did, closing whatever it opened.
    // An entry whose choice is in effect already shows nothing new: its wait is short.
    tsSeen walk(tcMainWindow &arWindow, QAction *apAction, int anMaxWaitMs);

    QTemporaryDir mcDir;
    tcSimThread mcSim;
    std::unique_ptr<tcOpenedUrls> mpOpened;
    std::unique_ptr<tcMainWindow> mpWindow;
    tsSeen *mpSeen = nullptr;
};

void tst_mainWindowSmoke::initTestCase()
{
    qRegisterMetaType<tcIndicator::teStatus>("tcIndicator::teStatus");
    QVERIFY(mcDir.isValid());
    // Screenshots and debug reports go to the desktop: this run's own.
    qputenv("HOME", mcDir.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", mcDir.filePath(QStringLiteral("config")).toUtf8());
    QVERIFY(QDir().mkpath(mcDir.filePath(QStringLiteral("Desktop"))));
    tnTest::setMessageBoxAnswerer([this](QMessageBox &arBox) {
        if (mpSeen)
            mpSeen->mcBoxes << QStringLiteral("%1: %2").arg(int(arBox.icon())).arg(arBox.text());
        // The cautious answer: a question is declined.
        if (QAbstractButton *pEscape = arBox.escapeButton())
            pEscape->click();
        else
            arBox.done(QMessageBox::Ok);
    });
    QString cError;
    QVERIFY2(mcSim.startInstrument({}, cError, mcDir.path()), qPrintable(cError));
    tcSettings::setApplicationSettingsPath(mcDir.filePath(QStringLiteral("qel.ini")));
    tpSettings pSettings = tcSettings::getSettings();
    pSettings->setValue(QStringLiteral("configVersion"), tnSystem::versionString(false));
    pSettings->setValue(QStringLiteral("Application/applicationGroup"), QStringLiteral("lensops"));
    pSettings->setValue(QStringLiteral("Application/expertGroup"), QStringLiteral("lensexperts"));
    for (const char *pKey : {"WorkReqDir", "LogDir"}) {
        const QString cFolder = mcDir.filePath(QLatin1String(pKey));
        QVERIFY(QDir().mkpath(cFolder));
        pSettings->setValue(QLatin1String(pKey), cFolder);
    }
    // A user guide in place, so that its entry opens it.
    const QString cGuide = mcDir.filePath(QStringLiteral("guide.pdf"));
    QFile cFile(cGuide);
    QVERIFY(cFile.open(QIODevice::WriteOnly));
    cFile.write("%PDF-1.4\n");
    cFile.close();
    pSettings->setValue(QStringLiteral("userGuide"), cGuide);
    // A stage calibrated to the camera: the calibration entries reload it when they close.
    pSettings->beginWriteArray(QStringLiteral("CamOffsets"), 3);
    const QList<std::pair<QPoint, QPointF>> cPoints{{{0, 0}, {0.0, 0.0}}, {{100, 0}, {1.0, 0.0}}, {{0, 100}, {0.0, 1.0}}};
    for (int i = 0; i < cPoints.size(); ++i) {
        pSettings->setArrayIndex(i);
        pSettings->setValue(QStringLiteral("pixel_x"), cPoints[i].first.x());
        pSettings->setValue(QStringLiteral("pixel_y"), cPoints[i].first.y());
        pSettings->setValue(QStringLiteral("real_x"), cPoints[i].second.x());
        pSettings->setValue(QStringLiteral("real_y"), cPoints[i].second.y());
    }
    pSettings->endArray();
    pSettings.clear();
    // The log folder of the start-up, so that the log entries have something to open.
    const QString cLogs = mcDir.filePath(QStringLiteral("logs"));
    QVERIFY(QDir().mkpath(cLogs));
    qApp->setProperty("logFile", cLogs);
    tcEventLog::instance()->setFileName(mcDir.filePath(QStringLiteral("audit.log")));
    tcEventLog::log(tcEventLog::UserNote, QStringLiteral("smoke walk"));
    tsFakeGroups cGroups;
    cGroups.mcMemberGroups = QStringList{"lensops", "lensexperts"};
    cGroups.mcAllGroups = QStringList{"users", "lensops", "lensexperts"};
    tcFakeGroupDatabase::install(cGroups);
    tcMilApplication::installImaging();
    // The simulated devices share a loaded machine with the whole suite: a board's or a stage controller's
    // reply may come late. The bounds here catch only a device that stopped.
    tnDaq::setGuiReplyTimeout(30000);
    tcDeviceRegistry::instance()->xyCtrl()->setReplyTimeout(500);
    mpOpened.reset(new tcOpenedUrls);

    // One window for both walks, as at a real start: normal mode first, expert mode by its own switch.
    mpWindow.reset(new tcMainWindow(false));
    mpWindow->init();
    mpWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(mpWindow.get()));
    mpWindow->slot_logFileOpened(mcDir.filePath(QStringLiteral("audit.log")));
    // Every device is up before its entries are tried.
    for (tcIndicator *pIndicator : mpWindow->statusBar()->findChildren<tcIndicator *>())
        if (pIndicator != mpWindow->calibrationIndicator())
            QTRY_VERIFY2_WITH_TIMEOUT(pIndicator->status() == tcIndicator::Connected,
                                      qPrintable(pIndicator->objectName() + QLatin1Char(' ')
                                                 + tcIndicator::statusName(pIndicator->status())),
                                      cnWait);
}

void tst_mainWindowSmoke::cleanupTestCase()
{
    mpWindow.reset();
    mpOpened.reset();
    if (tcTempCtrlInterface *pCtrl = tcDeviceRegistry::instance()->tempCtrl1())
        pCtrl->disconnectDevice(true);
    tnTest::setMessageBoxAnswerer(nullptr);
    tcFakeGroupDatabase::uninstall();
    QVERIFY(QThreadPool::globalInstance()->waitForDone(cnWait));
    mcSim.stopInstrument();
}

void tst_mainWindowSmoke::collect(QMenu *apMenu, const QString &arPath, QList<QPair<QString, QAction *>> &arEntries)
{
    emit apMenu->aboutToShow();
    for (QAction *pAction : apMenu->actions()) {
        if (pAction->isSeparator())
            continue;
        const QString cPath = arPath + QStringLiteral(" > ") + pAction->text();
        if (QMenu *pSub = pAction->menu())
            collect(pSub, cPath, arEntries);
        else
            arEntries << qMakePair(cPath, pAction);
    }
}

QStringList tst_mainWindowSmoke::state(tcMainWindow &arWindow) const
{
    QStringList cState;
    cState << QStringLiteral("expert mode %1").arg(tcPlatformData::instance()->isExpertMode());
    QStringList cMenus;
    for (QAction *pMenu : arWindow.menuBar()->actions())
        cMenus << pMenu->text();
    cState << QStringLiteral("menus %1").arg(cMenus.join(QLatin1Char(',')));
    cState << QStringLiteral("tab %1").arg(arWindow.tabWidget()->currentIndex());
    for (QAction *pAction : arWindow.findChildren<QAction *>())
        if (pAction->isCheckable())
            cState << QStringLiteral("%1 checked %2").arg(pAction->text()).arg(pAction->isChecked());
    // Tooltips follow the readings all the time; the status and the fault mark change only on an event.
    for (tcIndicator *pIndicator : arWindow.statusBar()->findChildren<tcIndicator *>())
        cState << QStringLiteral("%1 %2 error %3")
                      .arg(pIndicator->objectName(), tcIndicator::statusName(pIndicator->status()))
                      .arg(pIndicator->hasError());
    return cState;
}

tsSeen tst_mainWindowSmoke::walk(tcMainWindow &arWindow, QAction *apAction, int anMaxWaitMs)
{
    tsSeen sSeen;
    mpSeen = &sSeen;
    QSet<QWidget *> cBefore;
    for (QWidget *pTop : QApplication::topLevelWidgets())
        if (pTop->isVisible())
            cBefore.insert(pTop);
    const QStringList cStateBefore = state(arWindow);
    // The window's log (a window without parent) holds every message and error the window showed.
    tcLogWidget *pLog = nullptr;
    for (QWidget *pTop : QApplication::topLevelWidgets())
        if (auto *pCandidate = qobject_cast<tcLogWidget *>(pTop); pCandidate && !pCandidate->parent())
            pLog = pCandidate;
    const QStringList cLogBefore = pLog ? pLog->allLines().split(QLatin1Char('\n')) : QStringList();
    const int nOpenedBefore = mpOpened->mcPaths.size();
    QMetaObject::Connection cMessages =
        connect(arWindow.statusBar(), &QStatusBar::messageChanged, this, [&sSeen](const QString &arText) {
            if (!arText.isEmpty())
                sSeen.mcMessages << arText;
        });
    // Modal dialogs that are not product message boxes are closed from inside their own loop.
    QTimer cCloser;
    cCloser.setInterval(20);
    connect(&cCloser, &QTimer::timeout, this, [&sSeen] {
        QWidget *pModal = QApplication::activeModalWidget();
        if (!pModal)
            for (QWidget *pTop : QApplication::topLevelWidgets())
                if (pTop->isVisible() && pTop->isModal())
                    pModal = pTop;
        if (pModal) {
            sSeen.mcWindows << windowName(pModal);
            closeWindow(pModal);
        }
    });
    cCloser.start();
    apAction->trigger();
    // Effects that arrive through the event loop (a device's answer, a queued status) get their time.
    QElapsedTimer cTimer;
    cTimer.start();
    QList<QPointer<QWidget>> cNew;
    do {
        QTest::qWait(20);
        for (QWidget *pTop : QApplication::topLevelWidgets())
            if (pTop->isVisible() && !cBefore.contains(pTop) && !cNew.contains(pTop))
                cNew << pTop;
        if (!cNew.isEmpty() || !sSeen.isEmpty())
            break;
        const QStringList cStateNow = state(arWindow);
        if (cStateNow != cStateBefore || mpOpened->mcPaths.size() != nOpenedBefore)
            break;
    } while (cTimer.elapsed() < anMaxWaitMs); // ends at the first sign
    cCloser.stop();
    for (const QPointer<QWidget> &pNew : qAsConst(cNew))
        if (pNew) {
            sSeen.mcWindows << windowName(pNew);
            closeWindow(pNew);
        }
    disconnect(cMessages);
    const QStringList cStateAfter = state(arWindow);
    for (const QString &rLine : cStateAfter)
        if (!cStateBefore.contains(rLine))
            sSeen.mcStates << rLine;
    sSeen.mcOpened = mpOpened->mcPaths.mid(nOpenedBefore);
    if (pLog)
        for (const QString &rLine : pLog->allLines().split(QLatin1Char('\n')))
            if (rLine.contains(QLatin1String(":ERR:")) && !cLogBefore.contains(rLine))
                sSeen.mcErrors << rLine.section(QLatin1String(":ERR:"), 1);
    mpSeen = nullptr;
    return sSeen;
}

void tst_mainWindowSmoke::everyEntry_data()
{
    QTest::addColumn<bool>("expert");
    QTest::newRow("normal") << false;
    QTest::newRow("expert") << true;
}

void tst_mainWindowSmoke::everyEntry()
{
    QFETCH(bool, expert);
    tcMainWindow &cWindow = *mpWindow;
    if (tcPlatformData::instance()->isExpertMode() != expert)
        cWindow.findChild<QAction *>(QStringLiteral("actionExpert_Mode"))->trigger();
    QCOMPARE(tcPlatformData::instance()->isExpertMode(), expert);

    QList<QPair<QString, QAction *>> cEntries;
    for (QAction *pMenu : cWindow.menuBar()->actions())
        if (pMenu->menu())
            collect(pMenu->menu(), pMenu->text(), cEntries);
    // An indicator's menu is there for the operator only while it is allowed (expert mode).
    for (tcIndicator *pIndicator : cWindow.statusBar()->findChildren<tcIndicator *>()) {
        if (!pIndicator->isContextMenuEnabled())
            continue;
        QMenu cMenu;
        cMenu.addActions(pIndicator->indicatorActions());
        collect(&cMenu, pIndicator->objectName(), cEntries);
    }
    QVERIFY(!cEntries.isEmpty());

    QStringList cSilent, cWarned, cDisabled, cLeft;
    QSet<QAction *> cDone;
    for (const auto &[cPath, pActionRaw] : qAsConst(cEntries)) {
        QPointer<QAction> pAction = pActionRaw;
        if (!pAction || cDone.contains(pAction))
            continue;
        cDone.insert(pAction);
        if (!pAction->isVisible())
            continue;
        if (!pAction->isEnabled()) {
            cDisabled << cPath;
            continue;
        }
        if (skipped().contains(pAction->text())) {
            qInfo().noquote() << "skipped:" << cPath << "-" << skipped().value(pAction->text());
            continue;
        }
        const bool bChecked = pAction->isChecked();
        const bool bLaser = cWindow.laserModeRecord().mbOn;
        const bool bInEffect = bChecked && pAction->actionGroup() && pAction->actionGroup()->isExclusive();
        QElapsedTimer cClock;
        cClock.start();
        // Long only for an entry that shows nothing, which fails anyway.
        tsSeen sSeen = walk(cWindow, pAction, bInEffect ? 100 : 10000);
        // The choice of an exclusive group that is already made stays made: its page is the one shown.
        if (bInEffect && pAction && pAction->isChecked())
            sSeen.mcStates << QStringLiteral("%1 stays checked").arg(pAction->text());
        qInfo().noquote() << cPath << QStringLiteral("(%1 ms)").arg(cClock.elapsed()) << "->" << (sSeen.isEmpty() ? QStringLiteral("NOTHING") : sSeen.text());
        if (sSeen.isEmpty())
            cSilent << cPath;
        for (const QString &rError : sSeen.mcErrors)
            if (!dueWarnings().contains(pAction->text()))
                cWarned << cPath + QStringLiteral(": ") + rError;
        for (const QString &rBox : sSeen.mcBoxes)
            if ((rBox.startsWith(QStringLiteral("2:")) || rBox.startsWith(QStringLiteral("3:")))
                && !dueWarnings().contains(pAction->text()))
                cWarned << cPath + QStringLiteral(": ") + rBox;
        // A switch goes back to where it was, and the window to the mode of this walk.
        if (pAction && pAction->isCheckable() && pAction->isChecked() != bChecked)
            pAction->trigger();
        if (tcPlatformData::instance()->isExpertMode() != expert)
            cWindow.applyExpertMode(expert);
        QTest::qWait(20);
        // Whatever the entry opened and the operator closed again leaves the window as it was.
        if (!cWindow.imageFrame()->allowOverlays())
            cLeft << cPath + QStringLiteral(": the live image's overlays stay off");
        if (cWindow.laserModeRecord().mbOn != bLaser)
            cLeft << cPath + QStringLiteral(": laser mode stays %1").arg(bLaser ? "off" : "on");
        cWindow.imageFrame()->setAllowOverlays(true);
        if (cWindow.laserModeRecord().mbOn != bLaser)
            cWindow.enableLaserMode(bLaser);
    }
    qInfo().noquote() << "disabled:" << cDisabled.join(QStringLiteral(" | "));
    QVERIFY2(cSilent.isEmpty(), qPrintable(QStringLiteral("entries that do nothing: ") + cSilent.join(QStringLiteral(" | "))));
    QVERIFY2(cWarned.isEmpty(), qPrintable(QStringLiteral("warnings: ") + cWarned.join(QStringLiteral(" | "))));
    QVERIFY2(cLeft.isEmpty(), qPrintable(cLeft.join(QStringLiteral(" | "))));
}

// Entries whose work did not show: the stage reset on a stage already at home, the camera reconnection that
// is back within the call, and the bug report's folder that went to a program outside the desktop's handler.
void tst_mainWindowSmoke::entriesThatWereSilent()
{
    tcMainWindow &cWindow = *mpWindow;
    if (!tcPlatformData::instance()->isExpertMode())
        cWindow.applyExpertMode(true);
    auto indicatorAction = [&cWindow](const char *apIndicator, const QString &arText) -> QAction * {
        auto *pIndicator = cWindow.statusBar()->findChild<tcIndicator *>(QLatin1String(apIndicator));
        for (QAction *pAction : pIndicator ? pIndicator->indicatorActions() : QList<QAction *>())
            if (pAction->text() == arText)
                return pAction;
        return nullptr;
    };

    QAction *pReset = indicatorAction("xyIndicator", QStringLiteral("Reset Controllers"));
    QVERIFY(pReset);
    mcSim.clearReceived(QStringLiteral("stage-x"));
    pReset->trigger();
    QCOMPARE(cWindow.statusBar()->currentMessage(), QStringLiteral("Homing the XY stage..."));
    // And the controller is reset and searches home.
    auto fAfterReset = [this] {
        const QByteArray cReceived = mcSim.received(QStringLiteral("stage-x"));
        const int nReset = cReceived.indexOf("1RS");
        return nReset < 0 ? QByteArray() : cReceived.mid(nReset);
    };
    QTRY_VERIFY_WITH_TIMEOUT(fAfterReset().contains("1OR"), cnWait);

    // A reconnection on purpose is no camera fault: the session it closes is not reported as removed.
    QAction *pReconnect = indicatorAction("cameraIndicator", QStringLiteral("[Re]Connect Camera"));
    QVERIFY(pReconnect);
    cWindow.cameraIndicator()->setError(false);
    QStringList cErrors;
    connect(tcDeviceRegistry::instance()->camera(), &tcCamInterface::error, this,
            [&cErrors](const QString &arText) { cErrors << arText; }, Qt::QueuedConnection);
    pReconnect->trigger();
    QCOMPARE(cWindow.statusBar()->currentMessage(), QStringLiteral("Reconnecting to the camera..."));
    QTRY_COMPARE_WITH_TIMEOUT(cWindow.cameraIndicator()->status(), tcIndicator::Connected, cnWait);
    const quint64 nFrames = cWindow.imageFrame()->frameCount();
    QTRY_VERIFY_WITH_TIMEOUT(cWindow.imageFrame()->frameCount() > nFrames + 2, cnWait);
    QVERIFY2(cErrors.isEmpty(), qPrintable(cErrors.join(QLatin1Char('|'))));
    QVERIFY(!cWindow.cameraIndicator()->hasError());
    tcDeviceRegistry::instance()->camera()->disconnect(this);

    const int nOpened = mpOpened->mcPaths.size();
    const QString cReport = cWindow.saveDebugReport();
    QVERIFY(QFileInfo(cReport).isFile());
    QCOMPARE(mpOpened->mcPaths.mid(nOpened), QStringList{QFileInfo(cReport).absolutePath()});
}

QTEST_MAIN(tst_mainWindowSmoke)
#include "tst_mainWindowSmoke.moc"
