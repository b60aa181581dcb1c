// The main window's form headless: the image side and the work side, the tabs by mode with their View entries,
// pages floated out of the tabs, a trend run started, followed and cancelled from the window, the operator's
// measurement CSV, and what the window keeps of its child windows from one start to the next.
#include "mainwindow/tcMainWindow.h"

#include "core/tcPlatformData.h"
#include "core/tcSettings.h"
#include "engine/tcCalcEngine.h"
#include "engine/tcLiveInfo.h"
#include "engine/tcQelImageDecorator.h"
#include "engine/tcQelResultsWidget.h"
#include "mainwindow/tcMeasurementRun.h"
#include "plots/tcWidgetGraph.h"
#include "screens/tcAlignControls.h"
#include "screens/tcWidgetSpotMeas.h"
#include "screens/tcWidgetWrQel.h"
#include "tcFakeGroupDatabase.h"
#include "tnBoxAnswerer.h"
#include "tnPythonCsv.h"
#include "vision/tcImageFrame.h"
#include "vision/tcMilSettingsWidget.h"
#include "tests/engine/engineFixtures.h"

#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QBuffer>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

// Runs the main window with its devices switched off in the settings and feeds it by hand: scans
// go straight into the calculation engine, signals are emitted in place of hardware or mouse, and
// the outcome is read from widgets, files and the settings. Before each test and each data row the
// settings are wiped and filled again, so a test that needs another setting writes it before
// building its window. User groups come from a fake database and message boxes are collected as
// texts, so that nothing waits for a person.
class tst_mainWindowForm : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void formParts();
    void tabsByMode_data();
    void tabsByMode();
    void viewEntriesFollowTheTabs();
    void floatingPage();
    void trendRunFromTheWindow();
    void measurementCsv();
    void childSettingsKeptAcrossStarts();
    void markupWindow();
    void loadImage_data();
    void loadImage();
    void engineNotice();
    void closingEndsTheApplication();
    void milSettingsWindow();

private:
    static QStringList tabTitles(const tcMainWindow &arWindow);
    static void feedScans(tcMainWindow &arWindow, quint16 anFirst, int anCount);
    QTemporaryDir mcDir;
    // Path of the settings file, kept so that tests can open it with a QSettings of their own.
    QString mcIni;
    // Filled by the box collector with the texts of the message boxes; init() empties it, so a
    // test sees only its own.
    QStringList mcBoxes;
};

void tst_mainWindowForm::initTestCase()
{
    QVERIFY(mcDir.isValid());
    mcIni = mcDir.filePath("qel.ini");
    tcSettings::setApplicationSettingsPath(mcIni);
    tsFakeGroups cGroups;
    // The fake user belongs to the two groups that init() names as application and expert group;
    // "users" exists, but the user is not a member.
    cGroups.mcMemberGroups = QStringList{"lensops", "lensexperts"};
    cGroups.mcAllGroups = QStringList{"users", "lensops", "lensexperts"};
    tcFakeGroupDatabase::install(cGroups);
    tnTest::collectMessageBoxes(mcBoxes);
}

// Qt Test calls this before each test function and again before each data row, so no row inherits
// a setting written by the one before.
void tst_mainWindowForm::init()
{
    mcBoxes.clear();
    tpSettings pSettings = tcSettings::getSettings();
    pSettings->clear();
    // Both groups must be known to the fake database from initTestCase(). The five "enabled"
    // entries keep devices out of the run, and the two folders lead into the temporary directory;
    // measurementCsv() expects LogDir to be exactly this one.
    const QVariantMap cValues{{"Application/applicationGroup", "lensops"},
                              {"Application/expertGroup", "lensexperts"},
                              {"xyCtlr/enabled", false},
                              {"zar/enabled", false},
                              {"camera/enabled", false},
                              {"Lighting/enabled", false},
                              {"csTempRec/enabled", false},
                              {"LogDir", mcDir.filePath("data")},
                              {"WorkReqDir", mcDir.filePath("reports")}};
    for (auto it = cValues.cbegin(); it != cValues.cend(); ++it)
        pSettings->setValue(it.key(), it.value());
    // Writes the values out to the ini file before the test builds its window.
    pSettings->sync();
}

