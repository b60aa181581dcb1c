// The Report tab of the main window: the work-request screen is the first tab, and a lens measurement starts
// once the open report has a group with a lens type, not when the report opens.
#include "mainwindow/tcMainWindow.h"

#include "core/tcEventLog.h"
#include "core/tcPlatformData.h"
#include "core/tcSettings.h"
#include "engine/tcCalcEngine.h"
#include "engine/tcQelController.h"
#include "engine/tcQelResultsWidget.h"
#include "reports/tcReportGroup.h"
#include "reports/tcReportLens.h"
#include "mainwindow/tcMeasurementRun.h"
#include "plots/tcWidgetGraph.h"
#include "reports/tcReportDesktop.h"
#include "reports/tcWorkRequest.h"
#include "screens/tcAlignControls.h"
#include "screens/tcQelGroupInfo.h"
#include "screens/tcWidgetTestData.h"
#include "screens/tcWidgetWrQel.h"
#include "tcFakeGroupDatabase.h"
#include "tests/engine/engineFixtures.h"
#include "tnBoxAnswerer.h"
#include "tnTestFiles.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTreeView>
#include <QtTest>

namespace
{
class tcQuietDesktop : public tcReportDesktop
{
public:
    bool openDocument(const QString &) override { return true; }
    QString chooseFolder(const QString &, const QString &) override { return QString(); }
};
} // namespace

class tst_mainWindowReport : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void reportIsTheFirstTab();
    void measurementStartsWhenTheGroupHasALensType();
    void resultPanelSavesIntoTheReport();
    void declinedLensIdSavesNothing();
    void exitWithAReportOpen();
    void longNamesKeepTheWindowOnTheScreen();
    void newGroupFormBesideTheWindow();

private:
    // A new report through the screen, answering its dialog.
    void newReport(tcWidgetWrQel *apScreen, const QString &arName);
    // The group form that a new report opens.
    static tcQelGroupInfo *groupForm();
    // Fills and accepts the group form that a new report opens: group arName of lens type "SiHy".
    void newGroup(const QString &arName = QStringLiteral("G1"));
    QString mcDir;
};

void tst_mainWindowReport::newReport(tcWidgetWrQel *apScreen, const QString &arName)
{
    tcWidgetWrQel::tsDialogs sDialogs;
    sDialogs.mfNewReport = [this, arName](QString &arReport, QString &arFolder, QString &) {
        arReport = arName;
        arFolder = mcDir + "/reports";
        return true;
    };
    apScreen->setDialogs(sDialogs);
    apScreen->slot_newWorkRequest();
}

tcQelGroupInfo *tst_mainWindowReport::groupForm()
{
    for (QWidget *pWidget : QApplication::topLevelWidgets())
        if (pWidget->objectName() == QLatin1String("newGroupForm"))
            return static_cast<tcQelGroupInfo *>(pWidget);
    return nullptr;
}

