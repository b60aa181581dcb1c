/*
 * Turns one quantity of each lens record into a live series for the charts. A source takes its
 * name and key from its kind and registers itself with the plot manager on construction. From then
 * on addMeasurement picks the quantity out of a record and passes it to setValue, which keeps the
 * latest value and announces it. reset starts the series again, and yLimits derives an axis range
 * from the stored value.
 */
#include "engine/tcQelPlotSource.h"

#include <QDateTime>
#include <QLineF>

#include <cmath>
#include <limits>

#include "engine/tcQelController.h"
#include "plots/tcPlotManager.h"

namespace
{
constexpr double cnNaN = std::numeric_limits<double>::quiet_NaN();
}

QString tcQelPlotSource::kindName(int anKind)
{
    switch (anKind) {
    case eDiameter:
        return tr("Diameter");
    case ePSagRaw:
        return tr("PSag (raw)");
    case ePSagAveraged:
        return tr("PSag (averaged)");
    case eASag:
        return tr("ASag");
    case eCT:
        return tr("CT");
    case eCenterDrift:
        return tr("Center Drift");
    case 6:
        return tr("Error eeNumPlot");
    default:
        return QString();
    }
}

QUuid tcQelPlotSource::kindKey(int anKind)
{
    // Indexed by the kind, so the keys stand in the enum's order; a further kind needs an entry
    // here and a higher bound in the check below.
    static const QUuid scKeys[] = {QUuid(QStringLiteral("dbc49730-b3d5-4c7b-93f5-d9ba4f8deca5")),
                                   QUuid(QStringLiteral("758fb834-d8db-44b2-9c6f-46d88fb8bd4f")),
                                   QUuid(QStringLiteral("ec849e6f-f9d1-43a3-a6d9-fb1993ebf0c1")),
                                   QUuid(QStringLiteral("bb70f288-afd2-4c38-af4f-94cfae0e4217")),
                                   QUuid(QStringLiteral("b69d8a38-510a-44fc-bd2f-60f1360d9f89")),
                                   QUuid(QStringLiteral("65079077-c9d2-40c4-98ea-9ac215012050"))};
    return anKind >= 0 && anKind <= eCenterDrift ? scKeys[anKind] : QUuid();
}

tcQelPlotSource::tcQelPlotSource(tcQelController *apController, int anKind)
    : tcPlotSource(kindName(anKind), apController), mpController(apController), mnKind(anKind), mvValues(1, cnNaN)
{
    // The fixed key must be in place before addSource hands the source to the manager.
    const QUuid cKey = kindKey(anKind);
    if (!cKey.isNull())
        setKey(cKey);
    // Listed in the Plots menu from now on.
    tcPlotManager::instance()->addSource(this);
}

void tcQelPlotSource::setValue(double anValue, int anChannel, qint64 anEpochMs)
{
    if (anChannel >= 0 && anChannel < mvValues.size())
        mvValues[anChannel] = anValue;
    // UTC: a local time here would cost a time-zone lookup for every value; the charts convert what they show.
    emit dataUpdate(key(), anChannel, anEpochMs < 0 ? QDateTime::currentMSecsSinceEpoch() : anEpochMs, anValue);
}

void tcQelPlotSource::addMeasurement(const tpMeasurement &apRecord, qint64 anEpochMs)
{
    if (!apRecord)
        return;
    switch (mnKind) {
    case eDiameter:
        for (int c = 0; c < mvValues.size(); ++c)
            setValue(apRecord->getLensDiameter(0), c, anEpochMs);
        break;
    case ePSagRaw:
        setValue(apRecord->getRawPSag(), 0, anEpochMs);
        break;
    case ePSagAveraged:
        setValue(apRecord->getCorrectedPSag(), 0, anEpochMs);
        break;
    case eASag:
        setValue(apRecord->getASag(), 0, anEpochMs);
        break;
    case eCT:
        setValue(apRecord->getLensCT(), 0, anEpochMs);
        break;
    case eCenterDrift: {
        const QPointF cCenter = apRecord->getEllipse().getCenter();
        // A null point means no reference yet: the first centre after a reset becomes the
        // reference and gives a drift of 0. With a first centre of (100, 100), a later one at
        // (103, 104) gives 5.
        if (mcFirstCenter.isNull())
            mcFirstCenter = cCenter;
        setValue(QLineF(mcFirstCenter, cCenter).length(), 0, anEpochMs);
        break;
    }
    default:
        break;
    }
}

void tcQelPlotSource::reset()
{
    mcFirstCenter = QPointF();
    if (mnKind == eDiameter) {
        const tpLensType pLens = mpController ? mpController->lensType() : tpLensType();
        // One channel per diameter of the current lens type, and one channel when there is no
        // type.
        mvValues = QVector<double>(pLens ? std::max(1, pLens->diameterCount()) : 1, cnNaN);
    }
    emit plotSourceChanged(this);
}

void tcQelPlotSource::yLimits(double &arMin, double &arMax) const
{
    const double v = mvValues.isEmpty() ? cnNaN : mvValues.first();
    if (std::isnan(v)) {
        switch (mnKind) {
        case eDiameter:
            arMin = 8.0, arMax = 16.0;
            return;
        case ePSagAveraged:
        case eASag:
            arMin = 1.0, arMax = 4.0;
            return;
        case eCT:
            arMin = 0.01, arMax = 0.5;
            return;
        case eCenterDrift:
            arMin = -6.0, arMax = 6.0;
            return;
        default:
            arMin = arMax = cnNaN;
            return;
        }
    }
    // About 90 % to 110 % of the value, rounded outward two decimals past its leading digit.
    double b = v, c = 10.0;
    // Scales the value up until it reaches 1, which sets the rounding step: 0.2 leaves the loop
    // with c = 100, so its limits are rounded to 1/10000 and come to about 0.18 and 0.22. A value
    // of 14 skips the loop and gives 12.6 and 15.4. The 1e9 bound ends the loop for 0, which no
    // scaling brings to 1.
    while (std::fabs(b) < 1.0) {
        c *= 10.0;
        if (c < 1e9)
            b = c * v;
        else
            break;
    }
    c *= 100.0;
    arMin = std::floor((c * 0.9) * v) / c;
    arMax = std::ceil((c * 1.1) * v) / c;
}
