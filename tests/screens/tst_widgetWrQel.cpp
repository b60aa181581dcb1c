// The work-request screen against a real journal in a temporary folder: a report made, filled, closed and opened
// again; when a measurement can start; a journal that cannot be created; a save whose append fails; a second
// Create Report beside the files of the first; a report another screen has open.
#include "screens/tcWidgetWrQel.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <unistd.h>

#include "core/tcEventLog.h"
#include "core/tcPlatformData.h"
#include "core/tcSettings.h"
#include "engine/tcCalcEngine.h"
#include "reports/tcReportDesktop.h"
#include "reports/tcReportGroup.h"
#include "reports/tcReportLens.h"
#include "reports/tcWorkRequest.h"
#include "screens/tcQelGroupInfo.h"
#include "screens/tcTestDataModel.h"
#include "screens/tcWidgetTestData.h"
#include "tnBoxAnswerer.h"
#include "tnTestFiles.h"

namespace
{
// Nothing opens a viewer during tests.
class tcQuietDesktop : public tcReportDesktop
{
public:
    // Reports success, so a screen that opens a finished report sees no failure and shows no box
    // about it.
    bool openDocument(const QString &) override { return true; }
    // An empty name, as if the operator had chosen no folder.
    QString chooseFolder(const QString &, const QString &) override { return QString(); }
};

// Builds a measurement in which only the given value differs from call to call. Each call makes a
// new object, even for the same value, so a test that wants the same result twice has to keep the
// pointer.
tpMeasurement record(double arCT)
{
    tpMeasurement pRecord(new tcMeasurement());
    pRecord->setStatus(1);
    pRecord->setLensCT(arCT);
    pRecord->setCorrectedPSag(0.2);
    pRecord->setLensDiameters({13.9, 14.1});
    return pRecord;
}
} // namespace

// Each test builds its own screen, but the reports folder, the audit log, the settings and the
// lens types are shared by the whole run. Tests therefore use report names of their own (WR100,
// WR200 and so on), since a name used twice would meet the earlier test's files and audit lines. A
// test that changes a setting, the desktop or the lens types puts it back before it ends.
class tst_widgetWrQel : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void reportRoundTrip();
    void measurementStartsOnceAGroupHasALensType();
    void journalThatCannotBeCreated();
    void failedAppendIsShownAndCanBeSavedAgain();
    void resultSavedOnceAndNeverAfterCancel();
    void damagedJournalUsedAfterItsTailIsSetAside();
    void fileThatIsNoJournalIsRefused();
    void missingLensTypesShownOnceTogether();
    void damagedJournalDeclinedIsAudited();
    void secondCreateReportKeepsTheEarlierPdf();
    void reportOpenElsewhereIsNotOpened();
    void withoutOpenerTheFilesAreNamed_data();
    void withoutOpenerTheFilesAreNamed();

private:
    QString newReport(tcWidgetWrQel &arScreen, const QString &arName);
    void addGroup(tcWidgetWrQel &arScreen, const QString &arName, const QString &arLensType = QStringLiteral("SiHy"));
    // Read afresh at each call, so a check sees the lines written up to that moment.
    QString audit() const { return QString::fromUtf8(tnTestFiles::readAll(mcAudit)); }
    // Every box is answered with the button when it has one, else closed; the texts are kept.
    void answerWith(QMessageBox::StandardButton aeButton)
    {
        // The button is captured by value because the handler runs long after this method has
        // returned. It also holds this object, which is why cleanup() takes it out again.
        tnTest::setMessageBoxAnswerer([this, aeButton](QMessageBox &arBox) {
            mcBoxes << arBox.text();
            // button() gives null when the box has no such button; closing it then keeps the test
            // from hanging on a box nobody answers.
            if (QAbstractButton *pButton = arBox.button(aeButton))
                pButton->click();
            else
                arBox.close();
        });
    }

    QString mcDir;
    // The log grows over all tests. A check that something was not written has to look only at
    // what came after a remembered length.
    QString mcAudit;
    // Emptied before each test by init(), and again inside a test where boxes from its preparation
    // would upset a count.
    QStringList mcBoxes;
};

