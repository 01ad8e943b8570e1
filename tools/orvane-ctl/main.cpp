// orvane-ctl: commands to the running Orvane from a shell (see CtlCommand).
#include "orvane-ctl/CtlCommand.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    const QStringList arguments = QCoreApplication::arguments();
    CtlCommand command(out, err, QFileInfo(arguments.value(0)).fileName());
    const int status = command.run(arguments.mid(1));
    out.flush();
    err.flush();
    return status;
}
