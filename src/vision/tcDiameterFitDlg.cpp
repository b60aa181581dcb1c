/*
 * Builds a tab page of labels, texts, a plot and a lens table in code, then fills it from slots
 * that take edge fits, measurements, engine texts and lens types. A fit is shown only if it
 * belongs to the diameter whose button is checked; it then passes through the lens type's diameter
 * coefficients into the labels, into the three plot curves and, while logging is on, into a text
 * file. The Pause button gates the fit, measurement and text slots, while lens changes still get
 * through. The form has to be built before anything else, since the other methods write straight
 * into its widgets.
 */
#include "vision/tcDiameterFitDlg.h"

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTextStream>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>

#include "core/tcEventLog.h"
#include "core/tcPlatformData.h"
#include "core/tcSettings.h"
#include "core/tnMessageBoxes.h"
#include "core/tnSystem.h"
#include "plots/tcSimplePlot.h"
#include "vision/tcLensTable.h"

namespace
{
// The name becomes the object name, by which a widget can be looked up from outside or from a
// style sheet. Plain text format makes the label show its content literally, even if it contains
// markup characters.
QLabel *valueLabel(const char *apName, const QString &arText, QWidget *apParent)
{
    auto *pLabel = new QLabel(arText, apParent);
    pLabel->setObjectName(QLatin1String(apName));
    pLabel->setFrameShape(QFrame::Box);
    pLabel->setTextFormat(Qt::PlainText);
    return pLabel;
}

QLineEdit *lensField(const char *apName, QWidget *apParent)
{
    auto *pEdit = new QLineEdit(apParent);
    pEdit->setObjectName(QLatin1String(apName));
    pEdit->setReadOnly(true);
    // Wide enough for the longest number it shows (six decimals).
    pEdit->setMinimumWidth(pEdit->fontMetrics().horizontalAdvance(QStringLiteral("-00.000000")) + 12);
    return pEdit;
}

// Uses the C locale, so the decimal separator is a point whatever the system language:
// fixed(14.0784, 3) gives "14.078".
QString fixed(double anValue, int anDecimals)
{
    return QString::number(anValue, 'f', anDecimals);
}

// Rich-text label between a coefficient pair's factor and offset: "* X¹ +".
QLabel *termLabel(QWidget *apParent)
{
    auto *pLabel = new QLabel(QStringLiteral("* X<sup>1</sup> +"), apParent);
    // The superscript tag is only rendered if the label treats its text as rich text; setting the
    // format leaves nothing to automatic detection.
    pLabel->setTextFormat(Qt::RichText);
    return pLabel;
}
} // namespace

tcDiameterFitDlg::tcDiameterFitDlg(QWidget *apParent) : tcTabbedWidget(apParent)
{
    // Creates mpInfoTabs, which takes the plot below, and the labels and fields that showUnits and
    // refreshLensInfo fill, so it has to run first.
    buildForm();

    mpPlot = new tcSimplePlot(this);
    mpPlot->setObjectName(QStringLiteral("residualPlot"));
    // Degrees around the lens; onDiameterFitData brings each wedge angle into 0 up to but not
    // including 360 to match.
    mpPlot->setXRange(0, 360);
    mpPlot->setYRange(-0.0001, 0.0001);
    mpInfoTabs->addTab(mpPlot, tr("Residuals"));
    // The ids returned here replace the defaults from the class declaration; clearFit and both
    // data slots address the curves by them, so the three curves must be added before any data
    // arrives.
    mnInterpolatedCurve = mpPlot->addCurve(QStringLiteral("Interpolated"));
    mnEllipseVerticesCurve = mpPlot->addCurve(QStringLiteral("Vertices (E)"));
    mnCircleVerticesCurve = mpPlot->addCurve(QStringLiteral("Vertices (C)"));
    for (int nCurve : {mnEllipseVerticesCurve, mnCircleVerticesCurve}) {
        mpPlot->setCurveStyle(nCurve, false);
        mpPlot->setCurveSymbol(nCurve, true);
    }

    // Called once by hand because the signal only reports later changes; the unit labels have no
    // text until then. The same pattern follows for the lens information.
    showUnits();
    connect(tcPlatformData::instance(), &tcPlatformData::calibrationChanged, this, &tcDiameterFitDlg::showUnits);
    refreshLensInfo();
    connect(tcPlatformData::instance(), &tcPlatformData::lensTypesChanged, this, &tcDiameterFitDlg::refreshLensInfo);
    // Bound to clicked, not toggled: clicked is emitted for user action only, so browseLogClicked
    // can uncheck the button itself without being entered again.
    connect(mpBrowseLog, &QPushButton::clicked, this, &tcDiameterFitDlg::browseLogClicked);

    // Read once, at construction; a missing setting converts to false. A later change of the
    // setting does not add or remove the two actions of this widget.
    if (tcSettings::getSettings()->value(QStringLiteral("super_admin")).toBool()) {
        auto *pReload = new QAction(tr("Reload Lens file"), this);
        pReload->setObjectName(QStringLiteral("actionReloadLensFile"));
        connect(pReload, &QAction::triggered, this, [] { tcPlatformData::instance()->loadLensTypes(QString()); });
        auto *pEdit = new QAction(tr("Edit Lens file"), this);
        pEdit->setObjectName(QStringLiteral("actionEditLensFile"));
        // The flag alone unlocks nothing: editing also needs expert mode.
        pEdit->setEnabled(tcPlatformData::instance()->isExpertMode());
        // The action itself is the receiver, so the connection ends with it and its enabled state
        // follows expert mode while the page is open.
        connect(tcPlatformData::instance(), &tcPlatformData::expertModeSet, pEdit, &QAction::setEnabled);
        connect(pEdit, &QAction::triggered, this, &tcDiameterFitDlg::editLensFile);
        addAction(pReload);
        addAction(pEdit);
        // With this policy Qt shows the widget's own actions as its context menu; adding them
        // alone would not make a right click list them.
        setContextMenuPolicy(Qt::ActionsContextMenu);
    }
}

