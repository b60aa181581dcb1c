// The main window's form: the image side (caption, live image, live lens readouts) and the work side (the
// result area and the tabs) in a splitter, with the status strip (progress and run state) below them.
#include "mainwindow/tcMainWindow.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QSpacerItem>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>

#include "camera/tcDeviceRegistry.h"
#include "core/tcPlatformData.h"
#include "devices/tcTempMonitor.h"
#include "engine/tcCalcEngine.h"
#include "engine/tcLiveInfo.h"
#include "mainwindow/tcMeasurementRun.h"
#include "screens/tcWidgetWrQel.h"
#include "core/tcLensType.h"
#include "vision/tcImageFrame.h"

namespace
{
constexpr int cnFormWidth = 927;
constexpr int cnFormHeight = 850;
// Smallest width and height while the form is built. finishForm later raises only the width, to
// 512, so 240 stays the minimum height.
constexpr int cnMinimumFrame = 240;
constexpr int cnFrameMinimumWidth = 512;
} // namespace

// Builds the widget tree and fills the members that connectFormViews and finishForm use, so it has
// to run before both. The members are plain pointers: Qt's parent chain owns the widgets, and they
// live as long as the central widget.
void tcMainWindow::createForm()
{
    resize(cnFormWidth, cnFormHeight);
    auto *pCentral = new QWidget(this);
    pCentral->setObjectName(QStringLiteral("centralWidget"));
    auto *pGrid = new QGridLayout(pCentral);
    pGrid->setObjectName(QStringLiteral("gridLayout"));
    pGrid->setSpacing(6);
    pGrid->setContentsMargins(11, 11, 11, 11);

    auto *pSplitter = new QSplitter(Qt::Horizontal, pCentral);
    pSplitter->setObjectName(QStringLiteral("splitter"));

    auto *pLeft = new QWidget(pSplitter);
    pLeft->setObjectName(QStringLiteral("layoutWidget"));
    auto *pLeftLayout = new QVBoxLayout(pLeft);
    pLeftLayout->setObjectName(QStringLiteral("leftSideLayout"));
    pLeftLayout->setContentsMargins(0, 0, 0, 0);
    mpImageTitle = new QLabel(tr("Alignment Camera"), pLeft);
    mpImageTitle->setObjectName(QStringLiteral("labelImgTitle"));
    QFont cFont = mpImageTitle->font();
    cFont.setPointSize(12);
    mpImageTitle->setFont(cFont);
    mpImageTitle->setAlignment(Qt::AlignCenter);
    mpImageTitle->setAutoFillBackground(true);
    pLeftLayout->addWidget(mpImageTitle);

    mpImageFrame = new tcImageFrame(pLeft);
    mpImageFrame->setObjectName(QStringLiteral("frameAlignImg"));
    mpImageFrame->setDebugId(QStringLiteral("Alignment Image"));
    mpImageFrame->setMinimumSize(cnMinimumFrame, cnMinimumFrame);
    mpImageFrame->setFrameShape(QFrame::Box);
    mpImageFrame->setFrameShadow(QFrame::Plain);
    // Read once here, so mbInternal must have its final value before the form is created.
    mpImageFrame->setExpertMode(mbInternal);
    pLeftLayout->addWidget(mpImageFrame, 1);
    // The frame takes the keys of the window; the caption names what it shows.
    setFocusProxy(mpImageFrame);
    mpImageFrame->setTitleLabel(mpImageTitle);

    mpLiveInfo = new tcLiveInfo(pLeft);
    mpLiveInfo->setObjectName(QStringLiteral("liveInfo"));
    pLeftLayout->addWidget(mpLiveInfo);
    pLeftLayout->addItem(new QSpacerItem(20, 10, QSizePolicy::Minimum, QSizePolicy::Expanding));

    auto *pRight = new QWidget(pSplitter);
    pRight->setObjectName(QStringLiteral("layoutWidget1"));
    auto *pRightLayout = new QHBoxLayout(pRight);
    pRightLayout->setObjectName(QStringLiteral("horizontalLayout"));
    pRightLayout->setSpacing(0);
    pRightLayout->setContentsMargins(0, 0, 0, 0);
    mpResultArea = new QWidget(pRight);
    mpResultArea->setObjectName(QStringLiteral("widgetData"));
    pRightLayout->addWidget(mpResultArea);
    mpTabs = new QTabWidget(pRight);
    mpTabs->setObjectName(QStringLiteral("tabWidget"));
    pRightLayout->addWidget(mpTabs, 1);
    // Both panes already joined the splitter by being constructed with it as parent. Adding them
    // again moves each to the end in turn, which leaves pLeft at index 0 and pRight at 1, the
    // indexes the stretch factors rely on.
    pSplitter->addWidget(pLeft);
    pSplitter->addWidget(pRight);
    // Room the window gains goes to the result panel and the tabs; the image keeps its square.
    pSplitter->setStretchFactor(0, 0);
    pSplitter->setStretchFactor(1, 1);
    pGrid->addWidget(pSplitter, 0, 0);

    auto *pStatus = new QWidget(pCentral);
    pStatus->setObjectName(QStringLiteral("widgetStatus"));
    auto *pStatusLayout = new QHBoxLayout(pStatus);
    pStatusLayout->setObjectName(QStringLiteral("horizontalLayoutStatus"));
    pStatusLayout->setContentsMargins(0, 0, 0, 0);
    mpProgressBar = new QProgressBar(pStatus);
    mpProgressBar->setObjectName(QStringLiteral("progressBar"));
    // A new progress bar has no valid value; 0 puts it at the start of its default range of 0 to
    // 100.
    mpProgressBar->setValue(0);
    pStatusLayout->addWidget(mpProgressBar);
    mpStateLabel = new QLabel(pStatus);
    mpStateLabel->setObjectName(QStringLiteral("labelCurrentState"));
    mpStateLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // With stretch 1 the label fills whatever the bar leaves, so its right-aligned text stays at
    // the window's edge whether the bar is shown or hidden.
    pStatusLayout->addWidget(mpStateLabel, 1);
    pGrid->addWidget(pStatus, 1, 0);
    setCentralWidget(pCentral);
    mpImageFrame->setSizePolicy(QSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred));
    // sizePolicy() returns a copy, so the height-for-width flag takes effect only once the copy is
    // set back. The flag makes the layout ask the frame for a height to match its width.
    QSizePolicy cPolicy = mpImageFrame->sizePolicy();
    cPolicy.setHeightForWidth(true);
    mpImageFrame->setSizePolicy(cPolicy);
}

