/*
 * Keeps a push button and a QAction in step both ways: the action's changed signal copies its
 * state to the button, and a click triggers the action.
 */
#include "core/tcActionButton.h"

#include <QAction>
#include <QDebug>

tcActionButton::tcActionButton(QWidget *apParent) : QPushButton(apParent) {}

void tcActionButton::setAction(QAction *apAction)
{
    if (!apAction) {
        qWarning() << "tcActionButton::setAction" << "null action ignored";
        return;
    }
    // Without this, the old action would keep updating the button and still be triggered by its
    // clicks.
    disconnect(mcChangedConnection);
    disconnect(mcClickedConnection);
    mpAction = apAction;
    updateButtonStatusFromAction();
    mcChangedConnection = connect(apAction, &QAction::changed, this, &tcActionButton::updateButtonStatusFromAction);
    mcClickedConnection = connect(this, &QPushButton::clicked, apAction, &QAction::trigger);
}

void tcActionButton::updateButtonStatusFromAction()
{
    if (!mpAction)
        return;
    setText(mpAction->text());
    setStatusTip(mpAction->statusTip());
    setToolTip(mpAction->toolTip());
    setIcon(mpAction->icon());
    setEnabled(mpAction->isEnabled());
    setCheckable(mpAction->isCheckable());
    // Must follow setCheckable(), since a button that is not checkable ignores setChecked().
    setChecked(mpAction->isChecked());
}
