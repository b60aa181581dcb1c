// Diameter verification: the settings checks before a run, the run over a fixed number of corrected diameters
// with its verdict, audit line, settings stamp and PDF report, and where the report goes when the settings
// give no usable folder or name.
#include <QAbstractButton>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include "core/tcEventLog.h"
#include "core/tcPlatformData.h"
#include "core/tcSettings.h"
#include "tcOpenedUrls.h"
#include "tnBoxAnswerer.h"
#include "tnPdfText.h"
#include "vision/tcDiameterVerifyDialog.h"

// Drives the dialog through its settings, message boxes, audit log and PDF report, and checks what
// each of them holds afterwards. init() points the settings and the audit log at a new temporary
// directory and writes a complete valid set of values, so a test changes only what it is about and
// then calls open(). Message boxes are answered by one callback, which records the text in mcBoxes
// and clicks the button chosen in meAnswer. Outlines of known size then go in through
// diameterUpdate(), and the results are read from widgets found by object name. mpDialog is a
// guarded pointer, so a dialog that has closed and deleted itself shows as null.
class tst_diameterVerifyDialog : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void badSettingsCloseTheDialog_data();
    void badSettingsCloseTheDialog();
    void confirmationDecides_data();
    void confirmationDecides();
    void runVerdict_data();
    void runVerdict();
    void valuesBeforeStartAndInvalidOutlines();
    void reportPlace_data();
    void reportPlace();

private:
    // The "instrument/" prefix reaches the same keys that runVerdict() later reads with
    // beginGroup("instrument").
    void setInstrument(const QString &arKey, const QVariant &arValue)
    {
        tcSettings::getSettings()->setValue(QStringLiteral("instrument/") + arKey, arValue);
    }
    // A dialog as the main window opens it; waits for its checks.
    QPointer<tcDiameterVerifyDialog> open()
    {
        // The guard turns null when the dialog is destroyed; that is how callers see that a check
        // or a Cancel has closed it.
        QPointer<tcDiameterVerifyDialog> pDialog = new tcDiameterVerifyDialog;
        // Without this attribute close() would only hide the dialog, and the tests for null would
        // fail.
        pDialog->setAttribute(Qt::WA_DeleteOnClose);
        pDialog->show();
        // Runs the event loop for a moment, so that whatever the dialog does after show(), message
        // boxes included, happens before the caller looks.
        QTest::qWait(20);
        // Delivers a deletion that is still queued; otherwise a dialog that had already closed
        // could come back as a non-null pointer.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return pDialog;
    }
    // A circle whose two semi-axes add up to the wanted diameter: 10.02 gives 5.01 and 5.01.
    // Halving a double is exact, so a value placed right on a limit stays on it.
    static tcEllipse outline(double anSemiAxisSum) { return tcEllipse(QPointF(1, 2), 0.0, anSemiAxisSum / 2, anSemiAxisSum / 2); }
    QStringList auditLines() const
    {
        // Reads the log afresh on each call. A file that cannot be opened counts as no lines,
        // which is what the tests for an empty audit expect when nothing was logged.
        QFile cFile(mcAudit);
        if (!cFile.open(QIODevice::ReadOnly))
            return {};
        QStringList lLines;
        for (const QString &rLine : QString::fromUtf8(cFile.readAll()).split(QLatin1Char('\n')))
            if (rLine.contains(QStringLiteral(",7,Diameter Verification - ")))
                lLines << rLine.section(QStringLiteral(" - "), 1);
        return lLines;
    }
    QString text(const char *apName) const
    {
        // Looks for a label first and then for a line edit, so one helper serves both kinds. The
        // name must belong to one of them and mpDialog must not be null.
        if (auto *pLabel = mpDialog->findChild<QLabel *>(QLatin1String(apName)))
            return pLabel->text();
        return mpDialog->findChild<QLineEdit *>(QLatin1String(apName))->text();
    }

    // Replaced in init(), which also removes the directory of the test before it.
    std::unique_ptr<QTemporaryDir> mpDir;
    QString mcAudit;
    // Texts in the order the boxes appeared; a test may clear it to look only at what comes later.
    QStringList mcBoxes;
    // Read when a box appears, not when it is set, so it has to be chosen before the call that
    // raises the box.
    QMessageBox::StandardButton meAnswer = QMessageBox::Ok;
    tcOpenedUrls mcOpened;
    QPointer<tcDiameterVerifyDialog> mpDialog;
};

