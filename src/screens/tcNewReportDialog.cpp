/*
 * Collects a report name, a comment and a folder, and closes with OK only when the name is usable
 * and new in that folder. The name is judged twice: showNameProblem reports on each change under
 * the field, and accept repeats the check before it asks the validator about existing reports.
 * chooseFolder runs its own loop over the folder chooser and records in mbResume whether the
 * operator wants to resume a work request found there. The validator has to be given the folder
 * again whenever the field changes.
 */
#include "screens/tcNewReportDialog.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QVBoxLayout>

#include "core/tnMessageBoxes.h"
#include "reports/tcFilenameValidator.h"

tcNewReportDialog::tcNewReportDialog(const QString &arName, const QString &arFolder, QWidget *apParent)
    : QDialog(apParent)
{
    setObjectName(QStringLiteral("tcNewRerportDialog"));
    setWindowTitle(tr("New Report"));
    auto *pOuter = new QVBoxLayout(this);
    auto *pForm = new QFormLayout;
    pForm->setObjectName(QStringLiteral("formLayout"));
    auto fLabel = [this](const char *apName, const QString &arText) {
        auto *pLabel = new QLabel(arText, this);
        pLabel->setObjectName(QLatin1String(apName));
        return pLabel;
    };
    mpName = new QLineEdit(arName, this);
    mpName->setObjectName(QStringLiteral("lineEditName"));
    pForm->addRow(fLabel("labelName", tr("Report Name")), mpName);
    mpNameProblem = new QLabel(this);
    mpNameProblem->setObjectName(QStringLiteral("labelNameProblem"));
    mpNameProblem->setWordWrap(true);
    mpNameProblem->setStyleSheet(QStringLiteral("color: #c00000;"));
    mpNameProblem->hide();
    pForm->addRow(QString(), mpNameProblem);
    mpComments = new QLineEdit(this);
    mpComments->setObjectName(QStringLiteral("lineEditComments"));
    mpComments->setClearButtonEnabled(true);
    pForm->addRow(fLabel("labelComments", tr("Comments")), mpComments);
    mpFolder = new QLineEdit(arFolder, this);
    mpFolder->setObjectName(QStringLiteral("lineEditFolder"));
    mpFolder->setReadOnly(true);
    QAction *pBrowse = mpFolder->addAction(style()->standardIcon(QStyle::SP_DirOpenIcon), QLineEdit::TrailingPosition);
    pBrowse->setObjectName(QStringLiteral("actionFolder"));
    connect(pBrowse, &QAction::triggered, this, &tcNewReportDialog::chooseFolder);
    pForm->addRow(fLabel("labelFolder", tr("Report Folder")), mpFolder);
    pOuter->addLayout(pForm);

    mpValidator = new tcFilenameValidator(this);
    mpName->setToolTip(tr("Report name: The following characters are not allowed: %1").arg(tcFilenameValidator::invalidChars()));
    mpValidator->setDirectory(arFolder);
    mpName->setValidator(mpValidator);
    connect(mpName, &QLineEdit::textChanged, this, &tcNewReportDialog::showNameProblem);
    // The initial name was set before textChanged was connected, so it has to be checked by hand
    // once.
    showNameProblem();

    auto *pButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    pButtons->setObjectName(QStringLiteral("buttonBox"));
    connect(pButtons, &QDialogButtonBox::accepted, this, &tcNewReportDialog::accept);
    connect(pButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    pOuter->addWidget(pButtons);

    // The default chooser returns an empty string when cancelled, which chooseFolder relies on to
    // end its loop.
    mfChooseFolder = [this](const QString &arStart) {
        return QFileDialog::getExistingDirectory(this, tr("Select %1 Directory").arg(tr("Report")), arStart,
                                                 QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    };
}

tcNewReportDialog::~tcNewReportDialog() = default;

QString tcNewReportDialog::name() const
{
    return mpName->text();
}

QString tcNewReportDialog::folder() const
{
    return mpFolder->text();
}

QString tcNewReportDialog::comments() const
{
    return mpComments->text();
}

// Each refusal returns before QDialog::accept, which keeps the dialog open. The cheap checks for
// empty fields come first, so the later ones can count on a name and a folder.
void tcNewReportDialog::accept()
{
    if (mpName->text().isEmpty()) {
        tnSystem::warningDialog(tr("Please enter a name for the %1.").arg(tr("Report")));
        return;
    }
    if (mpFolder->text().isEmpty()) {
        tnSystem::warningDialog(tr("Please select a valid folder."));
        return;
    }
    // Refused here, with every input kept: the report would otherwise fail only when its files are made.
    const QString cProblem = tcFilenameValidator::problem(mpName->text());
    if (!cProblem.isEmpty()) {
        // When the name holds refused characters, the list of them is put before the problem;
        // otherwise, as for a name that is too long, the problem stands alone. The texts are
        // escaped because the message is rich text and a typed "<" would be read as markup.
        tnSystem::warningDialog(tcFilenameValidator::refusedIn(mpName->text()).isEmpty()
                                    ? cProblem.toHtmlEscaped()
                                    : tr("Report name: The following characters are not allowed: %1<br>%2")
                                          .arg(tcFilenameValidator::invalidChars().toHtmlEscaped(), cProblem.toHtmlEscaped()));
        return;
    }
    mpValidator->setDirectory(mpFolder->text());
    if (mpValidator->isNewReportName(mpName->text())) {
        QDialog::accept();
        return;
    }
    tnSystem::warningDialog(tr("Report %1 exists already.").arg(mpName->text().toHtmlEscaped()));
}

void tcNewReportDialog::showNameProblem()
{
    const QString cProblem = tcFilenameValidator::problem(mpName->text());
    mpNameProblem->setText(cProblem);
    mpNameProblem->setVisible(!cProblem.isEmpty());
}

void tcNewReportDialog::chooseFolder()
{
    // An earlier answer must not survive a new choice of folder, so each call starts without a
    // resume request.
    mbResume = false;
    QString cCandidate;
    for (;;) {
        const QString cChosen = mfChooseFolder(mpFolder->text());
        // A cancelled chooser stands for the folder already in the field, which is still checked
        // for an existing work request.
        cCandidate = cChosen.isEmpty() ? mpFolder->text() : cChosen;
        // Folder "D:/Data" and name "Lot7" give "D:/Data/Lot7.qel4". With an empty name there is
        // no file to look for, so the folder is taken as it is.
        if (mpName->text().isEmpty() ||
            !QFileInfo::exists(QStringLiteral("%1/%2.%3").arg(cCandidate, mpName->text(), QStringLiteral("qel4"))))
            break;
        // Answering No opens the chooser again, starting from the folder in the field rather than
        // the one just declined, since the field is written after the loop.
        if (tnSystem::yesNoDialog(tr("Work Request \"%1\" already exists.\n Do you wish to Resume?")
                                      .arg(mpName->text().toHtmlEscaped())) == QMessageBox::Yes) {
            mbResume = true;
            break;
        }
        if (cChosen.isEmpty())
            break; // the chooser was cancelled: asking again would never end
    }
    // The chosen folder holds the journal to be created.
    mpFolder->setText(cCandidate);
    mpValidator->setDirectory(cCandidate);
}

// A disabled field cannot take the focus, so the cursor goes to the comments when the name is
// fixed.
void tcNewReportDialog::showEvent(QShowEvent *apEvent)
{
    QDialog::showEvent(apEvent);
    if (mpName->isEnabled())
        mpName->setFocus();
    else
        mpComments->setFocus();
}
