/*
 * Writes a text report when the process gets a fatal signal, then lets it die of that same signal.
 * Installing stores the folder, starts a reporter thread and prepares a signal stack before it
 * registers the handler, because a crash may come at once. The handler lets one thread report,
 * writes the plain facts with async-signal-safe calls, and then passes its captured frames to the
 * reporter for names and source lines. Frames travel in one global array, requests and completions
 * through two pipes. The riskiest work comes last, so a hanging symbolizer costs only the final
 * section.
 */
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
// Limit on the crashing thread's wait for the reporter. It also covers a fault inside the
// symbolizer: the reporter then parks in the handler, no done byte comes, and the report closes
// with the time-out line after 10 s.
constexpr int kSymbolizeMs = 10000;
constexpr size_t kReporterStackSize = 8 * 1024 * 1024;
// backtrace() fills from the innermost frame outwards, so runaway recursion keeps its latest 64
// calls and loses the outermost ones.
constexpr int kMaxFrames = 64;

// A plain array, since the handler cannot use a QString, which may allocate or lock.
char gcFolder[4096];
std::atomic<bool> gbInstalled{false};
// Thread id of the one thread that writes the report, 0 while nobody has crashed. It is never
// reset, because the process ends after the report.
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
// Index 0 is the reading end, index 1 the writing end. A write end of -1 tells writeReport that
// there is no reporter to ask.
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
    // Digits are produced from the lowest up and put out in reverse; anWidth pads with zeros, so 7
    // with width 2 gives "07". The sign is not counted in the width. Negating in unsigned
    // arithmetic keeps the smallest long long defined, where a plain minus would overflow.
    tcSafeWriter &dec(long long anValue, int anWidth = 0)
    {
        char cBuf[24];
        int nLen = 0;
        unsigned long long nAbs = anValue < 0 ? 0ULL - static_cast<unsigned long long>(anValue)
                                               : static_cast<unsigned long long>(anValue);
        do {
            cBuf[nLen++] = static_cast<char>('0' + nAbs % 10);
            nAbs /= 10;
        } while (nAbs && nLen < 23);
        while (nLen < anWidth && nLen < 23)
            cBuf[nLen++] = '0';
        if (anValue < 0)
            put('-');
        while (nLen)
            put(cBuf[--nLen]);
        return *this;
    }
    tcSafeWriter &hex(uintptr_t anValue)
    {
        static const char cDigits[] = "0123456789abcdef";
        char cBuf[2 * sizeof(uintptr_t)];
        int nLen = 0;
        do {
            cBuf[nLen++] = cDigits[anValue & 0xF];
            anValue >>= 4;
        } while (anValue);
        str("0x");
        while (nLen)
            put(cBuf[--nLen]);
        return *this;
    }
    // Handles partial writes and interruption by a signal. On any other failure the rest is
    // dropped and the buffer still emptied, so put always finds room and a dead descriptor cannot
    // make the handler loop.
    void flush()
    {
        size_t nDone = 0;
        while (nDone < mnUsed) {
            ssize_t nWritten = ::write(mnFd, mcBuf + nDone, mnUsed - nDone);
            if (nWritten <= 0) {
                if (nWritten < 0 && errno == EINTR)
                    continue;
                break;
            }
            nDone += static_cast<size_t>(nWritten);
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
    // No put area is ever set, so single characters arrive here one by one and longer runs go to
    // xsputn. Nothing is held back in memory, and what was printed before a hang is already in the
    // report.
    int_type overflow(int_type anChar) override
    {
        if (anChar == traits_type::eof())
            return traits_type::not_eof(anChar);
        char cChar = static_cast<char>(anChar);
        return ::write(mnFd, &cChar, 1) == 1 ? anChar : traits_type::eof();
    }
    std::streamsize xsputn(const char *apData, std::streamsize anCount) override
    {
        std::streamsize nDone = 0;
        while (nDone < anCount) {
            ssize_t nWritten = ::write(mnFd, apData + nDone, static_cast<size_t>(anCount - nDone));
            if (nWritten <= 0)
                break;
            nDone += nWritten;
        }
        return nDone;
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
    long long nDays = anTime / 86400;
    long long nSecs = anTime % 86400;
    // Division truncates towards zero, so times before 1970 need the borrow: -1 gives day 0 and
    // second -1, corrected to day -1 and second 86399.
    if (nSecs < 0) {
        nSecs += 86400;
        --nDays;
    }
    nDays += 719468;
    const long long nEra = (nDays >= 0 ? nDays : nDays - 146096) / 146097;
    const long long nDoe = nDays - nEra * 146097;
    const long long nYoe = (nDoe - nDoe / 1460 + nDoe / 36524 - nDoe / 146096) / 365;
    const long long nDoy = nDoe - (365 * nYoe + nYoe / 4 - nYoe / 100);
    const long long nMp = (5 * nDoy + 2) / 153;
    const long long nDay = nDoy - (153 * nMp + 2) / 5 + 1;
    const long long nMonth = nMp < 10 ? nMp + 3 : nMp - 9;
    aParts[0] = static_cast<int>(nYoe + nEra * 400 + (nMonth <= 2 ? 1 : 0));
    aParts[1] = static_cast<int>(nMonth);
    aParts[2] = static_cast<int>(nDay);
    aParts[3] = static_cast<int>(nSecs / 3600);
    aParts[4] = static_cast<int>(nSecs / 60 % 60);
    aParts[5] = static_cast<int>(nSecs % 60);
}

// Ends the process with the real signal, so the parent sees the true cause and a core dump remains
// possible. Inside the handler the signal is blocked: the raise only makes it pending, and
// unblocking delivers it to the default action restored just before.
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
    const int nMaps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (nMaps < 0) {
        tcSafeWriter(anFd).str("(/proc/self/maps not readable)\n");
        return;
    }
    char cBuf[4096];
    for (;;) {
        ssize_t nRead = ::read(nMaps, cBuf, sizeof(cBuf));
        if (nRead < 0 && errno == EINTR)
            continue;
        if (nRead <= 0)
            break;
        ssize_t nDone = 0;
        while (nDone < nRead) {
            ssize_t nWritten = ::write(anFd, cBuf + nDone, static_cast<size_t>(nRead - nDone));
            if (nWritten <= 0)
                break;
            nDone += nWritten;
        }
    }
    ::close(nMaps);
}

// Address of the interrupted instruction, used to find where the handler's own frames end. Null
// without a context or on other processors.
void *programCounter(void *apContext)
{
    if (!apContext)
        return nullptr;
    const ucontext_t *pContext = static_cast<const ucontext_t *>(apContext);
#if defined(__x86_64__)
    return reinterpret_cast<void *>(pContext->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return reinterpret_cast<void *>(pContext->uc_mcontext.pc);
#else
    (void)pContext;
    return nullptr;
#endif
}

// Order matters: header, raw addresses and memory map need no symbolizer and are written first.
// With addresses and map, the crash can still be located offline when symbolizing fails. apPath is
// null when the report goes to stderr.
void writeReport(int anFd, int anSignal, const siginfo_t *apInfo, void *apContext, const char *apPath)
{
    const time_t nNow = ::time(nullptr);
    int laParts[6];
    utcParts(nNow, laParts);
    {
        tcSafeWriter cOut(anFd);
        cOut.str("Crash report\n");
        cOut.str("Time (UTC): ").dec(laParts[0], 4).str("-").dec(laParts[1], 2).str("-").dec(laParts[2], 2);
        cOut.str(" ").dec(laParts[3], 2).str(":").dec(laParts[4], 2).str(":").dec(laParts[5], 2).str("\n");
        cOut.str("Process: ").dec(::getpid()).str(" thread ").dec(currentThreadId()).str("\n");
        cOut.str("Signal: ").dec(anSignal).str(" (").str(signalName(anSignal)).str(")\n");
        cOut.str("Code: ").dec(apInfo ? apInfo->si_code : 0);
        // On Linux, codes of zero or below mean that a process sent the signal, such as 0 for kill
        // or -6 for abort, and only then is the sender's pid meaningful. Faults raised by the
        // kernel have positive codes.
        if (apInfo && apInfo->si_code <= 0)
            cOut.str(" (sent by process ").dec(apInfo->si_pid).str(")");
        cOut.str("\n");
        cOut.str("Fault address: ").hex(apInfo ? reinterpret_cast<uintptr_t>(apInfo->si_addr) : 0).str("\n");
        cOut.str("Program counter: ").hex(reinterpret_cast<uintptr_t>(programCounter(apContext))).str("\n");
        if (apPath)
            cOut.str("Report: ").str(apPath).str("\n");
        cOut.str("\nRaw backtrace:\n");
    }
    // backtrace() was primed by install, so it neither loads libgcc nor allocates now.
    const int nFrames = ::backtrace(gaFrames, kMaxFrames);
    ::backtrace_symbols_fd(gaFrames, nFrames, anFd);

    tcSafeWriter(anFd).str("\nMemory map:\n");
    copyMemoryMap(anFd);

    tcSafeWriter(anFd).str("\nSymbolized backtrace:\n");
    // From the interrupted frame on: the handler's own frames and the signal trampoline are left out.
    int nFirst = 0;
    void *pPc = programCounter(apContext);
    // With 20 frames and the interrupted one at index 3, the request covers 17 frames from 3 on.
    // Without a match nFirst stays 0 and the whole list is symbolized, handler frames included.
    for (int i = 0; i < nFrames; ++i) {
        if (gaFrames[i] == pPc) {
            nFirst = i;
            break;
        }
    }
    // When the reporter thread itself is the one that crashed, waiting for its answer would only
    // run into the time limit.
    if (gaRequestPipe[1] < 0 || currentThreadId() == gnReporterThread.load()) {
        tcSafeWriter(anFd).str("(symbolizer not available)\n");
    } else {
        const tsSymbolizeRequest lsRequest = {anFd, nFirst, nFrames - nFirst, currentThreadId()};
        if (::write(gaRequestPipe[1], &lsRequest, sizeof(lsRequest)) != static_cast<ssize_t>(sizeof(lsRequest))) {
            tcSafeWriter(anFd).str("(symbolizer not reachable)\n");
        } else {
            struct pollfd lsDone = {gaDonePipe[0], POLLIN, 0};
            int nReady = -1;
            do {
                nReady = ::poll(&lsDone, 1, kSymbolizeMs);
            } while (nReady < 0 && errno == EINTR);
            char cByte = 0;
            if (nReady > 0 && ::read(gaDonePipe[0], &cByte, 1) == 1)
                ;
            else
                tcSafeWriter(anFd).str("\n(symbolizer timed out)\n");
        }
    }
    tcSafeWriter(anFd).str("End of crash report\n");
}

void crashSignalHandler(int anSignal, siginfo_t *apInfo, void *apContext)
{
    const int nSavedErrno = errno;
    const long nThread = currentThreadId();
    long nExpected = 0;
    // Only the first thread swaps 0 for its own id. On failure nExpected receives the owner's id,
    // which separates a second fault in the reporting thread from a crash in another one.
    if (!gnReportingThread.compare_exchange_strong(nExpected, nThread)) {
        if (nExpected == nThread)
            dieBySignal(anSignal); // a fault while reporting: no second report
        // Another thread is writing the report and will end the process.
        for (;;)
            ::pause();
    }

    char cPath[sizeof(gcFolder) + 64];
    int nFd = -1;
    {
        const time_t nNow = ::time(nullptr);
        int laParts[6];
        utcParts(nNow, laParts);
        // "<folder>/crash_<yyyyMMdd_HHmmss>_<pid>.txt" built into a fixed buffer: no allocation here.
        size_t nLen = 0;
        // Both helpers stop one byte short of the buffer's end, which leaves room for the
        // terminating NUL even with a folder of full length.
        auto append = [&](const char *apText) {
            while (*apText && nLen + 1 < sizeof(cPath))
                cPath[nLen++] = *apText++;
        };
        auto appendDec = [&](long long anValue, int anWidth) {
            char cDigits[24];
            int nCount = 0;
            do {
                cDigits[nCount++] = static_cast<char>('0' + anValue % 10);
                anValue /= 10;
            } while (anValue > 0 && nCount < 23);
            while (nCount < anWidth && nCount < 23)
                cDigits[nCount++] = '0';
            while (nCount && nLen + 1 < sizeof(cPath))
                cPath[nLen++] = cDigits[--nCount];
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
        cPath[nLen] = '\0';
        // O_EXCL refuses an existing file instead of overwriting an earlier report; the report
        // then goes to stderr, as on any other failure to open.
        nFd = ::open(cPath, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    }

    if (nFd >= 0) {
        tcSafeWriter(STDERR_FILENO).str("Fatal signal ").dec(anSignal).str(" (").str(signalName(anSignal))
            .str("), writing crash report ").str(cPath).str("\n");
        writeReport(nFd, anSignal, apInfo, apContext, cPath);
        ::fsync(nFd);
        ::close(nFd);
    } else {
        const int nOpenErrno = errno;
        tcSafeWriter(STDERR_FILENO).str("Fatal signal ").dec(anSignal).str(" (").str(signalName(anSignal))
            .str("): cannot create crash report ").str(cPath).str(" (errno ").dec(nOpenErrno)
            .str("), report follows\n");
        writeReport(STDERR_FILENO, anSignal, apInfo, apContext, nullptr);
    }
    errno = nSavedErrno;
    dieBySignal(anSignal);
}

// Runs on the reporter thread, where allocation and deep stack use are possible. It reads gaFrames
// without a lock, since the thread that filled it is waiting for the done byte.
void symbolize(const tsSymbolizeRequest &arRequest)
{
    // A fresh resolver per report, so that libraries loaded since start-up are known.
    backward::TraceResolver cResolver;
    std::vector<backward::ResolvedTrace> cTraces;
    // Outermost first, as the printer's heading ("most recent call last") says.
    for (int i = arRequest.mnCount - 1; i >= 0; --i) {
        char *pAddress = static_cast<char *>(gaFrames[arRequest.mnFirst + i]);
        // If a 5-byte call at 0x1000 returns to 0x1005, looking up 0x1004 stays within the call
        // and names its line, not the next statement's. Frame 0 is the interrupted instruction and
        // is taken as it is.
        if (i > 0)
            --pAddress; // a return address: the call lies just before it
        cTraces.push_back(cResolver.resolve(backward::ResolvedTrace(backward::Trace(pAddress, size_t(i)))));
    }
    backward::Printer cPrinter;
    cPrinter.snippet = false;
    cPrinter.address = true;
    cPrinter.object = true;
    cPrinter.color_mode = backward::ColorMode::never;
    tcFdStreamBuf cBuf(arRequest.mnFd);
    std::ostream cStream(&cBuf);
    // The id passed is the crashing thread's, not that of the reporter doing the printing.
    cPrinter.print(cTraces.begin(), cTraces.end(), cStream, size_t(arRequest.mnThread));
    cStream.flush();
}

// Sleeps in read until a crash. The id is published first, so that writeReport can recognise this
// thread. A record of the wrong size or a closed pipe ends the loop.
void *reporterMain(void *)
{
    gnReporterThread.store(currentThreadId());
    for (;;) {
        tsSymbolizeRequest lsRequest;
        const ssize_t nRead = ::read(gaRequestPipe[0], &lsRequest, sizeof(lsRequest));
        if (nRead < 0 && errno == EINTR)
            continue;
        if (nRead != static_cast<ssize_t>(sizeof(lsRequest)))
            return nullptr;
        symbolize(lsRequest);
        const char cByte = 1;
        (void)!::write(gaDonePipe[1], &cByte, 1);
    }
}

// Any failure here leaves the request pipe's write end at -1: reports are still written, only
// without the symbolized part.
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
    // A new thread inherits its creator's signal mask, so the mask is narrowed before the thread
    // is created and the caller's own is put back afterwards. Setting it inside reporterMain would
    // leave a gap.
    sigset_t lsPrevious;
    sigfillset(&lsAll);
    for (int nSignal : kFatalSignals)
        sigdelset(&lsAll, nSignal);
    ::pthread_sigmask(SIG_SETMASK, &lsAll, &lsPrevious);
    pthread_attr_t lsAttr;
    ::pthread_attr_init(&lsAttr);
    ::pthread_attr_setstacksize(&lsAttr, kReporterStackSize);
    ::pthread_attr_setdetachstate(&lsAttr, PTHREAD_CREATE_DETACHED);
    pthread_t nThread;
    if (::pthread_create(&nThread, &lsAttr, reporterMain, nullptr) != 0) {
        ::close(gaRequestPipe[1]);
        gaRequestPipe[1] = -1;
    } else {
        ::pthread_setname_np(nThread, "crash-reporter");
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

// Takes effect once per process; later calls return false and leave the first folder in force. A
// folder longer than 4095 bytes is cut. The handler is registered last, because from then on it
// may use everything prepared above.
bool tcCrashHandler::install(const QString &arDumpFolder)
{
    QMutexLocker cLock(&gcInstallMutex);
    if (gbInstalled.load())
        return false;

    const QByteArray cFolder = arDumpFolder.toLocal8Bit();
    const size_t nLen = std::min(static_cast<size_t>(cFolder.size()), sizeof(gcFolder) - 1);
    std::memcpy(gcFolder, cFolder.constData(), nLen);
    gcFolder[nLen] = '\0';

    // Prime the unwinder: its first call loads libgcc_s, which must not happen inside the handler.
    ::backtrace(gaFrames, kMaxFrames);
    startReporter();

    // Alternate stack for the installing (GUI) thread, so a stack overflow still gets its report.
    void *pStack = ::mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pStack != MAP_FAILED) {
        // sigaltstack applies to the calling thread only. Because of SA_ONSTACK the handler uses
        // such a stack where one is set, and a thread without one runs it on its normal stack.
        stack_t lsStack;
        std::memset(&lsStack, 0, sizeof(lsStack));
        lsStack.ss_sp = pStack;
        lsStack.ss_size = kAltStackSize;
        ::sigaltstack(&lsStack, nullptr);
    }

    struct sigaction lsAction;
    std::memset(&lsAction, 0, sizeof(lsAction));
    lsAction.sa_sigaction = crashSignalHandler;
    lsAction.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&lsAction.sa_mask);
    for (int nSignal : kFatalSignals)
        ::sigaction(nSignal, &lsAction, nullptr);

    gbInstalled.store(true);
    return true;
}

bool tcCrashHandler::isInstalled() const
{
    return gbInstalled.load();
}

QString tcCrashHandler::dumpFolder() const
{
    QMutexLocker cLock(&gcInstallMutex);
    // The lock keeps a reader from seeing a half-copied folder while install runs; before
    // installation the result is a null string.
    return gbInstalled.load() ? QString::fromLocal8Bit(gcFolder) : QString();
}
