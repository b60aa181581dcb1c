// The diameter-fit view and the lens-type table: per-diameter buttons, the values of a fit, the residual
// series, pause, staleness, the fit log, the lens-type table and the guarded lens-file editing.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>
#include <QtTest>
#include <qwt_plot_curve.h>

#include <cmath>

#include "core/tcEventLog.h"
#include "core/tcPlatformData.h"
#include "core/tcSettings.h"
#include "plots/tcSimplePlot.h"
#include "tcFakeGroupDatabase.h"
#include "tcOpenedUrls.h"
#include "tests/engine/engineFixtures.h"
#include "tnBoxAnswerer.h"
#include "tnPageTest.h"
#include "vision/tcDiameterFitDlg.h"
#include "vision/tcLensTable.h"
#include "vision/tcLensTableModel.h"

class tst_diameterFitDlg : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void diameterButtons();
    void fitValues();
    void lengthUnitsFollowCalibration_data();
    void lengthUnitsFollowCalibration();
    void smallestSizeShowsEverything();
    void residualSeriesAndVertices();
    void pauseFreezesEverything();
    void staleAfterTwoSeconds();
    void hiddenViewIgnoresFits();
    void measurementRecord();
    void fitLog();
    void unopenableLogIsRefused();
    void lensTable();
    void lensTableWithoutFile();
    void editingTheLensFile_data();
    void editingTheLensFile();

private:
    // A lens type in the test's lens-types file; the platform data reloads it.
    void writeLensFile(const QList<QVariantMap> &arTypes)
    {
        QSettings cFile(mcLensFile, QSettings::IniFormat);
        cFile.clear();
        cFile.setValue(QStringLiteral("File Version"), QStringLiteral("12"));
        for (const QVariantMap &rType : arTypes) {
            cFile.beginGroup(rType.value("name").toString());
            const QVariantList cDiameters = rType.value("diameters").toList();
            cFile.beginWriteArray(QStringLiteral("diameters"), cDiameters.size());
            for (int n = 0; n < cDiameters.size(); ++n) {
                cFile.setArrayIndex(n);
                cFile.setValue(QStringLiteral("diameterMM"), cDiameters[n]);
            }
            cFile.endArray();
            const QVariantList cLayers = rType.value("layers").toList();
            cFile.beginWriteArray(QStringLiteral("layers"), cLayers.size());
            for (int n = 0; n < cLayers.size(); ++n) {
                cFile.setArrayIndex(n);
                cFile.setValue(QStringLiteral("groupIndex"), cLayers[n]);
            }
            cFile.endArray();
            cFile.setValue(QStringLiteral("Max CT MM"), rType.value("maxCt", 0.6));
            cFile.setValue(QStringLiteral("Edge Flat MM"), 0.1234567);
            cFile.setValue(QStringLiteral("Diameter Coeffs"), rType.value("diamCoeffs", QStringList{"0", "1"}));
            for (const char *pKey : {"Sag Coeffs", "CT Coeffs", "PSag OOR Coeffs"})
                cFile.setValue(QLatin1String(pKey), QStringList{"0", "1"});
            cFile.endGroup();
        }
        cFile.sync();
        tcPlatformData::instance()->loadLensTypes(mcLensFile);
    }
    tpLensType lens(const QString &arName) const { return tcPlatformData::instance()->findLensType(arName); }
    // A fit of diameter anIndex: semi-axes in mm, anWedges wedges of which anFound have an edge point.
    static tpWedgeDataList fit(int anIndex, double anMajor, double anMinor, int anWedges, int anFound)
    {
        tpWedgeDataList pList(new CWedgeDataList(anIndex));
        pList->mcCenter = QPointF(1000, 1000);
        pList->mcEllipse = tcEllipse(QPointF(12.5, 11.25), 33.3, anMajor, anMinor);
        pList->mnFitScore = 0.1234567;
        pList->mvWedges.resize(size_t(anWedges));
        for (int n = 0; n < anWedges; ++n) {
            CWedgeData &rWedge = pList->mvWedges[size_t(n)];
            rWedge.mnIndex = n;
            const double t = 2 * M_PI * n / anWedges;
            rWedge.edgePt = QPointF(1000 + 500 * std::cos(t), 1000 - 500 * std::sin(t));
            rWedge.mnEdgeIndex = n < anFound ? 0 : -1;
            rWedge.mnResidual = 0.001 * n;
            rWedge.mnRadialDeviation = -0.002 * n;
            pList->mcEllipse.mvPoints.emplace_back(360.0 * n / anWedges, 0.5 * n);
        }
        return pList;
    }
    // The next file dialog chooses arPath.
    void chooseFile(const QString &arPath)
    {
        QTimer::singleShot(0, this, [arPath] {
            auto *pDialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            QVERIFY(pDialog);
            pDialog->selectFile(arPath);
            static_cast<QDialog *>(pDialog)->accept();
        });
    }
    QString label(const char *apName) const { return mpView->findChild<QLabel *>(QLatin1String(apName))->text(); }
    QString field(const char *apName) const { return mpView->findChild<QLineEdit *>(QLatin1String(apName))->text(); }
    int points(int anCurve) const { return int(mpView->residualPlot()->curve(anCurve)->dataSize()); }

    QTemporaryDir mcDir;
    QString mcLensFile;
    QStringList mcBoxes;
    tcOpenedUrls mcOpened;
    std::unique_ptr<tcDiameterFitDlg> mpView;
    QDateTime mcNow;
};

