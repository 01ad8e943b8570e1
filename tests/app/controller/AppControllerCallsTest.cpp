// The call handling of AppController on a plain telephony connection: which
// events start a call, what is remembered, played, looked up, published and
// reported. Scripts, local users and the ring tone are recording stand-ins
// (no sound system and no other users exist in a test).

#include "controller/AppController.h"
#include "controller/KVCtiSimulationWindowController.h"

#include "support/TestEnvironment.h"

#include "KVTelephony/KVRecordingAlertPresenter.h"
#include "KVTelephony/KVTelephonyConnection.h"

#include "KVFoundation/UserDefaults.h"

#include <QCoreApplication>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Each hook appends one line naming the event with its call ID and number, so a test compares the
// whole sequence and order of script runs as one list.
class RecordingScripts : public CallScriptLauncher
{
public:
    void runAppleScriptForIncomingCallWithID(
        const QString& id, const QString& from, KVTelephonyConnection*) override
    {
        handlers << QStringLiteral("incoming %1 %2").arg(id, from);
    }
    void runAppleScriptForAcceptedIncomingCallWithID(
        const QString& id, const QString& from, KVTelephonyConnection*) override
    {
        handlers << QStringLiteral("acceptedIncoming %1 %2").arg(id, from);
    }
    void runAppleScriptForAcceptedOutgoingCallToNumber(const QString& number, KVTelephonyConnection*) override
    {
        handlers << QStringLiteral("acceptedOutgoing %1").arg(number);
    }
    void runAppleScriptForOutgoingCallToNumber(const QString& number, KVTelephonyConnection*) override
    {
        handlers << QStringLiteral("outgoing %1").arg(number);
    }
    void runAppleScriptForClearedCallOnConnection(KVTelephonyConnection*) override
    {
        handlers << QStringLiteral("cleared");
    }
    void runAppleScriptForFoundContact(
        const ContactPtr&, const QString&, const QString&, KVTelephonyConnection*) override
    {
        handlers << QStringLiteral("contactFound");
    }
    QStringList handlers;
};

// contacts() returns the test's users, against which a caller's number can be matched; every line
// state passed to setNewRemoteCallInfo is collected in published.
class FakeLocalUsers : public LocalUsersService
{
public:
    ContactList contacts() const override { return users; }
    void setNewRemoteCallInfo(const RemoteCallInfo& info) override { published << info; }
    ContactList users;
    QList<RemoteCallInfo> published;
};

// Only records each requested tone path, so the size of played tells how many calls rang.
class RecordingRingTone : public RingTonePlayer
{
public:
    void play(const QString& path) override { played << path; }
    QStringList played;
};

// kOwn is the international number built from the fixture connection's country, area, company and
// device codes (49, 30, 1234, 201); kCaller has the same prefix with another extension.
const QString kOwn = QStringLiteral("+49301234201");
const QString kCaller = QStringLiteral("+49301234567");

