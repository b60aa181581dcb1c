#pragma once

// rize4-sim plays the whole instrument in one process: a world model (tcSimWorld) shared by device
// endpoints (tcSimEndpoint) on pseudo-terminals or loopback TCP, a control channel for tests
// (tcSimControl) and the settings files that point the application at the endpoints.
//
// Adding a device endpoint:
//  1. Subclass tcSimEndpoint in its own file under sim/lib, written from the device's description only
//     (never from src/). handle() gets the bytes as they come (takeFrames() splits them at the end
//     character); answer with reply(), never by writing to the link, so that injected faults apply, and
//     honour teFault::OutOfRange wherever the device reports numbers. Read and change the instrument
//     through world(); declare any new world value in the factory (tcSimWorld::declare).
//     Override writeSettings() to write the application's settings keys that reach this endpoint
//     (link()->portName() of a pseudo-terminal, "pts/N"; or 127.0.0.1 and link()->tcpPort()).
//  2. Add one entry to the kind table in sim/lib/simDeviceKinds.cpp: name, description, whether the
//     default instrument has it, and a factory that creates the endpoint(s) with addPtyEndpoint() or
//     addTcpEndpoint() (the latter takes the port of --tcp-port NAME=PORT, else an ephemeral one).
//  3. Test the endpoint against the application's own device class over the real link, and its
//     faults through the control channel.
// Everything runs on the thread of the Qt event loop; nothing here is thread-safe.

#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

#include "sim/lib/tcSimEndpoint.h"
#include "sim/lib/tcSimWorld.h"

class tcSimControl;
class tcSimLensSequence;
class tcSimInstrument;

struct tsSimOptions
{
    QString mcIniDir;                  // where qel.ini, the lens-types file and sim.json go; empty: none
    quint16 mnControlPort = 0;         // 0: ephemeral
    QStringList mcDevices;             // device kinds; empty: the default instrument
    QMap<QString, QString> mcFaults;   // endpoint name to fault name, applied at start
    QMap<QString, quint16> mcTcpPorts; // endpoint name to TCP port
    QMap<QString, QString> mcWorld;    // world value name to value, applied after the devices are made
    QString mcLensFile;                // a JSON list of lenses put in place one after the other; empty: none
};

struct tsSimDeviceKind
{
    QString mcName;
    QString mcDescription;
    bool mbDefault; // part of the default instrument
    std::function<bool(tcSimInstrument &arInstrument, QString &arError)> mfCreate;
};

// Every device kind the simulator can play, in start order (sim/lib/simDeviceKinds.cpp).
QList<tsSimDeviceKind> simDeviceKinds();

class tcSimInstrument : public QObject
{
    Q_OBJECT
public:
    explicit tcSimInstrument(QObject *apParent = nullptr);
    ~tcSimInstrument() override;

    // Creates the devices, applies the faults, opens the control channel and writes the settings
    // files. False with apError filled when anything fails.
    bool start(const tsSimOptions &arOptions, QString *apError = nullptr);

    tcSimWorld *world() const { return mpWorld; }
    // The lenses put in place one after the other, and the truth of the one in place.
    tcSimLensSequence *lenses() const { return mpLenses; }
    tcSimEndpoint *endpoint(const QString &arName) const;
    QList<tcSimEndpoint *> endpoints() const { return mcEndpoints; }
    quint16 controlPort() const;
    // Lines that tell where everything is ("endpoint echo pty /dev/pts/4", ...).
    QStringList summary() const;

    // For device factories: serve the endpoint on a new pseudo-terminal, or on a TCP port (the
    // --tcp-port option for its name wins over anDefaultPort). Null with arError filled on failure.
    tcSimEndpoint *addPtyEndpoint(std::unique_ptr<tcSimEndpoint> apEndpoint, QString &arError);
    // The same on a link the factory opened itself.
    tcSimEndpoint *addLinkedEndpoint(std::unique_ptr<tcSimEndpoint> apEndpoint, std::unique_ptr<tcSimLink> apLink,
                                     QString &arError);
    tcSimEndpoint *addTcpEndpoint(std::unique_ptr<tcSimEndpoint> apEndpoint, QString &arError,
                                  const QHostAddress &arHost = QHostAddress(QHostAddress::LocalHost),
                                  quint16 anDefaultPort = 0);

    // Writes DIR/lenstypes.ini, DIR/qel.ini (keys the simulator does not own are kept) and, last, as
    // the sign that all is in place, DIR/sim.json with the control port and the endpoints.
    bool writeIniDir(const QString &arDir, QString *apError = nullptr);

    // Name of the current user's primary group.
    static QString primaryGroupName();
    // The group of a simulated lens type in the lens-types file: 0 the plain one-layer type, 1 the two-layer type
    // with two nominal diameters and corrections.
    static QString lensTypeName(int anType = 0);

private:
    bool addEndpoint(std::unique_ptr<tcSimEndpoint> apEndpoint, QString &arError);

    tcSimWorld *mpWorld;
    tcSimLensSequence *mpLenses;
    tcSimControl *mpControl = nullptr;
    QList<tcSimEndpoint *> mcEndpoints;
    tsSimOptions mcOptions;
};