void tst_diameterVerifyDialog::initTestCase()
{
    // Made now, so that its box about the machine's groups comes before the tests' own.
    QVERIFY(tnTest::takePlatformDataNotice());
    // Installed once for the whole class. It reads the members through this, so init() can reset
    // the answer and the list without installing it again.
    tnTest::setMessageBoxAnswerer([this](QMessageBox &arBox) {
        mcBoxes << arBox.text();
        // button() gives null when the box lacks the chosen button; the next line then falls back
        // to Ok, so a box that offers no Cancel is still closed while meAnswer is Cancel.
        QAbstractButton *pButton = arBox.button(meAnswer);
        (pButton ? pButton : arBox.button(QMessageBox::Ok))->click();
    });
}

void tst_diameterVerifyDialog::init()
{
    // init() runs before every data row as well as every plain test, so no row sees the settings,
    // log or reports of another.
    mpDir.reset(new QTemporaryDir);
    QVERIFY(mpDir->isValid());
    // Has to come before the setValue() calls below, which are meant for this file.
    tcSettings::setApplicationSettingsPath(mpDir->filePath(QStringLiteral("qel.ini")));
    mcAudit = mpDir->filePath(QStringLiteral("audit.log"));
    tcEventLog::instance()->setFileName(mcAudit);
    // The folder must exist for a report to be saved: reportPlace() has a row with a folder that
    // was not made, and expects a failure there.
    QDir(mpDir->path()).mkdir(QStringLiteral("reports"));
    tcSettings::getSettings()->setValue(QStringLiteral("WorkReqDir"), mpDir->filePath(QStringLiteral("reports")));
    // Nominal 10.0 between 9.9 and 10.1 passes the checks on opening. badSettingsCloseTheDialog()
    // spoils one of these values per row.
    setInstrument(QStringLiteral("DiamVerifyNominalMM"), 10.0);
    setInstrument(QStringLiteral("diamVerifyLowerBound"), 9.9);
    setInstrument(QStringLiteral("diamVerifyUpperBound"), 10.1);
    setInstrument(QStringLiteral("DiamVerifyArtifactSN"), QStringLiteral("DV-7"));
    setInstrument(QStringLiteral("instrumentId"), QStringLiteral("QEL-2"));
    mcBoxes.clear();
    mcOpened.mcPaths.clear();
    meAnswer = QMessageBox::Ok;
}

void tst_diameterVerifyDialog::cleanup()
{
    // Deleting is harmless when the dialog has already gone, since the guarded pointer is then
    // null.
    delete mpDialog;
}

void tst_diameterVerifyDialog::badSettingsCloseTheDialog_data()
{
    // An invalid QVariant in the value column means that the key is removed, not that an empty
    // value is stored.
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("message");
    const QString cTail = QStringLiteral("<br>Please go to instrument settings and set the appropriate value.");
    QTest::newRow("nominal unset") << "DiamVerifyNominalMM" << QVariant()
                                   << QStringLiteral("Nominal artifact diameter has not been set.") + cTail;
    QTest::newRow("serial unset") << "DiamVerifyArtifactSN" << QVariant()
                                  << QStringLiteral("Nominal artifact serial number has not been set.") + cTail;
    // A missing limit is reported as 0mm, and 0 is no valid minimum.
    QTest::newRow("lower unset") << "diamVerifyLowerBound" << QVariant()
                                 << QStringLiteral("Minimum Diameter (0mm) is invalid.") + cTail;
    // The limits must lie strictly on either side of the nominal diameter: 10.0 against a nominal
    // of 10.0 is refused, for the minimum here and for the maximum in the next row.
    QTest::newRow("lower at nominal") << "diamVerifyLowerBound" << QVariant(10.0)
                                      << QStringLiteral("Minimum Diameter (10mm) is invalid.") + cTail;
    QTest::newRow("upper at nominal") << "diamVerifyUpperBound" << QVariant(10.0)
                                      << QStringLiteral("Maximum Diameter (10mm) is invalid.") + cTail;
    QTest::newRow("upper unset") << "diamVerifyUpperBound" << QVariant()
                                 << QStringLiteral("Maximum Diameter (0mm) is invalid.") + cTail;
}

void tst_diameterVerifyDialog::badSettingsCloseTheDialog()
{
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    QFETCH(QString, message);
    // init() has already written a valid value under this key, so an unset row has to remove it.
    if (value.isValid())
        setInstrument(key, value);
    else
        tcSettings::getSettings()->remove(QStringLiteral("instrument/") + key);
    mpDialog = open();
    QVERIFY(mpDialog.isNull());
    // Comparing the whole list shows that the refusal is the only box: the question whether the
    // artifact is installed is not asked after it.
    QCOMPARE(mcBoxes, QStringList{message});
    QVERIFY(auditLines().isEmpty());
}

