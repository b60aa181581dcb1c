// Log lines per second from several threads to the daily file, and the time of one call (p50, p99).
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <memory>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/tcLogRotator.h"

namespace
{
// Measures logging by having threads call qInfo in a loop while a tcLogRotator set up by
// tsLogFixture writes to a temporary directory. fixture() has to run before the first line is
// logged. Each thread times its own calls, and the pooled times give the percentiles once all
// threads have ended.
struct tsLogFixture
{
    // Declared before the rotator, so it is destroyed after it and the directory outlasts its
    // user.
    QTemporaryDir mcDir;
    std::unique_ptr<tcLogRotator> mpRotator;
    tsLogFixture()
    {
        mpRotator = std::make_unique<tcLogRotator>(false);
        mpRotator->setLogDir(mcDir.filePath(QStringLiteral("logs")));
        mpRotator->setBaseName(QStringLiteral("bench"));
    }
};

tsLogFixture &fixture()
{
    // Built on the first call and shared by all later runs until the program exits.
    static tsLogFixture sFixture;
    return sFixture;
}

// The debugger copy goes to stderr; send it to /dev/null while measuring so the terminal does not set the pace.
class tcQuietStderr
{
public:
    tcQuietStderr()
    {
        // The duplicate keeps the real stderr open for the destructor to restore. The /dev/null
        // descriptor can be closed after dup2, as descriptor 2 then refers to it on its own.
        mnSaved = ::dup(STDERR_FILENO);
        const int nNull = ::open("/dev/null", O_WRONLY);
        ::dup2(nNull, STDERR_FILENO);
        ::close(nNull);
    }
    ~tcQuietStderr()
    {
        ::dup2(mnSaved, STDERR_FILENO);
        ::close(mnSaved);
    }

private:
    int mnSaved;
};
} // namespace

static void BM_LogLines(benchmark::State &state)
{
    fixture();
    const int nThreads = static_cast<int>(state.range(0));
    const int nLines = static_cast<int>(state.range(1));
    std::vector<std::int64_t> cLatencies;
    tcQuietStderr cQuiet;
    for (auto _ : state) {
        // Sized before the threads start and not resized after, so each thread fills its own inner
        // vector without a lock.
        std::vector<std::vector<std::int64_t>> cPer(nThreads);
        std::vector<std::thread> cThreads;
        for (int t = 0; t < nThreads; ++t) {
            cThreads.emplace_back([t, nLines, &cPer] {
                auto &rMine = cPer[t];
                // Reserved up front, so growth of the vector does not disturb the calls being
                // timed.
                rMine.reserve(nLines);
                for (int n = 0; n < nLines; ++n) {
                    const auto cStart = std::chrono::steady_clock::now();
                    qInfo("tcZARInterface::onScan [ \"ZAR\" 2 ] thread %d scan %d peaks 4 status 0x11", t, n);
                    rMine.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        std::chrono::steady_clock::now() - cStart)
                                        .count());
                }
            });
        }
        // All threads must be joined before their vectors are merged.
        for (auto &rThread : cThreads)
            rThread.join();
        for (const auto &rMine : cPer)
            cLatencies.insert(cLatencies.end(), rMine.begin(), rMine.end());
    }
    state.SetItemsProcessed(state.iterations() * nThreads * nLines);
    std::sort(cLatencies.begin(), cLatencies.end());
    if (!cLatencies.empty()) {
        // With 16000 sorted times p50 is entry 8000 and p99 entry 15840; dividing by 1000 turns
        // nanoseconds into microseconds.
        state.counters["p50_us"] = static_cast<double>(cLatencies[cLatencies.size() / 2]) / 1000.0;
        state.counters["p99_us"] = static_cast<double>(cLatencies[cLatencies.size() * 99 / 100]) / 1000.0;
        state.counters["max_us"] = static_cast<double>(cLatencies.back()) / 1000.0;
    }
}
// The work is done in other threads, so the rate has to come from wall time.
BENCHMARK(BM_LogLines)->Args({8, 2000})->Args({1, 2000})->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
