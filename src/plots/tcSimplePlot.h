#pragma once

#include <QPointF>
#include <QVector>
#include <QWidget>
#include <qwt_plot_zoomer.h>

#include <vector>

class QMenu;
class QwtPlot;
class QwtPlotCurve;
class QwtPlotGrid;

// A small x-y plot: titled curves in fixed colours, a zoomer with a coordinate tracker, a context menu and
// CSV saving. GUI thread only.
class tcSimplePlot : public QWidget
{
    Q_OBJECT
public:
    class Zoomer : public QwtPlotZoomer
    {
    public:
        explicit Zoomer(QWidget *apCanvas);
        QwtText trackerTextF(const QPointF &arPos) const override;
        int mnXDigits = 3;
        int mnYDigits = 3;
    };

    explicit tcSimplePlot(QWidget *apParent = nullptr);
    ~tcSimplePlot() override;

    // The curve's number.
    int addCurve(const QString &arTitle);
    void setXRange(double arMin, double arMax);
    void setYRange(double arMin, double arMax);
    // Axis 0 (left) or 2 (bottom): decimals of the tracker.
    void setPrecision(int anAxis, int anDigits);
    void setCurveStyle(int anCurve, bool abLines);
    void setCurveSymbol(int anCurve, bool abOn);
    void disableYScaleMenu() { mbYScaleMenu = false; }
    // Writes every curve as CSV; false (with a message) when the file cannot be written.
    bool saveTo(const QString &arPath);

    QwtPlot *plot() const { return mpPlot; }
    Zoomer *zoomer() const { return mpZoomer; }
    QwtPlotCurve *curve(int anCurve) const;
    int curveCount() const { return mvCurves.size(); }
    // The context menu as it would open now (owned by the caller).
    QMenu *buildContextMenu();

public slots:
    void setData(int plot, QVector<QPointF> arData);
    void setData(int plot, std::vector<QPointF> arData);
    void slot_CustomContextMenu(const QPoint &pos);
    void slotSave();

private:
    void buildYScaleMenu(QMenu *apMenu);
    void setYScale(double adHalfRange);
    void copyToClipboard();

    QwtPlot *mpPlot;    // child
    Zoomer *mpZoomer;   // child of the canvas
    QwtPlotGrid *mpGrid; // plot item
    QVector<QwtPlotCurve *> mvCurves; // plot items
    int mnCsvDecimals = 5;
    bool mbYScaleMenu = true;
};
