// The report's save path without any window: a report made and filled through the session, its answers to a
// save, the roll-back of a save that did not reach the journal, and damaged journals that the operator chose
// to use: each is kept as a copy, cut back to its last whole record, appended to and read back completely by
// the independent reader. A file that is no journal is never written to. Every audit line names its report;
// records a kill left without their audit line get it when the report is opened; a record whose parent is not
// in the journal is damage; one process at a time has a journal open; a reopened report exports the workbook
// it exported before.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSysInfo>
#include <QtTest>

#include <unistd.h>

#include "core/tcEventLog.h"
#include "core/tcFileLock.h"
#include "core/tnSystem.h"
#include "reportfixtures.h"
#include "reports/tcFileIOExcel.h"
#include "reports/tcReportComment.h"
#include "reports/tcReportLens.h"
#include "reports/tcReportSession.h"
#include "tnTestFiles.h"

using namespace reportfixtures;

// The tests drive tcReportSession as its callers would: a call goes in, and the outcome is read
// from signals, from the journal's bytes, from the audit trail and from a second reader,
// decodeJournal. A test has a folder of its own, but the audit file is shared by the whole run, so
// expected lines are told apart by the report's name and journal path, or by looking at just the
// part added since.
class tst_ReportSession : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void saveAnswersAndAudit();
    void failedAppendRollsBack();
    void damagedJournalUsedAnyway_data();
    void damagedJournalUsedAnyway();
    void fileThatIsNoJournalIsNeverUsed_data();
    void fileThatIsNoJournalIsNeverUsed();
    void auditLinesNameTheirReport();
    void missingAuditLinesRecoveredOnOpen();
    void recordWithoutParentIsDamage_data();
    void recordWithoutParentIsDamage();
    void oneProcessHasAJournalOpen();
    void staleLocksAreTakenOver_data();
    void staleLocksAreTakenOver();
    void reopenedReportExportsTheSameWorkbook();

private:
    // A report "WR" with group G, lens L1 and two measurements; the journal's size before the last record.
    qint64 makeReport(tcReportSession &arSession, const QString &arName);
    tcReportLens *newLens(tcReportSession &arSession, const QString &arName);
    QString audit() const { return QString::fromUtf8(tnTestFiles::readAll(mcAudit)); }
    QString suffix(const QString &arName, const QString &arJournal) const
    {
        // The tail of the expected lines is made by tcWorkRequest itself. The tests thus check
        // that a line names the right report, not how that tail is laid out.
        return tcWorkRequest::auditSuffix(arName, arJournal);
    }

    // Folder of the current test function and data row, set by init.
    QString mcDir;
    // One audit file for the whole run, set by initTestCase; lines of earlier tests stay in it.
    QString mcAudit;
};

void tst_ReportSession::initTestCase()
{
    mcAudit = tnTestFiles::tmpDir() + "/audit.log";
    // tcEventLog is shared by the whole process, so it is pointed to the test's file before the
    // first session writes a line.
    tcEventLog::instance()->setFileName(mcAudit);
}

void tst_ReportSession::init()
{
    // Function name and row tag make the folder, as in damagedJournalUsedAnyway_cut_after_1_bytes.
    // A test without data rows has a null tag, which becomes an empty string and leaves just the
    // trailing underscore.
    mcDir = tnTestFiles::tmpDir() + "/" + QTest::currentTestFunction() + "_" +
            QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_');
    QVERIFY(QDir().mkpath(mcDir));
}

// Hangs a new lens into the last group and writes its record. It needs an open report with at
// least one group, since last() on an empty list is not allowed; null tells that the append
// failed.
tcReportLens *tst_ReportSession::newLens(tcReportSession &arSession, const QString &arName)
{
    tcWorkRequest *pRoot = arSession.workRequest();
    tcReportLens *pLens = addLens(*pRoot, pRoot->groups().last(), arName);
    return arSession.append(pLens) ? pLens : nullptr;
}

// Leaves five records in the journal: root, group, lens and two measurements. The answer is the
// offset at which the fifth begins, or -1 on failure: QVERIFY can't be used here because it
// returns without a value, so the callers check for a number above 0.
qint64 tst_ReportSession::makeReport(tcReportSession &arSession, const QString &arName)
{
    QString cError;
    if (!arSession.create(mcDir, arName, "made by the test", "ann", "2020.12.2", "QEL-7", cError))
        return -1;
    tcWorkRequest *pRoot = arSession.workRequest();
    if (!arSession.append(addGroup(*pRoot, "G")) || !newLens(arSession, "L1"))
        return -1;
    arSession.saveMeasurement(result(1), pRoot->groups().at(0), "L1", 0);
    // The size is taken between the two saves, which makes it both the end of MEAS1's record and
    // the start of MEAS2's. The damage tests cut and flip bytes from here on.
    const qint64 nLast = QFileInfo(pRoot->fileName()).size();
    arSession.saveMeasurement(result(2), pRoot->groups().at(0), "L1", 1);
    return nLast;
}

