#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

#include "sim/lib/tcSimLink.h"

class QSettings;
class tcSimWorld;

// One simulated device port: a named protocol handler over one link (pseudo-terminal or loopback TCP),
// with the fault it is told to play and a record of what it received. See tcSimInstrument.h for how
// to add one.
class tcSimEndpoint : public QObject
{
    Q_OBJECT
public:
    // Faults by name, as the command line and the control channel give them.
    enum class teFault {
        None,       // "none"
        Silence,    // "silence": reads everything, answers nothing
        Garble,     // "garble": answers with every byte altered
        Short,      // "short": answers with the first half only
        Drop,       // "drop": hangs up on every TCP peer when it speaks (a pseudo-terminal goes silent)
        Refuse,     // "refuse": TCP connections are refused (a pseudo-terminal goes silent)
        OutOfRange, // "out-of-range": the device reports values outside what it can measure
    };
    static QStringList faultNames();
    static QString faultName(teFault aeFault);
    static bool faultFromName(const QString &arName, teFault &arFault);

    tcSimEndpoint(const QString &arName, tcSimWorld *apWorld, QObject *apParent = nullptr);
    ~tcSimEndpoint() override;

    QString name() const { return mcName; }
    // Takes the link over (also as Qt child) and starts serving it.
    void attach(std::unique_ptr<tcSimLink> apLink);
    tcSimLink *link() const { return mpLink; }
    // The connections its link took from peers (TCP only), those hung up on at once by a fault included.
    int peerCount() const { return mnPeers; }

    teFault fault() const { return meFault; }
    // False with apError filled when the link could not follow (a refused port taken meanwhile).
    bool setFault(teFault aeFault, QString *apError = nullptr);

    // Everything received since the last clear, at most the last 64 KiB.
    QByteArray received() const { return mcReceived; }
    void clearReceived() { mcReceived.clear(); }

    // Writes the keys of the application's settings file that point it at this endpoint.
    virtual void writeSettings(QSettings &arSettings) const;
    // What the endpoint publishes about itself for tests (sim.json and the control channel's "state");
    // empty when nothing.
    virtual QJsonObject state() const;

signals:
    void dataReceived(const QByteArray &arData);

protected:
    // Bytes as they arrive (already recorded); the endpoint frames them itself (takeFrames helps).
    virtual void handle(const QByteArray &arData) = 0;
    // Sends bytes to the application through the current fault. Returns false when nothing was sent.
    bool reply(const QByteArray &arData);
    // Appends arData to the endpoint's input buffer and returns every complete frame ended by
    // acEnd (the end character included); the rest waits for more. The buffer is bounded.
    QList<QByteArray> takeFrames(const QByteArray &arData, char acEnd);
    tcSimWorld *world() const { return mpWorld; }

private:
    void onReceived(const QByteArray &arData);

    QString mcName;
    tcSimWorld *mpWorld;
    tcSimLink *mpLink = nullptr;
    int mnPeers = 0;
    teFault meFault = teFault::None;
    QByteArray mcReceived;
    QByteArray mcPending;
};
