#pragma once

#include <QLabel>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QString>

#include "core/tcDebugSource.h"

class QAction;

// Status-bar icon of one device: greyed and crossed while the device is disabled, greyed (when asked for,
// as every device's icon in the status bar is) while the device is not connected and working, a hopping dot
// while it initialises, an exclamation mark after a warning or error until the operator double-clicks it,
// an optional tag and overlay picture, the latest message as tooltip, and in expert mode a context
// menu of the device's actions. GUI thread only; devices reach it through queued status signals.
class tcIndicator : public QLabel, public tcDebugSource
{
    Q_OBJECT
public:
    enum teStatus { Disabled = 0, Initializing = 1, Connected = 2, Offline = 3, Warning = 4, Error = 5 };
    Q_ENUM(teStatus)

    // An invalid maximum size gives 24 by 24 pixels.
    tcIndicator(const QString &arIconPath, const QString &arName, const QSize &arMaxSize, QWidget *apParent = nullptr);
    ~tcIndicator() override;

    // "Disabled" .. "Error"; any other value gives "ERROR unknown status <n>".
    static QString statusName(int anStatus);

    teStatus status() const { return meStatus; }
    bool isDeviceEnabled() const { return mbDeviceEnabled; }
    bool hasError() const { return mbError; }
    bool isBlinking() const { return mnBlinkTimer != -1; }
    bool hasOverlay() const { return !mcOverlay.isNull(); }
    QString tag() const { return mcTag; }
    QList<QAction *> indicatorActions() const;
    bool isContextMenuEnabled() const { return mbContextMenu; }
    // Whether the icon is drawn greyed: the widget or the device disabled, or, with greyedWhileDown, the device
    // not connected and working (Offline, Initializing, Error); a Warning is a connected device's.
    bool isGreyed() const;
    bool isGreyedWhileDown() const { return mbGreyedWhileDown; }

    void setDeviceEnabled(bool abEnabled);
    // Sets or clears the error latch; clearing also empties the tooltip.
    void setError(bool abError);
    void setBlink(bool abBlink);
    // Null entries are dropped.
    void setActions(const QList<QAction *> &arActions);
    void setContextMenuEnabled(bool abEnabled);
    void setGreyedWhileDown(bool abGreyed);
    void setOverlayPixmap(const QPixmap &arPixmap);
    void clearOverlayPixmap();
    void setTag(const QString &arTag);

public slots:
    // A Warning or Error sets the error latch, which only the operator (or setError) clears.
    // An empty message leaves the tooltip as it was.
    void setStatus(tcIndicator::teStatus aeStatus, QString arMsg = QString());

protected:
    void timerEvent(QTimerEvent *apEvent) override;
    void mouseDoubleClickEvent(QMouseEvent *apEvent) override;
    void paintEvent(QPaintEvent *apEvent) override;
    void contextMenuEvent(QContextMenuEvent *apEvent) override;

private:
    void startBlinkTimer();
    void stopBlinkTimer();

    QPixmap mcExclaim;
    QPixmap mcOverlay;
    QString mcName;
    teStatus meStatus = Offline;
    bool mbDeviceEnabled = true;
    bool mbError = false;
    bool mbIconVisible = true;
    bool mbDotPhase = false;
    int mnBlinkTimer = -1;
    QString mcTag;
    // The devices own the actions; a guard drops those that are gone.
    QList<QPointer<QAction>> mcActions;
    bool mbContextMenu = false;
    bool mbGreyedWhileDown = false;
};
