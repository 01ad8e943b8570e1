// Creating, numbering, naming, removing and reconciling connections.
#include "ConnectionsTestSupport.h"

#include "support/TestEnvironment.h"

#include "KVTelephony/KVTelephonyConnection.h"

#include "KVFoundation/NotificationCenter.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSignalSpy>

using namespace ConnectionsTest;

namespace {

class ConnectionCreation : public FakeLineFixture
{
};

// Reads one configuration value of a line as a string.
QString value(KVTelephonyConnection* connection, const char* key)
{
    return connection->configurationValue(QString::fromLatin1(key)).toString();
}

} // namespace

TEST_F(ConnectionCreation, fillsMissingLongDistanceAndInternationalPrefixesFromTheOutsideLinePrefix)
{
    struct Case
    {
        const char* local;
        const char* longDistance;
        const char* international;
        const char* expectedLongDistance;
        const char* expectedInternational;
    };
    // A null pointer leaves the key out of the configuration. An empty string puts the key in with
    // no value, and it is filled from the local prefix just like a missing key: in the third row
    // "" becomes "9", while "900" is kept.
    const Case cases[] = {
        { "0", nullptr, nullptr, "0", "0" },
        { "0", "0", "00", "0", "00" },
        { "9", "", "900", "9", "900" },
        { "", nullptr, nullptr, "", "" },
    };
    int row = 0;
    for (const Case& c : cases) {
        QVariantMap configuration { { QStringLiteral("localCallPrefix"), QString::fromLatin1(c.local) } };
        if (c.longDistance)
            configuration.insert(
                QStringLiteral("longDistanceCallPrefix"), QString::fromLatin1(c.longDistance));
        if (c.international)
            configuration.insert(
                QStringLiteral("internationalCallPrefix"), QString::fromLatin1(c.international));
        KVTelephonyConnection* line = addLine(QStringLiteral("Line %1").arg(row++), configuration);
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(value(line, "longDistanceCallPrefix"), QString::fromLatin1(c.expectedLongDistance))
            << c.local;
        EXPECT_EQ(value(line, "internationalCallPrefix"), QString::fromLatin1(c.expectedInternational))
            << c.local;
        // The flag is "1" in every row, including the row with an empty local prefix.
        EXPECT_EQ(value(line, "longDistanceAndInternationalDialPrefixesIncludeLocalDialPrefix"),
            QStringLiteral("1"));
        EXPECT_EQ(line->manager(), m_manager.get());
    }
}

TEST_F(ConnectionCreation, makesNamesUniqueWithOneSpaceAndTakesThePluginNameWhenMissing)
{
    QStringList names;
    for (int i = 0; i < 3; ++i)
        names << addLine(QStringLiteral("Office"))->name();
    EXPECT_EQ(names,
        QStringList({ QStringLiteral("Office"), QStringLiteral("Office 1"), QStringLiteral("Office 2") }));

    // A description without a name takes the plugin's name, "Fake Line".
    KVTelephonyConnection* unnamed = m_manager->addConnectionForDescription(
        description(kFakeLineID, { { QStringLiteral("connectionID"), QStringLiteral("U1") } }));
    ASSERT_NE(unnamed, nullptr);
    EXPECT_EQ(unnamed->name(), QStringLiteral("Fake Line"));
    // "Office 2" is the third line, at index 2. No "Office 3" was made, so the lookup returns
    // kNotFound.
    EXPECT_EQ(m_manager->connectionList().indexOfConnectionWithName(QStringLiteral("Office 2")), 2);
    EXPECT_EQ(m_manager->connectionList().indexOfConnectionWithName(QStringLiteral("Office 3")),
        ConnectionList::kNotFound);

    // A name freed by a removal is handed out again.
    m_manager->removeConnection(m_manager->connectionList().connections().at(1));
    EXPECT_EQ(addLine(QStringLiteral("Office"))->name(), QStringLiteral("Office 1"));
}

