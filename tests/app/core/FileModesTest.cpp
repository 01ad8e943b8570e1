// The files Orvane writes name callers, numbers and connections: each is the
// user's alone (0600) in folders only the user can enter (0700), also when
// the folders did not exist before.

#include "contacts/CalledContactsStore.h"
#include "core/PreferencesManager.h"

#include "support/TestEnvironment.h"

#include "KVFoundation/KVLog.h"
#include "KVFoundation/KVStandardPaths.h"
#include "KVFoundation/UserDefaults.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Answers the permission bits of path, including the setuid, setgid and sticky bits kept by the
// 07777 mask, or 0 when stat fails, so a file that was never written fails every row.
mode_t modeOf(const QString& path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

} // namespace

TEST(FileModes, settingsDataFilesAndLogsArePrivate)
{
    // All three folders lie under a fresh temporary root and do not exist yet, so the checks cover
    // folders the code under test creates itself.
    QTemporaryDir root;
    const QString config = root.filePath(QStringLiteral("config/orvane"));
    const QString data = root.filePath(QStringLiteral("data/orvane"));
    const QString logs = root.filePath(QStringLiteral("state/orvane/logs"));

    UserDefaults defaults(config + QStringLiteral("/org.orvane.Orvane.plist"));
    ASSERT_TRUE(defaults.setString(QStringLiteral("Office"), QStringLiteral("DefaultConnection")));
    PreferencesManager store(defaults, QStringLiteral("org.orvane.Orvane"), data);
    ASSERT_TRUE(store.saveCallTrackerPoints({ { QStringLiteral("+4930123"), 3.0 } }));
    ASSERT_TRUE(CalledContactsStore(data + QStringLiteral("/CalledContacts30.data"))
                    .saveCalledContacts({ Contact::contactWithUserInput(QStringLiteral("030 123")) }));
    ASSERT_TRUE(KVLog::setLogFilePath(logs + QStringLiteral("/orvane.test.log"), true));
    KVLog::logWithFormat("a line in the private log");
    KVLog::clearLogFilePath();

    // Each row pairs a path with its expected mode: 0700 for every folder, 0600 for every file.
    struct Row
    {
        QString path;
        mode_t mode;
    } rows[] = {
        { config, 0700 },
        { defaults.domainFilePath(), 0600 },
        { data, 0700 },
        { store.callTrackerPointsArchivePath(), 0600 },
        { data + QStringLiteral("/CalledContacts30.data"), 0600 },
        { logs, 0700 },
        { logs + QStringLiteral("/orvane.test.log"), 0600 },
    };
    // Every row is checked even after one fails, and the streamed path names the row that failed.
    for (const Row& row : rows)
        EXPECT_EQ(modeOf(row.path), row.mode) << row.path.toStdString();
}
