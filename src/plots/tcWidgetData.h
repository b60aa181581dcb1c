#pragma once

#include "core/tcMeasurement.h"
#include "core/tcTabbedWidget.h"
#include "plots/tcModelData.h"

#include <QPointF>

class QGroupBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableView;

// The "Data" page: the peaks of the latest measurement, the beam and lens-centre positions, a pause
// and the decimals shown. GUI thread only.
class tcWidgetData : public tcTabbedWidget
{
    Q_OBJECT
public:
    explicit tcWidgetData(QWidget *apParent = nullptr);
    ~tcWidgetData() override;

    void onZarData(const tpMeasurement &apMeasurement);
    void clear();
    void setXyPosition(const QPointF &arPosition);
    void setLensCenter(const QPointF &arPosition);
    void hideStepTestGroup();
    void setRows(const QVector<tcModelData::tsPeakRow> &arRows);
    tcModelData *model() const { return mpModel; }

public slots:
    void pauseButtonClicked(bool anOn);

private:
    void setPrecision(int anDecimals);

    tcModelData *mpModel; // child
    bool mbPaused = false;
    QLineEdit *mpBeamX;
    QLineEdit *mpBeamY;
    QLineEdit *mpLensX;
    QLineEdit *mpLensY;
    QPushButton *mpPause;
    QTableView *mpTable;
    QSpinBox *mpPrecision;
    QGroupBox *mpStepTest;
};
