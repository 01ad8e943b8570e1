/*
 * Turns a command word from the command line into one blocking D-Bus method call on the session
 * bus, and turns the reply into output and an exit status. run checks the arguments against the
 * kCommands table, which gives each command's remote method, its argument count, whether the reply
 * is printed and its time-out. call sends the message without auto-start. reportError sorts
 * failures into a refusal by the service or an unreachable service. Help and answers go to the
 * output stream given to the constructor, and every problem goes to the error stream.
 */
#include "orvane-ctl/CtlCommand.h"

#include <QDBusMessage>

#include <array>

namespace {

// Service name, object path and interface that together address the one remote object every
// command calls.
constexpr const char* kService = "org.orvane.Orvane";
constexpr const char* kPath = "/org/orvane/Orvane";
constexpr const char* kInterface = "org.orvane.Orvane";
// The errors by which Orvane says no (with its reason as the message).
constexpr const char* kOrvaneErrorPrefix = "org.orvane.Orvane.Error.";
// A dial waits up to 15 s for a line that is down before Orvane answers.
constexpr int kDialTimeoutMs = 30000;
// Time-out for every command that does not dial; the three dialling commands use kDialTimeoutMs.
constexpr int kTimeoutMs = 10000;

} // namespace

// One table entry per command word. A null argumentName means the command takes no argument.
// printAnswer means the reply's first argument is printed as text.
struct CtlCommand::Command
{
    const char* name;
    const char* method;
    // 0 or 1 argument; argumentName for the usage line.
    const char* argumentName;
    bool printAnswer;
    // Passed straight to bus.call as the time-out in milliseconds for the blocking wait.
    int timeoutMs;
};

namespace {

// The commands, in the order --help lists them.
const std::array kCommands {
    CtlCommand::Command { "dial", "MakeCall", "NUMBER|LINK", false, kDialTimeoutMs },
    // The older name of dial.
    CtlCommand::Command { "call", "MakeCall", "NUMBER|LINK", false, kDialTimeoutMs },
    CtlCommand::Command { "hangup", "HangUp", nullptr, false, kTimeoutMs },
    CtlCommand::Command { "last-caller", "GetLastCallersNumber", nullptr, true, kTimeoutMs },
    CtlCommand::Command { "version", "GetVersion", nullptr, true, kTimeoutMs },
    CtlCommand::Command { "status", "GetStatus", nullptr, true, kTimeoutMs },
    CtlCommand::Command { "open", "OpenURL", "LINK", false, kTimeoutMs },
    CtlCommand::Command { "dial-selection", "DialSelection", nullptr, false, kDialTimeoutMs },
};

} // namespace

// QTextStream cannot be copied, so all writes go to the caller's streams; they must outlive this
// object.
CtlCommand::CtlCommand(QTextStream& out, QTextStream& err, const QString& programName)
    : m_out(out), m_err(err), m_programName(programName)
{ }

// Static, and written by hand rather than built from kCommands, so a new command, a renamed one or
// a changed argument name must also be edited here.
QString CtlCommand::helpText(const QString& programName)
{
    return QStringLiteral(
        "Usage: %1 COMMAND [ARGUMENT]\n"
        "Sends a command to the Orvane that runs in this desktop session.\n"
        "\n"
        "Commands:\n"
        "  dial NUMBER|LINK   dial a number (+4930123456, 030 123456) or a tel:, callto:,\n"
        "                     call: or orvane: link on the default telephone connection\n"
        "                     ('call' is another name for it)\n"
        "  hangup             hang up the call on the default telephone connection\n"
        "  last-caller        print the number of the last caller (nothing before the first call)\n"
        "  version            print the version of the running Orvane\n"
        "  status             print Orvane's status (as the status panel shows it)\n"
        "  open LINK          hand a telephone-number link to Orvane, as the desktop does\n"
        "  dial-selection     dial the selected text (else the clipboard's text)\n"
        "\n"
        "Options:\n"
        "  -h, --help         show this help and exit\n"
        "\n"
        "Exit status: 0 done; 1 Orvane refused the command (the reason is on standard error);\n"
        "2 Orvane cannot be reached (no session bus, Orvane not running, no answer); 64 wrong usage.\n"
        "See orvane-ctl(1).\n")
        .arg(programName);
}

