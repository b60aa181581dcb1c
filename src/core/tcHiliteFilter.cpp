/*
 * Looks up the widget under the mouse pointer on each event that passes through the filter and,
 * when it is a new one, has it outlined and described. eventFilter only notes the widget and
 * starts a short timer; showHilite then moves the frame, shows the tool tip and writes the log
 * line.
 */
#include "core/tcHiliteFilter.h"

#include <QApplication>
#include <QCursor>
#include <QDebug>
#include <QFocusFrame>
#include <QTimer>
#include <QToolTip>
#include <QWidget>

tcHiliteFilter::tcHiliteFilter(QObject *apParent) : QObject(apParent), mpFrame(new QFocusFrame)
{
    mpFrame->setStyleSheet(QStringLiteral("QFocusFrame {border: 3px solid red;}"));
}

tcHiliteFilter::~tcHiliteFilter()
{
    delete mpFrame.data(); // null when a parent it was moved into deleted it already
}

void tcHiliteFilter::setMainWindow(QWidget *apMainWindow)
{
    mpMainWindow = apMainWindow;
}

QString tcHiliteFilter::describe(const QWidget *apWidget)
{
    const QString cTitle = apWidget->windowTitle();
    const QString cName = apWidget->objectName();
    QString cText = QStringLiteral("%1 %2").arg(QString::fromLatin1(apWidget->metaObject()->className()), cName);
    if (!cTitle.isEmpty() && cTitle != cName)
        cText += QStringLiteral(" [%1]").arg(cTitle);
    return cText;
}

bool tcHiliteFilter::eventFilter(QObject *apWatched, QEvent *apEvent)
{
    if (mbEnabled) {
        QWidget *pWidget = QApplication::widgetAt(QCursor::pos());
        // Skipping the frame keeps the outline from becoming its own target. mpCurrent is set
        // before the timer fires, so further events over the same widget start no second one.
        if (pWidget && pWidget != mpCurrent && pWidget != mpFrame) {
            mpCurrent = pWidget;
            QPointer<QWidget> pTarget(pWidget);
            // The widget may be deleted before the timer fires, hence the guarded pointer; with
            // this as context, the call is dropped if the filter is gone.
            QTimer::singleShot(1, this, [this, pTarget]() {
                if (pTarget)
                    showHilite(pTarget);
            });
        }
    }
    return QObject::eventFilter(apWatched, apEvent);
}

void tcHiliteFilter::showHilite(QWidget *apWidget)
{
    if (!apWidget)
        return;
    // The frame was deleted along with a parent it had been moved into, so a new one is made.
    if (!mpFrame) {
        mpFrame = new QFocusFrame;
        mpFrame->setStyleSheet(QStringLiteral("QFocusFrame {border: 3px solid red;}"));
    }
    mpFrame->setWidget(apWidget);

    if (apWidget->windowTitle().isEmpty() && apWidget->objectName().isEmpty())
        qDebug() << "huh";
    const QString cText = describe(apWidget);

    if (mpMainWindow) {
        const QRect cRect = mpMainWindow->contentsRect();
        QPoint cPoint = cRect.center();
        if (apWidget == mpMainWindow)
            cPoint = QPoint(cRect.center().x(), cRect.top() - 10);
        QToolTip::showText(mpMainWindow->mapToGlobal(cPoint), cText, mpMainWindow);
    }
    qDebug().noquote() << apWidget->metaObject()->className() << cText;
}
