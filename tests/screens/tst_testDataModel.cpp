// The report tree: rows announced to views as the report grows, the values each row shows, the active group
// and lens, and refused additions.
#include "screens/tcTestDataModel.h"
#include "screens/tcWidgetTestData.h"

#include <QAbstractItemModelTester>
#include <QBrush>
#include <QGroupBox>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTreeView>
#include <QtTest>

#include <memory>

#include "core/tcLensType.h"
#include "core/tcSettings.h"
#include "reports/tcReportGroup.h"
#include "reports/tcReportLens.h"
#include "reports/tcReportMeasurement.h"
#include "reports/tcWorkRequest.h"
#include "tnBoxAnswerer.h"
#include "tnTestFiles.h"

namespace
{
// Builds small reports through the tree view's own add methods and reads the model back cell by
// cell; in some tests Qt's model tester watches the row signals meanwhile. The report has to be
// set first. After that additions go to what is active: a new group becomes the active one, a new
// lens the active one within it, and measurements are added while their lens is active. The small
// factories here create the records, lenses and measurements, and the latter two are handed over
// by unique_ptr. Settings are shared by the whole program, so tests that change one remove it
// again.
tpMeasurement record(const QVector<double> &arDiameters, double arCT, double arPSag,
                     const QVector<double> &arLayers = QVector<double>())
{
    tpMeasurement pRecord(new tcMeasurement());
    pRecord->setLensDiameters(arDiameters);
    pRecord->setLensCT(arCT);
    pRecord->setCorrectedPSag(arPSag);
    pRecord->setLayerThicknesses(arLayers);
    // Every record has the same value, so column 5 reads 8.5 for a lens average as well as for a
    // single measurement.
    pRecord->mnBCE = 8.5;
    pRecord->setStatus(1);
    return pRecord;
}

std::unique_ptr<tcReportLens> lens(const QString &arName)
{
    std::unique_ptr<tcReportLens> pLens(new tcReportLens());
    pLens->setName(arName);
    return pLens;
}

std::unique_ptr<tcReportMeasurement> measurement(const QString &arLens, const tpMeasurement &apRecord)
{
    std::unique_ptr<tcReportMeasurement> pItem(new tcReportMeasurement(apRecord));
    // The item gets the name of its lens; the tree adds the number itself and shows L1.1, L1.2 and
    // so on.
    pItem->setName(arLens);
    return pItem;
}
} // namespace

class tst_testDataModel : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void treeGrowsUnderTheTester();
    void cellValues();
    void delimiterSetting();
    void refusedAdditions();
    void clicksAndActiveItems();
    void onePrecisionAndColumnsFitTheirContent();

private:
    tpLensType mpType;
};

void tst_testDataModel::initTestCase()
{
    tcSettings::setApplicationSettingsPath(tnTestFiles::tmpDir() + "/qel.ini");
    const QString cTypes = tnTestFiles::writeFile(tnTestFiles::tmpDir() + "/lenstypes.ini", "[SiHy]\ncoeff\\size=4\n");
    // One type is shared by the groups of all tests; groups that are to have none get a null
    // pointer instead.
    mpType = tpLensType(new tcLensType(QStringLiteral("SiHy"), tcSettings::getSettings(cTypes)));
}

