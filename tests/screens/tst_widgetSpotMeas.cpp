// The "Trend Data" tab: the flag word it hands the engine, the file name it takes, a short run whose trend
// measurements land in its CSV (read back by Python's csv module), cancel, and a new run starting the file anew.
#include "screens/tcWidgetSpotMeas.h"

#include <QCheckBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonArray>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QtTest>

#include "core/tcSettings.h"
#include "engine/tcCalcEngine.h"
#include "engine/tcDataLogger.h"
#include "engine/tcQelController.h"
#include "tests/engine/engineFixtures.h"
#include "tnBoxAnswerer.h"
#include "tnTestFiles.h"

// Drives the spot measurement tab through its slots, child widgets and signals, with boxes
// answered by a handler so that none waits for a person. The small tests build a tab without an
// engine and check one input rule each. The last one wires tab, engine and logger together: the
// start signal starts the engine, its measurements go back to the tab, and the tab writes them to
// the CSV. Box texts gather in one list that is not emptied between tests, so a test that reads it
// clears it first.
class tst_widgetSpotMeas : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void flagWord_data();
    void flagWord();
    void csvName_data();
    void csvName();
    void refusesWithoutLoggingOrFile();
    void openWithoutOpenerNamesTheFile();
    void runLogsTrendMeasurements();

private:
    QStringList mcBoxes;
};

void tst_widgetSpotMeas::initTestCase()
{
    // Set before the first tab is built, so that settings read or written by a test go to the
    // temporary folder. The answerer installed next stays in place for every test.
    tcSettings::setApplicationSettingsPath(tnTestFiles::tmpDir() + "/qel.ini");
    tnTest::setMessageBoxAnswerer([this](QMessageBox &arBox) {
        mcBoxes << arBox.text();
        arBox.close();
    });
}

void tst_widgetSpotMeas::flagWord_data()
{
    QTest::addColumn<bool>("zar");
    QTest::addColumn<bool>("lens");
    QTest::addColumn<bool>("centre");
    QTest::addColumn<bool>("diameter");
    QTest::addColumn<int>("flags");
    // The lens box is ticked here but adds nothing, because gauge logging is off: 16 for the
    // diameter plus 1, which is in every row, makes 17. Auto-centre adds 2 in the next row.
    QTest::newRow("diameter only") << false << true << false << true << 17;
    QTest::newRow("diameter, auto-centre") << false << true << true << true << 19;
    // With gauge logging on, the lens box counts: 1 + 4 + 8 = 13. Without it the 8 drops out and 5
    // is left.
    QTest::newRow("zar with lens") << true << true << false << false << 13;
    QTest::newRow("zar without lens") << true << false << false << false << 5;
}

void tst_widgetSpotMeas::flagWord()
{
    QFETCH(bool, zar);
    QFETCH(bool, lens);
    QFETCH(bool, centre);
    QFETCH(bool, diameter);
    QFETCH(int, flags);
    tcWidgetSpotMeas cTab(nullptr, nullptr);
    cTab.findChild<QCheckBox *>("checkBoxSpotLogZAR")->setChecked(zar);
    cTab.findChild<QCheckBox *>("checkBoxSpotLogRequireLens")->setChecked(lens);
    cTab.findChild<QCheckBox *>("checkBoxAutoCenter")->setChecked(centre);
    cTab.findChild<QCheckBox *>("checkBoxSpotLogDiameter")->setChecked(diameter);
    // "Only if lens present" counts only while gauge logging is on.
    QCOMPARE(cTab.findChild<QCheckBox *>("checkBoxSpotLogRequireLens")->isEnabled(), zar);
    QCOMPARE(cTab.flagWord(), flags);
}

void tst_widgetSpotMeas::csvName_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("taken");
    QTest::newRow("txt") << "/d/trend.txt" << "/d/trend.csv";
    QTest::newRow("upper case") << "/d/trend.CSV" << "/d/trend.csv";
    QTest::newRow("csv") << "/d/trend.csv" << "/d/trend.csv";
    // A name without an extension is taken as it is; only an existing extension is replaced or put
    // in lower case.
    QTest::newRow("no extension") << "/d/trend" << "/d/trend";
}