void tst_widgetWrQel::initTestCase()
{
    mcDir = tnTestFiles::tmpDir();
    // Comes before the first getSettings() here, so that the folders set below land in the test's
    // own settings file.
    tcSettings::setApplicationSettingsPath(mcDir + "/qel.ini");
    tcSettings::getSettings()->setValue("WorkReqDir", mcDir + "/reports");
    tcSettings::getSettings()->setValue("LogDir", mcDir + "/logs");
    QDir().mkpath(mcDir + "/reports");
    mcAudit = mcDir + "/audit.log";
    tcEventLog::instance()->setFileName(mcAudit);
    // In place before the lens types are loaded, so that a box shown on the way is closed and does
    // not block the run.
    tnTest::setMessageBoxAnswerer([](QMessageBox &arBox) { arBox.close(); });
    // One lens type, SiHy, which is also the default in addGroup(). The test for missing types
    // loads this same file again to return to this state.
    tcPlatformData::instance()->loadLensTypes(tnTestFiles::writeFile(mcDir + "/lenstypes.ini", "[SiHy]\ncoeff\\size=4\n"));
    // Runs the event loop for a moment, so that anything queued by the steps above is dealt with
    // before the first test.
    QTest::qWait(50);
    tcReportDesktop::install(std::unique_ptr<tcReportDesktop>(new tcQuietDesktop));
}

void tst_widgetWrQel::init()
{
    mcBoxes.clear();
    // The default answer for a test is to close the box without choosing a button. A test that
    // needs another answer installs its own handler over this one.
    tnTest::setMessageBoxAnswerer([this](QMessageBox &arBox) {
        mcBoxes << arBox.text();
        arBox.close();
    });
}

void tst_widgetWrQel::cleanup()
{
    tnTest::setMessageBoxAnswerer(nullptr);
}

// Creates a report without showing a dialog and returns the path its journal should have; whether
// the file is there is left to the caller. The dialog functions stay with the screen, so a later
// slot_openWorkRequest() opens this same journal. That is why they capture the name by value: they
// outlive this call.
QString tst_widgetWrQel::newReport(tcWidgetWrQel &arScreen, const QString &arName)
{
    tcWidgetWrQel::tsDialogs sDialogs;
    sDialogs.mfNewReport = [this, arName](QString &arN, QString &arFolder, QString &arComments) {
        arN = arName;
        arFolder = mcDir + "/reports";
        arComments = "made by the test";
        // True means the dialog was accepted.
        return true;
    };
    sDialogs.mfOpenReport = [this, arName](const QString &) { return mcDir + "/reports/" + arName + ".qel4"; };
    sDialogs.mfEditComment = [](const QString &, const QString &) { return QStringLiteral("edited"); };
    arScreen.setDialogs(sDialogs);
    arScreen.slot_newWorkRequest();
    return mcDir + "/reports/" + arName + ".qel4";
}

// Fills in and accepts the group form that is already open, so a call must follow newReport() or
// slot_newGroup(). A failed check here returns only from this helper; the calling test goes on,
// and its own checks then fail for want of a group.
void tst_widgetWrQel::addGroup(tcWidgetWrQel &arScreen, const QString &arName, const QString &arLensType)
{
    // The form that opening the report offered.
    auto *pForm = qApp->findChild<tcQelGroupInfo *>("newGroupForm");
    // findChild() searches only the children of the application object, and a top-level widget
    // need not be one. The search over top-level widgets finds the form there too; the last match
    // is used.
    for (QWidget *pWidget : QApplication::topLevelWidgets())
        if (pWidget->objectName() == QLatin1String("newGroupForm"))
            pForm = static_cast<tcQelGroupInfo *>(pWidget);
    QVERIFY(pForm);
    pForm->findChild<QLineEdit *>("lineEditName")->setText(arName);
    // On a combo box that cannot be edited this selects an entry only if it exists, so the type
    // has to be loaded before the form opens.
    pForm->findChild<QComboBox *>("comboBoxLensType")->setCurrentText(arLensType);
    pForm->slot_accepted();
    // Destroys objects waiting in deleteLater() without a return to the event loop. A finished
    // form still waiting there would be found by its name at the next call.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(arScreen.testData()->activeGroup());
}

