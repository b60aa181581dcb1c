// Action button: mirrors its action, triggers it, and forgets the old action when rebound.
#include "core/tcActionButton.h"

#include <QAction>
#include <QPixmap>
#include <QtTest>

// The tests bind real QAction objects to a button and look at both sides: what the button shows
// after the action changes, and what the action emits after the button is clicked.
class tst_ActionButton : public QObject
{
    Q_OBJECT
private slots:
    void copiesTheActionsLookAndState();
    void followsLaterChanges();
    void clickTriggersAndTogglesTheAction();
    void reboundButtonDropsTheOldAction();
    void destroyedActionIsHarmless();
};

namespace
{
QIcon redIcon()
{
    QPixmap cPixmap(16, 16);
    cPixmap.fill(Qt::red);
    return QIcon(cPixmap);
}
} // namespace

void tst_ActionButton::copiesTheActionsLookAndState()
{
    // Every property is set before the binding, so setAction itself has to copy them; no later
    // change signal could do it.
    QAction cAction(QStringLiteral("Laser Mode"), nullptr);
    cAction.setStatusTip(QStringLiteral("status tip"));
    cAction.setToolTip(QStringLiteral("tool tip"));
    cAction.setIcon(redIcon());
    cAction.setCheckable(true);
    cAction.setChecked(true);
    cAction.setEnabled(false);

    tcActionButton cButton;
    cButton.setAction(&cAction);
    QCOMPARE(cButton.action(), &cAction);
    QCOMPARE(cButton.text(), QStringLiteral("Laser Mode"));
    QCOMPARE(cButton.statusTip(), QStringLiteral("status tip"));
    QCOMPARE(cButton.toolTip(), QStringLiteral("tool tip"));
    // QIcon has no equality operator. Copies of one icon share their cache key, so equal keys show
    // that it is the same icon.
    QCOMPARE(cButton.icon().cacheKey(), cAction.icon().cacheKey());
    QVERIFY(!cButton.isEnabled());
    QVERIFY(cButton.isCheckable());
    QVERIFY(cButton.isChecked());
}

void tst_ActionButton::followsLaterChanges()
{
    QAction cAction(QStringLiteral("A"), nullptr);
    tcActionButton cButton;
    cButton.setAction(&cAction);
    cAction.setEnabled(false);
    QVERIFY(!cButton.isEnabled());
    cAction.setEnabled(true);
    QVERIFY(cButton.isEnabled());
    // Checkable comes first, since only a checkable action can be checked.
    cAction.setCheckable(true);
    cAction.setChecked(true);
    QVERIFY(cButton.isChecked());
    cAction.setText(QStringLiteral("B"));
    QCOMPARE(cButton.text(), QStringLiteral("B"));
}

void tst_ActionButton::clickTriggersAndTogglesTheAction()
{
    QAction cAction(QStringLiteral("Laser Mode"), nullptr);
    cAction.setCheckable(true);
    tcActionButton cButton;
    cButton.setAction(&cAction);
    cButton.show();
    // The spy watches the action, not the button, so the counts show that a click really went
    // through the action.
    QSignalSpy cTriggered(&cAction, &QAction::triggered);

    QTest::mouseClick(&cButton, Qt::LeftButton);
    // The exact count matters: a click that toggled the action twice would leave it unchecked
    // again.
    QCOMPARE(cTriggered.count(), 1);
    QVERIFY(cAction.isChecked());
    QVERIFY(cButton.isChecked());
    QTest::mouseClick(&cButton, Qt::LeftButton);
    QCOMPARE(cTriggered.count(), 2);
    QVERIFY(!cAction.isChecked());
    QVERIFY(!cButton.isChecked());

    // With the action disabled the click must have no effect, so the count stays at 2.
    cAction.setEnabled(false);
    QTest::mouseClick(&cButton, Qt::LeftButton);
    QCOMPARE(cTriggered.count(), 2);
}

void tst_ActionButton::reboundButtonDropsTheOldAction()
{
    QAction cFirst(QStringLiteral("first"), nullptr);
    QAction cSecond(QStringLiteral("second"), nullptr);
    tcActionButton cButton;
    cButton.setAction(&cFirst);
    cButton.setAction(&cSecond);
    cButton.show();
    QSignalSpy cFirstTriggered(&cFirst, &QAction::triggered);
    QSignalSpy cSecondTriggered(&cSecond, &QAction::triggered);

    // These changes come after the rebinding. If the first action were still connected, the button
    // would show "first changed" and be disabled.
    cFirst.setText(QStringLiteral("first changed"));
    cFirst.setEnabled(false);
    QCOMPARE(cButton.text(), QStringLiteral("second"));
    QVERIFY(cButton.isEnabled());
    QTest::mouseClick(&cButton, Qt::LeftButton);
    QCOMPARE(cFirstTriggered.count(), 0);
    QCOMPARE(cSecondTriggered.count(), 1);

    // Binding the same action again connects it once, not twice.
    cButton.setAction(&cSecond);
    // The count goes from 1 to 2; a second connection to the same action would make it 3.
    QTest::mouseClick(&cButton, Qt::LeftButton);
    QCOMPARE(cSecondTriggered.count(), 2);
}

void tst_ActionButton::destroyedActionIsHarmless()
{
    tcActionButton cButton;
    {
        // The inner block ends the action's life while the button is still bound to it.
        QAction cGone(QStringLiteral("gone"), nullptr);
        cButton.setAction(&cGone);
    }
    QCOMPARE(cButton.action(), nullptr);
    // Runs with no action bound, so the update has to cope with a null action.
    cButton.updateButtonStatusFromAction();
    QAction cNext(QStringLiteral("next"), nullptr);
    cButton.setAction(&cNext);
    QCOMPARE(cButton.text(), QStringLiteral("next"));
}

// Widgets and pixmaps need a GUI application object, so the guiless main used for non-GUI tests
// would not do.
QTEST_MAIN(tst_ActionButton)
#include "tst_actionButton.moc"
