/*
 * Draws a device's status icon with the marks laid over it: a tag, a moving dot, an error mark or
 * overlay, and a cross. State changes are kept in members, from which paintEvent() builds the
 * whole picture anew. One timer serves both the dot of Initializing and the blinking of the icon,
 * and timerEvent() picks between them by status. The error mark latches: Warning and Error raise
 * it in setStatus(), and a later good status leaves it standing until setError(false), which a
 * double-click also calls.
 */
#include "devices/tcIndicator.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QTimerEvent>

namespace
{
// Each tick toggles the phase, so a full blink cycle takes twice this, one second.
const int cnBlinkMs = 500;
} // namespace

tcIndicator::tcIndicator(const QString &arIconPath, const QString &arName, const QSize &arMaxSize, QWidget *apParent)
    : QLabel(apParent), tcDebugSource(arName.toLocal8Bit().constData()), mcName(arName)
{
    // Lets the status type travel by this name through queued connections.
    qRegisterMetaType<tcIndicator::teStatus>("tcIndicator::teStatus");
    mcExclaim = QPixmap(QStringLiteral(":/Resources/exclaim.png")).scaledToHeight(16, Qt::SmoothTransformation);
    setObjectName(arName);
    QSizePolicy cPolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    cPolicy.setHorizontalStretch(0);
    cPolicy.setVerticalStretch(0);
    setSizePolicy(cPolicy);
    setMaximumSize(arMaxSize.isValid() ? arMaxSize : QSize(24, 24));
    setPixmap(QPixmap(arIconPath));
    setScaledContents(true);
}

tcIndicator::~tcIndicator() = default;

QString tcIndicator::statusName(int anStatus)
{
    switch (anStatus) {
    case Disabled:
        return QStringLiteral("Disabled");
    case Initializing:
        return QStringLiteral("Initializing");
    case Connected:
        return QStringLiteral("Connected");
    case Offline:
        return QStringLiteral("Offline");
    case Warning:
        return QStringLiteral("Warning");
    case Error:
        return QStringLiteral("Error");
    }
    return tr("ERROR unknown status %1").arg(anStatus);
}

QList<QAction *> tcIndicator::indicatorActions() const
{
    QList<QAction *> cActions;
    // The actions are held by weak pointers and not owned; those destroyed since setActions() are
    // passed over here.
    for (const QPointer<QAction> &rAction : mcActions)
        if (rAction)
            cActions << rAction.data();
    return cActions;
}

void tcIndicator::setStatus(tcIndicator::teStatus aeStatus, QString arMsg)
{
    DBGLINE(2) << mcName << int(aeStatus) << arMsg;
    // Any status other than Disabled also undoes an earlier setDeviceEnabled(false).
    mbDeviceEnabled = aeStatus != Disabled;
    if (aeStatus == Warning || aeStatus == Error)
        mbError = true;
    // Tests the latched error, not the new status: a Connected that follows an Error is still
    // logged here until the error is cleared.
    if (mbError) {
        DBGLINE(1) << mcName << mcTag << statusName(aeStatus) << "ERROR" << arMsg;
    }
    const bool bChanged = aeStatus != meStatus;
    meStatus = aeStatus;
    // An empty message keeps the tooltip, so the last explanation stays readable.
    if (!arMsg.isEmpty())
        setToolTip(arMsg);
    // Only a change touches the timer. Repeating the same status leaves a blink started by
    // setBlink() running, while a change to another status than Initializing ends it.
    if (bChanged) {
        if (aeStatus == Initializing) {
            startBlinkTimer();
        } else {
            stopBlinkTimer();
            mbIconVisible = true;
        }
    }
    update();
}

void tcIndicator::setDeviceEnabled(bool abEnabled)
{
    mbDeviceEnabled = abEnabled;
    update();
}

void tcIndicator::setError(bool abError)
{
    // Without a change nothing happens, so a double-click on an icon without an error keeps its
    // tooltip.
    if (abError == mbError)
        return;
    mbError = abError;
    if (abError) {
        DBGLINE(1) << mcName << mcTag << statusName(meStatus) << "ERROR";
    } else {
        DBGLINE(1) << mcName << mcTag << statusName(meStatus) << "CLEAR ERROR";
        setToolTip(QString());
    }
    update();
}

void tcIndicator::setBlink(bool abBlink)
{
    if (abBlink) {
        startBlinkTimer();
    } else {
        stopBlinkTimer();
        // The blink may stop in its hidden half; without this the icon would stay blank.
        mbIconVisible = true;
    }
    update();
}

void tcIndicator::setActions(const QList<QAction *> &arActions)
{
    mcActions.clear();
    for (QAction *pAction : arActions)
        if (pAction)
            mcActions << pAction;
}

void tcIndicator::setContextMenuEnabled(bool abEnabled)
{
    mbContextMenu = abEnabled;
}

void tcIndicator::setGreyedWhileDown(bool abGreyed)
{
    mbGreyedWhileDown = abGreyed;
    update();
}

bool tcIndicator::isGreyed() const
{
    if (!isEnabled() || !mbDeviceEnabled)
        return true;
    return mbGreyedWhileDown && (meStatus == Offline || meStatus == Initializing || meStatus == Error);
}