void tst_widgetWrQel::reportRoundTrip()
{
    tcCalcEngine cEngine;
    tcWidgetWrQel cScreen(nullptr, &cEngine);
    cScreen.initializeUI();
    // Spies are set up before the action they watch, since they record only later signals.
    QSignalSpy cOpened(&cScreen, &tcWidgetWR::sig_workRequestOpened);
    const QString cJournal = newReport(cScreen, "WR100");
    QVERIFY(QFileInfo(cJournal).isFile());
    QCOMPARE(cOpened.count(), 1);
    QVERIFY(audit().contains(",23,Working file created - " + cJournal));
    QVERIFY(QDir(mcDir + "/logs/working/WR_WR100").exists());
    addGroup(cScreen, "G1");

    QSignalSpy cVerdicts(&cScreen, &tcWidgetWrQel::sig_lensIdOk);
    cScreen.onNewLensId("17");
    // takeLast() removes the verdict from the spy, so the next check cannot pass on this old one.
    QCOMPARE(cVerdicts.takeLast(), (QList<QVariant>{true, "17"}));
    QString cStartMessage;
    QVERIFY(cScreen.checkStartInfo(cStartMessage));
    cScreen.addMeasurement(record(0.15), "17");
    QTest::qWait(5); // a later millisecond than the save
    cScreen.onUserXYAction();
    // The id is known in the group: declining adds nothing, agreeing continues the lens.
    cScreen.onNewLensId("17");
    // The handler from init() closed the question without a choice, which counts as declining.
    QCOMPARE(cVerdicts.takeLast().at(0).toBool(), false);
    // From here the question gets a Yes, so the id is accepted and the next save becomes MEAS2 of
    // the same lens.
    tnTest::setMessageBoxAnswerer([](QMessageBox &arBox) { arBox.button(QMessageBox::Yes)->click(); });
    cScreen.onNewLensId("17");
    cScreen.addMeasurement(record(0.16), "17");
    QVERIFY(audit().contains(",21,Measurement Saved - Measurement saved G1.17.MEAS1"));
    QVERIFY(audit().contains(",21,Measurement Saved - Measurement saved G1.17.MEAS2"));
    QCOMPARE(cScreen.measurementText(), QStringLiteral("2"));

    // Close (outside expert mode the workbook is written first), then open again.
    tnTest::setMessageBoxAnswerer([](QMessageBox &arBox) { arBox.close(); });
    cScreen.slot_closeWorkRequest();
    QVERIFY(!cScreen.workRequest());
    QVERIFY(audit().contains(",22,Report Generated - "));
    cScreen.slot_openWorkRequest();
    QVERIFY(cScreen.workRequest());
    const QList<tcReportGroup *> cGroups = cScreen.workRequest()->groups();
    QCOMPARE(cGroups.size(), 1);
    QCOMPARE(cGroups.at(0)->name(), QStringLiteral("G1"));
    tcReportLens *pLens = cGroups.at(0)->findLensByName("17");
    QVERIFY(pLens);
    QCOMPARE(pLens->childCount(), 2);
    // Saved before onUserXYAction(), so its flags are 0. The call came between the two saves and
    // marks only the second.
    QCOMPARE(pLens->child(0)->flags(), 0);
    QCOMPARE(pLens->child(1)->flags(), 1); // the stage was moved by hand before the second save
    QCOMPARE(pLens->child(1)->measurement().getLensCT(), 0.16);
    QCOMPARE(cScreen.testData()->model()->rowCount(), 1);
    cScreen.slot_closeWorkRequest();
}

void tst_widgetWrQel::measurementStartsOnceAGroupHasALensType()
{
    tcCalcEngine cEngine;
    tcWidgetWrQel cScreen(nullptr, &cEngine);
    cScreen.initializeUI();
    QSignalSpy cReady(&cScreen, &tcWidgetWrQel::sig_readyToMeasure);
    QSignalSpy cOpened(&cScreen, &tcWidgetWR::sig_workRequestOpened);
    newReport(cScreen, "WR200");
    QCOMPARE(cOpened.count(), 1);
    // Opening and being ready are separate signals: the report is open by now, but without a group
    // there is no lens type to measure with.
    QCOMPARE(cReady.count(), 0); // no group yet: a start now would fail
    addGroup(cScreen, "G");
    QCOMPARE(cReady.count(), 1);
    QVERIFY(cScreen.lensType());
    cScreen.slot_closeWorkRequest();
}

// A regular file stands where the folder should be, so creating the journal fails whatever rights
// the test runs with. The screen must show one box, hold no report, write no creation line and let
// the operator try again.
void tst_widgetWrQel::journalThatCannotBeCreated()
{
    tcWidgetWrQel cScreen(nullptr, nullptr);
    cScreen.initializeUI();
    // A file where the journal's folder should be.
    tnTestFiles::writeFile(mcDir + "/blocked", "x");
    tcWidgetWrQel::tsDialogs sDialogs;
    sDialogs.mfNewReport = [this](QString &arName, QString &arFolder, QString &) {
        arName = "WR300";
        arFolder = mcDir + "/blocked";
        return true;
    };
    cScreen.setDialogs(sDialogs);
    // Earlier tests have left creation lines in the log, so only the text after this point is
    // searched for one.
    const QString cBefore = audit();
    cScreen.slot_newWorkRequest();
    QVERIFY(!cScreen.workRequest());
    QCOMPARE(mcBoxes.size(), 1);
    QVERIFY2(mcBoxes.first().startsWith("Unable to create the report file"), qPrintable(mcBoxes.first()));
    QVERIFY(!audit().mid(cBefore.size()).contains(",23,"));
    QVERIFY(cScreen.findChild<QPushButton *>("pushButtonNewWR")->isEnabled());
}