void tst_ReportSession::saveAnswersAndAudit()
{
    tcReportSession cSession;
    // The spies are in place before the report is made, so they count its two measurements as
    // well. Creating the report and appending group and lens emit no saved signal.
    QSignalSpy cSaved(&cSession, &tcReportSession::saved);
    QSignalSpy cFailed(&cSession, &tcReportSession::saveFailed);
    QSignalSpy cErrors(&cSession, &tcReportSession::error);
    QVERIFY(makeReport(cSession, "WR1") > 0);
    const QString cJournal = mcDir + "/WR1.qel4";
    QCOMPARE(cSession.workRequest()->fileName(), cJournal);
    QVERIFY(audit().contains(",23,Working file created - " + cJournal + " created by ann" + suffix("WR1", cJournal)));
    QCOMPARE(cSaved.count(), 2);
    // The arguments of saved are the result, the measurement's name and its number. MEAS2 comes
    // with 2; a repeat that writes nothing comes with 0, as checked below.
    QCOMPARE(cSaved.at(1).at(1).toString(), QStringLiteral("MEAS2"));
    QCOMPARE(cSaved.at(1).at(2).toInt(), 2);
    QVERIFY(audit().contains(",21,Measurement Saved - Measurement saved G.L1.MEAS2" + suffix("WR1", cJournal) + "\n"));

    // The same result again: answered as saved, nothing written.
    const tpMeasurement pLast = cSaved.at(1).at(0).value<tpMeasurement>();
    const qint64 nSize = QFileInfo(cJournal).size();
    QVERIFY(cSession.isLastSaved(pLast));
    // The flag is 0 here but was 1 at the first save; the call still counts as a repeat. It emits
    // both saved and error, while the journal keeps its size.
    cSession.saveMeasurement(pLast, cSession.workRequest()->groups().at(0), "L1", 0);
    QCOMPARE(cSaved.count(), 3);
    QCOMPARE(cSaved.at(2).at(2).toInt(), 0);
    QCOMPARE(cErrors.count(), 1);
    QCOMPARE(QFileInfo(cJournal).size(), nSize);

    // No lens of that name: refused, nothing written.
    cSession.saveMeasurement(result(3), cSession.workRequest()->groups().at(0), "nope", 0);
    QCOMPARE(cFailed.count(), 1);
    QCOMPARE(QFileInfo(cJournal).size(), nSize);

    // Read back by the session and by the independent reader.
    cSession.close();
    // Closing drops the report tree, so the tree has to be fetched anew from workRequest() after
    // the next open.
    QVERIFY(!cSession.workRequest());
    const tcReportSession::tsRead sRead = cSession.open(cJournal, mcDir, "WR1", "ann");
    QCOMPARE(sRead.meResult, tcReportSession::eWhole);
    QCOMPARE(measurementCount(*cSession.workRequest()), 2);
    // The second measurement was saved with flag 1, and the flag has to come back from the
    // journal.
    QCOMPARE(cSession.workRequest()->groups().at(0)->lenses().at(0)->child(1)->flags(), 1);
    // Root, group, lens and two measurements. Neither the repeated nor the refused save has left a
    // record.
    QCOMPARE(decodeJournal(cJournal).size(), 5);
}

void tst_ReportSession::failedAppendRollsBack()
{
    tcReportSession cSession;
    QVERIFY(makeReport(cSession, "WR2") > 0);
    const QString cJournal = mcDir + "/WR2.qel4";
    tcReportLens *pLens = cSession.workRequest()->groups().at(0)->lenses().at(0);
    QSignalSpy cSaved(&cSession, &tcReportSession::saved);
    QSignalSpy cFailed(&cSession, &tcReportSession::saveFailed);
    QSignalSpy cErrors(&cSession, &tcReportSession::error);
    // The device fills up.
    QVERIFY(QFile::rename(cJournal, cJournal + ".kept"));
    QVERIFY(QFile::link("/dev/full", cJournal));
    const QString cAuditBefore = audit();
    const tpMeasurement pResult = result(7);
    cSession.saveMeasurement(pResult, cSession.workRequest()->groups().at(0), "L1", 0);
    QCOMPARE(cSaved.count(), 0);
    QCOMPARE(cFailed.count(), 1);
    QVERIFY(cFailed.at(0).at(1).toString().startsWith("An Error has occurred!<br>Unable to write measurement"));
    QCOMPARE(cErrors.count(), 1);
    // The lens is back to the two measurements it had before the save, so the tree and the journal
    // still agree.
    QCOMPARE(pLens->childCount(), 2);
    // If the failed result were remembered as the last saved one, the retry below would be taken
    // for a repeat and the measurement lost.
    QVERIFY(!cSession.isLastSaved(pResult));
    // Just the part added since cAuditBefore is searched, because makeReport's own saves have put
    // such lines into the trail.
    QVERIFY(!audit().mid(cAuditBefore.size()).contains(",21,"));

    // Room again: the same result becomes the lens's third measurement.
    QVERIFY(QFile::remove(cJournal));
    QVERIFY(QFile::rename(cJournal + ".kept", cJournal));
    cSession.saveMeasurement(pResult, cSession.workRequest()->groups().at(0), "L1", 0);
    QCOMPARE(cSaved.count(), 1);
    QCOMPARE(pLens->childCount(), 3);
    // The failed attempt has not used up a number: the retry is MEAS3, and the journal goes from
    // five records to six.
    QCOMPARE(pLens->child(2)->name(), QStringLiteral("MEAS3"));
    QCOMPARE(decodeJournal(cJournal).size(), 6);
}

