/*
 * Turns requests that arrive through the D-Bus service into actions: numbers and links to dial, a
 * link to open, a hang-up and the selected text to dial. handlersFor builds the service's handler
 * table, and publishCallEvents sends the controller's call signals back out. Each dial is parsed
 * by numberOf and checked against the line from the provider. It then goes to the injected dial
 * function. The answer always reaches the caller's done callback as a Failure, and an empty
 * Failure means success.
 */
#include "orvane/ExternalEntryPoints.h"

#include "controller/AppController.h"
#include "controller/TelephoneNumberLink.h"
#include "orvane/OrvaneApplication.h"
#include "orvane/SelectionText.h"

#include "KVTelephony/KVTelephonyConnection.h"

#include "connections/KVConnectionManager.h"

#include "KVFoundation/KVLocalization.h"
#include "KVFoundation/KVLog.h"

#include <QGuiApplication>

namespace {

// Trace keys that gate the log lines below; those lines are written only when one of the named
// keys is on.
const KVTraceKey kTraceService("TraceService");
const KVTraceKey kTraceOutboundCalls("TraceOutboundCalls");

using Failure = OrvaneDBusService::Failure;

// True when at least one character is a digit, so "+49 (30) 12" passes and "home" does not.
bool holdsDigit(const QString& text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); });
}

} // namespace

ExternalEntryPoints::ExternalEntryPoints(
    AppController* controller, Dial dial, OpenLink openLink, LineProvider line, QObject* parent)
    : QObject(parent), m_controller(controller), m_dial(std::move(dial)), m_openLink(std::move(openLink)),
      m_line(std::move(line))
{ }

// Every handler captures application or entryPoints by reference, so both must outlive the service
// that holds the handlers. The last caller, the status and activation go straight to the
// application.
OrvaneDBusService::Handlers ExternalEntryPoints::handlersFor(
    OrvaneApplication& application, ExternalEntryPoints& entryPoints)
{
    OrvaneDBusService::Handlers handlers;
    handlers.openURL = [&entryPoints](const QString& url) { return entryPoints.openURL(url); };
    handlers.makeCall = [&entryPoints](const QString& numberOrLink, OrvaneDBusService::Done done) {
        entryPoints.makeCall(numberOrLink, done);
    };
    handlers.hangUp = [&entryPoints] { return entryPoints.hangUp(); };
    handlers.lastCallersNumber = [&application] { return application.appController()->lastCallersNumber(); };
    handlers.dialSelection = [&entryPoints](OrvaneDBusService::Done done) {
        entryPoints.dialSelection(QGuiApplication::clipboard(), done);
    };
    handlers.status = [&application] { return application.appController()->userPresentableStatusString(); };
    handlers.activate = [&application] { application.activate(); };
    return handlers;
}

// Qt drops each connection when the controller or the service is destroyed; calling this twice
// would emit each signal twice.
void ExternalEntryPoints::publishCallEvents(OrvaneDBusService* service)
{
    connect(m_controller, &AppController::callStarted, service, &OrvaneDBusService::emitCallStarted);
    connect(m_controller, &AppController::callerIdentified, service, &OrvaneDBusService::emitCallerIdentified);
    connect(m_controller, &AppController::callEnded, service, &OrvaneDBusService::emitCallEnded);
    connect(m_controller, &AppController::lineStatusChanged, service, &OrvaneDBusService::emitLineStatusChanged);
}

// Trimmed text that is a telephone-number link is reduced to its number; other text is returned as
// it stands once it holds a digit. Example: " 030 1234 " gives "030 1234", and "office" gives
// empty with a failure. Parse failures carry true as the second field.
QString ExternalEntryPoints::numberOf(const QString& numberOrLink, Failure* failure)
{
    const QString text = numberOrLink.trimmed();
    if (TelephoneNumberLink::isTelephoneNumberLink(text)) {
        const QString number = TelephoneNumberLink::numberOfLink(text);
        if (number.isEmpty())
            *failure = { KVLocalizedFormat("Orvane", "External dial: link without number",
                             "The link \"%@\" holds no telephone number.", text),
                true };
        return number;
    }
    if (!holdsDigit(text)) {
        *failure = { KVLocalizedFormat("Orvane", "External dial: no number",
                         "\"%@\" is not a telephone number or a telephone-number link (tel:, callto:, call:, "
                         "orvane:).",
                         text),
            true };
        return {};
    }
    return text;
}