void tst_mainWindowForm::cleanupTestCase()
{
    // The collector refers to mcBoxes, a member of this object, so it has to be taken out before
    // the object goes.
    tnTest::setMessageBoxAnswerer(nullptr);
    tcFakeGroupDatabase::uninstall();
}

// Titles in tab order. A page floated out, or left out by the mode, is missing from the list, and
// the tests use that as proof.
QStringList tst_mainWindowForm::tabTitles(const tcMainWindow &arWindow)
{
    QStringList cTitles;
    for (int n = 0; n < arWindow.tabWidget()->count(); ++n)
        cTitles << arWindow.tabWidget()->tabText(n);
    return cTitles;
}

// Hands anCount scans straight to the engine in place of the hardware, numbered upward from
// anFirst: a first of 2 and a count of 2 give 2 and 3. Each scan carries the same five peaks,
// placed by the four path differences: the first at 1.0, then 1.5, 1.76693, 1.91193 and 1.98193.
// measurementCsv() relies on these numbers, so changing them here means changing them there.
void tst_mainWindowForm::feedScans(tcMainWindow &arWindow, quint16 anFirst, int anCount)
{
    tcCalcEngine *pEngine = arWindow.calcEngine();
    for (int n = 0; n < anCount; ++n)
        pEngine->onNewZarData(makeScan(quint16(anFirst + n), pEngine->gaugeChannel(),
                                       positionsFromOpds({0.5, 0.26693, 0.145, 0.070})));
}

void tst_mainWindowForm::formParts()
{
    // The window is never shown in this test, so the checks go by names, parents and properties
    // instead of visibility.
    tcMainWindow cWindow(false);
    // Image side: caption, live image, live readouts, in that order.
    auto *pSplitter = cWindow.findChild<QSplitter *>("splitter");
    QVERIFY(pSplitter);
    QCOMPARE(pSplitter->count(), 2);
    QWidget *pLeft = pSplitter->widget(0);
    QCOMPARE(pLeft->objectName(), QString("layoutWidget"));
    QVERIFY(pLeft->isAncestorOf(cWindow.imageFrame()));
    QVERIFY(pLeft->isAncestorOf(cWindow.liveInfo()));
    QCOMPARE(cWindow.imageTitle()->objectName(), QString("labelImgTitle"));
    QCOMPARE(cWindow.imageTitle()->text(), QString("Alignment Camera"));
    QCOMPARE(cWindow.imageTitle()->font().pointSize(), 12);
    QVERIFY(cWindow.imageTitle()->geometry().top() <= cWindow.imageFrame()->geometry().top());
    QCOMPARE(cWindow.imageFrame()->objectName(), QString("frameAlignImg"));
    QCOMPARE(cWindow.imageFrame()->minimumWidth(), 512);
    QCOMPARE(cWindow.liveInfo()->objectName(), QString("liveInfo"));
    // Work side: the result area beside the tabs.
    QWidget *pRight = pSplitter->widget(1);
    QCOMPARE(cWindow.resultArea()->objectName(), QString("widgetData"));
    QCOMPARE(cWindow.resultArea()->parentWidget(), pRight);
    QCOMPARE(cWindow.tabWidget()->parentWidget(), pRight);
    QVERIFY(cWindow.resultsPanel());
    QVERIFY(cWindow.resultArea()->isAncestorOf(cWindow.resultsPanel()));
    // Status strip: the progress bar stays hidden; the run's state is shown right-aligned.
    auto *pStatus = cWindow.findChild<QWidget *>("widgetStatus");
    QVERIFY(pStatus);
    QCOMPARE(cWindow.progressBar()->parentWidget(), pStatus);
    QCOMPARE(cWindow.stateLabel()->parentWidget(), pStatus);
    // isHidden() tells whether the bar itself was hidden; isVisible() would be false for
    // everything in a window that is not shown.
    QVERIFY(cWindow.progressBar()->isHidden());
    QVERIFY(cWindow.stateLabel()->text().isEmpty());
    QVERIFY(cWindow.stateLabel()->alignment() & Qt::AlignRight);
    // The lens overlay is drawn on the live image.
    bool bOverlay = false;
    // Goes through the whole list, since the overlay need not be the first or the only decorator.
    for (tcImageDecorator *pDecorator : cWindow.imageFrame()->decorators())
        bOverlay = bOverlay || dynamic_cast<tcQelImageDecorator *>(pDecorator);
    QVERIFY(bOverlay);
    // The lens run reports its state on the window's label.
    cWindow.measurementRun()->cancelMeasurement();
    // Cancelling with no run in progress still writes the state, which is a quick way to see that
    // run and label are connected.
    QCOMPARE(cWindow.stateLabel()->text(), QString("Measurement Canceled!"));
    cWindow.measurementRun()->OnMeasurementInfo("Waiting for lens");
    QCOMPARE(cWindow.stateLabel()->text(), QString("Waiting for lens"));
    // The live readouts take the lens type's out-of-roundness limit.
    tsLensOptions cOptions;
    emit cWindow.workRequestScreen()->sig_lensType_changed(twoLayerLens(cOptions));
    // The limit is compared by value with that of a second lens made from the same options.
    QCOMPARE(cWindow.liveInfo()->oorThreshold(), twoLayerLens(cOptions)->getOORToleranceMM());
}

