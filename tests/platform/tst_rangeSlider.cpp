// Two-handle range slider: values stay ordered and in range, handles follow the mouse.
#include "platform/widgets/tcRangeSlider.h"

#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QtTest>

// Both tests work on vertical sliders with the range 0 to 255. values() runs once per data row and
// compares getters and signal; the drag test sends mouse events straight to a slider that is not
// shown.
class tst_rangeSlider : public QObject
{
    Q_OBJECT
private slots:
    void values_data();
    void values();
    void dragMovesTheNearerHandle();
};

namespace
{
// Sends one move with the left button held; sendEvent handles it before returning. A move changes
// no button, so the button argument is NoButton and the held button goes into the button mask.
void drag(QWidget *apWidget, const QPoint &arTo)
{
    QMouseEvent cEvent(QEvent::MouseMove, arTo, apWidget->mapToGlobal(arTo), Qt::NoButton, Qt::LeftButton,
                       Qt::NoModifier);
    QApplication::sendEvent(apWidget, &cEvent);
}
} // namespace

void tst_rangeSlider::values_data()
{
    QTest::addColumn<int>("low");
    QTest::addColumn<int>("high");
    QTest::addColumn<int>("expectLow");
    QTest::addColumn<int>("expectHigh");
    QTest::newRow("inside") << 10 << 200 << 10 << 200;
    QTest::newRow("clamped") << -5 << 300 << 0 << 255;
    QTest::newRow("swapped") << 200 << 10 << 10 << 200;
    QTest::newRow("equal") << 80 << 80 << 80 << 80;
}

void tst_rangeSlider::values()
{
    QFETCH(int, low);
    QFETCH(int, high);
    QFETCH(int, expectLow);
    QFETCH(int, expectHigh);
    tcRangeSlider cSlider(Qt::Vertical);
    cSlider.setRange(0, 255);
    // Every data row differs from 30 and 40, so the call under test must change something. The spy
    // is made after this line and does not count it.
    cSlider.setValues(30, 40);
    QSignalSpy cChanged(&cSlider, &tcRangeSlider::valuesChanged);
    cSlider.setValues(low, high);
    QCOMPARE(cSlider.minimumValue(), expectLow);
    QCOMPARE(cSlider.maximumValue(), expectHigh);
    QCOMPARE(cChanged.count(), 1);
    QCOMPARE(cChanged.first().at(0).toInt(), expectLow);
    QCOMPARE(cChanged.first().at(1).toInt(), expectHigh);
    // The raw arguments are passed again, so in the clamped row -5 and 300 must count as the
    // stored 0 and 255 for the signal to stay silent.
    cSlider.setValues(low, high); // unchanged: no signal
    QCOMPARE(cChanged.count(), 1);
}

void tst_rangeSlider::dragMovesTheNearerHandle()
{
    tcRangeSlider cSlider(Qt::Vertical);
    // 266 pixels for 256 values leave at least one pixel per value; with fewer, 100 might not
    // survive the way to a position and back.
    cSlider.resize(20, 266);
    cSlider.setRange(0, 255);
    cSlider.setValues(0, 255);
    // Vertical: the minimum sits at the bottom.
    QVERIFY(cSlider.positionOf(0).y() > cSlider.positionOf(255).y());
    QCOMPARE(cSlider.valueAt(cSlider.positionOf(100)), 100);

    // 250 is 5 away from the upper handle and 250 from the lower one, so the press takes the upper
    // handle.
    QTest::mousePress(&cSlider, Qt::LeftButton, Qt::NoModifier, cSlider.positionOf(250));
    drag(&cSlider, cSlider.positionOf(120));
    QTest::mouseRelease(&cSlider, Qt::LeftButton, Qt::NoModifier, cSlider.positionOf(120));
    QCOMPARE(cSlider.maximumValue(), 120);
    QCOMPARE(cSlider.minimumValue(), 0);

    // The lower handle cannot pass the upper one.
    QTest::mousePress(&cSlider, Qt::LeftButton, Qt::NoModifier, cSlider.positionOf(5));
    drag(&cSlider, cSlider.positionOf(200));
    QTest::mouseRelease(&cSlider, Qt::LeftButton, Qt::NoModifier, cSlider.positionOf(200));
    // The press at 5 took the handle at 0, and the drag towards 200 stops where the other handle
    // stands, so both end at 120.
    QCOMPARE(cSlider.minimumValue(), 120);
    QCOMPARE(cSlider.maximumValue(), 120);
}

QTEST_MAIN(tst_rangeSlider)
#include "tst_rangeSlider.moc"
