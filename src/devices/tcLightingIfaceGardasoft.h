#pragma once

#include <QAbstractSocket>
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include "devices/tcFaultHold.h"
#include "devices/tcLightingIface.h"

class QAction;
class QTcpSocket;
class QTimer;

// Gardasoft LED controller over TCP. Commands are ASCII ended by a carriage return; they wait in a queue
// and leave one at a time, 1 ms after queueing and after each batch of replies. Replies are separated by
// the controller's prompt ">" and a complete reply ends with line feed, carriage return. After the
// connection a fixed start-up exchange runs (version, current rating, set-up, brightness, status); then
// the status is polled once a second and carries the brightness in percent. The link counts as connected once
// the start-up exchange has been answered; a link lost again and again is tried at a pace that slows down,
// and one lost again soon after it came back is shown connected only once it stays. GUI thread only.
class tcLightingIfaceGardasoft : public tcLightingIface
{
    Q_OBJECT
public:
    static constexpr quint16 cnDefaultPort = 30313;
    // Received text waiting for its prompt is dropped beyond this size.
    static constexpr int cnMaxRxBuffer = 4096;
    // A start-up command unanswered this long is sent again (the controller answers within milliseconds).
    static constexpr int cnStartupReplyTimeoutMs = 400;
    static constexpr int cnLostRetryMs = 400;
    // While the link is lost again and again, each retry waits twice as long as the one before, up to this.
    static constexpr int cnLongestRetryMs = 3200;

    explicit tcLightingIfaceGardasoft(QObject *apParent = nullptr);
    ~tcLightingIfaceGardasoft() override;

    QAction *deviceAction() override;
    QString typeName() const override;
    void open() override;
    void close() override;
    QString controllerInfo() override;
    QString errorString() override;
    void readBrightness() override;
    void writeBrightness(int anBrightness) override;

    QString ipAddress() const { return mcIpAddress; }
    // TCP port of the controller ("port" of the settings group, default 30313).
    quint16 port() const { return mnPort; }
    void setPort(quint16 anPort) { mnPort = anPort; }
    int currentRating() const { return mnCurrentRating; }
    QString firmware() const { return mcFirmware; }
    QString lastStatus() const { return mcStatus; }
    bool isInitializing() const { return mbInitializing; }
    // The start-up exchange of the link that is up has been answered, and the link shown connected.
    bool linkAnswered() const override { return mbAnswered; }

    // A number as the controller takes it: at most three significant digits, no trailing zeros,
    // zero-padded on the left to four characters (40 -> "0040", 0.35 -> "0.35").
    static QString formatNumber(double adValue);

    // Handles one status reply ("ST" and comma-separated fields; the first field after the first one
    // that begins with "S" holds the brightness in percent). Only while enabled.
    void parseStatus(QString arReply);

private slots:
    void slot_sendTimerTimout();
    void slot_socketConnected();
    void slot_socketDisconnected();
    void slot_socketError(QAbstractSocket::SocketError aeError);
    void slot_socketReadyRead();
    void slot_stateChanged(QAbstractSocket::SocketState aeState);

private:
    void writeCurrCmd();
    void queueCommand(const QByteArray &arCommand);
    void handleReply(const QString &arPiece);
    // Start-up only: queues the unanswered command again once its reply is overdue.
    void resendUnanswered();
    // Does what close() does; true when a connected link was dropped (the caller announces it).
    // abLost: the controller hung up or could not be reached; it is tried again after cnLostRetryMs rather
    // than a whole reconnect period, so that it is back within a second of the fault's end.
    bool dropSocket(bool abLost = false);
    // The link was lost for arReason: logged when that is news, not at every attempt; then dropped.
    void lost(const QString &arReason);
    // A status reply on a link not yet shown connected: shown so, unless the link is being lost again and
    // again and has not yet stayed up long enough.
    void answered();

    QString mcIpAddress;
    QTcpSocket *mpSocket = nullptr; // no Qt parent; deleted later by close()
    QString mcErrorString;
    bool mbInitializing = false;
    int mnCurrCmd = 0;
    QString mcFirmware;
    QString mcStatus;
    int mnCurrentRating = 350;
    QAction *mpConfigAction = nullptr; // child
    QString mcRxBuffer;
    QList<QByteArray> mcCmdQueue;
    QTimer *mpSendTimer = nullptr; // child
    QTimer *mpResendTimer = nullptr; // child: a start-up reply overdue
    quint16 mnPort = cnDefaultPort;
    QByteArray mcAwaited;     // start-up command sent and not yet answered
    QDateTime mcAwaitedSince; // when it was sent
    bool mbResendWarned = false; // one warning per run of resends
    bool mbBadReplyWarned = false; // one warning per burst of malformed or impossible replies
    bool mbAnswered = false;       // see linkAnswered
    tcFaultHold mcHold{cnLostRetryMs, cnLongestRetryMs};
};
