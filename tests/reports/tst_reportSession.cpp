// The report's save path without any window: a report made and filled through the session, its answers to a
// save, the roll-back of a save that did not reach the journal, and damaged journals that the operator chose
// to use: each is kept as a copy, cut back to its last whole record, appended to and read back completely by
// the independent reader. A file that is no journal is never written to.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

#include "core/tcEventLog.h"
#include "reportfixtures.h"
#include "reports/tcReportLens.h"
#include "reports/tcReportSession.h"
#include "tnTestFiles.h"

using namespace reportfixtures;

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

private:
    // A report "WR" with group G, lens L1 and two measurements; the journal's size before the last record.
    qint64 makeReport(tcReportSession &arSession, const QString &arName);
    tcReportLens *newLens(tcReportSession &arSession, const QString &arName);
    QString audit() const { return QString::fromUtf8(tnTestFiles::readAll(mcAudit)); }

    QString mcDir;
    QString mcAudit;
};

void tst_ReportSession::initTestCase()
{
    mcAudit = tnTestFiles::tmpDir() + "/audit.log";
    tcEventLog::instance()->setFileName(mcAudit);
}

void tst_ReportSession::init()
{
    mcDir = tnTestFiles::tmpDir() + "/" + QTest::currentTestFunction() + "_" +
            QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_');
    QVERIFY(QDir().mkpath(mcDir));
}

tcReportLens *tst_ReportSession::newLens(tcReportSession &arSession, const QString &arName)
{
    tcWorkRequest *pRoot = arSession.workRequest();
    tcReportLens *pLens = addLens(*pRoot, pRoot->groups().last(), arName);
    return arSession.append(pLens) ? pLens : nullptr;
}

qint64 tst_ReportSession::makeReport(tcReportSession &arSession, const QString &arName)
{
    QString cError;
    if (!arSession.create(mcDir, arName, "made by the test", "ann", "2020.12.2", "QEL-7", cError))
        return -1;
    tcWorkRequest *pRoot = arSession.workRequest();
    if (!arSession.append(addGroup(*pRoot, "G")) || !newLens(arSession, "L1"))
        return -1;
    arSession.saveMeasurement(result(1), pRoot->groups().at(0), "L1", 0);
    const qint64 nLast = QFileInfo(pRoot->fileName()).size();
    arSession.saveMeasurement(result(2), pRoot->groups().at(0), "L1", 1);
    return nLast;
}

void tst_ReportSession::saveAnswersAndAudit()
{
    tcReportSession cSession;
    QSignalSpy cSaved(&cSession, &tcReportSession::saved);
    QSignalSpy cFailed(&cSession, &tcReportSession::saveFailed);
    QSignalSpy cErrors(&cSession, &tcReportSession::error);
    QVERIFY(makeReport(cSession, "WR1") > 0);
    const QString cJournal = mcDir + "/WR1.qel4";
    QCOMPARE(cSession.workRequest()->fileName(), cJournal);
    QVERIFY(audit().contains(",23,Working file created - " + cJournal));
    QCOMPARE(cSaved.count(), 2);
    QCOMPARE(cSaved.at(1).at(1).toString(), QStringLiteral("MEAS2"));
    QCOMPARE(cSaved.at(1).at(2).toInt(), 2);
    QVERIFY(audit().contains(",21,Measurement Saved - Measurement saved G.L1.MEAS2"));

    // The same result again: answered as saved, nothing written.
    const tpMeasurement pLast = cSaved.at(1).at(0).value<tpMeasurement>();
    const qint64 nSize = QFileInfo(cJournal).size();
    QVERIFY(cSession.isLastSaved(pLast));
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
    QVERIFY(!cSession.workRequest());
    const tcReportSession::tsRead sRead = cSession.open(cJournal, mcDir, "WR1");
    QCOMPARE(sRead.meResult, tcReportSession::eWhole);
    QCOMPARE(measurementCount(*cSession.workRequest()), 2);
    QCOMPARE(cSession.workRequest()->groups().at(0)->lenses().at(0)->child(1)->flags(), 1);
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
    QCOMPARE(pLens->childCount(), 2);
    QVERIFY(!cSession.isLastSaved(pResult));
    QVERIFY(!audit().mid(cAuditBefore.size()).contains(",21,"));

    // Room again: the same result becomes the lens's third measurement.
    QVERIFY(QFile::remove(cJournal));
    QVERIFY(QFile::rename(cJournal + ".kept", cJournal));
    cSession.saveMeasurement(pResult, cSession.workRequest()->groups().at(0), "L1", 0);
    QCOMPARE(cSaved.count(), 1);
    QCOMPARE(pLens->childCount(), 3);
    QCOMPARE(pLens->child(2)->name(), QStringLiteral("MEAS3"));
    QCOMPARE(decodeJournal(cJournal).size(), 6);
}