// Widgets, actions and an open log object are children of this widget, so Qt's parent ownership
// deletes them.
tcDiameterFitDlg::~tcDiameterFitDlg() = default;

void tcDiameterFitDlg::buildForm()
{
    setWindowTitle(QStringLiteral("Diameter Fit"));
    resize(553, 642);
    // Passing this as parent also installs the grid as the page's layout. It has four rows:
    // results on top, then texts and plot, the current lens type, and the table of all lens types.
    auto *pGrid = new QGridLayout(this);

    // Row 0: diameter choice, statistics, results.
    auto *pTop = new QHBoxLayout;
    mpDiameterGroup = new QGroupBox(tr("Diameter"), this);
    mpDiameterGroup->setObjectName(QStringLiteral("groupBoxDiameter"));
    pTop->addWidget(mpDiameterGroup);

    auto *pStats = new QGroupBox(tr("statistics"), this);
    pStats->setObjectName(QStringLiteral("groupBox"));
    auto *pStatsGrid = new QGridLayout(pStats);
    pStatsGrid->addWidget(new QLabel(tr("Ellipse Valid?"), pStats), 0, 0);
    mpEllipseFound = valueLabel("labelEllipseFound", tr("No"), pStats);
    // The fill is needed for setEllipseValid, which signals the state through the palette's
    // background colours; a label does not paint its background by default.
    mpEllipseFound->setAutoFillBackground(true);
    mpEllipseFound->setAlignment(Qt::AlignCenter);
    pStatsGrid->addWidget(mpEllipseFound, 0, 1);
    pStatsGrid->addWidget(new QLabel(tr("Residual"), pStats), 1, 0);
    mpFitScore = valueLabel("labelFitScore", QStringLiteral("0"), pStats);
    pStatsGrid->addWidget(mpFitScore, 1, 1);
    pStatsGrid->addWidget(new QLabel(tr("Vertices"), pStats), 2, 0);
    mpNumVertices = valueLabel("labelNumVertices", QStringLiteral("0"), pStats);
    pStatsGrid->addWidget(mpNumVertices, 2, 1);
    mpDateTime = valueLabel("labelDateTime", QString(), pStats);
    pStatsGrid->addWidget(mpDateTime, 3, 0, 1, 2);
    mpPause = new QPushButton(tr("Pause"), pStats);
    mpPause->setObjectName(QStringLiteral("pushButtonPause"));
    // The checked state is the only record of being paused; isPaused reads it directly.
    mpPause->setCheckable(true);
    pStatsGrid->addWidget(mpPause, 4, 0, 1, 2);
    auto *pLogRow = new QHBoxLayout;
    mpLogFileEdit = new QLineEdit(pStats);
    mpLogFileEdit->setObjectName(QStringLiteral("lineEditLogFile"));
    mpLogFileEdit->setReadOnly(true);
    mpLogFileEdit->setPlaceholderText(tr("<Diameter fit log file>"));
    // The hint shows whole, not elided.
    mpLogFileEdit->setMinimumWidth(mpLogFileEdit->fontMetrics().horizontalAdvance(mpLogFileEdit->placeholderText()) + 12);
    pLogRow->addWidget(mpLogFileEdit);
    mpBrowseLog = new QPushButton(QStringLiteral("..."), pStats);
    mpBrowseLog->setObjectName(QStringLiteral("pushButtonBrowseLog"));
    // Checked means that logging is wanted: checking asks for a file, unchecking ends the log.
    mpBrowseLog->setCheckable(true);
    mpBrowseLog->setMaximumWidth(22);
    pLogRow->addWidget(mpBrowseLog);
    pStatsGrid->addLayout(pLogRow, 5, 0, 1, 2);
    pTop->addWidget(pStats);

    auto *pResults = new QGroupBox(tr("Results"), this);
    pResults->setObjectName(QStringLiteral("groupBox_2"));
    auto *pResultsGrid = new QGridLayout(pResults);
    const QString cNone = QStringLiteral("0.000");
    // Created without text because its caption contains the unit; showUnits sets it, as it does
    // for the diameters and out-of-round captions.
    mpCenterLabel = new QLabel(pResults);
    mpCenterLabel->setObjectName(QStringLiteral("labelCenter"));
    pResultsGrid->addWidget(mpCenterLabel, 0, 0);
    mpCenterX = valueLabel("labelCenterX", cNone, pResults);
    mpCenterY = valueLabel("labelCenterY", cNone, pResults);
    pResultsGrid->addWidget(mpCenterX, 0, 1);
    pResultsGrid->addWidget(mpCenterY, 0, 2);
    mpDiametersLabel = new QLabel(pResults);
    mpDiametersLabel->setObjectName(QStringLiteral("labelDiameters"));
    pResultsGrid->addWidget(mpDiametersLabel, 1, 0);
    mpMajDiameter = valueLabel("labelMajDiameter", cNone, pResults);
    mpMinorDiameter = valueLabel("labelMinorDiameter", cNone, pResults);
    pResultsGrid->addWidget(mpMajDiameter, 1, 1);
    pResultsGrid->addWidget(mpMinorDiameter, 1, 2);
    pResultsGrid->addWidget(new QLabel(tr("Angle:"), pResults), 2, 0);
    mpAngle = valueLabel("labelAngle", cNone, pResults);
    pResultsGrid->addWidget(mpAngle, 2, 1);
    mpOorLabel = new QLabel(pResults);
    mpOorLabel->setObjectName(QStringLiteral("labelOutOfRound"));
    pResultsGrid->addWidget(mpOorLabel, 3, 0);
    mpOor = valueLabel("labelOor", cNone, pResults);
    pResultsGrid->addWidget(mpOor, 3, 1);
    pResultsGrid->addWidget(new QLabel(tr("OSM Value:"), pResults), 4, 0);
    mpOsm = valueLabel("labelOSM", cNone, pResults);
    pResultsGrid->addWidget(mpOsm, 4, 1);
    pTop->addWidget(pResults);
    pGrid->addLayout(pTop, 0, 0);

    // Row 1: the engine's texts and the residual plot.
    mpInfoTabs = new QTabWidget(this);
    mpInfoTabs->setObjectName(QStringLiteral("tabWidgetInfo"));
    mpInfoText = new QTextBrowser(mpInfoTabs);
    mpInfoText->setObjectName(QStringLiteral("textBrowser"));
    mpInfoText->setFont(QFont(QStringLiteral("Courier New"), 10));
    mpInfoTabs->addTab(mpInfoText, tr("Measure"));
    mpStatsText = new QTextBrowser(mpInfoTabs);
    mpStatsText->setObjectName(QStringLiteral("textBrowserStats"));
    QFont cStatsFont = mpStatsText->font();
    cStatsFont.setPointSize(9);
    mpStatsText->setFont(cStatsFont);
    mpInfoTabs->addTab(mpStatsText, tr("Stats"));
    pGrid->addWidget(mpInfoTabs, 1, 0);

    // Row 2: the current lens type.
    auto *pLens = new QGroupBox(tr("Lens Information"), this);
    pLens->setObjectName(QStringLiteral("groupBox_3"));
    auto *pLensGrid = new QGridLayout(pLens);
    // Adds a caption and its read-only field in neighbouring columns and returns the field, so
    // that the caller can keep it in a member.
    auto addField = [&](int anRow, int anColumn, const QString &arLabel, const char *apName) {
        pLensGrid->addWidget(new QLabel(arLabel, pLens), anRow, anColumn);
        QLineEdit *pEdit = lensField(apName, pLens);
        pLensGrid->addWidget(pEdit, anRow, anColumn + 1);
        return pEdit;
    };
    mpLensTypeEdit = addField(0, 0, tr("Lens"), "lineEditLensType");
    mpGroupIndex = addField(1, 0, tr("Group Index"), "lineEditGroupIndex");
    mpEdgeFlat = addField(2, 0, tr("Edge Flat"), "lineEditEF");
    mpMaxCT = addField(3, 0, tr("Max CT Value"), "lineEditMaxCT");
    mpOorTolerance = addField(4, 0, tr("OOR Tolerance"), "lineEditOorTolerance");
    mpLensFileVer = addField(5, 0, tr("Lens File Ver:"), "lineEditLensFileVer");
    auto *pCoeffs = new QGroupBox(tr("Coefficients"), pLens);
    pCoeffs->setObjectName(QStringLiteral("groupBoxCoeffs"));
    auto *pCoeffGrid = new QGridLayout(pCoeffs);
    // Lays out one linear correction as it is read, for example "Diameter: 1.002 * X + 0.050". The
    // factor comes first on screen and carries the suffix 2, the offset comes last and carries the
    // suffix 1. The pointers are references, so the lambda sets the members themselves.
    auto addPair = [&](int anRow, const QString &arLabel, const char *apFactor, const char *apOffset,
                       QLineEdit *&arFactor, QLineEdit *&arOffset) {
        pCoeffGrid->addWidget(new QLabel(arLabel, pCoeffs), anRow, 0);
        arFactor = lensField(apFactor, pCoeffs);
        pCoeffGrid->addWidget(arFactor, anRow, 1);
        pCoeffGrid->addWidget(termLabel(pCoeffs), anRow, 2);
        arOffset = lensField(apOffset, pCoeffs);
        pCoeffGrid->addWidget(arOffset, anRow, 3);
    };
    addPair(0, tr("Diameter:"), "lineEditDiamCoeff2", "lineEditDiamCoeff1", mpDiamCoeff2, mpDiamCoeff1);
    addPair(1, tr("Sag:"), "lineEditPSagCoeff2", "lineEditPSagCoeff1", mpSagCoeff2, mpSagCoeff1);
    addPair(2, tr("CT:"), "lineEditCTCoeff2", "lineEditCTCoeff1", mpCTCoeff2, mpCTCoeff1);
    // Spans the six rows of single fields to its left, so both columns of the group have the same
    // height.
    pLensGrid->addWidget(pCoeffs, 0, 2, 6, 1);
    pGrid->addWidget(pLens, 2, 0);

    // Row 3: every lens type.
    mpLensTable = new tcLensTable(this);
    mpLensTable->setObjectName(QStringLiteral("lensTable"));
    mpLensTable->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    // Two lens types at least stay in view (more scroll): enough to read the table without making the window taller
    // than a full-HD screen holds.
    tnSystem::keepRowsInView(mpLensTable->view(), 2);
    pGrid->addWidget(mpLensTable, 3, 0);

    // Spare height goes to the texts and plot and to the lens table in the ratio 1 to 2; the other
    // two rows have no stretch and keep about the height they need.
    pGrid->setRowStretch(1, 1);
    pGrid->setRowStretch(3, 2);
}