void tst_ReportSession::damagedJournalUsedAnyway_data()
{
    QTest::addColumn<int>("cut");  // bytes of the last record left; -1: whole
    QTest::addColumn<int>("flip"); // byte of the last record inverted; -1: none
    // A record begins with a 16-byte header, so 15, 16 and 17 leave it one byte short, exactly
    // whole, and followed by a single byte of content.
    for (int nCut : {1, 4, 15, 16, 17, 60, 200})
        QTest::addRow("cut after %d bytes", nCut) << nCut << -1;
    // The value -2 is a mark of its own: the test then takes one byte off the end, whatever the
    // record's length.
    QTest::newRow("cut one byte short") << -2 << -1;
    QTest::newRow("flipped magic") << -1 << 0;
    QTest::newRow("flipped stream version") << -1 << 7;
    QTest::newRow("flipped type") << -1 << 15;
}

void tst_ReportSession::damagedJournalUsedAnyway()
{
    QFETCH(int, cut);
    QFETCH(int, flip);
    QByteArray cWhole;
    qint64 nLast = 0;
    {
        // The session ends with this block and gives up the journal's lock; otherwise the open
        // below would answer eLocked instead of eDamaged.
        tcReportSession cSession;
        nLast = makeReport(cSession, "WR3");
        QVERIFY(nLast > 0);
        cWhole = tnTestFiles::readAll(cSession.workRequest()->fileName());
    }
    const QString cJournal = mcDir + "/WR3.qel4";
    QByteArray cDamaged = cWhole;
    // Length of the last record. With a whole file of 1000 bytes and nLast 700 it is 300: cut 17
    // leaves 717 bytes, cut -2 leaves 999, and a flip keeps all 1000. The min holds a cut below
    // 300, so the record can't stay whole.
    const int nRecord = cWhole.size() - int(nLast);
    if (cut == -2)
        cDamaged.chop(1);
    else if (cut >= 0)
        cDamaged.truncate(int(nLast) + std::min(cut, nRecord - 1));
    if (flip >= 0)
        cDamaged[int(nLast) + flip] = char(~cDamaged.at(int(nLast) + flip));
    QVERIFY(!tnTestFiles::writeFile(cJournal, cDamaged).isEmpty());

    tcReportSession cSession;
    QSignalSpy cErrors(&cSession, &tcReportSession::error);
    const tcReportSession::tsRead sRead = cSession.open(cJournal, mcDir, "WR3", "ann");
    QCOMPARE(sRead.meResult, tcReportSession::eDamaged);
    // On damage mnRead is negative, and its amount is the offset up to which the journal was
    // whole.
    QCOMPARE(sRead.mnRead, -nLast);
    QCOMPARE(sRead.mnSize, qint64(cDamaged.size()));
    QVERIFY(cErrors.count() >= 1);
    // The records before the damage are loaded already, before anyone has decided whether to use
    // them: MEAS1 is there, MEAS2 is not.
    QCOMPARE(measurementCount(*cSession.workRequest()), 1);

    const QString cAuditBefore = audit();
    QString cNotice, cError;
    QVERIFY2(cSession.useDamaged(cNotice, cError), qPrintable(cError));
    // All bytes from the damaged record on are set aside, not just the missing or wrong ones. In
    // the example above a flip gives 300 and cut 17 gives 17.
    const qint64 nSetAside = cDamaged.size() - nLast;
    QVERIFY2(cNotice.startsWith(QStringLiteral("%1 bytes").arg(nSetAside)), qPrintable(cNotice));
    // The file as it was, byte for byte, beside the journal; the journal holds the whole records only.
    const QStringList cCopies = QDir(mcDir).entryList({"WR3.qel4.damaged-*"}, QDir::Files);
    QCOMPARE(cCopies.size(), 1);
    QVERIFY(cNotice.contains(cCopies.at(0)));
    QCOMPARE(tnTestFiles::readAll(mcDir + "/" + cCopies.at(0)), cDamaged);
    QCOMPARE(tnTestFiles::readAll(cJournal), cWhole.left(int(nLast)));
    const QString cAudit = audit().mid(cAuditBefore.size());
    QVERIFY2(cAudit.contains(QStringLiteral("%1 bytes set aside in %2").arg(nSetAside).arg(mcDir + "/" + cCopies.at(0))),
             qPrintable(cAudit));

    // Appends after the cut are read back, by the session and by the independent reader.
    QVERIFY(newLens(cSession, "L2"));
    QSignalSpy cSaved(&cSession, &tcReportSession::saved);
    cSession.saveMeasurement(result(9), cSession.workRequest()->groups().at(0), "L2", 0);
    QCOMPARE(cSaved.count(), 1);
    cSession.close();
    const tcReportSession::tsRead sBack = cSession.open(cJournal, mcDir, "WR3", "ann");
    QCOMPARE(sBack.meResult, tcReportSession::eWhole);
    tcReportLens *pLens = cSession.workRequest()->groups().at(0)->findLensByName("L2");
    QVERIFY(pLens);
    QCOMPARE(pLens->childCount(), 1);
    QCOMPARE(pLens->child(0)->measurement().mnLensCT, result(9)->mnLensCT);
    QByteArray cOutput;
    const QJsonArray cRecords = decodeJournal(cJournal, &cOutput);
    // Four records survived the cut (root, group, L1 and MEAS1); lens L2 and its measurement make
    // six.
    QCOMPARE(cRecords.size(), 6);
    for (const QJsonValue &rRecord : cRecords)
        QVERIFY2(!rRecord.toObject().contains("incomplete"), cOutput.constData());
    // The last record is the measurement saved after the cut, and its parent has to be the new
    // lens L2, not L1.
    QCOMPARE(cRecords.at(5).toObject().value("parent").toString(), pLens->uuid().toString());
}

