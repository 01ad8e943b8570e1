// File helpers, URL building, the local address toward a destination and the
// operating-system facts.
#include "support/TestEnvironment.h"

#include "KVFoundation/KVFileExtensions.h"
#include "KVFoundation/KVMacOSRuntimeEnvironment.h"
#include "KVFoundation/KVProcessInfo.h"
#include "KVFoundation/KVURL.h"
#include "KVFoundation/NetworkInfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkInterface>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace KV;

TEST(KVFileExtensions, typesAndCreation)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("f"));
    ASSERT_TRUE(createFileAtPath(file, "x"));
    // These are symbolic links to a file and to the folder itself, to check that the type tests
    // follow links.
    ASSERT_TRUE(QFile::link(file, dir.filePath(QStringLiteral("link"))));
    ASSERT_TRUE(QFile::link(dir.path(), dir.filePath(QStringLiteral("dirlink"))));
    EXPECT_TRUE(isRegularFileAtPath(dir.filePath(QStringLiteral("link"))));
    EXPECT_TRUE(isDirectoryAtPath(dir.filePath(QStringLiteral("dirlink"))));
    // A folder is not a regular file, and a missing path is not a folder.
    EXPECT_FALSE(isRegularFileAtPath(dir.path()));
    EXPECT_FALSE(isDirectoryAtPath(dir.filePath(QStringLiteral("missing"))));

    // Deep creation makes the parents; a parent that is a file stops it.
    EXPECT_FALSE(createFileAtPath(dir.filePath(QStringLiteral("a/b/c")), "y"));
    EXPECT_TRUE(createFileAtPath(dir.filePath(QStringLiteral("a/b/c")), "y", {}, {}, true));
    EXPECT_FALSE(createFileAtPath(dir.filePath(QStringLiteral("f/b/c")), "y", {}, {}, true));
    // The .. is resolved, so y/z must exist afterwards. A path through the file f fails, and an
    // empty path counts as success.
    EXPECT_TRUE(recursivelyCreateDirectoriesInPath(dir.filePath(QStringLiteral("x/../y/z"))));
    EXPECT_TRUE(isDirectoryAtPath(dir.filePath(QStringLiteral("y/z"))));
    EXPECT_FALSE(recursivelyCreateDirectoriesInPath(dir.filePath(QStringLiteral("f/sub"))));
    EXPECT_TRUE(recursivelyCreateDirectoriesInPath(QString()));
    // Only a leading tilde is expanded; a tilde anywhere else is left as it is.
    EXPECT_EQ(stringByExpandingTildeInPath(QStringLiteral("~/x")), QDir::homePath() + QStringLiteral("/x"));
    EXPECT_EQ(stringByExpandingTildeInPath(QStringLiteral("/a~")), QStringLiteral("/a~"));
}

TEST(KVProcessInfo, foldersFollowTheXdgLocations)
{
    // Both folders sit under the test home from the shared test support, and the application name
    // used for them equals this test program's name.
    EXPECT_EQ(KVProcessInfo::pathOfLibraryLogSubfolder(),
        OrvaneTest::testHome() + QStringLiteral("/.local/state/orvane/logs"));
    EXPECT_EQ(KVProcessInfo::pathOfLibraryApplicationSupportSubfolder(),
        OrvaneTest::testHome() + QStringLiteral("/.local/share/orvane"));
    EXPECT_EQ(KVProcessInfo::shortApplicationName(), QStringLiteral("KVSystemFactsTest"));
    EXPECT_EQ(KVProcessInfo::appSpecificLibrarySubpath(), QStringLiteral("KVSystemFactsTest"));
}

