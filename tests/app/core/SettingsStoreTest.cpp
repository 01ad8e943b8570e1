// Connection descriptions, the call-points file and password masking of the
// settings store.
#include "core/PasswordMasking.h"
#include "SettingsFixture.h"
#include "support/StderrCapture.h"

#include "KVFoundation/KVValues.h"

namespace {
const QString kConnections = QStringLiteral("ConnectionDescription");
const QString kName = QStringLiteral("name");
const QString kHost = QStringLiteral("hostname");
const QString kID = QStringLiteral("connectionID");
} // namespace

class SettingsStoreTest : public SettingsFixture
{
protected:
    QVariantMap configuration(const QString& name, const QString& id = QString()) const
    {
        QVariantMap map { { kName, name }, { kHost, name.toLower() + QStringLiteral(".example") } };
        if (!id.isEmpty())
            map.insert(kID, id);
        return map;
    }
    QVariantList storedDescriptions() const { return storedUserSettings().value(kConnections).toList(); }
};

// A description stored without an ID gets one at start, and the same one is
// found at the next start and after a save.
TEST_F(SettingsStoreTest, DescriptionWithoutIDGetsAStableOne)
{
    writeUserSettings({ { kConnections,
        QVariantList { description(kTelbrix, configuration(QStringLiteral("Office"))) } } });
    auto defaults = makeDefaults();
    auto store = startStore(*defaults);
    const QString id = idOf(store->connectionDescriptions().value(0));
    ASSERT_TRUE(isConnectionID(id)) << id.toStdString();

    store->addConnectionDescription(description(kTiptel, configuration(QStringLiteral("Desk"))));
    const QVariantList saved = storedDescriptions();
    ASSERT_EQ(saved.size(), 2);
    EXPECT_EQ(idOf(saved[0]), id);
    EXPECT_TRUE(isConnectionID(idOf(saved[1])));
    EXPECT_NE(idOf(saved[1]), id);

    store.reset();
    defaults = makeDefaults();
    store = startStore(*defaults);
    EXPECT_EQ(idOf(store->connectionDescriptions().value(0)), id);
    EXPECT_EQ(idOf(store->connectionDescriptions().value(1)), idOf(saved[1]));
}

TEST_F(SettingsStoreTest, EditingDescriptionsWritesThrough)
{
    const QString a = QStringLiteral("AAAAAAAA-0000-4000-8000-000000000001");
    const QString b = QStringLiteral("BBBBBBBB-0000-4000-8000-000000000002");
    writeUserSettings({ { kConnections,
        QVariantList { description(kTelbrix, configuration(QStringLiteral("One"), a)),
            description(kTiptel, configuration(QStringLiteral("Two"), b)),
            description(kTelbrix, configuration(QStringLiteral("Dup"), a)) } } });
    auto defaults = makeDefaults();
    auto store = startStore(*defaults);
    const QVariantList original = store->connectionDescriptions();

    // An empty array changes nothing.
    store->setConnectionConfigurations({});
    EXPECT_EQ(store->connectionDescriptions(), original);
    EXPECT_EQ(storedDescriptions(), original);

    // A known ID replaces that configuration and keeps the plug-in; an unknown
    // one is ignored.
    QVariantMap changed = configuration(QStringLiteral("Two renamed"), b);
    store->setConnectionConfigurations({ changed,
        configuration(QStringLiteral("Stray"), QStringLiteral("C0FFEE00-0000-4000-8000-000000000003")) });
    ASSERT_EQ(store->connectionDescriptions().size(), 3);
    EXPECT_EQ(store->connectionDescriptions()[1], QVariant(description(kTiptel, changed)));
    EXPECT_EQ(storedDescriptions()[1], QVariant(description(kTiptel, changed)));

    // Updating adds keys to the first description with the ID.
    store->updateDescriptionOfConnectionWithID(a, { { QStringLiteral("extension"), QStringLiteral("42") } });
    EXPECT_EQ(
        configurationOf(storedDescriptions()[0]).value(QStringLiteral("extension")), QStringLiteral("42"));
    EXPECT_FALSE(configurationOf(storedDescriptions()[2]).contains(QStringLiteral("extension")));
    {
        StderrCapture capture;
        store->updateDescriptionOfConnectionWithID(
            QStringLiteral("missing"), { { kHost, QStringLiteral("x") } });
        EXPECT_TRUE(capture.text().contains(QStringLiteral("Did not find connection with ID missing")));
    }

    // Removing takes the last description with the ID; an unknown ID is a no-op.
    store->removeConnectionDescriptionWithID(a);
    ASSERT_EQ(storedDescriptions().size(), 2);
    EXPECT_EQ(configurationOf(storedDescriptions()[0]).value(kName), QStringLiteral("One"));
    store->removeConnectionDescriptionWithID(QStringLiteral("missing"));
    EXPECT_EQ(storedDescriptions().size(), 2);
}

