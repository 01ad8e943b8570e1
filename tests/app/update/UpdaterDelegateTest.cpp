// The answers for a software-update service: the connection types sent with
// the system profile and the ordering of feed versions.

#include "connections/KVConnectionManager.h"
#include "update/UpdaterDelegate.h"

#include "support/StderrCapture.h"
#include "support/TestEnvironment.h"

#include "KVTelephony/KVOrvanePlugin.h"
#include "KVTelephony/KVTelephonyConnection.h"

#include "KVFoundation/KVLog.h"
#include "KVFoundation/UserDefaults.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A plug-in over an empty bundle whose pluginName is fixed at construction, which is all the
// delegate reads to name connection types.
class NamedPlugin : public KVOrvanePlugin
{
public:
    explicit NamedPlugin(const QString& name) : KVOrvanePlugin(KVBundle()), m_name(name) { }
    QString pluginName() const override { return m_name; }

private:
    QString m_name;
};

// A desk-phone plug-in of another maker, found by its class name at run time.
class KVIPPhonePlugin : public NamedPlugin
{
    Q_OBJECT
public:
    using NamedPlugin::NamedPlugin;
};

// Q_INVOKABLE makes the description callable through Qt's meta-object system. The expected "IP
// Phone (D765)" shows it is appended in parentheses after the plug-in name.
class IPPhoneConnection : public KVTelephonyConnection
{
    Q_OBJECT
public:
    using KVTelephonyConnection::KVTelephonyConnection;
    Q_INVOKABLE QString descriptionOfIPPhoneType() const { return QStringLiteral("D765"); }
};

// The name also serves as connectionID, and isActive is given as the text "YES" or "NO".
QVariantMap line(const char* name, bool active)
{
    return { { QStringLiteral("name"), QString::fromLatin1(name) },
        { QStringLiteral("connectionID"), QString::fromLatin1(name) },
        { QStringLiteral("isActive"), active ? QStringLiteral("YES") : QStringLiteral("NO") } };
}

// Declaration order matters: the defaults need the folder and the manager needs the defaults.
// m_connections, declared last, is destroyed first, before the plug-ins its connections point to.
class UpdaterDelegateTest : public ::testing::Test
{
protected:
    // The fixture owns the connection through m_connections and also hands it to the manager's
    // list.
    KVTelephonyConnection* add(KVTelephonyConnection* connection)
    {
        m_connections.emplace_back(connection);
        m_manager.connectionList().addConnection(connection);
        return connection;
    }

    QTemporaryDir m_folder;
    UserDefaults m_defaults { m_folder.filePath(QStringLiteral("defaults.plist")) };
    KVConnectionManager m_manager { &m_defaults };
    NamedPlugin m_a { QStringLiteral("A") };
    NamedPlugin m_b { QStringLiteral("B") };
    KVIPPhonePlugin m_phone { QStringLiteral("IP Phone") };
    std::vector<std::unique_ptr<KVTelephonyConnection>> m_connections;
};

} // namespace

// With no connections, and with only the inactive "off" line, the text says so. The two active
// lines then give "A, B" in the order they were added, and that text is both value and
// displayValue under the key ConnectionTypes.
TEST_F(UpdaterDelegateTest, theProfileNamesThePlugInsOfTheActiveConnections)
{
    EXPECT_EQ(UpdaterDelegate::connectionTypes(m_manager.connectionList()), QStringLiteral("No connections"));
    add(new KVTelephonyConnection(line("off", false), &m_a));
    EXPECT_EQ(UpdaterDelegate::connectionTypes(m_manager.connectionList()), QStringLiteral("No active connections"));
    add(new KVTelephonyConnection(line("office", true), &m_a));
    add(new KVTelephonyConnection(line("home", true), &m_b));

    // With true the single ConnectionTypes entry is returned; the next test shows that false gives
    // an empty list.
    const QVariantList parameters = UpdaterDelegate::feedParametersForUpdater(true, &m_manager);
    ASSERT_EQ(parameters.size(), 1);
    EXPECT_EQ(parameters[0].toMap(),
        (QVariantMap { { QStringLiteral("key"), QStringLiteral("ConnectionTypes") },
            { QStringLiteral("value"), QStringLiteral("A, B") },
            { QStringLiteral("displayKey"), QStringLiteral("ConnectionTypes") },
            { QStringLiteral("displayValue"), QStringLiteral("A, B") } }));

    add(new IPPhoneConnection(line("desk", true), &m_phone));
    EXPECT_EQ(UpdaterDelegate::connectionTypes(m_manager.connectionList()), QStringLiteral("A, B, IP Phone (D765)"));
}

TEST_F(UpdaterDelegateTest, nothingIsAddedWithoutTheProfileOrAManager)
{
    add(new KVTelephonyConnection(line("office", true), &m_a));
    EXPECT_TRUE(UpdaterDelegate::feedParametersForUpdater(false, &m_manager).isEmpty());

    // Tracing is switched on in the fixture's defaults and in the standard ones, and the trace
    // table is reloaded, so the null-manager message reaches stderr. Afterwards the standard key
    // is removed and the table reloaded again.
    m_defaults.setObject(QStringLiteral("YES"), QStringLiteral("TraceSoftwareUpdate"));
    UserDefaults::standard().setObject(QStringLiteral("YES"), QStringLiteral("TraceSoftwareUpdate"));
    KVLog::initializeTraceDefaultsDict();
    StderrCapture capture;
    EXPECT_TRUE(UpdaterDelegate::feedParametersForUpdater(true, nullptr).isEmpty());
    // Stderr is restored before the check, so a failing expectation prints normally.
    capture.restore();
    UserDefaults::standard().removeObjectForKey(QStringLiteral("TraceSoftwareUpdate"));
    KVLog::initializeTraceDefaultsDict();
    EXPECT_EQ(capture.messages(),
        QStringList { QStringLiteral("TraceSoftwareUpdate: Could not retrieve the shared KVConnectionManager "
                                     "instance, will not add connection information to software update query.") });
}

// Unlike UpdateManager::compareVersion, this comparator puts "5.10" above "5.9". A trailing '+'
// sorts like an extra ".0": equal to 5.2.0, above 5.2 and below 5.2.1.
TEST(UpdaterDelegateVersions, aTrailingPlusCountsAsPointZero)
{
    const struct
    {
        const char* a;
        const char* b;
        int order;
    } cases[] = {
        { "5.2+", "5.2.0", 0 }, { "5.2+", "5.2", 1 }, { "5.2+", "5.2.1", -1 }, { "5.10", "5.9", 1 },
        { "5.2b1", "5.2", -1 }, { "6.0", "5.2+", 1 },
    };
    const auto compare = UpdaterDelegate::versionComparatorForUpdater();
    for (const auto& c : cases)
        EXPECT_EQ(compare(QString::fromLatin1(c.a), QString::fromLatin1(c.b)), c.order) << c.a << " vs " << c.b;
}

#include "UpdaterDelegateTest.moc"
