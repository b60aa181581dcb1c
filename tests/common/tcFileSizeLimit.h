#pragma once

#include <csignal>
#include <sys/resource.h>

// While it lives, files of this process cannot grow beyond anBytes: writes past it fail part-way, as
// on a full device (and raise no signal).
class tcFileSizeLimit
{
public:
    explicit tcFileSizeLimit(rlim_t anBytes)
    {
        getrlimit(RLIMIT_FSIZE, &msOld);
        mpOldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit sLimit = msOld;
        sLimit.rlim_cur = anBytes;
        mbSet = setrlimit(RLIMIT_FSIZE, &sLimit) == 0;
    }
    ~tcFileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &msOld);
        std::signal(SIGXFSZ, mpOldHandler);
    }
    tcFileSizeLimit(const tcFileSizeLimit &) = delete;
    tcFileSizeLimit &operator=(const tcFileSizeLimit &) = delete;
    bool isSet() const { return mbSet; }

private:
    struct rlimit msOld;
    void (*mpOldHandler)(int);
    bool mbSet = false;
};

