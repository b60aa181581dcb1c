#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

#include "core/tcDebugSource.h"
#include "core/tcSettings.h"

class QAction;
class QImage;
class QPainter;
class QRect;
class QTransform;
class tcImageFrame;

// An overlay painted over the camera image on every paint of its frame. The frame keeps a list of its
// decorators without owning them; a decorator leaves that list when it is destroyed. GUI thread only.
class tcImageDecorator : public QObject, public tcDebugSource
{
    Q_OBJECT
public:
    ~tcImageDecorator() override;

    // Draws in widget coordinates; image positions go through apTransform (image pixels to widget pixels).
    // arViewArea is the visible image area in widget pixels, top-left at (0,0).
    virtual void decorate(QPainter *apPainter, QImage *apImage, const QRect &arViewArea,
                          QTransform *apTransform) = 0;
    // Drawn even while the frame suppresses overlays.
    virtual bool hasPriority() const { return false; }
    // Further context-menu entries; the decorator owns them.
    virtual QList<QAction *> actions() const { return mcActions; }
    virtual void prepareSaveSettings(tpSettings apSettings);
    virtual void loadSettings(tpSettings apSettings);
    virtual void saveSettings(tpSettings apSettings);

    // Optional checkable action: the frame draws the decorator only while it is checked. Null without one.
    QAction *menuAction() const { return mpMenuAction; }
    tcImageFrame *frame() const;

protected:
    tcImageDecorator(QObject *apParent, const char *apSourceName, tcImageFrame *apFrame);

    // A text box anchored at (x, y): by its top-left in the left half of the paint device, else by its
    // top-right. At least anMinHeight high, filled translucent black. Returns y + anMinHeight, so
    // consecutive calls stack lines at that pitch.
    int drawTextBox(QPainter *apPainter, int anX, int anY, int anMinHeight, const QString &arText);

    void setMenuAction(QAction *apAction) { mpMenuAction = apAction; }
    void addAction(QAction *apAction) { mcActions.append(apAction); }

private:
    QPointer<tcImageFrame> mpFrame; // not owned; may go first at shutdown
    QAction *mpMenuAction = nullptr; // owned by the subclass (its Qt child)
    QList<QAction *> mcActions;      // deleted with the decorator
};
