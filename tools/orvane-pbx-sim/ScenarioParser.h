#pragma once

#include "orvane-pbx-sim/ScenarioCommand.h"

#include <QList>
#include <QString>

// Turns scenario text into commands, checking names and argument counts.
class ScenarioParser
{
public:
    struct Result
    {
        QList<ScenarioCommand> commands;
        QStringList errors; // "line N: ..."
    };

    static Result parse(const QString& text);
    // One line; an empty or comment line gives a command with an empty name.
    static ScenarioCommand parseLine(const QString& line, int lineNumber, QString* error);
};