void tst_diameterFitDlg::initTestCase()
{
    tnTest::collectMessageBoxes(mcBoxes);
    tcSettings::setApplicationSettingsPath(mcDir.filePath(QStringLiteral("qel.ini")));
    mcLensFile = mcDir.filePath(QStringLiteral("lenses.ini"));
    tcSettings::getSettings()->setValue(QStringLiteral("lensesFile"), mcLensFile);
    tcEventLog::instance()->setFileName(mcDir.filePath(QStringLiteral("audit.log")));
    // A member of the expert group, so that expert mode can be switched on.
    tcSettings::getSettings()->setValue(QStringLiteral("Application/applicationGroup"), QStringLiteral("lensops"));
    tcSettings::getSettings()->setValue(QStringLiteral("Application/expertGroup"), QStringLiteral("lensexperts"));
    tsFakeGroups cGroups;
    cGroups.mcMemberGroups = QStringList{QStringLiteral("lensops"), QStringLiteral("lensexperts")};
    cGroups.mcAllGroups = QStringList{QStringLiteral("users"), QStringLiteral("lensops"), QStringLiteral("lensexperts")};
    tcFakeGroupDatabase::install(cGroups);
    installFakeCalibration();
    QVERIFY(tcPlatformData::instance()->isExpertAllowed());
    QTest::qWait(20);
    writeLensFile({{{"name", "TWO"}, {"diameters", QVariantList{8.6, 14.2}}, {"layers", QVariantList{1.41, 1.38}},
                    {"diamCoeffs", QStringList{"0.01", "1.002"}}, {"maxCt", 10}},
                   {{"name", "NOLAYER"}, {"diameters", QVariantList{12.0}}, {"maxCt", 9}}});
}

void tst_diameterFitDlg::init()
{
    mcBoxes.clear();
    mcOpened.mcPaths.clear();
    mpView.reset(new tcDiameterFitDlg);
    mcNow = QDateTime::fromString(QStringLiteral("2026-12-17T10:00:00"), Qt::ISODate);
    mpView->setClock([this] { return mcNow; });
    mpView->show();
    QVERIFY(QTest::qWaitForWindowExposed(mpView.get()));
}