void tst_widgetWrQel::failedAppendIsShownAndCanBeSavedAgain()
{
    tcWidgetWrQel cScreen(nullptr, nullptr);
    cScreen.initializeUI();
    const QString cJournal = newReport(cScreen, "WR400");
    addGroup(cScreen, "G");
    cScreen.onNewLensId("5");
    // The disk fills up.
    const QString cKept = cJournal + ".kept";
    // The whole journal is moved aside and its name becomes a link to /dev/full, a device on which
    // writes fail as on a full disk. This reaches the save only if it opens the journal by its
    // path.
    QVERIFY(QFile::rename(cJournal, cKept));
    QVERIFY(QFile::link("/dev/full", cJournal));
    QSignalSpy cErrors(&cScreen, &tcWidgetWR::sig_flashError);
    QSignalSpy cSaved(&cScreen, &tcWidgetWR::sig_measurementSaved);
    mcBoxes.clear();
    cScreen.addMeasurement(record(0.1), "5");
    QCOMPARE(cErrors.count(), 1);
    QCOMPARE(cSaved.count(), 1);
    // The second argument of the signal tells whether the result was stored. The signal is sent on
    // failure too, so a receiver has to look at it.
    QCOMPARE(cSaved.first().at(1).toBool(), false); // the panel keeps the result on screen
    QCOMPARE(mcBoxes.size(), 1);
    QVERIFY(mcBoxes.first().startsWith("An Error has occurred!<br>Unable to write measurement to qel4 file."));
    tcReportLens *pLens = cScreen.testData()->activeGroup()->findLensByName("5");
    // The lens is in the group but keeps no measurement: one that could not be written must not
    // stay in memory, or the report on screen and the journal would differ.
    QCOMPARE(pLens->childCount(), 0);
    // The id stays current, so a second attempt goes to the same lens.
    QCOMPARE(cScreen.currentLensId(), QStringLiteral("5"));

    // Space again: the same result saves as the lens's first measurement.
    QVERIFY(QFile::remove(cJournal));
    // QFile::rename() does not overwrite, so the link is removed first. Removing a link leaves its
    // target alone.
    QVERIFY(QFile::rename(cKept, cJournal));
    cScreen.addMeasurement(record(0.1), "5");
    QCOMPARE(pLens->childCount(), 1);
    // The failed attempt used up no number.
    QCOMPARE(pLens->child(0)->name(), QStringLiteral("MEAS1"));
    cScreen.slot_closeWorkRequest();
}

void tst_widgetWrQel::resultSavedOnceAndNeverAfterCancel()
{
    tcWidgetWrQel cScreen(nullptr, nullptr);
    cScreen.initializeUI();
    const QString cJournal = newReport(cScreen, "WR500");
    addGroup(cScreen, "G");
    cScreen.onNewLensId("8");
    QSignalSpy cSaved(&cScreen, &tcWidgetWR::sig_measurementSaved);
    QSignalSpy cErrors(&cScreen, &tcWidgetWR::sig_flashError);
    // Kept in a variable so that the same object can be handed over twice.
    const tpMeasurement pResult = record(0.12);
    cScreen.addMeasurement(pResult, "8");
    // Taken after the first save. An unchanged size later shows that nothing was appended, even if
    // the report in memory looks right.
    const qint64 nJournalSize = QFileInfo(cJournal).size();
    // The same result again (a double click, a repeated signal): nothing more in the report or the journal.
    cScreen.addMeasurement(pResult, "8");
    tcReportLens *pLens = cScreen.testData()->activeGroup()->findLensByName("8");
    QVERIFY(pLens);
    QCOMPARE(pLens->childCount(), 1);
    QCOMPARE(QFileInfo(cJournal).size(), nJournalSize);
    // The repeat is flashed as an error and yet reported as saved, because the result is already
    // stored and the receiver may let go of it.
    QCOMPARE(cErrors.count(), 1);
    QCOMPARE(cSaved.count(), 2);
    QCOMPARE(cSaved.at(0).at(1).toBool(), true);
    QCOMPARE(cSaved.at(1).at(1).toBool(), true);

    // After a cancel, a result still on screen is refused until the next run starts.
    cScreen.setRunCanceled(true);
    cScreen.addMeasurement(record(0.13), "8");
    QCOMPARE(pLens->childCount(), 1);
    QCOMPARE(QFileInfo(cJournal).size(), nJournalSize);
    // Unlike the repeat above, a refused result is reported as not saved, because it is stored
    // nowhere.
    QCOMPARE(cSaved.last().at(1).toBool(), false);
    QCOMPARE(cErrors.count(), 2);
    cScreen.setRunCanceled(false);
    cScreen.addMeasurement(record(0.13), "8");
    // The first result and this one; the result refused while the run was cancelled left nothing
    // behind.
    QCOMPARE(pLens->childCount(), 2);
    QCOMPARE(cSaved.last().at(1).toBool(), true);
    cScreen.slot_closeWorkRequest();
}

