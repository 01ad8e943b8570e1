// The handling of call events (the telephony part of AppController).

#include "controller/AppController.h"
#include "controller/CallStartCoalescer.h"
#include "controller/ControllerTraceKeys.h"

#include "contacts/ContactDataSource.h"
#include "dial/ContactSearchController.h"
#include "display/KVGhostWindowArbiter.h"

#include "KVTelephony/KVTelephonyConnection.h"

#include "KVFoundation/KVLocalization.h"
#include "KVFoundation/KVLog.h"
#include "KVFoundation/KVValues.h"
#include "KVFoundation/UserDefaults.h"

#include <QFileInfo>
#include <QUuid>

namespace {

// The trace condition most call logs use: on when either the inbound or the outbound trace key is
// set.
KVLogCondition callTrace()
{
    return KVLogCondition::anyTraceKeyOf({ kTraceInboundCalls, kTraceOutboundCalls });
}

// Null when the notification's object is missing or is not a telephony connection; the handlers
// that go on to use the connection return early on null.
KVTelephonyConnection* connectionOf(const KVNotification& notification)
{
    return qobject_cast<KVTelephonyConnection*>(notification.object);
}

QString device(const KVNotification& notification, const char* key)
{
    return notification.userInfo.value(QString::fromLatin1(key)).toString();
}

QString newUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// A call rings for the user: the user's line is alerted (or queued for) by
// someone else. Only such starts are shown, and only they are held back.
bool startsACallForTheUser(KVTelephonyConnection* connection, const QString& alertingOrQueued, const QString& calling)
{
    // Both devices are compared with the line's international number as exact strings: alerting
    // "+4930100" on line "+4930100", called by "+4930200", is a start for the user, but a call
    // placed by the line itself is not.
    const QString own = connection->internationalNumber();
    return alertingOrQueued == own && calling != own;
}

} // namespace

// --- delegate callbacks ---------------------------------------------------------------

void AppController::connectionReceivedDeliveredEvent(const KVNotification& notification)
{
    // Delivered names the alerted device; isQueued stays false, so the ring tone may play.
    holdStartOfCall({ connectionOf(notification), device(notification, "alertingDevice"),
        device(notification, "callingDevice"), device(notification, "calledDevice"), false });
}

void AppController::connectionReceivedQueuedEvent(const KVNotification& notification)
{
    // Queued takes the queue device as the alerted one and marks the start as queued, which later
    // keeps the ring tone silent.
    holdStartOfCall({ connectionOf(notification), device(notification, "queueDevice"),
        device(notification, "callingDevice"), device(notification, "calledDevice"), true });
}

// An event of another party on the line (a call the user makes, another
// extension alerted) neither waits nor replaces a held call of the user.
void AppController::holdStartOfCall(const CallStartCoalescer::Start& start)
{
    // Only starts for the user wait in the coalescer; everything else goes straight to
    // handleStartOfCallOnConnection, which logs it and then drops it at its own check.
    if (start.connection && startsACallForTheUser(start.connection, start.alertingOrQueuedDevice, start.callingDevice))
        m_callStarts->add(start);
    else
        handleStartOfCallOnConnection(start.connection, start.alertingOrQueuedDevice, start.callingDevice,
            start.calledDevice, start.isQueued);
}

void AppController::connectionReceivedInitiatedEvent(const KVNotification& notification)
{
    m_callStarts->flush(connectionOf(notification));
}

void AppController::connectionReceivedConnectionClearedEvent(const KVNotification& notification)
{
    KVTelephonyConnection* connection = connectionOf(notification);
    if (!connection)
        return;
    // Releasing held starts first lets a start that is still waiting be handled before this end,
    // not after it.
    m_callStarts->flush(connection);
    KVLog::logSelf(KV_SELF, true,
        KVLogCondition::anyTraceKeyOf({ kTraceInboundCalls, kTraceOutboundCalls, kTraceBonjour }),
        "received connection cleared event for connection %@", connection->connectionNumber());
    handleEndOfCallOnConnection(connection);
}

void AppController::connectionReceivedDivertedEvent(const KVNotification& notification)
{
    KVTelephonyConnection* connection = connectionOf(notification);
    if (!connection)
        return;
    m_callStarts->flush(connection);
    KVLog::logSelf(KV_SELF, true, callTrace(), "(%@)", connection);
    // The published line state is reset as at the end of a call, but the live call ID, the
    // integration signals and the caller display stay as they are.
    publishLineState(connection, QStringLiteral("unknown"), 0, QString());
}

