#include "core/tnWindows.h"

#include <QGuiApplication>
#include <QScreen>
#include <QString>
#include <QWidget>

#include <algorithm>

namespace tnWindows
{
void placeBeside(QWidget *apWindow, const QWidget *apParent)
{
    if (!apWindow)
        return;
    const QWidget *pParent = apParent ? apParent->window() : nullptr;
    const QScreen *pScreen = pParent && pParent->screen() ? pParent->screen() : QGuiApplication::primaryScreen();
    if (!pScreen)
        return;
    const QRect cArea = pScreen->availableGeometry();
    // Window frames are known only once shown: the difference, where the parent has one, is taken as the same.
    const QMargins cFrame = pParent && pParent->isVisible()
                                ? QMargins(pParent->geometry().left() - pParent->frameGeometry().left(),
                                           pParent->geometry().top() - pParent->frameGeometry().top(),
                                           pParent->frameGeometry().right() - pParent->geometry().right(),
                                           pParent->frameGeometry().bottom() - pParent->geometry().bottom())
                                : QMargins();
    const QSize cHint = apWindow->sizeHint().isValid() ? apWindow->sizeHint() : apWindow->size();
    // Every control of the window shows, even where the screen is smaller than the window wants.
    const QSize cSize = cHint.expandedTo(apWindow->minimumSizeHint()).expandedTo(apWindow->minimumSize());
    apWindow->resize(cSize);
    const QSize cOuter = cSize.grownBy(cFrame);
    QPoint cTopLeft;
    if (!pParent || !pParent->isVisible()) {
        cTopLeft = cArea.center() - QPoint(cOuter.width() / 2, cOuter.height() / 2);
    } else {
        const QRect cBeside = pParent->frameGeometry();
        const int nTop = cBeside.top();
        if (cBeside.right() + 1 + cOuter.width() <= cArea.right() + 1)
            cTopLeft = QPoint(cBeside.right() + 1, nTop);
        else if (cBeside.left() - cOuter.width() >= cArea.left())
            cTopLeft = QPoint(cBeside.left() - cOuter.width(), nTop);
        else // no room on either side: over the parent's right edge, below its title and menu
            cTopLeft = QPoint(cArea.right() + 1 - cOuter.width(), pParent->geometry().top() + pParent->height() / 8);
    }
    // Inside the available area, the title bar never above it.
    cTopLeft.setX(std::clamp(cTopLeft.x(), cArea.left(), std::max(cArea.left(), cArea.right() + 1 - cOuter.width())));
    cTopLeft.setY(std::clamp(cTopLeft.y(), cArea.top(), std::max(cArea.top(), cArea.bottom() + 1 - cOuter.height())));
    apWindow->move(cTopLeft);
}

void showBeside(QWidget *apWindow, const QWidget *apParent)
{
    if (!apWindow)
        return;
    // Placed once: shown again, a window stays where it was left.
    if (!apWindow->isVisible() && !apWindow->testAttribute(Qt::WA_Moved))
        placeBeside(apWindow, apParent);
    apWindow->show();
    apWindow->raise();
    apWindow->activateWindow();
}

QString elidedName(const QString &arText, int anMaxChars)
{
    if (arText.size() <= anMaxChars || anMaxChars < 3)
        return arText;
    const int nHead = (anMaxChars - 1) / 2;
    const int nTail = anMaxChars - 1 - nHead;
    return arText.left(nHead) + QChar(0x2026) + arText.right(nTail);
}
} // namespace tnWindows