// Picks the message from the line's state at the time of the call: no provider or no line, a line
// that is not connected, or else a line that refused.
QString ExternalEntryPoints::dialFailure() const
{
    KVTelephonyConnection* line = m_line ? m_line() : nullptr;
    if (!line)
        return KVLocalized("Orvane", "External dial: no line",
            "There is no telephone connection to dial on. Please set one up in the preferences.");
    if (!line->isConnected())
        return KVLocalizedFormat("Orvane", "External dial: line down",
            "The telephone connection %@ is not connected. Please dial again once it is connected.", line->name());
    return KVLocalizedFormat("Orvane", "External dial: refused",
        "The telephone connection %@ did not accept the call request.", line->name());
}

void ExternalEntryPoints::makeCall(const QString& numberOrLink, const OrvaneDBusService::Done& done)
{
    Failure failure;
    const QString number = numberOf(numberOrLink, &failure);
    if (failure.failed()) {
        KVLog::logSelf(KV_SELF, true, KVLogCondition::always(), "not dialled: %@", failure.message);
        done(failure);
        return;
    }
    // During start-up this check is skipped, and a request with no line still goes to m_dial.
    if (m_launched && !(m_line && m_line())) {
        done({ dialFailure(), false });
        return;
    }
    // The failure text is built when m_dial answers, so it describes the line as it is then.
    m_dial(number, [this, done](bool dialled) { done(dialled ? Failure() : Failure { dialFailure(), false }); });
}

// Only the link's form is checked here; opening it is m_openLink's work, so success means the link
// was handed on.
Failure ExternalEntryPoints::openURL(const QString& url)
{
    if (!TelephoneNumberLink::isTelephoneNumberLink(url))
        return { KVLocalizedFormat("Orvane", "External dial: not a link",
                     "\"%@\" is not a telephone-number link (tel:, callto:, call:, orvane:).", url),
            true };
    m_openLink(url);
    return {};
}

// Fails with just a message when there is no line, or when clearCall returns false, which the
// message words as a line that is not connected.
Failure ExternalEntryPoints::hangUp()
{
    KVTelephonyConnection* line = m_line ? m_line() : nullptr;
    if (!line) {
        KVLog::logFunctionName("clearConnection", true,
            KVLogCondition::anyTraceKeyOf({ kTraceOutboundCalls }), "no connection to clear");
        return { KVLocalized("Orvane", "External hang-up: no line", "There is no telephone connection to hang up on.") };
    }
    KVLog::logFunctionName("clearConnection", true, KVLogCondition::anyTraceKeyOf({ kTraceOutboundCalls }),
        "will clear connection %@", line->name());
    if (!line->clearCall())
        return { KVLocalizedFormat("Orvane", "External hang-up: line down",
            "The telephone connection %@ is not connected, so there is no call to hang up.", line->name()) };
    return {};
}

// A clipboard error is returned with true as the second field; otherwise the text goes through
// makeCall and is parsed like any other number or link.
void ExternalEntryPoints::dialSelection(const QClipboard* clipboard, const OrvaneDBusService::Done& done)
{
    const SelectionText::Result selection = SelectionText::read(clipboard);
    if (!selection.error.isEmpty()) {
        done({ selection.error, true });
        return;
    }
    KVLog::logFunctionName("callNumberService", true,
        KVLogCondition::anyTraceKeyOf({ kTraceOutboundCalls, kTraceService }), "dialing: %@", selection.text);
    makeCall(selection.text, done);
}
