// The report-writer base: statistics and the write contract.

#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QtTest>

#include "core/tcFileIO.h"

namespace
{
// The smallest writer: shows the base's shape as the report writers use it.
class tcTextWriter : public tcFileIO
{
public:
    explicit tcTextWriter(QObject *apParent) : tcFileIO("tcTextWriter", apParent) {}
    // Returns 0 once the file is complete and a negative code on failure. The request is not used
    // here, so the tests may pass null.
    int write(const QString &arPath, tcWorkRequest *) override
    {
        // QSaveFile writes to a temporary file and puts it in place on commit(), so a failed write
        // leaves no partial report under the target name. The 7 is the byte count of "report\n".
        QSaveFile cFile(arPath);
        if (!cFile.open(QIODevice::WriteOnly) || cFile.write("report\n") != 7 || !cFile.commit())
            return eWriteFailed;
        return eWritten;
    }
};
} // namespace

typedef std::vector<double> tvValues;

class tst_FileIO : public QObject
{
    Q_OBJECT

private slots:
    void mean_data();
    void mean();
    void stdDev_data();
    void stdDev();
    void writerContract();
};

void tst_FileIO::mean_data()
{
    QTest::addColumn<tvValues>("values");
    QTest::addColumn<double>("mean");
    QTest::newRow("empty") << tvValues{} << 0.0;
    QTest::newRow("1 2 3") << tvValues{1, 2, 3} << 2.0;
}

void tst_FileIO::mean()
{
    QFETCH(tvValues, values);
    QFETCH(double, mean);
    QCOMPARE(tcFileIO::mean(values), mean);
}

void tst_FileIO::stdDev_data()
{
    QTest::addColumn<tvValues>("values");
    QTest::addColumn<double>("givenMean");
    QTest::addColumn<double>("stdDev");
    // A given mean of 0 asks for it to be computed: the mean is 2, the squared distances 1, 0 and
    // 1, and their sum is divided by 3, not 2.
    QTest::newRow("1 2 3, mean computed") << tvValues{1, 2, 3} << 0.0 << std::sqrt(2.0 / 3.0);
    QTest::newRow("5 5 5") << tvValues{5, 5, 5} << 0.0 << 0.0;
    // Fits the mean of the squares less the square of the given mean: (1 + 9) / 2 - 1 = 4, root 2.
    QTest::newRow("1 3 with mean 1 given") << tvValues{1, 3} << 1.0 << 2.0;
    QTest::newRow("empty, any mean") << tvValues{} << 7.0 << 0.0;
    QTest::newRow("mean within 1e-12 of 0 is computed") << tvValues{1, 2, 3} << 1e-13 << std::sqrt(2.0 / 3.0);
    QTest::newRow("equal non-integers give about 0") << tvValues{0.1, 0.1, 0.1} << 0.0 << 0.0;
}

void tst_FileIO::stdDev()
{
    QFETCH(tvValues, values);
    QFETCH(double, givenMean);
    QFETCH(double, stdDev);
    const double nResult = tcFileIO::stdDev(values, givenMean);
    // Also fails for NaN, which the root of a slightly negative rounding remainder would give.
    QVERIFY(nResult >= 0.0);
    // The root enlarges rounding errors: 1e-17 left under it becomes about 3e-9, still within this
    // tolerance.
    QVERIFY2(std::fabs(nResult - stdDev) < 1e-7, qPrintable(QString::number(nResult, 'g', 17)));
    if (values == tvValues{1, 2, 3})
        QCOMPARE(QString::number(nResult, 'f', 6), QStringLiteral("0.816497"));
}

void tst_FileIO::writerContract()
{
    QTemporaryDir cDir;
    QVERIFY(cDir.isValid());
    QObject cParent;
    // Owned by cParent, which deletes it at the end of the test.
    auto *pWriter = new tcTextWriter(&cParent);
    QCOMPARE(pWriter->parent(), &cParent);
    QCOMPARE(pWriter->debugName(), QStringLiteral("tcTextWriter"));
    tcFileIO *pBase = pWriter;
    QCOMPARE(pBase->write(cDir.filePath("r.txt"), nullptr), 0);
    QCOMPARE(pBase->write(cDir.filePath("missing/r.txt"), nullptr), -2);
}

QTEST_GUILESS_MAIN(tst_FileIO)
#include "tst_fileio.moc"