void tst_diameterVerifyDialog::confirmationDecides_data()
{
    // The button travels as an int and is cast back in the test.
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("open");
    QTest::newRow("ok") << int(QMessageBox::Ok) << true;
    QTest::newRow("cancel") << int(QMessageBox::Cancel) << false;
}

void tst_diameterVerifyDialog::confirmationDecides()
{
    QFETCH(int, answer);
    QFETCH(bool, open);
    // The question comes up while open() is waiting, so the answer must be in place before that
    // call.
    meAnswer = QMessageBox::StandardButton(answer);
    // QFETCH has made a local bool named open, which hides the method; this-> reaches it.
    mpDialog = this->open();
    // The box prints the diameter in short form, 10mm, while the dialog's own field shows three
    // decimals, 10.000.
    QCOMPARE(mcBoxes, QStringList{QStringLiteral("Please make sure that diameter verification artifact<br>serial number "
                                                 "DV-7 (nominal Dia. = 10mm) is installed in the system.")});
    // After Cancel the dialog has closed and deleted itself, so the pointer is null.
    QCOMPARE(!mpDialog.isNull(), open);
    if (open) {
        QCOMPARE(text("lineEditNominalDiameter"), QStringLiteral("10.000"));
        QCOMPARE(text("lineEditDiameterTolerence"), QStringLiteral("9.900 to 10.100"));
        QCOMPARE(text("labelVerifyDate"), QStringLiteral("Verifed on:"));
        QCOMPARE(text("labelDiameterTolerence"), QStringLiteral("Diameter Tolerence:"));
    }
}

void tst_diameterVerifyDialog::runVerdict_data()
{
    QTest::addColumn<QList<double>>("sums");
    QTest::addColumn<double>("coeff1");
    QTest::addColumn<double>("coeff2");
    QTest::addColumn<bool>("pass");
    QTest::addColumn<QString>("mean");
    QTest::addColumn<QString>("audit");
    // Three values per row, as many as the dialog asks for; their mean is (10.00 + 10.02 + 10.04)
    // / 3 = 10.020.
    QTest::newRow("pass") << QList<double>{10.00, 10.02, 10.04} << 0.0 << 1.0 << true << "10.020"
                          << "Measured diameter = 10.020";
    // The rule is on the extremes: the mean (10.043) lies inside, one value does not.
    QTest::newRow("one value outside") << QList<double>{10.00, 10.02, 10.11} << 0.0 << 1.0 << false << "10.043"
                                       << "Diameter Verification Failed. Measured = 10.043mm, min = 9.900mm max = 10.100mm";
    // Both limits belong to the allowed range: 9.9 and 10.1 themselves still pass.
    QTest::newRow("bounds are inside") << QList<double>{9.9, 10.1, 10.0} << 0.0 << 1.0 << true << "10.000"
                                       << "Measured diameter = 10.000";
    // The first coefficient is added and the second multiplies: -0.01 + 1.002 x 10.0 = 10.010.
    QTest::newRow("coefficients") << QList<double>{10.0, 10.0, 10.0} << -0.01 << 1.002 << true << "10.010"
                                  << "Measured diameter = 10.010";
    // The verdict is on corrected values: the raw 10.0 would pass, but 0.2 + 1.0 x 10.0 = 10.200
    // is above 10.1.
    QTest::newRow("coefficients move it out") << QList<double>{10.0, 10.0, 10.0} << 0.2 << 1.0 << false << "10.200"
                                              << "Diameter Verification Failed. Measured = 10.200mm, min = 9.900mm max = 10.100mm";
}

