#pragma once

#include <QMutex>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>

// One stage axis as the controllers see it.
struct tsXyAxis
{
    int mnAxis = 1;          // axis digit in command texts
    int mbMoving = 0;        // set by a move command, cleared by status replies
    int mnCtlrIndex = 0;     // worker that serves the axis
    bool mbInvert = false;   // stage coordinate = travel - controller coordinate
    double mnBacklash = 0.0; // mm
    double mnMin = 0.0;      // lower soft limit, mm
    double mnLimit = 25.0;   // upper soft limit, mm
    bool mbPosRefused = false; // a refused position reply was reported; the next good one ends the run
    QString mcIdent;
    QString mcPartNumber;
};

// Stage configuration and state. The device owns it through a shared pointer and every worker keeps
// its own reference, so a worker still finishing on its thread never reads freed data. The worker table
// lives in the device, so data and workers never own each other.
// Fields other than the atomics and the port list are touched on the GUI thread only.
class tcXYCtrlData
{
public:
    static constexpr double cnTravel = 25.0; // stage travel and mirror constant of inverted axes
    static constexpr double cnTravelMargin = 0.5; // mm beyond the travel a position may still read

    tcXYCtrlData();

    std::atomic<bool> mbEnabled{true};
    int mnDebugLevel = 0;
    std::atomic<int> mnBaudRate{921600};
    QString mcTerminator{QStringLiteral("\r\n")};
    tsXyAxis mcAxis[2];
    tsXyAxis *mpX = nullptr;
    tsXyAxis *mpY = nullptr;
    double mnSpeed = 1.0;
    std::atomic<int> mnType{1};
    QStringList mcInitCmds;
    QString mcFirmware;
    QPointF mcPos;
    QPointF mcTarget;
    bool mbPrevMoving = false;

    // The port list is replaced on the GUI thread while workers read names from their threads.
    QStringList ports() const;
    QString port(int anIndex) const;
    void setPorts(const QStringList &arPorts);

private:
    mutable QMutex mcPortLock;
    QStringList mcPorts;
};

typedef std::shared_ptr<tcXYCtrlData> tpXYCtrlData;