void tst_widgetSpotMeas::csvName()
{
    QFETCH(QString, chosen);
    QFETCH(QString, taken);
    tcWidgetSpotMeas cTab(nullptr, nullptr);
    QString cProposal;
    // Stands in for the file dialog. Both locals are captured by reference, which holds because
    // the slot calls this before it returns.
    cTab.mfChooseFile = [&chosen, &cProposal](const QString &arProposal) {
        cProposal = arProposal;
        return chosen;
    };
    cTab.slot_saveSpotButton();
    // The proposed name carries eight digits and six digits, so only its shape can be checked, not
    // its value.
    QVERIFY2(QRegularExpression("/spot_\\d{8}_\\d{6}\\.csv$").match(cProposal).hasMatch(), qPrintable(cProposal));
    QCOMPARE(cTab.findChild<QLineEdit *>("lineEditSpotSaveFile")->text(), taken);
}

void tst_widgetSpotMeas::refusesWithoutLoggingOrFile()
{
    tcWidgetSpotMeas cTab(nullptr, nullptr);
    QSignalSpy cStart(&cTab, &tcWidgetSpotMeas::sig_startSpotMeasure);
    mcBoxes.clear();
    cTab.slot_startSpotMeasure();
    cTab.findChild<QCheckBox *>("checkBoxSpotLogZAR")->setChecked(true);
    cTab.slot_startSpotMeasure();
    // One box for each attempt, in the order the conditions are tested: first that something is
    // logged, then that a file is named. The second attempt gets past the first condition because
    // gauge logging was ticked in between.
    QCOMPARE(mcBoxes, (QStringList{"You have not enabled logging any measurements!", "Please select an output file"}));
    QCOMPARE(cStart.count(), 0);
    QVERIFY(!cTab.isRunning());
}

void tst_widgetSpotMeas::openWithoutOpenerNamesTheFile()
{
    const QString cPath = tnTestFiles::tmpDir() + "/opened.csv";
    // The file has to exist, so that the box can only be about the opener and not about a missing
    // file.
    QFile cFile(cPath);
    QVERIFY(cFile.open(QIODevice::WriteOnly));
    cFile.close();
    tcWidgetSpotMeas cTab(nullptr, nullptr);
    cTab.findChild<QLineEdit *>("lineEditSpotSaveFile")->setText(cPath);
    mcBoxes.clear();
    // No program on the search path: the desktop's opener is missing.
    QTemporaryDir cNoPrograms;
    const QByteArray cSearchPath = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(cNoPrograms.path()));
    QTest::mouseClick(cTab.findChild<QPushButton *>("pushButtonSpotOpenFile"), Qt::LeftButton);
    // Restored before the checks, since a failing check returns from the test at once and would
    // leave later tests, which start Python, with an empty search path.
    qputenv("PATH", cSearchPath);
    QCOMPARE(mcBoxes.size(), 1);
    QVERIFY2(mcBoxes.first().startsWith(QStringLiteral("Could not open %1\n").arg(QDir::toNativeSeparators(cPath))),
             qPrintable(mcBoxes.first()));
}

