#pragma once

// orvane-ctl: one command to the running Orvane over its D-Bus interface
// (org.orvane.Orvane at /org/orvane/Orvane on the session bus). The exit
// status tells scripts what happened: 0 done, 1 Orvane refused (its reason on
// standard error), 2 Orvane cannot be reached (no session bus, not running,
// no answer), 64 wrong usage.

#include <QDBusConnection>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <QVariantList>

class CtlCommand
{
public:
    enum Status { Done = 0, Refused = 1, Unreachable = 2, UsageError = 64 };
    // One command: its name, the D-Bus method, its argument (if any).
    struct Command;

    CtlCommand(QTextStream& out, QTextStream& err, const QString& programName = QStringLiteral("orvane-ctl"));
    int run(const QStringList& arguments);
    static QString helpText(const QString& programName);

private:
    // Calls the method and prints its text answer when `printAnswer`.
    int call(const Command& command, const QVariantList& arguments);
    int reportError(const QString& method, const QDBusError& error);
    int usage(const QString& problem);

    QTextStream& m_out;
    QTextStream& m_err;
    QString m_programName;
};