// Changes captions only. Numbers already on display are not converted; they are replaced with the
// next result.
void tcDiameterFitDlg::showUnits()
{
    // The outline is found in image pixels and mapped to millimetres only by a camera calibration.
    const QString cUnit = tcPlatformData::instance()->isCameraCalibrated() ? tr("mm") : tr("px");
    mpCenterLabel->setText(tr("Center (%1):").arg(cUnit));
    mpDiametersLabel->setText(tr("Diameters (%1):").arg(cUnit));
    mpOorLabel->setText(tr("Out of Round (%1):").arg(cUnit));
}

void tcDiameterFitDlg::setClock(tfClock afClock)
{
    mfClock = std::move(afClock);
}

QString tcDiameterFitDlg::logFileName() const
{
    return mpLogFile ? mpLogFile->fileName() : QString();
}

// Results that arrive while paused are dropped, not queued, so after resuming the page waits for
// the next one.
bool tcDiameterFitDlg::isPaused() const
{
    return mpPause->isChecked();
}

// Runs at start and whenever the lens types have been reloaded. The lens type held so far is
// dropped, and the lens fields and diameter buttons stay empty until onLensChanged delivers a lens
// again.
void tcDiameterFitDlg::refreshLensInfo()
{
    mpLensFileVer->setText(tcPlatformData::instance()->lensTypesVersion());
    onLensChanged(tpLensType());
    onDiameterFitData(tpWedgeDataList());
}

