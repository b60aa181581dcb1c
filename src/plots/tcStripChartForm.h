#pragma once

class QAction;
class QDoubleSpinBox;
class QFrame;
class QGridLayout;
class QGroupBox;
class QPushButton;
class QSpinBox;
class QToolButton;
class QWidget;
class QwtPlot;

// The strip chart's controls. Object names are settings keys; keep them.
struct tsStripChartForm
{
    QAction *actionGrid;
    QAction *actionZoom_Out;
    QAction *actionAutoScale_Y;
    QAction *actionMinor_Grid;
    QAction *actionShow_X_Axis;
    QAction *actionPause_Updates;
    QAction *actionShow_ms;
    QAction *actionShow_Left;
    QAction *actionSave;
    QAction *actionShow_Min_Max_Markers;
    QAction *actionClear_Samples;
    QWidget *widgetLeft;
    QGroupBox *groupBoxLegend;
    QGridLayout *legendLayout;
    QGroupBox *groupBoxAxes;
    QWidget *widgetAxes;
    QDoubleSpinBox *doubleSpinBoxYMin;
    QDoubleSpinBox *doubleSpinBoxYMax;
    QSpinBox *spinBoxNumSamples;
    QToolButton *toolButtonClear;
    QToolButton *toolButtonAutoScaleY;
    QPushButton *pushButton_getYLimits;
    QToolButton *toolButton_showX;
    QToolButton *toolButton_showMs;
    QToolButton *toolButton_Pause;
    QToolButton *toolButton_Save;
    QToolButton *toolButton_Log;
    QwtPlot *qwtPlot;

    // Builds every control as a child of apChart; apLogAction becomes the default action of "toolButton_Log".
    void setupUi(QFrame *apChart, QAction *apLogAction);
};