// Every argument error goes through here: a one-line problem plus a pointer to --help on the error
// stream, and UsageError as the exit status.
int CtlCommand::usage(const QString& problem)
{
    m_err << m_programName << ": " << problem << "\nTry '" << m_programName << " --help'.\n";
    return UsageError;
}

// Only the first argument is checked for -h or --help, so "dial --help" dials with the argument
// "--help". Command names are matched exactly, one by one in table order, and a match returns at
// once, so "call" and "dial" reach the same MakeCall entry.
int CtlCommand::run(const QStringList& arguments)
{
    if (arguments.isEmpty())
        return usage(QStringLiteral("no command given"));
    const QString name = arguments.first();
    if (name == QLatin1String("-h") || name == QLatin1String("--help")) {
        m_out << helpText(m_programName);
        return Done;
    }
    for (const Command& command : kCommands) {
        if (name != QLatin1String(command.name))
            continue;
        const qsizetype wanted = command.argumentName ? 1 : 0;
        // Counts the arguments after the command word. For example, "dial" alone gives 0 against
        // the 1 wanted and prints "'dial' needs one argument: NUMBER|LINK", while "hangup now"
        // gives 1 against 0 and prints "'hangup' takes no argument".
        if (arguments.size() - 1 != wanted)
            return usage(wanted ? QStringLiteral("'%1' needs one argument: %2").arg(name, QLatin1String(command.argumentName))
                                : QStringLiteral("'%1' takes no argument").arg(name));
        QVariantList callArguments;
        if (wanted)
            callArguments << arguments.at(1);
        return call(command, callArguments);
    }
    return usage(QStringLiteral("unknown command '%1'").arg(name));
}

int CtlCommand::call(const Command& command, const QVariantList& arguments)
{
    // The connection is checked before any message is built, so a missing session bus returns
    // Unreachable with the bus's own error text.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        m_err << m_programName << ": cannot connect to the D-Bus session bus (" << bus.lastError().message()
              << "). Run it inside your desktop session, where Orvane runs.\n";
        return Unreachable;
    }
    QDBusMessage message = QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath),
        QLatin1String(kInterface), QLatin1String(command.method));
    message.setArguments(arguments);
    // Reaching a running Orvane only: a command never starts one behind the user's back.
    message.setAutoStartService(false);
    // QDBus::Block waits for the reply without running an event loop. A reply that does not come
    // within the entry's time-out comes back as an error message and is handled by reportError.
    const QDBusMessage reply = bus.call(message, QDBus::Block, command.timeoutMs);
    if (reply.type() == QDBusMessage::ErrorMessage)
        return reportError(QLatin1String(command.method), QDBusError(reply));
    if (command.printAnswer) {
        // value(0) gives an empty string when the reply carries no argument, and an empty answer
        // prints nothing at all. Otherwise a line feed is added only if the answer lacks one.
        const QString answer = reply.arguments().value(0).toString();
        if (!answer.isEmpty())
            m_out << answer << (answer.endsWith(u'\n') ? "" : "\n");
    }
    return Done;
}

int CtlCommand::reportError(const QString& method, const QDBusError& error)
{
    // Checked first, so any error name under the service's own error prefix counts as a refusal,
    // and only its message is printed as the reason.
    if (error.name().startsWith(QLatin1String(kOrvaneErrorPrefix))) {
        m_err << m_programName << ": " << error.message() << "\n";
        return Refused;
    }
    // Without auto-start the bus answers NameHasNoOwner, which Qt names no type of its own.
    if (error.type() == QDBusError::ServiceUnknown
        || error.name() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner")) {
        m_err << m_programName
              << ": Orvane is not running in this desktop session. Start it from the desktop menu or with 'orvane'.\n";
        return Unreachable;
    }
    switch (error.type()) {
    case QDBusError::NoReply:
    case QDBusError::Timeout:
    case QDBusError::TimedOut:
        m_err << m_programName << ": Orvane did not answer in time (" << error.message() << ").\n";
        return Unreachable;
    // The service did answer here, just without this method or interface, so this counts as
    // Refused and not Unreachable.
    case QDBusError::UnknownMethod:
    case QDBusError::UnknownInterface:
        m_err << m_programName << ": the running Orvane does not offer " << method
              << " (an older version?). Restart Orvane after updating it.\n";
        return Refused;
    default:
        // Any other bus error, such as an access error, is treated as not reaching the service.
        m_err << m_programName << ": cannot reach Orvane: " << error.message() << "\n";
        return Unreachable;
    }
}
