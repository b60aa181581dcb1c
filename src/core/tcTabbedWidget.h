#pragma once

#include <QWidget>

// Base of pages that live as closable tabs of the main window. Closing one never destroys it: the
// close is refused and closed() tells the owner, which decides what becomes of the page.
class tcTabbedWidget : public QWidget
{
    Q_OBJECT
public:
    explicit tcTabbedWidget(QWidget *apParent = nullptr);

signals:
    void closed(QWidget *w);

protected:
    void closeEvent(QCloseEvent *apEvent) override;
};