void tst_ReportSession::damagedJournalUsedAnyway_data()
{
    QTest::addColumn<int>("cut");  // bytes of the last record left; -1: whole
    QTest::addColumn<int>("flip"); // byte of the last record inverted; -1: none
    for (int nCut : {1, 4, 15, 16, 17, 60, 200})
        QTest::addRow("cut after %d bytes", nCut) << nCut << -1;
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
        tcReportSession cSession;
        nLast = makeReport(cSession, "WR3");
        QVERIFY(nLast > 0);
        cWhole = tnTestFiles::readAll(cSession.workRequest()->fileName());
    }
    const QString cJournal = mcDir + "/WR3.qel4";
    QByteArray cDamaged = cWhole;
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
    const tcReportSession::tsRead sRead = cSession.open(cJournal, mcDir, "WR3");
    QCOMPARE(sRead.meResult, tcReportSession::eDamaged);
    QCOMPARE(sRead.mnRead, -nLast);
    QCOMPARE(sRead.mnSize, qint64(cDamaged.size()));
    QVERIFY(cErrors.count() >= 1);
    QCOMPARE(measurementCount(*cSession.workRequest()), 1);

    const QString cAuditBefore = audit();
    QString cNotice, cError;
    QVERIFY2(cSession.useDamaged(cNotice, cError), qPrintable(cError));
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
    const tcReportSession::tsRead sBack = cSession.open(cJournal, mcDir, "WR3");
    QCOMPARE(sBack.meResult, tcReportSession::eWhole);
    tcReportLens *pLens = cSession.workRequest()->groups().at(0)->findLensByName("L2");
    QVERIFY(pLens);
    QCOMPARE(pLens->childCount(), 1);
    QCOMPARE(pLens->child(0)->measurement().mnLensCT, result(9)->mnLensCT);
    QByteArray cOutput;
    const QJsonArray cRecords = decodeJournal(cJournal, &cOutput);
    QCOMPARE(cRecords.size(), 6);
    for (const QJsonValue &rRecord : cRecords)
        QVERIFY2(!rRecord.toObject().contains("incomplete"), cOutput.constData());
    QCOMPARE(cRecords.at(5).toObject().value("parent").toString(), pLens->uuid().toString());
}

void tst_ReportSession::fileThatIsNoJournalIsNeverUsed_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("text") << QByteArray("Lot,CT\n7,0.1\n");
    QTest::newRow("header only") << QByteArray::fromHex("67122112000000110100000000000001");
}

void tst_ReportSession::fileThatIsNoJournalIsNeverUsed()
{
    QFETCH(QByteArray, bytes);
    const QString cPath = tnTestFiles::writeFile(mcDir + "/other.qel4", bytes);
    QVERIFY(!cPath.isEmpty());
    tcReportSession cSession;
    const tcReportSession::tsRead sRead = cSession.open(cPath, mcDir, "other");
    QCOMPARE(sRead.meResult, tcReportSession::eNotAJournal);
    QVERIFY(!cSession.workRequest());
    QString cNotice, cError;
    QVERIFY(!cSession.useDamaged(cNotice, cError));
    QVERIFY(!cSession.append(nullptr));
    QCOMPARE(tnTestFiles::readAll(cPath), bytes);
    QCOMPARE(QDir(mcDir).entryList(QDir::Files), QStringList({"other.qel4"}));

    // A file that is not there is reported as such.
    QCOMPARE(cSession.open(mcDir + "/missing.qel4", mcDir, "missing").meResult, tcReportSession::eCannotOpen);
}

QTEST_GUILESS_MAIN(tst_ReportSession)
#include "tst_reportSession.moc"
