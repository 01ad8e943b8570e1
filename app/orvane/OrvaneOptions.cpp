/*
 * Turns the command line into an OrvaneOptions value and supplies the usage text. parse walks the
 * arguments once, left to right, setting flags and values and collecting links. It stops at the
 * first error and leaves the message in error, with the fields set so far kept as they are. A
 * combination that spans arguments is checked only after the loop.
 */
#include "orvane/OrvaneOptions.h"

OrvaneOptions OrvaneOptions::parse(const QStringList& arguments)
{
    OrvaneOptions options;
    // Index 0 is the program name, so parsing starts at 1.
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
        } else if (word == QLatin1String("--new-instance")) {
            options.newInstance = true;
        } else if (word == QLatin1String("--scenario")) {
            if (i + 1 >= arguments.size()) {
                options.error = QStringLiteral("--scenario needs a file name");
                return options;
            }
            // The pre-increment consumes the value, so the loop goes on after it: "--scenario
            // a.txt --headless" sets scenario and then headless.
            options.scenario = arguments[++i];
        } else if (word == QLatin1String("--diagnostics")) {
            // Unlike --scenario, an empty value counts as missing here.
            if (i + 1 >= arguments.size() || arguments[i + 1].isEmpty()) {
                options.error = QStringLiteral("--diagnostics needs a file name");
                return options;
            }
            options.diagnosticsFile = arguments[++i];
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
    // Because this check runs after the loop, the order of the options does not matter:
    // "--scenario f --demo" is accepted and "--scenario f" alone is not.
    if (!options.scenario.isEmpty() && !options.demo)
        options.error = QStringLiteral("--scenario is only used with --demo");
    return options;
}

QString OrvaneOptions::helpText(const QString& programName)
{
    // arg replaces only the lowest-numbered marker, %1, so the %20 in the orvane: link example
    // stays in the text as written.
    return QStringLiteral(
        "Usage: %1 [options] [-Key value ...] [tel:NUMBER]\n"
        "\n"
        "Orvane links your computer to your telephone line: it shows who is calling\n"
        "and dials numbers for you. It keeps running in the system tray. Started again\n"
        "while it runs, it brings the running Orvane forward (or hands it the link).\n"
        "\n"
        "Options:\n"
        "  --help            Show this text and exit.\n"
        "  --version         Show the version and exit.\n"
        "  --headless        No windows and no tray icon; what the windows would show is\n"
        "                    written to standard output, one line each:\n"
        "                      CALLER uid=.. name=.. organization=.. number=.. connection=..\n"
        "                        a caller shown in the caller-ID window (first the number,\n"
        "                        then the contact once it is found); uid is the\n"
        "                        four-digit number Orvane gives each configured line\n"
        "                        (0000 for the first), connection is the line's name\n"
        "                      OUTGOING uid=.. number=.. connection=..\n"
        "                        a call your line places\n"
        "                      STATUS text\n"
        "                        the connection status panel: a line that was lost or\n"
        "                        could not be connected (after 6 seconds without\n"
        "                        recovery), and its return afterwards\n"
        "  --demo            Start a simulated telephone system with demo contacts and\n"
        "                    demo calls; your own settings are not touched. Runs until\n"
        "                    closed (Ctrl+C); with --headless it ends after the demo.\n"
        "  --scenario FILE   With --demo: play this simulator scenario instead.\n"
        "  --new-instance    Start a second Orvane although one is running (it asks\n"
        "                    first; without a display it starts without asking).\n"
        "  --diagnostics FILE  Write an archive for support to FILE (.tar.gz) and exit:\n"
        "                    the start-up report, the versions of the libraries, your\n"
        "                    settings without passwords and the current and previous\n"
        "                    log files. Nothing is sent anywhere.\n"
        "\n"
        "Launch arguments:\n"
        "  -Key value        Use this value for the setting Key during this run,\n"
        "                    for example: -DefaultConnection Office\n"
        "\n"
        "Links:\n"
        "  tel:NUMBER, callto:NUMBER, call:NUMBER, orvane:NUMBER  dial NUMBER; a\n"
        "                    running Orvane is handed the link. In orvane:NAME:%20NUMBER\n"
        "                    (as the contact dial action writes it) the name is ignored.\n"
        "\n"
        "Without a display (no DISPLAY or WAYLAND_DISPLAY) run it with --headless.\n"
        "The log is written to $XDG_STATE_HOME/orvane/logs (~/.local/state/orvane/logs).\n")
        .arg(programName);
}