// A hand-edited settings file may hold anything under "ConnectionDescription".
TEST_F(SettingsStoreTest, MalformedStoredDescriptionsAreSkipped)
{
    const QVariantMap good = description(kTelbrix, configuration(QStringLiteral("Office")));
    struct Case
    {
        const char* name;
        QVariant stored;
        qsizetype kept;
    };
    const Case cases[] = {
        { "text instead of array", QStringLiteral("Office"), 0 },
        { "dictionary instead of array", good, 0 },
        { "mixed elements",
            QVariantList { 42, QStringLiteral("x"), QVariantMap { { kName, QStringLiteral("bare") } }, good },
            1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeUserSettings({ { kConnections, c.stored } });
        StderrCapture capture;
        auto defaults = makeDefaults();
        auto store = startStore(*defaults);
        capture.restore();
        EXPECT_EQ(store->connectionDescriptions().size(), c.kept);
        EXPECT_TRUE(capture.text().contains(QStringLiteral("Ignoring"))) << capture.text().toStdString();
        // The repaired list is what the next save writes.
        store->addConnectionDescription(description(kTiptel, configuration(QStringLiteral("Desk"))));
        EXPECT_EQ(storedDescriptions().size(), c.kept + 1);
    }
}

// A settings file that cannot be written (a file took the place of its
// folder): the change is logged and kept in memory for this run.
TEST_F(SettingsStoreTest, UnwritableSettingsKeepTheListInMemory)
{
    auto defaults = makeDefaults();
    auto store = startStore(*defaults);
    ASSERT_FALSE(QFileInfo::exists(settingsFile()));
    writeBytes(QFileInfo(settingsFile()).absolutePath(), "in the way");
    StderrCapture capture;
    store->addConnectionDescription(description(kTelbrix, configuration(QStringLiteral("Office"))));
    capture.restore();
    ASSERT_EQ(store->connectionDescriptions().size(), 1);
    EXPECT_EQ(defaults->arrayForKey(kConnections).size(), 1);
    EXPECT_TRUE(capture.text().contains(QStringLiteral("Cannot save the settings")))
        << capture.text().toStdString();
}

TEST_F(SettingsStoreTest, CallTrackerPointsFile)
{
    auto defaults = makeDefaults();
    auto store = startStore(*defaults);
    EXPECT_EQ(
        store->callTrackerPointsArchivePath(), dataFolder() + QStringLiteral("/CallTrackerPoints.plist"));

    // Without the file, the old location in the user defaults; else empty.
    EXPECT_TRUE(store->loadCallTrackerPoints().isEmpty());
    const QVariantMap old { { QStringLiteral("0301234"), 12.5 } };
    defaults->setObject(old, QStringLiteral("CallTrackerPoints"));
    EXPECT_EQ(store->loadCallTrackerPoints(), old);

    const QVariantMap points { { QStringLiteral("+49301234567"), qint64(20000) },
        { QStringLiteral("110"), 4321.25 } };
    ASSERT_TRUE(store->saveCallTrackerPoints(points));
    EXPECT_EQ(store->loadCallTrackerPoints(), points);

    // A damaged file falls back to the old location, with a log line.
    writeBytes(store->callTrackerPointsArchivePath(), "garbage");
    {
        StderrCapture capture;
        EXPECT_EQ(store->loadCallTrackerPoints(), old);
        EXPECT_TRUE(capture.text().contains(QStringLiteral("could not read call tracker points file")));
    }
}

TEST_F(SettingsStoreTest, UnwritablePointsFileIsLogged)
{
    // The data folder's place is taken by a file, so neither the folder nor
    // the points file can be made.
    writeBytes(dataFolder(), "in the way");
    auto defaults = makeDefaults();
    auto store = startStore(*defaults);
    StderrCapture capture;
    EXPECT_FALSE(store->saveCallTrackerPoints({ { QStringLiteral("1"), 1 } }));
    EXPECT_TRUE(capture.text().contains(QStringLiteral("could not create directory ") + dataFolder()))
        << capture.text().toStdString();

    // A folder at the file's own path: the write fails and says so.
    QFile::remove(dataFolder());
    QDir().mkpath(store->callTrackerPointsArchivePath());
    EXPECT_FALSE(store->saveCallTrackerPoints({ { QStringLiteral("1"), 1 } }));
    EXPECT_TRUE(capture.text().contains(QStringLiteral("could not write call tracker points file")));
}

TEST(PasswordMasking, MasksPasswordsAtAnyDepth)
{
    const QVariantMap settings { { QStringLiteral("LDAPServer"), QStringLiteral("ldap.example") },
        { QStringLiteral("LDAPPassword"), QStringLiteral("s3cret-ldap") },
        { QStringLiteral("ConnectionDescription"),
            QVariantList { QVariantMap { { QStringLiteral("configuration"),
                QVariantMap { { QStringLiteral("password"), QStringLiteral("s3cret-pbx") },
                    { QStringLiteral("name"), QStringLiteral("Office") } } } } } } };
    const QString text = PasswordMasking::describe(settings);
    EXPECT_FALSE(text.contains(QStringLiteral("s3cret"))) << text.toStdString();
    EXPECT_EQ(text.count(QStringLiteral("********")), 2);
    EXPECT_TRUE(text.contains(QStringLiteral("ldap.example")));
    EXPECT_TRUE(text.contains(QStringLiteral("Office")));
}
