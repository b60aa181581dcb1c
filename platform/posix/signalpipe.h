#pragma once

#include <QObject>

class QSocketNotifier;

namespace platform
{
// Turns SIGUSR1 from a process of the same user into a Qt signal on the thread that made this object. The
// handler only writes one byte into a pipe (all it may safely do); the event loop reads it and emits
// requested(). A signal sent by another user's process (root included) is ignored. One object per process:
// a second one refuses to install and stays inert (isInstalled() false).
class tcSignalPipe : public QObject
{
    Q_OBJECT
public:
    explicit tcSignalPipe(QObject *apParent = nullptr);
    // Restores the previous disposition of SIGUSR1 and closes the pipe.
    ~tcSignalPipe() override;

    bool isInstalled() const { return mbInstalled; }

signals:
    void requested();

private:
    void drain();

    QSocketNotifier *mpNotifier = nullptr; // Qt child
    int maPipe[2] = {-1, -1};
    bool mbInstalled = false;
};
} // namespace platform