void tst_mainWindowReport::newGroup(const QString &arName)
{
    tcQelGroupInfo *pForm = groupForm();
    QVERIFY(pForm);
    pForm->findChild<QLineEdit *>("lineEditName")->setText(arName);
    pForm->findChild<QComboBox *>("comboBoxLensType")->setCurrentText("SiHy");
    pForm->slot_accepted();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void tst_mainWindowReport::initTestCase()
{
    // A calibrated camera: the panel offers Save.
    installFakeCalibration();
    mcDir = tnTestFiles::tmpDir();
    tcSettings::setApplicationSettingsPath(mcDir + "/qel.ini");
    tpSettings pSettings = tcSettings::getSettings();
    pSettings->setValue("configVersion", "2020.12.2");
    // The window loads the lens types named here when it starts.
    pSettings->setValue("lensesFile", tnTestFiles::writeFile(mcDir + "/lenstypes.ini", "[SiHy]\ncoeff\\size=4\n"));
    pSettings->setValue("WorkReqDir", mcDir + "/reports");
    pSettings->setValue("LogDir", mcDir + "/logs");
    pSettings->setValue("Application/applicationGroup", "lensops");
    pSettings->setValue("Application/expertGroup", "lensexperts");
    for (const char *pGroup : {"xyCtlr", "zar", "camera", "Lighting", "csTempRec"})
        pSettings->setValue(QStringLiteral("%1/enabled").arg(QLatin1String(pGroup)), false);
    pSettings->sync();
    tsFakeGroups cGroups;
    cGroups.mcMemberGroups = QStringList{"lensops"};
    cGroups.mcAllGroups = QStringList{"lensops", "lensexperts"};
    tcFakeGroupDatabase::install(cGroups);
    tnTest::setMessageBoxAnswerer([](QMessageBox &arBox) { arBox.close(); });
    tcReportDesktop::install(std::unique_ptr<tcReportDesktop>(new tcQuietDesktop));
}

void tst_mainWindowReport::cleanupTestCase()
{
    tnTest::setMessageBoxAnswerer(nullptr);
    tcFakeGroupDatabase::uninstall();
}

void tst_mainWindowReport::reportIsTheFirstTab()
{
    tcMainWindow cWindow(false);
    cWindow.init();
    QCOMPARE(cWindow.tabWidget()->widget(0), cWindow.workRequestScreen());
    QCOMPARE(cWindow.tabWidget()->currentWidget(), cWindow.workRequestScreen());
    // The alignment panel is on the gauge graph page.
    QVERIFY(cWindow.widgetGraph()->isAncestorOf(cWindow.alignControls()));
    // A configured installation: the screen takes input.
    QVERIFY(cWindow.checkConfiguration());
    // The report tree's column titles show whole, with and without a report.
    const auto titlesFit = [&cWindow] {
        QHeaderView *pHeader = cWindow.workRequestScreen()->findChild<QTreeView *>("treeView")->header();
        for (int n = 0; n < pHeader->count(); ++n)
            if (pHeader->sectionSize(n) < pHeader->sectionSizeHint(n))
                return false;
        return pHeader->count() > 0;
    };
    QVERIFY(titlesFit());
    newReport(cWindow.workRequestScreen(), "WR0");
    QVERIFY(titlesFit());
    cWindow.workRequestScreen()->slot_closeWorkRequest();
}

void tst_mainWindowReport::measurementStartsWhenTheGroupHasALensType()
{
    tcMainWindow cWindow(false);
    cWindow.init();
    tcWidgetWrQel *pScreen = cWindow.workRequestScreen();
    QSignalSpy cStarted(cWindow.calcEngine(), &tcCalcEngine::sig_measure_started);
    newReport(pScreen, "WR1");
    QVERIFY(pScreen->workRequest());
    QCOMPARE(cStarted.count(), 0); // no group yet

    newGroup();
    QVERIFY(pScreen->testData()->activeGroup());

    QCOMPARE(cStarted.count(), 1);
    QVERIFY(!cWindow.calcEngine()->isTrendMode());
    QCOMPARE(cWindow.calcEngine()->groupName(), QStringLiteral("G1"));

    // Closing the report cancels the run.
    cWindow.measurementRun()->cancelMeasurement();
    pScreen->slot_closeWorkRequest();
}

// The result panel and the work-request screen through the window's wiring: the lens ID and the held result
// reach the report; the panel shows SAVED only for a result the report took.
void tst_mainWindowReport::resultPanelSavesIntoTheReport()
{
    tcMainWindow cWindow(false);
    cWindow.init();
    tcWidgetWrQel *pScreen = cWindow.workRequestScreen();
    tcQelResultsWidget *pPanel = cWindow.resultsPanel();
    QVERIFY(pPanel);
    newReport(pScreen, "WR2");
    newGroup();
    tcReportGroup *pGroup = pScreen->testData()->activeGroup();
    QVERIFY(pGroup);
    // The screen told the panel its group and lens type.
    QCOMPARE(pPanel->findChild<QLineEdit *>("lineEditGroup")->text(), QStringLiteral("G1"));
    QCOMPARE(pPanel->findChild<QLineEdit *>("lineEditLensType")->text(), QStringLiteral("SiHy"));

    const auto saveInfo = [pPanel] { return pPanel->findChild<QLabel *>("labelSaveInfo")->text(); };
    tpMeasurement pResult(new tcMeasurement(tcMeasurement::eFinal));
    pPanel->setMeasurement(pResult);
    pPanel->lensIdEdit()->setText("L-7");
    pPanel->slot_saveClicked();
    QVERIFY(pGroup->findLensByName("L-7"));
    QCOMPARE(pGroup->findLensByName("L-7")->childCount(), 1);
    QCOMPARE(saveInfo(), QStringLiteral("SAVED"));

    // A result left over from a cancelled run is refused: it stays on the panel, not marked saved.
    cWindow.measurementRun()->cancelMeasurement();
    tpMeasurement pLate(new tcMeasurement(tcMeasurement::eFinal));
    pPanel->setMeasurement(pLate);
    pPanel->enableSaveButton(true, QString());
    pPanel->slot_saveClicked();
    QCOMPARE(pGroup->findLensByName("L-7")->childCount(), 1);
    QCOMPARE(pPanel->heldMeasurement(), pLate);
    QVERIFY(saveInfo() != QStringLiteral("SAVED"));
    pScreen->slot_closeWorkRequest();
}

// Save under the ID of a lens the group has already asks first. No saves nothing, neither a lens nor a
// measurement, and the result stays held with Save available; Yes adds the result to that lens.
void tst_mainWindowReport::declinedLensIdSavesNothing()
{
    tcMainWindow cWindow(false);
    cWindow.init();
    const QString cAudit = mcDir + "/declined-audit.log";
    tcEventLog::instance()->setFileName(cAudit);
    // A new audit file starts with a line of its own, written from the event loop.
    QTRY_VERIFY(tnTestFiles::readAll(cAudit).contains("Audit Log Changed"));
    tcWidgetWrQel *pScreen = cWindow.workRequestScreen();
    tcQelResultsWidget *pPanel = cWindow.resultsPanel();
    QVERIFY(pPanel);
    newReport(pScreen, "WR4");
    newGroup();
    tcReportGroup *pGroup = pScreen->testData()->activeGroup();
    QVERIFY(pGroup);
    const QString cJournal = pScreen->workRequest()->fileName();
    QPushButton *pSave = pPanel->findChild<QPushButton *>("pushButtonSave");
    // A settled result of the lens in place, offered under the ID typed.
    const auto offer = [pPanel](const QString &arId, double anCT) {
        tpMeasurement pResult(new tcMeasurement(tcMeasurement::eFinal));
        pResult->setStatus(1);
        pResult->setLensCT(anCT);
        pResult->setCorrectedPSag(0.2);
        pPanel->setMeasurement(pResult);
        pPanel->lensIdEdit()->setText(arId);
        pPanel->setLensState(eOkToSave, false, QString());
        return pResult;
    };

    QStringList cAsked;
    tnTest::collectMessageBoxes(cAsked, QMessageBox::No);
    offer("D1", 0.11);
    QVERIFY(pSave->isEnabled());
    pSave->click();
    QVERIFY(pGroup->findLensByName("D1"));
    QCOMPARE(pGroup->findLensByName("D1")->childCount(), 1);
    offer("D2", 0.12);
    pSave->click();
    QCOMPARE(pGroup->lenses().size(), 2);
    QVERIFY(cAsked.isEmpty());

    // The next lens, typed as D1 again.
    const tpMeasurement pNext = offer("D1", 0.14);
    const QByteArray cJournalBefore = tnTestFiles::readAll(cJournal);
    const QByteArray cAuditBefore = tnTestFiles::readAll(cAudit);
    cAsked.clear();
    pSave->click();
    QVERIFY(!cAsked.isEmpty());
    QVERIFY2(cAsked.first().contains("Lens D1 already exists in group") &&
                 cAsked.first().endsWith("Add measurements to this lens?"),
             qPrintable(cAsked.first()));
    QCOMPARE(pGroup->lenses().size(), 2);
    QCOMPARE(pGroup->findLensByName("D1")->childCount(), 1);
    QCOMPARE(tnTestFiles::readAll(cJournal), cJournalBefore);
    QCOMPARE(tnTestFiles::readAll(cAudit), cAuditBefore);
    QCOMPARE(pPanel->heldMeasurement(), pNext);
    QVERIFY(pSave->isEnabled());
    QVERIFY(pPanel->findChild<QLabel *>("labelSaveInfo")->text() != QStringLiteral("SAVED"));
    QCOMPARE(pPanel->lensIdEdit()->text(), QStringLiteral("D1"));

    // Saved again, the answer Yes: the result is D1's second measurement.
    cAsked.clear();
    tnTest::setMessageBoxAnswerer([&cAsked](QMessageBox &arBox) {
        cAsked << arBox.text();
        if (QAbstractButton *pYes = arBox.button(QMessageBox::Yes))
            pYes->click();
        else
            arBox.close();
    });
    pSave->click();
    QCOMPARE(cAsked.size(), 1);
    QCOMPARE(pGroup->lenses().size(), 2);
    tcReportLens *pLens = pGroup->findLensByName("D1");
    QCOMPARE(pLens->childCount(), 2);
    QCOMPARE(pLens->child(1)->name(), QStringLiteral("MEAS2"));
    QCOMPARE(pLens->child(1)->measurement().getLensCT(), 0.14);
    QVERIFY(QString::fromUtf8(tnTestFiles::readAll(cAudit)).contains("Measurement saved G1.D1.MEAS2"));
    QCOMPARE(pPanel->findChild<QLabel *>("labelSaveInfo")->text(), QStringLiteral("SAVED"));
    tnTest::setMessageBoxAnswerer([](QMessageBox &arBox) { arBox.close(); });
    pScreen->slot_closeWorkRequest();
}

// File > Exit with a report open does not end at once: it says that the report is closed and nothing is lost (the
// journal), and the operator may stay.
void tst_mainWindowReport::exitWithAReportOpen()
{
    tcMainWindow cWindow(false);
    cWindow.init();
    cWindow.show();
    tcWidgetWrQel *pScreen = cWindow.workRequestScreen();
    newReport(pScreen, "WR3");
    QVERIFY(pScreen->workRequest());
    const QString cJournal = pScreen->workRequest()->fileName();
    QSignalSpy cClosed(pScreen, &tcWidgetWR::sig_workRequestClosed);
    QAction *pExit = cWindow.findChild<QAction *>("actionExit");
    QVERIFY(pExit && pExit->isEnabled());

    QStringList cAsked;
    QMessageBox::StandardButton eAnswer = QMessageBox::No;
    tnTest::setMessageBoxAnswerer([&cAsked, &eAnswer](QMessageBox &arBox) {
        cAsked << arBox.text();
        arBox.button(eAnswer)->click();
    });
    pExit->trigger();
    QCOMPARE(cAsked.size(), 1);
    QVERIFY(cAsked.first().contains("\"WR3\" is open"));
    QVERIFY(cAsked.first().contains(QDir::toNativeSeparators(cJournal)));
    // Staying: the window and the report stay open.
    QVERIFY(cWindow.isVisible());
    QVERIFY(pScreen->workRequest());
    QCOMPARE(cClosed.count(), 0);

    eAnswer = QMessageBox::Yes;
    pExit->trigger();
    QCOMPARE(cAsked.size(), 2);
    QCOMPARE(cClosed.count(), 1);
    QVERIFY(!pScreen->workRequest());
    QVERIFY(!cWindow.isVisible());
    QVERIFY(QFileInfo::exists(cJournal));
    tnTest::setMessageBoxAnswerer([](QMessageBox &arBox) { arBox.close(); });
}

// A group name as long as an operator may type one: the window keeps its width on the screen, Create Report and
// Close stay in it, and every label or title that shows the name shows it elided with the whole in its tooltip.
void tst_mainWindowReport::longNamesKeepTheWindowOnTheScreen()
{
    tcMainWindow cWindow(false);
    cWindow.init();
    const QRect cScreen = QGuiApplication::primaryScreen()->availableGeometry();
    cWindow.resize(cScreen.width() * 3 / 4, cScreen.height() * 3 / 4);
    cWindow.show();
    QVERIFY(QTest::qWaitForWindowExposed(&cWindow));
    tcWidgetWrQel *pScreen = cWindow.workRequestScreen();
    newReport(pScreen, "WR5");
    QCoreApplication::processEvents();
    const int nWidth = cWindow.width();
    const int nMinimum = cWindow.minimumSizeHint().width();
    const QString cName = QString("Group").repeated(60);
    newGroup(cName);
    QCOMPARE(pScreen->testData()->activeGroup()->name(), cName);
    QCoreApplication::processEvents();
    QVERIFY2(cWindow.minimumSizeHint().width() <= nMinimum, qPrintable(QString::number(cWindow.minimumSizeHint().width())));
    QCOMPARE(cWindow.width(), nWidth);
    for (const char *pButton : {"pushButtonReport", "pushButtonCloseWR"}) {
        auto *pWidget = cWindow.findChild<QAbstractButton *>(pButton);
        QVERIFY2(pWidget, pButton);
        const QRect cInWindow(pWidget->mapTo(&cWindow, QPoint(0, 0)), pWidget->size());
        QVERIFY2(cWindow.rect().contains(cInWindow), pButton);
    }
    // Whatever shows the name shows it elided, the whole of it in the tooltip.
    bool bTitled = false;
    for (QLabel *pLabel : cWindow.findChildren<QLabel *>())
        QVERIFY2(!pLabel->text().contains(cName), qPrintable(pLabel->objectName()));
    for (QGroupBox *pBox : cWindow.findChildren<QGroupBox *>()) {
        QVERIFY2(!pBox->title().contains(cName), qPrintable(pBox->objectName()));
        if (pBox->title().startsWith("GroupGroup")) {
            bTitled = true;
            QCOMPARE(pBox->toolTip(), cName);
        }
    }
    QVERIFY(bTitled);
    QVERIFY(!cWindow.windowTitle().contains(cName));
    cWindow.measurementRun()->cancelMeasurement();
    pScreen->slot_closeWorkRequest();
}

// The New Group form opens beside the main window, at its size hint, and Enter in it takes its OK; the group made,
// the lens ID is where the typing goes.
void tst_mainWindowReport::newGroupFormBesideTheWindow()
{
    tcMainWindow cWindow(false);
    cWindow.init();
    const QRect cScreen = QGuiApplication::primaryScreen()->availableGeometry();
    cWindow.resize(cScreen.width() / 2, cScreen.height() / 2);
    cWindow.move(cScreen.topLeft());
    cWindow.show();
    QVERIFY(QTest::qWaitForWindowExposed(&cWindow));
    tcWidgetWrQel *pScreen = cWindow.workRequestScreen();
    newReport(pScreen, "WR6");
    tcQelGroupInfo *pForm = groupForm();
    QVERIFY(pForm);
    QVERIFY(QTest::qWaitForWindowExposed(pForm));
    QCOMPARE(pForm->size(), pForm->sizeHint());
    // Beside the window where the screen has room (the offscreen screen has none beside a main window): on the
    // screen and never over the window's menu bar.
    QVERIFY(cScreen.contains(pForm->frameGeometry()));
    const QRect cMenu(cWindow.menuBar()->mapToGlobal(QPoint(0, 0)), cWindow.menuBar()->size());
    QVERIFY(!pForm->frameGeometry().intersects(cMenu));
    QVERIFY(pForm->frameGeometry().left() > cWindow.frameGeometry().left());
    auto *pName = pForm->findChild<QLineEdit *>("lineEditName");
    pForm->findChild<QComboBox *>("comboBoxLensType")->setCurrentText("SiHy");
    pForm->activateWindow();
    pName->setFocus();
    QTest::keyClicks(pName, "G6");
    QTest::keyClick(pName, Qt::Key_Return);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(pScreen->testData()->activeGroup());
    QCOMPARE(pScreen->testData()->activeGroup()->name(), QStringLiteral("G6"));
    QVERIFY(!groupForm());
    cWindow.activateWindow();
    QTRY_VERIFY(cWindow.isActiveWindow());
    QVERIFY(QApplication::focusWidget());
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("lineEditLensID"));
    cWindow.measurementRun()->cancelMeasurement();
    pScreen->slot_closeWorkRequest();
}

QTEST_MAIN(tst_mainWindowReport)
#include "tst_mainWindowReport.moc"