void tcDiameterFitDlg::onLensChanged(tpLensType apLens)
{
    // An empty result clears the page only under the rules of onDiameterFitData: visible, not
    // paused, and the last matching fit at least two seconds old.
    onDiameterFitData(tpWedgeDataList());
    mpLensType = apLens;
    if (apLens) {
        mpLensTypeEdit->setText(apLens->name());
        // A lens type without layers has no first group index to ask for, so 0.000 is shown
        // instead.
        mpGroupIndex->setText(fixed(apLens->layerCount() > 0 ? apLens->getGroupIndex(0) : 0.0, 3));
        mpEdgeFlat->setText(fixed(apLens->getEdgeFlatMM(), 6));
        mpMaxCT->setText(fixed(apLens->getMaxCTMM(), 3));
        mpOorTolerance->setText(fixed(apLens->getOORToleranceMM(), 3));
        // A pair is (offset, factor).
        mpDiamCoeff2->setText(fixed(apLens->getDiameterCoeffs().y(), 3));
        mpDiamCoeff1->setText(fixed(apLens->getDiameterCoeffs().x(), 3));
        mpSagCoeff2->setText(fixed(apLens->getSagCoeffs().y(), 3));
        mpSagCoeff1->setText(fixed(apLens->getSagCoeffs().x(), 3));
        mpCTCoeff2->setText(fixed(apLens->getCTCoeffs().y(), 3));
        mpCTCoeff1->setText(fixed(apLens->getCTCoeffs().x(), 3));
    } else {
        for (QLineEdit *pEdit : {mpLensTypeEdit, mpGroupIndex, mpEdgeFlat, mpMaxCT, mpOorTolerance, mpDiamCoeff2,
                                 mpDiamCoeff1, mpSagCoeff2, mpSagCoeff1, mpCTCoeff2, mpCTCoeff1})
            pEdit->clear();
    }
    // Must follow the assignment of mpLensType, from which the buttons are made.
    rebuildDiameterButtons();
}

