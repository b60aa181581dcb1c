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
QMutex gcLinesMutex;
QStringList gcDebugLines;
QtMessageHandler gfPrevious = nullptr;

void captureHandler(QtMsgType aeType, const QMessageLogContext &arContext, const QString &arText)
{
    if (aeType == QtDebugMsg) {
        QMutexLocker lcLock(&gcLinesMutex);
        gcDebugLines << arText;
    }
    gfPrevious(aeType, arContext, arText);
}

QStringList takeLines()
{
    QMutexLocker lcLock(&gcLinesMutex);
    QStringList lcLines = gcDebugLines;
    gcDebugLines.clear();
    return lcLines;
}

bool logged(const QString &arLine)
{
    QMutexLocker lcLock(&gcLinesMutex);
    return gcDebugLines.contains(arLine);
}
} // namespace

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
    QPushButton lcButton;
    lcButton.setObjectName(name);
    lcButton.setWindowTitle(title);
    QCOMPARE(tcHiliteFilter::describe(&lcButton), expected);
}

void tst_hiliteFilter::pointAt(QWidget *apWidget, const QPoint &arLocal)
{
    QCursor::setPos(apWidget->mapToGlobal(arLocal));
    // Any event reaching the application runs the filter.
    QEvent lcEvent(QEvent::User);
    QCoreApplication::sendEvent(apWidget, &lcEvent);
}

void tst_hiliteFilter::followsThePointer()
{
    QMainWindow lcWindow;
    lcWindow.setObjectName("mainWindow");
    auto *lpCentral = new QWidget(&lcWindow);
    lpCentral->setObjectName("central");
    auto *lpLayout = new QVBoxLayout(lpCentral);
    auto *lpFirst = new QPushButton("First", lpCentral);
    lpFirst->setObjectName("firstButton");
    lpFirst->setMinimumSize(200, 80);
    auto *lpSecond = new QLabel("Second", lpCentral);
    lpSecond->setObjectName("secondLabel");
    lpSecond->setWindowTitle("Readout");
    lpSecond->setMinimumSize(200, 80);
    lpLayout->addWidget(lpFirst);
    lpLayout->addWidget(lpSecond);
    lcWindow.setCentralWidget(lpCentral);
    lcWindow.move(50, 50);
    lcWindow.show();
    QVERIFY(QTest::qWaitForWindowExposed(&lcWindow));

    tcHiliteFilter lcFilter(qApp);
    lcFilter.setMainWindow(&lcWindow);
    qApp->installEventFilter(&lcFilter);
    takeLines();

    pointAt(lpFirst, QPoint(10, 10));
    QCOMPARE(lcFilter.currentWidget(), lpFirst);
    QTRY_COMPARE(lcFilter.frame()->widget(), lpFirst);
    QTRY_VERIFY(logged("QPushButton QPushButton firstButton"));
    takeLines();

    // Within the same widget nothing further is scheduled.
    pointAt(lpFirst, QPoint(30, 20));
    pointAt(lpFirst, QPoint(40, 25));
    QTest::qWait(50);
    QVERIFY(!takeLines().join('\n').contains("firstButton"));

    pointAt(lpSecond, QPoint(10, 10));
    QCOMPARE(lcFilter.currentWidget(), lpSecond);
    QTRY_COMPARE(lcFilter.frame()->widget(), lpSecond);
    QTRY_VERIFY(logged("QLabel QLabel secondLabel [Readout]"));

    qApp->removeEventFilter(&lcFilter);
    pointAt(lpFirst, QPoint(10, 10));
    QTest::qWait(20);
    QCOMPARE(lcFilter.currentWidget(), lpSecond);
}

void tst_hiliteFilter::showHiliteWithoutNames()
{
    QWidget lcWindow;
    auto *lpPlain = new QWidget(&lcWindow);
    lcWindow.show();
    tcHiliteFilter lcFilter;
    takeLines();
    lcFilter.showHilite(lpPlain);
    const QStringList lcLines = takeLines();
    QCOMPARE(lcLines, (QStringList{"huh", "QWidget QWidget "}));
    QCOMPARE(lcFilter.frame()->widget(), lpPlain);
    QCOMPARE(lcFilter.frame()->styleSheet(), QStringLiteral("QFocusFrame {border: 3px solid red;}"));
}

void tst_hiliteFilter::frameSurvivesOutlinedWidget()
{
    // The frame moves into the outlined widget's parent; deleting that parent must not leave the filter with a
    // dangling frame (the sanitizer build catches a double delete here).
    tcHiliteFilter lcFilter;
    {
        QWidget lcWindow;
        auto *lpChild = new QPushButton(&lcWindow);
        lcWindow.show();
        lcFilter.showHilite(lpChild);
    }
    QWidget lcOther;
    auto *lpOtherChild = new QLabel(&lcOther);
    lcOther.show();
    lcFilter.showHilite(lpOtherChild);
    QVERIFY(lcFilter.frame());
    QCOMPARE(lcFilter.frame()->widget(), lpOtherChild);
}

QTEST_MAIN(tst_hiliteFilter)
#include "tst_hiliteFilter.moc"