// Two groups, lenses inserted out of order, measurements: every step keeps the model consistent for views.
void tst_testDataModel::treeGrowsUnderTheTester()
{
    // Declared before the view, the report outlives the view and model that refer to it.
    tcWorkRequest cReport(tnTestFiles::tmpDir(), QStringLiteral("WR1"));
    tcWidgetTestData cView;
    cView.setWorkRequest(&cReport);
    // Attached while the tree is still empty, the tester follows every insertion below and reports
    // a wrong one as a test failure.
    QAbstractItemModelTester cTester(cView.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    tcTestDataModel *pModel = cView.model();

    tcReportGroup *pG1 = cView.addGroup(std::make_unique<tcReportGroup>("G1", "", "lot", QDate(2027, 1, 5), mpType));
    QVERIFY(pG1);
    // L1 comes last so that it is the active lens when its measurements arrive.
    for (const char *pName : {"L10", "L2", "L1"})
        QVERIFY(cView.addLens(lens(pName)));
    // The result is the measurement's number within its lens, counted from 1; a refused one gives
    // -1.
    QCOMPARE(cView.addMeasurement(measurement("L1", record({12.0}, 0.1, 0.2))), 1);
    QCOMPARE(cView.addMeasurement(measurement("L1", record({12.2}, 0.12, 0.22))), 2);
    // A group without a lens type is accepted too.
    QVERIFY(cView.addGroup(std::make_unique<tcReportGroup>("G2", "", "", QDate(), tpLensType())));

    QCOMPARE(pModel->rowCount(), 2);
    const QModelIndex cG1 = pModel->index(0, 0);
    QCOMPARE(pModel->rowCount(cG1), 3);
    QStringList cLenses;
    for (int n = 0; n < 3; ++n)
        cLenses << pModel->index(n, 0, cG1).data().toString();
    // Numbers inside names are compared as numbers; a plain text order would put L10 before L2.
    QCOMPARE(cLenses, (QStringList{"L1", "L2", "L10"}));
    const QModelIndex cL1 = pModel->index(0, 0, cG1);
    QCOMPARE(pModel->rowCount(cL1), 2);
    QCOMPARE(pModel->index(0, 0, cL1).data().toString(), QStringLiteral("L1.1"));
    QCOMPARE(pModel->index(1, 0, cL1).data().toString(), QStringLiteral("L1.2"));
    // The lens row shows the average of its measurements.
    QCOMPARE(pModel->index(0, 4, cG1).data().toDouble(), 0.11);
    // Going down with index and up with parent must lead to the same index, and a top-level row
    // must have an invalid parent, or views lose their place in the tree.
    QCOMPARE(pModel->parent(pModel->index(1, 0, cL1)), cL1);
    QVERIFY(!pModel->parent(cG1).isValid());
    QCOMPARE(pModel->findIndex(cReport.groups().at(0)->lenses().at(0)), cL1);
    // The index is two levels down and in column 3, so groupOf has to climb from any depth and
    // column.
    QCOMPARE(pModel->groupOf(pModel->index(1, 3, cL1)), pG1);
    QCOMPARE(pModel->headerData(4, Qt::Horizontal).toString(), QStringLiteral("CT (mm)"));
    QVERIFY(!pModel->headerData(4, Qt::Vertical).isValid());
}

void tst_testDataModel::cellValues()
{
    tcWorkRequest cReport(tnTestFiles::tmpDir(), QStringLiteral("WR2"));
    tcWidgetTestData cView;
    cView.setWorkRequest(&cReport);
    tcTestDataModel *pModel = cView.model();
    cView.addGroup(std::make_unique<tcReportGroup>("Typed", "a note", "lot", QDate(2027, 1, 5), mpType));
    cView.addLens(lens("7"));
    // Two diameters in one record test how several values are joined in a cell; the first needs
    // rounding.
    cView.addMeasurement(measurement("7", record({11.9994, 12.1}, 0.1, 0.2)));
    cView.addMeasurement(measurement("7", record({12.0}, 0.1234, 0.2, {0.07, 0.0534})));
    cView.addGroup(std::make_unique<tcReportGroup>("Untyped", "", "", QDate(), tpLensType()));

    const QModelIndex cTyped = pModel->index(0, 0);
    QCOMPARE(pModel->data(cTyped, Qt::ToolTipRole).toString(), QStringLiteral("a note"));
    // The group has a note and so shows an icon; the lens below, created without one, must not.
    QVERIFY(pModel->data(cTyped, Qt::DecorationRole).isValid());
    QCOMPARE(pModel->index(0, 1).data().toString(), QStringLiteral("SiHy"));
    QCOMPARE(pModel->index(0, 1).data(Qt::ToolTipRole).toString(), mpType->toString());
    QCOMPARE(pModel->index(0, 2).data().toString(), QString());
    const QModelIndex cUntyped = pModel->index(1, 1);
    QCOMPARE(cUntyped.data().toString(), QStringLiteral("no lens"));
    // A missing lens type stands out in red and has no tooltip, as there is no type to describe.
    QCOMPARE(cUntyped.data(Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::red));
    QCOMPARE(cUntyped.data(Qt::ToolTipRole).toString(), QString());

    const QModelIndex cLens = pModel->index(0, 0, cTyped);
    QVERIFY(!pModel->data(cLens, Qt::DecorationRole).isValid());
    const QModelIndex cFirst = pModel->index(0, 0, cLens);
    // The values are rounded to three decimals, 11.9994 to 11.999, and separated by a line break
    // because no delimiter is set.
    QCOMPARE(pModel->index(0, 1, cLens).data().toString(), QStringLiteral("11.999\n12.100"));
    // Column 2 is not stored in the record but is the sum of CT and PSag: 0.1 + 0.2 = 0.3.
    QCOMPARE(pModel->index(0, 2, cLens).data().toDouble(), 0.3);
    QCOMPARE(pModel->index(0, 4, cLens).data().toString(), QStringLiteral("0.100"));
    // Layer thicknesses follow the CT in brackets: 0.1234 becomes 0.123, 0.07 becomes 0.070 and
    // 0.0534 becomes 0.053.
    QCOMPARE(pModel->index(1, 4, cLens).data().toString(), QStringLiteral("0.123[0.070\n0.053]"));
    QCOMPARE(pModel->index(1, 4, cLens).data(Qt::ToolTipRole), pModel->index(1, 4, cLens).data());
    QCOMPARE(pModel->index(1, 5, cLens).data().toDouble(), 8.5);
    // Only the display role has a value here; the edit role gives an invalid one.
    QVERIFY(!pModel->index(1, 5, cLens).data(Qt::EditRole).isValid());

    // The expert's tooltip ends with the record's dump, without a reload.
    const QString cPlain = cFirst.data(Qt::ToolTipRole).toString();
    QCOMPARE(cPlain, QStringLiteral("Lens: 7 Measurement: MEAS1\n"));
    // The index taken before the switch is used again below, which works only because changing the
    // mode does not rebuild the tree.
    pModel->setExpertMode(true);
    QVERIFY(cFirst.data(Qt::ToolTipRole).toString().startsWith(cPlain + "\n----------------\n\n\n"));
    // The extra length is more than the separator alone would add, so some of the dump has to be
    // there.
    QVERIFY(cFirst.data(Qt::ToolTipRole).toString().size() > cPlain.size() + 40);
}

void tst_testDataModel::delimiterSetting()
{
    // The setting is written before the view exists, so the view has it from the start.
    tcSettings::getSettings()->setValue(QStringLiteral("Application/delimiterText"), QStringLiteral("; "));
    tcWorkRequest cReport(tnTestFiles::tmpDir(), QStringLiteral("WR3"));
    tcWidgetTestData cView;
    cView.setWorkRequest(&cReport);
    cView.addGroup(std::make_unique<tcReportGroup>("G", "", "", QDate(), mpType));
    cView.addLens(lens("1"));
    cView.addMeasurement(measurement("1", record({11.9994, 12.1}, 0.1, 0.2)));
    tcTestDataModel *pModel = cView.model();
    const QModelIndex cLens = pModel->index(0, 0, pModel->index(0, 0));
    QCOMPARE(pModel->index(0, 1, cLens).data().toString(), QStringLiteral("11.999; 12.100"));
    // A null delimiter stands for the line break, and the rows already in the tree follow without
    // being added again.
    cView.delimiterChanged(QString());
    QCOMPARE(pModel->index(0, 1, cLens).data().toString(), QStringLiteral("11.999\n12.100"));
    tcSettings::getSettings()->remove(QStringLiteral("Application/delimiterText"));
}

void tst_testDataModel::refusedAdditions()
{
    tcWidgetTestData cView;
    QSignalSpy cErrors(&cView, &tcWidgetTestData::sig_flashError);
    QVERIFY(!cView.addGroup(std::make_unique<tcReportGroup>("G", "", "", QDate(), mpType)));
    // Taking the signal out leaves the spy empty, so each later check sees the error of its own
    // call only.
    QCOMPARE(cErrors.takeFirst().at(0).toString(), QStringLiteral("Trying to add group with no Report"));

    tcWorkRequest cReport(tnTestFiles::tmpDir(), QStringLiteral("WR4"));
    cView.setWorkRequest(&cReport);
    // The tester also makes sure that a refused addition does not announce a row.
    QAbstractItemModelTester cTester(cView.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QVERIFY(!cView.addLens(lens("1")));
    QCOMPARE(cErrors.takeFirst().at(0).toString(), QStringLiteral("Unable to add lens as no group is selected"));
    cView.addGroup(std::make_unique<tcReportGroup>("G", "", "", QDate(), mpType));
    // There is an active group now but no lens in it, so the measurement has nowhere to go.
    QCOMPARE(cView.addMeasurement(measurement("nolens", record({12.0}, 0.1, 0.2))), -1);
    QCOMPARE(cErrors.takeFirst().at(0).toString(), QStringLiteral("Unable to add measurement as no lens is selected"));
    // The refused measurement must not have created a lens row by the way.
    QCOMPARE(cView.model()->rowCount(cView.model()->index(0, 0)), 0);

    // Without a report the tree is empty and says so.
    cView.setWorkRequest(nullptr);
    QCOMPARE(cView.model()->rowCount(), 0);
    QCOMPARE(cView.findChild<QGroupBox *>("groupBox")->title(), QStringLiteral("No Active Group"));
}

void tst_testDataModel::clicksAndActiveItems()
{
    tcWorkRequest cReport(tnTestFiles::tmpDir(), QStringLiteral("WR5"));
    {
        // The view lives in its own block, so the report can be examined after the view is
        // destroyed.
        tcWidgetTestData cView;
        cView.setWorkRequest(&cReport);
        QSignalSpy cGroups(&cView, &tcWidgetTestData::groupSelected);
        QSignalSpy cItems(&cView, &tcWidgetTestData::itemSelected);
        tcReportGroup *pGroup = cView.addGroup(std::make_unique<tcReportGroup>("G", "", "", QDate(), mpType));
        // The last signal is taken because only the final selection matters, not how many signals
        // came before it.
        QCOMPARE(cGroups.takeLast().at(0).toUuid(), pGroup->uuid());
        QCOMPARE(cView.findChild<QGroupBox *>("groupBox")->title(), QStringLiteral("G"));
        tcReportLens *pA = cView.addLens(lens("A"));
        tcReportLens *pB = cView.addLens(lens("B"));
        // Adding B moved the active lens on from A.
        QCOMPARE(cView.activeLens(), pB);
        cView.addMeasurement(measurement("B", record({12.0}, 0.1, 0.2)));
        tcTestDataModel *pModel = cView.model();
        const QModelIndex cA = pModel->findIndex(pA);
        const QModelIndex cMeas = pModel->index(0, 0, pModel->findIndex(pB));

        // Signals sent while the tree was being filled are dropped, so that only the clicks are
        // judged.
        cItems.clear();
        cView.viewItemClicked(cMeas);
        // The click reports the measurement itself, while the active lens becomes the one it
        // belongs to.
        QCOMPARE(cItems.takeLast().at(0).toUuid(), pB->child(0)->uuid());
        QCOMPARE(cView.activeLens(), pB);
        cView.viewItemClicked(cA);
        QCOMPARE(cView.activeLens(), pA);
        QCOMPARE(cItems.takeLast().at(0).toUuid(), pA->uuid());

        cView.setActiveGroup(nullptr);
        // Having no active group is announced as a null id.
        QCOMPARE(cGroups.takeLast().at(0).toUuid(), QUuid());
        // The double click falls on column 3 of the group's row and still activates the group, so
        // the column does not matter.
        cView.viewItemDoubleClicked(pModel->index(0, 3));
        QCOMPARE(cView.activeGroup(), pGroup);
        QCOMPARE(cView.findGroup(pGroup->uuid()), pGroup);
        QVERIFY(!cView.findGroup(QUuid::createUuid()));
    }
    // The screen owns the report: the view leaves it alone.
    QCOMPARE(cReport.groups().size(), 1);
}

QTEST_MAIN(tst_testDataModel)
// Lens averages and measurements show the report precision alike, and no column cuts its header, the
// measurement names or the values.
void tst_testDataModel::onePrecisionAndColumnsFitTheirContent()
{
    tcSettings::getSettings()->setValue(QStringLiteral("reportPrecision"), 4);
    tcWorkRequest cReport(tnTestFiles::tmpDir(), QStringLiteral("WR9"));
    tcWidgetTestData cView;
    cView.resize(300, 300); // narrower than the columns need
    cView.setWorkRequest(&cReport);
    // The view has taken the precision over by now: the rows added below still show four decimals
    // although the setting is gone.
    tcSettings::getSettings()->remove(QStringLiteral("reportPrecision"));
    QVERIFY(cView.addGroup(std::make_unique<tcReportGroup>("G", "", "lot", QDate(2027, 1, 5), mpType)));
    const QString cLensName = QStringLiteral("L-2026-12-17-long-lens-name");
    QVERIFY(cView.addLens(lens(cLensName)));
    QCOMPARE(cView.addMeasurement(measurement(cLensName, record({12.0}, 0.1, 0.2))), 1);
    QCOMPARE(cView.addMeasurement(measurement(cLensName, record({12.25}, 0.125, 0.225))), 2);
    tcTestDataModel *pModel = cView.model();
    const QModelIndex cLens = pModel->index(0, 0, pModel->index(0, 0));
    // Average 0.1125 CT, 0.2125 PSag: four decimals in both kinds of row.
    const QStringList lLens = {pModel->index(0, 1, pModel->index(0, 0)).data().toString(),
                               pModel->index(0, 2, pModel->index(0, 0)).data().toString(),
                               pModel->index(0, 3, pModel->index(0, 0)).data().toString(),
                               pModel->index(0, 4, pModel->index(0, 0)).data().toString(),
                               pModel->index(0, 5, pModel->index(0, 0)).data().toString()};
    // The diameter is (12.0 + 12.25) / 2 = 12.125, and the second value is the sum of the
    // averages, 0.1125 + 0.2125 = 0.325. Padding zeros bring both to four decimals.
    QCOMPARE(lLens, QStringList({"12.1250", "0.3250", "0.2125", "0.1125", "8.5000"}));
    QStringList lMeasurement;
    for (int c = 1; c <= 5; ++c)
        lMeasurement << pModel->index(1, c, cLens).data().toString();
    // Row 1 is the second measurement, whose second value is 0.125 + 0.225 = 0.35.
    QCOMPARE(lMeasurement, QStringList({"12.2500", "0.3500", "0.2250", "0.1250", "8.5000"}));

    tnTest::setMessageBoxAnswerer([](QMessageBox &arBox) { arBox.close(); }); // the platform's own notices
    cView.show();
    QVERIFY(QTest::qWaitForWindowExposed(&cView));
    QTreeView *pTree = cView.treeView();
    pTree->expandAll();
    const QFontMetrics cHeaderFont(pTree->header()->font());
    // The column widths may be set only when the event loop runs, so the check is repeated until
    // they are. Measurement rows are indented by two levels, so column 0 has to be wider than
    // that.
    QTRY_VERIFY(pTree->header()->sectionSize(0) > pTree->indentation() * 2);
    for (int c = 0; c < pModel->columnCount(); ++c) {
        const QString cHeader = pModel->headerData(c, Qt::Horizontal).toString();
        // The text is measured in the header's own font, which may differ from that of the cells.
        QVERIFY2(pTree->header()->sectionSize(c) >= cHeaderFont.horizontalAdvance(cHeader),
                 qPrintable(QStringLiteral("column %1 cuts \"%2\"").arg(c).arg(cHeader)));
    }
    const QModelIndex cSecond = pModel->index(1, 0, cLens);
    // For column 0 the tree's rectangle leaves out the indentation, so its width can be compared
    // directly with the text.
    const QRect cCell = pTree->visualRect(cSecond);
    const int nText = QFontMetrics(pTree->font()).horizontalAdvance(cSecond.data().toString());
    QVERIFY2(cCell.width() >= nText, qPrintable(QStringLiteral("%1 < %2").arg(cCell.width()).arg(nText)));

    // Further down a long report: a longer name scrolled into view widens its column.
    for (int l = 0; l < 60; ++l)
        QVERIFY(cView.addLens(lens(QStringLiteral("M%1").arg(l, 2, 10, QLatin1Char('0')))));
    // M99 sorts after M00 to M59, which puts this name at the bottom of the group, far below a
    // window only 300 pixels high.
    const QString cLongest = QStringLiteral("M99-a-much-longer-lens-name-at-the-very-end-of-the-group");
    QVERIFY(cView.addLens(lens(cLongest)));
    // Back to the top, so that the long name starts out of view whatever adding the lenses did to
    // the scroll position.
    pTree->scrollToTop();
    const QModelIndex cGroup = pModel->index(0, 0);
    // The row is found by its text; if it were missing, the index would stay invalid with row -1
    // and fail the next check.
    QModelIndex cLast;
    for (int r = 0; r < pModel->rowCount(cGroup); ++r)
        if (pModel->index(r, 0, cGroup).data().toString() == cLongest)
            cLast = pModel->index(r, 0, cGroup);
    QVERIFY(cLast.row() > 40); // below the rows in view
    // The premise of this part: if the row were already in view, widening on scrolling would not
    // be tested.
    QVERIFY(!pTree->viewport()->rect().intersects(pTree->visualRect(cLast)));
    pTree->scrollTo(cLast);
    const int nLongest = QFontMetrics(pTree->font()).horizontalAdvance(cLongest);
    // The rectangle is fetched anew on each try, because the column may widen only some time after
    // the scroll.
    QTRY_VERIFY2(pTree->visualRect(cLast).width() >= nLongest,
                 qPrintable(QStringLiteral("%1 < %2").arg(pTree->visualRect(cLast).width()).arg(nLongest)));
    tnTest::setMessageBoxAnswerer(nullptr);
}

#include "tst_testDataModel.moc"