// Yes to "use the report file anyway": the operator learns what was set aside, and what is saved afterwards
// is there when the report is opened again.
void tst_widgetWrQel::damagedJournalUsedAfterItsTailIsSetAside()
{
    tcWidgetWrQel cScreen(nullptr, nullptr);
    cScreen.initializeUI();
    const QString cJournal = newReport(cScreen, "WR600");
    addGroup(cScreen, "G");
    cScreen.onNewLensId("1");
    cScreen.addMeasurement(record(0.11), "1");
    cScreen.slot_closeWorkRequest();
    QByteArray cBytes = tnTestFiles::readAll(cJournal);
    const int nWhole = cBytes.size();
    // Copies 37 bytes from 200 bytes before the end, so the tail looks like journal data but stops
    // short. The length returns in the box text checked below.
    cBytes += cBytes.mid(nWhole - 200, 37); // the start of a record that never finished
    QVERIFY(!tnTestFiles::writeFile(cJournal, cBytes).isEmpty());

    mcBoxes.clear();
    answerWith(QMessageBox::Yes);
    cScreen.slot_openWorkRequest();
    QVERIFY(cScreen.workRequest());
    // The question and the report of what was set aside come first. More boxes may follow, so only
    // the first two are tied to a place.
    QVERIFY(mcBoxes.size() >= 2);
    QVERIFY2(mcBoxes.at(0).endsWith("Do you want to use the report file anyway?"), qPrintable(mcBoxes.at(0)));
    QVERIFY2(mcBoxes.at(1).startsWith("37 bytes after the last whole record"), qPrintable(mcBoxes.at(1)));
    // The journal is cut back to its last whole record, so a later append starts at a record
    // boundary and can be read again.
    QCOMPARE(QFileInfo(cJournal).size(), qint64(nWhole));
    // Opening a report does not go through addGroup(), so the test selects the group before it
    // enters a lens.
    cScreen.setGroup(cScreen.workRequest()->groups().at(0));
    cScreen.onNewLensId("2");
    cScreen.addMeasurement(record(0.12), "2");
    cScreen.slot_closeWorkRequest();

    // Boxes are now closed without a Yes, so this opening cannot depend on the operator accepting
    // damage. It works only if the journal was left whole by the save in between.
    tnTest::setMessageBoxAnswerer([](QMessageBox &arBox) { arBox.close(); });
    cScreen.slot_openWorkRequest();
    QVERIFY(cScreen.workRequest());
    tcReportLens *pLens = cScreen.workRequest()->groups().at(0)->findLensByName("2");
    QVERIFY(pLens);
    QCOMPARE(pLens->childCount(), 1);
    // The cut bytes are kept in one file beside the journal. The second opening must not add
    // another.
    QCOMPARE(QDir(mcDir + "/reports").entryList({"WR600.qel4.damaged-*"}, QDir::Files).size(), 1);
    cScreen.slot_closeWorkRequest();
}

// A file without a report record is never offered for use, nor written to.
void tst_widgetWrQel::fileThatIsNoJournalIsRefused()
{
    tcWidgetWrQel cScreen(nullptr, nullptr);
    cScreen.initializeUI();
    const QString cPath = tnTestFiles::writeFile(mcDir + "/reports/WR700.qel4", "not a report\n");
    tcWidgetWrQel::tsDialogs sDialogs;
    sDialogs.mfOpenReport = [cPath](const QString &) { return cPath; };
    cScreen.setDialogs(sDialogs);
    // Yes is ready for any question, which shows that this file is refused outright and not merely
    // when the operator declines.
    answerWith(QMessageBox::Yes);
    cScreen.slot_openWorkRequest();
    QVERIFY(!cScreen.workRequest());
    QCOMPARE(mcBoxes.size(), 1);
    QVERIFY2(mcBoxes.first().contains("is not a report file and is not used."), qPrintable(mcBoxes.first()));
    QCOMPARE(tnTestFiles::readAll(cPath), QByteArray("not a report\n"));
    QVERIFY(cScreen.findChild<QPushButton *>("pushButtonOpenWR")->isEnabled());
    // The expected suffix comes from auditSuffix() itself, so the test checks that it is present
    // without spelling out its format. The line feed ties the match to the end of the line.
    QVERIFY2(audit().contains(",23,Working file created - " + cPath + " not opened by " +
                              tcPlatformData::instance()->userName() + ": not a report file" +
                              tcWorkRequest::auditSuffix("WR700", cPath) + "\n"),
             qPrintable(audit().right(400)));
}

