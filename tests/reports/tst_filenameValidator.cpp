// The report-name validator: which names may become a report journal in the report folder.

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "reports/tcFilenameValidator.h"

// Checks the report-name validator against a table of names and against a journal that really
// exists on disk. Each row of names_data pairs a name with the state it must get, and names runs
// once per row to see that validate, isSafeName and problem agree on it.
// existingJournalIsIntermediate then keeps one name fixed and changes the folder, so that the
// verdict turns from Acceptable to Intermediate.
class tst_FilenameValidator : public QObject
{
    Q_OBJECT

private slots:
    void names_data();
    void names();
    void existingJournalIsIntermediate();
};

void tst_FilenameValidator::names_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("state");
    // A refused name is Intermediate: it stays in the field as typed, and the dialog says what is wrong.
    const int eOk = QValidator::Acceptable, eNo = QValidator::Intermediate, eMid = QValidator::Intermediate;
    QTest::newRow("plain") << "report1" << eOk;
    QTest::newRow("one dot") << "a.b" << eOk;
    QTest::newRow("spaces and dashes") << "WR 2026-12 lot_7" << eOk;
    QTest::newRow("empty") << "" << eMid;
    QTest::newRow("two dots") << "a..b" << eNo;
    QTest::newRow("parent") << ".." << eNo;
    QTest::newRow("slash") << "a/b" << eNo;
    QTest::newRow("backslash") << "a\\b" << eNo;
    QTest::newRow("colon") << "c:x" << eNo;
    QTest::newRow("percent") << "50%" << eNo;
    QTest::newRow("less-than") << "a<b" << eNo;
    QTest::newRow("semicolon") << "a;b" << eNo;
    QTest::newRow("quote") << "a\"b" << eNo;
    QTest::newRow("hash") << "#1" << eNo;
    QTest::newRow("line break") << "a\nb" << eNo;
    QTest::newRow("escape") << QString("a") + QChar(0x1b) << eNo;
    QTest::newRow("con") << "con" << eNo;
    QTest::newRow("Nul") << "Nul" << eNo;
    QTest::newRow("LPT2") << "LPT2" << eNo;
    QTest::newRow("COM3") << "COM3" << eOk;
    // A device word counts only as the whole name: "con" is refused, "CONSOLE" passes.
    QTest::newRow("CONSOLE") << "CONSOLE" << eOk;
    QTest::newRow("LPT10") << "LPT10" << eOk;
}

void tst_FilenameValidator::names()
{
    QFETCH(QString, name);
    QFETCH(int, state);
    QTemporaryDir cDir;
    tcFilenameValidator cValidator;
    cValidator.setDirectory(cDir.path());
    int nPos = 1;
    QCOMPARE(int(cValidator.validate(name, nPos)), state);
    // The cursor position is passed by reference and must come back as 1, or the cursor would jump
    // while the user types.
    QCOMPARE(nPos, 1);
    QCOMPARE(tcFilenameValidator::isSafeName(name), state == QValidator::Acceptable);
    // The empty name is the exception: it is not safe, yet problem() gives no text for it.
    QCOMPARE(tcFilenameValidator::problem(name).isEmpty(), state == QValidator::Acceptable || name.isEmpty());
}

void tst_FilenameValidator::existingJournalIsIntermediate()
{
    QTemporaryDir cDir;
    tcFilenameValidator cValidator;
    cValidator.setDirectory(cDir.path());
    QString cName = QStringLiteral("report1");
    int nPos = 0;
    QCOMPARE(cValidator.validate(cName, nPos), QValidator::Acceptable);
    QVERIFY(cValidator.isNewReportName(cName));
    // The name becomes a file by adding ".qel4" in the validator's folder; an empty file is enough
    // to take it.
    QFile cJournal(cDir.path() + "/report1.qel4");
    QVERIFY(cJournal.open(QIODevice::WriteOnly));
    cJournal.close();
    QCOMPARE(cValidator.validate(cName, nPos), QValidator::Intermediate);
    QVERIFY(!cValidator.isNewReportName(cName));
    QCOMPARE(tcFilenameValidator::invalidChars(), QStringLiteral(";?:&*\"|#%<>/\\"));
}

QTEST_GUILESS_MAIN(tst_FilenameValidator)
#include "tst_filenameValidator.moc"
