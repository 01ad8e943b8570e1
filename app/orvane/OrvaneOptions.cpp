#include "OrvaneOptions.h"

OrvaneOptions OrvaneOptions::parse(const QStringList& arguments)
{
    OrvaneOptions options;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& word = arguments[i];
        if (word == QLatin1String("--help") || word == QLatin1String("-h")) {
            options.help = true;
        } else if (word == QLatin1String("--version")) {
            options.version = true;
        } else if (word == QLatin1String("--headless")) {
            options.headless = true;
        } else if (word == QLatin1String("--demo")) {
            options.demo = true;
        } else if (word == QLatin1String("--scenario")) {
            if (i + 1 >= arguments.size()) {
                options.error = QStringLiteral("--scenario needs a file name");
                return options;
            }
            options.scenario = arguments[++i];
        } else if (word.startsWith(QLatin1String("--"))) {
            options.error = QStringLiteral("unknown option %1").arg(word);
            return options;
        } else if (word.size() >= 2 && word[0] == u'-' && word[1].isLetter()) {
            // A launch argument "-Key value" for the user defaults.
            if (i + 1 >= arguments.size()) {
                options.error = QStringLiteral("the launch argument %1 needs a value").arg(word);
                return options;
            }
            ++i;
        } else if (word.contains(QLatin1Char(':'))) {
            options.links << word;
        } else {
            options.error = QStringLiteral("unexpected argument %1").arg(word);
            return options;
        }
    }
    if (!options.scenario.isEmpty() && !options.demo)
        options.error = QStringLiteral("--scenario is only used with --demo");
    return options;
}

QString OrvaneOptions::helpText(const QString& programName)
{
    return QStringLiteral(
        "Usage: %1 [options] [-Key value ...] [tel:NUMBER]\n"
        "\n"
        "Orvane links your computer to your telephone line: it shows who is calling\n"
        "and dials numbers for you. It keeps running in the system tray.\n"
        "\n"
        "Options:\n"
        "  --help            Show this text and exit.\n"
        "  --version         Show the version and exit.\n"
        "  --headless        No windows and no tray icon: every caller shown is written\n"
        "                    to standard output as a line\n"
        "                      CALLER uid=.. name=.. organization=.. number=.. connection=..\n"
        "                    and every connection status as a line 'STATUS text'.\n"
        "  --demo            Start a simulated telephone system with demo contacts and\n"
        "                    demo calls; your own settings are not touched. Runs until\n"
        "                    closed (Ctrl+C); with --headless it ends after the demo.\n"
        "  --scenario FILE   With --demo: play this simulator scenario instead.\n"
        "\n"
        "Launch arguments:\n"
        "  -Key value        Use this value for the setting Key during this run,\n"
        "                    for example: -DefaultConnection Office\n"
        "\n"
        "Links:\n"
        "  tel:NUMBER, callto:NUMBER, call:NUMBER, orvane:NUMBER  dial NUMBER; a\n"
        "                    running Orvane is handed the link.\n"
        "\n"
        "The log is written to $XDG_STATE_HOME/orvane/logs (~/.local/state/orvane/logs).\n")
        .arg(programName);
}
