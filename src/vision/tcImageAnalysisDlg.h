#pragma once

#include "core/tcTabbedWidget.h"

#include <QImage>
#include <QPoint>
#include <QPointF>
#include <QRect>

#include <array>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class tcCamInterface;
class tcCamPlotSource;
class tcSimplePlot;

// "Image Analysis": intensity profiles of every camera frame along a row, a column and both diagonals, the
// tilt and mean of the row and column, and an alignment exposure. GUI thread only.
class tcImageAnalysisDlg : public tcTabbedWidget
{
    Q_OBJECT
public:
    // The camera defaults to the device registry's.
    explicit tcImageAnalysisDlg(QWidget *apParent = nullptr, tcCamInterface *apCamera = nullptr);
    ~tcImageAnalysisDlg() override;

    void setImageRect(const QRect &arRect);
    void setImage(const QImage &arImage);
    tcCamPlotSource *source(int anKind) const;
    tcSimplePlot *profilePlot(int anKind) const;

public slots:
    void setMousePosition(QPoint acMouseScaledPosition, QPointF acMouseRealPositionMM, bool abIsClicked);
    void setCalMode(bool abOn);

private:
    void showLineStats(const tcCamPlotSource &arSource, QLabel *apSlope, QLineEdit *apMean);

    tcCamInterface *mpCamera; // not owned
    std::array<std::unique_ptr<tcCamPlotSource>, 4> mvSources;
    std::array<tcSimplePlot *, 4> mvPlots{};
    QSpinBox *mpRow;
    QSpinBox *mpColumn;
    QCheckBox *mpTrackX;
    QCheckBox *mpTrackY;
    QLabel *mpRowSlope;
    QLabel *mpColSlope;
    QLineEdit *mpAveRow;
    QLineEdit *mpAveCol;
    QPushButton *mpCalMode;
    qint64 mnSavedExposure = 0;
};
