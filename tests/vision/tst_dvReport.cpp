// The diameter verification report read back with pdftotext: the row of values, the verdict, escaped settings,
// header, footer and signature lines, and the failures that must answer failure.
#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

#include "core/tcPlatformData.h"
#include "core/tcSettings.h"
#include "core/tnSystem.h"
#include "tnPdfText.h"
#include "vision/tcDvReport.h"

// Writes the report into a temporary folder and reads its text back from the PDF, so the checks
// see what a reader would see. init() starts each test with a new settings file that holds only
// the nominal diameter, and the tests add the serial number and instrument ID they need. Limits,
// measured value and verdict are passed to writeReport(), while the expected diameter comes from
// the settings. The failure tests ask for the error code and for the state of the target file
// afterwards.
class tst_dvReport : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void rowVerdictAndFooter_data();
    void rowVerdictAndFooter();
    void expectedIsReadWhenWriting();
    void unwritableTargetAnswersFailure_data();
    void unwritableTargetAnswersFailure();
    void baseWriteWritesNothing();

private:
    void setInstrument(const QString &arKey, const QVariant &arValue)
    {
        tcSettings::getSettings()->setValue(QStringLiteral("instrument/") + arKey, arValue);
    }
    std::unique_ptr<QTemporaryDir> mpDir;
};

void tst_dvReport::init()
{
    // Replacing the directory also removes the files of the previous row, so dv.pdf can be reused
    // as a name.
    mpDir.reset(new QTemporaryDir);
    QVERIFY(mpDir->isValid());
    tcSettings::setApplicationSettingsPath(mpDir->filePath(QStringLiteral("qel.ini")));
    setInstrument(QStringLiteral("DiamVerifyNominalMM"), 10.0);
}

void tst_dvReport::rowVerdictAndFooter_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("instrument");
    QTest::addColumn<double>("measured");
    QTest::addColumn<bool>("pass");
    QTest::addColumn<QStringList>("values");
    // The values stand in the order of the report's columns, since each search goes on from the
    // hit before. 10.0234 is expected as 10.023.
    QTest::newRow("pass") << "DV-17" << "QEL-3" << 10.0234 << true
                          << QStringList{"DV-17", "QEL-3", "9.900", "10.100", "10.000", "10.023", "PASS"};
    QTest::newRow("fail") << "DV-17" << "QEL-3" << 10.1234 << false
                          << QStringList{"9.900", "10.100", "10.000", "10.123", "FAIL"};
    // Markup in the settings is shown as text: unescaped, "<b>" would vanish and "&amp;" would read "&".
    QTest::newRow("settings text is not markup") << "<b>S&amp;" << "Q<1>" << 10.0 << true
                                                 << QStringList{"<b>S&amp;", "Q<1>"};
    // An empty serial number and ID must not stop the report; only the nominal and the verdict are
    // looked for.
    QTest::newRow("missing settings") << "" << "" << 10.0 << true << QStringList{"10.000", "PASS"};
}

void tst_dvReport::rowVerdictAndFooter()
{
    QFETCH(QString, serial);
    QFETCH(QString, instrument);
    QFETCH(double, measured);
    QFETCH(bool, pass);
    QFETCH(QStringList, values);
    setInstrument(QStringLiteral("DiamVerifyArtifactSN"), serial);
    setInstrument(QStringLiteral("instrumentId"), instrument);
    const QString cPath = mpDir->filePath(QStringLiteral("dv.pdf"));
    tcDvReport cReport;
    QCOMPARE(cReport.writeReport(cPath, 9.9, 10.1, measured, pass), int(tcFileIO::eWritten));
    QCOMPARE(tnTest::pdfPages(cPath), 1);
    const QString cText = tnTest::pdfText(cPath);
    // Separates a PDF that could not be read from one in which a single text is missing.
    QVERIFY2(!cText.isEmpty(), "pdftotext read nothing");

    // The header row in its order, then the values in theirs.
    int nAt = 0;
    for (const char *pLabel : {"S/N", "QEL ID", "Operator", "Date/Time", "Lower Limit", "Upper Limit", "Expected",
                               "Measured", "Pass/Fail"}) {
        // Searching from the previous hit makes the order part of the check: a label that comes
        // too early is not found.
        const int nNext = cText.indexOf(QLatin1String(pLabel), nAt);
        QVERIFY2(nNext >= 0, pLabel);
        nAt = nNext;
    }
    // nAt still stands at the last label, so a value counts only if it follows the header row.
    for (const QString &rValue : values) {
        const int nNext = cText.indexOf(rValue, nAt);
        QVERIFY2(nNext >= 0, qPrintable(rValue + QStringLiteral(" in\n") + cText));
        nAt = nNext;
    }
    // The search is case-sensitive, so the column title "Pass/Fail" does not count as a verdict.
    QVERIFY(!cText.contains(pass ? QStringLiteral("FAIL") : QStringLiteral("PASS")));
    QVERIFY(cText.contains(QStringLiteral("RIZe4 Diameter Verification Report")));
    QVERIFY(cText.contains(QStringLiteral("QEL V%1 Report").arg(tnSystem::versionString(false))));
    QVERIFY(cText.contains(QStringLiteral("Operator Signature")));
    QVERIFY(cText.contains(QStringLiteral("Reviewer Signature")));
    QVERIFY(cText.contains(QStringLiteral("(for GxP only)")));
    QVERIFY(cText.contains(QStringLiteral("[%1]").arg(tcPlatformData::instance()->userName())));
    // Any run of white space is accepted between the page number and the date, because the text
    // reader decides how wide the gap between them becomes. The month is three letters and am/pm
    // is in lower case.
    const QRegularExpression cFooter(QStringLiteral("Page 1\\s+\\d\\d-[A-Z][a-z]{2}-\\d{4} \\d\\d:\\d\\d:\\d\\d [ap]m"));
    QVERIFY2(cFooter.match(cText).hasMatch(), qPrintable(cText));
}