// --- start and end of a call ------------------------------------------------------------

void AppController::handleStartOfCallOnConnection(KVTelephonyConnection* connection,
    const QString& alertingOrQueuedDevice, const QString& callingDevice, const QString& calledDevice,
    bool isQueued)
{
    // Held starts, unheld starts and transferred calls all arrive here, so the connection and the
    // user check are tested again.
    if (!connection)
        return;
    KVLog::logSelf(KV_SELF, true, callTrace(),
        "(%@) alertingOrQueuedDevice=%@ callingDevice=%@ calledDevice=%@ isQueued=%s",
        connection, alertingOrQueuedDevice, callingDevice, calledDevice,
        isQueued ? "YES" : "NO");
    if (!startsACallForTheUser(connection, alertingOrQueuedDevice, callingDevice))
        return;

    // Each call for the user gets the next ID, stored per line so that directory results arriving
    // later can be matched to the call that is still ringing.
    incrementCurrentCallID();
    m_liveCallIDs.insert(connection->connectionNumber(), m_currentCallID);
    Q_EMIT callStarted(connection->name(), QStringLiteral("incoming"), callingDevice);
    Q_EMIT lineStatusChanged(connection->name(), QStringLiteral("ringing"));
    const QString callID = QString::number(m_currentCallID);
    setLastCallersNumber(callingDevice);

    // The ring tone plays only for delivered starts, and only when the line wants one, a player is
    // set and the configured path is an existing file.
    if (!isQueued && connection->usesRingTone() && m_parts.ringTone) {
        const QString path = connection->ringTonePath();
        if (QFileInfo(path).isFile())
            m_parts.ringTone->play(path);
    }
    if (m_parts.scripts)
        m_parts.scripts->runAppleScriptForIncomingCallWithID(callID, callingDevice, connection);

    // Local users are matched first, by exact number; only when none matches is the directory
    // searched, tagged with this call's ID, and its answer comes later through the search
    // notification.
    const ContactPtr localUser = bonjourContactWithExtension(callingDevice);
    if (!localUser && !callingDevice.isEmpty() && m_parts.searchController)
        m_parts.searchController->searchForContactsWithPhoneNumber(
            callingDevice, m_currentCallID, connection);
    const QString phoneBookNumber = connection->phoneBookNumberForNumber(callingDevice);

    QString numberToShow;
    // For a local user the number shown is the user's own stored number that ends in the caller's
    // digits; otherwise, or when none matches, the line's phone-book form of the calling number is
    // used.
    if (localUser && localUser->numbersCount() > 0 && !callingDevice.isEmpty()) {
        // The signalled number is international ("+49..."); the suffix search compares digits.
        if (const auto found = localUser->findNumberWithSuffix(PhoneNumber(callingDevice, {}).digitsOnlyNumber()))
            numberToShow = found->number();
    }
    if (numberToShow.isEmpty())
        numberToShow = phoneBookNumber;

    // An unknown caller still gets a contact, so the display, the line state and
    // lastCallingContact have something to hold.
    const ContactPtr contact = localUser ? localUser : unknownCallerPlaceholder(numberToShow);
    setLastCallingContact(contact);
    // A local user is announced at once; a directory match is announced when its results arrive.
    if (localUser)
        Q_EMIT callerIdentified(connection->name(), localUser->name(), localUser->organisation(), callingDevice,
            localUser->sourceTypeDescription());

    // Optional entries go in only when they have a value; the line's number and name and the call
    // ID are always present.
    QVariantMap dictionary;
    if (!numberToShow.isEmpty())
        dictionary.insert(QStringLiteral("phoneNumber"), numberToShow);
    if (!contact->name().isEmpty())
        dictionary.insert(QStringLiteral("name"), contact->name());
    if (!contact->organisation().isEmpty())
        dictionary.insert(QStringLiteral("organization"), contact->organisation());
    if (!contact->photo().isNull())
        dictionary.insert(QStringLiteral("image"), contact->photo());
    dictionary.insert(QStringLiteral("uid"), connection->connectionNumber());
    dictionary.insert(QStringLiteral("connectionName"), connection->name());
    dictionary.insert(QStringLiteral("callID"), m_currentCallID);
    if (m_parts.arbiter)
        m_parts.arbiter->showCallerIDGhostWindowForDictionary(dictionary);

    // The line state names the caller only when incoming caller IDs may be broadcast; otherwise
    // the party stays empty, but the contact's client ID is still sent.
    if (mayPublishLineState(connection)) {
        QString party;
        if (m_parts.defaults->boolForKey(QStringLiteral("kBroadcastIncomingCallerID")))
            party = localUser ? localUser->name() : phoneBookNumber;
        publishLineState(connection, contact->uniqueClientID(), 1, party);
    }
    // Bringing the application to the front comes last, after the display and the line state are
    // set.
    if (m_parts.defaults->boolForKey(QStringLiteral("PutAppToFrontWithIncomingCall"))
        && m_parts.activateApplication)
        m_parts.activateApplication();
}

