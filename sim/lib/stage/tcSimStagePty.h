#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVector>

class QSocketNotifier;

// Master side of the pseudo-terminal a simulated stage controller listens on. Besides carrying bytes
// it can vanish (the port is unplugged: the application's reads and writes fail and /dev/pts/N is
// gone) and come back under the same name once the application has let go of its old descriptor.
class tcSimStagePty : public QObject
{
    Q_OBJECT
public:
    explicit tcSimStagePty(QObject *apParent = nullptr);
    ~tcSimStagePty() override;

    bool open(QString *apError = nullptr);
    bool isPresent() const { return mnMaster >= 0; }
    // "/dev/pts/N" and the port name the application is given, "pts/N".
    QString address() const { return mcSlavePath; }
    QString portName() const;
    bool write(const QByteArray &arData);

    // Unplug now; plug back in as soon as the name is free again (restored() then fires). Call restore
    // after the application noticed the loss, so that the name is free at once.
    void vanish();
    void restore(int anGiveUpMs = 10000);

signals:
    void received(const QByteArray &arData);
    void restored(bool abOk);

private:
    bool openAt(int anWanted, QString *apError);
    void closeAll();
    void readMaster();
    void tryRestore();

    int mnMaster = -1;
    int mnSlaveHold = -1;
    int mnIndex = -1;
    QString mcSlavePath;
    QSocketNotifier *mpNotifier = nullptr;
    QTimer mcRestoreTimer;
    qint64 mnRestoreDeadline = 0;
};
