#pragma once

// Pieces the benchmark programs share.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QVariantMap>

namespace BenchSupport {

// The folder of the data generators (bench/data of the checkout, or
// $ORVANE_BENCH_DATA_DIR).
inline QString dataFolder()
{
    return qEnvironmentVariable("ORVANE_BENCH_DATA_DIR", QStringLiteral(ORVANE_BENCH_DATA_DIR));
}

// Resident memory of this process in bytes (VmRSS of /proc/self/status).
inline qint64 residentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return 0;
}

// A line in Berlin (+49 30) behind an outside-line prefix 0.
inline QVariantMap germanLine()
{
    return { { QStringLiteral("name"), QStringLiteral("Berlin") },
        { QStringLiteral("countryCode"), QStringLiteral("49") },
        { QStringLiteral("areaCode"), QStringLiteral("30") },
        { QStringLiteral("localCallPrefix"), QStringLiteral("0") },
        { QStringLiteral("longDistanceCallPrefix"), QStringLiteral("0") },
        { QStringLiteral("internationalCallPrefix"), QStringLiteral("00") } };
}

} // namespace BenchSupport