ContactPtr AppController::unknownCallerPlaceholder(const QString& numberToShow) const
{
    // With no number to show, the placeholder says the caller was not signalled; otherwise it is
    // an unknown caller with the number. Each placeholder gets its own new UUID.
    if (numberToShow.isEmpty())
        return Contact::contactWithNameNumber(
            KVLocalized("Orvane", "caller not signalled", "caller not signalled"), QString(), newUuid(),
            ContactSourceUnknownCaller);
    return Contact::contactWithNameNumber(KVLocalized("Orvane", "unknown caller", "unknown caller"),
        numberToShow, newUuid(), ContactSourceUnknownCaller);
}

// The connection must not be null; both callers check it before calling.
void AppController::handleEndOfCallOnConnection(KVTelephonyConnection* connection)
{
    KVLog::logSelf(KV_SELF, true, callTrace(), "(%@)", connection);
    // Removing the live ID first makes any directory result for this call that arrives later be
    // dropped.
    m_liveCallIDs.remove(connection->connectionNumber());
    Q_EMIT callEnded(connection->name());
    Q_EMIT lineStatusChanged(connection->name(), QStringLiteral("idle"));
    // publishLineState checks whether publishing is allowed, so this call needs no check of its
    // own.
    publishLineState(connection, QStringLiteral("unknown"), 0, QString());
    if (m_parts.arbiter)
        m_parts.arbiter->callEndedOnLine(connection->connectionNumber());
    if (m_parts.scripts)
        m_parts.scripts->runAppleScriptForClearedCallOnConnection(connection);
}

// --- accepted, outgoing and transferred calls -----------------------------------------------

void AppController::connectionReceivedEstablishedEvent(const KVNotification& notification)
{
    KVTelephonyConnection* connection = connectionOf(notification);
    if (!connection)
        return;
    m_callStarts->flush(connection);
    KVLog::logSelf(KV_SELF, true, callTrace(), "(%@)", connection);
    const QString answering = device(notification, "answeringDevice");
    const QString calling = device(notification, "callingDevice");
    const QString called = device(notification, "calledDevice");
    const QString own = connection->internationalNumber();

    QString broadcastKey;
    QString remoteParty;
    // The direction comes from which device is the line itself: the line calling means an accepted
    // outgoing call, and the line answering means an accepted incoming call. When both are the
    // line, the outgoing branch wins.
    if (calling == own) {
        broadcastKey = QStringLiteral("kBroadcastOutgoingCallerID");
        if (m_parts.scripts)
            m_parts.scripts->runAppleScriptForAcceptedOutgoingCallToNumber(called, connection);
        remoteParty = called;
    } else if (answering == own) {
        broadcastKey = QStringLiteral("kBroadcastIncomingCallerID");
        // The script gets m_currentCallID, the ID of the newest start for the user on any line.
        if (m_parts.scripts)
            m_parts.scripts->runAppleScriptForAcceptedIncomingCallWithID(
                QString::number(m_currentCallID), calling, connection);
        remoteParty = calling;
    } else {
        // When neither device is the line, the event is left unhandled: no connected status, no
        // script and no line state.
        KVLog::logSelf(KV_SELF, true, callTrace(),
            "Cannot determine if this is an inbound or outbound call. callingDevice=%@, "
            "answeringDevice=%@, connectionInternationalNumber=%@",
            calling, answering, own);
        return;
    }
    Q_EMIT lineStatusChanged(connection->name(), QStringLiteral("connected"));

    if (!mayPublishLineState(connection))
        return;
    // With broadcasting off for this direction, the state goes out without identity or name.
    if (!m_parts.defaults->boolForKey(broadcastKey)) {
        publishLineState(connection, QStringLiteral("unknown"), 4, QString());
        return;
    }
    // A local user at the other end is published with its client ID and name; any other party gets
    // a new UUID and the phone-book form of its number.
    const ContactPtr localUser = bonjourContactWithExtension(remoteParty);
    if (localUser && !remoteParty.isEmpty())
        publishLineState(connection, localUser->uniqueClientID(), 4, localUser->name());
    else
        publishLineState(connection, localUser ? localUser->uniqueClientID() : newUuid(), 4,
            connection->phoneBookNumberForNumber(remoteParty));
}