void tst_mainWindowForm::tabsByMode_data()
{
    QTest::addColumn<bool>("always");
    QTest::addColumn<bool>("expert");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<bool>("othersEnabled");
    QTest::addColumn<bool>("barShown");
    // Titles in tab order: "Data" comes third here but last in the View menu, see
    // viewEntriesFollowTheTabs().
    const QStringList cAll{"Report", "Graph", "Data", "Trend Data", "Diameter Fit", "Image Analysis"};
    QTest::newRow("normal") << false << false << QStringList{"Report"} << false << false;
    QTest::newRow("expert") << false << true << cAll << true << true;
    // The setting shows all six tabs and their bar in normal mode too, yet the tabs after the
    // first stay disabled.
    QTest::newRow("always, normal") << true << false << cAll << false << true;
    QTest::newRow("always, expert") << true << true << cAll << true << true;
}

void tst_mainWindowForm::tabsByMode()
{
    QFETCH(bool, always);
    QFETCH(bool, expert);
    QFETCH(QStringList, titles);
    QFETCH(bool, othersEnabled);
    QFETCH(bool, barShown);
    // Set before the window is built, because the constructor already has to lay out the tabs by
    // it; init() of the window is not called here.
    tcSettings::getSettings()->setValue("Application/alwaysShowTabs", always);
    tcMainWindow cWindow(expert);
    // Needed for the tab bar check: a child counts as visible only while its window is shown.
    cWindow.show();
    QCOMPARE(tabTitles(cWindow), titles);
    QCOMPARE(cWindow.tabWidget()->currentWidget(), static_cast<QWidget *>(cWindow.workRequestScreen()));
    // Starts after Report, the first page. In the "normal" row that leaves nothing to check.
    for (int n = 1; n < cWindow.tabWidget()->count(); ++n)
        QCOMPARE(cWindow.tabWidget()->isTabEnabled(n), othersEnabled);
    QCOMPARE(cWindow.tabWidget()->tabBar()->isVisible(), barShown);

    // Switching the mode rebuilds the tabs; expert mode keeps the page the operator was on.
    cWindow.applyExpertMode(true);
    // Expert mode has all six pages, whatever the setting says.
    QCOMPARE(tabTitles(cWindow).size(), 6);
    // The applyExpertMode(true) that follows changes no mode but rebuilds the tabs, which is where
    // the current page could get lost.
    cWindow.tabWidget()->setCurrentWidget(cWindow.trendTab());
    cWindow.applyExpertMode(true);
    QCOMPARE(cWindow.tabWidget()->currentWidget(), static_cast<QWidget *>(cWindow.trendTab()));
    // Leaving expert mode goes back to Report, also in the rows where the trend page keeps its
    // tab.
    cWindow.applyExpertMode(false);
    QCOMPARE(cWindow.tabWidget()->currentWidget(), static_cast<QWidget *>(cWindow.workRequestScreen()));
    QCOMPARE(tabTitles(cWindow).size(), always ? 6 : 1);
}

