// The highlight filter driven headless: the pointer is moved with QCursor::setPos over real widgets.
#include "core/tcHiliteFilter.h"

#include <QApplication>
#include <QCursor>
#include <QFocusFrame>
#include <QLabel>
#include <QMainWindow>
#include <QMutex>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

namespace {
// Guards gcDebugLines, since Qt calls the message handler on whichever thread logs.
QMutex gcLinesMutex;
QStringList gcDebugLines;
QtMessageHandler gfPrevious = nullptr;

// Keeps debug lines for the tests and passes each message on, so the earlier handler still sees
// them all. The lock ends with the inner block, so that handler runs without it and may log
// without a deadlock.
void captureHandler(QtMsgType aeType, const QMessageLogContext &arContext, const QString &arText)
{
    if (aeType == QtDebugMsg) {
        QMutexLocker cLock(&gcLinesMutex);
        gcDebugLines << arText;
    }
    gfPrevious(aeType, arContext, arText);
}

// Copies and clears under one lock, so a line logged in between cannot get lost. The tests also
// call it just to drop earlier output.
QStringList takeLines()
{
    QMutexLocker cLock(&gcLinesMutex);
    QStringList cLines = gcDebugLines;
    gcDebugLines.clear();
    return cLines;
}

// Looks for a whole line, not a part of one, and leaves the list as it is, so QTRY_VERIFY can ask
// repeatedly.
bool logged(const QString &arLine)
{
    QMutexLocker cLock(&gcLinesMutex);
    return gcDebugLines.contains(arLine);
}
} // namespace

// Tests tcHiliteFilter in three steps: the text that describes a widget, the filter following the
// pointer over a shown window, and direct calls of showHilite(). The captured debug lines are
// shared by the tests, so each one that checks them empties the list first.
class tst_hiliteFilter : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void describe_data();
    void describe();
    void followsThePointer();
    void showHiliteWithoutNames();
    void frameSurvivesOutlinedWidget();

private:
    void pointAt(QWidget *apWidget, const QPoint &arLocal);
};

void tst_hiliteFilter::initTestCase()
{
    gfPrevious = qInstallMessageHandler(captureHandler);
}

void tst_hiliteFilter::cleanupTestCase()
{
    qInstallMessageHandler(gfPrevious);
}

// The text is the class name, a blank and the object name, followed by the title in brackets if it
// is set and differs from the name. An empty name keeps its blank, so "title only" has two in a
// row.
void tst_hiliteFilter::describe_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no names") << "" << "" << "QPushButton ";
    QTest::newRow("object name") << "okButton" << "" << "QPushButton okButton";
    QTest::newRow("title equals name") << "okButton" << "okButton" << "QPushButton okButton";
    QTest::newRow("title differs") << "okButton" << "Confirm" << "QPushButton okButton [Confirm]";
    QTest::newRow("title only") << "" << "Confirm" << "QPushButton  [Confirm]";
}

void tst_hiliteFilter::describe()
{
    QFETCH(QString, name);
    QFETCH(QString, title);
    QFETCH(QString, expected);
    QPushButton cButton;
    cButton.setObjectName(name);
    cButton.setWindowTitle(title);
    QCOMPARE(tcHiliteFilter::describe(&cButton), expected);
}

void tst_hiliteFilter::pointAt(QWidget *apWidget, const QPoint &arLocal)
{
    QCursor::setPos(apWidget->mapToGlobal(arLocal));
    // Any event reaching the application runs the filter.
    QEvent cEvent(QEvent::User);
    // sendEvent delivers at once, so currentWidget() can be checked as soon as pointAt() returns.
    QCoreApplication::sendEvent(apWidget, &cEvent);
}