void tst_diameterFitDlg::diameterButtons()
{
    QCOMPARE(mpView->windowTitle(), QStringLiteral("Diameter Fit"));
    QVERIFY(field("lineEditLensType").isEmpty());
    QCOMPARE(field("lineEditLensFileVer"), QStringLiteral("12"));
    mpView->onLensChanged(lens("TWO"));
    auto *pD0 = mpView->findChild<QPushButton *>(QStringLiteral("pushButtonD_0"));
    auto *pD1 = mpView->findChild<QPushButton *>(QStringLiteral("pushButtonD_1"));
    QVERIFY(pD0 && pD1);
    QCOMPARE(pD0->text(), QStringLiteral("D 1 [8.600mm]"));
    QCOMPARE(pD1->text(), QStringLiteral("D 2 [14.200mm]"));
    QVERIFY(pD0->isChecked());
    QCOMPARE(mpView->selectedDiameter(), 0);
    pD1->click();
    QCOMPARE(mpView->selectedDiameter(), 1);
    QVERIFY(!pD0->isChecked());
    QCOMPARE(field("lineEditLensType"), QStringLiteral("TWO"));
    QCOMPARE(field("lineEditGroupIndex"), QStringLiteral("1.410"));
    QCOMPARE(field("lineEditEF"), QStringLiteral("0.123457"));
    QCOMPARE(field("lineEditMaxCT"), QStringLiteral("10.000"));
    QCOMPARE(field("lineEditDiamCoeff2"), QStringLiteral("1.002"));
    QCOMPARE(field("lineEditDiamCoeff1"), QStringLiteral("0.010"));

    // A new lens type rebuilds the buttons and selects its first diameter again; none leaves none.
    mpView->onLensChanged(lens("NOLAYER"));
    QCOMPARE(mpView->findChildren<QPushButton *>(QRegularExpression(QStringLiteral("^pushButtonD_"))).size(), 1);
    QCOMPARE(mpView->selectedDiameter(), 0);
    QCOMPARE(field("lineEditGroupIndex"), QStringLiteral("1.000")); // no layers: the file's one index, 1 by default
    mpView->onLensChanged(tpLensType());
    QVERIFY(mpView->findChildren<QPushButton *>(QRegularExpression(QStringLiteral("^pushButtonD_"))).isEmpty());
    QVERIFY(field("lineEditLensType").isEmpty());
    QVERIFY(field("lineEditDiamCoeff2").isEmpty());
}

void tst_diameterFitDlg::fitValues()
{
    mpView->onLensChanged(lens("TWO"));
    mpView->onDiameterFitData(fit(0, 7.1, 7.0, 8, 8));
    QCOMPARE(label("labelOor"), QStringLiteral("0.200"));
    QCOMPARE(label("labelMajDiameter"), QStringLiteral("14.238"));
    QCOMPARE(label("labelMinorDiameter"), QStringLiteral("14.038"));
    QCOMPARE(label("labelAngle"), QStringLiteral("33.30"));
    QCOMPARE(label("labelCenterX"), QStringLiteral("12.500"));
    QCOMPARE(label("labelCenterY"), QStringLiteral("11.250"));
    QCOMPARE(label("labelOSM"), QStringLiteral("0.123457"));
    QCOMPARE(label("labelFitScore"), QStringLiteral("0.123"));
    QCOMPARE(label("labelEllipseFound"), QStringLiteral("OK"));
    QCOMPARE(label("labelDateTime"), QStringLiteral("17-Dec-2026 10:00:00 am"));
    // Without a lens type the diameters are not corrected.
    mpView->onLensChanged(tpLensType());
    mpView->onDiameterFitData(fit(0, 7.1, 7.0, 8, 8));
    QCOMPARE(label("labelMajDiameter"), QStringLiteral("14.200"));
    mpView->onDiameterFitData(fit(0, 0.0, 0.0, 8, 0));
    QCOMPARE(label("labelEllipseFound"), QStringLiteral("NO"));
}

// Outline lengths are pixels until the camera is calibrated: each length's label says which, and follows a
// calibration made or lost while the view is open.
void tst_diameterFitDlg::lengthUnitsFollowCalibration_data()
{
    QTest::addColumn<bool>("calibrated");
    QTest::addColumn<QString>("unit");
    QTest::newRow("calibrated") << true << "mm";
    QTest::newRow("not calibrated") << false << "px";
}

void tst_diameterFitDlg::lengthUnitsFollowCalibration()
{
    QFETCH(bool, calibrated);
    QFETCH(QString, unit);
    const auto labels = [this] {
        return QStringList{label("labelCenter"), label("labelDiameters"), label("labelOutOfRound")};
    };
    const auto expected = [](const QString &arUnit) {
        return QStringList{"Center (" + arUnit + "):", "Diameters (" + arUnit + "):", "Out of Round (" + arUnit + "):"};
    };
    gbFakeCalibrated = calibrated;
    mpView.reset(new tcDiameterFitDlg);
    QCOMPARE(labels(), expected(unit));
    gbFakeCalibrated = !calibrated;
    emit tcPlatformData::instance()->calibrationChanged();
    QCOMPARE(labels(), expected(calibrated ? "px" : "mm"));
    gbFakeCalibrated = true;
    emit tcPlatformData::instance()->calibrationChanged();
}