// Needs the form, the engine from setupZAR and the work-request screen to exist; only the
// temperature monitor may be absent.
void tcMainWindow::connectFormViews()
{
    // The live readouts follow the lens controller; the lens type brings its out-of-roundness limit.
    mpCalcEngine->connectLiveInfo(mpLiveInfo);
    // Temperatures come from the monitor's polling thread.
    const tcDeviceRegistry *pRegistry = tcDeviceRegistry::existingInstance();
    // Tried once: without a registry or monitor at this moment, the readouts get no temperatures
    // from this connection. Qt queues the signal when it comes from another thread, so the slot
    // runs in the thread of mpLiveInfo.
    if (tcTempMonitor *pMonitor = pRegistry ? pRegistry->tempMonitor() : nullptr)
        connect(pMonitor, &tcTempMonitor::tempData, mpLiveInfo, &tcLiveInfo::onTempData);
    // A null lens type leaves the previous limit in place. Only later changes arrive here, not a
    // type chosen before the connection was made.
    connect(mpWorkRequest, &tcWidgetWR::sig_lensType_changed, mpLiveInfo, [this](tpLensType apLensType) {
        if (apLensType)
            mpLiveInfo->setOorThreshold(apLensType->getOORToleranceMM());
    });
}

// Runs once the tabs have their pages, since selecting index 0 of an empty tab widget does
// nothing.
void tcMainWindow::finishForm()
{
    // Qt passes the policy and the focus on to the focus proxy, so both reach the image frame set
    // in createForm.
    setFocusPolicy(Qt::ClickFocus);
    setFocus(Qt::OtherFocusReason);
    mpTabs->setCurrentIndex(0);
    mpImageFrame->setMinimumWidth(cnFrameMinimumWidth);
    mpProgressBar->hide();
}
