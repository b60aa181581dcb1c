// The simple plot: curve colours, data by curve number, the context menu and its Y scales, and the CSV
// file read back by Python's csv.

#include <QMenu>
#include <QMessageBox>
#include <QtTest>
#include <qwt_plot.h>
#include <qwt_plot_curve.h>
#include <qwt_scale_div.h>

#include "core/tcSettings.h"
#include "plots/tcSimplePlot.h"
#include "tnBoxAnswerer.h"
#include "tnPythonCsv.h"
#include "tnTestFiles.h"

namespace
{
// Looks through the menu's direct entries and not into submenus, so a nested entry has to be
// reached one menu at a time. The text must match exactly. Null means no entry has that text,
// which the tests also use to prove an entry is absent.
QAction *findAction(QMenu *apMenu, const QString &arText)
{
    for (QAction *pAction : apMenu->actions()) {
        if (pAction->text() == arText)
            return pAction;
    }
    return nullptr;
}
} // namespace

// Every test builds its own tcSimplePlot, so curve numbers start again at 0. Only the settings
// path and the message box answerer outlive a test.
class tst_SimplePlot : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void coloursCycle();
    void dataByNumber();
    void menuAndYScale();
    void csvReadBack();
    void csvFailureSaysSo();
    void tracker();
};

void tst_SimplePlot::initTestCase()
{
    // Set before the first plot is built, so that settings go to a scratch file.
    tcSettings::setApplicationSettingsPath(tnTestFiles::tmpDir() + "/qel.ini");
}

void tst_SimplePlot::coloursCycle()
{
    tcSimplePlot cPlot;
    // addCurve returns the number that setData and curve() take later, counted from 0.
    for (int i = 0; i < 9; ++i)
        QCOMPARE(cPlot.addCurve(QString("c%1").arg(i)), i);
    QCOMPARE(cPlot.curve(0)->pen().color(), QColor(Qt::yellow));
    QCOMPARE(cPlot.curve(1)->pen().color(), QColor(Qt::red));
    QCOMPARE(cPlot.curve(7)->pen().color(), QColor(Qt::darkYellow));
    // Eight colours are in the cycle: curve 7 has the last one and curve 8 starts again with the
    // colour of curve 0.
    QCOMPARE(cPlot.curve(8)->pen().color(), QColor(Qt::yellow));
    QCOMPARE(cPlot.curve(8)->pen().width(), 2);
}

void tst_SimplePlot::dataByNumber()
{
    tcSimplePlot cPlot;
    cPlot.addCurve("a");
    cPlot.setData(0, QVector<QPointF>{{0, 1}, {1, 2}});
    // Numbers 1 and -1 have no curve, and both calls must leave curve 0 alone.
    cPlot.setData(1, QVector<QPointF>{{0, 1}});
    cPlot.setData(-1, QVector<QPointF>{{0, 1}});
    // New data replaces the old: two points followed by three give a size of 3, not 5.
    cPlot.setData(0, std::vector<QPointF>{{5, 5}, {6, 6}, {7, 7}});
    QCOMPARE(int(cPlot.curve(0)->dataSize()), 3);
    cPlot.setCurveSymbol(0, true);
    QVERIFY(cPlot.curve(0)->symbol());
    cPlot.setCurveStyle(0, false);
    QCOMPARE(cPlot.curve(0)->style(), QwtPlotCurve::NoCurve);
}

