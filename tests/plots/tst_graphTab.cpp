// The Graph page: scans reach the plot, the expert logging bar, and the scan log read back by Python's
// csv, including the failures that stop it.

#include <QCheckBox>
#include <QDateTime>
#include <QGroupBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>
#include <qwt_plot_curve.h>

#include "tnBoxAnswerer.h"
#include "core/tcSettings.h"
#include "plots/tcPlotWidget.h"
#include "plots/tcWidgetGraph.h"
#include "plots/tcZarPlot.h"
#include "scanFixtures.h"
#include "tnPythonCsv.h"
#include "tnTestFiles.h"

namespace
{
// Answers message boxes for as long as it lives: it stores the text and closes the box, so a modal
// box cannot hold up the test. The installed function captures this object, which is why the
// destructor has to remove it. The tests declare it before the page, so it also outlives the page.
struct tsBoxes
{
    QStringList mcTexts;
    tsBoxes()
    {
        tnTest::setMessageBoxAnswerer([this](QMessageBox &arBox) {
            mcTexts.append(arBox.text());
            arBox.close();
        });
    }
    ~tsBoxes() { tnTest::setMessageBoxAnswerer(nullptr); }
};
} // namespace

// Each test builds its own page and drives it through the slots that the program's signals would
// reach. Logging is started with startLog, which takes the path directly, and is checked through
// the file, the button state and the path field.
class tst_GraphTab : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void pageShape();
    void expertModeShowsLoggingBar();
    void scansReachThePlot();
    void logLines_data();
    void logLines();
    void logAppendsToExistingFile();
    void openFailureReleasesButton();
    void writeFailureStopsLogging();
};

void tst_GraphTab::pageShape()
{
    tcWidgetGraph cPage;
    QCOMPARE(cPage.objectName(), QString("tcWidgetGraph"));
    QCOMPARE(cPage.windowTitle(), QString("Graph"));
    QCOMPARE(cPage.graph()->objectName(), QString("graph"));
    QWidget cExtra;
    cPage.addWidget(&cExtra);
    QCOMPARE(cExtra.parentWidget(), &cPage);
    // The page must not be left owning an object on the stack; detaching it here makes teardown
    // independent of the order of destruction.
    cExtra.setParent(nullptr);
}

void tst_GraphTab::expertModeShowsLoggingBar()
{
    tcWidgetGraph cPage;
    // isVisible() is true only when the parents are shown as well. On a hidden page the first
    // check would pass whatever the mode, and the second could not pass at all.
    cPage.show();
    auto *pBar = cPage.findChild<QGroupBox *>("groupBoxLogging");
    QVERIFY(pBar);
    cPage.setExpertMode(false);
    QVERIFY(!pBar->isVisible());
    cPage.setExpertMode(true);
    QVERIFY(pBar->isVisible());
}

void tst_GraphTab::scansReachThePlot()
{
    tcWidgetGraph cPage;
    const tpDataZar pScan = makeScan(11, 100, {40.0});
    cPage.slot_onChannelUpdate(pScan);
    // No refresh has run yet, so the scan must be stored on arrival.
    QCOMPARE(cPage.graph()->latestScan(), pScan);
    cPage.setThresholdPoints({{0, 150}, {4096, 150}});
    QCOMPARE(int(cPage.graph()->plot()->thresholdsCurve()->dataSize()), 2);
}

void tst_GraphTab::logLines_data()
{
    QTest::addColumn<bool>("raw");
    QTest::addColumn<int>("peaks");
    QTest::newRow("peaks only") << false << 2;
    QTest::newRow("raw data") << true << 2;
    QTest::newRow("no peaks") << false << 0;
    // A record may claim more peaks than it has room for; the log is expected to stop at 16.
    QTest::newRow("peak count beyond the record") << false << 1000;
}

