#pragma once

#include <QObject>
#include <QPointer>

#include <QFocusFrame>
class QWidget;

// Diagnostic aid (-hilite): outlines the widget under the mouse pointer in red and shows its class, object
// name and window title as a tool tip over the main window and in the log. Installed on the application
// object as an event filter; GUI thread only.
class tcHiliteFilter : public QObject
{
    Q_OBJECT
public:
    explicit tcHiliteFilter(QObject *apParent = nullptr);
    ~tcHiliteFilter() override;

    void setMainWindow(QWidget *apMainWindow);
    QWidget *currentWidget() const { return mpCurrent; }
    // The outline; it moves into the outlined widget's parent while attached.
    QFocusFrame *frame() const { return mpFrame; }

    // Class name, a blank, the object name, and " [title]" when the window title is set and differs from it.
    static QString describe(const QWidget *apWidget);

    bool eventFilter(QObject *apWatched, QEvent *apEvent) override;

public slots:
    void showHilite(QWidget *apWidget);

private:
    bool mbEnabled = true;
    QPointer<QWidget> mpMainWindow;
    QPointer<QWidget> mpCurrent;
    // Created without parent, but attaching reparents it to the outlined widget's parent, which may delete it.
    QPointer<QFocusFrame> mpFrame;
};