class AppControllerCalls : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The connection's ringTonePath names this file; its content is never decoded, since
        // RecordingRingTone only records the path.
        QFile tone(m_folder.filePath(QStringLiteral("ring.oga")));
        ASSERT_TRUE(tone.open(QIODevice::WriteOnly));
        tone.write("not really a sound");
        tone.close();
        m_connection = std::make_unique<KVTelephonyConnection>(
            QVariantMap { { QStringLiteral("name"), QStringLiteral("Office") },
                { QStringLiteral("connectionID"), QStringLiteral("C0000000-0000-4000-8000-000000000001") },
                { QStringLiteral("countryCode"), QStringLiteral("49") },
                { QStringLiteral("areaCode"), QStringLiteral("30") },
                { QStringLiteral("companyCode"), QStringLiteral("1234") },
                { QStringLiteral("deviceCode"), QStringLiteral("201") },
                { QStringLiteral("localCallPrefix"), QStringLiteral("0") },
                { QStringLiteral("usesRingTone"), QStringLiteral("YES") },
                { QStringLiteral("ringTonePath"), tone.fileName() } },
            nullptr);
        // The cases below compare against kOwn, so the connection must derive exactly this
        // international number from its codes.
        ASSERT_EQ(m_connection->internationalNumber(), kOwn);
        AppController::Parts parts;
        parts.defaults = &m_defaults;
        parts.alerts = &m_alerts;
        parts.scripts = &m_scripts;
        parts.localUsers = &m_localUsers;
        parts.ringTone = &m_ringTone;
        // Each error panel is recorded as "error|request", so a single string comparison checks
        // both parts.
        parts.errorPanel
            = [this](const QString& error, const QString& request) { m_panels << error + u'|' + request; };
        m_controller = std::make_unique<AppController>(parts);
    }

    KVNotification event(const QVariantMap& userInfo)
    {
        // The events carry an empty name and the fixture connection as sender; only the userInfo
        // map differs between tests.
        return KVNotification { QString(), m_connection.get(), userInfo };
    }

    QTemporaryDir m_folder;
    UserDefaults m_defaults { m_folder.filePath(QStringLiteral("defaults.plist")) };
    KVRecordingAlertPresenter m_alerts;
    RecordingScripts m_scripts;
    FakeLocalUsers m_localUsers;
    RecordingRingTone m_ringTone;
    QStringList m_panels;
    std::unique_ptr<KVTelephonyConnection> m_connection;
    std::unique_ptr<AppController> m_controller;
};

