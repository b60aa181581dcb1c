// The new-report dialog: what OK refuses and in which order (keeping the inputs), refused characters named as
// they are typed, and the folder choice with its resume question.
#include "screens/tcNewReportDialog.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QtTest>

#include "core/tcSettings.h"
#include "tnBoxAnswerer.h"
#include "tnTestFiles.h"

// Checks the new-report dialog without a user: accept and chooseFolder are called directly, an
// answerer records or answers the message boxes, and an injected chooser returns prepared folders.
// The refusal rows each expect one message, which also fixes the order of the checks. In the
// folder test a report file of the same name makes a folder taken; the dialog then asks whether to
// resume, and a No brings up the chooser again. In both cases the name and folder that were
// entered have to survive.
class tst_newReportDialog : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { tcSettings::setApplicationSettingsPath(tnTestFiles::tmpDir() + "/qel.ini"); }
    // The answerers set in these tests capture local variables by reference, so none may outlive
    // its test, even one that stopped at a failed check.
    void cleanup() { tnTest::setMessageBoxAnswerer(nullptr); }
    void okRefuses_data();
    void okRefuses();
    void refusedCharactersAreNamedNotDropped();
    void folderChoiceAndResume_data();
    void folderChoiceAndResume();
};

void tst_newReportDialog::okRefuses_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("message");
    // With both inputs missing only the name is reported, so the name is looked at before the
    // folder.
    QTest::newRow("no name, no folder") << "" << "" << "Please enter a name for the Report.";
    QTest::newRow("no folder") << "WR1" << "" << "Please select a valid folder.";
    // The test writes Existing.qel4 into the folder first; %DIR% is replaced there too, as the
    // temporary path is known only at run time.
    QTest::newRow("journal exists") << "Existing" << "%DIR%" << "Report Existing exists already.";
    QTest::newRow("too long") << QString(300, 'R') << "%DIR%"
                              << "A report name has at most 50 characters (this one has 300).";
    // The first part lists all refused characters, escaped because the text contains markup; the
    // second names those found, in the order of that list, not as typed. Two dots in a row count
    // as one item.
    QTest::newRow("refused characters") << "R/e\\p:o*r?t..x" << "%DIR%"
                                        << "Report name: The following characters are not allowed: "
                                           ";?:&amp;*&quot;|#%&lt;&gt;/\\<br>Not allowed in a report name: ? : * / \\ ..";
    // Lower case con matches CON, so device names are compared without regard to case.
    QTest::newRow("device name") << "con" << "%DIR%" << "The name must not match that of a MS Windows device "
                                                       "(CON, AUX, PRN, COM1, COM2, LPT1, LPT2, NUL).";
    QTest::newRow("new") << "WR2" << "%DIR%" << "";
}

void tst_newReportDialog::okRefuses()
{
    QFETCH(QString, name);
    QFETCH(QString, folder);
    QFETCH(QString, message);
    tnTestFiles::writeFile(tnTestFiles::tmpDir() + "/Existing.qel4", "x");
    folder.replace("%DIR%", tnTestFiles::tmpDir());
    QStringList cBoxes;
    tnTest::setMessageBoxAnswerer([&cBoxes](QMessageBox &arBox) {
        cBoxes << arBox.text();
        arBox.close();
    });
    tcNewReportDialog cDialog(name, folder);
    cDialog.accept();
    // A dialog that was never closed also has the result Rejected, so this covers a refusal that
    // leaves it open. An empty expected message marks the row that must be accepted.
    QCOMPARE(cDialog.result(), message.isEmpty() ? int(QDialog::Accepted) : int(QDialog::Rejected));
    QCOMPARE(cBoxes, message.isEmpty() ? QStringList() : QStringList{message});
    // A refused name stays as it was typed, with the folder.
    QCOMPARE(cDialog.name(), name);
    QCOMPARE(cDialog.folder(), folder);
}

