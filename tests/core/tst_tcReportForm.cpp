/*
 * Exercises the report window, its find dialog and its ways to save text and PDF, partly by direct
 * calls and partly by clicking child widgets found by name. Text goes in through SetText, AddText,
 * SetDocument or showFile and is checked in the text edit, in the cursor's selection, in a saved
 * file or in the text read back from a PDF. Where a modal dialog or message box is expected, a
 * tcModalAnswerer has to exist before the call that opens it.
 */
#include "core/tcFindDialog.h"
#include "core/tcReportForm.h"
#include "serviceTestUtil.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextEdit>
#include <QtTest>

namespace
{
// The "-" argument sends the text to standard output. If the program does not start, needs more
// than 60 seconds or ends with an error, the result is a message without the words the caller
// looks for, so the caller's check fails and prints the reason.
QString pdfText(const QString &arPath)
{
    QProcess cProcess;
    cProcess.start(QStringLiteral("/usr/bin/pdftotext"), {QStringLiteral("-layout"), arPath, QStringLiteral("-")});
    if (!cProcess.waitForFinished(60000) || cProcess.exitCode() != 0)
        return QStringLiteral("pdftotext failed: ") + QString::fromUtf8(cProcess.readAllStandardError());
    return QString::fromUtf8(cProcess.readAllStandardOutput());
}

// Gives nullptr if type or object name does not match. The callers use the result at once, so the
// names in the tests must match those in the form and the dialog.
template <typename T> T *child(QObject *apParent, const char *apName)
{
    return apParent->findChild<T *>(QString::fromLatin1(apName));
}
} // namespace

class tst_tcReportForm : public QObject
{
    Q_OBJECT
private slots:
    // If this fails, QtTest runs none of the test functions, which need the folder for their
    // files.
    void initTestCase() { QVERIFY(mcDir.isValid()); }

    void form()
    {
        tcReportForm cForm;
        QCOMPARE(cForm.objectName(), QStringLiteral("tcReportFormClass"));
        QCOMPARE(cForm.windowTitle(), QStringLiteral("KIV Report"));
        // Children of a hidden window count as not visible, so the checks below mean something
        // only after this call.
        cForm.show();
        QVERIFY(!child<QPushButton>(&cForm, "mpSavePDF")->isVisible());
        QVERIFY(!child<QPushButton>(&cForm, "mpSendTo")->isVisible());
        QVERIFY(child<QPushButton>(&cForm, "mpSaveTo")->isVisible());
        QVERIFY(cForm.textEdit()->isReadOnly());
        QVERIFY(cForm.fileName().endsWith(QStringLiteral("/report.txt")));

        cForm.SetText(QStringLiteral("first"));
        cForm.AddText(QStringLiteral("second"));
        QCOMPARE(cForm.textEdit()->toPlainText(), QStringLiteral("first\nsecond"));
        cForm.SetTitle(QStringLiteral("Registers"));
        QCOMPARE(cForm.windowTitle(), QStringLiteral("Registers"));

        cForm.ShowSendButton(true);
        QSignalSpy cSend(&cForm, &tcReportForm::sendToClicked);
        child<QPushButton>(&cForm, "mpSendTo")->click();
        QCOMPARE(cSend.count(), 1);
        QCOMPARE(cSend.first().first().toString(), QStringLiteral("first\nsecond"));

        QTextDocument cDocument;
        cDocument.setMetaInformation(QTextDocument::DocumentTitle, QStringLiteral("Calibration"));
        cDocument.setHtml(QStringLiteral("<title>Calibration</title><p>rich <b>text</b></p>"));
        // The title now comes from the document and replaces "Registers". The form shows the
        // caller's document itself and not a copy, as the pointer comparison proves.
        cForm.SetDocument(&cDocument);
        QCOMPARE(cForm.windowTitle(), QStringLiteral("Calibration"));
        QCOMPARE(cForm.textEdit()->document(), &cDocument);

        child<QPushButton>(&cForm, "mpClear")->click();
        QVERIFY(cForm.textEdit()->toPlainText().isEmpty());
        // A caller's viewer is only hidden when closed.
        QPointer<tcReportForm> pForm(&cForm);
        child<QPushButton>(&cForm, "mpDismiss")->click();
        QCoreApplication::processEvents();
        QVERIFY(!cForm.isVisible());
        QVERIFY(pForm);
    }

