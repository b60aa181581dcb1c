/*
 * Shows four profiles of the camera image, a row, a column and the two diagonals, with statistics
 * for the first two. setImage hands each image to the four tcCamPlotSource objects, whose
 * seriesUpdate signals feed the plot of the same index. The row and column spin boxes hold the
 * chosen lines; typing, mouse tracking and setImageRect change them, and their valueChanged
 * signals pass the position on to the sources. Align Mode is separate: it swaps the camera's
 * exposure for an alignment value and puts the old one back.
 */
#include "vision/tcImageAnalysisDlg.h"

#include "camera/tcCamInterface.h"
#include "camera/tcDeviceRegistry.h"
#include "core/tcSettings.h"
#include "core/tnSystem.h"
#include "plots/tcCamPlotSource.h"
#include "plots/tcSimplePlot.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <qwt_plot.h>

namespace
{
QLabel *makeLabel(QWidget *apParent, const char *apName, const QString &arText)
{
    auto *pLabel = new QLabel(arText, apParent);
    pLabel->setObjectName(QLatin1String(apName));
    return pLabel;
}

template <class tWidget> tWidget *named(tWidget *apWidget, const char *apName)
{
    apWidget->setObjectName(QLatin1String(apName));
    return apWidget;
}
} // namespace

tcImageAnalysisDlg::tcImageAnalysisDlg(QWidget *apParent, tcCamInterface *apCamera)
    : tcTabbedWidget(apParent), mpCamera(apCamera ? apCamera : tcDeviceRegistry::instance()->camera())
{
    setObjectName(QStringLiteral("tcImageAnalysisDlg"));
    setWindowTitle(tr("Image Analysis"));
    resize(597, 945);
    auto *pLayout = new QVBoxLayout(this);

    auto *pRowLine = new QHBoxLayout;
    pRowLine->addWidget(makeLabel(this, "labelRow", tr("Row : ")));
    mpRow = named(new QSpinBox(this), "spinBoxRow");
    mpRow->setMaximum(0);
    pRowLine->addWidget(mpRow);
    mpTrackY = named(new QCheckBox(tr("track"), this), "checkBoxTrackY");
    pRowLine->addWidget(mpTrackY);
    mpRowSlope = makeLabel(this, "labelRowSlope", QString());
    pRowLine->addWidget(mpRowSlope);
    pRowLine->addWidget(makeLabel(this, "label_3", tr("Ave:")));
    mpAveRow = named(new QLineEdit(this), "lineEditAveRow");
    mpAveRow->setReadOnly(true);
    pRowLine->addWidget(mpAveRow);
    pRowLine->addStretch(1);
    mpCalMode = named(new QPushButton(tr("Align Mode"), this), "pushButtonCalMode");
    mpCalMode->setCheckable(true);
    mpCalMode->setToolTip(tr("Sets the camera exposure value to 500"));
    pRowLine->addWidget(mpCalMode);
    pLayout->addLayout(pRowLine);
    mvPlots[0] = named(new tcSimplePlot(this), "simplePlot1");
    pLayout->addWidget(mvPlots[0]);

    auto *pColumnLine = new QHBoxLayout;
    pColumnLine->addWidget(makeLabel(this, "labelColumn", tr("Column : ")));
    mpColumn = named(new QSpinBox(this), "spinBoxColumn");
    mpColumn->setMaximum(0);
    pColumnLine->addWidget(mpColumn);
    mpTrackX = named(new QCheckBox(tr("track"), this), "checkBoxTrackX");
    pColumnLine->addWidget(mpTrackX);
    mpColSlope = makeLabel(this, "labelColSlope", QString());
    pColumnLine->addWidget(mpColSlope);
    pColumnLine->addWidget(makeLabel(this, "label_4", tr("Ave:")));
    mpAveCol = named(new QLineEdit(this), "lineEditAveCol");
    mpAveCol->setReadOnly(true);
    pColumnLine->addWidget(mpAveCol);
    pColumnLine->addStretch(1);
    pLayout->addLayout(pColumnLine);
    mvPlots[1] = named(new tcSimplePlot(this), "simplePlot2");
    pLayout->addWidget(mvPlots[1]);
    pLayout->addWidget(makeLabel(this, "label", tr("Top Left -> Bottom Right")));
    mvPlots[2] = named(new tcSimplePlot(this), "simplePlot3");
    pLayout->addWidget(mvPlots[2]);
    pLayout->addWidget(makeLabel(this, "label_2", tr("Bottom Left -> Top Right")));
    mvPlots[3] = named(new tcSimplePlot(this), "simplePlot4");
    pLayout->addWidget(mvPlots[3]);

    // The loop index is at once the kind of profile and the place in both arrays: 0 is the row, 1
    // the column, 2 and 3 the diagonals. The connections below and setImage rely on this order.
    for (int nKind = 0; nKind < 4; ++nKind) {
        mvSources[size_t(nKind)] = std::make_unique<tcCamPlotSource>(mpCamera, nKind);
        tcCamPlotSource *pSource = mvSources[size_t(nKind)].get();
        tcSimplePlot *pPlot = mvPlots[size_t(nKind)];
        const int nCurve = pPlot->addCurve(pSource->name());
        pPlot->setXRange(0, pSource->profileLength());
        pPlot->setYRange(0, 255);
        pPlot->setPrecision(QwtPlot::yLeft, 0);
        pPlot->setPrecision(QwtPlot::xBottom, 0);
        // The plot pointer and curve number are captured by value because the loop's variables are
        // gone when the signal arrives; pPlot as context ends the connection with the plot.
        connect(pSource, tnPlotSource::seriesUpdate, pPlot,
                [pPlot, nCurve](QUuid, int, QVector<QPointF> arData) { pPlot->setData(nCurve, arData); });
    }
    connect(mpRow, QOverload<int>::of(&QSpinBox::valueChanged), mvSources[0].get(), &tcCamPlotSource::setPosition);
    connect(mpColumn, QOverload<int>::of(&QSpinBox::valueChanged), mvSources[1].get(),
            &tcCamPlotSource::setPosition);
    for (tcSimplePlot *pPlot : mvPlots) {
        pPlot->setYRange(0, 300);
        pPlot->disableYScaleMenu();
        pPlot->setMinimumHeight(120);
    }
    // Comes after the spin boxes are connected, so that the starting lines, row and column 1024 of
    // 2048, reach the sources through valueChanged.
    setImageRect(QRect(0, 0, 2048, 2048));
    connect(mpCalMode, &QPushButton::clicked, this, &tcImageAnalysisDlg::setCalMode);
}