void tst_hiliteFilter::followsThePointer()
{
    QMainWindow cWindow;
    cWindow.setObjectName("mainWindow");
    auto *pCentral = new QWidget(&cWindow);
    pCentral->setObjectName("central");
    auto *pLayout = new QVBoxLayout(pCentral);
    auto *pFirst = new QPushButton("First", pCentral);
    pFirst->setObjectName("firstButton");
    pFirst->setMinimumSize(200, 80);
    auto *pSecond = new QLabel("Second", pCentral);
    pSecond->setObjectName("secondLabel");
    pSecond->setWindowTitle("Readout");
    pSecond->setMinimumSize(200, 80);
    pLayout->addWidget(pFirst);
    pLayout->addWidget(pSecond);
    cWindow.setCentralWidget(pCentral);
    cWindow.move(50, 50);
    cWindow.show();
    // The pointer can meet the buttons only once the window is on screen.
    QVERIFY(QTest::qWaitForWindowExposed(&cWindow));

    tcHiliteFilter cFilter(qApp);
    cFilter.setMainWindow(&cWindow);
    qApp->installEventFilter(&cFilter);
    takeLines();

    pointAt(pFirst, QPoint(10, 10));
    QCOMPARE(cFilter.currentWidget(), pFirst);
    // The current widget changes at once, but the frame and the log line follow later from the
    // event loop, hence the retrying checks.
    QTRY_COMPARE(cFilter.frame()->widget(), pFirst);
    // The class name appears twice: the line starts with it, and the describe() text brings it
    // again.
    QTRY_VERIFY(logged("QPushButton QPushButton firstButton"));
    takeLines();

    // Within the same widget nothing further is scheduled.
    pointAt(pFirst, QPoint(30, 20));
    pointAt(pFirst, QPoint(40, 25));
    // Gives a wrongly scheduled highlight time to run; without the wait the check below would pass
    // too early.
    QTest::qWait(50);
    QVERIFY(!takeLines().join('\n').contains("firstButton"));

    pointAt(pSecond, QPoint(10, 10));
    QCOMPARE(cFilter.currentWidget(), pSecond);
    QTRY_COMPARE(cFilter.frame()->widget(), pSecond);
    QTRY_VERIFY(logged("QLabel QLabel secondLabel [Readout]"));

    qApp->removeEventFilter(&cFilter);
    pointAt(pFirst, QPoint(10, 10));
    QTest::qWait(20);
    // With the filter removed the pointer moves back to the first button, yet the last widget seen
    // stays recorded.
    QCOMPARE(cFilter.currentWidget(), pSecond);
}

void tst_hiliteFilter::showHiliteWithoutNames()
{
    QWidget cWindow;
    auto *pPlain = new QWidget(&cWindow);
    cWindow.show();
    tcHiliteFilter cFilter;
    takeLines();
    cFilter.showHilite(pPlain);
    const QStringList cLines = takeLines();
    // showHilite() works without the event loop, so the lines are there on return. The whole list
    // is compared: "huh" comes first and no other debug line may appear.
    QCOMPARE(cLines, (QStringList{"huh", "QWidget QWidget "}));
    QCOMPARE(cFilter.frame()->widget(), pPlain);
    QCOMPARE(cFilter.frame()->styleSheet(), QStringLiteral("QFocusFrame {border: 3px solid red;}"));
}

void tst_hiliteFilter::frameSurvivesOutlinedWidget()
{
    // The frame moves into the outlined widget's parent; deleting that parent must not leave the filter with a
    // dangling frame (the sanitizer build catches a double delete here).
    tcHiliteFilter cFilter;
    {
        QWidget cWindow;
        auto *pChild = new QPushButton(&cWindow);
        cWindow.show();
        cFilter.showHilite(pChild);
    }
    QWidget cOther;
    auto *pOtherChild = new QLabel(&cOther);
    cOther.show();
    // The first window and its children are gone by now. The filter must still be able to outline
    // a widget in another window.
    cFilter.showHilite(pOtherChild);
    QVERIFY(cFilter.frame());
    QCOMPARE(cFilter.frame()->widget(), pOtherChild);
}

// Widgets need a full QApplication, unlike the tests that use the guiless main.
QTEST_MAIN(tst_hiliteFilter)
#include "tst_hiliteFilter.moc"