TEST(KVURL, buildsAndRefusesUrls)
{
    // Spaces in the path and query are escaped, and the host keeps its port.
    EXPECT_EQ(KVURL::URLWithScheme(QStringLiteral("http"), QStringLiteral("host:80"), QStringLiteral("/a b"),
                  QStringLiteral("q=1 2"), QStringLiteral("frag"))
                  ->toString(QUrl::FullyEncoded),
        QStringLiteral("http://host:80/a%20b?q=1%202#frag"));
    // Without a host, the path follows directly after the scheme and colon.
    EXPECT_EQ(
        KVURL::URLWithScheme(QStringLiteral("tel"), std::nullopt, QStringLiteral("+4930123"))->toString(),
        QStringLiteral("tel:+4930123"));
    // With a host, a path that does not start with / is refused. So is an empty scheme, and so is
    // a host-less path starting with //, which would be read as a host.
    EXPECT_EQ(KVURL::URLWithScheme(QStringLiteral("http"), QStringLiteral("host"), QStringLiteral("a")),
        std::nullopt);
    EXPECT_EQ(KVURL::URLWithScheme(QString(), QStringLiteral("host"), QStringLiteral("/a")), std::nullopt);
    EXPECT_EQ(
        KVURL::URLWithScheme(QStringLiteral("file"), std::nullopt, QStringLiteral("//x")), std::nullopt);
    // Unencoded parts must already be valid.
    EXPECT_EQ(KVURL::URLWithScheme(QStringLiteral("http"), QStringLiteral("h"), QStringLiteral("/a b"), false,
                  std::nullopt, false, std::nullopt),
        std::nullopt);
}

TEST(NetworkInfo, localAddressTowardADestination)
{
    // A loopback destination is reached through the loopback address itself; an empty or
    // unresolvable destination gives nullopt.
    EXPECT_EQ(NetworkInfo::getLocalIPAddressStringOfInterfaceOfRouteTo(QStringLiteral("127.0.0.1")),
        QStringLiteral("127.0.0.1"));
    EXPECT_EQ(NetworkInfo::getLocalIPAddressStringOfInterfaceOfRouteTo(QString()), std::nullopt);
    EXPECT_EQ(NetworkInfo::getLocalIPAddressStringOfInterfaceOfRouteTo(QStringLiteral("no.such.address")),
        std::nullopt);
    // Toward one of this machine's own non-loopback addresses, the answer is
    // an address of this machine.
    for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
        // Only the first non-loopback IPv4 address is tried; on a machine with none, the loop does
        // nothing and the test passes.
        if (address.protocol() != QAbstractSocket::IPv4Protocol || address.isLoopback())
            continue;
        const auto local = NetworkInfo::getLocalIPAddressStringOfInterfaceOfRouteTo(address.toString());
        ASSERT_TRUE(local.has_value());
        EXPECT_TRUE(QNetworkInterface::allAddresses().contains(QHostAddress(*local))) << local->toStdString();
        break;
    }
}

TEST(KVMacOSRuntimeEnvironment, factsOfThisMachine)
{
    const QVariantMap plist = KVMacOSRuntimeEnvironment::systemVersionPlist();
    // The major version must match the first dot-separated part of ProductVersion, and exactly one
    // of isIntel and isARM must be true.
    EXPECT_FALSE(plist.value(QStringLiteral("ProductName")).toString().isEmpty());
    EXPECT_EQ(QString::number(KVMacOSRuntimeEnvironment::osVersionMajor()),
        plist.value(QStringLiteral("ProductVersion")).toString().section(u'.', 0, 0));
    EXPECT_NE(KVMacOSRuntimeEnvironment::isIntel(), KVMacOSRuntimeEnvironment::isARM());
    EXPECT_FALSE(KVMacOSRuntimeEnvironment::localizedProcessorArchitecture().isEmpty());

    QTemporaryDir dir;
    // Pointing the variable at a missing file makes each user-visible fact fall back to its
    // "unknown" text. The variable is unset afterwards so later tests see the default source
    // again.
    qputenv("ORVANE_OS_RELEASE_FILE", dir.filePath(QStringLiteral("missing")).toUtf8());
    EXPECT_EQ(KVMacOSRuntimeEnvironment::userVisibleMacOSName(), QStringLiteral("unknown OS"));
    EXPECT_EQ(KVMacOSRuntimeEnvironment::userVisibleMacOSVersion(), QStringLiteral("unknown version"));
    EXPECT_EQ(KVMacOSRuntimeEnvironment::userVisibleMacOSBuild(), QStringLiteral("unknown build"));
    qunsetenv("ORVANE_OS_RELEASE_FILE");
}
