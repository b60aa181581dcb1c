/*
 * Turns the curves of a plot into CSV text and puts such text into a file the operator chooses.
 * The three steps are independent: the text is built completely in memory, and saving takes any
 * bytes.
 */
#include "plots/tnPlotCsv.h"

#include "core/tnMessageBoxes.h"

#include <QDir>
#include <QFileDialog>
#include <QSaveFile>
#include <QStandardPaths>
#include <qwt_plot.h>
#include <qwt_plot_curve.h>
#include <qwt_text.h>

#include <algorithm>

QByteArray tnPlotCsv::curvesText(const QwtPlot &arPlot, int anYDecimals)
{
    QList<const QwtPlotCurve *> cCurves;
    for (const QwtPlotItem *pItem : arPlot.itemList(QwtPlotItem::Rtti_PlotCurve))
        cCurves.append(static_cast<const QwtPlotCurve *>(pItem));
    QByteArray cOut;
    size_t nRows = 0;
    // The first pass writes the title line and finds the longest curve, which sets the number of
    // rows.
    for (const QwtPlotCurve *pCurve : cCurves) {
        const QByteArray cTitle = pCurve->title().text().toUtf8();
        cOut += cTitle + "(x)," + cTitle + "(y),";
        nRows = std::max(nRows, pCurve->dataSize());
    }
    cOut += '\n';
    for (size_t nRow = 0; nRow < nRows; ++nRow) {
        for (const QwtPlotCurve *pCurve : cCurves) {
            if (nRow < pCurve->dataSize()) {
                const QPointF cPoint = pCurve->data()->sample(nRow);
                // The point (1234.567, 20) with no decimals becomes "1234.57,20,".
                cOut += QByteArray::number(cPoint.x(), 'g', 6) + ',' + QByteArray::number(cPoint.y(), 'f', anYDecimals) +
                        ',';
            } else {
                // Two empty cells keep the curves that follow under their own titles.
                cOut += ",,";
            }
        }
        cOut += '\n';
    }
    return cOut;
}

bool tnPlotCsv::save(const QString &arPath, const QByteArray &arText)
{
    QSaveFile cFile(arPath);
    // The checks run in order and stop at the first failure. Without a successful commit QSaveFile
    // discards its temporary file, and an existing target keeps its old content.
    if (!cFile.open(QIODevice::WriteOnly) || cFile.write(arText) != arText.size() || !cFile.commit()) {
        tnSystem::warningDialog(QObject::tr("Unable to save file \"%1\"<br>%2")
                                    .arg(QDir::toNativeSeparators(arPath), cFile.errorString()));
        return false;
    }
    return true;
}

QString tnPlotCsv::askFile(QWidget *apParent)
{
    return QFileDialog::getSaveFileName(apParent, QObject::tr("Select File to save data to..."),
                                        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
                                        QStringLiteral("csv files (*.csv);; Text file (*.txt)"));
}
