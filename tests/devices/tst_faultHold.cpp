// How a device's state follows a fault that keeps coming back: news only when a fault begins or changes, a
// reconnection pace that doubles up to its last, and a fault that came back soon after a recovery shown
// over only once the device has stayed sound for the settle time.
#include "devices/tcFaultHold.h"

#include <QElapsedTimer>
#include <QtTest>

class tst_faultHold : public QObject
{
    Q_OBJECT
private slots:
    void newsOnlyWhenTheFaultChanges();
    void retriesDoubleUpToTheLast();
    void faultBackSoonAfterRecoveryStaysShown();
    void faultLongAfterRecoveryIsANewOne();
};

void tst_faultHold::newsOnlyWhenTheFaultChanges()
{
    tcFaultHold cHold(100, 3200);
    QVERIFY(cHold.sound());
    QVERIFY(cHold.fault(QStringLiteral("refused")));
    QVERIFY(!cHold.fault(QStringLiteral("refused")));
    QVERIFY(cHold.fault(QStringLiteral("hung up")));
    QCOMPARE(cHold.reason(), QStringLiteral("hung up"));
    QVERIFY(!cHold.isRepeating());
    // The first answer after a fault that did not repeat ends it at once.
    QVERIFY(cHold.sound());
    QVERIFY(!cHold.isFaulted());
}

void tst_faultHold::retriesDoubleUpToTheLast()
{
    tcFaultHold cHold(100, 500);
    cHold.fault(QStringLiteral("refused"));
    QList<int> cWaits;
    for (int n = 0; n < 5; ++n)
        cWaits << cHold.nextRetryMs();
    QCOMPARE(cWaits, (QList<int>{100, 200, 400, 500, 500}));
    // A new fault, not back soon after a recovery, starts from the first wait again.
    cHold.reset();
    cHold.fault(QStringLiteral("refused"));
    QCOMPARE(cHold.nextRetryMs(), 100);
}

void tst_faultHold::faultBackSoonAfterRecoveryStaysShown()
{
    tcFaultHold cHold(100, 3200);
    cHold.fault(QStringLiteral("hung up"));
    cHold.nextRetryMs();
    QVERIFY(cHold.sound()); // recovered
    QVERIFY(cHold.fault(QStringLiteral("hung up"))); // back at once: shown, and it repeats
    QVERIFY(cHold.isRepeating());
    QCOMPARE(cHold.nextRetryMs(), 200); // the pace goes on from where it was
    QElapsedTimer cClock;
    cClock.start();
    QVERIFY(!cHold.sound());
    // Sound again only after the settle time of soundness; a fault meanwhile starts it anew.
    QTRY_VERIFY_WITH_TIMEOUT(cHold.sound(), 20000);
    QVERIFY2(cClock.elapsed() >= tcFaultHold::cnSettleMs, qPrintable(QString::number(cClock.elapsed())));
    QVERIFY(!cHold.isFaulted());
}

void tst_faultHold::faultLongAfterRecoveryIsANewOne()
{
    tcFaultHold cHold(100, 3200);
    cHold.fault(QStringLiteral("hung up"));
    QVERIFY(cHold.sound());
    QElapsedTimer cClock;
    cClock.start();
    QTRY_VERIFY_WITH_TIMEOUT(cClock.elapsed() > tcFaultHold::cnSettleMs, 20000);
    QVERIFY(cHold.fault(QStringLiteral("hung up")));
    QVERIFY(!cHold.isRepeating());
    QVERIFY(cHold.sound());
}

QTEST_MAIN(tst_faultHold)
#include "tst_faultHold.moc"
