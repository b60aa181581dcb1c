#pragma once

#include "stage/tcXyCtlrWorker.h"

// Worker for one Newport CONEX single-axis controller. Every CONEX answers to address 1, so the
// axis digit 2 the stage uses for the Y controller is rewritten on the way in.
class tcConexWorker : public tcXyCtlrWorker
{
    Q_OBJECT
public:
    tcConexWorker(tpXYCtrlData apData, int anCtlrIndex);

    bool isStateOk(uchar anState) override;
    bool isReferenced() override;
    QString stateText(const QString &arReply) override;

    static QString stateName(uchar anState);
    static bool stateAcceptable(uchar anState);
    static bool stateReferenced(uchar anState);
    // One of the NOT REFERENCED states: the controller refuses moves until it has searched home.
    static bool stateNotReferenced(uchar anState);

public slots:
    int writeCommand(const QString &arCmd) override;

protected:
    void pollForComplete(int anChannel, const QString &arWaitCmd) override;
    void clearErrors() override;
    bool expectsReply(const QString &arPart) override;
    void readState() override;

private:
    // Longest wait for each status reply while the state is read after the port opened.
    static constexpr int cnStateReplyMs = 500;
};
