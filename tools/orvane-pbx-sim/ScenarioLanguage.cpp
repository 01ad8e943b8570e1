/*
 * Holds the one static table of scenario commands. find matches a name against it for the parser,
 * and helpText prints it for --help in table order.
 */
#include "orvane-pbx-sim/ScenarioLanguage.h"

const QList<ScenarioCommandSyntax>& ScenarioLanguage::commands()
{
    // Each entry is name, fewest and most arguments, whether an @ID may come first, synopsis and
    // description. A maximum of -1 marks raw, bytes, split and session-answer as text commands.
    // pause, wait-monitor, repeat and quit are listed so the parser accepts them, though
    // CommandRunner runs them itself.
    static const QList<ScenarioCommandSyntax> table = {
        {"wait-monitor", 0, 1, false, "wait-monitor [DEVICE]",
         "Wait until a client monitors DEVICE (any device when omitted)."},
        {"pause", 1, 1, false, "pause MS", "Wait MS milliseconds."},
        {"incoming", 2, 3, false, "incoming CALLER DEVICE [CALLED]",
         "A call from CALLER rings at DEVICE (Delivered, DeviceInformation alerting)."},
        {"queued", 3, 3, false, "queued CALLER QUEUE DEVICE",
         "A call from CALLER waits in the group QUEUE of DEVICE (Queued, DeviceInformation queued)."},
        {"outgoing", 2, 2, false, "outgoing DEVICE CALLED",
         "The user dials CALLED on the telephone DEVICE (Initiated, Originated)."},
        {"answer", 0, 0, true, "answer [@ID]",
         "The ringing side of the call answers (Established, DeviceInformation connect)."},
        {"hangup", 0, 1, true, "hangup [@ID] [local]",
         "The other party (with 'local': the device) hangs up (ConnectionCleared for the party, then for "
         "the device; DeviceInformation 0)."},
        {"transfer-in", 3, 3, false, "transfer-in CALLER BY DEVICE",
         "BY hands its call with CALLER over to DEVICE (Transferred, DeviceInformation connect)."},
        {"transfer-out", 1, 1, true, "transfer-out [@ID] DESTINATION",
         "The device hands its call over to DESTINATION and leaves it (Transferred, ConnectionCleared)."},
        {"raw", 1, -1, false, "raw TEXT", "Send TEXT and a line feed to every client."},
        {"bytes", 1, -1, false, "bytes TEXT", "Send TEXT to every client as it is, without a line feed."},
        {"split", 2, -1, false, "split N TEXT",
         "Send TEXT and a line feed in two TCP segments; the first holds N bytes."},
        {"session-answer", 1, -1, false, "session-answer ok|fail|none|TEXT",
         "Answer later session requests (STLI) with 'error_ind SUCCESS STLI', 'error_ind FAILURE STLI', "
         "nothing, or TEXT."},
        {"session-delay", 1, 1, false, "session-delay MS",
         "Answer later session requests only after MS milliseconds (0: at once); other requests before the "
         "answer get 'error_ind FAILURE NAME noSession'."},
        {"fail-next", 1, 2, false, "fail-next REQUEST [REASON]",
         "Answer the next REQUEST (MakeCall, ClearConnection, ...) with 'error_ind FAILURE REQUEST REASON' "
         "(default reason: rejected) and leave the calls as they are."},
        {"drop", 0, 0, false, "drop", "Close every client link."},
        {"refuse", 1, 1, false, "refuse on|off", "Refuse new links (the port is closed)."},
        {"stall", 1, 1, false, "stall on|off", "Leave new links unanswered, so that connecting times out."},
        {"accept-close", 1, 1, false, "accept-close on|off",
         "Accept each new link and close it at once, before any request is answered."},
        {"status", 0, 0, false, "status", "Print the clients, their monitors and the calls."},
        {"repeat", 0, 0, false, "repeat", "Start the scenario again from its first command."},
        {"quit", 0, 0, false, "quit", "Stop the simulator."},
    };
    return table;
}

const ScenarioCommandSyntax* ScenarioLanguage::find(const QString& name)
{
    // A linear, case-sensitive search. The returned pointer points into the static table and stays
    // valid for the whole run.
    for (const ScenarioCommandSyntax& syntax : commands())
        if (name == QLatin1String(syntax.name))
            return &syntax;
    return nullptr;
}

QString ScenarioLanguage::helpText()
{
    // Doubled backslashes in the literal print as single ones, so the help shows the escapes as
    // they are typed.
    QString text = QStringLiteral(
        "Scenario language\n"
        "  One command per line; empty lines and lines beginning with # are skipped.\n"
        "  The same commands can be typed on standard input or sent, one per line, to\n"
        "  the control port; each command is answered with a line beginning 'ok' or\n"
        "  'error'. Calls get numbers 1, 2, ...; '@ID' names a call, otherwise the\n"
        "  newest call is meant. TEXT may hold the escapes \\n \\r \\t \\0 \\\\ \\xNN.\n\n");
    for (const ScenarioCommandSyntax& syntax : commands()) {
        const QString synopsis = QString::fromLatin1(syntax.synopsis);
        text += QStringLiteral("  %1\n      %2\n").arg(synopsis, QString::fromLatin1(syntax.description));
    }
    // The escapes in the example print as \n, so a copied line still holds the two characters that
    // SimText::unescape turns into a line feed.
    text += QStringLiteral(
        "\nExample\n"
        "  # wait for Orvane, then ring extension 201 from an outside number\n"
        "  wait-monitor 201\n"
        "  incoming 0301234567 201\n"
        "  pause 3000\n"
        "  answer\n"
        "  pause 5000\n"
        "  hangup\n"
        "  # two lines in one TCP segment, and one line cut into two segments\n"
        "  bytes Initiated 201 9\\nDeviceInformation 201 0 ()\\n\n"
        "  split 5 DeviceInformation 201 0 ()\n");
    return text;
}
