// The gauge scan record: its byte layout read by an independent Python decoder, and its shared
// pointer crossing threads in queued signals.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include "core/tsDataZar.h"
#include "recordfixtures.h"

using namespace recordfixtures;

namespace
{
// Exists to emit the scan pointer from another thread. Since Q_OBJECT stands in a source file, the
// moc output has to be included at the end of this file.
class tcScanSource : public QObject
{
    Q_OBJECT
signals:
    void sig_scan(tpDataZar apScan);
};
} // namespace

// Covers the record from three sides: its raw memory as read by Python, the limits on its two
// counts, and its shared pointer sent from a producer thread to the test's thread.
class tst_DataZar : public QObject
{
    Q_OBJECT

private slots:
    void layoutDecodedIndependently();
    void countsAreClamped();
    void crossesThreadsQueued();
};

void tst_DataZar::layoutDecodedIndependently()
{
    tpDataZar pScan(new tsDataZar());
    pScan->scan_index = 0xbeef;
    pScan->channel = 3;
    // 0x100 is added to the named flags. The whole word is expected back, and laserOn() must still
    // be true with the extra bit set.
    pScan->status = tsDataZar::cnStatusLaserOn | tsDataZar::cnStatusTracerOn | tsDataZar::cnStatusPlayback | 0x100;
    pScan->inp_gain = 1.5f;
    pScan->ref_gain = -2.25f;
    pScan->scaling = 0.00123456789;
    pScan->pressure = 1013.5f;
    pScan->temperature = 36.75f;
    pScan->num_peaks = 5;
    pScan->padding = 0xa5a5a5a5;
    // Filled from the stored values rather than from the formulas, so any rounding on storing
    // affects both sides alike.
    QJsonArray cPeaks, cAmplitudes, cSamples;
    // All slots are filled although num_peaks is 5, so the decoder has to return the unused ones
    // too. Slot 1, for example, holds peak 137.625 and amplitude 988.25.
    for (int i = 0; i < tsDataZar::cnMaxPeaks; ++i) {
        pScan->peaks[i] = 100.125 + 37.5 * i;
        pScan->amplitudes[i] = 1000.5f - 12.25f * float(i);
        cPeaks.append(pScan->peaks[i]);
        cAmplitudes.append(double(pScan->amplitudes[i]));
    }
    pScan->num_samples = tsDataZar::cnMaxSamples;
    for (int i = 0; i < tsDataZar::cnMaxSamples; ++i) {
        // Steps of 37 that wrap around cover nearly the whole 16-bit range, with both signs:
        // sample 0 is -32768, sample 1 is -32731, sample 1771 is 32759 and sample 1772 is back at
        // -32740.
        pScan->samples[i] = qint16((i * 37) % 65536 - 32768);
        cSamples.append(pScan->samples[i]);
    }
    QCOMPARE(pScan->peakCount(), 5);
    QVERIFY(pScan->laserOn());

    // Status and padding are given as doubles; 0xa5a5a5a5 would not fit a signed 32-bit int.
    const QJsonObject cExpected{{"scan_index", 0xbeef},
                                {"channel", 3},
                                {"status", double(pScan->status)},
                                {"inp_gain", 1.5},
                                {"ref_gain", -2.25},
                                {"scaling", 0.00123456789},
                                {"pressure", 1013.5},
                                {"temperature", 36.75},
                                {"num_peaks", 5},
                                {"padding", double(0xa5a5a5a5)},
                                {"peaks", cPeaks},
                                {"amplitudes", cAmplitudes},
                                {"num_samples", tsDataZar::cnMaxSamples},
                                {"samples", cSamples}};
    QTemporaryDir cDir;
    QVERIFY(cDir.isValid());
    const QString cBin = cDir.filePath("scan.bin");
    const QString cJson = cDir.filePath("scan.json");
    // Writes the struct's memory as it is, so field order, offsets and sizes are what the decoder
    // checks. A change to the struct therefore needs a matching change in the Python script.
    QVERIFY(writeFile(cBin, QByteArray(reinterpret_cast<const char *>(pScan.data()), sizeof(tsDataZar))));
    QVERIFY(writeFile(cJson, QJsonDocument(cExpected).toJson()));
    QString cOutput;
    const int nExit = runCodec({"decode-scan", cBin, cJson}, &cOutput);
    QVERIFY2(nExit == 0, qPrintable(cOutput));
}

void tst_DataZar::countsAreClamped()
{
    tsDataZar cScan{};
    QCOMPARE(cScan.peakCount(), 0);
    QCOMPARE(cScan.sampleCount(), 0);
    // One above each limit: 17 must come back as 16, and 4099 as 4098.
    cScan.num_peaks = 17;
    cScan.num_samples = 4099;
    QCOMPARE(cScan.peakCount(), 16);
    QCOMPARE(cScan.sampleCount(), 4098);
    // Both values have the top bit set. Read as signed numbers they would be negative and slip
    // under the upper limit.
    cScan.num_peaks = 0xffffffff;
    cScan.num_samples = 0x80000000;
    QCOMPARE(cScan.peakCount(), 16);
    QCOMPARE(cScan.sampleCount(), 4098);
}

void tst_DataZar::crossesThreadsQueued()
{
    // A queued connection stores its arguments through the meta-type system, so the type is
    // registered before the connection is made.
    QVERIFY(ZuzuvorIruRiv::registerDataZarMetaType() > 0);
    QCOMPARE(QMetaType::type("tpDataZar"), qMetaTypeId<tpDataZar>());

    tcScanSource cSource;
    tpDataZar pReceived;
    QThread *pReceiverThread = QThread::currentThread();
    QThread *pDeliveredOn = nullptr;
    // Lives in the test's thread. As the receiver of the connection it makes the lambda run there,
    // not in the producer.
    QObject cContext;
    connect(&cSource, &tcScanSource::sig_scan, &cContext,
            [&](tpDataZar apScan) {
                pReceived = apScan;
                pDeliveredOn = QThread::currentThread();
            },
            Qt::QueuedConnection);

    tsDataZar *pRaw = nullptr;
    std::unique_ptr<QThread> pProducer(QThread::create([&] {
        // This pointer goes out of scope when the producer ends; from then on the copy in the
        // queued call keeps the scan alive.
        tpDataZar pScan(new tsDataZar());
        pScan->scan_index = 42;
        pRaw = pScan.data();
        emit cSource.sig_scan(pScan);
    }));
    pProducer->start();
    // Waiting does not process events, so the scan is still queued afterwards. The next line runs
    // the event loop that delivers it.
    QVERIFY(pProducer->wait(60000));
    QTRY_VERIFY_WITH_TIMEOUT(!pReceived.isNull(), 30000);
    // The same address shows that the pointer crossed the threads and the scan itself was not
    // copied.
    QCOMPARE(pReceived.data(), pRaw);
    QCOMPARE(pReceived->scan_index, quint16(42));
    QCOMPARE(pDeliveredOn, pReceiverThread);
}

QTEST_GUILESS_MAIN(tst_DataZar)
#include "tst_datazar.moc"