void tst_mainWindowForm::viewEntriesFollowTheTabs()
{
    // Starting in expert mode and then switching three times, the last time without a change of
    // mode, rebuilds the tabs repeatedly. An entry added twice would show up in the list below.
    tcMainWindow cWindow(true);
    cWindow.applyExpertMode(false);
    cWindow.applyExpertMode(true);
    cWindow.applyExpertMode(true);
    // One entry per page, in page order, however often the tabs are rebuilt.
    QStringList cEntries;
    // The checkable entries are the pages; plain commands in the same menu are passed over.
    for (QAction *pAction : cWindow.menuView()->actions())
        if (pAction->isCheckable())
            cEntries << pAction->text();
    QCOMPARE(cEntries, (QStringList{"Report", "Graph", "Trend Data", "Diameter Fit", "Image Analysis", "Data"}));
    // The entry and the current tab follow each other.
    QAction *pGraph = cWindow.tabAction(cWindow.widgetGraph());
    QVERIFY(pGraph);
    // First from entry to tab, then from tab to entry. When the trend page becomes current, the
    // Graph entry has to lose its mark.
    pGraph->trigger();
    QCOMPARE(cWindow.tabWidget()->currentWidget(), static_cast<QWidget *>(cWindow.widgetGraph()));
    cWindow.tabWidget()->setCurrentWidget(cWindow.trendTab());
    QVERIFY(cWindow.tabAction(cWindow.trendTab())->isChecked());
    QVERIFY(!pGraph->isChecked());
}

void tst_mainWindowForm::floatingPage()
{
    // Declared outside the block so that it outlives the window. A QPointer turns null when its
    // widget is destroyed, which the last check relies on.
    QPointer<QWidget> pFloating;
    {
        tcMainWindow cWindow(true);
        cWindow.show();
        const int nIndex = cWindow.tabWidget()->indexOf(cWindow.trendTab());
        QVERIFY(nIndex > 0);
        // The tab widget's own signal replaces a real double click on the bar.
        emit cWindow.tabWidget()->tabBarDoubleClicked(nIndex);
        pFloating = cWindow.trendTab();
        // Without a parent the page is a window of its own, and Qt no longer deletes it along with
        // the main window.
        QVERIFY(!pFloating->parent());
        QVERIFY(pFloating->isVisible());
        QCOMPARE(cWindow.tabWidget()->indexOf(pFloating), -1);
        // Its window follows expert mode.
        cWindow.applyExpertMode(false);
        // Hidden, not put back: the page stays out of the tabs through both switches, as the title
        // check below shows.
        QVERIFY(!pFloating->isVisible());
        cWindow.applyExpertMode(true);
        QVERIFY(pFloating->isVisible());
        QVERIFY(!tabTitles(cWindow).contains("Trend Data"));
        // Closing its window puts it back into the tabs.
        pFloating->close();
        // Closing takes the page back instead of destroying it, so pFloating still points to the
        // same widget.
        QVERIFY(pFloating->parent());
        QVERIFY(tabTitles(cWindow).contains("Trend Data"));
        // Floating again when the window goes: destroyed with it.
        emit cWindow.tabWidget()->tabBarDoubleClicked(cWindow.tabWidget()->indexOf(pFloating));
        QVERIFY(!pFloating->parent());
    }
    // The page had no parent when the window was destroyed, so the window has to see to its
    // deletion itself.
    QVERIFY(pFloating.isNull());
}