// Each case gives the alerting and calling devices and the queued flag, and whether the call is
// handled (a new call ID), rings, and which placeholder contact appears.
TEST_F(AppControllerCalls, StartOfCallIsHandledOnlyWhenItAlertsTheOwnLineFromElsewhere)
{
    struct Case
    {
        const char* label;
        QString alerting;
        QString calling;
        bool queued;
        bool handled;
        bool ringTone;
        QString contactName;
    };
    // A queued call is handled but does not ring; a call with no caller number is still handled,
    // as "caller not signalled"; another extension alerting, or a call from the own number, is
    // ignored.
    const Case cases[] = {
        { "outside caller", kOwn, kCaller, false, true, true, QStringLiteral("unknown caller") },
        { "queued call", kOwn, kCaller, true, true, false, QStringLiteral("unknown caller") },
        { "no caller number", kOwn, QString(), false, true, true, QStringLiteral("caller not signalled") },
        { "another extension rings", QStringLiteral("+49301234202"), kCaller, false, false, false,
            QString() },
        { "a call to oneself", kOwn, kOwn, false, false, false, QString() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The ID is read before each case, so a handled call must raise it by exactly one, and
        // that new ID is the one the incoming script reports.
        const qint64 callID = m_controller->currentCallID();
        m_ringTone.played.clear();
        m_scripts.handlers.clear();
        // Cleared so that an ignored case must leave it null rather than keep the previous case's
        // contact.
        m_controller->setLastCallingContact(nullptr);
        m_controller->handleStartOfCallOnConnection(
            m_connection.get(), c.alerting, c.calling, c.alerting, c.queued);
        EXPECT_EQ(m_controller->currentCallID(), callID + (c.handled ? 1 : 0));
        EXPECT_EQ(m_ringTone.played.size(), c.ringTone ? 1 : 0);
        if (!c.handled) {
            EXPECT_EQ(m_controller->lastCallingContact(), nullptr);
            EXPECT_TRUE(m_scripts.handlers.isEmpty());
            continue;
        }
        ASSERT_NE(m_controller->lastCallingContact(), nullptr);
        EXPECT_EQ(m_controller->lastCallingContact()->name(), c.contactName);
        EXPECT_EQ(m_controller->lastCallingContact()->sourceType(), ContactSourceUnknownCaller);
        EXPECT_EQ(m_controller->lastCallersNumber(), c.calling);
        // The script gets the new ID and the calling number, e.g. "incoming 1 +49301234567" for
        // the first handled case.
        EXPECT_EQ(m_scripts.handlers,
            QStringList { QStringLiteral("incoming %1 %2").arg(callID + 1).arg(c.calling) });
    }
}

// Contacts found for a call are shown while it lasts; a directory that
// answers after the call has ended, or after the next call began on the
// line, is not heard (its contact would cover the wrong caller).
TEST_F(AppControllerCalls, ContactsFoundAfterTheirCallEndedAreDropped)
{
    // Delivers a phone-number result with Anna for the given call ID and returns how many
    // contact-found scripts have run so far; the count rises only when the controller accepts the
    // result.
    const auto found = [this](qint64 callID) {
        const ContactPtr anna = Contact::contactWithNameNumber(
            QStringLiteral("Anna"), kCaller, QStringLiteral("anna"), ContactSourceLDAP);
        // The call ID travels as a string in userInfo and the line as a QObject pointer; the
        // notification's own sender is null.
        m_controller->newPhoneNumberSearchResultsAreAvailable(KVNotification { QString(), nullptr,
            { { QStringLiteral("callID"), QString::number(callID) },
                { QStringLiteral("connection"), QVariant::fromValue<QObject*>(m_connection.get()) },
                { QStringLiteral("phoneNumber"), kCaller },
                { QStringLiteral("foundContacts"), QVariant::fromValue(ContactList { anna }) } } });
        return m_scripts.handlers.count(QStringLiteral("contactFound"));
    };
    m_controller->handleStartOfCallOnConnection(m_connection.get(), kOwn, kCaller, kOwn, false);
    const qint64 first = m_controller->currentCallID();
    EXPECT_EQ(found(first), 1);
    m_controller->handleEndOfCallOnConnection(m_connection.get());
    // Still 1: a result for a call that has ended runs no script.
    EXPECT_EQ(found(first), 1) << "the call has ended";

    m_controller->handleStartOfCallOnConnection(m_connection.get(), kOwn, kCaller, kOwn, false);
    EXPECT_EQ(found(first), 1) << "a new call rings on the line";
    // Only the new call's own ID is accepted, so the count goes from 1 to 2.
    EXPECT_EQ(found(m_controller->currentCallID()), 2);
}

// A line that reports many calls at once (a backlog, a burst while the
// application was busy) shows and searches only its newest call, once the
// batch is read; another event of the line lets a held call through first,
// so that the line's events keep their order; each line is apart.
TEST_F(AppControllerCalls, BurstOfCallsOnALineShowsOnlyItsNewestCall)
{
    // Sends a delivered event on the given line with the own device both alerting and called; only
    // the caller varies.
    const auto delivered = [this](KVTelephonyConnection* line, const QString& own, const QString& caller) {
        m_controller->connectionReceivedDeliveredEvent(KVNotification { QString(), line,
            { { QStringLiteral("alertingDevice"), own }, { QStringLiteral("callingDevice"), caller },
                { QStringLiteral("calledDevice"), own } } });
    };
    auto second = std::make_unique<KVTelephonyConnection>(
        QVariantMap { { QStringLiteral("name"), QStringLiteral("Desk") },
            { QStringLiteral("connectionID"), QStringLiteral("C0000000-0000-4000-8000-000000000002") },
            { QStringLiteral("countryCode"), QStringLiteral("49") }, { QStringLiteral("areaCode"), QStringLiteral("30") },
            { QStringLiteral("companyCode"), QStringLiteral("1234") },
            { QStringLiteral("deviceCode"), QStringLiteral("202") } },
        nullptr);
    const QString secondOwn = QStringLiteral("+49301234202");
    // 1000 calls on the first line, one on the second and then kCaller on the first: the expected
    // list has one entry per line, kCaller as call 1 and the second line's caller as call 2.
    for (int i = 0; i < 1000; ++i)
        delivered(m_connection.get(), kOwn, QStringLiteral("+4930555%1").arg(1000 + i));
    delivered(second.get(), secondOwn, QStringLiteral("+49307777"));
    delivered(m_connection.get(), kOwn, kCaller);
    // Another extension alerted, and the user calling out, on the same line:
    // they neither wait nor hide the user's newest caller.
    delivered(m_connection.get(), QStringLiteral("+49301234299"), QStringLiteral("+4930888"));
    delivered(m_connection.get(), QStringLiteral("+4930888"), kOwn);
    // Delivered events are held until the event loop runs; processEvents lets the batch through.
    EXPECT_TRUE(m_scripts.handlers.isEmpty()) << "nothing is shown while the batch is read";
    QCoreApplication::processEvents();
    EXPECT_EQ(m_scripts.handlers,
        (QStringList { QStringLiteral("incoming 1 ") + kCaller, QStringLiteral("incoming 2 +49307777") }));
    // One tone for two shown calls: only the first connection has usesRingTone set.
    EXPECT_EQ(m_ringTone.played.size(), 1);
    // The second line's call is handled last, so its caller is the remembered number.
    EXPECT_EQ(m_controller->lastCallersNumber(), QStringLiteral("+49307777"));

    // Answered in the same batch: the call is shown before it is answered.
    m_scripts.handlers.clear();
    // There is no processEvents here: the established event on the same line lets the held
    // delivered call through first, so incoming and acceptedIncoming both report call 3.
    delivered(m_connection.get(), kOwn, QStringLiteral("+49305550001"));
    m_controller->connectionReceivedEstablishedEvent(event({ { QStringLiteral("answeringDevice"), kOwn },
        { QStringLiteral("callingDevice"), QStringLiteral("+49305550001") }, { QStringLiteral("calledDevice"), kOwn } }));
    EXPECT_EQ(m_scripts.handlers,
        (QStringList { QStringLiteral("incoming 3 +49305550001"), QStringLiteral("acceptedIncoming 3 +49305550001") }));

    // A line that is gone before its call is let through shows nothing.
    m_scripts.handlers.clear();
    delivered(second.get(), secondOwn, QStringLiteral("+49307778"));
    // The second line is destroyed before the event loop runs; its held call must not produce a
    // script or a call ID, so the counter stays at 3.
    second.reset();
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_scripts.handlers.isEmpty());
    EXPECT_EQ(m_controller->currentCallID(), 3);
}

