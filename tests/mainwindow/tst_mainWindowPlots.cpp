// The main window's plots: the Plots menu lists every registered source and opens one window per source,
// the temperature chart follows the monitor's configured channels, and closing the window takes the plot
// windows with it.
#include "mainwindow/tcMainWindow.h"

#include "core/tcPlatformData.h"
#include "core/tcSettings.h"
#include "plots/tcChartTempMon.h"
#include "plots/tcChartZar.h"
#include "plots/tcPlotManager.h"
#include "plots/tcPlotSource.h"
#include "plots/tcStripChart.h"
#include "plots/tcStripCurve.h"
#include "tcFakeGroupDatabase.h"
#include "vision/tcImageAnalysisDlg.h"

#include <QMenu>
#include <QPointer>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

// Checks the main window's plot menu, the temperature curves and the closing of the plot windows,
// all through the one shared plot manager. Settings and groups are prepared once, with every test
// building its own window on them. The tests that use the manager end with it deleted, directly or
// by closing the window, so charts and sources do not carry over into the next test.
class tst_mainWindowPlots : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void plotsMenuListsEverySource();
    void noPlotsMenuOutsideExpertMode();
    void temperatureCurvesFromTheMonitorSettings();
    void closingTakesThePlotWindows();

private:
    QTemporaryDir mcDir;
};

void tst_mainWindowPlots::initTestCase()
{
    QVERIFY(mcDir.isValid());
    tcSettings::setApplicationSettingsPath(mcDir.filePath("qel.ini"));
    {
        QSettings cIni(mcDir.filePath("qel.ini"), QSettings::IniFormat);
        cIni.setValue("Application/applicationGroup", "lensops");
        // Both settings name the same group, so a single membership grants normal and expert
        // rights.
        cIni.setValue("Application/expertGroup", "lensops");
        // Nothing to connect to: every device stays offline.
        cIni.setValue("csTempRec/enabled", false);
        cIni.beginWriteArray("csTempRec/sensor");
        const char *cLabels[] = {"Holder", nullptr, "Saline", "Air", "Room", "Spare"};
        // Six sensors are written and index 1 is disabled with no label key. That leaves 0, 2, 3,
        // 4 and 5 enabled; the first four get curves, so index 5, Spare, is the one dropped by the
        // limit.
        for (int i = 0; i < 6; ++i) {
            cIni.setArrayIndex(i);
            cIni.setValue("enabled", i != 1);
            if (cLabels[i])
                cIni.setValue("label", cLabels[i]);
        }
        cIni.endArray();
    }
    tsFakeGroups cGroups;
    cGroups.mcMemberGroups = QStringList{"lensops"};
    cGroups.mcAllGroups = QStringList{"users", "lensops"};
    tcFakeGroupDatabase::install(cGroups);
}

void tst_mainWindowPlots::plotsMenuListsEverySource()
{
    tcMainWindow cWindow(true);
    QMenu *pMenu = cWindow.plotsMenu();
    QVERIFY(pMenu);
    tcPlotSource cExtra("Extra Series");
    tcPlotManager::instance()->addSource(&cExtra);
    // The source was added after the window was built, so the menu is filled again to pick it up.
    cWindow.buildPlotMenu();
    QStringList cTexts;
    for (QAction *pAction : pMenu->actions())
        cTexts << pAction->text();
    QStringList cExpected;
    // The expected names come from the manager's own list, so the comparison covers the order as
    // well as the content.
    for (tcPlotSource *pSource : tcPlotManager::instance()->sources())
        cExpected << pSource->name();
    QCOMPARE(cTexts, cExpected);
    QVERIFY(cTexts.contains("ZAR Data"));
    QVERIFY(cTexts.contains("Temperature Data"));
    QVERIFY(cTexts.contains("Extra Series"));
    QVERIFY(cTexts.contains("Diameter")); // the lens controller's series register themselves
    QAction *pExtra = pMenu->actions().at(cTexts.indexOf("Extra Series"));
    QCOMPARE(pExtra->toolTip(), QString("Show \"Extra Series\" trend plot"));
    // The entry carries the key of its source, the same key showPlot takes to find the chart.
    QCOMPARE(pExtra->data().toUuid(), cExtra.key());

    // Opening an entry twice raises the one window.
    pExtra->trigger();
    pExtra->trigger();
    QCOMPARE(tcPlotManager::instance()->keptChartCount(), 1);
    QSharedPointer<tcStripChart> pChart = tcPlotManager::instance()->showPlot(cExtra.key(), false);
    QVERIFY(pChart && pChart->isVisible());
    pMenu->actions().at(cTexts.indexOf("ZAR Data"))->trigger();
    QVERIFY(tcPlotManager::instance()->gaugeChart()->isVisible());
    // The menu is rebuilt when it opens: a source that went away is gone.
    cWindow.buildPlotMenu();
    // An equal count shows that rebuilding replaces the entries; appending would have doubled
    // them.
    QCOMPARE(pMenu->actions().size(), cTexts.size());
    QVERIFY(cWindow.tabWidget()->indexOf(cWindow.imageAnalysis()) >= 0);
    // Gives up the test's share of the chart first, so it does not keep the chart alive beyond the
    // manager. The manager in turn goes before cExtra, whose address it was given, leaves the
    // scope.
    pChart.clear();
    delete tcPlotManager::instance();
}

void tst_mainWindowPlots::noPlotsMenuOutsideExpertMode()
{
    tcMainWindow cWindow(false);
    QVERIFY(!cWindow.plotsMenu());
}

void tst_mainWindowPlots::temperatureCurvesFromTheMonitorSettings()
{
    tcMainWindow cWindow(false);
    cWindow.init();
    tcChartTempMon *pChart = tcPlotManager::instance()->temperatureChart();
    // At most four enabled sensors, by index.
    QCOMPARE(pChart->curve(0)->title().text(), QString("Holder"));
    // A disabled sensor has a null curve at its own index; the later sensors keep their numbers
    // and do not move up.
    QVERIFY(!pChart->curve(1));
    QCOMPARE(pChart->curve(2)->title().text(), QString("Saline"));
    QCOMPARE(pChart->curve(4)->title().text(), QString("Room"));
    QVERIFY(!pChart->curve(5));
    delete tcPlotManager::instance();
}

void tst_mainWindowPlots::closingTakesThePlotWindows()
{
    tcMainWindow cWindow(true);
    cWindow.show();
    // Both guarded pointers turn null on deletion, so they can be checked after the objects are
    // gone.
    QPointer<tcPlotManager> pManager = tcPlotManager::instance();
    QPointer<tcChartZar> pGaugeChart = pManager->gaugeChart();
    pManager->showPlot(tcPlotManager::ccGaugeKey, true);
    QVERIFY(pGaugeChart->isVisible());
    QVERIFY(cWindow.close());
    // The manager may be deleted only once events are processed, so this waits. The chart is then
    // checked without waiting: it must be gone by the time the manager is.
    QTRY_VERIFY(!pManager);
    QVERIFY(!pGaugeChart);
}

QTEST_MAIN(tst_mainWindowPlots)
#include "tst_mainWindowPlots.moc"
