#pragma once

// The version bookkeeping of the application: the highest version that has
// ever run on this computer ("PreviousVersion"), tasks that run once after
// an upgrade, and the notice of important changes when an upgrade crosses a
// milestone version. Updates themselves come from the distribution's package
// manager.
//
// Versions are ordered part by part: "126.1+" has the parts 126, 1, +
// (".", "," and blanks separate, "+" is a part of its own, digits and other
// characters form runs). Parts compare as texts, so "10" comes before "9";
// with equal common parts the version with fewer parts is older.

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

class KVTelephonyConnection;
class UserDefaults;

class UpdateManager
{
public:
    static constexpr const char* kPreviousVersionKey = "PreviousVersion";

    // The application's manager, as the composition root installed it (null
    // before).
    static UpdateManager* sharedInstance();
    static void setSharedInstance(UpdateManager* manager);

    // Reads "PreviousVersion" and stores the current version there when it is
    // newer (or nothing is stored); a downgrade leaves it as it is.
    UpdateManager(UserDefaults& defaults, const QString& currentVersion,
        const QStringList& milestones = defaultMilestones());

    // The versions whose important changes are shown to users upgrading past
    // them.
    static QStringList defaultMilestones();

    QString currentApplicationVersion() const { return m_current; }
    // "PreviousVersion" as read at creation; empty on the first start.
    QString previousHighestApplicationVersion() const { return m_previous; }

    enum CharacterType { Digit = 0, Plus = 1, Separator = 2, Other = 3 };
    static int typeOfCharacter(QChar c);
    static QStringList splitVersionString(const QString& version);
    // -1, 0 or 1; an empty (missing) version is older than any other.
    static int compareVersion(const QString& a, const QString& b);

    // True unless the remembered previous version is newer than the given one.
    bool previousReleaseWasLessOrEqualToVersion(const QString& version) const;
    // This start is the first of a newer version than the one remembered.
    bool isUpgrade() const;
    // The upgrade passed one of the milestones (previous < milestone <= current).
    bool upgradeCrossesMilestone() const;

    // A task for users who upgrade to `version` or later from an older one:
    // it runs once, in the first start of such a version (not on a first
    // start: there is nothing to bring up to date then).
    void addTaskAfterLaunch(const QString& version, std::function<void()> task);
    // The same after each connection's first connect in that start.
    void addTaskAfterConnecting(const QString& version, std::function<void(KVTelephonyConnection*)> task);
    // Told when an upgrade crosses a milestone (shows the important changes).
    void setMilestoneNotice(std::function<void()> notice) { m_milestoneNotice = std::move(notice); }

    // The hooks: at the end of the application's start, and after every
    // successful connect.
    void performUpdateTasksAfterApplicationDidFinishLaunching();
    void performUpdateTasksAfterConnectingTelephonyConnection(KVTelephonyConnection* connection);

private:
    bool taskIsDue(const QString& version) const;

    QString m_current;
    QString m_previous;
    QStringList m_milestones;
    QList<QPair<QString, std::function<void()>>> m_launchTasks;
    QList<QPair<QString, std::function<void(KVTelephonyConnection*)>>> m_connectTasks;
    std::function<void()> m_milestoneNotice;
    bool m_launchTasksDone = false;
    QSet<QString> m_connectionsDone;
};