TEST_F(AppControllerCalls, LocalUserIsTheCallerAndLineStateIsPublishedOnlyWhenTheLineMayBeMonitored)
{
    // The colleague's number equals kCaller, so the call matches this local user and not an
    // unknown-caller contact.
    const ContactPtr colleague = Contact::contactWithNameNumber(
        QStringLiteral("Hannah Fischer"), kCaller, QStringLiteral("uid-hannah"), ContactSourceLocalUsers);
    colleague->setUniqueClientID(QStringLiteral("client-hannah"));
    m_localUsers.users << colleague;
    // Broadcasting and caller-ID broadcasting are switched on; the published record then carries
    // the colleague's client ID and name.
    m_defaults.setObject(QStringLiteral("YES"), QStringLiteral("BroadcastEnabled"));
    m_defaults.setObject(QStringLiteral("YES"), QStringLiteral("kBroadcastIncomingCallerID"));

    m_controller->handleStartOfCallOnConnection(m_connection.get(), kOwn, kCaller, kOwn, false);
    EXPECT_EQ(m_controller->lastCallingContact(), colleague);
    ASSERT_TRUE(colleague->foundNumber()) << "the colleague's matching number is the one shown";
    EXPECT_EQ(colleague->foundNumber()->number(), kCaller);
    ASSERT_EQ(m_localUsers.published.size(), 1);
    EXPECT_EQ(m_localUsers.published[0].uniqueClientID(), QStringLiteral("client-hannah"));
    EXPECT_EQ(m_localUsers.published[0].callState(), 1);
    EXPECT_EQ(m_localUsers.published[0].partyName(), QStringLiteral("Hannah Fischer"));

    // With canMonitorLine set to NO, neither a new call nor a cleared event adds a record, so the
    // count stays at the one from before.
    m_connection->setConfigurationValue(QStringLiteral("canMonitorLine"), QStringLiteral("NO"));
    m_controller->handleStartOfCallOnConnection(m_connection.get(), kOwn, kCaller, kOwn, false);
    m_controller->connectionReceivedConnectionClearedEvent(
        event({ { QStringLiteral("monitoredDevice"), kOwn } }));
    EXPECT_EQ(m_localUsers.published.size(), 1);
}