void tst_SimplePlot::menuAndYScale()
{
    tcSimplePlot cPlot;
    cPlot.addCurve("Residual");
    // The caller owns the returned menu, hence the scoped pointer.
    QScopedPointer<QMenu> pMenu(cPlot.buildContextMenu());
    QVERIFY(findAction(pMenu.data(), "Grid"));
    QVERIFY(findAction(pMenu.data(), "Zoom out One"));
    QAction *pShow = findAction(pMenu.data(), "Residual");
    QVERIFY(pShow && pShow->isChecked());
    pShow->setChecked(false);
    QVERIFY(!cPlot.curve(0)->isVisible());
    QAction *pScale = findAction(pMenu.data(), "Y scale");
    QVERIFY(pScale);
    QAction *pUm = findAction(pScale->menu(), "um");
    QVERIFY(pUm);
    QAction *pFive = findAction(pUm->menu(), "5");
    QVERIFY(pFive);
    pFive->trigger();
    const QwtScaleDiv &rY = cPlot.plot()->axisScaleDiv(QwtPlot::yLeft);
    // The entry 5 under um sets the axis to plus and minus 0.005, so the plot's own unit is a
    // thousand times larger. The tolerance absorbs floating-point rounding.
    QVERIFY(std::fabs(rY.lowerBound() + 0.005) < 1e-12);
    QVERIFY(std::fabs(rY.upperBound() - 0.005) < 1e-12);
    cPlot.disableYScaleMenu();
    // The menu is built anew because disableYScaleMenu is checked on a menu created after the
    // call.
    QScopedPointer<QMenu> pPlain(cPlot.buildContextMenu());
    QVERIFY(!findAction(pPlain.data(), "Y scale"));
    QVERIFY(findAction(pPlain.data(), "Copy"));
}

void tst_SimplePlot::csvReadBack()
{
    tcSimplePlot cPlot;
    cPlot.addCurve("A");
    cPlot.addCurve("B");
    cPlot.setData(0, QVector<QPointF>{{0, 1.5}, {1, 2.25}, {2, -3}});
    // B has two points more than A, and 1234567 needs more than six significant digits.
    cPlot.setData(1, QVector<QPointF>{{0.125, 1}, {1, 2}, {2, 3}, {3, 4}, {1234567, 5}});
    const QString cPath = tnTestFiles::tmpDir() + "/simple.csv";
    QVERIFY(cPlot.saveTo(cPath));
    bool bOk = false;
    const QList<QStringList> cRows = tnPythonCsv::read(cPath, &bOk);
    QVERIFY(bOk);
    QCOMPARE(cRows.size(), 6);
    // The empty last cell comes from the comma that ends every line.
    QCOMPARE(cRows[0], (QStringList{"A(x)", "A(y)", "B(x)", "B(y)", ""}));
    QCOMPARE(cRows[1], (QStringList{"0", "1.50000", "0.125", "1.00000", ""}));
    QCOMPARE(cRows[3], (QStringList{"2", "-3.00000", "2", "3.00000", ""}));
    // A has run out of points here; its two cells stay empty so that B keeps its columns.
    QCOMPARE(cRows[4], (QStringList{"", "", "3", "4.00000", ""}));
    // x is written with six significant digits and y with five decimals.
    QCOMPARE(cRows[5], (QStringList{"", "", "1.23457e+06", "5.00000", ""}));
}

void tst_SimplePlot::csvFailureSaysSo()
{
    QStringList cTexts;
    // Installed before saveTo, because a modal box without an answer would block the test.
    tnTest::setMessageBoxAnswerer([&cTexts](QMessageBox &arBox) {
        cTexts << arBox.text();
        arBox.close();
    });
    tcSimplePlot cPlot;
    cPlot.addCurve("A");
    QVERIFY(!cPlot.saveTo(tnTestFiles::tmpDir() + "/none/simple.csv"));
    // The lambda refers to the local cTexts, so it is removed before that list goes away.
    tnTest::setMessageBoxAnswerer(nullptr);
    QCOMPARE(cTexts.size(), 1);
}

void tst_SimplePlot::tracker()
{
    tcSimplePlot cPlot;
    cPlot.setPrecision(QwtPlot::yLeft, 0);
    cPlot.setPrecision(QwtPlot::xBottom, 2);
    cPlot.setPrecision(QwtPlot::yRight, 7);
    // x is rounded to two decimals and y to none, so 99.6 reads 100. The 7 set for the right axis
    // must not show up.
    QCOMPARE(cPlot.zoomer()->trackerTextF(QPointF(1.2345, 99.6)).text(), QString("1.23,100"));
}

QTEST_MAIN(tst_SimplePlot)
#include "tst_simplePlot.moc"