// Typed characters that a report name cannot hold stay where they were typed and are named under the field.
void tst_newReportDialog::refusedCharactersAreNamedNotDropped()
{
    tcNewReportDialog cDialog(QString(), tnTestFiles::tmpDir());
    // Child widgets count as visible only once their window is shown, so the label's state could
    // not be checked in a hidden dialog.
    cDialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&cDialog));
    auto *pName = cDialog.findChild<QLineEdit *>("lineEditName");
    auto *pProblem = cDialog.findChild<QLabel *>("labelNameProblem");
    QVERIFY(pName->toolTip().startsWith("Report name: The following characters are not allowed: "));
    QVERIFY(!pProblem->isVisible());
    pName->setFocus();
    // The keys go in one at a time, so a field that dropped refused input would end up with a
    // shorter text.
    QTest::keyClicks(pName, "R/e\\p:o*r?t..x");
    QCOMPARE(pName->text(), QStringLiteral("R/e\\p:o*r?t..x"));
    QVERIFY(pProblem->isVisible());
    QCOMPARE(pProblem->text(), QStringLiteral("Not allowed in a report name: ? : * / \\ .."));
    // A single dot is allowed, only two in a row are refused, so the hint disappears.
    pName->setText("Report.x");
    QVERIFY(!pProblem->isVisible());
}

void tst_newReportDialog::folderChoiceAndResume_data()
{
    QTest::addColumn<QStringList>("answers"); // what the chooser returns, in turn
    QTest::addColumn<QList<int>>("resume");   // answers to the resume question (Yes = 1)
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("resumed");
    QTest::addColumn<int>("asked");
    QTest::newRow("free folder") << QStringList{"%FREE%"} << QList<int>{} << "%FREE%" << false << 1;
    QTest::newRow("resume yes") << QStringList{"%TAKEN%"} << QList<int>{1} << "%TAKEN%" << true << 1;
    // Answering No asks the chooser a second time, hence two calls and no resume.
    QTest::newRow("no, then a free one") << QStringList{"%TAKEN%", "%FREE%"} << QList<int>{0} << "%FREE%" << false << 2;
    // A cancelled choice keeps the folder the dialog was opened with and does not ask again.
    QTest::newRow("cancelled") << QStringList{""} << QList<int>{} << "%START%" << false << 1;
}

void tst_newReportDialog::folderChoiceAndResume()
{
    QFETCH(QStringList, answers);
    QFETCH(QList<int>, resume);
    QFETCH(QString, folder);
    QFETCH(bool, resumed);
    QFETCH(int, asked);
    const QString cRoot = tnTestFiles::tmpDir();
    QDir(cRoot).mkpath("taken");
    QDir(cRoot).mkpath("free");
    QDir(cRoot).mkpath("start");
    tnTestFiles::writeFile(cRoot + "/taken/WR9.qel4", "x");
    // The text is taken by value because replace changes the string in place.
    auto fPath = [&cRoot](QString acText) {
        return acText.replace("%FREE%", cRoot + "/free").replace("%TAKEN%", cRoot + "/taken").replace("%START%", cRoot + "/start");
    };
    tnTest::setMessageBoxAnswerer([&resume](QMessageBox &arBox) {
        QCOMPARE(arBox.text(), QStringLiteral("Work Request \"WR9\" already exists.\n Do you wish to Resume?"));
        // Each question uses up one answer, so the rows with an empty list rely on no question
        // being asked.
        arBox.button(resume.takeFirst() ? QMessageBox::Yes : QMessageBox::No)->click();
    });
    // The name matches taken/WR9.qel4, which is what makes that folder count as taken and the
    // other two as free.
    tcNewReportDialog cDialog("WR9", fPath("%START%"));
    int nAsked = 0;
    // nAsked both picks the answer and counts the calls. Past the end of the list value returns an
    // empty string instead of reading out of range.
    cDialog.setFolderChooser([&](const QString &) { return fPath(answers.value(nAsked++)); });
    cDialog.chooseFolder();
    QCOMPARE(nAsked, asked);
    QCOMPARE(cDialog.folder(), fPath(folder));
    QCOMPARE(cDialog.resumeRequested(), resumed);
    QCOMPARE(cDialog.name(), QStringLiteral("WR9"));
}

QTEST_MAIN(tst_newReportDialog)
#include "tst_newReportDialog.moc"