void tst_mainWindowForm::trendRunFromTheWindow()
{
    const QString cPath = mcDir.filePath("trend.csv");
    tcMainWindow cWindow(true);
    tcWidgetSpotMeas *pTab = cWindow.trendTab();
    // With the prompt removed and no lens required, the click on Start has to lead straight into
    // the run, without a question first.
    pTab->mfLoadLensPrompt = nullptr;
    pTab->findChild<QCheckBox *>("checkBoxSpotLogZAR")->setChecked(true);
    pTab->findChild<QCheckBox *>("checkBoxSpotLogRequireLens")->setChecked(false);
    pTab->findChild<QLineEdit *>("lineEditSpotSaveFile")->setText(cPath);
    auto *pStart = pTab->findChild<QPushButton *>("pushButtonSpotStart");
    QTest::mouseClick(pStart, Qt::LeftButton);
    // One button serves both ways; its text tells what the next click will do.
    QCOMPARE(pStart->text(), QString("Cancel"));
    // The window started a trend run in the engine.
    QVERIFY(cWindow.measurementRun()->isMeasuring());
    QVERIFY(cWindow.calcEngine()->isTrendMode());
    QVERIFY(cWindow.stateLabel()->text().isEmpty());

    // Every trend measurement reaches the tab's file; the tab shows how many.
    feedScans(cWindow, 1, 4);
    // Four scans went in, and three logged measurements are enough to go on. The rest of the test
    // works with the count actually reached.
    QTRY_VERIFY(pTab->loggedCount() >= 3);
    const int nLogged = pTab->loggedCount();
    // Refreshes the label by hand instead of waiting for the tab to do it. With 3 logged, the text
    // ends in "- 3 measurements logged".
    pTab->slot_updateSpotInfo();
    QVERIFY(pTab->findChild<QLabel *>("labelSpotInfo")
                ->text()
                .endsWith(QString("- %1 measurements logged").arg(nLogged)));

    // Cancel on the tab cancels the run in the window.
    QTest::mouseClick(pStart, Qt::LeftButton);
    QCOMPARE(pStart->text(), QString("Start"));
    QVERIFY(!cWindow.measurementRun()->isMeasuring());
    QCOMPARE(cWindow.stateLabel()->text(), QString("Measurement Canceled!"));
    QVERIFY(!pTab->isRunning());

    // The file, read back by an independent reader: a header and one row per logged measurement.
    bool bOk = false;
    const QList<QStringList> cRows = tnPythonCsv::read(cPath, &bOk);
    QVERIFY(bOk);
    // At least the header and the counted rows: 3 logged measurements need 4 rows. More are
    // allowed, as another may have been logged after nLogged was read.
    QVERIFY2(cRows.size() >= nLogged + 1, qPrintable(QString::number(cRows.size())));
    // Taken from the last row, the one that would suffer if the file were not written out fully by
    // now.
    const int nColumns = cRows.last().size();
    QVERIFY(nColumns > 5);

    // The end of any run leaves the tab ready for the next.
    QTest::mouseClick(pStart, Qt::LeftButton);
    QVERIFY(pTab->isRunning());
    // The test announces the end itself, without the engine having finished anything. That is
    // enough to bring the tab back to Start, but the engine's own run still needs the cancel()
    // below.
    emit cWindow.calcEngine()->QELMeasurementComplete(true);
    QVERIFY(!pTab->isRunning());
    QCOMPARE(pStart->text(), QString("Start"));
    cWindow.calcEngine()->cancel();
}

