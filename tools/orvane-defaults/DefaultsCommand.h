#pragma once

// The commands of orvane-defaults, apart from the process so that they run on
// any settings store and write to any stream.

#include <QStringList>
#include <QTextStream>

class UserDefaults;

class DefaultsCommand
{
public:
    enum ExitCode { Success = 0, Failure = 1, UsageError = 2 };

    DefaultsCommand(UserDefaults& defaults, QTextStream& out, QTextStream& err);

    // The arguments after the program name.
    int run(const QStringList& arguments);

    static QString usage();

private:
    int read(const QStringList& operands);
    int write(const QStringList& operands);
    int remove(const QStringList& operands);
    int list();
    int usageError(const QString& message);
    // Drops a leading domain argument; false (with a message) for a domain
    // that is not Orvane's.
    bool takeDomain(QStringList& operands, qsizetype operandsWithoutDomain);
    // False (with the reason and the way out) for an unreadable settings
    // file, unless --force was given.
    bool mayReplaceSettingsFile();
    // Prints why a write failed.
    bool saved(bool ok);

    UserDefaults& m_defaults;
    bool m_force = false;
    QTextStream& m_out;
    QTextStream& m_err;
};
