#pragma once

#include <QDialog>
#include <QScopedPointer>
#include <functional>

namespace Ui
{
class tcNewPasswordDialog;
}

// Asks for the current password, a new one and the new one again. OK is enabled only after the
// check of the entries (run when editing of the verify entry finishes) has passed; any later edit
// disables it again until the next check.
class tcNewPasswordDialog : public QDialog
{
    Q_OBJECT
public:
    // Answers whether a text is the current password.
    typedef std::function<bool(const QString &)> tfPasswordCheck;

    explicit tcNewPasswordDialog(tfPasswordCheck afCheck, QWidget *apParent = nullptr);
    ~tcNewPasswordDialog() override;

    QString newPassword() const;

public slots:
    void accept() override;

private slots:
    // Connected by object name.
    void on_lineEditVerifyPassword_editingFinished();

private:
    bool checkEntries();

    QScopedPointer<Ui::tcNewPasswordDialog> mpUi;
    tfPasswordCheck mfCheck;
};
