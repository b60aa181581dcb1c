/*
 * Shows text or a document in one text edit and lets the user save, print, search or clear it. The
 * two save buttons only ask for a path; saveTo() and savePdf() do the writing and also work
 * without a dialog. Both write through QSaveFile, so a failed save leaves an earlier file as it
 * was, and both report failures through showSaveError(). They save what the edit holds at that
 * moment, not the text first set.
 */
#include "core/tcReportForm.h"
#include "core/tnMessageBoxes.h"

#include "core/tcFindDialog.h"
#include "ui_tcReportForm.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTextDocument>
#include <QTextEdit>

tcReportForm::tcReportForm(QWidget *apParent) : QDialog(apParent), mpUi(new Ui::tcReportFormClass)
{
    mpUi->setupUi(this);
    mcFileName = QStringLiteral("%1/report.txt")
                     .arg(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    mpFindDialog = new tcFindDialog(this);
    // Both buttons stay hidden until ShowSavePdfButton() or ShowSendButton() turns them on.
    mpUi->mpSavePDF->hide();
    mpUi->mpSendTo->hide();

    // The handlers are not declared as slots, so the name-based connection in setupUi() passes
    // them over. Declared as slots, they would be connected twice and run twice per click.
    connect(mpUi->mpSaveTo, &QPushButton::clicked, this, &tcReportForm::on_mpSaveTo_clicked);
    connect(mpUi->mpSavePDF, &QPushButton::clicked, this, &tcReportForm::on_mpSavePDF_clicked);
    connect(mpUi->mpPrint, &QPushButton::clicked, this, &tcReportForm::on_mpPrint_clicked);
    connect(mpUi->mpSendTo, &QPushButton::clicked, this,
            [this]() { emit sendToClicked(mpUi->mpTextEdit->toPlainText()); });
    connect(mpUi->mpFind, &QPushButton::clicked, this, &tcReportForm::on_mpFind_clicked);
    connect(mpUi->mpClear, &QPushButton::clicked, this, &tcReportForm::on_mpClear_clicked);
    connect(mpUi->mpDismiss, &QPushButton::clicked, this, &tcReportForm::on_mpDismiss_clicked);
}

// Defined here because the unique_ptr needs the complete Ui class to delete it, and the header
// only declares that class.
tcReportForm::~tcReportForm() = default;

QTextEdit *tcReportForm::textEdit() const
{
    return mpUi->mpTextEdit;
}

tcReportForm *tcReportForm::showFile(const QString &arPath, bool abShowSendButton)
{
    QFile cFile(arPath);
    if (!cFile.open(QIODevice::ReadOnly | QIODevice::Text))
        return nullptr;
    const QString cText = QString::fromUtf8(cFile.readAll());
    // Made only after the file was read, so a failure leaves no window behind. No parent owns the
    // form, and the returned pointer is dangling once the window has closed and been deleted.
    tcReportForm *pForm = new tcReportForm(nullptr);
    pForm->setAttribute(Qt::WA_DeleteOnClose);
    pForm->setWindowTitle(QDir::toNativeSeparators(arPath));
    pForm->SetText(cText);
    pForm->ShowSendButton(abShowSendButton);
    pForm->show();
    pForm->raise();
    return pForm;
}

void tcReportForm::setFileName(const QString &arPath)
{
    mcFileName = arPath;
}

void tcReportForm::SetText(const QString &arText)
{
    mpUi->mpTextEdit->setPlainText(arText);
}

void tcReportForm::AddText(const QString &arText)
{
    // Starts a new paragraph; unlike setPlainText(), append() treats text that looks like markup
    // as rich text.
    mpUi->mpTextEdit->append(arText);
}

void tcReportForm::SetDocument(QTextDocument *apDocument)
{
    if (!apDocument)
        return;
    // The edit does not take ownership: the document's own parent or creator must keep it alive
    // while it is shown.
    mpUi->mpTextEdit->setDocument(apDocument);
    setWindowTitle(apDocument->metaInformation(QTextDocument::DocumentTitle));
}

void tcReportForm::SetTitle(const QString &arTitle)
{
    setWindowTitle(arTitle);
}

void tcReportForm::ShowSendButton(bool abShow)
{
    mpUi->mpSendTo->setVisible(abShow);
}

void tcReportForm::ShowSavePdfButton(bool abShow)
{
    mpUi->mpSavePDF->setVisible(abShow);
}

void tcReportForm::showSaveError(const QString &arPath, const QString &arError)
{
    qWarning() << "tcReportForm::saveAs"
               << ":" << arPath << arError;
    // The box names only the path; the reason goes to the log.
    QMessageBox cBox(QMessageBox::Warning, windowTitle(), tr("Error Saving to %1").arg(arPath), QMessageBox::Ok, this);
    tnSystem::presentMessageBox(cBox);
}

void tcReportForm::on_mpSaveTo_clicked()
{
    const QString cPath = QFileDialog::getSaveFileName(this, tr("Save Report"), mcFileName, tr("Text files (*.txt)"));
    if (!cPath.isEmpty())
        saveTo(cPath);
}

bool tcReportForm::saveTo(const QString &arPath)
{
    QSaveFile cFile(arPath);
    bool bOk = cFile.open(QIODevice::WriteOnly | QIODevice::Text);
    if (bOk) {
        const QByteArray cBytes = mpUi->mpTextEdit->toPlainText().toUtf8();
        bOk = cFile.write(cBytes) == cBytes.size();
        // commit() stands first so that it runs even after a failed write; it then returns false
        // and drops the temporary file.
        bOk = cFile.commit() && bOk;
    }
    if (!bOk)
        showSaveError(arPath, cFile.errorString());
    return bOk;
}

void tcReportForm::on_mpSavePDF_clicked()
{
    const QTextDocument *pDocument = mpUi->mpTextEdit->document();
    QString cName = pDocument->metaInformation(QTextDocument::DocumentTitle);
    if (cName.isEmpty())
        cName = QStringLiteral("report");
    cName += QStringLiteral(".pdf");
    // With the title "Run 7" and the property "C:/data" the dialog proposes "C:/data/Run 7.pdf";
    // with neither it proposes "report.pdf".
    const QString cFolder = pDocument->property("file_path").toString();
    if (!cFolder.isEmpty())
        cName = cFolder + QLatin1Char('/') + cName;
    const QString cPath = QFileDialog::getSaveFileName(this, tr("Save Report as PDF"), cName, tr("PDF files (*.pdf)"));
    if (!cPath.isEmpty())
        savePdf(cPath);
}

bool tcReportForm::savePdf(const QString &arPath)
{
    QSaveFile cFile(arPath);
    bool bOk = cFile.open(QIODevice::WriteOnly);
    if (bOk) {
        {
            // The writer finishes the document when printing ends; it must be gone before the commit.
            QPdfWriter cWriter(&cFile);
            cWriter.setTitle(mpUi->mpTextEdit->document()->metaInformation(QTextDocument::DocumentTitle));
            cWriter.setCreator(QCoreApplication::applicationName());
            mpUi->mpTextEdit->print(&cWriter);
        }
        // print() returns no result, so a failed write is picked up from the device's error state.
        bOk = cFile.error() == QFileDevice::NoError;
        bOk = cFile.commit() && bOk;
    }
    if (!bOk)
        showSaveError(arPath, cFile.errorString());
    return bOk;
}

void tcReportForm::on_mpPrint_clicked()
{
    QPrinter cPrinter(QPrinter::ScreenResolution);
    QPrintDialog cDialog(&cPrinter, this);
    if (cDialog.exec() == QDialog::Accepted)
        mpUi->mpTextEdit->print(&cPrinter);
}

void tcReportForm::on_mpFind_clicked()
{
    mpFindDialog->showFor(mpUi->mpTextEdit, mpUi->mpTextEdit->textCursor().selectedText());
}

void tcReportForm::on_mpClear_clicked()
{
    mpUi->mpTextEdit->clear();
}

void tcReportForm::on_mpDismiss_clicked()
{
    // close() honours WA_DeleteOnClose, so a viewer from showFile() is freed; a form without that
    // attribute is only hidden.
    close();
}
