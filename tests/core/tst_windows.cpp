// Where a window opens beside the window it was opened from, and how an operator's name is cut for a title.
#include "core/tnWindows.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QtTest>

class tst_windows : public QObject
{
    Q_OBJECT
private slots:
    void besideTheParent_data();
    void besideTheParent();
    void elidedName_data();
    void elidedName();
};

void tst_windows::besideTheParent_data()
{
    // The parent's place and size as fractions of the available area; where the window is expected.
    QTest::addColumn<QRectF>("parent");
    QTest::addColumn<QString>("side");
    QTest::newRow("room on the right") << QRectF(0.0, 0.1, 0.4, 0.5) << "right";
    QTest::newRow("room on the left only") << QRectF(0.6, 0.1, 0.4, 0.5) << "left";
    QTest::newRow("no room beside") << QRectF(0.0, 0.0, 1.0, 0.9) << "over";
}

void tst_windows::besideTheParent()
{
    QFETCH(QRectF, parent);
    QFETCH(QString, side);
    const QRect cArea = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget cParent;
    cParent.setGeometry(QRect(cArea.left() + int(parent.x() * cArea.width()), cArea.top() + int(parent.y() * cArea.height()),
                              int(parent.width() * cArea.width()), int(parent.height() * cArea.height())));
    cParent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&cParent));
    QLabel cWindow(QStringLiteral("A window of its own size"));
    cWindow.setMinimumSize(cArea.width() / 4, cArea.height() / 4);
    tnWindows::showBeside(&cWindow, &cParent);
    QVERIFY(QTest::qWaitForWindowExposed(&cWindow));
    QCOMPARE(cWindow.size(), cWindow.sizeHint());
    const QRect cPlaced = cWindow.frameGeometry(), cBeside = cParent.frameGeometry();
    QVERIFY(cArea.contains(cPlaced));
    if (side == "right") {
        QCOMPARE(cPlaced.left(), cBeside.right() + 1);
        QCOMPARE(cPlaced.top(), cBeside.top());
    } else if (side == "left") {
        QCOMPARE(cPlaced.right(), cBeside.left() - 1);
        QCOMPARE(cPlaced.top(), cBeside.top());
    } else {
        // Over the parent's right side, below its title and menu: never in the top-left corner.
        QVERIFY(cPlaced.top() > cBeside.top());
        QCOMPARE(cPlaced.right(), cArea.right());
    }
    // Shown again, it stays where the operator left it.
    cWindow.hide();
    cWindow.move(cArea.topLeft() + QPoint(5, 5));
    tnWindows::showBeside(&cWindow, &cParent);
    QCOMPARE(cWindow.pos(), cArea.topLeft() + QPoint(5, 5));
}

void tst_windows::elidedName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");
    QTest::newRow("short") << "G1" << "G1";
    QTest::newRow("at the limit") << QString(40, 'x') << QString(40, 'x');
    QTest::newRow("long") << QString(20, 'a') + QString(260, 'b') + QString(20, 'c')
                          << QString(19, 'a') + QChar(0x2026) + QString(20, 'c');
}

void tst_windows::elidedName()
{
    QFETCH(QString, name);
    QFETCH(QString, shown);
    QCOMPARE(tnWindows::elidedName(name), shown);
    QVERIFY(tnWindows::elidedName(name).size() <= 40);
}

QTEST_MAIN(tst_windows)
#include "tst_windows.moc"
