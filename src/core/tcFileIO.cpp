/*
 * Gives report writers their shared construction, and a mean and a population standard deviation
 * that are both 0 for an empty vector.
 */
#include "core/tcFileIO.h"

#include <cmath>

tcFileIO::tcFileIO(const char *apDebugName, QObject *apParent) : QObject(apParent), tcDebugSource(apDebugName)
{
}

tcFileIO::~tcFileIO() = default;

double tcFileIO::mean(const std::vector<double> &arValues)
{
    if (arValues.empty())
        return 0.0;
    double nSum = 0.0;
    for (double nValue : arValues)
        nSum += nValue;
    return nSum / double(arValues.size());
}

double tcFileIO::stdDev(const std::vector<double> &arValues, double anMean)
{
    if (arValues.empty())
        return 0.0;
    if (std::fabs(anMean) <= 1e-12)
        anMean = mean(arValues);
    double nSquares = 0.0;
    for (double nValue : arValues)
        nSquares += nValue * nValue;
    // Mean of the squares less the square of the mean: {1, 3} with mean 2 gives 10 / 2 - 4 = 1, so
    // the deviation is 1.
    const double nVariance = nSquares / double(arValues.size()) - anMean * anMean;
    // Rounding may leave a tiny negative variance for equal values.
    return nVariance > 0.0 ? std::sqrt(nVariance) : 0.0;
}
