/*
 * Gives each test its own settings world under one temporary root, removed with the fixture. A
 * test calls makeDefaults, then startStore with those defaults, so the store reads settingsFile
 * and dataFolder while central1 and central2 come in through the argument domain. The other
 * helpers write or read the settings plist directly, build and take apart connection descriptions,
 * search files for leaked bytes, and block on the keyring's asynchronous answers.
 */
#pragma once

// A private settings world per test: the user's settings file, the data
// folder and two central configuration folders, all in a temporary folder.

#include "core/PreferencesManager.h"
#include "support/TestEnvironment.h"

#include "KVFoundation/KVPropertyList.h"
#include "KVFoundation/UserDefaults.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

class SettingsFixture : public ::testing::Test
{
protected:
    static inline const QString kAppID = QStringLiteral("org.orvane.Orvane");
    static inline const QString kTelbrix = QStringLiteral("org.orvane.plugin.telbrix");
    static inline const QString kTiptel = QStringLiteral("org.orvane.plugin.tiptel");

    QString root() const { return m_root.path(); }
    // The folder is created on every call, and mkpath also succeeds when it already exists, so the
    // returned path always names an existing folder; central(1), for example, is root()/central1.
    QString central(int index) const
    {
        const QString folder = root() + QStringLiteral("/central%1").arg(index);
        QDir().mkpath(folder);
        return folder;
    }
    QString settingsFile() const { return root() + QStringLiteral("/config/org.orvane.Orvane.plist"); }
    QString dataFolder() const { return root() + QStringLiteral("/data"); }

    // Settings whose central configuration folders are central1 and central2
    // (given as a launch argument, so it never lands in the settings file).
    std::unique_ptr<UserDefaults> makeDefaults() const
    {
        auto defaults = std::make_unique<UserDefaults>(settingsFile());
        defaults->setArgumentDomain(
            { { QStringLiteral("CentralConfigurationPaths"), QVariantList { central(1), central(2) } } });
        return defaults;
    }
    std::unique_ptr<PreferencesManager> startStore(UserDefaults& defaults) const
    {
        return std::make_unique<PreferencesManager>(defaults, kAppID, dataFolder());
    }

    // The config folder is made first because it does not exist under a fresh root. An ASSERT_TRUE
    // that fails in a void helper returns only from the helper, not from the test.
    void writeUserSettings(const QVariantMap& settings) const
    {
        QDir().mkpath(QFileInfo(settingsFile()).absolutePath());
        ASSERT_TRUE(KVPropertyList::writeFile(settings, settingsFile()));
    }
    // Reads the file as it is on disk, bypassing the store; a missing file or a top level that is
    // not a dictionary gives an empty map.
    QVariantMap storedUserSettings() const { return KVPropertyList::readFile(settingsFile()).value.toMap(); }

    static void writePlist(const QString& path, const QVariant& value)
    {
        ASSERT_TRUE(KVPropertyList::writeFile(value, path)) << path.toStdString();
    }
    static void writeBytes(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // Builds the shape the store keeps under ConnectionDescription: pluginIdentifier plus a
    // configuration map; configurationOf and idOf take that shape apart again.
    static QVariantMap description(const QString& plugin, const QVariantMap& configuration)
    {
        return { { QStringLiteral("pluginIdentifier"), plugin },
            { QStringLiteral("configuration"), configuration } };
    }
    static QVariantMap configurationOf(const QVariant& description)
    {
        return description.toMap().value(QStringLiteral("configuration")).toMap();
    }
    static QString idOf(const QVariant& description)
    {
        return configurationOf(description).value(QStringLiteral("connectionID")).toString();
    }
    // Accepts only uppercase hex in 8-4-4-4-12 groups, so a lowercase or braced UUID does not
    // count as a connection ID.
    static bool isConnectionID(const QString& id)
    {
        static const QRegularExpression uuid(
            QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
        return uuid.match(id).hasMatch();
    }

    // Every file under folder whose bytes contain needle.
    static QStringList filesContaining(const QString& folder, const QByteArray& needle)
    {
        QStringList hits;
        // Hidden and system files are searched too, so a leak into a dotfile is still found; files
        // that cannot be opened are skipped rather than reported.
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            if (file.open(QIODevice::ReadOnly) && file.readAll().contains(needle))
                hits << path;
        }
        return hits;
    }

    // The keyring answers asynchronously: these wait for its answer.
    static std::optional<bool> storeLDAPPassword(
        PreferencesManager& store, const QString& password, const QString& server, const QString& dn)
    {
        // Stays empty when waitFor gives up before the callback runs, so a caller can tell no
        // answer (nullopt) from a refusal (false).
        std::optional<bool> stored;
        store.setLDAPPassword(password, server, dn, [&stored](bool ok) { stored = ok; });
        OrvaneTest::waitFor([&stored] { return stored.has_value(); });
        return stored;
    }
    static std::optional<QString> readLDAPPassword(
        PreferencesManager& store, const QString& server, const QString& dn)
    {
        std::optional<QString> password;
        store.ldapPasswordForServer(server, dn, [&password](const QString& p) { password = p; });
        OrvaneTest::waitFor([&password] { return password.has_value(); });
        return password;
    }
    static bool waitForConnectionPasswords(PreferencesManager& store)
    {
        return OrvaneTest::waitFor([&store] { return store.connectionPasswordsLoaded(); });
    }
    // Reads the configuration from the settings file, not from the store; an index past the end
    // gives an empty map.
    QVariantMap storedConfiguration(int index) const
    {
        return configurationOf(storedUserSettings().value(QStringLiteral("ConnectionDescription")).toList().value(index));
    }

    QTemporaryDir m_root;
};
