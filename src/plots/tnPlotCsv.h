#pragma once

#include <QString>

class QwtPlot;
class QWidget;

// CSV of every curve of a plot, in item order: "title(x),title(y)," per curve, then one row per sample
// index, x with six significant digits and y with the given decimals, ",," where a curve has no sample.
// Every line ends with a comma.
namespace tnPlotCsv
{
QByteArray curvesText(const QwtPlot &arPlot, int anYDecimals);
// Written whole or not at all; false after telling the operator (and the log) why.
bool save(const QString &arPath, const QByteArray &arText);
// The save dialog of the plots; empty when cancelled.
QString askFile(QWidget *apParent);
} // namespace tnPlotCsv
