#pragma once

// Shared pieces of the connection manager's tests: the built STLI bundle,
// bundles made from the test modules, a capture of the log, an in-memory
// description store, a recorder of what the caller display is told, and a
// fixture with a manager that has loaded the fake-line plug-in.

#include "support/StderrCapture.h"
#include "support/TestBundles.h"
#include "connections/KVConnectionDescriptionStore.h"
#include "connections/KVConnectionManager.h"
#include "connections/KVConnectionOutageReporter.h"

#include "KVFoundation/UserDefaults.h"

#include <QStringList>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <memory>

namespace ConnectionsTest {

using namespace TestBundles;

inline const QString kTelbrixID = QStringLiteral("org.orvane.plugin.telbrix");

QString telbrixBundlePath();
// Switches trace keys on (or all off with an empty list) in the standard defaults.
void setTraceKeys(const QStringList& keys);

// Standard error into a file while the object lives.
class LogCapture : public StderrCapture
{
public:
    int countOf(const QString& text) const { return int(this->text().count(text)); }
};

class MemoryDescriptionStore : public KVConnectionDescriptionStore
{
public:
    QVariantList descriptions;
    QVariantList savedConfigurations;
    QStringList removedIDs;

    QVariantList connectionDescriptions() const override { return descriptions; }
    void addConnectionDescription(const QVariantMap& description) override { descriptions << description; }
    void removeConnectionDescriptionWithID(const QString& connectionID) override
    {
        removedIDs << connectionID;
    }
    void setConnectionConfigurations(const QVariantList& configurations) override
    {
        savedConfigurations = configurations;
    }
};

// The caller display's side: plain values, as the arbiter takes them.
class PlainValueDisplay
{
public:
    QStringList calls;
    QStringList connectionIDs;
    void connectionSucceeded(const QString& id, const QString& name, const QString&)
    {
        record("succeeded ", id, name);
    }
    void connectionFailed(const QString& id, const QString& name, const QString&)
    {
        record("failed ", id, name);
    }
    void connectionClosed(const QString& id, const QString& name, const QString&)
    {
        record("closed ", id, name);
    }

private:
    void record(const char* what, const QString& id, const QString& name)
    {
        calls << QString::fromLatin1(what) + name;
        connectionIDs << id;
    }
};

QVariantMap description(const QString& pluginIdentifier, const QVariantMap& configuration);

// A manager with the fake-line plug-in loaded from a bundle of its own.
class FakeLineFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A fake line, active unless the configuration says otherwise.
    KVTelephonyConnection* addLine(const QString& name, QVariantMap configuration = {});

    QTemporaryDir m_folder;
    std::unique_ptr<UserDefaults> m_defaults;
    MemoryDescriptionStore m_store;
    std::unique_ptr<KVConnectionManager> m_manager;
};

} // namespace ConnectionsTest
