#pragma once

#include <QObject>
#include <QString>

#include <vector>

#include "core/tcDebugSource.h"

class tcWorkRequest;

// Base of the classes that turn a report into a file. A writer is created for one write and
// deleted afterwards; the caller turns the result into its own messages.
class tcFileIO : public QObject, public tcDebugSource
{
    Q_OBJECT
public:
    enum teResult
    {
        eWritten = 0,
        eProtectionFailed = -1,
        eWriteFailed = -2
    };

    tcFileIO(const char *apDebugName, QObject *apParent = nullptr);
    ~tcFileIO() override;

    // Writes the whole report to the path: 0, -1 (written, protecting failed) or -2 (not written).
    virtual int write(const QString &arPath, tcWorkRequest *apWorkRequest) = 0;

    // Arithmetic mean; 0 for no values.
    static double mean(const std::vector<double> &arValues);
    // Population standard deviation about anMean; a mean within 1e-12 of 0 asks for the mean to be computed.
    static double stdDev(const std::vector<double> &arValues, double anMean);
};