    void showFile()
    {
        // A missing file gives nullptr and may leave no window on the screen, so the loop below
        // accepts a tcReportForm only if it is hidden.
        QVERIFY(tcReportForm::showFile(mcDir.filePath(QStringLiteral("missing.txt"))) == nullptr);
        for (QWidget *pWidget : QApplication::topLevelWidgets())
            QVERIFY(!qobject_cast<tcReportForm *>(pWidget) || !pWidget->isVisible());

        const QString cPath = mcDir.filePath(QStringLiteral("audit.log"));
        QFile cFile(cPath);
        QVERIFY(cFile.open(QIODevice::WriteOnly));
        cFile.write("line 1\r\nline 2\n");
        cFile.close();
        // This viewer deletes itself after closing, unlike the form above that its caller made, so
        // only a QPointer can be checked afterwards. The second argument makes the send button
        // visible.
        QPointer<tcReportForm> pForm = tcReportForm::showFile(cPath, true);
        QVERIFY(pForm);
        QVERIFY(pForm->isVisible());
        QCOMPARE(pForm->textEdit()->toPlainText(), QStringLiteral("line 1\nline 2\n"));
        QCOMPARE(pForm->windowTitle(), cPath);
        QVERIFY(child<QPushButton>(pForm, "mpSendTo")->isVisible());
        pForm->close();
        QTRY_VERIFY(pForm.isNull());
    }

    void find()
    {
        tcReportForm cForm;
        // "Word" starts at 4, "word" at 13, "WORD" at 24 and "four" at 29. The three spellings
        // tell searches with and without case apart.
        cForm.SetText(QStringLiteral("one Word two word three WORD four"));
        cForm.show();
        child<QPushButton>(&cForm, "mpFind")->click();
        tcFindDialog *pFind = cForm.findDialog();
        QVERIFY(pFind->isVisible());
        QCOMPARE(pFind->windowTitle(), QStringLiteral("Find..."));
        QPushButton *pFindButton = child<QPushButton>(pFind, "findButton");
        QPushButton *pNext = child<QPushButton>(pFind, "findNextButton");
        QLabel *pStatus = child<QLabel>(pFind, "statusLabel");
        // Find Next continues from a hit, so it is off until Find succeeds and off again after a
        // miss.
        QVERIFY(!pNext->isEnabled());
        QVERIFY(child<QCheckBox>(pFind, "fromStartCheckBox")->isChecked());
        QVERIFY(!child<QWidget>(pFind, "extension")->isVisible());
        child<QPushButton>(pFind, "moreButton")->click();
        QVERIFY(child<QWidget>(pFind, "extension")->isVisible());

        child<QLineEdit>(pFind, "lineEdit")->setText(QStringLiteral("word"));
        child<QCheckBox>(pFind, "caseCheckBox")->setChecked(true);
        QVERIFY(pFind->findFlags().testFlag(QTextDocument::FindCaseSensitively));
        // From the start, Find always finds the first match.
        for (int i = 0; i < 2; ++i) {
            pFindButton->click();
            QCOMPARE(cForm.textEdit()->textCursor().selectionStart(), 13);
            QCOMPARE(cForm.textEdit()->textCursor().selectedText(), QStringLiteral("word"));
            QVERIFY(pNext->isEnabled());
        }
        child<QCheckBox>(pFind, "caseCheckBox")->setChecked(false);
        pFindButton->click();
        QCOMPARE(cForm.textEdit()->textCursor().selectionStart(), 4);
        // Find Next clears the tick for searching from the start, which would only find 4 again,
        // and goes on behind the selection: 4, 13, 24.
        pNext->click();
        QVERIFY(!child<QCheckBox>(pFind, "fromStartCheckBox")->isChecked());
        QCOMPARE(cForm.textEdit()->textCursor().selectionStart(), 13);
        pNext->click();
        QCOMPARE(cForm.textEdit()->textCursor().selectionStart(), 24);
        QVERIFY(pStatus->text().isEmpty());
        // Nothing follows 24, and the search does not wrap round to 4. It reports the miss and
        // drops the selection.
        pNext->click();
        QCOMPARE(pStatus->text(), QStringLiteral("Not Found"));
        QVERIFY(!cForm.textEdit()->textCursor().hasSelection());
        QVERIFY(!pNext->isEnabled());

        // Whole words and backward.
        child<QLineEdit>(pFind, "lineEdit")->setText(QStringLiteral("on"));
        child<QCheckBox>(pFind, "fromStartCheckBox")->setChecked(true);
        // "on" occurs only inside "one", so it is no whole word.
        child<QCheckBox>(pFind, "wholeWordsCheckBox")->setChecked(true);
        pFindButton->click();
        QCOMPARE(pStatus->text(), QStringLiteral("Not Found"));
        child<QCheckBox>(pFind, "wholeWordsCheckBox")->setChecked(false);
        // With the start box ticked, a backward search begins at the end of the text: "o" is found
        // at 30 and then at 25. The capital "O" counts because the case box was cleared above.
        child<QCheckBox>(pFind, "backwardCheckBox")->setChecked(true);
        child<QLineEdit>(pFind, "lineEdit")->setText(QStringLiteral("o"));
        pFindButton->click();
        QCOMPARE(cForm.textEdit()->textCursor().selectionStart(), 30); // the "o" of "four"
        pNext->click();
        QCOMPARE(cForm.textEdit()->textCursor().selectionStart(), 25); // the "O" of "WORD"
    }