TEST_F(AppControllerCalls, TransfersEitherEndTheCallOrStartOneUnlessPopUpsAreOff)
{
    // Sends a transferred event seen on the own device, with the given transferring device and the
    // devices left in the call afterwards.
    const auto transfer = [&](const QString& transferring, const QStringList& after) {
        m_controller->connectionReceivedTransferredEvent(event({ { QStringLiteral("monitoredDevice"), kOwn },
            { QStringLiteral("transferringDevice"), transferring },
            { QStringLiteral("transferredDevice"), kCaller },
            { QStringLiteral("devicesAfterTransfer"), after } }));
    };
    // The own device transferred the call away, leaving only the caller: the call ends with the
    // cleared script and no new call ID.
    transfer(kOwn, { kCaller });
    EXPECT_EQ(m_scripts.handlers, QStringList { QStringLiteral("cleared") });
    EXPECT_EQ(m_controller->currentCallID(), 0);

    // Another extension transferred the caller to the own device: this starts a call, so the ID
    // becomes 1 and the caller's number is remembered.
    transfer(QStringLiteral("+49301234202"), { kOwn, kCaller });
    EXPECT_EQ(m_controller->currentCallID(), 1);
    EXPECT_EQ(m_controller->lastCallersNumber(), kCaller);

    // With pop-ups for transferred calls disabled, the same transfer starts no call and the ID
    // stays at 1.
    m_defaults.setObject(QStringLiteral("YES"), QStringLiteral("DisableScreenPopupForTransferredCalls"));
    transfer(QStringLiteral("+49301234202"), { kOwn, kCaller });
    EXPECT_EQ(m_controller->currentCallID(), 1);
}

TEST_F(AppControllerCalls, EstablishedAndOriginatedRunTheMatchingScripts)
{
    m_controller->handleStartOfCallOnConnection(m_connection.get(), kOwn, kCaller, kOwn, false);
    m_scripts.handlers.clear();
    const auto established = [&](const QString& answering, const QString& calling, const QString& called) {
        m_controller->connectionReceivedEstablishedEvent(
            event({ { QStringLiteral("answeringDevice"), answering },
                { QStringLiteral("callingDevice"), calling }, { QStringLiteral("calledDevice"), called } }));
    };
    // Only the first two events run a script: the own device answering gives acceptedIncoming for
    // call 1, and the own device as caller gives acceptedOutgoing; a third extension answering
    // runs nothing.
    established(kOwn, kCaller, kOwn);
    established(kCaller, kOwn, kCaller);
    established(QStringLiteral("+49301234202"), kCaller, QStringLiteral("+49301234202"));
    // The originated event from the own device runs the outgoing script and sets lastCalledContact
    // to an unknown placeholder whose name has the number on a second line.
    m_controller->connectionReceivedOriginatedEvent(
        event({ { QStringLiteral("callingDevice"), kOwn }, { QStringLiteral("calledDevice"), kCaller } }));
    EXPECT_EQ(m_scripts.handlers,
        (QStringList { QStringLiteral("acceptedIncoming 1 ") + kCaller,
            QStringLiteral("acceptedOutgoing ") + kCaller, QStringLiteral("outgoing ") + kCaller }));
    ASSERT_NE(m_controller->lastCalledContact(), nullptr);
    EXPECT_EQ(m_controller->lastCalledContact()->name(), QStringLiteral("unknown\n") + kCaller);
}

