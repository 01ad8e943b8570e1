// orvane-defaults: the command-line tool for Orvane's user defaults.
#include "orvane-defaults/DefaultsCommand.h"

#include "KVFoundation/UserDefaults.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    // status is overwritten by run; the inner block destroys the command before both streams are
    // flushed.
    int status = DefaultsCommand::UsageError;
    {
        DefaultsCommand command(UserDefaults::standard(), out, err);
        status = command.run(QCoreApplication::arguments().mid(1));
    }
    out.flush();
    err.flush();
    return status;
}
