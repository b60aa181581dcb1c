// Spin-box delegate: limits 0..100 and typed values committed when the cell is left.
#include "core/tcSpinBoxDelegate.h"

#include <QApplication>
#include <QLineEdit>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTableView>
#include <QtTest>

// The editors are opened through a real view, so their creation, placing and commit run the way
// they do in a table. Each data row gets a fresh view and model.
class tst_SpinBoxDelegate : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void editorIsLimited_data();
    void editorIsLimited();
    void typedValueIsStoredWhenTheCellIsLeft_data();
    void typedValueIsStoredWhenTheCellIsLeft();

private:
    QSpinBox *openEditor(int anRow);

    QStandardItemModel *mpModel = nullptr;
    QTableView *mpView = nullptr;
};

void tst_SpinBoxDelegate::init()
{
    mpModel = new QStandardItemModel(3, 2);
    mpView = new QTableView;
    mpView->setModel(mpModel);
    // The view does not take over the delegate, so it is made a child of the view and goes with
    // it. Column 0 keeps the default delegate.
    mpView->setItemDelegateForColumn(1, new tcSpinBoxDelegate(mpView));
    mpView->show();
    QApplication::setActiveWindow(mpView);
    // Keyboard focus needs an active window, and the commit under test happens when the editor
    // loses that focus.
    QVERIFY(QTest::qWaitForWindowActive(mpView));
}

void tst_SpinBoxDelegate::cleanup()
{
    // The view goes first, so that it never refers to a deleted model.
    delete mpView;
    delete mpModel;
}

QSpinBox *tst_SpinBoxDelegate::openEditor(int anRow)
{
    const QModelIndex cIndex = mpModel->index(anRow, 1);
    mpView->setCurrentIndex(cIndex);
    mpView->edit(cIndex);
    // Editors are children of the viewport. The result is null if none opened, which callers
    // check, and it is unambiguous because each row opens just one.
    return mpView->viewport()->findChild<QSpinBox *>();
}

void tst_SpinBoxDelegate::editorIsLimited_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("shown");
    QTest::newRow("inside") << 3 << 3;
    // The spin box limits the model's 250 to its maximum of 100, and the -4 below to 0.
    QTest::newRow("above") << 250 << 100;
    QTest::newRow("below") << -4 << 0;
}

void tst_SpinBoxDelegate::editorIsLimited()
{
    QFETCH(int, stored);
    QFETCH(int, shown);
    mpModel->setData(mpModel->index(0, 1), stored, Qt::EditRole);
    QSpinBox *pEditor = openEditor(0);
    QVERIFY(pEditor);
    QCOMPARE(pEditor->minimum(), 0);
    QCOMPARE(pEditor->maximum(), 100);
    QVERIFY(!pEditor->hasFrame());
    QCOMPARE(pEditor->value(), shown);
    QCOMPARE(pEditor->geometry(), mpView->visualRect(mpModel->index(0, 1)));
}

void tst_SpinBoxDelegate::typedValueIsStoredWhenTheCellIsLeft_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("stored");
    QTest::newRow("in range") << "42" << 42;
    QTest::newRow("beyond the maximum") << "250" << 25; // the last digit is refused
}

void tst_SpinBoxDelegate::typedValueIsStoredWhenTheCellIsLeft()
{
    QFETCH(QString, typed);
    QFETCH(int, stored);
    mpModel->setData(mpModel->index(1, 1), 7, Qt::EditRole);
    QSpinBox *pEditor = openEditor(1);
    QVERIFY(pEditor);
    QTRY_VERIFY(pEditor->hasFocus());
    // The typed digits must replace the 7 already shown, not be inserted beside it.
    pEditor->selectAll();
    QTest::keyClicks(pEditor, typed);
    // Leave the cell by clicking another one: no Return.
    const QModelIndex cOther = mpModel->index(2, 0);
    QTest::mouseClick(mpView->viewport(), Qt::LeftButton, {}, mpView->visualRect(cOther).center());
    QTRY_COMPARE(mpModel->data(mpModel->index(1, 1), Qt::EditRole).toInt(), stored);
    // The model must receive a number, not the typed text.
    QCOMPARE(mpModel->data(mpModel->index(1, 1), Qt::EditRole).type(), QVariant::Int);
}

QTEST_MAIN(tst_SpinBoxDelegate)
#include "tst_spinBoxDelegate.moc"
