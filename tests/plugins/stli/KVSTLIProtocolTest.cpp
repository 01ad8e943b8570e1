// The STLI protocol driven with lines, without a socket: the message values
// of the pure parser, and the connection applying lines: login and error
// responses, every event with its converted devices, too-short lines, the
// transfer, device-information and signalled-number rules.
#include "stli/KVSTLIConnection.h"
#include "stli/KVSTLIProtocol.h"
#include "StliTestSupport.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace StliTest;

namespace {

// Each test starts with a connection made from lineConfiguration and a recorder on it. handleLine
// feeds protocol lines directly, with no socket.
class StliLines : public ::testing::Test
{
protected:
    void SetUp() override { make(lineConfiguration()); }
    // Replaces the connection and the recorder together, so a test can change the configuration
    // midway and counts start again from zero.
    void make(const QVariantMap& configuration)
    {
        connection = std::make_unique<KVSTLIConnection>(configuration, telbrixPlugin());
        recorder = std::make_unique<NotificationRecorder>(connection.get());
    }
    // Logs in with a neutral first line and forgets what that posted.
    void loggedIn()
    {
        connection->handleLine(QStringLiteral("error_ind SUCCESS STLI"));
        recorder->clear();
    }
    // Expects exactly one notification with the name and returns its user info. With none it
    // returns an empty map, so the caller's comparison fails as well.
    QVariantMap only(QLatin1StringView name)
    {
        const QList<KVNotification> posted = recorder->named(name);
        EXPECT_EQ(posted.size(), 1) << name.data();
        return posted.isEmpty() ? QVariantMap() : posted.first().userInfo;
    }

    std::unique_ptr<KVSTLIConnection> connection;
    std::unique_ptr<NotificationRecorder> recorder;
};

// A user-info value written as a C string or a list.
struct Value
{
    // The implicit constructors let map() accept C strings, QStrings and lists in one brace list.
    Value(const char* text) : value(QString::fromLatin1(text)) {}
    Value(const QString& text) : value(text) {}
    // Stored as a QVariantList rather than a QStringList, the form expected for
    // devicesAfterTransfer.
    Value(const QStringList& list) : value(QVariant(list).toList()) {} // an array of texts
    QVariant value;
};

// A later duplicate key replaces an earlier one, as QVariantMap::insert does.
QVariantMap map(std::initializer_list<std::pair<const char*, Value>> entries)
{
    QVariantMap result;
    for (const auto& [key, value] : entries)
        result.insert(QString::fromLatin1(key), value.value);
    return result;
}

} // namespace

// For Delivered the devices are words 4 to 6 and the cause word is dropped. ConnectionCleared,
// Diverted and Transferred instead start with the monitored device. Established with two
// parameters is too short. An unknown event or a lone event word gives None, and only FAILURE
// lines are errors.
TEST(StliProtocol, LinesBecomeMessagesWithTheDevicesAsWritten)
{
    const struct
    {
        const char* line;
        bool error;
        KVSTLIEvent event;
        const char* devices; // separated by spaces
        bool tooShort;
    } rows[] = {
        {"error_ind FAILURE MakeCall unknownDevice", true, KVSTLIEvent::None, "", false},
        {"error_ind SUCCESS STLI", false, KVSTLIEvent::None, "", false},
        {"Delivered 201 1 100 00301234567 201 newCall", false, KVSTLIEvent::Delivered, "100 00301234567 201", false},
        {"ConnectionCleared 201 1 9201 normalClearing", false, KVSTLIEvent::ConnectionCleared, "201 9201", false},
        {"Diverted 201 3 201 230 redirected", false, KVSTLIEvent::Diverted, "201 201 230", false},
        {"Transferred 201 5 202 0301 {201,0301} transfer", false, KVSTLIEvent::Transferred, "201 202 0301", false},
        {"Established 201 1 201", false, KVSTLIEvent::Established, "", true},
        {"DeviceInformation 201 1 (7:connect)", false, KVSTLIEvent::DeviceInformation, "", false},
        {"Conferenced 201 1 2 3 4 5", false, KVSTLIEvent::None, "", false},
        {"Delivered", false, KVSTLIEvent::None, "", false},
        {"", false, KVSTLIEvent::None, "", false},
    };
    for (const auto& row : rows) {
        const KVSTLIMessage message = KVSTLIProtocol::parseLine(QString::fromLatin1(row.line));
        EXPECT_EQ(message.isError, row.error) << row.line;
        EXPECT_EQ(message.event, row.event) << row.line;
        EXPECT_EQ(message.devices, QString::fromLatin1(row.devices).split(u' ', Qt::SkipEmptyParts)) << row.line;
        EXPECT_EQ(message.isTooShort(), row.tooShort) << row.line;
    }
    // The brace group gives the devices after the transfer as written, before any conversion.
    EXPECT_EQ(KVSTLIProtocol::parseLine(QStringLiteral("Transferred 201 5 202 0301 {201,0301} transfer"))
                  .devicesAfterTransfer,
              QStringList({QStringLiteral("201"), QStringLiteral("0301")}));
}