tcImageAnalysisDlg::~tcImageAnalysisDlg() = default;

tcCamPlotSource *tcImageAnalysisDlg::source(int anKind) const
{
    return anKind >= 0 && anKind < 4 ? mvSources[size_t(anKind)].get() : nullptr;
}

tcSimplePlot *tcImageAnalysisDlg::profilePlot(int anKind) const
{
    return anKind >= 0 && anKind < 4 ? mvPlots[size_t(anKind)] : nullptr;
}

// Uses the size alone and puts both lines back in the middle: 640 by 480 gives rows 0 to 479 with
// 240 chosen and columns 0 to 639 with 320. An invalid rectangle changes nothing.
void tcImageAnalysisDlg::setImageRect(const QRect &arRect)
{
    if (!arRect.isValid())
        return;
    // The range has to come first, because setValue clamps to the range in force.
    mpRow->setRange(0, arRect.height() - 1);
    mpRow->setValue(arRect.height() / 2);
    mpColumn->setRange(0, arRect.width() - 1);
    mpColumn->setValue(arRect.width() / 2);
    for (tcSimplePlot *pPlot : mvPlots)
        pPlot->setXRange(0, arRect.width());
}

void tcImageAnalysisDlg::setImage(const QImage &arImage)
{
    // Images that arrive while the widget is hidden are dropped, which saves the profile work.
    if (!isVisible())
        return;
    for (const auto &pSource : mvSources)
        pSource->newImage(arImage);
    showLineStats(*mvSources[0], mpRowSlope, mpAveRow);
    showLineStats(*mvSources[1], mpColSlope, mpAveCol);
}

// Fits a straight line through the profile. The points (0, 10), (1, 12) and (2, 14) have slope 2,
// shown as 2000.000 after scaling by 1000, and mean 12.0. When no fit is possible both fields are
// emptied, so no figures of an earlier image remain.
void tcImageAnalysisDlg::showLineStats(const tcCamPlotSource &arSource, QLabel *apSlope, QLineEdit *apMean)
{
    double dSlope = 0, dIntercept = 0;
    QPointF cMean;
    if (tnSystem::linearFit(arSource.profile(), dSlope, dIntercept, &cMean)) {
        apSlope->setText(tr("Tilt Factor : %1").arg(dSlope * 1000.0, 0, 'f', 3));
        apMean->setText(QString::number(cMean.y(), 'f', 1));
    } else {
        apSlope->clear();
        apMean->clear();
    }
}

void tcImageAnalysisDlg::setMousePosition(QPoint acMouseScaledPosition, QPointF, bool)
{
    if (mpTrackX->isChecked())
        mpColumn->setValue(acMouseScaledPosition.x());
    if (mpTrackY->isChecked())
        mpRow->setValue(acMouseScaledPosition.y());
}

// Expects on and off to alternate, as the checkable button does: switching on twice would save the
// alignment exposure as the one to return to.
void tcImageAnalysisDlg::setCalMode(bool abOn)
{
    if (!mpCamera)
        return;
    if (abOn) {
        mnSavedExposure = mpCamera->getExposure();
        // A missing, non-numeric or non-positive setting falls back to 500; a setting of 800 is
        // used as it is.
        bool bOk = false;
        qint64 nAlign = tcSettings::getSettings()->value(QStringLiteral("blAlignExpusreUs")).toLongLong(&bOk);
        if (!bOk || nAlign <= 0)
            nAlign = 500;
        mpCamera->setExposure(nAlign);
    } else if (mnSavedExposure > 0) {
        mpCamera->setExposure(mnSavedExposure);
    } else {
        // The exposure could not be read at switch-on: writing 0 back would blind the camera.
        qWarning() << "Align Mode: the exposure before alignment is unknown; the camera keeps the alignment exposure";
    }
}
