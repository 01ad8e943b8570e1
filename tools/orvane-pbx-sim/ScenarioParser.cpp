/*
 * Checks single command lines against the ScenarioLanguage table and builds ScenarioCommand
 * values. parse splits a whole scenario into lines numbered from 1, drops the carriage return of
 * CRLF line ends, and collects the valid commands and every error together, so one bad line does
 * not stop the rest.
 */
#include "orvane-pbx-sim/ScenarioParser.h"

#include "orvane-pbx-sim/ScenarioLanguage.h"

namespace {

QString lineError(int lineNumber, const QString& message)
{
    // Line number 0, used for typed commands, gives the bare message.
    return lineNumber > 0 ? QStringLiteral("line %1: %2").arg(lineNumber).arg(message) : message;
}

} // namespace

ScenarioCommand ScenarioParser::parseLine(const QString& rawLine, int lineNumber, QString* error)
{
    ScenarioCommand command;
    command.lineNumber = lineNumber;
    const QString line = rawLine.trimmed();
    // An empty name with no error tells callers to skip the line.
    if (line.isEmpty() || line.startsWith(u'#'))
        return command;

    const qsizetype space = line.indexOf(u' ');
    const QString name = space < 0 ? line : line.left(space);
    const ScenarioCommandSyntax* syntax = ScenarioLanguage::find(name);
    if (!syntax) {
        *error = lineError(lineNumber, QStringLiteral("unknown command '%1'").arg(name));
        return command;
    }
    // The text commands keep their spaces exactly: only the one separator goes.
    command.text = space < 0 ? QString() : rawLine.mid(rawLine.indexOf(name) + name.size() + 1);
    QStringList words = space < 0 ? QStringList() : line.mid(space + 1).split(u' ', Qt::SkipEmptyParts);
    if (syntax->takesCallId && !words.isEmpty() && words.first().startsWith(u'@')) {
        bool ok = false;
        // The @ID is taken out of the words, so it never counts as an argument; "@0" and "@x" are
        // both rejected.
        command.callId = words.takeFirst().mid(1).toInt(&ok);
        if (!ok || command.callId < 1) {
            *error = lineError(lineNumber, QStringLiteral("bad call number in '%1'").arg(line));
            return command;
        }
    }
    // A maximum of -1 sets no upper limit.
    const int maxArguments = syntax->maxArguments < 0 ? int(words.size()) : syntax->maxArguments;
    if (words.size() < syntax->minArguments || words.size() > maxArguments) {
        *error = lineError(lineNumber, QStringLiteral("usage: %1").arg(QString::fromLatin1(syntax->synopsis)));
        return command;
    }
    // The name is set only here, so every error returns a command with an empty name.
    command.name = name;
    command.arguments = words;
    return command;
}

ScenarioParser::Result ScenarioParser::parse(const QString& text)
{
    Result result;
    const QStringList lines = text.split(u'\n');
    for (int i = 0; i < lines.size(); ++i) {
        QString line = lines.at(i);
        if (line.endsWith(u'\r'))
            line.chop(1);
        QString error;
        ScenarioCommand command = parseLine(line, i + 1, &error);
        if (!error.isEmpty())
            result.errors << error;
        else if (!command.name.isEmpty())
            result.commands << command;
    }
    return result;
}
