// The scenario language of the telephone-system simulator: scenario files,
// typed commands and the lines of its control port. The parser only hands
// on commands of the language with a fitting number of words; every command
// run is answered with "ok" or "error"; the byte escapes of "raw" and
// "bytes" read back what they show.

#include "FuzzSupport.h"

#include "orvane-pbx-sim/CommandRunner.h"
#include "orvane-pbx-sim/ScenarioLanguage.h"
#include "orvane-pbx-sim/ScenarioParser.h"
#include "orvane-pbx-sim/SimPbx.h"
#include "orvane-pbx-sim/SimRequestHandler.h"
#include "orvane-pbx-sim/SimServer.h"
#include "orvane-pbx-sim/SimText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const ScenarioParser::Result parsed = ScenarioParser::parse(text);

    for (const ScenarioCommand& command : parsed.commands) {
        const ScenarioCommandSyntax* syntax = ScenarioLanguage::find(command.name);
        Fuzz::check(syntax != nullptr, "a command outside the language", command.name);
        Fuzz::check(command.arguments.size() >= syntax->minArguments
                && (syntax->maxArguments < 0 || command.arguments.size() <= syntax->maxArguments),
            "a command with the wrong number of words", command.name);
        QString error;
        const QByteArray bytes = SimText::unescape(command.text, &error);
        if (error.isEmpty()) {
            QString again;
            Fuzz::check(SimText::unescape(SimText::escape(bytes), &again) == bytes && again.isEmpty(),
                "escaped bytes do not read back", command.text);
        }
    }

    SimPbx pbx;
    SimRequestHandler requests(&pbx);
    SimServer server(&pbx, &requests);
    int replies = 0;
    CommandRunner runner({ &pbx, &server, &requests }, [&replies](const QString& reply) {
        ++replies;
        Fuzz::check(reply.startsWith(QLatin1String("ok")) || reply.startsWith(QLatin1String("error")),
            "a command answered neither ok nor error", reply);
    });
    runner.setScript(parsed.commands);
    return 0;
}