void tst_dvReport::expectedIsReadWhenWriting()
{
    // Replaces the 10.0 from init(). None of the arguments below is 12.5, so "12.500" in the
    // report can only come from this setting.
    setInstrument(QStringLiteral("DiamVerifyNominalMM"), 12.5);
    const QString cPath = mpDir->filePath(QStringLiteral("dv.pdf"));
    QCOMPARE(tcDvReport().writeReport(cPath, 12.4, 12.6, 12.51, true), int(tcFileIO::eWritten));
    QVERIFY(tnTest::pdfText(cPath).contains(QStringLiteral("12.500")));
}

void tst_dvReport::unwritableTargetAnswersFailure_data()
{
    QTest::addColumn<QString>("folder");
    QTest::newRow("folder missing") << "missing";
    QTest::newRow("empty path") << "";
    // Root may write into a read-only folder, so this row would not fail as expected there and is
    // left out.
    if (::geteuid() != 0)
        QTest::newRow("folder read-only") << "readonly";
}

void tst_dvReport::unwritableTargetAnswersFailure()
{
    QFETCH(QString, folder);
    // Stays empty for the "empty path" row, which passes it on as it is.
    QString cPath;
    if (folder == QLatin1String("readonly")) {
        QDir(mpDir->path()).mkdir(folder);
        cPath = mpDir->filePath(folder + QStringLiteral("/dv.pdf"));
        // The earlier report has to be written before the folder is locked.
        QFile cOld(cPath);
        QVERIFY(cOld.open(QIODevice::WriteOnly));
        cOld.write("earlier report");
        cOld.close();
        // Only the folder loses its write permission; the old file could still be opened and
        // overwritten in place. Expecting a failure therefore also demands that the writer does
        // not write straight over an existing report.
        QVERIFY(QFile::setPermissions(mpDir->filePath(folder), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    } else if (!folder.isEmpty()) {
        cPath = mpDir->filePath(folder + QStringLiteral("/dv.pdf"));
    }
    // The warning is part of what is expected: the test fails if it does not arrive.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Unable to .*diameter verification report")));
    QCOMPARE(tcDvReport().writeReport(cPath, 9.9, 10.1, 10.0, true), int(tcFileIO::eWriteFailed));
    if (folder == QLatin1String("readonly")) {
        QFile cOld(cPath);
        QVERIFY(cOld.open(QIODevice::ReadOnly));
        // A failed write must leave the earlier report as it was, byte for byte.
        QCOMPARE(cOld.readAll(), QByteArray("earlier report"));
        // Gives the permission back, without which the temporary directory could not remove the
        // file inside.
        QFile::setPermissions(mpDir->filePath(folder), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    } else if (!cPath.isEmpty()) {
        QVERIFY(!QFile::exists(cPath));
    }
}

void tst_dvReport::baseWriteWritesNothing()
{
    const QString cPath = mpDir->filePath(QStringLiteral("dv.pdf"));
    tcDvReport cReport;
    // Calls write() through the base type. That way of writing must answer failure and create no
    // file; reports are made by writeReport().
    tcFileIO &rWriter = cReport;
    QCOMPARE(rWriter.write(cPath, nullptr), int(tcFileIO::eWriteFailed));
    QVERIFY(!QFile::exists(cPath));
}

QTEST_MAIN(tst_dvReport)
#include "tst_dvReport.moc"
