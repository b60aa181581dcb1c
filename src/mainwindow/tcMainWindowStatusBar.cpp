// The status bar: the expert-mode label, the device indicators in their fixed order with their names, tags,
// pictures and first tooltips, and the clock. Each device's own file creates and wires its indicator; this
// file says how the indicators look and where they sit: a device's is greyed while the device is not connected.
#include "mainwindow/tcMainWindow.h"

#include <QLabel>
#include <QStatusBar>

#include "devices/tcIndicator.h"

namespace
{
struct tsIndicatorLook
{
    const char *mpObjectName;
    const char *mpName;
    const char *mpTag;
    const char *mpPicture;
    const char *mpToolTip;
    bool mbDevice; // a device's: greyed while it is not connected, its tooltip saying why
};

// Left to right.
const tsIndicatorLook caIndicatorLooks[] = {
    {"calIndicator", "CAL", "", ":/Resources/calibration.svg", "", false},
    {"zarIndicator", "ZAR", "", ":/Resources/zar.svg", "", true},
    {"tempMonitorIndicator", "TempMon", "", ":/Resources/thermometer.svg", "", true},
    {"xyIndicator", "XY ctlr", "", ":/Resources/xy_arrows.svg", "", true},
    {"tempCtrlIndicator", "TB TEC", "TB", ":/Resources/temp_ctlr.svg", "Thermal block temperature controller.", true},
    {"cameraIndicator", "Camera", "", ":/Resources/camera.svg", "", true},
    {"lightingIndicator", "LED ctlr", "", ":/Resources/lighting_ctlr.png", "", true},
};

const tsIndicatorLook *lookOf(const QString &arObjectName)
{
    for (const tsIndicatorLook &rLook : caIndicatorLooks)
        if (arObjectName == QLatin1String(rLook.mpObjectName))
            return &rLook;
    return nullptr;
}
} // namespace

tcIndicator *tcMainWindow::createStatusIndicator(const char *apObjectName)
{
    const tsIndicatorLook *pLook = lookOf(QLatin1String(apObjectName));
    Q_ASSERT(pLook);
    auto *pIndicator = new tcIndicator(QLatin1String(pLook->mpPicture), QLatin1String(pLook->mpName), QSize(), statusBar());
    pIndicator->setObjectName(QLatin1String(pLook->mpObjectName));
    pIndicator->setTag(QLatin1String(pLook->mpTag));
    if (*pLook->mpToolTip)
        pIndicator->setToolTip(tr(pLook->mpToolTip));
    pIndicator->setContextMenuEnabled(mbInternal);
    // Colour means connected and working, for every device alike.
    pIndicator->setGreyedWhileDown(pLook->mbDevice);
    statusBar()->addPermanentWidget(pIndicator);
    return pIndicator;
}

void tcMainWindow::arrangeStatusBar()
{
    QStatusBar *pBar = statusBar();
    auto *pSpacer = new QWidget(pBar);
    pSpacer->setObjectName(QStringLiteral("statusSpacer"));
    QList<QWidget *> cOrder{mpExpertLabel, pSpacer};
    for (const tsIndicatorLook &rLook : caIndicatorLooks) {
        auto *pIndicator = pBar->findChild<tcIndicator *>(QLatin1String(rLook.mpObjectName), Qt::FindDirectChildrenOnly);
        if (pIndicator) // else a device this instrument does not have
            cOrder << pIndicator;
    }
    cOrder << mpClockLabel;
    // Added once more, in order: each widget leaves its old place first.
    for (QWidget *pWidget : qAsConst(cOrder)) {
        if (!pWidget)
            continue;
        pBar->removeWidget(pWidget);
        pBar->addPermanentWidget(pWidget);
        pWidget->show();
    }
    mpClockLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}
