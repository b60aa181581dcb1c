#pragma once

#include <QMetaObject>
#include <QPointer>
#include <QPushButton>

#include <QAction>

// A push button that mirrors a QAction (text, tips, icon, enabled, checkable, checked) and
// triggers it when clicked. The action is not owned.
class tcActionButton : public QPushButton
{
    Q_OBJECT
public:
    explicit tcActionButton(QWidget *apParent = nullptr);

    // Binds the button to apAction (not null), releasing the previously bound action.
    void setAction(QAction *apAction);
    QAction *action() const { return mpAction; }

public slots:
    void updateButtonStatusFromAction();

private:
    QPointer<QAction> mpAction;
    QMetaObject::Connection mcChangedConnection;
    QMetaObject::Connection mcClickedConnection;
};