// A success as the first line logs in once, and later lines post no second success. A FAILURE as
// the first line posts login-failed, then an error carrying the line and the last request sent.
TEST_F(StliLines, FirstLineDecidesTheLogin)
{
    connection->handleLine(QStringLiteral("error_ind SUCCESS STLI"));
    EXPECT_TRUE(connection->loggedIn());
    EXPECT_EQ(recorder->count(KVLoginSuccessfulNotification), 1);
    EXPECT_EQ(recorder->count(KVErrorReceivedNotification), 0);
    connection->handleLine(QStringLiteral("Welcome"));
    EXPECT_EQ(recorder->count(KVLoginSuccessfulNotification), 1);

    // A failed session: failed login, then the error with the last request.
    make(lineConfiguration());
    connection->setLastSentString(QStringLiteral("MonitorStart 201\n"));
    connection->handleLine(QStringLiteral("error_ind FAILURE STLI"));
    EXPECT_FALSE(connection->loggedIn());
    EXPECT_EQ(recorder->count(KVLoginFailedNotification), 1);
    EXPECT_EQ(only(KVErrorReceivedNotification),
              map({{"errorMessage", QStringLiteral("error_ind FAILURE STLI")},
                   {"request", QStringLiteral("MonitorStart 201\n")}}));
    // Order matters: the login failure is posted before the error.
    ASSERT_EQ(recorder->all().first().name, KVLoginFailedNotification);

    // An error once logged in is only an error.
    loggedIn();
    // After the helper, a FAILURE posts only an error, not another login failure.
    connection->handleLine(QStringLiteral("error_ind FAILURE MakeCall unknownDevice"));
    EXPECT_EQ(recorder->count(KVLoginFailedNotification), 0);
    EXPECT_EQ(recorder->count(KVErrorReceivedNotification), 1);
}

