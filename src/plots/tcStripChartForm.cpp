/*
 * Creates a strip chart's actions and widgets in one call and lays them out as a control column on
 * the left with the plot on the right. The actions are made first, because the tool buttons take
 * them as default actions and get their text, tooltip and checked state from them. All objects
 * made here hang below the chart frame in Qt's parent tree, so the frame deletes them and the
 * struct's pointers own nothing. No signal is connected during the build.
 */
#include "plots/tcStripChartForm.h"

#include <QAction>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>
#include <qwt_plot.h>

namespace
{
// Wide enough that no plotted quantity is clipped by the controls.
constexpr double kYLimit = 1e9;

// The action becomes a child of apChart but is not added to a menu or widget here; it shows up
// where a tool button or other code takes it.
QAction *makeAction(QFrame *apChart, const char *apName, const QString &arText, const QString &arTip, bool abCheckable,
                    bool abChecked = false)
{
    auto *pAction = new QAction(arText, apChart);
    pAction->setObjectName(QLatin1String(apName));
    // Without a tip of its own a QAction offers its text as tooltip, so an empty arTip is simply
    // left unset.
    if (!arTip.isEmpty())
        pAction->setToolTip(arTip);
    // Checkable has to come before checked, because only a checkable action can be checked.
    pAction->setCheckable(abCheckable);
    pAction->setChecked(abChecked);
    return pAction;
}

// A click on the button triggers apAction, and the button follows the action's text and checked
// state, so code elsewhere should change the action and not the button.
QToolButton *makeToolButton(QWidget *apParent, const char *apName, QAction *apAction, bool abTextOnly)
{
    auto *pButton = new QToolButton(apParent);
    pButton->setObjectName(QLatin1String(apName));
    pButton->setDefaultAction(apAction);
    // The default style draws the icon if the action has one and the text otherwise; text-only
    // keeps the words even when an icon is set.
    if (abTextOnly)
        pButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    pButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return pButton;
}

// Six decimals mean that a typed limit is rounded to steps of 0.000001. The explicit range is
// needed because a QDoubleSpinBox starts with 0 to 99.99, which would refuse negative limits.
QDoubleSpinBox *makeLimitBox(QWidget *apParent, const char *apName)
{
    auto *pBox = new QDoubleSpinBox(apParent);
    pBox->setObjectName(QLatin1String(apName));
    pBox->setDecimals(6);
    pBox->setRange(-kYLimit, kYLimit);
    pBox->setValue(0.0);
    return pBox;
}
} // namespace

