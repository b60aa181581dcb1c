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
    const QString lcTitle = apWidget->windowTitle();
    const QString lcName = apWidget->objectName();
    QString lcText = QStringLiteral("%1 %2").arg(QString::fromLatin1(apWidget->metaObject()->className()), lcName);
    if (!lcTitle.isEmpty() && lcTitle != lcName)
        lcText += QStringLiteral(" [%1]").arg(lcTitle);
    return lcText;
}

bool tcHiliteFilter::eventFilter(QObject *apWatched, QEvent *apEvent)
{
    if (mbEnabled) {
        QWidget *lpWidget = QApplication::widgetAt(QCursor::pos());
        if (lpWidget && lpWidget != mpCurrent && lpWidget != mpFrame) {
            mpCurrent = lpWidget;
            QPointer<QWidget> lpTarget(lpWidget);
            QTimer::singleShot(1, this, [this, lpTarget]() {
                if (lpTarget)
                    showHilite(lpTarget);
            });
        }
    }
    return QObject::eventFilter(apWatched, apEvent);
}

void tcHiliteFilter::showHilite(QWidget *apWidget)
{
    if (!apWidget)
        return;
    if (!mpFrame) {
        mpFrame = new QFocusFrame;
        mpFrame->setStyleSheet(QStringLiteral("QFocusFrame {border: 3px solid red;}"));
    }
    mpFrame->setWidget(apWidget);

    if (apWidget->windowTitle().isEmpty() && apWidget->objectName().isEmpty())
        qDebug() << "huh";
    const QString lcText = describe(apWidget);

    if (mpMainWindow) {
        const QRect lcRect = mpMainWindow->contentsRect();
        QPoint lcPoint = lcRect.center();
        if (apWidget == mpMainWindow)
            lcPoint = QPoint(lcRect.center().x(), lcRect.top() - 10);
        QToolTip::showText(mpMainWindow->mapToGlobal(lcPoint), lcText, mpMainWindow);
    }
    qDebug().noquote() << apWidget->metaObject()->className() << lcText;
}