void tst_mainWindowForm::measurementCsv()
{
    const QString cPath = mcDir.filePath("measurements.csv");
    // A file left from before would make the check that nothing is written fail for the wrong
    // reason.
    QFile::remove(cPath);
    tcMainWindow cWindow(false);
    QString cAskedIn;
    // Replaces the file dialog and notes the folder it was offered, which has to be the LogDir set
    // in init().
    cWindow.mfChooseMeasurementCsv = [&](const QString &arFolder) {
        cAskedIn = arFolder;
        return cPath;
    };
    // Off: nothing is written.
    feedScans(cWindow, 1, 1);
    QVERIFY(!QFile::exists(cPath));
    cWindow.onLogMeasurements(true);
    QCOMPARE(cAskedIn, mcDir.filePath("data"));
    QVERIFY(cWindow.isLoggingMeasurements());
    QCOMPARE(cWindow.measurementCsvPath(), cPath);
    // Only these two scans, numbers 2 and 3, may end up in the file: 1 came before logging was
    // switched on, and 4 comes after it was switched off.
    feedScans(cWindow, 2, 2);
    cWindow.onLogMeasurements(false);
    // An empty path is how the window tells that it has no file open.
    QVERIFY(cWindow.measurementCsvPath().isEmpty());
    feedScans(cWindow, 4, 1);

    bool bOk = false;
    QList<QStringList> cRows = tnPythonCsv::read(cPath, &bOk);
    QVERIFY(bOk);
    // Banner of five lines, the header, then one row per measurement while on.
    QCOMPARE(cRows.size(), 5 + 1 + 2);
    // Rows 0 to 4 are the banner, so row 5 is the header and row 6 the first measurement.
    QCOMPARE(cRows.at(5).mid(0, 3), (QStringList{"X", "Y", "Temp0"}));
    // Five peaks: five position and amplitude pairs, then the four path differences between them; no
    // temperatures here, so four empty temperature fields.
    const QStringList cRow = cRows.at(6);
    QCOMPARE(cRow.mid(2, 4), (QStringList{"", "", "", ""}));
    // Position and amplitude alternate from field 6 on, so the positions stand at 6, 8, 10, 12 and
    // 14.
    QCOMPARE(cRow.at(6), QString("1.000000"));
    QCOMPARE(cRow.at(8), QString("1.500000"));
    // Five pairs fill ten fields, 6 + 5 * 2 = 16, so the differences start at field 16. They are
    // the values feedScans() places its peaks by, written with six decimals: 0.26693 becomes
    // 0.266930.
    QCOMPARE(cRow.mid(16, 4), (QStringList{"0.500000", "0.266930", "0.145000", "0.070000"}));

    // A file that cannot be opened: an error, no rows anywhere.
    cWindow.mfChooseMeasurementCsv = [&](const QString &) { return mcDir.filePath("missing/folder/m.csv"); };
    cWindow.onLogMeasurements(true);
    // After a failed opening the window must not keep the path, or it would look as if logging
    // were on.
    QVERIFY(cWindow.measurementCsvPath().isEmpty());
    feedScans(cWindow, 5, 1);
    QVERIFY(!QFile::exists(mcDir.filePath("missing/folder/m.csv")));
}

void tst_mainWindowForm::childSettingsKeptAcrossStarts()
{
    {
        // The block ends the first window, and with it the first start, before the stored values
        // are looked at.
        tcMainWindow cWindow(false);
        cWindow.alignControls()->findChild<QDoubleSpinBox *>("doubleSpinBoxMmPS")->setValue(0.25);
        cWindow.alignControls()->findChild<QCheckBox *>("checkBoxOptimize")->setChecked(false);
        cWindow.trendTab()->findChild<QSpinBox *>("spinBoxSpotDuration")->setValue(15);
        cWindow.trendTab()->findChild<QSpinBox *>("spinBoxSpotMinPeaks")->setValue(5);
    }
    {
        QSettings cFile(mcIni, QSettings::IniFormat);
        // The trend page's values go into the spotmeasure group, those of the alignment controls
        // to keys without a group.
        QCOMPARE(cFile.value("spotmeasure/SpotDuration").toUInt(), 15u);
        QCOMPARE(cFile.value("spotmeasure/SpotPeaks").toUInt(), 5u);
        QCOMPARE(cFile.value("jogStep").toDouble(), 0.25);
        QCOMPARE(cFile.value("AutoOptimize").toBool(), false);
        // init() wiped the settings and puts in no version, so the window must have written this
        // one.
        QVERIFY(!cFile.value("configVersion").toString().isEmpty());
    }
    tcMainWindow cWindow(false);
    cWindow.init();
    QCOMPARE(cWindow.alignControls()->findChild<QDoubleSpinBox *>("doubleSpinBoxMmPS")->value(), 0.25);
    QVERIFY(!cWindow.alignControls()->findChild<QCheckBox *>("checkBoxOptimize")->isChecked());
    // The trend run time is written for the record but every start offers an hour.
    QCOMPARE(cWindow.trendTab()->findChild<QSpinBox *>("spinBoxSpotDuration")->value(), 60);
}