// Run this before reading any member, since the pointers have no initial value. The frame must not
// have a layout yet: the row layout below installs itself on it, and Qt refuses a second one.
// apLogAction is used as it is and keeps its owner.
void tsStripChartForm::setupUi(QFrame *apChart, QAction *apLogAction)
{
    apChart->resize(1007, 449);
    // Grid, X axis and left panel start checked. That happens inside makeAction, before anything
    // can connect to the new action, so no slot hears of it and the plot's first state must be
    // made to match separately.
    actionGrid = makeAction(apChart, "actionGrid", QObject::tr("Grid"), QObject::tr("Show/Hide the grid"), true, true);
    actionZoom_Out = makeAction(apChart, "actionZoom_Out", QObject::tr("Zoom Out"), QString(), false);
    actionAutoScale_Y = makeAction(apChart, "actionAutoScale_Y", QObject::tr("AutoScale Y"),
                                   QObject::tr("Set Y extents based on displayed curves"), false);
    actionMinor_Grid = makeAction(apChart, "actionMinor_Grid", QObject::tr("Minor Grid"),
                                  QObject::tr("Show the grid minor ticks"), true);
    actionShow_X_Axis = makeAction(apChart, "actionShow_X_Axis", QObject::tr("Show X Axis"), QString(), true, true);
    actionPause_Updates = makeAction(apChart, "actionPause_Updates", QObject::tr("Pause Updates"),
                                     QObject::tr("Pause plot updates"), true);
    actionShow_ms = makeAction(apChart, "actionShow_ms", QObject::tr("Show ms"),
                               QObject::tr("show milliseconds on X (time) axis"), true);
    actionShow_Left = makeAction(apChart, "actionShow_Left", QObject::tr("Show Left Panel"),
                                 QObject::tr("Show Left Panel controls"), true, true);
    actionSave = makeAction(apChart, "actionSave", QObject::tr("Save"), QObject::tr("Save data to a CSV file..."), false);
    actionShow_Min_Max_Markers = makeAction(apChart, "actionShow_Min_Max_Markers", QObject::tr("Show Min Max Markers"),
                                            QObject::tr("Show Markers at Min and Max Y values"), true);
    actionClear_Samples = makeAction(apChart, "actionClear_Samples", QObject::tr("Clear Samples"),
                                     QObject::tr("Reset and clear all samples from plot"), false);

    auto *pRow = new QHBoxLayout(apChart);
    // Both group boxes sit in this one widget, so hiding it removes the whole control column and
    // gives its width to the plot.
    widgetLeft = new QWidget(apChart);
    widgetLeft->setObjectName(QStringLiteral("widgetLeft"));
    auto *pLeft = new QVBoxLayout(widgetLeft);
    pLeft->setContentsMargins(0, 0, 0, 0);

    groupBoxLegend = new QGroupBox(QObject::tr("Items"), widgetLeft);
    groupBoxLegend->setObjectName(QStringLiteral("groupBoxLegend"));
    // Unchecking a checkable group box disables its contents but does not hide them; hiding takes
    // extra code.
    groupBoxLegend->setCheckable(true);
    groupBoxLegend->setChecked(true);
    groupBoxLegend->setMinimumWidth(120);
    legendLayout = new QGridLayout(groupBoxLegend);
    legendLayout->setContentsMargins(6, 6, 6, 6);
    legendLayout->setSpacing(6);
    pLeft->addWidget(groupBoxLegend);

    groupBoxAxes = new QGroupBox(QObject::tr("Axes"), widgetLeft);
    groupBoxAxes->setObjectName(QStringLiteral("groupBoxAxes"));
    groupBoxAxes->setCheckable(true);
    groupBoxAxes->setChecked(true);
    auto *pAxesBox = new QVBoxLayout(groupBoxAxes);
    // The inner widget holds all axis controls, so they can be hidden together while the box's
    // title and check mark stay visible.
    widgetAxes = new QWidget(groupBoxAxes);
    widgetAxes->setObjectName(QStringLiteral("widgetAxes"));
    widgetAxes->setMinimumHeight(290);
    pAxesBox->addWidget(widgetAxes);
    // Stretch 1 gives spare height to the axes box, while the legend box stays near the height its
    // entries ask for.
    pLeft->addWidget(groupBoxAxes, 1);

    auto *pAxes = new QVBoxLayout(widgetAxes);
    pAxes->setContentsMargins(0, 0, 0, 0);
    pAxes->addWidget(new QLabel(QObject::tr("Y Min"), widgetAxes));
    doubleSpinBoxYMin = makeLimitBox(widgetAxes, "doubleSpinBoxYMin");
    pAxes->addWidget(doubleSpinBoxYMin);
    pAxes->addWidget(new QLabel(QObject::tr("Y Max"), widgetAxes));
    doubleSpinBoxYMax = makeLimitBox(widgetAxes, "doubleSpinBoxYMax");
    pAxes->addWidget(doubleSpinBoxYMax);
    pAxes->addWidget(new QLabel(QObject::tr("Samples"), widgetAxes));
    spinBoxNumSamples = new QSpinBox(widgetAxes);
    spinBoxNumSamples->setObjectName(QStringLiteral("spinBoxNumSamples"));
    // The starting value of 100 equals the capacity a new tcStripCurve begins with, so box and
    // curve agree before any signal is sent. Keep the two in step.
    spinBoxNumSamples->setRange(100, 10000);
    spinBoxNumSamples->setValue(100);
    pAxes->addWidget(spinBoxNumSamples);
    toolButtonClear = makeToolButton(widgetAxes, "toolButtonClear", actionClear_Samples, false);
    pAxes->addWidget(toolButtonClear);
    toolButtonAutoScaleY = makeToolButton(widgetAxes, "toolButtonAutoScaleY", actionAutoScale_Y, false);
    pAxes->addWidget(toolButtonAutoScaleY);
    pushButton_getYLimits = new QPushButton(QObject::tr("get Y limits"), widgetAxes);
    pushButton_getYLimits->setObjectName(QStringLiteral("pushButton_getYLimits"));
    // An explicitly hidden widget stays hidden when its parent is shown, and it takes no room in
    // the layout until show() is called on it.
    pushButton_getYLimits->hide();
    pAxes->addWidget(pushButton_getYLimits);
    toolButton_showX = makeToolButton(widgetAxes, "toolButton_showX", actionShow_X_Axis, false);
    pAxes->addWidget(toolButton_showX);
    toolButton_showMs = makeToolButton(widgetAxes, "toolButton_showMs", actionShow_ms, false);
    pAxes->addWidget(toolButton_showMs);
    toolButton_Pause = makeToolButton(widgetAxes, "toolButton_Pause", actionPause_Updates, true);
    pAxes->addWidget(toolButton_Pause);
    toolButton_Save = makeToolButton(widgetAxes, "toolButton_Save", actionSave, true);
    pAxes->addWidget(toolButton_Save);
    toolButton_Log = makeToolButton(widgetAxes, "toolButton_Log", apLogAction, true);
    pAxes->addWidget(toolButton_Log);
    // Takes up the leftover height, so the controls stay packed at the top.
    pAxes->addStretch(1);

    pRow->addWidget(widgetLeft);
    qwtPlot = new QwtPlot(apChart);
    qwtPlot->setObjectName(QStringLiteral("qwtPlot"));
    qwtPlot->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    qwtPlot->setMinimumHeight(120);
    qwtPlot->setCanvasBackground(QBrush(Qt::black));
    // With stretch 1 here and 0 for the left column, extra width goes to the plot when the frame
    // grows.
    pRow->addWidget(qwtPlot, 1);
}
