#pragma once

#include <QString>
#include <QStringList>

// One parsed command of a scenario file, of standard input or of the control port.
struct ScenarioCommand
{
    int lineNumber = 0;
    QString name;
    int callId = 0;        // from "@ID"; 0 when not given
    QStringList arguments; // the words after the name (and after "@ID")
    QString text;          // the rest of the line after the name, for the text commands
};
