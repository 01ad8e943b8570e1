// The status text of all connections.
#include "ConnectionsTestSupport.h"

#include "KVTelephony/KVTelephonyConnection.h"

#include "KVFoundation/KVLocalization.h"

using namespace ConnectionsTest;

namespace {

// Collects what the manager reports through its status handler: the last connected flag, the last
// text and how many times the handler has run. The manager and addLine come from FakeLineFixture.
class StatusText : public FakeLineFixture
{
protected:
    void SetUp() override
    {
        FakeLineFixture::SetUp();
        // The handler is installed after the base setup, so every later status update in a test
        // lands in the three fields below.
        m_manager->setStatusHandler([this](bool connected, const QString& text) {
            m_connected = connected;
            m_text = text;
            ++m_updates;
        });
    }
    // Builds the full state name the connection expects from its short form, e.g. "Ready" becomes
    // "KVTelephonyConnectionStateReady", the same full name the other connection tests pass
    // directly.
    static void setState(KVTelephonyConnection* connection, const char* state)
    {
        connection->setConnectionStateToStateWithName(
            QStringLiteral("KVTelephonyConnectionState") + QString::fromLatin1(state));
    }

    bool m_connected = false;
    QString m_text;
    // Tests read this before and after a step, so they can tell whether that step produced an
    // update.
    int m_updates = 0;
};

} // namespace

TEST_F(StatusText, withoutConnectionsSaysSo)
{
    // With no lines there is nothing to change state, so the update has to be asked for. The text
    // tells the user how to add a line, and the flag stays false.
    m_manager->updateConnectionsState();
    EXPECT_EQ(m_text, QStringLiteral("No telephone connections have been configured. Choose \"Set up a telephone "
                                     "connection…\" in the menu to add one."));
    EXPECT_FALSE(m_connected);
}

TEST_F(StatusText, oneConnectedAndOneInactiveLine)
{
    KVTelephonyConnection* office = addLine(QStringLiteral("Office"));
    addLine(QStringLiteral("Home"), { { QStringLiteral("isActive"), QStringLiteral("NO") } });
    // Taken after both addLine calls, so the check below shows that the state change on its own
    // triggered an update.
    const int before = m_updates;
    setState(office, "Ready");
    EXPECT_GT(m_updates, before) << "a state change of a line updates the text";
    // Connected lines come first and inactive lines last, with a blank line between groups. One
    // connected line is enough for the flag to be true.
    EXPECT_EQ(m_text, QStringLiteral("Office: is connected.\n\nHome: has been deactivated in the settings."));
    EXPECT_TRUE(m_connected);
}

TEST_F(StatusText, groupsConnectedConnectingOthersInactiveInThatOrder)
{
    addLine(QStringLiteral("Off"), { { QStringLiteral("isActive"), QStringLiteral("NO") } });
    addLine(QStringLiteral("Two"),
        { { QStringLiteral("missing"),
            QStringList {
                QStringLiteral("server"), QStringLiteral("Port"), QStringLiteral("extension") } } });
    addLine(
        QStringLiteral("One"), { { QStringLiteral("missing"), QStringList { QStringLiteral("server") } } });
    KVTelephonyConnection* dialling = addLine(QStringLiteral("Dialling"));
    KVTelephonyConnection* pbx = addLine(
        QStringLiteral("PBX"), { { QStringLiteral("statusInformation"), QStringLiteral("ACD on") } });
    KVTelephonyConnection* desk = addLine(QStringLiteral("Desk"));
    addLine(QStringLiteral("Idle"));
    setState(dialling, "Connecting");
    setState(pbx, "Ready");
    setState(desk, "Ready");
    // Groups are separated by "\n\n" and lines inside a group by "\n". Within a group lines keep
    // the order in which they were added, so PBX comes before Desk. Status information follows
    // after three spaces in parentheses. Missing settings are sorted without regard to case
    // ("server, Port, extension" becomes "extension, Port, server"), and a single one uses the
    // singular "setting".
    EXPECT_EQ(m_text,
        QStringLiteral("PBX: is connected.   (ACD on)\nDesk: is connected.\n\n"
                       "Dialling: is connecting.\n\n"
                       "Two: cannot connect. Missing mandatory connection settings: extension, Port, server\n"
                       "One: cannot connect. Missing mandatory connection setting: server\n"
                       "Idle: is not connected.\n\n"
                       "Off: has been deactivated in the settings."));
    QStringList incomplete;
    // Only Two and One were given missing settings, and they come back in the order they were
    // added.
    for (KVTelephonyConnection* connection : m_manager->activeConnectionsWithMissingMandatorySettings())
        incomplete << connection->name();
    EXPECT_EQ(incomplete, QStringList({ QStringLiteral("Two"), QStringLiteral("One") }));
}

TEST_F(StatusText, comesFromTheApplicationsLocalisationTable)
{
    // German is switched on only around addLine, so the text made while the line is added is
    // German. Resetting afterwards puts English back for later tests. m_text keeps the German text
    // because no update happens after that.
    qputenv("ORVANE_LANGUAGE", "de");
    KVLocalization::reset();
    addLine(QStringLiteral("Büro"));
    qputenv("ORVANE_LANGUAGE", "en");
    KVLocalization::reset();
    EXPECT_EQ(m_text, QStringLiteral("Büro: ist nicht verbunden."));
}

TEST_F(StatusText, namesSettingsThatCanNeverWork)
{
    KVTelephonyConnection* office = addLine(QStringLiteral("Office"));
    // With the state Failed, this problem text is added after "cannot connect with its settings."
    office->setConfigurationProblem(QStringLiteral("The port '70000' is not a TCP port (1 to 65535)."));
    setState(office, "Failed");
    EXPECT_EQ(m_text,
        QStringLiteral("Office: cannot connect with its settings. The port '70000' is not a TCP port (1 to 65535)."));
    // Once the settings work, the problem is gone from the text.
    office->setRequiresConfigurationChange(false);
    // Once no configuration change is required and the line is Idle, the text falls back to the
    // plain "is not connected".
    setState(office, "Idle");
    EXPECT_EQ(m_text, QStringLiteral("Office: is not connected."));
}
