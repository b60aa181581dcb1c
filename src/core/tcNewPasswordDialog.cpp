/*
 * Asks for a password change and lets the dialog close as accepted only when the entries pass a
 * check. The caller supplies the function that recognises the current password, so the dialog
 * knows nothing of how it is stored. Leaving the verify field runs checkEntries(), which sets the
 * message and the OK button together. After exec() returns Accepted, the caller reads
 * newPassword() while the dialog still exists.
 */
#include "core/tcNewPasswordDialog.h"

#include "ui_tcNewPasswordDialog.h"

tcNewPasswordDialog::tcNewPasswordDialog(tfPasswordCheck afCheck, QWidget *apParent)
    : QDialog(apParent), mpUi(new Ui::tcNewPasswordDialog), mfCheck(std::move(afCheck))
{
    mpUi->setupUi(this);
    mpUi->pushButtonOK->setEnabled(false);
    mpUi->lineEditOldPassword->setPlaceholderText(tr("Enter current password"));
    mpUi->lineEditNewPassword->setPlaceholderText(tr("Enter new password"));
    mpUi->lineEditVerifyPassword->setPlaceholderText(tr("Verify new password"));
    // The new password is never shown, not even while it is typed.
    mpUi->lineEditNewPassword->setEchoMode(QLineEdit::Password);

    connect(mpUi->pushButtonOK, &QPushButton::clicked, this, &tcNewPasswordDialog::accept);
    connect(mpUi->pushButtonCancel, &QPushButton::clicked, this, &tcNewPasswordDialog::reject);
    // OK must never accept entries other than those that were checked.
    for (QLineEdit *pEdit : {mpUi->lineEditOldPassword, mpUi->lineEditNewPassword, mpUi->lineEditVerifyPassword})
        connect(pEdit, &QLineEdit::textEdited, mpUi->pushButtonOK, [this]() { mpUi->pushButtonOK->setEnabled(false); });
}

// Defined here because QScopedPointer needs the complete Ui type to delete it, and the header only
// declares that type.
tcNewPasswordDialog::~tcNewPasswordDialog() = default;

QString tcNewPasswordDialog::newPassword() const
{
    return mpUi->lineEditNewPassword->text();
}

void tcNewPasswordDialog::on_lineEditVerifyPassword_editingFinished()
{
    checkEntries();
}

bool tcNewPasswordDialog::checkEntries()
{
    // The first failed rule sets the message. An unset check function refuses every entry, and an
    // empty message means success.
    QString cMessage;
    if (!mfCheck || !mfCheck(mpUi->lineEditOldPassword->text()))
        cMessage = tr("Invalid password!");
    else if (mpUi->lineEditNewPassword->text().isEmpty())
        cMessage = tr("Empty password not allowed!");
    else if (mpUi->lineEditVerifyPassword->text() != mpUi->lineEditNewPassword->text())
        cMessage = tr("Passwords do not match!");
    mpUi->labelInfo->setText(cMessage);
    mpUi->pushButtonOK->setEnabled(cMessage.isEmpty());
    return cMessage.isEmpty();
}

void tcNewPasswordDialog::accept()
{
    // Entries changed by other means than typing (or an OK reached while disabled) are checked again.
    if (mpUi->pushButtonOK->isEnabled() && checkEntries())
        QDialog::accept();
}
