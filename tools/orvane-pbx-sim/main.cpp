// orvane-pbx-sim: an STLI telephone-system simulator for trying Orvane and for
// its tests. It listens on 127.0.0.1, answers the client's requests as a PBX
// would and plays calls from a scenario, standard input or a control port.

#include "orvane-pbx-sim/CommandRunner.h"
#include "orvane-pbx-sim/ControlServer.h"
#include "orvane-pbx-sim/ScenarioLanguage.h"
#include "orvane-pbx-sim/ScenarioParser.h"
#include "orvane-pbx-sim/SimOutput.h"
#include "orvane-pbx-sim/SimPbx.h"
#include "orvane-pbx-sim/SimRequestHandler.h"
#include "orvane-pbx-sim/SimServer.h"
#include "orvane-pbx-sim/StdinReader.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>

#include <cstdio>

namespace {

// The help text: a summary of the simulator and a worked Orvane setup, followed by the scenario
// language help.
QString description()
{
    return QStringLiteral(
               "An STLI telephone-system (PBX) simulator on 127.0.0.1.\n\n"
               "It answers the session request STLI, records MonitorStart and MonitorStop,\n"
               "and answers MakeCall, AnswerCall, DeflectCall and ClearConnection with the\n"
               "event lines a PBX sends (Originated, Established, Diverted, ConnectionCleared,\n"
               "DeviceInformation); requests for unknown devices get an error_ind line.\n"
               "The first line on standard output is 'listening on 127.0.0.1:PORT'; then\n"
               "follow 'control on 127.0.0.1:PORT' (with --control-port), and one line per\n"
               "link, request ('recv N ...'), sent line ('send N ...') and command answer.\n\n"
               "Trying it with Orvane\n"
               "  Start it with --port 7001 --scenario .../demo.scenario and add a Telbrix\n"
               "  connection with server 127.0.0.1, port 7001, country code 49, area code 30,\n"
               "  trunk number 1234 and extension 201. Keep the dial prefixes of a new Telbrix\n"
               "  connection: outside line 0, long distance 00, international 000 (the last\n"
               "  two include the outside line). The demo then rings 201 from 030 1234567\n"
               "  (signalled 00301234567), and a call dialled to +49 89 1234567 goes out as\n"
               "  MakeCall 201 00891234567.\n\n")
           + ScenarioLanguage::helpText();
}

// Prints the message to stderr with the program name in front and returns 2, which main returns
// for its setup errors.
int fail(const QString& message)
{
    std::fprintf(stderr, "orvane-pbx-sim: %s\n", qPrintable(message));
    return 2;
}

// The value is stored even when it is rejected. The result is true only for a whole number up to
// 65535: "70000" converts but fails the range check, and "abc" fails the conversion.
bool readPort(const QCommandLineParser& parser, const QString& option, quint16* port)
{
    bool ok = false;
    const uint value = parser.value(option).toUInt(&ok);
    *port = quint16(value);
    return ok && value <= 65535;
}

} // namespace

