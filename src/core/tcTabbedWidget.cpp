/*
 * Ignores the close event, leaving the widget open, and emits closed(this).
 */
#include "core/tcTabbedWidget.h"

#include <QCloseEvent>

tcTabbedWidget::tcTabbedWidget(QWidget *apParent) : QWidget(apParent) {}

void tcTabbedWidget::closeEvent(QCloseEvent *apEvent)
{
    apEvent->ignore();
    emit closed(this);
}
