// What one message costs the class-filtered file logger as its RTF file
// grows: the file is filled with N earlier messages first, then each
// iteration appends one more. The time per message should not depend on N
// (the writer appends instead of rewriting the document).
//
//   build/release/bin/bench_rich_text_log --benchmark_repetitions=5
//
// Compare AppendToRichTextLog/0 with /100000: the ratio is the figure.

#include "KVFoundation/KVFileLogger.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

QVariantMap configuration(const QString& path)
{
    return { { QStringLiteral("GlobalLogFlag"), QStringLiteral("NO") },
        { QStringLiteral("ClassConfigurations"),
            QVariantMap { { QStringLiteral("KVSTLIConnection"),
                QVariantMap { { QStringLiteral("LogFlag"), QStringLiteral("YES") },
                    { QStringLiteral("ColorSelector"), QStringLiteral("blueColor") } } } } },
        { QStringLiteral("LogFilePath"), path } };
}

const QString kMessage = QStringLiteral(
    "-[(KVSTLIConnection *)0x55d0c1a2b3c0 handleLine:], received DeliveredEvent 3 4711 0301234567 201 ü");

void AppendToRichTextLog(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("trace.rtf"));
    KVFileLogger logger(configuration(path));
    const QString className = QStringLiteral("KVSTLIConnection");
    for (int64_t i = 0; i < state.range(0); ++i)
        logger.logMessage(kMessage, className);
    for (auto _ : state)
        logger.logMessage(kMessage, className);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(AppendToRichTextLog)->Arg(0)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