void AppController::connectionReceivedOriginatedEvent(const KVNotification& notification)
{
    KVTelephonyConnection* connection = connectionOf(notification);
    if (!connection)
        return;
    m_callStarts->flush(connection);
    const QString calling = device(notification, "callingDevice");
    const QString called = device(notification, "calledDevice");
    KVLog::logSelf(KV_SELF, true, callTrace(), "(%@)", connection);
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceSearchVerbose),
        "callingDevice=%@ calledDevice=%@", calling, called);
    // The called number is looked up among local users by exact match; an unknown party gets a
    // contact named with the localized word for unknown, a line break and the number.
    const ContactPtr localUser = bonjourContactWithExtension(called);
    ContactPtr contact = localUser;
    if (!contact) {
        const QString name
            = KVLocalized("Orvane", "display name of unknown caller", "unknown") + QLatin1Char('\n') + called;
        contact
            = std::make_shared<Contact>(name, QString(), QString(), newUuid(), ContactSourceUnknownCaller);
        // This client ID is the one published below when outgoing caller IDs are broadcast.
        contact->setUniqueClientID(newUuid());
    }
    setLastCalledContact(contact);
    Q_EMIT outgoingCallStarted(connection->connectionNumber(), connection->phoneBookNumberForNumber(called),
        connection->name());
    Q_EMIT callStarted(connection->name(), QStringLiteral("outgoing"), called);
    Q_EMIT lineStatusChanged(connection->name(), QStringLiteral("dialling"));
    if (m_parts.scripts)
        m_parts.scripts->runAppleScriptForOutgoingCallToNumber(called, connection);
    if (!mayPublishLineState(connection))
        return;
    // With broadcasting off, the state is sent without identity; otherwise a local user sends its
    // ID and name, and anyone else sends the placeholder's ID and the phone-book number.
    if (!m_parts.defaults->boolForKey(QStringLiteral("kBroadcastOutgoingCallerID")))
        publishLineState(connection, QStringLiteral("unknown"), 2, QString());
    else if (localUser)
        publishLineState(connection, localUser->uniqueClientID(), 2, localUser->name());
    else
        publishLineState(
            connection, contact->uniqueClientID(), 2, connection->phoneBookNumberForNumber(called));
}

void AppController::connectionReceivedTransferredEvent(const KVNotification& notification)
{
    KVTelephonyConnection* connection = connectionOf(notification);
    if (!connection)
        return;
    m_callStarts->flush(connection);
    const QString monitored = device(notification, "monitoredDevice");
    const QString transferring = device(notification, "transferringDevice");
    const QString transferred = device(notification, "transferredDevice");
    const QStringList after
        = notification.userInfo.value(QStringLiteral("devicesAfterTransfer")).toStringList();
    // The line itself made the transfer, so the call has left it and is handled as ended.
    if (transferring == monitored) {
        KVLog::logSelf(KV_SELF, true, KVLogCondition::anyTraceKeyOf({ kTraceBonjour, kTraceOutboundCalls }),
            "received outbound transferred for connection %@ (call ends): monitoredDevice=%@, "
            "transferringDevice=%@, transferredDevice=%@, devicesAfterTransfer=%@",
            connection->connectionNumber(), monitored, transferring, transferred,
            after.join(QLatin1Char(',')));
        handleEndOfCallOnConnection(connection);
        return;
    }
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceInboundCalls),
        "received inbound transferred for connection %@: monitoredDevice=%@, transferringDevice=%@, "
        "transferredDevice=%@, devicesAfterTransfer=%@",
        connection->connectionNumber(), monitored, transferring, transferred, after.join(QLatin1Char(',')));
    QString remoteParty;
    // The other party is the first device after the transfer that is not the line: after
    // ["+4930100", "+4930200"] on line "+4930100" it is "+4930200". When there is no such device
    // it stays empty.
    for (const QString& party : after) {
        if (party != monitored) {
            remoteParty = party;
            break;
        }
    }
    // A call transferred to the line is shown as a new incoming start with the line as both
    // alerting and called device, without passing through the coalescer; it passes the user check
    // only when the monitored device equals the line's international number.
    if (!m_parts.defaults->boolForKey(QStringLiteral("DisableScreenPopupForTransferredCalls")))
        handleStartOfCallOnConnection(connection, monitored, remoteParty, monitored, false);
}