void tst_ReportSession::fileThatIsNoJournalIsNeverUsed_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("text") << QByteArray("Lot,CT\n7,0.1\n");
    // As long as a record header, with no content behind it, so the file holds no whole record
    // that could be kept.
    QTest::newRow("header only") << QByteArray::fromHex("67122112000000110100000000000001");
}

void tst_ReportSession::fileThatIsNoJournalIsNeverUsed()
{
    QFETCH(QByteArray, bytes);
    const QString cPath = tnTestFiles::writeFile(mcDir + "/other.qel4", bytes);
    QVERIFY(!cPath.isEmpty());
    tcReportSession cSession;
    const tcReportSession::tsRead sRead = cSession.open(cPath, mcDir, "other", "ann");
    // Unlike eDamaged, this answer leaves nothing to use: there is no report, and both useDamaged
    // and append refuse.
    QCOMPARE(sRead.meResult, tcReportSession::eNotAJournal);
    QVERIFY(!cSession.workRequest());
    QString cNotice, cError;
    QVERIFY(!cSession.useDamaged(cNotice, cError));
    QVERIFY(!cSession.append(nullptr));
    QCOMPARE(tnTestFiles::readAll(cPath), bytes);
    // Nothing else may be left in the folder, neither a lock nor a copy.
    QCOMPARE(QDir(mcDir).entryList(QDir::Files | QDir::Hidden), QStringList({"other.qel4"}));
    QVERIFY2(audit().endsWith(",23,Working file created - " + cPath + " not opened by ann: not a report file" +
                              suffix("other", cPath) + "\n"),
             qPrintable(audit().right(300)));

    // A file that is not there is reported as such.
    QCOMPARE(cSession.open(mcDir + "/missing.qel4", mcDir, "missing", "ann").meResult, tcReportSession::eCannotOpen);
}

// Two reports of one name in two folders, and a save after the other one was opened: each line names its own.
void tst_ReportSession::auditLinesNameTheirReport()
{
    // Both journals have the same name, WR, so the path is what tells their audit lines apart.
    const QString cJournalA = mcDir + "/a/WR.qel4";
    const QString cJournalB = mcDir + "/b/WR.qel4";
    QVERIFY(QDir().mkpath(mcDir + "/a") && QDir().mkpath(mcDir + "/b"));
    QString cError;
    {
        tcReportSession cSession;
        QVERIFY(cSession.create(mcDir + "/a", "WR", "", "ann", "2020.12.2", "QEL-7", cError));
        QVERIFY(cSession.append(addGroup(*cSession.workRequest(), "G")) && newLens(cSession, "L1"));
        cSession.saveMeasurement(result(1), cSession.workRequest()->groups().at(0), "L1", 0);
        // The second report is created while the first is still open, without a close in between.
        QVERIFY(cSession.create(mcDir + "/b", "WR", "", "ann", "2020.12.2", "QEL-7", cError));
        QVERIFY(cSession.append(addGroup(*cSession.workRequest(), "G")) && newLens(cSession, "L1"));
        cSession.saveMeasurement(result(2), cSession.workRequest()->groups().at(0), "L1", 0);
        // This needs the lock of the first journal to have been released when the second was
        // created. Even within one process a journal held by another session answers eLocked, as
        // oneProcessHasAJournalOpen shows.
        QCOMPARE(cSession.open(cJournalA, mcDir, "WR", "bob").meResult, tcReportSession::eWhole);
        cSession.takeOver("bob");
        cSession.saveMeasurement(result(3), cSession.workRequest()->groups().at(0), "L1", 0);
    }
    const QString cAudit = audit();
    // The expected lines in the order of the calls. The last save goes to the first journal again,
    // where it becomes MEAS2, although the other report was used in between. The line break added
    // in the check makes sure that the suffix ends the line.
    for (const QString &rLine :
         QStringList{",23,Working file created - " + cJournalA + " created by ann" + suffix("WR", cJournalA),
          ",21,Measurement Saved - Measurement saved G.L1.MEAS1" + suffix("WR", cJournalA),
          ",23,Working file created - " + cJournalB + " created by ann" + suffix("WR", cJournalB),
          ",21,Measurement Saved - Measurement saved G.L1.MEAS1" + suffix("WR", cJournalB),
          ",23,Working file created - " + cJournalA + " opened by bob" + suffix("WR", cJournalA),
          ",27,Operator Changed - ann -> bob" + suffix("WR", cJournalA),
          ",21,Measurement Saved - Measurement saved G.L1.MEAS2" + suffix("WR", cJournalA)})
        QVERIFY2(cAudit.contains(rLine + "\n"), qPrintable(rLine + "\nnot in\n" + cAudit));
    // Opening a journal whose records all have their lines adds none.
    for (const QString &rLine : cAudit.split('\n').filter(suffix("WR", cJournalA)))
        QVERIFY2(!rLine.contains("recovered on open"), qPrintable(rLine));
}

