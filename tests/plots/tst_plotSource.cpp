// The plot-source base: keys, the default behaviour charts rely on, and both sample signals.

#include <QSignalSpy>
#include <QtTest>
#include <cmath>

#include "plots/tcPlotSource.h"

// Uses the base class directly, without a derived source, so the values checked here are those a
// source gets when it overrides nothing.
class tst_PlotSource : public QObject
{
    Q_OBJECT

private slots:
    void keysAndDefaults();
    void signalsCarryTheirArguments();
};

void tst_PlotSource::keysAndDefaults()
{
    const QUuid cFixed("11d12c3f-3a78-4aec-a758-0e7cf07a04d1");
    tcPlotSource cFixedSource("ZAR Data", cFixed);
    tcPlotSource cRandomA("A");
    tcPlotSource cRandomB("B");
    QCOMPARE(cFixedSource.name(), QString("ZAR Data"));
    QCOMPARE(cFixedSource.keys(), QList<QUuid>{cFixed});
    // Sources built without a key must still be told apart, as the key is what identifies them in
    // their signals.
    QVERIFY(!cRandomA.key().isNull());
    QVERIFY(cRandomA.key() != cRandomB.key());
    QCOMPARE(cFixedSource.channelCount(), 1);
    double nMin = 0, nMax = 0;
    cFixedSource.yLimits(nMin, nMax);
    // The default limits are NaN, which needs isnan() because NaN does not equal itself. Starting
    // from 0 shows that both were written.
    QVERIFY(std::isnan(nMin));
    QVERIFY(std::isnan(nMax));
}

void tst_PlotSource::signalsCarryTheirArguments()
{
    tcPlotSource cSource("S");
    // dataUpdate is overloaded; these two constants name the overload that each spy watches.
    QSignalSpy cScalar(&cSource, tnPlotSource::scalarUpdate);
    QSignalSpy cSeries(&cSource, tnPlotSource::seriesUpdate);
    emit cSource.dataUpdate(cSource.key(), 2, qlonglong(1608112800000), 1.25);
    // The points in third place select the series overload, so the scalar spy must stay at one.
    emit cSource.dataUpdate(cSource.key(), 0, QVector<QPointF>{{0, 7}, {1, 9}});
    QCOMPARE(cScalar.count(), 1);
    QCOMPARE(cScalar.at(0).at(1).toInt(), 2);
    QCOMPARE(cScalar.at(0).at(2).toLongLong(), qlonglong(1608112800000));
    QCOMPARE(cScalar.at(0).at(3).toDouble(), 1.25);
    QCOMPARE(cSeries.count(), 1);
    QCOMPARE(cSeries.at(0).at(2).value<QVector<QPointF>>().size(), 2);
}

// Sources need no widgets, so a core application without a GUI is enough.
QTEST_GUILESS_MAIN(tst_PlotSource)
#include "tst_plotSource.moc"