// Replaces the whole button column, because the number of diameters and their sizes depend on the
// lens type. Without a lens, or with one that has no diameters, no button is checked and
// mnSelectedDiameter keeps its last value.
void tcDiameterFitDlg::rebuildDiameterButtons()
{
    // The old layout goes with a throw-away widget; the buttons are deleted with the group's children.
    for (QWidget *pChild : mpDiameterGroup->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        delete pChild;
    // setLayout is refused on a widget that already has a layout. Handing the old one to a
    // temporary widget moves its ownership there, and it is destroyed at the end of the statement.
    if (QLayout *pOld = mpDiameterGroup->layout())
        QWidget().setLayout(pOld);
    if (!mpLensType)
        return;
    auto *pLayout = new QVBoxLayout;
    QPushButton *pFirst = nullptr;
    // Diameters count from 0 in the code and in the object names but from 1 on the button: index 0
    // with 14.2 mm reads "D 1 [14.200mm]".
    for (int i = 0; i < mpLensType->diameterCount(); ++i) {
        auto *pButton = new QPushButton(
            QStringLiteral("D %1 [%2mm]").arg(i + 1).arg(mpLensType->getDiameterMM(i), 0, 'f', 3), mpDiameterGroup);
        pButton->setObjectName(QStringLiteral("pushButtonD_%1").arg(i));
        pButton->setCheckable(true);
        pButton->setAutoExclusive(true);
        // Auto-exclusive buttons toggle in pairs, one on and one off. Only the one switched on may
        // set the selection, otherwise the result would depend on which signal comes last.
        connect(pButton, &QPushButton::toggled, this, [this, i](bool abOn) {
            if (abOn)
                mnSelectedDiameter = i;
        });
        pLayout->addWidget(pButton);
        if (!pFirst)
            pFirst = pButton;
    }
    pLayout->addStretch(1);
    mpDiameterGroup->setLayout(pLayout);
    // Goes through the toggled handler, so the selection returns to index 0 with each new lens
    // that has diameters. This must come after the connections are made.
    if (pFirst)
        pFirst->setChecked(true);
}

void tcDiameterFitDlg::setEllipseValid(bool abValid)
{
    mpEllipseFound->setText(abValid ? QStringLiteral("OK") : QStringLiteral("NO"));
    const QColor &rColor = abValid ? tnSystem::okColor() : tnSystem::errorColor();
    QPalette cPalette = mpEllipseFound->palette();
    // All three colour groups are set so that the colour stays the same when the window loses
    // focus or the widget is disabled.
    for (QPalette::ColorGroup eGroup : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        cPalette.setBrush(eGroup, QPalette::Base, rColor);
        cPalette.setBrush(eGroup, QPalette::Window, rColor);
    }
    mpEllipseFound->setPalette(cPalette);
}

// Empties the fit values, both texts and the three curves but leaves the lens information alone.
// mcLastFitTime is kept too, so the age of the last fit goes on counting.
void tcDiameterFitDlg::clearFit()
{
    for (QLabel *pLabel : {mpCenterX, mpCenterY, mpMajDiameter, mpMinorDiameter, mpAngle, mpOor, mpOsm, mpFitScore,
                           mpNumVertices, mpDateTime})
        pLabel->clear();
    setEllipseValid(false);
    mpInfoText->clear();
    mpInfoText->setEnabled(true);
    mpStatsText->clear();
    for (int nCurve : {mnInterpolatedCurve, mnEllipseVerticesCurve, mnCircleVerticesCurve})
        mpPlot->setData(nCurve, QVector<QPointF>());
}

// Takes the result of any diameter and sorts out those that are not for display. Nothing is stored
// for later: a result that arrives while the page is hidden or paused is neither shown nor logged.
void tcDiameterFitDlg::onDiameterFitData(tpWedgeDataList apWedge)
{
    if (!isVisible() || isPaused())
        return;
    const QDateTime cNow = mfClock ? mfClock() : QDateTime::currentDateTime();
    // A missing result and one for another diameter are treated alike, since several diameters
    // report per frame. No timer runs here; the age is checked only when such a result arrives.
    // After a fit at 12:00:00.0, one at 12:00:01.9 counts as 1 second and leaves the display, one
    // at 12:00:02.0 clears it. Before the first fit the time is invalid and nothing is cleared.
    if (!apWedge || apWedge->mnDiameterIndex != mnSelectedDiameter) {
        // Stale only after two whole seconds without a fit of the chosen diameter.
        if (mcLastFitTime.isValid() && mcLastFitTime.secsTo(cNow) >= 2)
            clearFit();
        return;
    }
    const CWedgeDataList &rList = *apWedge;
    mcLastFitTime = cNow;
    const tcEllipse &rEllipse = rList.mcEllipse;
    const double a = rEllipse.getMajorRadius(), b = rEllipse.getMinorRadius();
    // Without a lens the pair (0, 1) leaves diameters unchanged. With offset 0.05 and factor 1.002
    // a fitted diameter of 14.000 is shown as 14.000 * 1.002 + 0.05 = 14.078.
    const QPointF cCoeffs = mpLensType ? mpLensType->getDiameterCoeffs() : QPointF(0.0, 1.0);
    auto fDiameter = [&](double x) { return x * cCoeffs.y() + cCoeffs.x(); };
    // Taken from the fitted radii before the correction: 7.010 and 7.000 give 0.020.
    mpOor->setText(fixed(2.0 * (a - b), 3));
    mpMinorDiameter->setText(fixed(fDiameter(2.0 * b), 3));
    mpMajDiameter->setText(fixed(fDiameter(2.0 * a), 3));
    mpAngle->setText(fixed(rEllipse.getAngle(), 2));
    mpCenterY->setText(fixed(rEllipse.getCenter().y(), 3));
    mpCenterX->setText(fixed(rEllipse.getCenter().x(), 3));
    mpOsm->setText(fixed(rList.mnFitScore, 6));
    setEllipseValid(a > 0.0);

    QVector<QPointF> vEllipse, vCircle;
    int nFound = 0;
    for (const CWedgeData &rWedge : rList.mvWedges) {
        // An edge index of -1 marks a wedge in which no edge was found; it has no point to plot
        // and counts only towards the total.
        if (rWedge.mnEdgeIndex == -1)
            continue;
        ++nFound;
        // Counter-clockwise as seen on the image, whose y points down.
        double nAngle = std::atan2(-(rWedge.edgePt.y() - rList.mcCenter.y()), rWedge.edgePt.x() - rList.mcCenter.x()) *
                        180.0 / M_PI;
        // atan2 returns -180 to 180 degrees. A point straight below the centre on the image gives
        // -90 and becomes 270; one straight above gives 90 and stays.
        if (nAngle < 0.0)
            nAngle += 360.0;
        // A tiny negative angle such as -1e-15 plus 360 rounds to exactly 360, which would put the
        // point at the right end of the axis instead of at 0.
        if (nAngle >= 360.0)
            nAngle = 0.0;
        // Both vertex curves share the angle and differ in the value: the residual for the
        // ellipse, the radial deviation for the circle.
        vEllipse << QPointF(nAngle, rWedge.mnResidual);
        vCircle << QPointF(nAngle, rWedge.mnRadialDeviation);
    }
    // Wedges with an edge out of all wedges, for example "118 / 120".
    mpNumVertices->setText(QStringLiteral("%1 / %2").arg(nFound).arg(rList.mvWedges.size()));
    mpFitScore->setText(fixed(rList.mnFitScore, 3));
    mpDateTime->setText(QLocale::c().toString(cNow, tnSystem::dateTimeFormat()));
    mpPlot->setData(mnInterpolatedCurve, rEllipse.mvPoints);
    mpPlot->setData(mnEllipseVerticesCurve, vEllipse);
    mpPlot->setData(mnCircleVerticesCurve, vCircle);
    // Reached only by fits that were also displayed, so the log holds the chosen diameter and has
    // gaps for times of pause or when the page was hidden.
    if (mpLogFile)
        logFitData(rList);
}

// Appends one block per fit: an empty line, then a row per wedge with index, x, y, residual, 1 or
// 0 for edge found, and the curve value. A row may read "3,512.25,400.5,0.0002,1,0.0001". Wedges
// without an edge are written too, marked 0.
void tcDiameterFitDlg::logFitData(const CWedgeDataList &arList)
{
    // mpLogFile only supplies the name and stays closed between fits. This local file is opened
    // and closed for each fit, so what was written is in the file before the next one arrives.
    QFile cFile(mpLogFile->fileName());
    // A file that can no longer be opened loses this fit only.
    if (!cFile.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return;
    // Declared after the file, so it is destroyed first and flushes its buffer while the file is
    // still open. Its default C locale writes decimal points, which keeps the commas unambiguous
    // as separators.
    QTextStream cOut(&cFile);
    const std::vector<QPointF> &rCurve = arList.mcEllipse.mvPoints;
    cOut << '\n';
    for (const CWedgeData &rWedge : arList.mvWedges) {
        cOut << rWedge.mnIndex << ',' << rWedge.edgePt.x() << ',' << rWedge.edgePt.y() << ',' << rWedge.mnResidual
             << ',' << (rWedge.mnEdgeIndex != -1 ? 1 : 0) << ',';
        // The curve has one entry per wedge once two wedges found an edge; before that the field stays empty.
        if (rWedge.mnIndex >= 0 && size_t(rWedge.mnIndex) < rCurve.size())
            cOut << rCurve[size_t(rWedge.mnIndex)].y();
        cOut << '\n';
    }
}

void tcDiameterFitDlg::browseLogClicked(bool abChecked)
{
    // Ends logging by dropping the file object. The path stays in the field, where the next file
    // dialog starts.
    if (!abChecked) {
        if (mpLogFile)
            mpLogFile->deleteLater();
        mpLogFile = nullptr;
        return;
    }
    const QString cStart = mpLogFileEdit->text().isEmpty()
                               ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
                               : mpLogFileEdit->text();
    const QString cName = QFileDialog::getSaveFileName(this, tr("Select Log File"), cStart,
                                                       QStringLiteral("CSV files (*.csv);;Text files (*.txt)"));
    if (cName.isEmpty())
        return;
    mpLogFileEdit->setText(cName);
    if (mpLogFile)
        mpLogFile->deleteLater();
    mpLogFile = new QFile(cName, this);
    // Tries the file at once, so that a path that cannot be written is reported now and not lost
    // silently with each fit. Append mode creates a missing file and keeps the content of an
    // existing one.
    if (!mpLogFile->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        // The message contains a line break tag and is therefore read as markup; name and error
        // text are escaped so that characters such as < or & appear as they are.
        tnSystem::warningDialog(tr("Unable to open file \"%1\"<br>%2")
                                    .arg(cName.toHtmlEscaped(), mpLogFile->errorString().toHtmlEscaped()));
        mpLogFile->deleteLater();
        mpLogFile = nullptr;
        // Brings the button back in line with logging being off.
        mpBrowseLog->setChecked(false);
        return;
    }
    // The successful open was only a test; logFitData opens the file again by name.
    mpLogFile->close();
}

void tcDiameterFitDlg::setInfoText(const QString &arText)
{
    if (isPaused())
        return;
    mpInfoText->setText(arText);
    mpInfoText->setEnabled(true);
}

void tcDiameterFitDlg::setStatsText(const QString &arText)
{
    if (isPaused())
        return;
    mpStatsText->setText(arText);
}

// Shows a finished measurement in the same labels as a live fit. Unlike an empty fit, a missing
// measurement clears the page at once, without the two-second wait. Diameters are shown as stored
// in the measurement, with no coefficients applied here, and nothing is written to the log.
void tcDiameterFitDlg::onNewMeasurement(tpMeasurement apM)
{
    if (isPaused())
        return;
    if (!isVisible() || !apM) {
        clearFit();
        return;
    }
    const tcEllipse cEllipse = apM->getEllipse();
    mpOor->setText(fixed(apM->mnOOR, 3));
    mpMinorDiameter->setText(fixed(2.0 * cEllipse.getMinorRadius(), 3));
    mpMajDiameter->setText(fixed(2.0 * cEllipse.getMajorRadius(), 3));
    mpAngle->setText(fixed(cEllipse.getAngle(), 2));
    mpCenterY->setText(fixed(cEllipse.getCenter().y(), 3));
    mpCenterX->setText(fixed(cEllipse.getCenter().x(), 3));
    mpOsm->setText(fixed(apM->getFitScore(), 6));
    mpFitScore->setText(fixed(apM->getFitScore(), 3));
    setEllipseValid(cEllipse.getMajorRadius() > 0.0);
    int nFound = 0;
    // The measurement keeps no edge index, so a vertex counts as found if its x is above 0: the
    // values 512.3, 0 and 498.1 give "2 / 3".
    for (double nX : cEllipse.mvVertexX)
        nFound += nX > 0.0 ? 1 : 0;
    mpNumVertices->setText(QStringLiteral("%1 / %2").arg(nFound).arg(cEllipse.mvVertexX.size()));
    // The measurement's own time, not the clock used for live fits, so an older measurement keeps
    // its date.
    mpDateTime->setText(QLocale::c().toString(apM->getTimestamp(), tnSystem::dateTimeFormat()));
    mpPlot->setData(mnInterpolatedCurve, cEllipse.mvPoints);
}

void tcDiameterFitDlg::editLensFile()
{
    tcPlatformData *pPlatform = tcPlatformData::instance();
    // Checked again here although the action is disabled outside expert mode, so the rule does not
    // depend on how the method is reached.
    if (!pPlatform->isExpertMode()) {
        tnSystem::warningDialog(tr("Editing the lens file needs expert mode."));
        return;
    }
    const QString cPath = tcSettings::getSettings()->value(QStringLiteral("lensesFile")).toString();
    const QFileInfo cInfo(cPath);
    // Only an existing document goes to the desktop: a setting naming a folder or a program opens nothing.
    if (cPath.isEmpty() || !cInfo.exists() || !cInfo.isFile()) {
        tnSystem::warningDialog(tr("The lens file \"%1\" does not exist.").arg(cPath.toHtmlEscaped()));
        return;
    }
    // A relative path in the setting is resolved against the working directory, so the log entry
    // and the desktop get the same full path.
    const QString cFile = cInfo.absoluteFilePath();
    // Logged before the attempt, so the entry is there even if no program opens the file.
    tcEventLog::log(tcEventLog::LensFileUpdate, tr("Lens file opened for editing: %1").arg(QDir::toNativeSeparators(cFile)));
    // fromLocalFile turns the path into a proper file URL, including drive letters and characters
    // such as # that have a meaning of their own in a URL.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(cFile)))
        tnSystem::warningDialog(tr("Unable to open the lens file \"%1\".").arg(cFile.toHtmlEscaped()));
}
