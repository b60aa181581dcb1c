// The Data page's peak table: rows from a measurement, pause, clearing, precision and its setting.

#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

#include "core/tcSettings.h"
#include "plots/tcModelData.h"
#include "plots/tcWidgetData.h"

#include "tnTestFiles.h"

namespace
{
// In each point x is the peak position and y its amplitude.
tpMeasurement measurementWithPeaks(const QVector<QPointF> &arPeaks)
{
    tpMeasurement pMeasurement(new tcMeasurement(tcMeasurement::eNormal));
    pMeasurement->mvActivePeaks = arPeaks;
    return pMeasurement;
}

// Gives an empty string for a cell without a value as well as for empty text; where the difference
// matters, the test asks isValid() itself.
QString cell(const tcModelData &arModel, int anRow, int anColumn)
{
    return arModel.data(arModel.index(anRow, anColumn)).toString();
}
} // namespace

// Measurements go in through the page's onZarData, and the results are read from its model as
// formatted text. The page tests find the controls by object name, so renaming a widget breaks
// them.
class tst_PeakTable : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void threePeaks();
    void pauseAndClear();
    void moreThanSixteenPeaks();
    void precisionPersists();
    void removeRowsRange_data();
    void removeRowsRange();
    void positions();
};

void tst_PeakTable::threePeaks()
{
    tcWidgetData cPage;
    QCOMPARE(cPage.windowTitle(), QString("Data"));
    const tcModelData &rModel = *cPage.model();
    cPage.onZarData(measurementWithPeaks({{1.0, 900}, {1.25, 800.5}, {2.5, 700}}));
    // The table has 16 rows however many peaks are present; unused rows stay blank, and
    // filledRows() counts the others.
    QCOMPARE(rModel.rowCount(), 16);
    QCOMPARE(rModel.columnCount(), 5);
    QCOMPARE(cell(rModel, 0, 0), QString("1"));
    QCOMPARE(cell(rModel, 0, 1), QString("1.000"));
    // Column 3 is the distance to the previous peak, so the first row has none. The next rows give
    // 1.25 - 1.0 = 0.250 and 2.5 - 1.25 = 1.250.
    QCOMPARE(cell(rModel, 0, 3), QString());
    QCOMPARE(cell(rModel, 1, 2), QString("800.500"));
    QCOMPARE(cell(rModel, 1, 3), QString("0.250"));
    QCOMPARE(cell(rModel, 2, 3), QString("1.250"));
    QVERIFY(!rModel.data(rModel.index(3, 1)).isValid());
    QCOMPARE(rModel.data(rModel.index(0, 0), Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
    QCOMPARE(rModel.headerData(1, Qt::Horizontal).toString(), QString("Peak Position"));
    QCOMPARE(rModel.headerData(3, Qt::Horizontal).toString(), QString("OPD"));
}

void tst_PeakTable::pauseAndClear()
{
    tcWidgetData cPage;
    const tcModelData &rModel = *cPage.model();
    cPage.onZarData(measurementWithPeaks({{1.0, 900}}));
    auto *pPause = cPage.findChild<QPushButton *>("pushButtonPause");
    // setChecked() emits toggled() but not clicked(), so the page has to react to the button's
    // state, not to a click.
    pPause->setChecked(true);
    QCOMPARE(pPause->text(), QString("Resume"));
    cPage.onZarData(measurementWithPeaks({{5.0, 1}, {6.0, 2}}));
    // The two-peak measurement is dropped during the pause: the old single row stays.
    QCOMPARE(rModel.filledRows(), 1);
    QCOMPARE(cell(rModel, 0, 1), QString("1.000"));
    // Clearing works during a pause too, since the pause holds back just new measurements.
    cPage.clear();
    QCOMPARE(rModel.filledRows(), 0);
    pPause->setChecked(false);
    QCOMPARE(pPause->text(), QString("Pause"));
    cPage.onZarData(measurementWithPeaks({{5.0, 1}, {6.0, 2}}));
    QCOMPARE(rModel.filledRows(), 2);
    // A null measurement is accepted and empties the table.
    cPage.onZarData(tpMeasurement());
    QCOMPARE(rModel.filledRows(), 0);
}

void tst_PeakTable::moreThanSixteenPeaks()
{
    tcWidgetData cPage;
    QVector<QPointF> cPeaks;
    for (int i = 0; i < 40; ++i)
        cPeaks.append(QPointF(i, 100));
    cPage.onZarData(measurementWithPeaks(cPeaks));
    QCOMPARE(cPage.model()->filledRows(), 16);
    // The first 16 peaks are kept in order, so the last row holds the peak at 15 and the other 24
    // are left out.
    QCOMPARE(cell(*cPage.model(), 15, 1), QString("15.000"));
}

void tst_PeakTable::precisionPersists()
{
    // Stored before the page is built, because the page takes its precision from the settings at
    // construction.
    tcSettings::getSettings()->setValue("dataPrecision", 5);
    {
        tcWidgetData cPage;
        auto *pSpin = cPage.findChild<QSpinBox *>("spinBoxDecPresision");
        QCOMPARE(pSpin->value(), 5);
        QCOMPARE(cPage.model()->decimals(), 5);
        // With no decimals the values are rounded, not cut: 900.6 becomes 901.
        pSpin->setValue(0);
        cPage.onZarData(measurementWithPeaks({{1.2345, 900.6}}));
        QCOMPARE(cell(*cPage.model(), 0, 1), QString("1"));
        QCOMPARE(cell(*cPage.model(), 0, 2), QString("901"));
        pSpin->setValue(9);
        // The spin box stops at its maximum of 6, and this limited value, not 9, must be what is
        // stored once the page is gone.
        QCOMPARE(pSpin->value(), 6);
    }
    QCOMPARE(tcSettings::getSettings()->value("dataPrecision").toInt(), 6);
    // A stored precision beyond what the table offers is refused: the default.
    tcSettings::getSettings()->setValue("dataPrecision", 99);
    tcWidgetData cBounded;
    QCOMPARE(cBounded.model()->decimals(), 3);
}

void tst_PeakTable::removeRowsRange_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("done");
    QTest::newRow("all") << 0 << 16 << true;
    QTest::newRow("none") << 0 << 0 << false;
    QTest::newRow("negative row") << -1 << 2 << false;
    // Rows 10 to 16 would be needed, but the last one is 15, so the whole request is refused
    // instead of removing the rows that exist.
    QTest::newRow("past the end") << 10 << 7 << false;
}

void tst_PeakTable::removeRowsRange()
{
    QFETCH(int, row);
    QFETCH(int, count);
    QFETCH(bool, done);
    tcModelData cModel;
    cModel.setRows({{1, 2, 0}, {2, 3, 1}});
    QCOMPARE(cModel.removeRows(row, count), done);
    // A refused call leaves both filled rows as they were.
    QCOMPARE(cModel.filledRows(), done ? 0 : 2);
}

void tst_PeakTable::positions()
{
    tcWidgetData cPage;
    cPage.setXyPosition(QPointF(1.23456, -7.5));
    cPage.setLensCenter(QPointF(10, 20.0005));
    QCOMPARE(cPage.findChild<QLineEdit *>("lineEditBeamPosX")->text(), QString("1.235"));
    QCOMPARE(cPage.findChild<QLineEdit *>("lineEditBeamPosY")->text(), QString("-7.500"));
    QCOMPARE(cPage.findChild<QLineEdit *>("lineEditLensCenterX")->text(), QString("10.000"));
    cPage.hideStepTestGroup();
    // isHidden() reports an explicit hide. The page is never shown, so isVisible() would be false
    // even without hideStepTestGroup().
    QVERIFY(cPage.findChild<QWidget *>("groupBoxStepTest")->isHidden());
}

void tst_PeakTable::initTestCase()
{
    // Never the system-wide settings file.
    tcSettings::setApplicationSettingsPath(tnTestFiles::tmpDir() + "/qel.ini");
}

QTEST_MAIN(tst_PeakTable)
#include "tst_peakTable.moc"