// A kill between a journal append and its audit line: opening the report writes the line, once.
void tst_ReportSession::missingAuditLinesRecoveredOnOpen()
{
    QString cJournal;
    QString cTime;
    QString cCreated;
    {
        tcReportSession cSession;
        QVERIFY(makeReport(cSession, "WR5") > 0);
        cJournal = cSession.workRequest()->fileName();
        // The time is noted while the report is open, because the recovered line has to give the
        // time of the record, not that of the recovery.
        cCreated = QLocale::c().toString(cSession.workRequest()->timestamp(), tnSystem::dateTimeFormat());
        // In the journal, not in the trail.
        tcReportMeasurement *pItem = addMeasurement(*cSession.workRequest(),
                                                    cSession.workRequest()->groups().at(0)->lenses().at(0), 3);
        // append writes the record without an audit line, whereas saveMeasurement would write
        // both. That gives the state a kill between the two leaves behind.
        QVERIFY(cSession.append(pItem));
        cTime = QLocale::c().toString(pItem->timestamp(), tnSystem::dateTimeFormat());
    }
    // The root record's line lost as well.
    const QString cCreatedLine = ",23,Working file created - " + cJournal + " created by ann" + suffix("WR5", cJournal) + "\n";
    QString cTrail = audit();
    QVERIFY(cTrail.contains(cCreatedLine));
    // The pattern also takes what stands before the known text on that line, such as its time, so
    // the whole line goes. The text is escaped because the path holds characters with a meaning in
    // patterns, such as the dot.
    cTrail.remove(QRegularExpression("[^\n]*" + QRegularExpression::escape(cCreatedLine)));
    QVERIFY(!tnTestFiles::writeFile(mcAudit, cTrail.toUtf8()).isEmpty());
    const QString cRecoveredCreation = ",23,Working file created - " + cJournal +
                                       " created by ann (recovered on open; record written " + cCreated + ")" +
                                       suffix("WR5", cJournal) + "\n";
    const QString cLine = ",21,Measurement Saved - Measurement saved G.L1.MEAS3 (recovered on open; record written " +
                          cTime + ")" + suffix("WR5", cJournal) + "\n";
    QVERIFY(!audit().contains("G.L1.MEAS3" + suffix("WR5", cJournal)));
    // The first open writes the two missing lines; the second has to recognise them as present and
    // add nothing, so the counts stay at 1.
    for (int nOpen = 0; nOpen < 2; ++nOpen) {
        tcReportSession cSession;
        QCOMPARE(cSession.open(cJournal, mcDir, "WR5", "ann").meResult, tcReportSession::eWhole);
        QCOMPARE(audit().count(cLine), 1);
        QCOMPARE(audit().count(cRecoveredCreation), 1);
        // Finds just the plain form of the line: in the recovered one the bracketed remark stands
        // between the operator and the suffix.
        QCOMPARE(audit().count(" created by ann" + suffix("WR5", cJournal)), 0);
        QCOMPARE(audit().count("G.L1.MEAS1" + suffix("WR5", cJournal)), 1);
        QCOMPARE(audit().count("G.L1.MEAS2" + suffix("WR5", cJournal)), 1);
    }
}

void tst_ReportSession::recordWithoutParentIsDamage_data()
{
    QTest::addColumn<int>("record"); // the record whose parent's identifier loses a bit
    QTest::newRow("lens") << 0;
    QTest::newRow("measurement") << 1;
    QTest::newRow("comment") << 2;
}