// --- search results and local users ------------------------------------------------------

void AppController::newPhoneNumberSearchResultsAreAvailable(const KVNotification& notification)
{
    const ContactList found
        = notification.userInfo.value(QStringLiteral("foundContacts")).value<ContactList>();
    auto* connection = qobject_cast<KVTelephonyConnection*>(
        notification.userInfo.value(QStringLiteral("connection")).value<QObject*>());
    // Results without contacts, with a null first contact or without a connection are ignored;
    // otherwise only the first contact is used.
    if (found.isEmpty() || !found.first() || !connection)
        return;
    // A directory that answers late (a slow or stopped server) must not show
    // a caller whose call has ended, or put it over the next caller.
    bool hasCallID = false;
    const qint64 callID = notification.userInfo.value(QStringLiteral("callID")).toLongLong(&hasCallID);
    // A result is shown only for the call still live on its line: after call 7 has ended the
    // lookup gives -1, and once call 8 rings it gives 8, so results tagged 7 are dropped in both
    // cases.
    if (m_liveCallIDs.value(connection->connectionNumber(), -1) != callID) {
        KVLog::logSelf(KV_SELF, true, callTrace(), "dropping the contacts found for call %lld, which has ended",
            static_cast<long long>(callID));
        return;
    }
    const ContactPtr contact = found.first();
    // The announced number is the one carried with the search, and the source is the contact's
    // data source identifier.
    Q_EMIT callerIdentified(connection->name(), contact->name(), contact->organisation(),
        notification.userInfo.value(QStringLiteral("phoneNumber")).toString(), contact->dataSourceIdentifier());
    if (m_parts.arbiter)
        m_parts.arbiter->showCallerIDGhostWindowForContact(*contact, connection->connectionNumber(),
            hasCallID ? std::optional<qint64>(callID) : std::nullopt);
    if (m_parts.scripts)
        m_parts.scripts->runAppleScriptForFoundContact(contact,
            notification.userInfo.value(QStringLiteral("callID")).toString(),
            notification.userInfo.value(QStringLiteral("phoneNumber")).toString(), connection);
}

ContactPtr AppController::bonjourContactWithExtension(const QString& number) const
{
    // When the default switches the lookup off, it finds nobody and logs nothing.
    if (m_parts.defaults->boolForKey(QStringLiteral("DisableInboundCallBonjourContactLookup")))
        return nullptr;
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceBonjour),
        "searching for Bonjour contact with extension: %@", number);
    // An empty number, or no local-users service, finds nobody.
    if (number.isEmpty() || !m_parts.localUsers)
        return nullptr;
    const ContactList users = m_parts.localUsers->contacts();
    // Every number of every local user is compared as an exact string and the first match wins;
    // null users are skipped by the inner loop's condition.
    for (const ContactPtr& user : users) {
        for (quint64 i = 0; user && i < user->numbersCount(); ++i) {
            if (const auto entry = user->numberAtIndex(i); entry && entry->number() == number)
                return user;
        }
    }
    return nullptr;
}

bool AppController::mayPublishLineState(KVTelephonyConnection* connection) const
{
    // Publishing needs the global broadcast default and, per line, a canMonitorLine value that is
    // either missing or true.
    if (!m_parts.defaults->boolForKey(QStringLiteral("BroadcastEnabled")))
        return false;
    const QVariant canMonitor = connection->configurationValue(QStringLiteral("canMonitorLine"));
    return !canMonitor.isValid() || KV::boolValue(canMonitor);
}

void AppController::publishLineState(KVTelephonyConnection* connection, const QString& uniqueClientID,
    qint32 callState, const QString& partyName)
{
    // The check is repeated here so that handleEndOfCallOnConnection and the diverted handler can
    // publish without checking first.
    if (!m_parts.localUsers || !mayPublishLineState(connection))
        return;
    m_parts.localUsers->setNewRemoteCallInfo(RemoteCallInfo::remoteCallInfoWithUniqueClientIDConnectionID(
        uniqueClientID, connection->connectionID(), callState, partyName, connection->connectionNumber()));
}