    void findDialogTakesTheSelection()
    {
        tcReportForm cForm;
        cForm.SetText(QStringLiteral("alpha beta gamma"));
        // textCursor() returns a copy, so the selection takes effect only with setTextCursor.
        // "alpha" and the space fill 0 to 5 and the end is exclusive, so 6 to 10 is "beta".
        QTextCursor cCursor = cForm.textEdit()->textCursor();
        cCursor.setPosition(6);
        cCursor.setPosition(10, QTextCursor::KeepAnchor);
        cForm.textEdit()->setTextCursor(cCursor);
        cForm.on_mpFind_clicked();
        QLineEdit *pEdit = child<QLineEdit>(cForm.findDialog(), "lineEdit");
        QCOMPARE(pEdit->text(), QStringLiteral("beta"));
        // The text taken over is selected, so typing replaces it.
        QCOMPARE(pEdit->selectedText(), QStringLiteral("beta"));
    }

    void saveAs()
    {
        tcModalAnswerer cAnswerer;
        tcReportForm cForm;
        cForm.setWindowTitle(QStringLiteral("Viewer"));
        cForm.SetText(QStringLiteral("report line 1\nreport line 2"));
        const QString cPath = mcDir.filePath(QStringLiteral("saved.txt"));
        // The answer must be set before the slot is called, because the dialog opens and closes
        // inside that call.
        cAnswerer.mfFileDialog = [&](QFileDialog *apDialog) {
            QCOMPARE(apDialog->windowTitle(), QStringLiteral("Save Report"));
            // Typed into the dialog's name field, as an operator does.
            QLineEdit *pName = apDialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            QVERIFY(pName);
            pName->setText(cPath);
            // accept() is protected in QFileDialog, so it is called by name through the
            // meta-object.
            QMetaObject::invokeMethod(apDialog, "accept");
        };
        cForm.on_mpSaveTo_clicked();
        QFile cFile(cPath);
        QVERIFY(cFile.open(QIODevice::ReadOnly));
        QCOMPARE(cFile.readAll(), QByteArray("report line 1\nreport line 2"));
        // No box so far means that the single one compared below comes from the failed save.
        QVERIFY(cAnswerer.mcBoxTexts.isEmpty());

        // A folder that cannot be written (here: a file where the folder should be).
        const QString cBad = cPath + QStringLiteral("/inside.txt");
        // saved.txt is a plain file, so nothing can be created beneath it, whatever rights the
        // user has. The box takes its title from the form's window title.
        QVERIFY(!cForm.saveTo(cBad));
        QCOMPARE(cAnswerer.mcBoxTexts, QStringList(QStringLiteral("Error Saving to %1").arg(cBad)));
        QCOMPARE(cAnswerer.mcBoxTitles, QStringList(QStringLiteral("Viewer")));
    }