// One flipped bit in a parent's identifier: the open tells where, declining leaves the journal as it was, and
// using it anyway keeps the whole file beside it.
void tst_ReportSession::recordWithoutParentIsDamage()
{
    QFETCH(int, record);
    // Offsets at which the records of lens L2, its measurement and its comment begin. Each is the
    // journal's size just before that record is appended.
    qint64 aOffsets[3] = {0, 0, 0};
    QString cJournal;
    {
        tcReportSession cSession;
        QVERIFY(makeReport(cSession, "WR6") > 0);
        cJournal = cSession.workRequest()->fileName();
        aOffsets[0] = QFileInfo(cJournal).size();
        tcReportLens *pLens = newLens(cSession, "L2");
        QVERIFY(pLens);
        aOffsets[1] = QFileInfo(cJournal).size();
        cSession.saveMeasurement(result(5), cSession.workRequest()->groups().at(0), "L2", 0);
        aOffsets[2] = QFileInfo(cJournal).size();
        pLens->setComment("checked");
        QVERIFY(cSession.appendComment(pLens));
    }
    QByteArray cBytes = tnTestFiles::readAll(cJournal);
    // Header (16 bytes), version (4), own identifier (16), then the parent's.
    const int nFlip = int(aOffsets[record]) + 16 + 4 + 16 + 5;
    // For a record at offset 1000 the parent's identifier starts at 1036, and byte 1041 is
    // changed. Toggling a single bit leaves the header and the record's own identifier as they
    // were, so what fails is the search for the parent.
    cBytes[nFlip] = char(cBytes.at(nFlip) ^ 0x10);
    QVERIFY(!tnTestFiles::writeFile(cJournal, cBytes).isEmpty());
    const QString cWhere = QStringLiteral("a record whose parent is not in the report at offset %1").arg(aOffsets[record]);

    {
        tcReportSession cSession;
        QSignalSpy cErrors(&cSession, &tcReportSession::error);
        const tcReportSession::tsRead sRead = cSession.open(cJournal, mcDir, "WR6", "ann");
        QCOMPARE(sRead.meResult, tcReportSession::eDamaged);
        QCOMPARE(sRead.mnRead, -aOffsets[record]);
        QCOMPARE(cErrors.count(), 1);
        QVERIFY2(cErrors.at(0).at(0).toString().contains(cWhere), qPrintable(cErrors.at(0).at(0).toString()));
        // Declining drops the part already read and writes the audit line checked below. It also
        // gives up the lock, or the next open of this journal would answer eLocked.
        cSession.decline();
        QVERIFY(!cSession.workRequest());
    }
    QVERIFY(audit().endsWith(QStringLiteral(",23,Working file created - %1 not opened by ann: damaged at offset %2 of %3 "
                                            "bytes, use declined")
                                 .arg(cJournal)
                                 .arg(aOffsets[record])
                                 .arg(cBytes.size()) +
                             suffix("WR6", cJournal) + "\n"));
    // Neither the open nor the refusal has changed a byte.
    QCOMPARE(tnTestFiles::readAll(cJournal), cBytes);

    tcReportSession cSession;
    QCOMPARE(cSession.open(cJournal, mcDir, "WR6", "ann").meResult, tcReportSession::eDamaged);
    QString cNotice, cError;
    QVERIFY2(cSession.useDamaged(cNotice, cError), qPrintable(cError));
    const QStringList cCopies = QDir(mcDir).entryList({"WR6.qel4.damaged-*"}, QDir::Files);
    QCOMPARE(cCopies.size(), 1);
    QCOMPARE(tnTestFiles::readAll(mcDir + "/" + cCopies.at(0)), cBytes);
    // The journal ends where the orphaned record began. Records after it go to the copy too, even
    // if they are intact themselves.
    QCOMPARE(QFileInfo(cJournal).size(), aOffsets[record]);
    // Three measurements were saved: two of L1 and one of L2. L2's is lost when the cut is at the
    // lens or at the measurement itself, and stays when just the comment is cut off.
    QCOMPARE(measurementCount(*cSession.workRequest()), record == 2 ? 3 : 2);
    QVERIFY(audit().endsWith(",23,Working file created - " + cJournal + " opened by ann" + suffix("WR6", cJournal) + "\n"));
}