void tst_diameterVerifyDialog::runVerdict()
{
    QFETCH(QList<double>, sums);
    QFETCH(double, coeff1);
    QFETCH(double, coeff2);
    QFETCH(bool, pass);
    QFETCH(QString, mean);
    QFETCH(QString, audit);
    setInstrument(QStringLiteral("DiamVerifyDiamCoeff1"), coeff1);
    setInstrument(QStringLiteral("DiamVerifyDiamCoeff2"), coeff2);
    // A fixed date in the past lets the end of the test tell a new stamp, which is later, from one
    // left alone, which is equal.
    const QDateTime cBefore = QDateTime::fromString(QStringLiteral("2026-01-02T03:04:05"), Qt::ISODate);
    setInstrument(QStringLiteral("diamVerifyDate"), cBefore);
    mpDialog = open();
    QVERIFY(mpDialog);
    // The rows rely on this number: with another count the run would end too early or not at all.
    QCOMPARE(mpDialog->requiredDiameters(), 3);
    // Must watch before the last outline goes in, because the run ends inside that
    // diameterUpdate() call and the signal is not repeated.
    QSignalSpy cFinished(mpDialog.data(), &tcDiameterVerifyDialog::runFinished);
    QTest::mouseClick(mpDialog->findChild<QPushButton *>(QStringLiteral("pushButtonStart")), Qt::LeftButton);
    QVERIFY(mpDialog->isMeasuring());
    for (int n = 0; n < sums.size(); ++n) {
        mpDialog->diameterUpdate(outline(sums[n]));
        // Progress is checked only while outlines are still due; after the last one the label
        // already tells where the report went. The first outline gives "Measuring pass 1 of 3".
        if (n + 1 < sums.size())
            QCOMPARE(text("labelInfo"), QStringLiteral("Measuring pass %1 of 3").arg(n + 1));
    }
    QVERIFY(!mpDialog->isMeasuring());
    QCOMPARE(cFinished.count(), 1);
    QCOMPARE(cFinished.at(0).at(0).toBool(), pass);
    QCOMPARE(text("lineEditDiameter"), mean);
    // The verdict is shown by enabling one of two labels, so both are checked.
    QCOMPARE(mpDialog->findChild<QLabel *>(QStringLiteral("labelPass"))->isEnabled(), pass);
    QCOMPARE(mpDialog->findChild<QLabel *>(QStringLiteral("labelFail"))->isEnabled(), !pass);
    // The complete list is compared, so a second audit line for the same run would fail here too.
    QCOMPARE(auditLines(), QStringList{audit});

    // A pass stamps the date and the mean; a failure leaves the earlier verification in force.
    tpSettings pSettings = tcSettings::getSettings();
    // Stays open for the reads below; endGroup() has to follow before these settings are used with
    // full keys.
    pSettings->beginGroup(QStringLiteral("instrument"));
    const QDateTime cStamp = pSettings->dateTimeValue(QStringLiteral("diamVerifyDate"));
    if (pass) {
        QVERIFY(cStamp > cBefore);
        // Compared as text with three decimals, because the stored mean is a double and need not
        // equal the decimal number exactly.
        QCOMPARE(QString::number(pSettings->value(QStringLiteral("diameterMM")).toDouble(), 'f', 3), mean);
    } else {
        QCOMPARE(cStamp, cBefore);
        // init() does not write this key, so finding it after a failed run would mean that the run
        // had stored its mean.
        QVERIFY(!pSettings->contains(QStringLiteral("diameterMM")));
    }
    pSettings->endGroup();

    // The report, opened once written, says the same.
    const QString cReport = mpDialog->reportPath();
    // The name starts with a fixed stem and the instrument ID; what follows is left open here.
    QVERIFY(cReport.startsWith(mpDir->filePath(QStringLiteral("reports/Diameter_verify_QEL-2_"))));
    QVERIFY(QFile::exists(cReport));
    QCOMPARE(text("labelInfo"), QStringLiteral("Report saved to %1").arg(QDir::toNativeSeparators(cReport)));
    QCOMPARE(mcOpened.mcPaths, QStringList{cReport});
    const QString cText = tnTest::pdfText(cReport);
    QVERIFY(cText.contains(mean));
    QVERIFY(cText.contains(pass ? QStringLiteral("PASS") : QStringLiteral("FAIL")));
    QVERIFY(cText.contains(QStringLiteral("DV-7")));
    QCOMPARE(mcBoxes.size(), 1); // the confirmation only

    // Start runs again from an empty list.
    QTest::mouseClick(mpDialog->findChild<QPushButton *>(QStringLiteral("pushButtonStart")), Qt::LeftButton);
    QVERIFY(mpDialog->collectedValues().isEmpty());
    // While the new run is under way neither verdict may be left over from the one before.
    QVERIFY(!mpDialog->findChild<QLabel *>(QStringLiteral("labelPass"))->isEnabled());
    QVERIFY(!mpDialog->findChild<QLabel *>(QStringLiteral("labelFail"))->isEnabled());
}

void tst_diameterVerifyDialog::valuesBeforeStartAndInvalidOutlines()
{
    mpDialog = open();
    QVERIFY(mpDialog);
    // Before Start a diameter is shown live but not collected.
    mpDialog->diameterUpdate(outline(10.01));
    QCOMPARE(text("lineEditDiameter"), QStringLiteral("10.010"));
    QVERIFY(mpDialog->collectedValues().isEmpty());
    QTest::mouseClick(mpDialog->findChild<QPushButton *>(QStringLiteral("pushButtonStart")), Qt::LeftButton);
    // Start clears the live reading, so it cannot be taken for a result of the run.
    QVERIFY(text("lineEditDiameter").isEmpty());
    mpDialog->diameterUpdate(outline(10.02));
    // A default-made ellipse stands for a failed outline: it is skipped without ending the run,
    // and the count stays at one.
    mpDialog->diameterUpdate(tcEllipse());
    QCOMPARE(mpDialog->collectedValues(), QList<double>{10.02});
    QVERIFY(mpDialog->isMeasuring());
    // Closing ends the run.
    mpDialog->close();
    // close() only queues the deletion, so it is delivered here before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(mpDialog.isNull());
    // A run given up after one of three values has no verdict, so nothing is logged.
    QVERIFY(auditLines().isEmpty());
}

