#pragma once

#include <QString>

// The simulator's report on standard output: one line per event, flushed at
// once so that a program reading the pipe sees it immediately.
class SimOutput
{
public:
    static void line(const QString& text);
};