TEST_F(ConnectionCreation, numbersConnectionsWithFourDigitsAndWrapsAfter9999)
{
    QStringList numbers;
    for (int i = 0; i < 5; ++i)
        numbers << addLine(QStringLiteral("L%1").arg(i))->connectionNumber();
    EXPECT_EQ(numbers.last(), QStringLiteral("0004"));
    EXPECT_EQ(numbers.first(), QStringLiteral("0000"));

    // Keep the list short while counting up: each line is removed again.
    for (int i = 5; i < 9999; ++i) {
        m_manager->removeConnection(addLine(QStringLiteral("N")));
        // Every 500 rounds, deferred deletions are run so that removed connections do not pile up
        // during the loop.
        if (i % 500 == 0)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_EQ(addLine(QStringLiteral("Last"))->connectionNumber(), QStringLiteral("9999"));
    EXPECT_EQ(addLine(QStringLiteral("Wrapped"))->connectionNumber(), QStringLiteral("0000"));
}

TEST_F(ConnectionCreation, unknownPluginIdentifierCreatesNothing)
{
    // An identifier no registered plugin has returns nullptr and adds nothing to the list.
    EXPECT_EQ(m_manager->addConnectionForDescription(description(
                  QStringLiteral("org.example.none"), { { QStringLiteral("name"), QStringLiteral("X") } })),
        nullptr);
    EXPECT_EQ(m_manager->connectionList().count(), 0);
}

TEST_F(ConnectionCreation, newConnectionGetsPluginDefaultsNameAndAnUpperCaseUUIDAndIsStored)
{
    KVTelephonyConnection* line = m_manager->addConnectionWithIdentifier(kFakeLineID);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->name(), QStringLiteral("Fake Line"));
    // An upper-case UUID with hyphens and no braces.
    static const QRegularExpression uuid(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    EXPECT_TRUE(uuid.match(line->connectionID()).hasMatch()) << line->connectionID().toStdString();
    // Creating the line also stores exactly one description, with the plugin identifier and the
    // line's connectionID.
    ASSERT_EQ(m_store.descriptions.size(), 1);
    const QVariantMap stored = m_store.descriptions.first().toMap();
    EXPECT_EQ(stored.value(QStringLiteral("pluginIdentifier")).toString(), kFakeLineID);
    EXPECT_EQ(stored.value(QStringLiteral("configuration"))
                  .toMap()
                  .value(QStringLiteral("connectionID"))
                  .toString(),
        line->connectionID());
}

TEST_F(ConnectionCreation, removingForgetsTheDescriptionAndPostsTheID)
{
    KVTelephonyConnection* line = addLine(QStringLiteral("Office"));
    const QString id = line->connectionID();
    QStringList posted;
    QObject context;
    // With a null object, notifications of this name from any sender are counted.
    NotificationCenter::defaultCenter().addObserver(
        &context, QString(kKVDidRemoveConnectionNotification), nullptr, [&](const KVNotification& n) {
            posted << n.userInfo.value(QStringLiteral("connectionID")).toString();
        });
    // Lets the test see later whether the connection has been deleted.
    QPointer<KVTelephonyConnection> guard(line);
    m_manager->removeConnection(line);
    EXPECT_EQ(posted, QStringList { id });
    EXPECT_EQ(m_store.removedIDs, QStringList { id });
    EXPECT_EQ(m_manager->connectionList().count(), 0);
    EXPECT_FALSE(m_manager->connectionList().connectionNames().contains(QStringLiteral("Office")));
    // Removal deletes the connection through a deferred delete, so the object is gone only after
    // these events have been processed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());
}

TEST_F(ConnectionCreation, startUpCreatesStoredConnectionsAndSavesTheirConfigurations)
{
    // The two "Office" descriptions also share the connectionID "Office".
    for (const char* name : { "Office", "Office", "Home" })
        m_store.descriptions << description(kFakeLineID,
            { { QStringLiteral("name"), QString::fromLatin1(name) },
                { QStringLiteral("isActive"), QStringLiteral("YES") },
                { QStringLiteral("connectionID"), QString::fromLatin1(name) } });
    m_store.descriptions << description(
        QStringLiteral("org.example.gone"), { { QStringLiteral("name"), QStringLiteral("Gone") } });
    // The description for an unknown plugin creates no line, so only three configurations are
    // saved, with the duplicate renamed to "Office 1".
    m_manager->initiateConfiguredConnections();
    QStringList saved;
    for (const QVariant& configuration : m_store.savedConfigurations)
        saved << configuration.toMap().value(QStringLiteral("name")).toString();
    EXPECT_EQ(
        saved, QStringList({ QStringLiteral("Office"), QStringLiteral("Office 1"), QStringLiteral("Home") }));
}

TEST_F(ConnectionCreation, adaptingDisconnectsDeactivatedLinesAndKeepsNamesUnique)
{
    KVTelephonyConnection* office = addLine(QStringLiteral("Office"));
    KVTelephonyConnection* home = addLine(QStringLiteral("Home"));
    // Both lines are set to Ready first, so the test can see which of them gets disconnected.
    office->setConnectionStateToStateWithName(QStringLiteral("KVTelephonyConnectionStateReady"));
    home->setConnectionStateToStateWithName(QStringLiteral("KVTelephonyConnectionStateReady"));

    // The changes go into the display configuration only. adaptToChangedConfigurations is what
    // applies them to the lines.
    QVariantMap officeDisplay = office->configuration();
    officeDisplay.insert(QStringLiteral("isActive"), QStringLiteral("NO"));
    office->setDisplayConfiguration(officeDisplay);
    QVariantMap homeDisplay = home->configuration();
    homeDisplay.insert(QStringLiteral("name"), QStringLiteral("Office"));
    home->setDisplayConfiguration(homeDisplay);

    m_manager->adaptToChangedConfigurations();
    EXPECT_FALSE(office->isConnected());
    EXPECT_FALSE(office->isActive());
    EXPECT_TRUE(home->isConnected()) << "unchanged link settings need no reconnect";
    EXPECT_EQ(home->name(), QStringLiteral("Office 1"));
    ASSERT_EQ(m_store.savedConfigurations.size(), 2);
    EXPECT_EQ(m_store.savedConfigurations.at(1).toMap().value(QStringLiteral("name")).toString(),
        QStringLiteral("Office 1"));
    // The renamed line keeps its place in the list, at index 1.
    EXPECT_EQ(m_manager->connectionList().indexOfConnectionWithName(QStringLiteral("Office 1")), 1);
}

TEST_F(ConnectionCreation, adaptingLeavesLinesWhoseSettingsWereNeverShownAlone)
{
    KVTelephonyConnection* office = addLine(QStringLiteral("Office"));
    office->setConnectionStateToStateWithName(QStringLiteral("KVTelephonyConnectionStateReady"));
    // No display configuration was ever set, so adapting changes nothing and the line stays
    // connected.
    m_manager->adaptToChangedConfigurations();
    EXPECT_TRUE(office->isConnected());
    EXPECT_TRUE(office->isActive());
}