// Squeezed to the least room its layout allows: every number of the lens type in full, the log file's hint whole,
// every lens type of the table in view, no label or button cut.
void tst_diameterFitDlg::smallestSizeShowsEverything()
{
    mpView->onLensChanged(lens("TWO"));
    mpView->resize(mpView->minimumSizeHint());
    QTRY_COMPARE(mpView->size(), mpView->minimumSizeHint());
    for (QLineEdit *pEdit : mpView->findChild<QGroupBox *>(QStringLiteral("groupBox_3"))->findChildren<QLineEdit *>()) {
        const int nText = pEdit->fontMetrics().horizontalAdvance(pEdit->text());
        QVERIFY2(nText <= pEdit->contentsRect().width() - 4,
                 qPrintable(QStringLiteral("%1 \"%2\": %3 < %4").arg(pEdit->objectName(), pEdit->text())
                                .arg(pEdit->contentsRect().width() - 4)
                                .arg(nText)));
    }
    auto *pLog = mpView->findChild<QLineEdit *>(QStringLiteral("lineEditLogFile"));
    QVERIFY(pLog->text().isEmpty());
    QVERIFY(pLog->fontMetrics().horizontalAdvance(pLog->placeholderText()) <= pLog->contentsRect().width() - 4);
    QTableView *pTypes = mpView->findChild<tcLensTable *>(QStringLiteral("lensTable"))->view();
    QCOMPARE(pTypes->model()->rowCount(), 2);
    QVERIFY2(pTypes->rowViewportPosition(1) + pTypes->rowHeight(1) <= pTypes->viewport()->height(),
             qPrintable(QString::number(pTypes->viewport()->height())));
    // The log's "..." is kept narrow on purpose, below the style's least button width; its text still fits.
    auto *pBrowse = mpView->findChild<QPushButton *>(QStringLiteral("pushButtonBrowseLog"));
    QVERIFY(pBrowse->fontMetrics().horizontalAdvance(pBrowse->text()) <= pBrowse->width() - 4);
    QStringList cCut = tnPageTest::cutTexts(*mpView);
    cCut.removeAll(QStringLiteral("pushButtonBrowseLog: %1 < %2").arg(pBrowse->width()).arg(pBrowse->minimumSizeHint().width()));
    QVERIFY2(cCut.isEmpty(), qPrintable(cCut.join(QLatin1String(", "))));
}

void tst_diameterFitDlg::residualSeriesAndVertices()
{
    mpView->onDiameterFitData(fit(0, 7.1, 7.0, 120, 97));
    QCOMPARE(label("labelNumVertices"), QStringLiteral("97 / 120"));
    QCOMPARE(points(0), 120);
    QCOMPARE(points(1), 97);
    QCOMPARE(points(2), 97);
    // Wedge 30 of 120 lies straight up on the image (y down): 90 degrees counter-clockwise.
    const QwtPlotCurve *pEllipse = mpView->residualPlot()->curve(1);
    QCOMPARE(pEllipse->sample(30).x(), 90.0);
    QCOMPARE(pEllipse->sample(30).y(), 0.030);
    QCOMPARE(mpView->residualPlot()->curve(2)->sample(90).x(), 270.0);
    QCOMPARE(mpView->residualPlot()->curve(2)->sample(90).y(), -0.180);
}

void tst_diameterFitDlg::pauseFreezesEverything()
{
    mpView->onDiameterFitData(fit(0, 7.1, 7.0, 8, 8));
    mpView->setInfoText(QStringLiteral("CT = 1"));
    mpView->findChild<QPushButton *>(QStringLiteral("pushButtonPause"))->click();
    mpView->onDiameterFitData(fit(0, 6.0, 6.0, 8, 4));
    mpView->setInfoText(QStringLiteral("CT = 2"));
    mpView->setStatsText(QStringLiteral("stats"));
    mcNow = mcNow.addSecs(10);
    mpView->onDiameterFitData(tpWedgeDataList());
    mpView->onNewMeasurement(tpMeasurement());
    QCOMPARE(label("labelMajDiameter"), QStringLiteral("14.200"));
    QCOMPARE(label("labelNumVertices"), QStringLiteral("8 / 8"));
    QCOMPARE(mpView->findChild<QTextBrowser *>(QStringLiteral("textBrowser"))->toPlainText(), QStringLiteral("CT = 1"));
    QVERIFY(mpView->findChild<QTextBrowser *>(QStringLiteral("textBrowserStats"))->toPlainText().isEmpty());
}

