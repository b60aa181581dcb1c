/*
 * Maps keys to plot sources and opens a window for a source on request. Sources enter through
 * addSource() and leave by themselves when destroyed. showPlot() picks the fixed window for the
 * two built-in sources and otherwise finds or builds a strip chart, which stays in mvCharts only
 * if it was shown. Measurements and temperature curves are passed on to the fixed windows, and
 * dropped when these do not exist.
 */
#include "plots/tcPlotManager.h"

#include "core/tnWindows.h"
#include "plots/tcChartTempMon.h"
#include "plots/tcChartZar.h"
#include "plots/tcPlotSource.h"
#include "plots/tcStripChart.h"

#include <QApplication>
#include <QPointer>

namespace
{
tcPlotManager *gpInstance = nullptr;

// Beside the window the operator asked from, at its size hint, the first time.
void showAndRaise(QWidget *apWindow)
{
    tnWindows::showBeside(apWindow, QApplication::activeWindow());
}
} // namespace

const QUuid tcPlotManager::ccGaugeKey(QStringLiteral("11d12c3f-3a78-4aec-a758-0e7cf07a04d1"));
const QUuid tcPlotManager::ccTemperatureKey(QStringLiteral("1ca48624-0239-4bee-b6e6-21deba19a3a2"));

tcPlotManager *tcPlotManager::instance()
{
    // gpInstance is set only once the constructor has returned, so code run by the constructor
    // must not call instance().
    if (!gpInstance)
        gpInstance = new tcPlotManager;
    return gpInstance;
}

tcPlotManager::tcPlotManager() : QObject(nullptr), tcDebugSource("Plot Manager")
{
    // The registry also serves processes without widgets (the engine's tools and tests): the windows exist
    // only where widgets can.
    const bool bWidgets = qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr;
    mpGaugeSource = new tcPlotSource(tr("ZAR Data"), ccGaugeKey, this);
    addSource(mpGaugeSource);
    if (bWidgets)
        mpChartZar = std::make_unique<tcChartZar>();
    mpTemperatureSource = new tcPlotSource(tr("Temperature Data"), ccTemperatureKey, this);
    addSource(mpTemperatureSource);
    if (bWidgets)
        mpChartTemp = std::make_unique<tcChartTempMon>();
}

tcPlotManager::~tcPlotManager()
{
    if (gpInstance == this)
        gpInstance = nullptr;
    mpChartZar.reset();
    mpChartTemp.reset();
    // Released outside the list: a window's destruction removes itself from mvCharts.
    QVector<QSharedPointer<tcStripChart>> vCharts;
    vCharts.swap(mvCharts);
    vCharts.clear();
    // The built-in sources are children: their destruction must not reach back into a registry being torn down.
    for (tcPlotSource *pSource : qAsConst(mcSources))
        disconnect(pSource, nullptr, this, nullptr);
    mcSources.clear();
}

void tcPlotManager::addSource(tcPlotSource *apSource)
{
    if (!apSource) {
        qWarning() << "tcPlotManager::addSource"
                   << "NULL source passed to tcPlotmanager::addSource!";
        return;
    }
    const QUuid cKey = apSource->key();
    // The first source under a key stays; a second one with the same key is ignored.
    if (mcSources.contains(cKey))
        return;
    mcSources.insert(cKey, apSource);
    // When this runs only the QObject part of the source is left, so the pointer is compared and
    // not used. The check keeps an entry that meanwhile belongs to another source.
    connect(apSource, &QObject::destroyed, this, [this, cKey, apSource] {
        if (mcSources.value(cKey) == apSource)
            mcSources.remove(cKey);
    });
}

QVector<tcPlotSource *> tcPlotManager::sources() const
{
    return mcSources.values().toVector();
}

QSharedPointer<tcStripChart> tcPlotManager::showPlot(const QUuid &acKey, bool abShow)
{
    tcPlotSource *pSource = mcSources.value(acKey, nullptr);
    if (!pSource || !qobject_cast<QApplication *>(QCoreApplication::instance()))
        return {};
    // The windows of these two are not strip charts, so there is none to return, whether shown or
    // not.
    if (pSource == mpGaugeSource || pSource == mpTemperatureSource) {
        QWidget *pWindow = pSource == mpGaugeSource ? static_cast<QWidget *>(mpChartZar.get()) : mpChartTemp.get();
        if (abShow && pWindow)
            showAndRaise(pWindow);
        return {};
    }
    for (const QSharedPointer<tcStripChart> &pChart : qAsConst(mvCharts)) {
        if (pChart && pChart->curveStore().contains(acKey)) {
            if (abShow)
                showAndRaise(pChart.data());
            return pChart;
        }
    }
    auto *pWindow = new tcStripChart;
    pWindow->addSource(pSource);
    // Whoever destroys the window first, the shared pointer never deletes it twice.
    const QPointer<tcStripChart> cGuard(pWindow);
    // The deleter ignores its argument and asks the guard, which Qt clears when the window is
    // destroyed; delete on null then does nothing.
    QSharedPointer<tcStripChart> pChart(pWindow, [cGuard](tcStripChart *) { delete cGuard.data(); });
    // Without abShow the caller holds the only reference, and dropping it deletes the window.
    if (abShow) {
        showAndRaise(pWindow);
        mvCharts.append(pChart);
        connect(pWindow, &QObject::destroyed, this, [this](QObject *apGone) {
            // Backwards, so that a removal does not shift entries still to be checked.
            for (int i = mvCharts.size() - 1; i >= 0; --i)
                if (mvCharts.at(i).data() == apGone)
                    mvCharts.removeAt(i);
        });
    }
    return pChart;
}

void tcPlotManager::newMeasurement(tpMeasurement apMeasurement)
{
    if (mpChartZar)
        mpChartZar->newMeasurement(apMeasurement);
}

void tcPlotManager::addTemperatureCurve(int anChannel, const QString &arName)
{
    if (mpChartTemp)
        mpChartTemp->addTemperatureCurve(anChannel, arName);
}

void tcPlotManager::clearTemperatureCurves()
{
    if (mpChartTemp)
        mpChartTemp->clearTemperatureCurves();
}
