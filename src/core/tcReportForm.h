#pragma once

#include <QDialog>
#include <QString>
#include <memory>

class QTextDocument;
class QTextEdit;
class tcFindDialog;
namespace Ui
{
class tcReportFormClass;
}

// The general read-only text window: shows plain text or a rich-text document, saves it as text
// or PDF, prints, searches and clears it.
class tcReportForm : public QDialog
{
    Q_OBJECT
public:
    explicit tcReportForm(QWidget *apParent = nullptr);
    ~tcReportForm() override;

    // A parentless viewer on the file that deletes itself when closed; null (and no window) when
    // the file cannot be read.
    static tcReportForm *showFile(const QString &arPath, bool abShowSendButton = false);

    void setFileName(const QString &arPath);
    QString fileName() const { return mcFileName; }
    QTextEdit *textEdit() const;
    tcFindDialog *findDialog() const { return mpFindDialog; }

    // Writes the plain text over the file; a failure is logged and shown in a warning box.
    bool saveTo(const QString &arPath);
    // Writes the view as a PDF document; a failure is logged and shown in a warning box.
    bool savePdf(const QString &arPath);

    // Button handlers; connected in the constructor.
    void on_mpSaveTo_clicked();
    void on_mpSavePDF_clicked();
    void on_mpPrint_clicked();
    void on_mpFind_clicked();
    void on_mpClear_clicked();
    void on_mpDismiss_clicked();

public slots:
    void SetText(const QString &arText);
    void AddText(const QString &arText);
    void SetDocument(QTextDocument *apDocument);
    void SetTitle(const QString &arTitle);
    void ShowSendButton(bool abShow);
    void ShowSavePdfButton(bool abShow);

signals:
    void sendToClicked(const QString &arText);

private:
    void showSaveError(const QString &arPath, const QString &arError);

    std::unique_ptr<Ui::tcReportFormClass> mpUi;
    QString mcFileName;
    tcFindDialog *mpFindDialog = nullptr; // child
};