void tst_diameterFitDlg::staleAfterTwoSeconds()
{
    mpView->onLensChanged(lens("TWO"));
    // Nothing to clear before the first fit.
    mpView->onDiameterFitData(tpWedgeDataList());
    QCOMPARE(label("labelFitScore"), QStringLiteral("0"));
    mpView->onDiameterFitData(fit(0, 7.1, 7.0, 8, 8));
    mpView->setInfoText(QStringLiteral("CT = 1"));
    mcNow = mcNow.addMSecs(1999);
    mpView->onDiameterFitData(fit(1, 4.3, 4.3, 8, 8));
    mpView->onDiameterFitData(tpWedgeDataList());
    QCOMPARE(label("labelMajDiameter"), QStringLiteral("14.238"));
    QCOMPARE(points(1), 8);
    mcNow = mcNow.addMSecs(1);
    mpView->onDiameterFitData(fit(1, 4.3, 4.3, 8, 8));
    QVERIFY(label("labelMajDiameter").isEmpty());
    QCOMPARE(label("labelEllipseFound"), QStringLiteral("NO"));
    QCOMPARE(points(0) + points(1) + points(2), 0);
    QVERIFY(mpView->findChild<QTextBrowser *>(QStringLiteral("textBrowser"))->toPlainText().isEmpty());
}

void tst_diameterFitDlg::measurementRecord()
{
    tpMeasurement pRecord(new tcMeasurement);
    tcEllipse cEllipse(QPointF(3.5, 4.25), 12.0, 7.05, 6.95);
    cEllipse.mvVertexX = {1.0, 0.0, 2.0, 3.0};
    cEllipse.mvPoints = {{0.0, 0.1}, {90.0, 0.2}};
    pRecord->setEllipse(cEllipse, 0);
    pRecord->mnOOR = 0.25;
    pRecord->setFitScore(0.5);
    pRecord->mcTimestamp = QDateTime::fromString(QStringLiteral("2026-12-01T14:05:06"), Qt::ISODate);
    mpView->onLensChanged(lens("TWO")); // the record's diameters are not corrected
    mpView->onNewMeasurement(pRecord);
    QCOMPARE(label("labelOor"), QStringLiteral("0.250"));
    QCOMPARE(label("labelMajDiameter"), QStringLiteral("14.100"));
    QCOMPARE(label("labelMinorDiameter"), QStringLiteral("13.900"));
    QCOMPARE(label("labelOSM"), QStringLiteral("0.500000"));
    QCOMPARE(label("labelNumVertices"), QStringLiteral("3 / 4"));
    QCOMPARE(label("labelDateTime"), QStringLiteral("01-Dec-2026 02:05:06 pm"));
    QCOMPARE(label("labelEllipseFound"), QStringLiteral("OK"));
    QCOMPARE(points(0), 2);
    mpView->onNewMeasurement(tpMeasurement());
    QVERIFY(label("labelOor").isEmpty());
    QCOMPARE(points(0), 0);
}

void tst_diameterFitDlg::hiddenViewIgnoresFits()
{
    const QString cLog = mcDir.filePath(QStringLiteral("hidden.csv"));
    chooseFile(cLog);
    mpView->findChild<QPushButton *>(QStringLiteral("pushButtonBrowseLog"))->click();
    QCOMPARE(mpView->logFileName(), cLog);
    mpView->hide();
    mpView->onDiameterFitData(fit(0, 7.1, 7.0, 8, 8));
    QCOMPARE(label("labelNumVertices"), QStringLiteral("0"));
    QFile cFile(cLog);
    QVERIFY(cFile.open(QIODevice::ReadOnly));
    QVERIFY(cFile.readAll().isEmpty());
}

