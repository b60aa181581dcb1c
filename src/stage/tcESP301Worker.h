#pragma once

#include "stage/tcXyCtlrWorker.h"

// Worker for a Newport ESP301, which drives both stage axes through one port.
class tcESP301Worker : public tcXyCtlrWorker
{
    Q_OBJECT
public:
    tcESP301Worker(tpXYCtrlData apData, int anCtlrIndex);

    bool isReferenced() override { return true; }

protected:
    void pollForComplete(int anChannel, const QString &arWaitCmd) override;
    void clearErrors() override;
    bool expectsReply(const QString &arPart) override;
    void readState() override {}
};