    void pdfProposal_data()
    {
        // The document's title gives the file name and its "file_path" property the folder.
        // Without a title the name falls back to "report".
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("withFolder");
        QTest::addColumn<QString>("expectedName");
        QTest::newRow("titled, with folder") << "Lens Report" << true << "Lens Report.pdf";
        QTest::newRow("untitled") << "" << false << "report.pdf";
    }
    void pdfProposal()
    {
        QFETCH(QString, title);
        QFETCH(bool, withFolder);
        QFETCH(QString, expectedName);
        tcModalAnswerer cAnswerer;
        QString cProposed;
        cAnswerer.mfFileDialog = [&](QFileDialog *apDialog) {
            QCOMPARE(apDialog->windowTitle(), QStringLiteral("Save Report as PDF"));
            // value(0) gives an empty string if nothing is proposed, so the check after the click
            // fails cleanly. Rejecting the dialog means no PDF is written.
            cProposed = apDialog->selectedFiles().value(0);
            apDialog->reject();
        };
        tcReportForm cForm;
        QTextDocument cDocument;
        cDocument.setPlainText(QStringLiteral("text"));
        cDocument.setMetaInformation(QTextDocument::DocumentTitle, title);
        const QString cFolder = mcDir.filePath(QStringLiteral("pdfs"));
        // mkpath also succeeds when the folder exists, which the second data row relies on.
        QVERIFY(QDir().mkpath(cFolder));
        if (withFolder)
            cDocument.setProperty("file_path", cFolder);
        cForm.SetDocument(&cDocument);
        cForm.ShowSavePdfButton(true);
        child<QPushButton>(&cForm, "mpSavePDF")->click();
        // Without a folder in the document only the name is compared, as this test does not fix
        // the default folder.
        QVERIFY(cProposed.endsWith(QLatin1Char('/') + expectedName));
        if (withFolder)
            QCOMPARE(cProposed, cFolder + QLatin1Char('/') + expectedName);
    }

    void pdfReadsBack()
    {
        tcReportForm cForm;
        cForm.SetText(QStringLiteral("Register dump\nSV1 = 37.00\nALM = 0x0004"));
        const QString cPath = mcDir.filePath(QStringLiteral("viewer.pdf"));
        // Reading the file back proves that it holds extractable text and not just a picture of
        // it.
        QVERIFY(cForm.savePdf(cPath));
        const QString cText = pdfText(cPath);
        QVERIFY2(cText.contains(QStringLiteral("Register dump")), qPrintable(cText));
        QVERIFY2(cText.contains(QStringLiteral("SV1 = 37.00")), qPrintable(cText));
        QVERIFY2(cText.contains(QStringLiteral("ALM = 0x0004")), qPrintable(cText));

        // Needed before the failing call, whose message box would otherwise wait for a click.
        // viewer.pdf is a file, so no path below it can be created.
        tcModalAnswerer cAnswerer;
        QVERIFY(!cForm.savePdf(cPath + QStringLiteral("/not/here.pdf")));
        QCOMPARE(cAnswerer.mcBoxTexts.size(), 1);
    }

private:
    // Shared by all tests of the class and deleted with its contents when the test object goes.
    // Each test therefore uses its own file names, and none may create missing.txt.
    QTemporaryDir mcDir;
};

QTEST_MAIN(tst_tcReportForm)
#include "tst_tcReportForm.moc"