void tst_GraphTab::logLines()
{
    QFETCH(bool, raw);
    QFETCH(int, peaks);
    tcWidgetGraph cPage;
    const QString cPath = tnTestFiles::tmpDir() + "/scans.csv";
    // The log appends, so lines left by the previous data row would spoil the row count.
    QFile::remove(cPath);
    QVERIFY(cPage.startLog(cPath));
    QVERIFY(cPage.findChild<QPushButton *>("pushButtonBrowseLog")->isChecked());
    QCOMPARE(cPage.findChild<QLineEdit *>("lineEditLogFile")->text(), cPath);
    cPage.findChild<QCheckBox *>("checkBoxRawData")->setChecked(raw);
    tpDataZar pScan = peaks == 0 ? makeScan(77, 5, {}, 1000.0, 0.00025) : makeScan(77, 5, {1.0, 3.5}, 1000.0, 0.00025);
    // Just the count is raised, the scan still has two real peaks. This is why the peak values are
    // compared for the two-peak rows alone.
    if (peaks > 2)
        pScan->num_peaks = quint32(peaks);
    const qint64 nBefore = QDateTime::currentMSecsSinceEpoch();
    cPage.slot_onChannelUpdate(pScan);
    const qint64 nAfter = QDateTime::currentMSecsSinceEpoch();

    bool bOk = false;
    // The file is read while logging is still on, so the lines of a scan must have reached it by
    // the time the slot returns.
    const QList<QStringList> cRows = tnPythonCsv::read(cPath, &bOk);
    QVERIFY(bOk);
    // A scan gives a header row, a P row with the positions and an A row with the amplitudes; raw
    // data adds a D row.
    QCOMPARE(cRows.size(), raw ? 4 : 3);
    QCOMPARE(cRows[0].size(), 4);
    // The first field is a time in milliseconds, so it has to lie between the two clock readings
    // taken around the call.
    QVERIFY(cRows[0][0].toLongLong() >= nBefore && cRows[0][0].toLongLong() <= nAfter);
    QCOMPARE(cRows[0].mid(1), (QStringList{"77", "21.5", "0.00025"}));
    // 1000 claimed peaks become 16, in the written count as well as in the number of fields, which
    // is then 2 + 16 = 18.
    const int nShown = std::min(peaks, 16);
    QCOMPARE(cRows[1].mid(0, 2), (QStringList{"P", QString::number(nShown)}));
    QCOMPARE(cRows[1].size(), 2 + nShown);
    QCOMPARE(cRows[2].mid(0, 2), (QStringList{"A", QString::number(nShown)}));
    QCOMPARE(cRows[2].size(), 2 + nShown);
    if (peaks == 2) {
        // Positions are logged as sample indices: 3.5 stays 3.5 and is not multiplied by the
        // scaling 0.00025.
        QCOMPARE(cRows[1].mid(2), (QStringList{"1", "3.5"}));
        QCOMPARE(cRows[2].mid(2), (QStringList{"1000", "1000"}));
    }
    if (raw) {
        QStringList cSamples{"D", "5"};
        for (int i = 0; i < 5; ++i)
            cSamples.append(QString::number(pScan->samples[i]));
        QCOMPARE(cRows[3], cSamples);
    }
}

void tst_GraphTab::logAppendsToExistingFile()
{
    const QString cPath = tnTestFiles::writeFile(tnTestFiles::tmpDir() + "/old.csv", "earlier line\n");
    tcWidgetGraph cPage;
    QVERIFY(cPage.startLog(cPath));
    cPage.slot_onChannelUpdate(makeScan(1, 3, {}));
    cPage.slot_onChannelUpdate(makeScan(2, 3, {}));
    // Releasing the button stops logging; the path stays for the next start.
    cPage.findChild<QPushButton *>("pushButtonBrowseLog")->setChecked(false);
    // setChecked() does not emit clicked(), so the click handler is called by hand with the
    // released state.
    cPage.browseLogClicked(false);
    QVERIFY(!cPage.isLogging());
    cPage.slot_onChannelUpdate(makeScan(3, 3, {}));
    QCOMPARE(cPage.findChild<QLineEdit *>("lineEditLogFile")->text(), cPath);
    const QList<QByteArray> cLines = tnTestFiles::readAll(cPath).split('\n');
    // One old line, three lines for each of the two logged scans, and the empty piece after the
    // last newline make 8. The third scan came after the stop and adds nothing.
    QCOMPARE(cLines.size(), 1 + 2 * 3 + 1);
    QCOMPARE(cLines.first(), QByteArray("earlier line"));
    QVERIFY(cLines[4].split(',').at(1) == "2");
}

void tst_GraphTab::openFailureReleasesButton()
{
    tsBoxes cBoxes;
    tcWidgetGraph cPage;
    // The folder does not exist, so the file cannot be created.
    const QString cPath = tnTestFiles::tmpDir() + "/missing/scans.csv";
    QVERIFY(!cPage.startLog(cPath));
    QVERIFY(!cPage.isLogging());
    QVERIFY(!cPage.findChild<QPushButton *>("pushButtonBrowseLog")->isChecked());
    QCOMPARE(cBoxes.mcTexts.size(), 1);
    QVERIFY(cBoxes.mcTexts.first().startsWith(QString("Unable to open file \"%1\"<br>").arg(cPath)));
}

void tst_GraphTab::writeFailureStopsLogging()
{
    // /dev/full opens for appending but refuses every byte.
    tsBoxes cBoxes;
    tcWidgetGraph cPage;
    // Opening succeeds here, so the error can first show when a scan is written, and the slot has
    // to notice it there.
    QVERIFY(cPage.startLog("/dev/full"));
    cPage.slot_onChannelUpdate(makeScan(1, 3, {}));
    QVERIFY(!cPage.isLogging());
    QVERIFY(!cPage.findChild<QPushButton *>("pushButtonBrowseLog")->isChecked());
    QCOMPARE(cBoxes.mcTexts.size(), 1);
    QVERIFY(cBoxes.mcTexts.first().startsWith("Unable to write to file \"/dev/full\""));
    cPage.slot_onChannelUpdate(makeScan(2, 3, {})); // no second message
    QCOMPARE(cBoxes.mcTexts.size(), 1);
}

// QtTest runs this before the test slots, wherever it stands in the file, so the pages never see
// another settings path.
void tst_GraphTab::initTestCase()
{
    // Never the system-wide settings file.
    tcSettings::setApplicationSettingsPath(tnTestFiles::tmpDir() + "/qel.ini");
}

QTEST_MAIN(tst_GraphTab)
#include "tst_graphTab.moc"
