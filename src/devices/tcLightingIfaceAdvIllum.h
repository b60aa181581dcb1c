#pragma once

#include <QByteArray>
#include <QMutex>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

#include "devices/tcLightingIface.h"

class QThread;
class tcSerialDevice;
class tcWaitCanceller;

// Advanced Illumination LED controller on a serial port at 19200 baud. Commands and replies are bare
// characters (no terminator); every exchange writes a command and reads until its reply is complete,
// within the reply time (500 ms). open() identifies the controller ("ID", "IV", "IF", "IC"), sends the
// brightness and reads it back; polls read it back with "R0", and so does every write.
// Threads: the operations are called on the GUI thread, which only queues the exchanges: they run in order
// on the device's own exchange thread, which alone touches the port, and their results are shown when they
// are posted back. Results of exchanges queued before a close() are dropped.
class tcLightingIfaceAdvIllum : public tcLightingIface
{
    Q_OBJECT
public:
    static constexpr qint32 cnBaud = 19200;

    explicit tcLightingIfaceAdvIllum(QObject *apParent = nullptr);
    ~tcLightingIfaceAdvIllum() override;

    QString typeName() const override;
    void open() override;
    void close() override;
    QString controllerInfo() override;
    QString errorString() override;
    void readBrightness() override;
    void writeBrightness(int anBrightness) override;

    // Runs the four identification queries and sends the brightness; only with an open port.
    void identify();
    // Exchanges are queued or under way whose results have not been shown yet.
    bool isExchanging() const { return mnPending > 0; }

    QString port() const { return mcPort; }
    int openResult() const { return mnOpenResult; }
    QString idOutput1() const { return mcIdOutput1; }
    QString idOutput2() const { return mcIdOutput2; }
    QString firmware() const { return mcFirmware; }
    // How long one exchange waits for its reply (default 500 ms).
    void setReplyTimeout(int anMs) { mnReplyTimeoutMs = anMs; }

    // "S0" and the brightness with at least four digits: 999 -> "S00999".
    static QByteArray brightnessCommand(int anBrightness);
    // Model name of the "IF" reply's model letter ("C" -> "CS410"; unknown -> "xxxxx").
    static QString modelName(QChar acLetter);

private:
    // What an identification found.
    struct tsIdentity
    {
        bool mbAnswered = false; // the identity reply parsed
        bool mbSilent = false;   // nothing came at all
        QByteArray mcBadReply;   // an identity reply that came but does not parse
        QByteArray mcId;
        QByteArray mcModel;
        bool mbGotReading = false; // the brightness read after the identification
        QByteArray mcReading;
    };
    // Queues afWork on the exchange thread and afShow, with its result, back on this object's thread;
    // afShow is skipped when a close() came in between.
    void queue(std::function<void()> afWork, std::function<void()> afShow);
    // Exchange thread.
    tsIdentity identifyExchanges(int anBrightness);
    void writeBrightnessExchange(const QByteArray &arCommand);
    // Writes the command and reads the reply; false when nothing came or the read failed.
    bool exchange(const char *apCommand, QByteArray &arReply);
    // Reads one reply: anLength characters (0: until the line falls quiet), within the reply time. Empty
    // when nothing came or the read failed.
    QByteArray readReply(int anLength);
    // GUI thread.
    // close() without forgetting why the link was given up: what open() starts with.
    void closePort();
    void showIdentity(const tsIdentity &arIdentity);
    void showBrightnessReply(bool abGot, const QByteArray &arReply);

    QMutex mcPollMutex; // held for the whole poll exchange
    std::unique_ptr<tcSerialDevice> mpSerial; // exchange thread only
    // Cuts short an exchange under way when the port is given up (close, destruction).
    std::unique_ptr<tcWaitCanceller> mpCanceller;
    // Runs the exchanges; started by the constructor, stopped and joined by the destructor.
    std::unique_ptr<QThread> mpExchangeThread;
    QObject *mpExchangeContext; // lives in mpExchangeThread, deleted there when it finishes
    int mnPending = 0;          // GUI thread: exchanges queued whose results are not shown yet
    int mnGeneration = 0;       // GUI thread: counts close() calls
    bool mbHasPort = false;     // GUI thread: the port was opened and not closed since
    bool mbOpening = false;     // GUI thread: an opening's exchanges are under way
    bool mbPolling = false;     // GUI thread: a poll is under way
    QString mcPort;
    int mnOpenResult = 0;
    QString mcIdOutput1;
    QString mcIdOutput2;
    QString mcFirmware;
    std::atomic<int> mnReplyTimeoutMs{500};
    bool mbBadReplyLogged = false; // the current burst of unusable brightness replies has been logged
};
