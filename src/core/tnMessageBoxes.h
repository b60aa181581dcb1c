#pragma once

#include <QMessageBox>
#include <QString>
#include <functional>
#include <memory>

// Every message the system puts before the operator: each helper logs its text first, then runs a
// modal box titled with the application display name over the active window. GUI thread only.
// Without a QApplication (command-line tools) the text is only logged and the "closed without a
// choice" result is returned.
namespace tnSystem
{
// Logged as a warning and written to the audit log (event 24) before the box shows. Stays on top.
QMessageBox::StandardButton criticalDialog(const QString &arText);
// Logged as a warning. Stays on top.
QMessageBox::StandardButton warningDialog(const QString &arText);
// Logged as debug. An ordinary dialog.
QMessageBox::StandardButton infoDialog(const QString &arText);
// True only when Ok was clicked; closing the box counts as Cancel.
bool okCancelDialog(const QString &arText);
// The clicked button; Cancel when the box is closed.
QMessageBox::StandardButton yesNoCancelDialog(const QString &arText,
                                              QMessageBox::StandardButton aeDefault = QMessageBox::Yes);
// The clicked button; the default (Yes or No, anything else counts as No) when the box is closed.
QMessageBox::StandardButton yesNoDialog(const QString &arText, QMessageBox::StandardButton aeDefault = QMessageBox::Yes);

// How a box is put before the operator. Without one installed a box runs its own modal loop; a program that
// drives the application without a person (the tests) installs one that inspects and answers each box.
class tcMessageBoxPresenter
{
public:
    virtual ~tcMessageBoxPresenter() = default;
    // Shows the box and returns once it has been answered or closed.
    virtual void present(QMessageBox &arBox) = 0;
};
// Shows a box the caller built (extra buttons and roles) through the presenter, and logs its text.
void presentMessageBox(QMessageBox &arBox);
// GUI thread only; null restores the modal default.
void setMessageBoxPresenter(std::shared_ptr<tcMessageBoxPresenter> apPresenter);
} // namespace tnSystem
