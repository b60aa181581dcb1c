#include "platform/crash/tcCrashHandler.h"

#include <backward.hpp>

#include <QByteArray>

#include <algorithm>
#include <cerrno>
#include <pthread.h>
#include <QMutex>
#include <QMutexLocker>

#include <atomic>
#include <csignal>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <poll.h>
#include <vector>
#include <streambuf>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

namespace {

// Everything the signal handler touches is set up by install and never freed: the handler may run at any time.
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
constexpr size_t kAltStackSize = 256 * 1024; // the symbolizer needs far more than SIGSTKSZ
constexpr int kSymbolizeMs = 10000;
constexpr size_t kReporterStackSize = 8 * 1024 * 1024;
constexpr int kMaxFrames = 64;

char gcFolder[4096];
std::atomic<bool> gbInstalled{false};
std::atomic<long> gnReportingThread{0};
std::atomic<long> gnReporterThread{0};
void *gaFrames[kMaxFrames];
QMutex gcInstallMutex;

// The crashing thread may be on a small signal stack (the sanitizer runtime gives every thread one), far too
// small for the DWARF symbolizer, and may hold allocator locks. So symbolizing runs on a reporter thread of its
// own with a large stack; the handler hands it the captured frames through a pipe and waits, with a time limit.
struct tsSymbolizeRequest
{
    int mnFd;
    int mnFirst;
    int mnCount;
    long mnThread;
};
int gaRequestPipe[2] = {-1, -1};
int gaDonePipe[2] = {-1, -1};

// Async-signal-safe text building: a fixed buffer flushed with write(2).
class tcSafeWriter
{
public:
    explicit tcSafeWriter(int anFd) : mnFd(anFd) {}
    ~tcSafeWriter() { flush(); }

    tcSafeWriter &str(const char *apText)
    {
        while (apText && *apText)
            put(*apText++);
        return *this;
    }
    tcSafeWriter &dec(long long anValue, int anWidth = 0)
    {
        char lcBuf[24];
        int lnLen = 0;
        unsigned long long lnAbs = anValue < 0 ? 0ULL - static_cast<unsigned long long>(anValue)
                                               : static_cast<unsigned long long>(anValue);
        do {
            lcBuf[lnLen++] = static_cast<char>('0' + lnAbs % 10);
            lnAbs /= 10;
        } while (lnAbs && lnLen < 23);
        while (lnLen < anWidth && lnLen < 23)
            lcBuf[lnLen++] = '0';
        if (anValue < 0)
            put('-');
        while (lnLen)
            put(lcBuf[--lnLen]);
        return *this;
    }
    tcSafeWriter &hex(uintptr_t anValue)
    {
        static const char lcDigits[] = "0123456789abcdef";
        char lcBuf[2 * sizeof(uintptr_t)];
        int lnLen = 0;
        do {
            lcBuf[lnLen++] = lcDigits[anValue & 0xF];
            anValue >>= 4;
        } while (anValue);
        str("0x");
        while (lnLen)
            put(lcBuf[--lnLen]);
        return *this;
    }
    void flush()
    {
        size_t lnDone = 0;
        while (lnDone < mnUsed) {
            ssize_t lnWritten = ::write(mnFd, mcBuf + lnDone, mnUsed - lnDone);
            if (lnWritten <= 0) {
                if (lnWritten < 0 && errno == EINTR)
                    continue;
                break;
            }
            lnDone += static_cast<size_t>(lnWritten);
        }
        mnUsed = 0;
    }

private:
    void put(char acChar)
    {
        if (mnUsed == sizeof(mcBuf))
            flush();
        mcBuf[mnUsed++] = acChar;
    }