// The operator would not use a damaged journal: audited, and the file stays as it was, with no copy beside it.
void tst_widgetWrQel::damagedJournalDeclinedIsAudited()
{
    tcWidgetWrQel cScreen(nullptr, nullptr);
    cScreen.initializeUI();
    const QString cJournal = newReport(cScreen, "WR650");
    addGroup(cScreen, "G");
    cScreen.slot_closeWorkRequest();
    // Nine bytes that belong to no record. The offset in the audit line is the length before them:
    // a journal of 500 bytes would be damaged at offset 500 of 509 bytes.
    const QByteArray cBytes = tnTestFiles::readAll(cJournal) + QByteArray(9, '\x5a');
    QVERIFY(!tnTestFiles::writeFile(cJournal, cBytes).isEmpty());
    answerWith(QMessageBox::No);
    cScreen.slot_openWorkRequest();
    QVERIFY(!cScreen.workRequest());
    QVERIFY(mcBoxes.last().endsWith("Do you want to use the report file anyway?"));
    QCOMPARE(tnTestFiles::readAll(cJournal), cBytes);
    // The pattern needs another dot after the ending, so the journal itself does not match, while
    // a copy or a leftover hidden file would.
    QVERIFY(QDir(mcDir + "/reports").entryList({"WR650.qel4.*"}, QDir::Files | QDir::Hidden).isEmpty());
    // endsWith() also requires this to be the last line, so nothing else was audited after the
    // refusal. The two strings are filled in by one arg() call, so text inside the path is not
    // taken for the second marker.
    QVERIFY2(audit().endsWith(QStringLiteral(",23,Working file created - %1 not opened by %2: damaged at offset %3 of %4 "
                                             "bytes, use declined")
                                  .arg(cJournal, tcPlatformData::instance()->userName())
                                  .arg(cBytes.size() - 9)
                                  .arg(cBytes.size()) +
                              tcWorkRequest::auditSuffix("WR650", cJournal) + "\n"),
             qPrintable(audit().right(400)));
}

// A journal of 20 groups whose lens type this installation lacks: the screen that opened it shows one box
// listing them, not one box per group from inside the read.
void tst_widgetWrQel::missingLensTypesShownOnceTogether()
{
    const QString cTypes = mcDir + "/lenstypes.ini";
    // The second type has to be known while the groups are made, or the form could not offer it.
    // It is taken away again before the report is reopened.
    tcPlatformData::instance()->loadLensTypes(
        tnTestFiles::writeFile(mcDir + "/lenstypes-then.ini", "[SiHy]\ncoeff\\size=4\n[Retired]\ncoeff\\size=4\n"));
    tcWidgetWrQel cScreen(nullptr, nullptr);
    cScreen.initializeUI();
    newReport(cScreen, "WR820");
    for (int n = 1; n <= 20; ++n) {
        // The first group uses the form that came with the new report; each later one has to ask
        // for its own.
        if (n > 1)
            cScreen.slot_newGroup();
        // Group 7 gets a type that stays installed, so the list can be checked for a name that
        // must not be in it.
        addGroup(cScreen, QStringLiteral("G%1").arg(n), n == 7 ? QStringLiteral("SiHy") : QStringLiteral("Retired"));
    }
    QCOMPARE(cScreen.workRequest()->groups().size(), 20);
    cScreen.slot_closeWorkRequest();

    tcPlatformData::instance()->loadLensTypes(cTypes);
    // Confirms that loading replaces the earlier types. If it added to them, nothing would be
    // missing and the test would prove nothing.
    QVERIFY(!tcPlatformData::instance()->findLensType("Retired"));
    mcBoxes.clear();
    cScreen.slot_openWorkRequest();
    QVERIFY(cScreen.workRequest());
    QCOMPARE(cScreen.workRequest()->groups().size(), 20);
    const QStringList cMissing = mcBoxes.filter("Retired");
    QCOMPARE(cMissing.size(), 1);
    QVERIFY2(cMissing.first().startsWith("Unable to find lens &quot;Retired&quot; used for groups &quot;G1&quot;, "),
             qPrintable(cMissing.first()));
    // Looks for each name with its quotation marks, so G1 is not found inside G10 to G19. The
    // outcome must be true for every number except 7.
    for (int n = 1; n <= 20; ++n)
        QCOMPARE(cMissing.first().contains(QStringLiteral("&quot;G%1&quot;").arg(n)), n != 7);
    QVERIFY2(cMissing.first().contains("WR820.qel4"), qPrintable(cMissing.first()));
    cScreen.slot_closeWorkRequest();
}

