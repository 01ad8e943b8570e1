/*
 * Writes each report line to stdout as UTF-8 and flushes it.
 */
#include "orvane-pbx-sim/SimOutput.h"

#include <cstdio>

void SimOutput::line(const QString& text)
{
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}