// While a report is open its journal has a lock naming the holder; a second opener learns who it is and gets
// nothing to write with.
void tst_ReportSession::oneProcessHasAJournalOpen()
{
    // Two sessions in this one process stand for two programs, so the lock has to refuse a second
    // opener even when the process id in it is the caller's own.
    tcReportSession cFirst;
    QVERIFY(makeReport(cFirst, "WR7") > 0);
    const QString cJournal = cFirst.workRequest()->fileName();
    const QString cLock = cJournal + ".lock";
    const QString cHolder = QString::fromUtf8(tnTestFiles::readAll(cLock));
    // The line break belongs to the searched text, so that pid=12 is not found in pid=123.
    for (const QString &rField : QStringList{QStringLiteral("pid=%1\n").arg(::getpid()),
                                  "host=" + QSysInfo::machineHostName() + "\n", QStringLiteral("operator=ann\n")})
        QVERIFY2(cHolder.contains(rField), qPrintable(cHolder));
    const QByteArray cBytes = tnTestFiles::readAll(cJournal);

    tcReportSession cSecond;
    const tcReportSession::tsRead sRead = cSecond.open(cJournal, mcDir, "WR7", "bob");
    QCOMPARE(sRead.meResult, tcReportSession::eLocked);
    QVERIFY2(sRead.mcHolder.startsWith(QStringLiteral("in use by operator ann on host %1 (process %2, since ")
                                           .arg(QSysInfo::machineHostName())
                                           .arg(::getpid())),
             qPrintable(sRead.mcHolder));
    QVERIFY(!cSecond.workRequest());
    QVERIFY(!cSecond.append(nullptr));
    QVERIFY(audit().endsWith(",23,Working file created - " + cJournal + " not opened by bob: " + sRead.mcHolder +
                             suffix("WR7", cJournal) + "\n"));
    QString cError;
    // Creating a report under the same name meets the lock as well, and names the holder instead
    // of overwriting the open journal.
    QVERIFY(!cSecond.create(mcDir, "WR7", "", "bob", "2020.12.2", "QEL-7", cError));
    QVERIFY2(cError.contains("in use by operator ann"), qPrintable(cError));
    QVERIFY(!cSecond.workRequest());
    QCOMPARE(tnTestFiles::readAll(cJournal), cBytes);

    // Closed: the lock goes, the next opener has the report; a report of that name is not made twice.
    cFirst.close();
    QVERIFY(!QFileInfo::exists(cLock));
    // The lock is gone now, so this refusal comes from the journal file itself being there.
    QVERIFY(!cFirst.create(mcDir, "WR7", "", "ann", "2020.12.2", "QEL-7", cError));
    QVERIFY2(cError.contains("exists already"), qPrintable(cError));
    QCOMPARE(cSecond.open(cJournal, mcDir, "WR7", "bob").meResult, tcReportSession::eWhole);
    QVERIFY(QFileInfo::exists(cLock));
    // The roles are exchanged: the session that held the journal first is now the one kept out.
    QCOMPARE(cFirst.open(cJournal, mcDir, "WR7", "ann").meResult, tcReportSession::eLocked);
}

void tst_ReportSession::staleLocksAreTakenOver_data()
{
    // A process that has ended: started and waited for.
    QProcess cEnded;
    // The process id is read before waiting for the end, because QProcess answers 0 afterwards.
    // The waiting also collects the ended process, so its id does not linger in the process table.
    cEnded.start("/bin/true", QStringList());
    const qint64 nEnded = cEnded.waitForStarted() ? cEnded.processId() : 0;
    cEnded.waitForFinished();
    // Host, boot and start of the running test, so that a row can differ from a valid holder in
    // just the field it is about.
    const tcFileLock::tsHolder sSelf = tcFileLock::self("carl");
    const QString cHost = QSysInfo::machineHostName();
    const auto lockText = [](qint64 anPid, const QString &arHost, const QString &arBoot, quint64 anStart) {
        return QStringLiteral("pid=%1\nhost=%2\noperator=carl\nprogram=rize4\nsince=2026-12-18T09:00:00\nboot=%3\n"
                              "start=%4\n")
            .arg(anPid)
            .arg(arHost, arBoot)
            .arg(anStart)
            .toUtf8();
    };
    QTest::addColumn<QByteArray>("lock");
    QTest::addColumn<bool>("taken");
    // The first three rows name this host and a holder that can be shown to be gone: no process
    // has the id, the host has started anew since, or the id now belongs to a process with another
    // start value.
    QTest::newRow("ended process") << lockText(nEnded, cHost, sSelf.mcBoot, 0) << true;
    QTest::newRow("before the host's last start") << lockText(sSelf.mnPid, cHost, "another-boot", 0) << true;
    QTest::newRow("pid of a later process") << lockText(sSelf.mnPid, cHost, sSelf.mcBoot, sSelf.mnStart + 1) << true;
    QTest::newRow("running process") << lockText(sSelf.mnPid, cHost, sSelf.mcBoot, sSelf.mnStart) << false;
    // The process id has ended on this host, but that says nothing about a process on another one,
    // so the lock is respected.
    QTest::newRow("another host") << lockText(nEnded, cHost + "-other", sSelf.mcBoot, 0) << false;
    // With no holder to be read from the lock, it can't be shown to be stale and stays in force.
    QTest::newRow("unreadable") << QByteArray("\x01\x02") << false;
}

void tst_ReportSession::staleLocksAreTakenOver()
{
    QFETCH(QByteArray, lock);
    QFETCH(bool, taken);
    QString cJournal;
    {
        tcReportSession cSession;
        QVERIFY(makeReport(cSession, "WR8") > 0);
        cJournal = cSession.workRequest()->fileName();
    }
    // The session above removed its own lock when it ended; this one is put in its place, as if
    // left by another program.
    QVERIFY(!tnTestFiles::writeFile(cJournal + ".lock", lock).isEmpty());
    tcReportSession cSession;
    const tcReportSession::tsRead sRead = cSession.open(cJournal, mcDir, "WR8", "ann");
    QCOMPARE(sRead.meResult, taken ? tcReportSession::eWhole : tcReportSession::eLocked);
    QCOMPARE(cSession.workRequest() != nullptr, taken);
    // On a takeover the lock is rewritten for the new operator; otherwise it stays as it was
    // found.
    QCOMPARE(tnTestFiles::readAll(cJournal + ".lock").contains("operator=ann\n"), taken);
    cSession.close();
    // Closing removes a lock the session holds itself. A session that was refused must leave the
    // holder's lock alone.
    QCOMPARE(QFileInfo::exists(cJournal + ".lock"), !taken);
}