// Create Report twice with the default layout and a PDF: both earlier files are kept under one number, audited
// with the report; the opening in between is audited with its operator.
void tst_widgetWrQel::secondCreateReportKeepsTheEarlierPdf()
{
    tcSettings::getSettings()->setValue("Application/genPDFReport", true);
    tcWidgetWrQel cScreen(nullptr, nullptr);
    cScreen.initializeUI();
    const QString cJournal = newReport(cScreen, "WR800");
    addGroup(cScreen, "G");
    cScreen.onNewLensId("1");
    cScreen.addMeasurement(record(0.11), "1");
    auto *pCreate = cScreen.findChild<QPushButton *>("pushButtonReport");
    pCreate->click();
    // Create Report also closes the report, so it has to be opened again before the second one.
    QVERIFY(!cScreen.workRequest());
    const QString cDir = mcDir + "/reports/";
    // Read now, because the second Create Report writes new files under these same names.
    const QByteArray cFirstPdf = tnTestFiles::readAll(cDir + "WR800.pdf");
    const QByteArray cFirstWorkbook = tnTestFiles::readAll(cDir + "WR800.xlsx");
    QVERIFY(cFirstPdf.startsWith("%PDF"));
    QVERIFY(!cFirstWorkbook.isEmpty());

    cScreen.slot_openWorkRequest();
    QVERIFY(cScreen.workRequest());
    const QString cReport = tcWorkRequest::auditSuffix("WR800", cJournal);
    const QString cUser = tcPlatformData::instance()->userName();
    QVERIFY2(audit().contains(",23,Working file created - " + cJournal + " opened by " + cUser + cReport + "\n"),
             qPrintable(audit().right(600)));
    pCreate->click();
    // The settings outlast this test, so the PDF is switched off again for the tests that follow.
    tcSettings::getSettings()->setValue("Application/genPDFReport", false);
    QVERIFY(!cScreen.workRequest());

    // Comparing the bytes shows that the first files were renamed and not written anew. Both carry
    // the same number, so a workbook and its PDF can still be matched.
    QCOMPARE(tnTestFiles::readAll(cDir + "WR800_1.pdf"), cFirstPdf);
    QCOMPARE(tnTestFiles::readAll(cDir + "WR800_1.xlsx"), cFirstWorkbook);
    QVERIFY(tnTestFiles::readAll(cDir + "WR800.pdf").startsWith("%PDF"));
    const QString cAudit = audit();
    // The suffix follows each text directly, so the third entry needs a line of its own for the
    // written PDF; the line about its renaming goes on differently after the name and does not
    // match.
    for (const QString &rLine : QStringList{",22,Report Generated - " + cDir + "WR800.xlsx renamed to " + cDir + "WR800_1.xlsx",
                                            ",22,Report Generated - " + cDir + "WR800.pdf renamed to " + cDir + "WR800_1.pdf",
                                            ",22,Report Generated - " + cDir + "WR800.pdf",
                                            ",21,Measurement Saved - Measurement saved G.1.MEAS1"})
        QVERIFY2(cAudit.contains(rLine + cReport + "\n"), qPrintable(rLine + cReport));
}

void tst_widgetWrQel::withoutOpenerTheFilesAreNamed_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("report");
    // The file the button should try to open. Empty stands for the folder, and a dash for a button
    // that opens nothing.
    QTest::addColumn<QString>("opened");
    QTest::newRow("Open") << "Open" << "WR810" << "WR810.xlsx";
    QTest::newRow("Open Folder") << "Open Folder" << "WR811" << "";
    QTest::newRow("OK") << "OK" << "WR812" << "-";
}

