#pragma once

#include <QFile>

#include <sys/resource.h>

// While it lives, this process cannot map more than anExtraBytes beyond what it maps now: an allocation past that
// fails, where it would otherwise pass unseen (memory set aside and never touched does not show as resident).
class tcAddressSpaceLimit
{
public:
    explicit tcAddressSpaceLimit(rlim_t anExtraBytes)
    {
        getrlimit(RLIMIT_AS, &msOld);
        const rlim_t nMapped = mappedBytes();
        if (nMapped == 0)
            return;
        struct rlimit sLimit = msOld;
        sLimit.rlim_cur = nMapped + anExtraBytes;
        if (msOld.rlim_max != RLIM_INFINITY && sLimit.rlim_cur > msOld.rlim_max)
            return;
        mbSet = setrlimit(RLIMIT_AS, &sLimit) == 0;
    }
    ~tcAddressSpaceLimit()
    {
        if (mbSet)
            setrlimit(RLIMIT_AS, &msOld);
    }
    tcAddressSpaceLimit(const tcAddressSpaceLimit &) = delete;
    tcAddressSpaceLimit &operator=(const tcAddressSpaceLimit &) = delete;
    bool isSet() const { return mbSet; }

    // The bytes the process maps now ("VmSize"), 0 when unknown.
    static rlim_t mappedBytes() { return statusBytes("VmSize:"); }
    // The most it ever mapped ("VmPeak").
    static rlim_t peakBytes() { return statusBytes("VmPeak:"); }

private:
    static rlim_t statusBytes(const char *apField)
    {
        QFile cStatus(QStringLiteral("/proc/self/status"));
        if (!cStatus.open(QIODevice::ReadOnly))
            return 0;
        for (const QByteArray &rLine : cStatus.readAll().split('\n'))
            if (rLine.startsWith(apField))
                return rlim_t(rLine.mid(int(qstrlen(apField))).trimmed().split(' ').first().toULongLong()) * 1024;
        return 0;
    }

    struct rlimit msOld;
    bool mbSet = false;
};