void tst_diameterFitDlg::fitLog()
{
    const QString cLog = mcDir.filePath(QStringLiteral("fits.csv"));
    QFile::remove(cLog);
    chooseFile(cLog);
    auto *pBrowse = mpView->findChild<QPushButton *>(QStringLiteral("pushButtonBrowseLog"));
    pBrowse->click();
    QVERIFY(pBrowse->isChecked());
    QCOMPARE(field("lineEditLogFile"), cLog);
    mpView->onDiameterFitData(fit(0, 7.1, 7.0, 5, 3));
    mpView->onDiameterFitData(fit(1, 7.1, 7.0, 5, 3)); // another diameter: not shown, not logged
    mpView->onDiameterFitData(fit(0, 7.1, 7.0, 4, 4));
    pBrowse->click(); // released: logging stops
    QVERIFY(mpView->logFileName().isEmpty());
    mpView->onDiameterFitData(fit(0, 7.1, 7.0, 6, 6));

    QFile cFile(cLog);
    QVERIFY(cFile.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList cLines = QString::fromUtf8(cFile.readAll()).split(QLatin1Char('\n'));
    QCOMPARE(cLines.size(), 1 + 5 + 1 + 4 + 1); // each fit: an empty line and one per wedge; then the final end
    QVERIFY(cLines[0].isEmpty());
    QCOMPARE(cLines[1], QStringLiteral("0,1500,1000,0,1,0"));
    QCOMPARE(cLines[4], QStringLiteral("3,595.492,1293.89,0.003,0,1.5"));
    QVERIFY(cLines[6].isEmpty());
    QCOMPARE(cLines[10], QStringLiteral("3,1000,1500,0.003,1,1.5"));
    QVERIFY(cLines[11].isEmpty());
}

void tst_diameterFitDlg::unopenableLogIsRefused()
{
    const QString cLog = mcDir.filePath(QStringLiteral("no/such/folder/fits.csv"));
    chooseFile(cLog);
    auto *pBrowse = mpView->findChild<QPushButton *>(QStringLiteral("pushButtonBrowseLog"));
    pBrowse->click();
    QCOMPARE(mcBoxes.size(), 1);
    QVERIFY2(mcBoxes.first().startsWith(QStringLiteral("Unable to open file \"%1\"<br>").arg(field("lineEditLogFile"))),
             qPrintable(mcBoxes.first()));
    QVERIFY(field("lineEditLogFile").endsWith(QStringLiteral("/no/such/folder/fits.csv")));
    QVERIFY(!pBrowse->isChecked());
    QVERIFY(mpView->logFileName().isEmpty());
}

void tst_diameterFitDlg::lensTable()
{
    tcLensTable *pTable = mpView->findChild<tcLensTable *>(QStringLiteral("lensTable"));
    QVERIFY(pTable);
    QCOMPARE(pTable->caption()->text(), QStringLiteral("%1 v: 12 [2 lens types]").arg(mcLensFile));
    const QAbstractItemModel *pModel = pTable->view()->model();
    QCOMPARE(pModel->rowCount(), 2);
    QCOMPARE(pModel->columnCount(), 11);
    QStringList cHeaders;
    for (int c = 0; c < 11; ++c)
        cHeaders << pModel->headerData(c, Qt::Horizontal).toString();
    QCOMPARE(cHeaders, (QStringList{"Name", "Diameter", "# Layers", "R.I.", "Edge Flat", "Max CT", "Max OOR",
                                    "Dia. Coeffs", "ASag. Coeffs", "CT. Coeffs", "PSag. Coeffs"}));
    auto row = [&](const QString &arName) {
        for (int r = 0; r < pModel->rowCount(); ++r)
            if (pModel->index(r, 0).data().toString() == arName)
                return r;
        return -1;
    };
    const int nTwo = row(QStringLiteral("TWO")), nNoLayer = row(QStringLiteral("NOLAYER"));
    QCOMPARE(pModel->index(nTwo, 1).data().toString(), QStringLiteral("8.600,14.200"));
    QCOMPARE(pModel->index(nTwo, 2).data().toInt(), 2);
    QCOMPARE(pModel->index(nTwo, 7).data().toString(), QStringLiteral("0.010,1.002"));
    QCOMPARE(pModel->index(nNoLayer, 2).data().toInt(), 1);
    QCOMPARE(pModel->index(nNoLayer, 3).data().toDouble(), 1.0);
    QCOMPARE(pModel->index(nTwo, 0).data(Qt::TextAlignmentRole).toInt() & Qt::AlignLeft, int(Qt::AlignLeft));
    QCOMPARE(pModel->index(nTwo, 5).data(Qt::TextAlignmentRole).toInt() & Qt::AlignRight, int(Qt::AlignRight));
    // Numeric sorting: 9 before 10.
    pTable->view()->sortByColumn(5, Qt::AscendingOrder);
    QCOMPARE(pModel->index(0, 0).data().toString(), QStringLiteral("NOLAYER"));
    QCOMPARE(pModel->index(1, 0).data().toString(), QStringLiteral("TWO"));
    // A reload replaces the rows; it never adds to them.
    tcPlatformData::instance()->loadLensTypes(mcLensFile);
    QCOMPARE(pTable->view()->model()->rowCount(), 2);
    QCOMPARE(pTable->model()->rowCount(), 2);

    tcLensTableModel cModel;
    cModel.append(tcPlatformData::instance()->lensTypes());
    QVERIFY(!cModel.removeRows(1, 2));
    QVERIFY(!cModel.removeRows(-1, 1));
    QVERIFY(!cModel.removeRows(0, 0));
    QVERIFY(cModel.removeRows(0, 2));
    QCOMPARE(cModel.rowCount(), 0);
}

void tst_diameterFitDlg::lensTableWithoutFile()
{
    tcLensTable *pTable = mpView->findChild<tcLensTable *>(QStringLiteral("lensTable"));
    tcSettings::getSettings()->setValue(QStringLiteral("lensesFile"), QString());
    pTable->reload();
    tcSettings::getSettings()->setValue(QStringLiteral("lensesFile"), mcLensFile);
    QCOMPARE(pTable->caption()->text(), QStringLiteral("No Lens File Configured."));
    QCOMPARE(pTable->view()->model()->rowCount(), 2); // the table shown before stays
}

void tst_diameterFitDlg::editingTheLensFile_data()
{
    QTest::addColumn<bool>("expert");
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("opened");
    QTest::newRow("expert, the lens file") << true << "lenses.ini" << true;
    QTest::newRow("not expert") << false << "lenses.ini" << false;
    QTest::newRow("missing file") << true << "missing.ini" << false;
    QTest::newRow("a folder") << true << "." << false;
}

void tst_diameterFitDlg::editingTheLensFile()
{
    QFETCH(bool, expert);
    QFETCH(QString, file);
    QFETCH(bool, opened);
    const QString cPath = mcDir.filePath(file);
    tpSettings pSettings = tcSettings::getSettings();
    pSettings->setValue(QStringLiteral("super_admin"), true);
    pSettings->setValue(QStringLiteral("lensesFile"), cPath);
    pSettings.reset();
    tcPlatformData::instance()->setExpertMode(expert);
    auto fEdits = [] {
        QFile cAudit(tcEventLog::instance()->fileName());
        return cAudit.open(QIODevice::ReadOnly)
                   ? QString::fromUtf8(cAudit.readAll()).count(QStringLiteral(",3,Lens file update - Lens file opened for editing: "))
                   : -1;
    };
    const int nEditsBefore = fEdits();
    tcDiameterFitDlg cView;
    tcSettings::getSettings()->setValue(QStringLiteral("super_admin"), false);
    QAction *pEdit = cView.findChild<QAction *>(QStringLiteral("actionEditLensFile"));
    QVERIFY(pEdit);
    QCOMPARE(cView.contextMenuPolicy(), Qt::ActionsContextMenu);
    QCOMPARE(pEdit->isEnabled(), expert);
    // Triggered even when disabled, as a stray shortcut would: the check is in the handler too.
    emit pEdit->triggered(false);
    QCOMPARE(mcOpened.mcPaths, opened ? QStringList{QFileInfo(cPath).absoluteFilePath()} : QStringList());
    QCOMPARE(mcBoxes.size(), opened ? 0 : 1);
    QCOMPARE(fEdits(), nEditsBefore + (opened ? 1 : 0));
    tcSettings::getSettings()->setValue(QStringLiteral("lensesFile"), mcLensFile);
    tcPlatformData::instance()->setExpertMode(false);

    // Without the flag there is no such menu at all.
    tcDiameterFitDlg cPlain;
    QVERIFY(!cPlain.findChild<QAction *>(QStringLiteral("actionEditLensFile")));
}

QTEST_MAIN(tst_diameterFitDlg)
#include "tst_diameterFitDlg.moc"
