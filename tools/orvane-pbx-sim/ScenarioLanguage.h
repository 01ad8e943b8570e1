#pragma once

// The commands of the simulator's scenario language: one table drives the
// parser's checks and the --help text, so the two cannot drift apart.

#include <QList>
#include <QString>

struct ScenarioCommandSyntax
{
    const char* name;
    int minArguments;
    int maxArguments;    // -1: the rest of the line is one text argument
    bool takesCallId;    // an optional "@ID" may come first
    const char* synopsis;
    const char* description;
};

class ScenarioLanguage
{
public:
    static const QList<ScenarioCommandSyntax>& commands();
    static const ScenarioCommandSyntax* find(const QString& name);
    // The language reference with an example, as printed by --help.
    static QString helpText();
};
