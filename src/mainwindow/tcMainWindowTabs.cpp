// The tab area: which pages are tabs in which mode, their View-menu entries, and pages floated out of the
// tabs by a double click and put back when their window is closed.
#include "mainwindow/tcMainWindow.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QTabBar>
#include <QTabWidget>

#include "core/tcPlatformData.h"
#include "core/tcSettings.h"
#include "core/tcTabbedWidget.h"
#include "plots/tcWidgetData.h"
#include "plots/tcWidgetGraph.h"
#include "screens/tcWidgetSpotMeas.h"
#include "screens/tcWidgetWrQel.h"
#include "vision/tcImageAnalysisDlg.h"

// Pages that were not built are left out, so callers need no null test. This order is also the
// order in which setupTabs creates the View-menu entries; the tabs follow a separate list there.
QList<QWidget *> tcMainWindow::tabPages() const
{
    QList<QWidget *> cPages;
    for (QWidget *pPage : {static_cast<QWidget *>(mpWorkRequest), static_cast<QWidget *>(mpWidgetGraph),
                           static_cast<QWidget *>(mpSpotMeas), static_cast<QWidget *>(mpDiameterFitPage),
                           static_cast<QWidget *>(mpImageAnalysis), static_cast<QWidget *>(mpWidgetData)})
        if (pPage)
            cPages << pPage;
    return cPages;
}

// Only pages without a parent are placed here. Afterwards the parent tells where a page is: one
// with no parent floats in its own window.
void tcMainWindow::createTabPages()
{
    for (QWidget *pPage : tabPages()) {
        if (!pPage->parent()) {
            pPage->setParent(mpTabs);
            mpTabs->addTab(pPage, pPage->windowTitle());
        }
        if (auto *pTabbed = qobject_cast<tcTabbedWidget *>(pPage))
            connect(pTabbed, &tcTabbedWidget::closed, this, &tcMainWindow::onTabbedWidgetClosed);
    }
    connect(mpTabs, &QTabWidget::tabBarDoubleClicked, this, &tcMainWindow::detachTab);
}

void tcMainWindow::detachTab(int anIndex)
{
    // A double click beside the tabs arrives as index -1, for which widget() gives null.
    QWidget *pPage = mpTabs->widget(anIndex);
    if (!pPage)
        return;
    // removeTab neither deletes the page nor clears its parent. Clearing the parent makes it a
    // top-level window, and as setParent also hides a widget, it must be shown again.
    mpTabs->removeTab(anIndex);
    pPage->setParent(nullptr);
    pPage->show();
}

void tcMainWindow::onTabbedWidgetClosed(QWidget *apPage)
{
    if (!apPage || apPage->parent())
        return;
    // The parent comes first, because setupTabs passes over pages without one. The full rebuild
    // then returns the page to its usual position instead of the end.
    apPage->setParent(mpTabs);
    setupTabs(tcPlatformData::instance()->isExpertMode());
}

void tcMainWindow::reparentDetachedPages()
{
    // A page floating in a window of its own goes with the main window.
    for (QWidget *pPage : tabPages())
        if (!pPage->parent())
            pPage->setParent(this);
}

QAction *tcMainWindow::tabAction(QWidget *apPage) const
{
    if (!mpTabActions)
        return nullptr;
    // setupTabs makes each action a child of its page, so the parent identifies the page.
    for (QAction *pAction : mpTabActions->actions())
        if (pAction->parent() == apPage)
            return pAction;
    return nullptr;
}

// Rebuilds the tabs from nothing for the given mode, then brings the menu entries, the selected
// page and the floating windows into line. It can be called repeatedly: the actions are created
// once and reused.
void tcMainWindow::setupTabs(bool abExpert)
{
    qInfo().noquote() << QStringLiteral("Setup Tabs: Expert=%1 Mode=1").arg(abExpert ? 1 : 0);
    // Read before clear(), which takes every page out of the tabs but deletes none.
    QWidget *pRemembered = mpTabs->currentWidget();
    mpTabs->setUpdatesEnabled(false);
    mpTabs->clear();

    auto addPage = [this](QWidget *apPage) {
        // A page floating in a window of its own stays there.
        if (apPage && apPage->parent())
            return mpTabs->addTab(apPage, apPage->windowTitle());
        return -1;
    };
    addPage(mpWorkRequest);
    const bool bAlways = tcSettings::getSettings()
                             ->groupValue(QStringLiteral("Application"), QStringLiteral("alwaysShowTabs"))
                             .toBool();
    // Outside expert mode the extra pages appear only with alwaysShowTabs, and then disabled; in
    // expert mode they appear enabled.
    if (bAlways || abExpert) {
        for (QWidget *pPage : {static_cast<QWidget *>(mpWidgetGraph), static_cast<QWidget *>(mpWidgetData),
                               static_cast<QWidget *>(mpSpotMeas), static_cast<QWidget *>(mpDiameterFitPage),
                               static_cast<QWidget *>(mpImageAnalysis)}) {
            const int nIndex = addPage(pPage);
            if (nIndex >= 0)
                mpTabs->setTabEnabled(nIndex, abExpert);
        }
    }

    QWidget *pCurrent = mpTabs->currentWidget();
    if (!mpTabActions) {
        mpTabActions = new QActionGroup(this);
        mpTabActions->setExclusive(true);
    }
    for (QAction *pAction : mpTabActions->actions())
        pAction->setVisible(false);
    for (QWidget *pPage : tabPages()) {
        QAction *pAction = tabAction(pPage);
        if (!pAction) {
            DBGLINE(1) << "Creating Tab action for" << pPage->windowTitle();
            // As a child of the page the action is found again by tabAction and is deleted with
            // the page.
            pAction = new QAction(pPage->windowTitle(), pPage);
            pAction->setCheckable(true);
            connect(pAction, &QAction::triggered, pPage, [this, pPage](bool abChecked) {
                if (!abChecked)
                    return;
                if (pPage->parent()) {
                    mpTabs->setCurrentWidget(pPage);
                } else {
                    pPage->show();
                    pPage->raise();
                }
            });
            // Keeps the menu in step when the tab changes by other means. setChecked does not emit
            // triggered, so this cannot loop back into the handler above.
            connect(mpTabs, &QTabWidget::currentChanged, pAction, [this, pPage, pAction](int anIndex) {
                if (mpTabs->widget(anIndex) == pPage)
                    pAction->setChecked(true);
            });
            mpMenuView->addAction(pAction);
            mpTabActions->addAction(pAction);
        }
        pAction->setVisible(true);
        if (pPage == pCurrent)
            pAction->setChecked(true);
    }

    // Leaving expert mode leads back to the work request; expert mode keeps the page shown before,
    // provided it is still a tab.
    QWidget *pShow = abExpert ? pRemembered : static_cast<QWidget *>(mpWorkRequest);
    if (pShow && mpTabs->indexOf(pShow) >= 0)
        mpTabs->setCurrentWidget(pShow);
    mpTabs->tabBar()->setVisible(mpTabs->count() > 1);
    mpTabs->setUpdatesEnabled(true);
    // Floating pages are only hidden outside expert mode. They keep no parent, so the next switch
    // to expert mode shows them again as windows.
    for (QWidget *pPage : tabPages())
        if (!pPage->parent())
            pPage->setVisible(abExpert);
    if (pShow)
        pShow->update();
}