// The edge points of each outline travel in the journal: a report closed and opened again exports the same
// workbook, counts of edge points included.
void tst_ReportSession::reopenedReportExportsTheSameWorkbook()
{
    // Makes a result with two outlines and gives 120 edge points to one of them: the second if the
    // flag is set, else the first. With one measurement of each kind, the export is tried with the
    // points in either place.
    const auto withOutlines = [](double anSeed, bool abPointsOnMain) {
        tpMeasurement pResult = result(anSeed);
        tcEllipse cFirst(QPointF(1.0, 2.0), 0.0, 7.0, 6.9);   // the first nominal diameter's outline
        tcEllipse cSecond(QPointF(1.0, 2.0), 0.0, 7.5, 7.4);
        tcEllipse &rPoints = abPointsOnMain ? cSecond : cFirst;
        rPoints.mvVertexX = QVector<double>(120, 1.5);
        rPoints.mvVertexY = QVector<double>(120, 2.5);
        // An x of 0 marks a position where no edge was found, so 119 of the 120 points count as
        // used.
        rPoints.mvVertexX[7] = 0.0; // a wedge without an edge
        pResult->setEllipse(cFirst, 0);
        pResult->setEllipse(cSecond, 1);
        return pResult;
    };
    QString cJournal;
    const QString cBefore = mcDir + "/before.xlsx";
    const QString cAfter = mcDir + "/after.xlsx";
    {
        tcReportSession cSession;
        QString cError;
        QVERIFY(cSession.create(mcDir, "WR9", "", "ann", "2020.12.2", "QEL-7", cError));
        cJournal = cSession.workRequest()->fileName();
        QVERIFY(cSession.append(addGroup(*cSession.workRequest(), "G")) && newLens(cSession, "L1"));
        cSession.saveMeasurement(withOutlines(1, true), cSession.workRequest()->groups().at(0), "L1", 0);
        cSession.saveMeasurement(withOutlines(2, false), cSession.workRequest()->groups().at(0), "L1", 0);
        tcFileIOExcel cWriter;
        // The first workbook is written from the tree in memory, the second from the tree read
        // back out of the journal. A value missing in the journal makes them differ.
        QCOMPARE(cWriter.write(cBefore, cSession.workRequest()), int(tcFileIO::eWritten));
    }
    {
        tcReportSession cSession;
        QCOMPARE(cSession.open(cJournal, mcDir, "WR9", "ann").meResult, tcReportSession::eWhole);
        tcFileIOExcel cWriter;
        QCOMPARE(cWriter.write(cAfter, cSession.workRequest()), int(tcFileIO::eWritten));
    }
    // Turns a workbook into an object of sheet name and cells by way of a Python script. If the
    // script fails the answer is an empty object.
    const auto sheets = [](const QString &arPath) {
        QByteArray cOutput;
        const int nCode = runPython(QStringLiteral(RIZE4_TESTS_DIR "/reports/workbook_dump.py"), {arPath}, &cOutput);
        QJsonObject cSheets;
        // The summary sheet tells when it was made; every other sheet holds the report's values only.
        for (const QJsonValue &rSheet : QJsonDocument::fromJson(cOutput).object().value("sheets").toArray())
            if (rSheet.toObject().value("name").toString() != QLatin1String("Report"))
                cSheets.insert(rSheet.toObject().value("name").toString(), rSheet.toObject().value("cells"));
        return nCode == 0 ? cSheets : QJsonObject();
    };
    const QJsonObject cSheetsBefore = sheets(cBefore);
    // Two failed dumps would both be empty and compare as equal, so the sheet has to be there
    // before the comparison counts.
    QVERIFY(cSheetsBefore.contains("Raw Details"));
    QCOMPARE(sheets(cAfter), cSheetsBefore);
    // Both measurements have their counts: 119 points used of 120.
    const QJsonObject cRaw = cSheetsBefore.value("Raw Details").toObject();
    QStringList lCounts;
    // The keys are cell names. For a heading in K1, dropping the last character leaves the column
    // K, and K2 and K3 are the values of the two measurements. This works as long as the headings
    // stand in a row with a single digit.
    for (auto it = cRaw.begin(); it != cRaw.end(); ++it)
        if (it.value().toObject().value("v").toString() == QLatin1String("E Pts Used") ||
            it.value().toObject().value("v").toString() == QLatin1String("Total Pts"))
            for (const QString &rRow : {QStringLiteral("2"), QStringLiteral("3")})
                lCounts << cRaw.value(it.key().chopped(1) + rRow).toObject().value("v").toVariant().toString();
    QCOMPARE(lCounts.size(), 4);
    // The cells come in the order of their names, which depends on where the columns stand;
    // sorting frees the check from that.
    lCounts.sort();
    QCOMPARE(lCounts, QStringList({"119", "119", "120", "120"}));
}

// No window or font is needed here, so the tests run without a display.
QTEST_GUILESS_MAIN(tst_ReportSession)
#include "tst_reportSession.moc"