void tcIndicator::setOverlayPixmap(const QPixmap &arPixmap)
{
    // Half the widget's size at the time of the call, since paintEvent() draws it from the middle:
    // a 24 by 24 widget gets a 12 by 12 overlay at (12, 12).
    mcOverlay = arPixmap.scaled(width() / 2, height() / 2, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    update();
}

void tcIndicator::clearOverlayPixmap()
{
    mcOverlay = QPixmap();
    update();
}

void tcIndicator::setTag(const QString &arTag)
{
    mcTag = arTag;
}

void tcIndicator::startBlinkTimer()
{
    // -1 stands for no running timer. A second start must not overwrite the id, or the first timer
    // could no longer be killed.
    if (mnBlinkTimer == -1)
        mnBlinkTimer = startTimer(cnBlinkMs);
}

void tcIndicator::stopBlinkTimer()
{
    if (mnBlinkTimer != -1) {
        killTimer(mnBlinkTimer);
        mnBlinkTimer = -1;
    }
}

void tcIndicator::timerEvent(QTimerEvent *apEvent)
{
    if (apEvent->timerId() != mnBlinkTimer) {
        QLabel::timerEvent(apEvent);
        return;
    }
    // While initializing the icon stays and the dot changes sides; in other states the whole icon
    // blinks.
    if (meStatus == Initializing)
        mbDotPhase = !mbDotPhase;
    else
        mbIconVisible = !mbIconVisible;
    update();
}

void tcIndicator::mouseDoubleClickEvent(QMouseEvent *apEvent)
{
    Q_UNUSED(apEvent);
    setError(false);
}

void tcIndicator::paintEvent(QPaintEvent *apEvent)
{
    QPainter cPainter(this);
    // The hidden half of a blink leaves out everything, the error mark and the cross included.
    if (!mbIconVisible) {
        cPainter.fillRect(rect(), palette().window());
        return;
    }
    const int nWidth = width();
    const int nHeight = height();

    const QPixmap cIcon = pixmap(Qt::ReturnByValue);
    if (cIcon.isNull()) {
        // Only one painter may be active on a widget, so this one ends before QLabel paints and
        // begins again for the marks.
        cPainter.end();
        QLabel::paintEvent(apEvent);
        cPainter.begin(this);
    } else {
        // Drawn as a disabled label would be (greyed) while the device is disabled or down; switching the
        // widget itself off and on inside a paint would schedule the next paint and never settle. The widget
        // stays enabled: its tooltip, double-click and menu serve a device that is down.
        QPixmap cShown = cIcon;
        if (isGreyed()) {
            QStyleOption cOption;
            cOption.initFrom(this);
            cShown = style()->generatedIconPixmap(QIcon::Disabled, cIcon, &cOption);
        }
        cPainter.drawPixmap(contentsRect(), cShown);
    }

    if (!mcTag.isEmpty()) {
        QFont cFont = font();
        cFont.setPointSize(8);
        cFont.setWeight(75);
        cPainter.setFont(cFont);
        cPainter.setPen(QPen(Qt::darkGreen));
        cPainter.drawText(QPoint(1, nHeight - 1), mcTag);
    }
    if (meStatus == Initializing) {
        // At a width of 24 the dot jumps between x = 6 and x = 14.
        const int nThird = nWidth / 3;
        const int nX = mbDotPhase ? 2 * nThird - 2 : nThird - 2;
        cPainter.setPen(Qt::NoPen);
        cPainter.setBrush(QColor(255, 165, 0));
        cPainter.drawEllipse(QRect(nX, nHeight - 5, 5, 5));
    }
    // The error mark takes precedence; the overlay shows again once the error is cleared.
    if (mbError)
        cPainter.drawPixmap(QRect(nWidth - 6, nHeight - 16, 6, 16), mcExclaim);
    else if (!mcOverlay.isNull())
        cPainter.drawPixmap(nWidth / 2, nHeight / 2, mcOverlay);
    // Drawn last, so that the cross lies over icon and marks.
    if (!mbDeviceEnabled) {
        cPainter.setPen(QPen(Qt::black, 2));
        cPainter.setBrush(Qt::NoBrush);
        cPainter.drawLine(1, 1, nWidth - 1, nHeight - 1);
        cPainter.drawLine(1, nHeight - 1, nWidth - 1, 1);
    }
}

void tcIndicator::contextMenuEvent(QContextMenuEvent *apEvent)
{
    const QList<QAction *> cActions = indicatorActions();
    if (!mbContextMenu || cActions.isEmpty()) {
        // An ignored event goes on to the parent widget, which may offer its own menu.
        apEvent->ignore();
        return;
    }
    apEvent->accept();
    // popup() returns at once, so the menu must outlive this call; it deletes itself on closing,
    // while the actions stay with their owners.
    auto *pMenu = new QMenu(this);
    pMenu->setAttribute(Qt::WA_DeleteOnClose);
    pMenu->addActions(cActions);
    pMenu->popup(apEvent->globalPos());
}