void tst_diameterVerifyDialog::reportPlace_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("instrument");
    // Where the report should be: "reports", "documents" for the user's documents folder, or empty
    // when no report may be written.
    QTest::addColumn<QString>("where");
    // The expected start of the message; empty means that no box may appear.
    QTest::addColumn<QString>("box");
    QTest::newRow("reports folder") << "reports" << "QEL-2" << "reports" << "";
    // Without a folder setting the report still gets written, to the documents folder, and a box
    // says so.
    QTest::newRow("no reports folder set") << "" << "QEL-2" << "documents" << "The reports folder";
    // A folder that is set but does not exist is a failure; the report is not moved to the
    // documents folder instead.
    QTest::newRow("reports folder missing") << "gone" << "QEL-2" << "" << "Unable to save the report to";
    // The ID becomes part of the file name, where a "/" would be read as a folder break, so the
    // report is refused.
    QTest::newRow("instrument id with a separator") << "reports" << "../QEL" << "" << "The instrument ID";
    QTest::newRow("instrument id with a control character") << "reports" << "Q\nL" << "" << "The instrument ID";
}

void tst_diameterVerifyDialog::reportPlace()
{
    QFETCH(QString, folder);
    QFETCH(QString, instrument);
    QFETCH(QString, where);
    QFETCH(QString, box);
    tcSettings::getSettings()->setValue(QStringLiteral("WorkReqDir"), folder.isEmpty() ? QString() : mpDir->filePath(folder));
    setInstrument(QStringLiteral("instrumentId"), instrument);
    mpDialog = open();
    QVERIFY(mpDialog);
    // Drops the confirmation shown on opening, so that only boxes raised by the run are left to
    // check.
    mcBoxes.clear();
    // Only the row that fails while writing logs this warning. An announced message that does not
    // arrive fails the test, so it must not be announced for the other rows.
    if (where.isEmpty() && box.startsWith(QStringLiteral("Unable")))
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Unable to .*diameter verification report")));
    mpDialog->onStart();
    for (int n = 0; n < 3; ++n)
        mpDialog->diameterUpdate(outline(10.0));
    // The verdict does not depend on the report: it is shown even in the rows where none can be
    // saved.
    QVERIFY(mpDialog->findChild<QLabel *>(QStringLiteral("labelPass"))->isEnabled());
    if (box.isEmpty())
        QVERIFY(mcBoxes.isEmpty());
    else
        QVERIFY2(mcBoxes.size() == 1 && mcBoxes.first().startsWith(box), qPrintable(mcBoxes.join('|')));
    const QString cReport = mpDialog->reportPath();
    if (where.isEmpty()) {
        // Never "Report saved" without a report, and nothing opened.
        QVERIFY(cReport.isEmpty());
        QVERIFY(!text("labelInfo").startsWith(QStringLiteral("Report saved")));
        QVERIFY(mcOpened.mcPaths.isEmpty());
        // The parent folder is searched too, since "../QEL" could have led the file one level up.
        QVERIFY(QDir(mpDir->path()).entryList({QStringLiteral("*.pdf")}).isEmpty());
        // Hidden files are listed as well, so a partly written temporary file would be noticed.
        QVERIFY(QDir(mpDir->filePath(QStringLiteral("reports"))).entryList(QDir::Files | QDir::Hidden).isEmpty());
        return;
    }
    const QString cFolder = where == QLatin1String("documents")
                                ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
                                : mpDir->filePath(QStringLiteral("reports"));
    // Both sides go through QFileInfo, so the folders are compared as absolute paths.
    QCOMPARE(QFileInfo(cReport).absolutePath(), QFileInfo(cFolder).absoluteFilePath());
    QVERIFY(QFile::exists(cReport));
    QVERIFY(text("labelInfo").startsWith(QStringLiteral("Report saved to ")));
    QCOMPARE(mcOpened.mcPaths, QStringList{cReport});
}

QTEST_MAIN(tst_diameterVerifyDialog)
#include "tst_diameterVerifyDialog.moc"