// Only a line whose first word is a lowercase error_ind counts. Such a line is an error unless
// SUCCESS, in capitals, follows it, so lowercase success is still an error.
TEST(StliResponseRule, ErrorIndWithoutSuccessIsAnError)
{
    const struct
    {
        const char* line;
        bool error;
    } rows[] = {
        {"error_ind SUCCESS STLI", false}, {"error_ind FAILURE STLI", true}, {"error_ind", true},
        {"error_ind success", true},       {"Error_ind FAILURE", false},     {"Delivered error_ind", false},
        {"", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(KVSTLIProtocol::lineIndicatesError(QString::fromLatin1(row.line)), row.error) << row.line;
}

// With the configuration's 49, 30 and 1234, extension 201 becomes +49301234201 and "00891234567"
// becomes +49891234567. Each event maps its words to named devices, and every device after a
// transfer is converted too.
TEST_F(StliLines, EventsReportTheirDevicesInInternationalFormat)
{
    loggedIn();
    const struct
    {
        const char* line;
        QLatin1StringView notification;
        QVariantMap userInfo;
    } rows[] = {
        {"Delivered 201 1 100 200 300 newCall", KVDeliveredEventNotification,
         map({{"alertingDevice", "+49301234100"}, {"callingDevice", "+49301234200"}, {"calledDevice", "+49301234300"}})},
        {"Established 201 1 201 00301234567 201 newCall", KVEstablishedEventNotification,
         map({{"answeringDevice", "+49301234201"}, {"callingDevice", "+49301234567"},
              {"calledDevice", "+49301234201"}})},
        {"Originated 201 2 201 00891234567 newCall", KVOriginatedEventNotification,
         map({{"callingDevice", "+49301234201"}, {"calledDevice", "+49891234567"}})},
        {"Initiated 201 2", KVInitiatedEventNotification, map({{"monitoredDevice", "+49301234201"}})},
        {"Diverted 201 3 201 230 redirected", KVDivertedEventNotification,
         map({{"monitoredDevice", "+49301234201"}, {"divertingDevice", "+49301234201"},
              {"newDestination", "+49301234230"}})},
        {"Queued 201 4 600 00301234567 600 1 600 newCall", KVQueuedEventNotification,
         map({{"queueDevice", "+49301234600"}, {"callingDevice", "+49301234567"}, {"calledDevice", "+49301234600"}})},
        {"ConnectionCleared 201 1 201 normalClearing", KVConnectionClearedEventNotification,
         map({{"monitoredDevice", "+49301234201"}})},
        {"Transferred 201 5 202 00301234567 {201,00301234567} transfer", KVTransferredEventNotification,
         map({{"monitoredDevice", "+49301234201"}, {"transferringDevice", "+49301234202"},
              {"transferredDevice", "+49301234567"},
              {"devicesAfterTransfer", QStringList{QStringLiteral("+49301234201"), QStringLiteral("+49301234567")}}})},
    };
    // Cleared for each row, so only() sees that row's notification alone.
    for (const auto& row : rows) {
        recorder->clear();
        connection->handleLine(QString::fromLatin1(row.line));
        EXPECT_EQ(only(row.notification), row.userInfo) << row.line;
    }
}

// The parameter count is the number of words after the event name; "Initiated 201" has one, below
// the two needed. The log names the connection and quotes the whole line. Only call-state changes
// may still be posted.
TEST_F(StliLines, TooShortEventsAreLoggedAndReportNothing)
{
    loggedIn();
    const struct
    {
        const char* line;
        const char* log;
    } rows[] = {
        {"Delivered 201 1 100 200 300", "(Office) received Delivered event with less than 6 parameters: "},
        {"Established 201 1 201 200 300", "(Office) received Established event with less than 6 parameters: "},
        {"Originated 201 1 201 200", "(Office) received Originated event with less than 5 parameters: "},
        {"Initiated 201", "(Office) received Initiated event with less than 2 parameters: "},
        {"Diverted 201 1 201", "(Office) received Diverted event with less than 4 parameters: "},
        {"Queued 201 1 600 200 600 1 600", "(Office) received Queued event with less than 8 parameters: "},
        {"ConnectionCleared 201 1 201", "(Office) received ConnectionCleared event with less than 4 parameters: "},
        {"Transferred 201 1 202 200", "(Office) received Transferred event with less than 5 parameters: "},
    };
    for (const auto& row : rows) {
        recorder->clear();
        LogCapture log;
        connection->handleLine(QString::fromLatin1(row.line));
        EXPECT_TRUE(log.contains(QString::fromLatin1(row.log) + QString::fromLatin1(row.line))) << row.line;
        for (const KVNotification& n : recorder->all())
            EXPECT_EQ(n.name, KVConnectionCallStateChangedNotification) << row.line;
    }
    // Unknown events and one-word lines are ignored without a word.
    recorder->clear();
    LogCapture log;
    // Neither the unknown Conferenced nor a bare Delivered may post anything or log a too-short
    // message.
    connection->handleLine(QStringLiteral("Conferenced 201 1 2 3 4 5"));
    connection->handleLine(QStringLiteral("Delivered"));
    EXPECT_TRUE(recorder->all().isEmpty());
    EXPECT_FALSE(log.contains(QStringLiteral("received")));
}

// Two parameters are too few for the event, yet the call state still becomes Connected while no
// event is posted.
TEST_F(StliLines, EstablishedAlwaysSetsTheCallStateToConnected)
{
    loggedIn();
    connection->handleLine(QStringLiteral("Established 201 1"));
    EXPECT_EQ(connection->callState(), KVCallStateConnected);
    EXPECT_EQ(recorder->count(KVEstablishedEventNotification), 0);
}

// A count of 0 gives state 0 whatever follows. Otherwise the first connection's state after the
// colon decides: "initiate" gives 2, "connect", "hold" and "queued" give 4, "fail" gives 5, and
// anything else gives 0 with a log. No colon gives 0, and no fourth word gives no value.
TEST(StliDeviceInformation, FirstConnectionDecidesTheCallState)
{
    const struct
    {
        const char* line;
        std::optional<qint32> state;
    } rows[] = {
        {"DeviceInformation 201 1 (c1:alerting,c2:connect)", 1},
        {"DeviceInformation 201 0 (c1:alerting,c2:connect)", 0},
        {"DeviceInformation 201 2 (7:initiate)", 2},
        {"DeviceInformation 201 1 (7:connect)", 4},
        {"DeviceInformation 201 1 (7:hold)", 4},
        {"DeviceInformation 201 1 (7:queued)", 4},
        {"DeviceInformation 201 1 (7:fail)", 5},
        {"DeviceInformation 201 1 (7:ringing)", 0},
        {"DeviceInformation 201 1 7:alerting", 1},  // no parentheses: still read
        {"DeviceInformation 201 1 (7alerting)", 0}, // no colon: no state
        {"DeviceInformation 201 1", std::nullopt},
    };
    for (const auto& row : rows)
        EXPECT_EQ(KVSTLIProtocol::callStateForDeviceInformation(QString::fromLatin1(row.line)), row.state)
            << row.line;

    LogCapture log;
    KVSTLIProtocol::callStateForDeviceInformation(QStringLiteral("DeviceInformation 201 1 (7:ringing)"));
    EXPECT_TRUE(log.contains(QStringLiteral("unexpected device connection state \"ringing\"")));
}

// A repeated alerting state posts no second change, and a count of 0 sets None.
TEST_F(StliLines, DeviceInformationSetsOnlyChangedCallStates)
{
    loggedIn();
    connection->handleLine(QStringLiteral("DeviceInformation 201 1 (c1:alerting,c2:connect)"));
    EXPECT_EQ(connection->callState(), KVCallStateAlerting);
    EXPECT_EQ(recorder->count(KVConnectionCallStateChangedNotification), 1);
    connection->handleLine(QStringLiteral("DeviceInformation 201 1 (c1:alerting)"));
    EXPECT_EQ(recorder->count(KVConnectionCallStateChangedNotification), 1);
    connection->handleLine(QStringLiteral("DeviceInformation 201 0 (c1:alerting)"));
    EXPECT_EQ(connection->callState(), KVCallStateNone);
}

// The text from '{' to '}' is joined across words with spaces removed, then split at commas, so
// "{100,2 00}" gives 100 and 200. A missing '}' still reads, while "{}" and text without braces
// give nothing.
TEST(StliTransferRule, DevicesAfterTransferAreJoinedAcrossWords)
{
    const struct
    {
        const char* line;
        const char* devices; // separated by spaces
    } rows[] = {
        {"Transferred 201 1 202 200 {100,2 00} transfer", "100 200"},
        {"Transferred 201 1 202 200 {100,200} transfer", "100 200"},
        {"Transferred 201 1 202 200 {100, 200,300}", "100 200 300"},
        {"Transferred 201 1 202 200 {100", "100"},
        {"Transferred 201 1 202 200 {} transfer", ""},
        {"Transferred 201 1 202 200 100,200 transfer", ""},
        {"Transferred 201 1 202 200", ""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(KVSTLIProtocol::devicesAfterTransfer(QString::fromLatin1(row.line).split(u' ')),
                  QString::fromLatin1(row.devices).split(u' ', Qt::SkipEmptyParts))
            << row.line;
}

// This ConnectionCleared names 00301234567, not the own device, so no event is posted but the
// pending clear still ends; even the too-short line below ends it.
TEST_F(StliLines, ClearedEventForAnotherDeviceOnlyEndsAPendingClear)
{
    loggedIn();
    connection->handleLine(QStringLiteral("DeviceInformation 201 1 (1:connect)"));
    connection->setClearConnectionPending(true);
    connection->handleLine(QStringLiteral("ConnectionCleared 201 1 00301234567 normalClearing"));
    EXPECT_FALSE(connection->clearConnectionPending());
    EXPECT_EQ(recorder->count(KVConnectionClearedEventNotification), 0);

    connection->setClearConnectionPending(true);
    connection->handleLine(QStringLiteral("ConnectionCleared 201"));
    EXPECT_FALSE(connection->clearConnectionPending());
}

// With signalled code 9201, the number 9201 means the own extension, +49301234201. A quoted empty
// number or an empty one stays empty.
TEST_F(StliLines, SignalledOwnDeviceAndEmptyValues)
{
    QVariantMap configuration = lineConfiguration();
    configuration.insert(QStringLiteral("signalledDeviceCode"), QStringLiteral("9201"));
    make(configuration);
    EXPECT_EQ(connection->internationalNumberForSTLINumber(QStringLiteral("9201")), QStringLiteral("+49301234201"));
    EXPECT_EQ(connection->internationalNumberForSTLINumber(QStringLiteral("\"\"")), QStringLiteral(""));
    EXPECT_EQ(connection->internationalNumberForSTLINumber(QString()), QStringLiteral(""));
    // The own device as signalled decides which ConnectionCleared is ours.
    loggedIn();
    // Only a cleared line whose device is the signalled own code 9201 counts, so 201 here is not
    // this line.
    connection->handleLine(QStringLiteral("ConnectionCleared 9201 1 201 normalClearing"));
    EXPECT_EQ(recorder->count(KVConnectionClearedEventNotification), 0);
    connection->handleLine(QStringLiteral("ConnectionCleared 9201 1 9201 normalClearing"));
    EXPECT_EQ(only(KVConnectionClearedEventNotification), map({{"monitoredDevice", "+49301234201"}}));
}

// By default requests use extension 201. With the international-format flag and device code 56
// both names become +4930123456, and explicit codes for requests and for signalling override that.
TEST_F(StliLines, OwnDeviceNames)
{
    EXPECT_EQ(connection->localExtensionNumberForRequests(), QStringLiteral("201"));
    QVariantMap configuration = lineConfiguration();
    configuration.insert(QStringLiteral("useInternationalFormatForExtensionNumber"), QStringLiteral("YES"));
    configuration.insert(QStringLiteral("deviceCode"), QStringLiteral("56"));
    make(configuration);
    EXPECT_EQ(connection->localExtensionNumberForRequests(), QStringLiteral("+4930123456"));
    EXPECT_EQ(connection->localExtensionNumberAsSignalled(), QStringLiteral("+4930123456"));
    configuration.insert(QStringLiteral("localExtensionCodeForRequests"), QStringLiteral("7777"));
    configuration.insert(QStringLiteral("signalledDeviceCode"), QStringLiteral("8888"));
    make(configuration);
    EXPECT_EQ(connection->localExtensionNumberForRequests(), QStringLiteral("7777"));
    EXPECT_EQ(connection->localExtensionNumberAsSignalled(), QStringLiteral("8888"));
}

// lineConfiguration is complete and both standard formats default to "12". A configuration with
// only an area code lacks five settings, listed in this order, and cannot connect, while a given
// request format is kept.
TEST_F(StliLines, MissingSettingsAndStandardFormats)
{
    EXPECT_EQ(connection->missingMandatoryConnectionSettings(), QStringList());
    EXPECT_EQ(connection->configurationValue(QStringLiteral("standardNumberSignallingFormat")), QVariant(QStringLiteral("12")));
    EXPECT_EQ(connection->configurationValue(QStringLiteral("standardNumberRequestFormat")), QVariant(QStringLiteral("12")));

    QVariantMap configuration;
    configuration.insert(QStringLiteral("areaCode"), QStringLiteral("30"));
    configuration.insert(QStringLiteral("standardNumberRequestFormat"), QStringLiteral("11"));
    make(configuration);
    EXPECT_EQ(connection->missingMandatoryConnectionSettings(),
              QStringList({QStringLiteral("server"), QStringLiteral("port"), QStringLiteral("country code"),
                           QStringLiteral("trunk number"), QStringLiteral("extension")}));
    EXPECT_EQ(connection->configurationValue(QStringLiteral("standardNumberRequestFormat")), QVariant(QStringLiteral("11")));
    EXPECT_FALSE(connection->canConnect());
}

// No login happens here, and a call to an empty or non-numeric number, like a deflection to an
// empty one, answers false.
TEST_F(StliLines, RequestsThatCannotBeSentAnswerNo)
{
    EXPECT_FALSE(connection->makeCallTo(QString()));
    EXPECT_FALSE(connection->makeCallTo(QStringLiteral("abc")));
    EXPECT_FALSE(connection->deflectCall(QString()));
}
