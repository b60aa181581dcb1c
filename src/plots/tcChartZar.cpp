/*
 * Turns measurement records into points on a strip chart with five curves. Two combo boxes steer
 * it: the data type goes to slot_zarStripChartType(), which throws the curves away and builds a
 * new set for peaks or differences, and the measurement type sets mnTypeFilter, which
 * newMeasurement() reads. newMeasurement() maps peaks or differences to curve numbers by
 * mbOpdMode, so the mode and the set of curves must change together.
 */
#include "plots/tcChartZar.h"

#include "plots/tcStripChart.h"
#include "plots/tcStripCurve.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>

tcChartZar::tcChartZar(QWidget *apParent) : QWidget(apParent)
{
    setObjectName(QStringLiteral("tcChartZar"));
    resize(879, 197);
    auto *pGrid = new QGridLayout(this);
    pGrid->setObjectName(QStringLiteral("gridLayout"));
    mpChart = new tcStripChart(this);
    mpChart->setObjectName(QStringLiteral("peakPlot"));
    pGrid->addWidget(mpChart, 0, 0);
    auto *pBox = new QGroupBox(tr("ZAR Data Type"), this);
    pBox->setObjectName(QStringLiteral("groupBox"));
    auto *pRow = new QHBoxLayout(pBox);
    pRow->setObjectName(QStringLiteral("horizontalLayout_5"));
    mpDataType = new QComboBox(pBox);
    mpDataType->setObjectName(QStringLiteral("comboBoxZARDataType"));
    mpDataType->addItems({tr("Peaks"), tr("OPDs")});
    pRow->addWidget(mpDataType);
    mpMeasureType = new QComboBox(pBox);
    mpMeasureType->setObjectName(QStringLiteral("comboBoxZARMeasureType"));
    pRow->addWidget(mpMeasureType);
    mpSpotInfo = new QLabel(pBox);
    mpSpotInfo->setObjectName(QStringLiteral("labelSpotInfo"));
    pRow->addWidget(mpSpotInfo, 1);
    pGrid->addWidget(pBox, 1, 0);

    mpChart->setYLimits(0, 15);
    mpChart->setXRange(0, 1000);
    mpChart->setLegendTitle(tr("ZAR Data"));
    setWindowTitle(tr("Trend Chart: ZAR Data"));
    // Called directly so that the first set of curves exists before a record arrives; the signal
    // is connected only further down.
    slot_zarStripChartType(mpDataType->currentIndex());
    // Filled before the signal is connected, so mnTypeFilter keeps its initial 0, which is also
    // the item data of this entry.
    mpMeasureType->addItem(tr("All"), 0);
    for (int nType : {tcMeasurement::eWait, tcMeasurement::eWBlock, tcMeasurement::eNormal, tcMeasurement::eAverage,
                      tcMeasurement::eMBlock, tcMeasurement::eFinal})
        mpMeasureType->addItem(tcMeasurement::typeName(nType), nType);
    mpMeasureType->setCurrentIndex(0);
    connect(mpMeasureType, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int anIndex) { mnTypeFilter = mpMeasureType->itemData(anIndex).toInt(); });
    connect(mpDataType, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &tcChartZar::slot_zarStripChartType);    // The form's size leaves the chart too little room for its axis and legend: grown to what they ask for.
    resize(size().expandedTo(sizeHint()));
}

tcChartZar::~tcChartZar()
{
    // Members are destroyed before child widgets: mcCurves would go while the chart still exists,
    // so the chart lets go of the curves first.
    mpChart->resetData();
}

tcStripCurve *tcChartZar::curve(int anNumber) const
{
    const auto cIt = mcCurves.find(anNumber);
    return cIt == mcCurves.cend() ? nullptr : cIt->second.get();
}

void tcChartZar::slot_zarStripChartType(int anIndex)
{
    mbOpdMode = anIndex == 1;
    // Must come before clear(): the chart holds raw pointers to the curves that clear() deletes.
    mpChart->resetData();
    mcCurves.clear();
    for (int nNumber = 0; nNumber < cnCurves; ++nNumber) {
        auto pCurve = std::make_unique<tcStripCurve>(0);
        // Hues 72 degrees apart, a fifth of the circle: 80, 152, 224, 296 and, as 368 % 360, 8.
        pCurve->setColor(QColor::fromHsv((80 + 72 * nNumber) % 360, 200, 200, 255));
        if (!mbOpdMode)
            pCurve->setTitle(tr("%1 %2").arg(tr("Peak")).arg(nNumber + 1));
        else if (nNumber < cnCurves - 1)
            pCurve->setTitle(tr("%1 %2").arg(tr("OPD")).arg(nNumber + 1));
        else
            pCurve->setTitle(tr("OPDT"));
        QUuid cKey;
        mpChart->addCurve(pCurve.get(), cKey);
        mcCurves[nNumber] = std::move(pCurve);
    }
}

void tcChartZar::newMeasurement(const tpMeasurement &apMeasurement)
{
    if (!apMeasurement)
        return;
    // One time for the whole record, so its points line up on the X axis.
    const qint64 nNow = mpChart->now();
    const QVector<QPointF> cPeaks = apMeasurement->getPeaks(tcMeasurement::eMillimetres);
    const bool bTypeMatches = mnTypeFilter == 0 || mnTypeFilter == apMeasurement->getType();
    for (int i = 0; i < cPeaks.size(); ++i) {
        // In OPD mode peak i closes difference i - 1. Peaks at 2, 5 and 9 give 3 on curve 0 and 4
        // on curve 1; i = 0 has no predecessor and is skipped as number -1.
        const int nNumber = mbOpdMode ? i - 1 : i;
        // The last number is the total in OPD mode: no single difference goes there.
        if (nNumber < 0 || nNumber >= (mbOpdMode ? cnCurves - 1 : cnCurves) || !bTypeMatches)
            continue;
        const double dValue = mbOpdMode ? cPeaks[i].x() - cPeaks[i - 1].x() : cPeaks[i].x();
        if (tcStripCurve *pCurve = curve(nNumber))
            pCurve->appendSample(nNow, dValue);
    }
    // For the same peaks the total is 9 - 2 = 7, on curve 4. With fewer than two peaks there is no
    // distance and the curve gets no point.
    if (mbOpdMode && cPeaks.size() >= 2) {
        if (tcStripCurve *pTotal = curve(cnCurves - 1))
            pTotal->appendSample(nNow, cPeaks.last().x() - cPeaks.first().x());
    }
    mpChart->requestReplot();
}
