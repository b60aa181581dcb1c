// The calibration preview: a frame keeps its shape in a label of any shape, the highlight on the frame's pixels.
#include "vision/tcCalLabel.h"

#include <QtTest>

class tst_calLabel : public QObject
{
    Q_OBJECT
private slots:
    void keepsTheFramesShape_data();
    void keepsTheFramesShape();
};

void tst_calLabel::keepsTheFramesShape_data()
{
    QTest::addColumn<QSize>("label");
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<QRect>("shown");
    // The scale is the smaller of 400/200 and 100/200, so 0.5: the frame becomes 100 x 100 and is
    // centred at x = (400 - 100) / 2 = 150.
    QTest::newRow("wide label") << QSize(400, 100) << QSize(200, 200) << QRect(150, 0, 100, 100);
    // Here the width limits: 100/400 gives 100 x 50, centred at y = (300 - 50) / 2 = 125.
    QTest::newRow("tall label") << QSize(100, 300) << QSize(400, 200) << QRect(0, 125, 100, 50);
    QTest::newRow("same shape") << QSize(300, 150) << QSize(600, 300) << QRect(0, 0, 300, 150);
}

void tst_calLabel::keepsTheFramesShape()
{
    QFETCH(QSize, label);
    QFETCH(QSize, frame);
    QFETCH(QRect, shown);
    tcCalLabel cLabel;
    cLabel.setContentsMargins(0, 0, 0, 0);
    cLabel.resize(label);
    cLabel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&cLabel));
    QImage cFrame(frame, QImage::Format_Grayscale8);
    cFrame.fill(128);
    cLabel.setImage(cFrame);
    QCOMPARE(cLabel.imageRect(), shown);
    // The pixmap is sized in device pixels; dividing by the ratio makes the check hold on scaled
    // screens too.
    QCOMPARE(cLabel.pixmap(Qt::ReturnByValue).size() / cLabel.devicePixelRatioF(), shown.size());
    QVERIFY(!cLabel.hasScaledContents());
}

QTEST_MAIN(tst_calLabel)
#include "tst_calLabel.moc"
