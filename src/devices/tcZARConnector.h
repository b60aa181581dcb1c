#pragma once

#include <QRunnable>
#include <QString>

class tcZARInterface;

// Opens the gauge's TCP connection on the global thread pool (the library call blocks until the attempt
// ends); auto-deleted by the pool after it has run.
class tcZARConnector : public QRunnable
{
public:
    tcZARConnector(tcZARInterface *apInterface, const QString &arAddress, quint16 anPort);
    ~tcZARConnector() override;

    void run() override;

private:
    tcZARInterface *mpInterface;
    QString mcAddress;
    quint16 mnPort;
};