void tst_mainWindowForm::markupWindow()
{
    tcMainWindow cWindow(false);
    auto *pShow = cWindow.findChild<QAction *>("actionShow_Markup_Image");
    QVERIFY(pShow);
    // The entry is in the menu from the start and merely hidden, so the mode switch changes its
    // visibility and not the menu.
    QVERIFY(cWindow.menuView()->actions().contains(pShow));
    QVERIFY(!pShow->isVisible());
    cWindow.applyExpertMode(true);
    QVERIFY(pShow->isVisible());
    // The engine's picture is shown as a copy: what the engine does with its own afterwards does not matter.
    QImage cImage(40, 30, QImage::Format_Grayscale8);
    cImage.fill(200);
    emit cWindow.calcEngine()->markupImageAvailable(cImage);
    // Blackens the test's own picture after the signal; pixel (5, 5) of the frame must still read
    // 200.
    cImage.fill(0);
    QCOMPARE(cWindow.markupFrame()->getImage().size(), QSize(40, 30));
    QCOMPARE(cWindow.markupFrame()->getImage().pixelColor(5, 5).red(), 200);
    // A new picture alone must not open the window; that takes the menu entry.
    QVERIFY(!cWindow.markupFrame()->isVisible());
    pShow->trigger();
    QVERIFY(cWindow.markupFrame()->isVisible());
    cWindow.markupFrame()->close();
}

void tst_mainWindowForm::loadImage_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("loads");
    // The valid picture is encoded in memory and travels as bytes in the data row, like the two
    // invalid ones.
    QBuffer cBuffer;
    cBuffer.open(QIODevice::WriteOnly);
    QImage cImage(64, 48, QImage::Format_Grayscale8);
    cImage.fill(120);
    cImage.save(&cBuffer, "PNG");
    QTest::newRow("picture") << cBuffer.data() << true;
    // The file is called picture.png in each row, so this row and the next have to be refused for
    // their content, not for their name.
    QTest::newRow("not a picture") << QByteArray("not a png at all") << false;
    QTest::newRow("empty file") << QByteArray() << false;
}