int main(int argc, char** argv)
{
    // The application must exist before the parser processes its arguments.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvane-pbx-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ORVANE_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(description());
    parser.addHelpOption();
    parser.addVersionOption();
    // Options with a fourth entry have that default, so port, session-answer, devices and the
    // three delays always have a value; control-port and scenario have none and are tested with
    // isSet.
    parser.addOptions({
        {QStringLiteral("port"), QStringLiteral("TCP port for the STLI clients (0: any free port)."),
         QStringLiteral("port"), QStringLiteral("0")},
        {QStringLiteral("control-port"), QStringLiteral("Also take commands on this TCP port (0: any free port)."),
         QStringLiteral("port")},
        {QStringLiteral("scenario"), QStringLiteral("Play the commands of this scenario file."), QStringLiteral("file")},
        {QStringLiteral("session-answer"),
         QStringLiteral("Answer to the session request: ok, fail, none or a literal line."), QStringLiteral("answer"),
         QStringLiteral("ok")},
        {QStringLiteral("devices"), QStringLiteral("The extensions the PBX knows, e.g. 100-299,+4930123456."),
         QStringLiteral("list"), QStringLiteral("100-999")},
        {QStringLiteral("session-delay"),
         QStringLiteral("Milliseconds until a session request is answered (other requests before the answer fail)."),
         QStringLiteral("ms"), QStringLiteral("0")},
        {QStringLiteral("answer-delay"),
         QStringLiteral("Milliseconds until the called party of a MakeCall answers (negative: never)."),
         QStringLiteral("ms"), QStringLiteral("1000")},
        {QStringLiteral("split-delay"), QStringLiteral("Milliseconds between the two parts of a split line."),
         QStringLiteral("ms"), QStringLiteral("50")},
        {QStringLiteral("no-stdin"), QStringLiteral("Do not read commands from standard input.")},
        {QStringLiteral("quit-on-eof"), QStringLiteral("Stop when standard input ends.")},
    });
    // Handles --help and --version and exits on unknown options before anything is set up.
    parser.process(app);

    SimDeviceList devices;
    QString error;
    // The device list is checked before anything listens, so a bad list stops start-up at once.
    if (!devices.parse(parser.value(QStringLiteral("devices")), &error))
        return fail(error);
    quint16 port = 0;
    if (!readPort(parser, QStringLiteral("port"), &port))
        return fail(QStringLiteral("--port needs a number from 0 to 65535"));

    SimPbx pbx;
    pbx.setDevices(devices);
    // toInt gives 0 for text that is not a number, so a bad delay quietly becomes 0.
    pbx.setSplitDelayMs(parser.value(QStringLiteral("split-delay")).toInt());
    SimRequestHandler requests(&pbx);
    requests.setSessionAnswer(parser.value(QStringLiteral("session-answer")));
    requests.setAnswerDelayMs(parser.value(QStringLiteral("answer-delay")).toInt());
    requests.setSessionDelayMs(parser.value(QStringLiteral("session-delay")).toInt());
    // The PBX and the request handler are declared before the server, so as locals they outlive
    // it.
    SimServer server(&pbx, &requests);
    if (!server.listen(port, &error))
        return fail(QStringLiteral("cannot listen on 127.0.0.1:%1: %2").arg(port).arg(error));
    // With port 0 the server picks a free port, and port() reports the one chosen; clients read it
    // from this first line.
    SimOutput::line(QStringLiteral("listening on 127.0.0.1:%1").arg(server.port()));

    // The control server and both runners share this one PBX, server and request handler.
    const CommandRunner::Simulator sim{&pbx, &server, &requests};
    const auto toStdout = [](const QString& answer) { SimOutput::line(answer); };

    // The control server always exists, but it listens only when --control-port is given.
    ControlServer control(sim);
    // Queued, so the quit runs from the event loop after the current command's handling has
    // returned.
    QObject::connect(&control, &ControlServer::quitRequested, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    if (parser.isSet(QStringLiteral("control-port"))) {
        quint16 controlPort = 0;
        if (!readPort(parser, QStringLiteral("control-port"), &controlPort))
            return fail(QStringLiteral("--control-port needs a number from 0 to 65535"));
        if (!control.listen(controlPort, &error))
            return fail(QStringLiteral("cannot listen on 127.0.0.1:%1: %2").arg(controlPort).arg(error));
        SimOutput::line(QStringLiteral("control on 127.0.0.1:%1").arg(control.port()));
    }

    // The scenario and the typed commands each get a runner of their own, both printing answers to
    // standard output.
    CommandRunner scenario(sim, toStdout);
    QObject::connect(&scenario, &CommandRunner::quitRequested, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    if (parser.isSet(QStringLiteral("scenario"))) {
        QFile file(parser.value(QStringLiteral("scenario")));
        if (!file.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("cannot read %1: %2").arg(file.fileName(), file.errorString()));
        // The whole file is decoded as UTF-8 and all parse errors are reported together, one per
        // indented line, before exiting with 2.
        const ScenarioParser::Result parsed = ScenarioParser::parse(QString::fromUtf8(file.readAll()));
        if (!parsed.errors.isEmpty())
            return fail(file.fileName() + QStringLiteral(": ") + parsed.errors.join(QStringLiteral("\n  ")));
        scenario.setScript(parsed.commands);
    }

    CommandRunner typed(sim, toStdout);
    QObject::connect(&typed, &CommandRunner::quitRequested, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    // The reader's parent is the application, which deletes it.
    StdinReader* stdinReader = nullptr;
    if (!parser.isSet(QStringLiteral("no-stdin"))) {
        stdinReader = new StdinReader(&app);
        // Each typed line goes to the typed runner.
        QObject::connect(stdinReader, &StdinReader::lineRead, &typed, &CommandRunner::enqueueLine);
        // Without --quit-on-eof, the end of input only stops reading and the simulator keeps
        // serving clients.
        if (parser.isSet(QStringLiteral("quit-on-eof")))
            QObject::connect(stdinReader, &StdinReader::endOfInput, &app, &QCoreApplication::quit);
    }
    // Runs until one of the runners, the control server or the end of input asks to quit.
    return app.exec();
}