// Create Report with a PDF on a machine where nothing opens a file: the file the operator asked for (the
// workbook, or its folder) and the PDF opened after writing are each named in a box, never dropped silently.
void tst_widgetWrQel::withoutOpenerTheFilesAreNamed()
{
    QFETCH(QString, button);
    QFETCH(QString, report);
    QFETCH(QString, opened);
    tnTest::setMessageBoxAnswerer([this, button](QMessageBox &arBox) {
        mcBoxes << arBox.text();
        // Only the box about the written report has its button pressed; the rest are closed, even
        // if they have a button with the same text.
        for (QAbstractButton *pButton : arBox.buttons())
            if (pButton->text() == button && arBox.text().startsWith("Report written to")) {
                // Returns after the click, so the box is not closed a second time.
                pButton->click();
                return;
            }
        arBox.close();
    });
    tcSettings::getSettings()->setValue("Application/genPDFReport", true);
    tcWidgetWrQel cScreen(nullptr, nullptr);
    cScreen.initializeUI();
    newReport(cScreen, report);
    addGroup(cScreen, "G");
    cScreen.onNewLensId("1");
    cScreen.addMeasurement(record(0.11), "1");
    // The desktop's own opener, and no program on the search path.
    tcReportDesktop::install(nullptr);
    QTemporaryDir cNoPrograms;
    const QByteArray cSearchPath = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(cNoPrograms.path()));
    cScreen.findChild<QPushButton *>("pushButtonReport")->click();
    // Search path, quiet desktop and setting are all put back before the first comparison, because
    // a failing one leaves the test at once. The click has done all its work by the time it
    // returns.
    qputenv("PATH", cSearchPath);
    tcReportDesktop::install(std::unique_ptr<tcReportDesktop>(new tcQuietDesktop));
    tcSettings::getSettings()->setValue("Application/genPDFReport", false);

    const QString cDir = QDir::toNativeSeparators(QDir(mcDir + "/reports").absolutePath());
    // The PDF is expected in every row. What the button asked for comes before it: Open gives
    // WR810.xlsx and WR810.pdf, Open Folder the folder and WR811.pdf, OK only WR812.pdf.
    QStringList cNamed{cDir + QDir::separator() + report + ".pdf"};
    if (opened != "-")
        cNamed.prepend(opened.isEmpty() ? cDir : cDir + QDir::separator() + opened);
    QStringList cCouldNot;
    // Keeps the first line of each box and cuts off the 15 characters in front of the path, which
    // leaves the bare name. qAsConst() stops the loop from detaching the list.
    for (const QString &rBox : qAsConst(mcBoxes))
        if (rBox.startsWith("Could not open "))
            cCouldNot << rBox.section('\n', 0, 0).mid(QStringLiteral("Could not open ").size());
    // Compares whole lists, so a missing box, an extra one or a wrong order fails.
    QCOMPARE(cCouldNot, cNamed);
}

// Another screen (or program) has the report open: this one is told who, and has nothing open.
void tst_widgetWrQel::reportOpenElsewhereIsNotOpened()
{
    tcWidgetWrQel cFirst(nullptr, nullptr);
    cFirst.initializeUI();
    const QString cJournal = newReport(cFirst, "WR900");
    addGroup(cFirst, "G");
    QVERIFY(cFirst.workRequest());
    // Taken while the first screen holds the report, to show later that the refused opening wrote
    // nothing to it.
    const QByteArray cBytes = tnTestFiles::readAll(cJournal);

    tcWidgetWrQel cSecond(nullptr, nullptr);
    cSecond.initializeUI();
    tcWidgetWrQel::tsDialogs sDialogs;
    sDialogs.mfOpenReport = [cJournal](const QString &) { return cJournal; };
    cSecond.setDialogs(sDialogs);
    mcBoxes.clear();
    cSecond.slot_openWorkRequest();
    QVERIFY(!cSecond.workRequest());
    QCOMPARE(mcBoxes.size(), 1);
    // The host name that follows differs between machines, so the check stops in front of it.
    QVERIFY2(mcBoxes.first().contains(QStringLiteral("is not opened: it is in use by operator %1 on host ")
                                          .arg(tcPlatformData::instance()->userName())),
             qPrintable(mcBoxes.first()));
    QVERIFY(cSecond.findChild<QPushButton *>("pushButtonOpenWR")->isEnabled());
    QCOMPARE(tnTestFiles::readAll(cJournal), cBytes);

    // Closed there, it opens here.
    cFirst.slot_closeWorkRequest();
    QVERIFY(!cFirst.workRequest());
    mcBoxes.clear();
    // The same screen tries again with the same dialog functions, so the earlier refusal must have
    // left it able to open a report. If it fails, the texts of the boxes become the failure
    // message.
    cSecond.slot_openWorkRequest();
    QVERIFY2(cSecond.workRequest(), qPrintable(mcBoxes.join('|')));
    cSecond.slot_closeWorkRequest();
}

QTEST_MAIN(tst_widgetWrQel)
#include "tst_widgetWrQel.moc"
