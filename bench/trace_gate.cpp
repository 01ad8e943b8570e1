// How much a trace line costs when its trace key is off (arguments never
// formatted), when it is written, and how that compares with a disabled
// spdlog call and with a lock-and-lookup gate, all measured in one run.
//
//   build/release/bin/bench_trace_gate --benchmark_repetitions=5
//
// The DisabledTraceLine / SpdlogDisabled ratio is the figure to watch; it
// should stay at or below 1.0.

#include "KVFoundation/KVLog.h"
#include "KVFoundation/UserDefaults.h"

#include <QCoreApplication>
#include <QHash>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace {

const KVTraceKey kTraceOff("TraceBenchmarkOff");
const KVTraceKey kTraceOn("TraceBenchmarkOn");

struct Caller
{
    void disabledLine(const QString& name, int value) const
    {
        KVLog::logSelf(
            KV_SELF, true, KVLogCondition::traceKey(kTraceOff), "connection %@ in state %d", name, value);
    }
};

void DisabledTraceLine(benchmark::State& state)
{
    const QString name = QStringLiteral("Telbrix");
    int value = 0;
    for (auto _ : state) {
        KVLog::logForTraceKey(kTraceOff, "connection %@ in state %d", name, value);
        benchmark::DoNotOptimize(++value);
    }
}
BENCHMARK(DisabledTraceLine);

void DisabledTraceLineWithCaller(benchmark::State& state)
{
    const QString name = QStringLiteral("Telbrix");
    const Caller caller;
    int value = 0;
    for (auto _ : state) {
        caller.disabledLine(name, value);
        benchmark::DoNotOptimize(++value);
    }
}
BENCHMARK(DisabledTraceLineWithCaller);

void DisabledThresholdLine(benchmark::State& state)
{
    int value = 0;
    for (auto _ : state) {
        KVLog::logForTraceKeyThreshold(kTraceOn, 5, "state %d", value);
        benchmark::DoNotOptimize(++value);
    }
}
BENCHMARK(DisabledThresholdLine);

void SpdlogDisabled(benchmark::State& state)
{
    static auto logger
        = std::make_shared<spdlog::logger>("bench", std::make_shared<spdlog::sinks::null_sink_mt>());
    logger->set_level(spdlog::level::info);
    const std::string name = "Telbrix";
    int value = 0;
    for (auto _ : state) {
        logger->debug("connection {} in state {}", name, value);
        benchmark::DoNotOptimize(++value);
    }
}
BENCHMARK(SpdlogDisabled);

// The gate the logger would have with one process-wide lock and a lookup by
// name on every line.
void MutexAndHashGate(benchmark::State& state)
{
    static std::mutex lock;
    static const QHash<QString, bool> snapshot = { { QStringLiteral("TraceLDAP"), true } };
    const QString key = QStringLiteral("TraceBenchmarkOff");
    for (auto _ : state) {
        bool on = false;
        {
            std::lock_guard guard(lock);
            on = snapshot.value(key);
        }
        benchmark::DoNotOptimize(on);
    }
}
BENCHMARK(MutexAndHashGate);

void EnabledLogAlwaysToDevNull(benchmark::State& state)
{
    const int saved = ::dup(STDERR_FILENO);
    const int devNull = ::open("/dev/null", O_WRONLY);
    ::dup2(devNull, STDERR_FILENO);
    const QString name = QStringLiteral("Telbrix");
    int value = 0;
    for (auto _ : state) {
        KVLog::logAlways(true, KVLogCondition::always(), "connection %@ in state %d", name, value);
        ++value;
    }
    ::dup2(saved, STDERR_FILENO);
    ::close(devNull);
    ::close(saved);
}
BENCHMARK(EnabledLogAlwaysToDevNull);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // A private settings file with one key on, so that the real settings of
    // the user play no part.
    QTemporaryDir dir;
    qputenv("ORVANE_DEFAULTS_FILE", dir.filePath(QStringLiteral("bench.plist")).toUtf8());
    UserDefaults::standard().setPersistentDomain({ { QStringLiteral("TraceBenchmarkOn"), 1 } });
    KVLog::initializeTraceDefaultsDict();

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