TEST_F(AppControllerCalls, ErrorResponsesAreShownUnlessTheyBeginWithASuppressedText)
{
    const auto error = [&](const QString& message) {
        m_controller->connectionReceivedError(event({ { QStringLiteral("errorMessage"), message },
            { QStringLiteral("request"), QStringLiteral("MakeCall 201 0301") } }));
    };
    // With no suppression list set, every error opens a panel.
    error(QStringLiteral("error_ind FAILURE MakeCall"));
    EXPECT_EQ(m_panels, QStringList { QStringLiteral("error_ind FAILURE MakeCall|MakeCall 201 0301") });

    // A single text and a list of texts both work as the suppression list.
    m_defaults.setObject(QStringLiteral("error_ind"), QStringLiteral("SuppressedErrorMessages"));
    // With the single text "error_ind" set, this message is suppressed because it begins with that
    // text.
    error(QStringLiteral("error_ind FAILURE MakeCall"));
    m_defaults.setObject(QStringList { QStringLiteral("busy"), QStringLiteral("error_ind") },
        QStringLiteral("SuppressedErrorMessages"));
    error(QStringLiteral("error_ind FAILURE MonitorStart"));
    error(QStringLiteral("server restarting"));
    // Two panels: the one from before any suppression and "server restarting", which begins with
    // none of the listed texts.
    EXPECT_EQ(m_panels.size(), 2);
    EXPECT_TRUE(m_panels.last().startsWith(QLatin1String("server restarting|")));
}

TEST_F(AppControllerCalls, LoginFailureShowsTheAlert)
{
    // An empty userInfo is enough; the alert's texts and its single OK button are fixed.
    m_controller->connectionLoginFailed(event({}));
    ASSERT_EQ(m_alerts.alerts().size(), 1);
    EXPECT_EQ(m_alerts.alerts()[0].messageText, QStringLiteral("Login failed"));
    EXPECT_EQ(m_alerts.alerts()[0].informativeText,
        QStringLiteral("Orvane could not login to your telephony server"));
    EXPECT_EQ(m_alerts.alerts()[0].buttonTitles, QStringList { QStringLiteral("OK") });
}

TEST_F(AppControllerCalls, SimulatedInboundCallRunsTheWholeInboundFlowAndIsRemembered)
{
    // The controller becomes the connection's delegate so that the events the simulation raises
    // reach it as in a live session.
    m_connection->setDelegate(m_controller.get());
    KVCtiSimulationWindowController simulation([this] { return m_connection.get(); }, m_defaults);
    // One simulated inbound call runs incoming and then cleared, and stores the number under
    // LastSimulatedCallerID.
    ASSERT_TRUE(simulation.simulateInboundCall(kCaller));
    EXPECT_EQ(m_scripts.handlers,
        (QStringList { QStringLiteral("incoming 1 ") + kCaller, QStringLiteral("cleared") }));
    EXPECT_EQ(m_defaults.stringForKey(QStringLiteral("LastSimulatedCallerID")), kCaller);

    // Showing the window fills the number field from the stored default.
    simulation.showWindow();
    ASSERT_NE(simulation.numberField(), nullptr);
    EXPECT_EQ(simulation.numberField()->text(), kCaller);

    // Without a connection the simulation fails and the stored number stays as it was.
    KVCtiSimulationWindowController withoutConnection([] { return nullptr; }, m_defaults);
    EXPECT_FALSE(withoutConnection.simulateInboundCall(QStringLiteral("+4930999")));
    EXPECT_EQ(m_defaults.stringForKey(QStringLiteral("LastSimulatedCallerID")), kCaller);
}

} // namespace
