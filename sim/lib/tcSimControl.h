#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QObject>

class QTcpServer;
class QTcpSocket;
class tcSimInstrument;

// Control channel for tests on loopback TCP: one JSON object per line in, one per line out.
//   {"cmd":"ping"}                                      -> {"ok":true}
//   {"cmd":"endpoints"}                                 -> {"ok":true,"endpoints":[{"name","kind","address","fault"}]}
//   {"cmd":"get"} / {"cmd":"get","name":"stage.x"}      -> {"ok":true,"world":{...}} / {"ok":true,"value":12}
//   {"cmd":"set","name":"stage.x","value":3.5}          -> {"ok":true}
//   {"cmd":"fault","endpoint":"echo","fault":"silence"} -> {"ok":true}   ("none" clears)
//   {"cmd":"received","endpoint":"echo","clear":true}   -> {"ok":true,"data":"...","base64":"..."}
//   {"cmd":"lenses","lenses":[{"ct":0.1,"psag":3.3},...]} -> {"ok":true} (the first lens goes in place)
//   {"cmd":"nextLens","gapMs":500}                      -> {"ok":true} (the holder is empty for the gap)
//   {"cmd":"truth"}                                     -> {"ok":true,"truth":{"ct_mm",...}} (the lens in place)
//   {"cmd":"state","endpoint":"camera"}                 -> {"ok":true,"state":{...}} (the camera: what it renders)
// Failures answer {"ok":false,"error":"..."}. Bytes in "data" are Latin-1 code points.
class tcSimControl : public QObject
{
    Q_OBJECT
public:
    explicit tcSimControl(tcSimInstrument *apInstrument, QObject *apParent = nullptr);

    bool listen(quint16 anPort, QString *apError = nullptr);
    quint16 port() const;

    // One request as the channel executes it; public so that in-process users skip the socket.
    QJsonObject execute(const QJsonObject &arRequest);

private:
    void accept();
    void readFrom(QTcpSocket *apPeer);

    tcSimInstrument *mpInstrument;
    QTcpServer *mpServer;
    QHash<QTcpSocket *, QByteArray> mcPending;
};