void tst_mainWindowForm::loadImage()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, loads);
    const QString cPath = mcDir.filePath("picture.png");
    {
        // The end of the block closes the file, so the content is written out before the window
        // reads it.
        QFile cFile(cPath);
        QVERIFY(cFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
        cFile.write(content);
    }
    // The test creates no file at this path; it only has to come back as the place where the
    // chooser starts.
    tcSettings::getSettings()->setValue("FakeImageGroup/FakeImagePath", mcDir.filePath("earlier.png"));
    tcMainWindow cWindow(false);
    QString cStart;
    cWindow.mfChooseImage = [&](const QString &arStart) {
        cStart = arStart;
        return cPath;
    };
    auto *pLoad = cWindow.findChild<QAction *>("actionLoad_Image");
    QVERIFY(pLoad);
    QVERIFY(cWindow.imageFrame()->actions().contains(pLoad));
    // The chooser answers at once and the image is loaded or refused within this call, so the
    // checks follow without waiting.
    pLoad->trigger();
    QCOMPARE(cStart, mcDir.filePath("earlier.png"));
    QSettings cFile(mcIni, QSettings::IniFormat);
    if (!loads) {
        // A clear error; nothing shown, nothing given to the engine, the start path unchanged.
        QVERIFY(cWindow.imageFrame()->getImage().isNull());
        QVERIFY(cWindow.calcEngine()->lastImage().isNull());
        QCOMPARE(cFile.value("FakeImageGroup/FakeImagePath").toString(), mcDir.filePath("earlier.png"));
        return;
    }
    QCOMPARE(cWindow.imageFrame()->getImage().size(), QSize(64, 48));
    QCOMPARE(cWindow.imageTitle()->text(), QString("File: %1").arg(cPath));
    // No lens type: the engine has no lens to find in it and takes nothing.
    QVERIFY(cWindow.calcEngine()->lastImage().isNull());
    // Only a picture that loaded moves the start path; a refused one leaves the earlier path in
    // place.
    QCOMPARE(cFile.value("FakeImageGroup/FakeImagePath").toString(), cPath);
}

void tst_mainWindowForm::engineNotice()
{
    tcMainWindow cWindow(false);
    // Emitted on the engine, shown by the window: the text must arrive once and unchanged. The
    // list is empty beforehand because of init().
    emit cWindow.calcEngine()->requestingGuiNotification("Remove the lens");
    QCOMPARE(mcBoxes, QStringList{"Remove the lens"});
}

void tst_mainWindowForm::closingEndsTheApplication()
{
    tcMainWindow cWindow(true);
    cWindow.show();
    // Opens a second top-level window. By default Qt quits only when the last one is closed, so
    // closing the main window has to do more than close itself.
    cWindow.ShowLog();
    QWidget *pLogWindow = nullptr;
    // The log window is looked for among the top-level widgets by class name, which inherits()
    // takes from Qt's meta-object, so its header is not needed.
    for (QWidget *pTop : QApplication::topLevelWidgets())
        if (pTop->inherits("tcLogWidget") && pTop->isVisible())
            pLogWindow = pTop;
    QVERIFY(pLogWindow);
    // The event loop ends with the window although the log window was open.
    QEventLoop cLoop;
    // Queued so that close() runs inside the loop; called before exec() it would find no loop to
    // end.
    QTimer::singleShot(0, &cWindow, [&cWindow] { cWindow.close(); });
    // The way out if nothing else ends the loop: code 1 after 20 seconds. Quitting the application
    // ends this local loop too, with code 0, so the comparison below tells the two apart.
    QTimer::singleShot(20000, &cLoop, [&cLoop] { cLoop.exit(1); });
    QCOMPARE(cLoop.exec(), 0);
    QVERIFY(!pLogWindow->isVisible());
    QVERIFY(!cWindow.isVisible());
}

void tst_mainWindowForm::milSettingsWindow()
{
    tcMainWindow cWindow(true);
    cWindow.show();
    auto *pAction = cWindow.findChild<QAction *>("actionMIL_Settings");
    QVERIFY(pAction && pAction->isEnabled());
    pAction->trigger();
    // The editor is a child of the main window and so is found by its type, although it opens as a
    // window of its own.
    auto *pEditor = cWindow.findChild<tcMilSettingsWidget *>();
    QVERIFY(pEditor);
    QVERIFY(pEditor->isWindow());
    QVERIFY(pEditor->isVisible());
    // Taken before close(), because the editor is destroyed by it; pEditor must not be used
    // afterwards.
    QPointer<tcMilSettingsWidget> pGone = pEditor;
    pEditor->close();
    // The deletion may wait for the event loop, so this polls instead of checking once.
    QTRY_VERIFY(pGone.isNull());
}

QTEST_MAIN(tst_mainWindowForm)
#include "tst_mainWindowForm.moc"
