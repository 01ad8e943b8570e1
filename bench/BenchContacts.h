#pragma once

// What the contact benchmarks share: the generated folder of people (one
// vCard file each) and the command line that names another one.

#include "BenchSupport.h"

#include <QDir>
#include <QProcess>
#include <QString>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

namespace BenchContacts {

// $TMPDIR/orvane-bench/contacts-COUNT, made once with the generator of
// bench/data (gen_contacts.py --count COUNT --seed 4711); empty when that
// failed.
inline QString generatedFolder(int count)
{
    const QString dir = QDir::tempPath() + QStringLiteral("/orvane-bench/contacts-") + QString::number(count);
    if (QDir(dir).exists() && !QDir(dir).isEmpty())
        return dir;
    QDir().mkpath(dir);
    const QString generator = BenchSupport::dataFolder() + QStringLiteral("/gen_contacts.py");
    std::fprintf(stderr, "generating %s with %s\n", qPrintable(dir), qPrintable(generator));
    const int status = QProcess::execute(QStringLiteral("python3"),
        { generator, QStringLiteral("--count"), QString::number(count), QStringLiteral("--seed"),
            QStringLiteral("4711"), QStringLiteral("--vdir"), dir });
    return status == 0 ? dir : QString();
}

// Reads "--vdir DIR" (else the generated folder of `count` people) and
// "--help" (prints the usage line, "[--vdir DIR]" and the `about` text, then
// Google Benchmark's flags); `own` may take further words of the program.
// Answers the folder, or nothing when the program should end (exit code in
// *status), and leaves the other words for Google Benchmark in `rest`.
inline std::optional<QString> folderFromArguments(int argc, char** argv, int count, const char* options,
    const char* about, std::vector<char*>* rest, int* status, const std::function<bool(const char*)>& own = {})
{
    QString folder;
    rest->assign({ argv[0] });
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::printf("usage: %s [--vdir DIR]%s [benchmark flags]\n%s\n", argv[0], options, about);
            benchmark::Initialize(&argc, argv);
            *status = 0;
            return std::nullopt;
        }
        if (std::strcmp(argv[i], "--vdir") == 0 && i + 1 < argc)
            folder = QString::fromLocal8Bit(argv[++i]);
        else if (!own || !own(argv[i]))
            rest->push_back(argv[i]);
    }
    if (folder.isEmpty())
        folder = generatedFolder(count);
    if (folder.isEmpty()) {
        std::fprintf(stderr, "no contacts folder\n");
        *status = 1;
        return std::nullopt;
    }
    return folder;
}

} // namespace BenchContacts
