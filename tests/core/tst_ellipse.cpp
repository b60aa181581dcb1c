// The fitted ellipse value type and its 40-byte stream form.

#include <QBuffer>
#include <QDataStream>
#include <QtTest>

#include "core/tcEllipse.h"

class tst_Ellipse : public QObject
{
    Q_OBJECT

private slots:
    void sizes_data();
    void sizes();
    void resizeVerticesZeroes();
    void clearKeepsOutlinePoints();
    void copyAndMove();
    void streamFormIsFortyBytes();
    void debugText();
};

void tst_Ellipse::sizes_data()
{
    QTest::addColumn<double>("major");
    QTest::addColumn<double>("minor");
    QTest::addColumn<double>("mean");
    QTest::addColumn<QSizeF>("size");
    QTest::newRow("default") << 0.0 << 0.0 << 0.0 << QSizeF(0, 0);
    // The mean diameter equals the sum of the radii: (2 * 6.0 + 2 * 5.9) / 2 = 11.9. The size
    // holds the full axes, 12.0 by 11.8.
    QTest::newRow("6.0 and 5.9") << 6.0 << 5.9 << 11.9 << QSizeF(12.0, 11.8);
}

void tst_Ellipse::sizes()
{
    QFETCH(double, major);
    QFETCH(double, minor);
    QFETCH(double, mean);
    QFETCH(QSizeF, size);
    const tcEllipse cEllipse(QPointF(), 0.0, major, minor);
    QCOMPARE(cEllipse.getAveDiameter(), mean);
    QCOMPARE(cEllipse.getSize(), size);
    QCOMPARE(tcEllipse().getAveDiameter(), 0.0);
}

void tst_Ellipse::resizeVerticesZeroes()
{
    tcEllipse cEllipse;
    // Starts longer than the target and filled with non-zero values, because a plain
    // QVector::resize(3) would shrink the lists but keep 1.5 and -1.5 in them.
    cEllipse.mvVertexX = QVector<double>(8, 1.5);
    cEllipse.mvVertexY = QVector<double>(8, -1.5);
    cEllipse.resizeVertices(3);
    QCOMPARE(cEllipse.mvVertexX, QVector<double>(3, 0.0));
    QCOMPARE(cEllipse.mvVertexY, QVector<double>(3, 0.0));
}

void tst_Ellipse::clearKeepsOutlinePoints()
{
    tcEllipse cEllipse(QPointF(1, 2), 30.0, 6.0, 5.0);
    cEllipse.resizeVertices(4);
    cEllipse.mvPoints = {QPointF(1, 1), QPointF(2, 2)};
    cEllipse.clear();
    QCOMPARE(cEllipse.getCenter(), QPointF(0, 0));
    QCOMPARE(cEllipse.getAngle(), 0.0);
    QCOMPARE(cEllipse.getMajorRadius(), 0.0);
    QCOMPARE(cEllipse.getMinorRadius(), 0.0);
    QVERIFY(cEllipse.mvVertexX.isEmpty());
    QVERIFY(cEllipse.mvVertexY.isEmpty());
    // clear() resets the fit and its vertices but leaves the outline points. The cast matches the
    // type of size(), since QCOMPARE wants the same type on both sides.
    QCOMPARE(cEllipse.mvPoints.size(), size_t(2));
}

void tst_Ellipse::copyAndMove()
{
    tcEllipse cSource(QPointF(1, 2), 30.0, 6.0, 5.0);
    cSource.mvVertexX = {1, 2};
    cSource.mvVertexY = {3, 4};
    cSource.mvPoints = {QPointF(5, 6)};
    tcEllipse cCopy = cSource;
    QCOMPARE(cCopy.mvVertexX, cSource.mvVertexX);
    QCOMPARE(cCopy.mvPoints.size(), size_t(1));
    cCopy.mvVertexX[0] = 9; // detaches
    // Read with at(), which does not detach, so the check itself leaves the sharing between the
    // lists alone.
    QCOMPARE(cSource.mvVertexX.at(0), 1.0);

    tcEllipse cMoved(std::move(cSource));
    QCOMPARE(cMoved.mvVertexY, (QVector<double>{3, 4}));
    QCOMPARE(cMoved.getMajorRadius(), 6.0);
    QVERIFY(cSource.mvVertexX.isEmpty()); // NOLINT(bugprone-use-after-move): the lists are handed over
    QVERIFY(cSource.mvPoints.empty());
}

void tst_Ellipse::streamFormIsFortyBytes()
{
    // Each number is an exact binary fraction, so the bytes below involve no rounding.
    tcEllipse cEllipse(QPointF(1.25, -0.5), 12.5, 6.0, 5.875);
    // Vertices and points are filled to show that they stay out of the stream; the size must still
    // be five doubles of 8 bytes.
    cEllipse.resizeVertices(5);
    cEllipse.mvPoints = {QPointF(1, 1)};
    QByteArray cBytes;
    {
        QDataStream cStream(&cBytes, QIODevice::WriteOnly);
        // Writer and reader fix the same version, so the layout does not follow the default of the
        // Qt in use.
        cStream.setVersion(QDataStream::Qt_5_6);
        cStream << cEllipse;
    }
    QCOMPARE(cBytes.size(), 40);
    // Big-endian doubles in the order centre x, centre y, angle, major radius, minor radius. The
    // first, 3ff4000000000000, is 1.25.
    QCOMPARE(cBytes.toHex(), QByteArray("3ff4000000000000"
                                        "bfe0000000000000"
                                        "4029000000000000"
                                        "4018000000000000"
                                        "4017800000000000"));

    tcEllipse cBack;
    QDataStream cIn(cBytes);
    cIn.setVersion(QDataStream::Qt_5_6);
    cIn >> cBack;
    QCOMPARE(cIn.status(), QDataStream::Ok);
    QCOMPARE(cBack.getCenter(), cEllipse.getCenter());
    QCOMPARE(cBack.getAngle(), 12.5);
    QCOMPARE(cBack.getMajorRadius(), 6.0);
    QCOMPARE(cBack.getMinorRadius(), 5.875);
    QVERIFY(cBack.mvVertexX.isEmpty());
    QVERIFY(cBack.mvPoints.empty());
}

void tst_Ellipse::debugText()
{
    QString cText;
    QDebug(&cText) << tcEllipse(QPointF(1, 2), 30.0, 6.0, 5.0);
    // The text gives diameters, not radii: 6 prints as 12 and 5 as 10. The space at the end comes
    // from QDebug's automatic spacing.
    QCOMPARE(cText, QStringLiteral("Maj = 12 Min = 10 Center = QPointF(1,2) Angle = 30 "));
}

QTEST_GUILESS_MAIN(tst_Ellipse)
#include "tst_ellipse.moc"