    int mnFd;
    size_t mnUsed = 0;
    char mcBuf[512];
};

// std::ostream sink for the symbolizer's printer, straight onto the report's descriptor.
class tcFdStreamBuf : public std::streambuf
{
public:
    explicit tcFdStreamBuf(int anFd) : mnFd(anFd) {}

protected:
    int_type overflow(int_type anChar) override
    {
        if (anChar == traits_type::eof())
            return traits_type::not_eof(anChar);
        char lcChar = static_cast<char>(anChar);
        return ::write(mnFd, &lcChar, 1) == 1 ? anChar : traits_type::eof();
    }
    std::streamsize xsputn(const char *apData, std::streamsize anCount) override
    {
        std::streamsize lnDone = 0;
        while (lnDone < anCount) {
            ssize_t lnWritten = ::write(mnFd, apData + lnDone, static_cast<size_t>(anCount - lnDone));
            if (lnWritten <= 0)
                break;
            lnDone += lnWritten;
        }
        return lnDone;
    }

private:
    int mnFd;
};

const char *signalName(int anSignal)
{
    switch (anSignal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    case SIGTRAP: return "SIGTRAP";
    case SIGSYS: return "SIGSYS";
    default: return "signal";
    }
}

long currentThreadId() { return static_cast<long>(::syscall(SYS_gettid)); }

// UTC civil date from a time_t without the (non async-signal-safe) C library time functions.
void utcParts(time_t anTime, int aParts[6])
{
    long long lnDays = anTime / 86400;
    long long lnSecs = anTime % 86400;
    if (lnSecs < 0) {
        lnSecs += 86400;
        --lnDays;
    }
    lnDays += 719468;
    const long long lnEra = (lnDays >= 0 ? lnDays : lnDays - 146096) / 146097;
    const long long lnDoe = lnDays - lnEra * 146097;
    const long long lnYoe = (lnDoe - lnDoe / 1460 + lnDoe / 36524 - lnDoe / 146096) / 365;
    const long long lnDoy = lnDoe - (365 * lnYoe + lnYoe / 4 - lnYoe / 100);
    const long long lnMp = (5 * lnDoy + 2) / 153;
    const long long lnDay = lnDoy - (153 * lnMp + 2) / 5 + 1;
    const long long lnMonth = lnMp < 10 ? lnMp + 3 : lnMp - 9;
    aParts[0] = static_cast<int>(lnYoe + lnEra * 400 + (lnMonth <= 2 ? 1 : 0));
    aParts[1] = static_cast<int>(lnMonth);
    aParts[2] = static_cast<int>(lnDay);
    aParts[3] = static_cast<int>(lnSecs / 3600);
    aParts[4] = static_cast<int>(lnSecs / 60 % 60);
    aParts[5] = static_cast<int>(lnSecs % 60);
}

void dieBySignal(int anSignal)
{
    struct sigaction lsDefault;
    std::memset(&lsDefault, 0, sizeof(lsDefault));
    lsDefault.sa_handler = SIG_DFL;
    sigemptyset(&lsDefault.sa_mask);
    ::sigaction(anSignal, &lsDefault, nullptr);
    sigset_t lsSet;
    sigemptyset(&lsSet);
    sigaddset(&lsSet, anSignal);
    ::raise(anSignal);
    ::pthread_sigmask(SIG_UNBLOCK, &lsSet, nullptr);
    // Only reached when the default action did not end the process (it always does for these signals).
    ::_exit(128 + anSignal);
}

void copyMemoryMap(int anFd)
{
    const int lnMaps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (lnMaps < 0) {
        tcSafeWriter(anFd).str("(/proc/self/maps not readable)\n");
        return;
    }
    char lcBuf[4096];
    for (;;) {
        ssize_t lnRead = ::read(lnMaps, lcBuf, sizeof(lcBuf));
        if (lnRead < 0 && errno == EINTR)
            continue;
        if (lnRead <= 0)
            break;
        ssize_t lnDone = 0;
        while (lnDone < lnRead) {
            ssize_t lnWritten = ::write(anFd, lcBuf + lnDone, static_cast<size_t>(lnRead - lnDone));
            if (lnWritten <= 0)
                break;
            lnDone += lnWritten;
        }
    }
    ::close(lnMaps);
}

void *programCounter(void *apContext)
{
    if (!apContext)
        return nullptr;
    const ucontext_t *lpContext = static_cast<const ucontext_t *>(apContext);
#if defined(__x86_64__)
    return reinterpret_cast<void *>(lpContext->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return reinterpret_cast<void *>(lpContext->uc_mcontext.pc);
#else
    (void)lpContext;
    return nullptr;
#endif
}

void writeReport(int anFd, int anSignal, const siginfo_t *apInfo, void *apContext, const char *apPath)
{
    const time_t lnNow = ::time(nullptr);
    int laParts[6];
    utcParts(lnNow, laParts);
    {
        tcSafeWriter lcOut(anFd);
        lcOut.str("Crash report\n");
        lcOut.str("Time (UTC): ").dec(laParts[0], 4).str("-").dec(laParts[1], 2).str("-").dec(laParts[2], 2);
        lcOut.str(" ").dec(laParts[3], 2).str(":").dec(laParts[4], 2).str(":").dec(laParts[5], 2).str("\n");
        lcOut.str("Process: ").dec(::getpid()).str(" thread ").dec(currentThreadId()).str("\n");
        lcOut.str("Signal: ").dec(anSignal).str(" (").str(signalName(anSignal)).str(")\n");
        lcOut.str("Code: ").dec(apInfo ? apInfo->si_code : 0);
        if (apInfo && apInfo->si_code <= 0)
            lcOut.str(" (sent by process ").dec(apInfo->si_pid).str(")");
        lcOut.str("\n");
        lcOut.str("Fault address: ").hex(apInfo ? reinterpret_cast<uintptr_t>(apInfo->si_addr) : 0).str("\n");
        lcOut.str("Program counter: ").hex(reinterpret_cast<uintptr_t>(programCounter(apContext))).str("\n");
        if (apPath)
            lcOut.str("Report: ").str(apPath).str("\n");
        lcOut.str("\nRaw backtrace:\n");
    }
    // backtrace() was primed by install, so it neither loads libgcc nor allocates now.
    const int lnFrames = ::backtrace(gaFrames, kMaxFrames);
    ::backtrace_symbols_fd(gaFrames, lnFrames, anFd);

    tcSafeWriter(anFd).str("\nMemory map:\n");
    copyMemoryMap(anFd);

    tcSafeWriter(anFd).str("\nSymbolized backtrace:\n");
    // From the interrupted frame on: the handler's own frames and the signal trampoline are left out.
    int lnFirst = 0;
    void *lpPc = programCounter(apContext);
    for (int i = 0; i < lnFrames; ++i) {
        if (gaFrames[i] == lpPc) {
            lnFirst = i;
            break;
        }
    }
    if (gaRequestPipe[1] < 0 || currentThreadId() == gnReporterThread.load()) {
        tcSafeWriter(anFd).str("(symbolizer not available)\n");
    } else {
        const tsSymbolizeRequest lsRequest = {anFd, lnFirst, lnFrames - lnFirst, currentThreadId()};
        if (::write(gaRequestPipe[1], &lsRequest, sizeof(lsRequest)) != static_cast<ssize_t>(sizeof(lsRequest))) {
            tcSafeWriter(anFd).str("(symbolizer not reachable)\n");
        } else {
            struct pollfd lsDone = {gaDonePipe[0], POLLIN, 0};
            int lnReady = -1;
            do {
                lnReady = ::poll(&lsDone, 1, kSymbolizeMs);
            } while (lnReady < 0 && errno == EINTR);
            char lcByte = 0;
            if (lnReady > 0 && ::read(gaDonePipe[0], &lcByte, 1) == 1)
                ;
            else
                tcSafeWriter(anFd).str("\n(symbolizer timed out)\n");
        }
    }
    tcSafeWriter(anFd).str("End of crash report\n");
}

void crashSignalHandler(int anSignal, siginfo_t *apInfo, void *apContext)
{
    const int lnSavedErrno = errno;
    const long lnThread = currentThreadId();
    long lnExpected = 0;
    if (!gnReportingThread.compare_exchange_strong(lnExpected, lnThread)) {
        if (lnExpected == lnThread)
            dieBySignal(anSignal); // a fault while reporting: no second report
        // Another thread is writing the report and will end the process.
        for (;;)
            ::pause();
    }

    char lcPath[sizeof(gcFolder) + 64];
    int lnFd = -1;
    {
        const time_t lnNow = ::time(nullptr);
        int laParts[6];
        utcParts(lnNow, laParts);
        // "<folder>/crash_<yyyyMMdd_HHmmss>_<pid>.txt" built into a fixed buffer: no allocation here.
        size_t lnLen = 0;
        auto append = [&](const char *apText) {
            while (*apText && lnLen + 1 < sizeof(lcPath))
                lcPath[lnLen++] = *apText++;
        };
        auto appendDec = [&](long long anValue, int anWidth) {
            char lcDigits[24];
            int lnCount = 0;
            do {
                lcDigits[lnCount++] = static_cast<char>('0' + anValue % 10);
                anValue /= 10;
            } while (anValue > 0 && lnCount < 23);
            while (lnCount < anWidth && lnCount < 23)
                lcDigits[lnCount++] = '0';
            while (lnCount && lnLen + 1 < sizeof(lcPath))
                lcPath[lnLen++] = lcDigits[--lnCount];
        };
        append(gcFolder);
        append("/");
        append(tcCrashHandler::reportPrefix());
        appendDec(laParts[0], 4);
        appendDec(laParts[1], 2);
        appendDec(laParts[2], 2);
        append("_");
        appendDec(laParts[3], 2);
        appendDec(laParts[4], 2);
        appendDec(laParts[5], 2);
        append("_");
        appendDec(::getpid(), 0);
        append(tcCrashHandler::reportSuffix());
        lcPath[lnLen] = '\0';
        lnFd = ::open(lcPath, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    }

    if (lnFd >= 0) {
        tcSafeWriter(STDERR_FILENO).str("Fatal signal ").dec(anSignal).str(" (").str(signalName(anSignal))
            .str("), writing crash report ").str(lcPath).str("\n");
        writeReport(lnFd, anSignal, apInfo, apContext, lcPath);
        ::fsync(lnFd);
        ::close(lnFd);
    } else {
        const int lnOpenErrno = errno;
        tcSafeWriter(STDERR_FILENO).str("Fatal signal ").dec(anSignal).str(" (").str(signalName(anSignal))
            .str("): cannot create crash report ").str(lcPath).str(" (errno ").dec(lnOpenErrno)
            .str("), report follows\n");
        writeReport(STDERR_FILENO, anSignal, apInfo, apContext, nullptr);
    }
    errno = lnSavedErrno;
    dieBySignal(anSignal);
}

void symbolize(const tsSymbolizeRequest &arRequest)
{
    // A fresh resolver per report, so that libraries loaded since start-up are known.
    backward::TraceResolver lcResolver;
    std::vector<backward::ResolvedTrace> lcTraces;
    // Outermost first, as the printer's heading ("most recent call last") says.
    for (int i = arRequest.mnCount - 1; i >= 0; --i) {
        char *lpAddress = static_cast<char *>(gaFrames[arRequest.mnFirst + i]);
        if (i > 0)
            --lpAddress; // a return address: the call lies just before it
        lcTraces.push_back(lcResolver.resolve(backward::ResolvedTrace(backward::Trace(lpAddress, size_t(i)))));
    }
    backward::Printer lcPrinter;
    lcPrinter.snippet = false;
    lcPrinter.address = true;
    lcPrinter.object = true;
    lcPrinter.color_mode = backward::ColorMode::never;
    tcFdStreamBuf lcBuf(arRequest.mnFd);
    std::ostream lcStream(&lcBuf);
    lcPrinter.print(lcTraces.begin(), lcTraces.end(), lcStream, size_t(arRequest.mnThread));
    lcStream.flush();
}

void *reporterMain(void *)
{
    gnReporterThread.store(currentThreadId());
    for (;;) {
        tsSymbolizeRequest lsRequest;
        const ssize_t lnRead = ::read(gaRequestPipe[0], &lsRequest, sizeof(lsRequest));
        if (lnRead < 0 && errno == EINTR)
            continue;
        if (lnRead != static_cast<ssize_t>(sizeof(lsRequest)))
            return nullptr;
        symbolize(lsRequest);
        const char lcByte = 1;
        (void)!::write(gaDonePipe[1], &lcByte, 1);
    }
}

void startReporter()
{
    if (::pipe2(gaRequestPipe, O_CLOEXEC) != 0)
        return;
    if (::pipe2(gaDonePipe, O_CLOEXEC) != 0) {
        ::close(gaRequestPipe[0]);
        ::close(gaRequestPipe[1]);
        gaRequestPipe[0] = gaRequestPipe[1] = -1;
        return;
    }
    // Only the fatal signals reach the reporter; everything else stays with the application's threads.
    sigset_t lsAll;
    sigset_t lsPrevious;
    sigfillset(&lsAll);
    for (int lnSignal : kFatalSignals)
        sigdelset(&lsAll, lnSignal);
    ::pthread_sigmask(SIG_SETMASK, &lsAll, &lsPrevious);
    pthread_attr_t lsAttr;
    ::pthread_attr_init(&lsAttr);
    ::pthread_attr_setstacksize(&lsAttr, kReporterStackSize);
    ::pthread_attr_setdetachstate(&lsAttr, PTHREAD_CREATE_DETACHED);
    pthread_t lnThread;
    if (::pthread_create(&lnThread, &lsAttr, reporterMain, nullptr) != 0) {
        ::close(gaRequestPipe[1]);
        gaRequestPipe[1] = -1;
    } else {
        ::pthread_setname_np(lnThread, "crash-reporter");
    }
    ::pthread_attr_destroy(&lsAttr);
    ::pthread_sigmask(SIG_SETMASK, &lsPrevious, nullptr);
}

} // namespace

tcCrashHandler &tcCrashHandler::instance()
{
    static tcCrashHandler scInstance;
    return scInstance;
}

bool tcCrashHandler::install(const QString &arDumpFolder)
{
    QMutexLocker lcLock(&gcInstallMutex);
    if (gbInstalled.load())
        return false;

    const QByteArray lcFolder = arDumpFolder.toLocal8Bit();
    const size_t lnLen = std::min(static_cast<size_t>(lcFolder.size()), sizeof(gcFolder) - 1);
    std::memcpy(gcFolder, lcFolder.constData(), lnLen);
    gcFolder[lnLen] = '\0';

    // Prime the unwinder: its first call loads libgcc_s, which must not happen inside the handler.
    ::backtrace(gaFrames, kMaxFrames);
    startReporter();

    // Alternate stack for the installing (GUI) thread, so a stack overflow still gets its report.
    void *lpStack = ::mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (lpStack != MAP_FAILED) {
        stack_t lsStack;
        std::memset(&lsStack, 0, sizeof(lsStack));
        lsStack.ss_sp = lpStack;
        lsStack.ss_size = kAltStackSize;
        ::sigaltstack(&lsStack, nullptr);
    }

    struct sigaction lsAction;
    std::memset(&lsAction, 0, sizeof(lsAction));
    lsAction.sa_sigaction = crashSignalHandler;
    lsAction.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&lsAction.sa_mask);
    for (int lnSignal : kFatalSignals)
        ::sigaction(lnSignal, &lsAction, nullptr);

    gbInstalled.store(true);
    return true;
}

bool tcCrashHandler::isInstalled() const
{
    return gbInstalled.load();
}

QString tcCrashHandler::dumpFolder() const
{
    QMutexLocker lcLock(&gcInstallMutex);
    return gbInstalled.load() ? QString::fromLocal8Bit(gcFolder) : QString();
}