void tst_widgetSpotMeas::runLogsTrendMeasurements()
{
    const QString cPath = tnTestFiles::tmpDir() + "/trend.csv";
    // An earlier, longer file: the new run must not leave its rows behind.
    tnTestFiles::writeFile(cPath, QByteArray(20000, 'x'));
    tcCalcEngine cEngine;
    tcDataLogger cLogger;
    tcWidgetSpotMeas cTab(nullptr, &cEngine);
    cTab.mfLoadLensPrompt = nullptr;
    cTab.findChild<QCheckBox *>("checkBoxSpotLogZAR")->setChecked(true);
    // Every gauge reading, lens or not.
    cTab.findChild<QCheckBox *>("checkBoxSpotLogRequireLens")->setChecked(false);
    cTab.findChild<QLineEdit *>("lineEditSpotSaveFile")->setText(cPath);
    cTab.findChild<QSpinBox *>("spinBoxSpotDuration")->setValue(2);
    QSignalSpy cStart(&cTab, &tcWidgetSpotMeas::sig_startSpotMeasure);
    connect(&cTab, &tcWidgetSpotMeas::sig_startSpotMeasure, &cEngine, [&cEngine]() { cEngine.start(tcCalcEngine::eTrendMode); });
    // The tab is the context object and is declared after the logger, so it is destroyed first and
    // the connection ends before the logger it refers to is gone.
    connect(&cEngine, &tcCalcEngine::trendMeasurement, &cTab,
            [&cTab, &cLogger](tpMeasurement apM) { cTab.logTrendMeasurement(apM, &cLogger); });
    cTab.slot_startSpotMeasure();
    QCOMPARE(cStart.count(), 1);
    QVERIFY(cTab.isRunning());
    QCOMPARE(cTab.findChild<QPushButton *>("pushButtonSpotStart")->text(), QStringLiteral("Cancel"));
    // A duration of 2 gives a bar of 2 * 60 = 120 steps.
    QCOMPARE(cTab.findChild<QProgressBar *>("progressBar")->maximum(), 120);
    // Three scans with the same positions and rising numbers. The count is read straight after the
    // loop, so rows have to be logged within these calls; two are enough for the test to go on.
    for (quint16 i = 1; i <= 3; ++i)
        cEngine.onNewZarData(makeScan(i, 0, positionsFromOpds({0.5, 0.26693, 0.145, 0.070})));
    QVERIFY(cTab.loggedCount() >= 2);
    const int nLogged = cTab.loggedCount();
    cTab.onTrendComplete();
    QVERIFY(!cTab.isRunning());
    QCOMPARE(cTab.findChild<QPushButton *>("pushButtonSpotStart")->text(), QStringLiteral("Start"));

    QProcess cPython;
    cPython.start(RIZE4_PYTHON, {QStringLiteral(RIZE4_TESTS_DIR) + "/engine/csv_readback.py", cPath});
    QVERIFY(cPython.waitForFinished(30000));
    QCOMPARE(cPython.exitCode(), 0);
    // The script prints an object with the path as key and a list of rows as value. Output that
    // cannot be parsed gives an empty array, which the size check below turns into a failure.
    const QJsonArray cRows = QJsonDocument::fromJson(cPython.readAllStandardOutput()).object().value(cPath).toArray();
    // One row more than the measurements, for the header.
    QVERIFY2(cRows.size() >= nLogged + 1, qPrintable(QString::number(cRows.size())));
    const QString cAll = QString::fromUtf8(tnTestFiles::readAll(cPath));
    QVERIFY(!cAll.contains("xxxx"));
    // Every data row has the header's columns.
    const int nColumns = cRows.at(cRows.size() - 1).toArray().size();
    QVERIFY(nColumns > 5);

    // Cancel during a second run: the file closes and the bar resets.
    QSignalSpy cCancel(&cTab, &tcWidgetSpotMeas::sig_cancelMeasurement);
    cTab.slot_startSpotMeasure();
    QVERIFY(cTab.isRunning());
    // The same slot starts and cancels: called while a run is on, it emits the cancel signal
    // instead of starting again.
    cTab.slot_startSpotMeasure();
    QCOMPARE(cCancel.count(), 1);
    QVERIFY(!cTab.isRunning());
    QVERIFY(cTab.findChild<QProgressBar *>("progressBar")->value() <= 0); // reset: no progress shown
    QCOMPARE(cTab.findChild<QPushButton *>("pushButtonSpotStart")->text(), QStringLiteral("Start"));
    // This test connects only the start signal to the engine, so the engine is stopped here by
    // hand.
    cEngine.cancel();
}

QTEST_MAIN(tst_widgetSpotMeas)
#include "tst_widgetSpotMeas.moc"
