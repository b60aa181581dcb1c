#include "platform/daq/tnDaq.h"

#include <atomic>

namespace {
std::atomic<float> gnRevision{0.0f};
std::atomic<int> gnReporting{1};
std::atomic<int> gnHandling{1};
} // namespace

int tnDaq::declareRevision(float *apRevision)
{
    if (apRevision)
        gnRevision.store(*apRevision);
    return 0;
}

int tnDaq::setErrorHandling(int anReporting, int anHandling)
{
    gnReporting.store(anReporting);
    gnHandling.store(anHandling);
    return 0;
}

float tnDaq::declaredRevision()
{
    return gnRevision.load();
}

bool tnDaq::errorsReturnedOnly()
{
    return gnReporting.load() == 0 && gnHandling.load() == 0;
}
