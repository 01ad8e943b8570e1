/*
 * Keeps the version bookkeeping: the constructor reads the remembered highest version and raises
 * it to the running one, and every later decision compares the value as read, before that write,
 * with the running version and with a task's or milestone's version. Launch tasks run at most once
 * per manager and connection tasks at most once per connection ID, both only on an upgrade. A
 * process-wide pointer holds the installed instance without owning it.
 */
#include "update/UpdateManager.h"

#include "update/UpdateTraceKeys.h"

#include "KVTelephony/KVTelephonyConnection.h"

#include "KVFoundation/KVLog.h"
#include "KVFoundation/UserDefaults.h"

namespace {

UpdateManager* s_sharedManager = nullptr;

} // namespace

UpdateManager* UpdateManager::sharedInstance()
{
    return s_sharedManager;
}

void UpdateManager::setSharedInstance(UpdateManager* manager)
{
    s_sharedManager = manager;
}

QStringList UpdateManager::defaultMilestones()
{
    return { QStringLiteral("0.1") };
}

UpdateManager::UpdateManager(UserDefaults& defaults, const QString& currentVersion, const QStringList& milestones)
    : m_current(currentVersion),
      m_previous(defaults.stringForKey(QString::fromLatin1(kPreviousVersionKey))),
      m_milestones(milestones)
{
    // Only a newer version is stored, so after running "2.0" and then "1.9" the key stays "2.0";
    // m_previous keeps the value read before this write.
    if (compareVersion(m_current, m_previous) > 0)
        defaults.setString(m_current, QString::fromLatin1(kPreviousVersionKey));
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceSoftwareUpdate),
        "current version %@, previous highest version %@", m_current,
        m_previous.isEmpty() ? QStringLiteral("(none)") : m_previous);
}

int UpdateManager::typeOfCharacter(QChar c)
{
    if (c == u'.' || c == u',' || c == u' ')
        return Separator;
    if (c == u'+')
        return Plus;
    if (c >= u'0' && c <= u'9')
        return Digit;
    return Other;
}

QStringList UpdateManager::splitVersionString(const QString& version)
{
    QStringList parts;
    QString part;
    int partType = Separator;
    for (const QChar c : version) {
        const int type = typeOfCharacter(c);
        // A run goes on only for digits and for other characters.
        if (!part.isEmpty() && (type != partType || type == Plus)) {
            parts << part;
            part.clear();
        }
        if (type != Separator)
            part += c;
        partType = type;
    }
    if (!part.isEmpty())
        parts << part;
    return parts;
}

int UpdateManager::compareVersion(const QString& a, const QString& b)
{
    // With an empty side: equal when both are empty, else the empty one is older.
    if (a.isEmpty() || b.isEmpty())
        return a.isEmpty() == b.isEmpty() ? 0 : a.isEmpty() ? -1 : 1;
    const QStringList left = splitVersionString(a);
    const QStringList right = splitVersionString(b);
    const qsizetype common = qMin(left.size(), right.size());
    for (qsizetype i = 0; i < common; ++i) {
        // Parts compare by UTF-16 code units, so "10" sorts before "9", letters after digits and
        // "+" before digits.
        const int order = QString::compare(left[i], right[i], Qt::CaseSensitive);
        if (order != 0)
            return order < 0 ? -1 : 1;
    }
    // With equal common parts the shorter list is older: "1.2" before "1.2.1".
    return left.size() == right.size() ? 0 : left.size() < right.size() ? -1 : 1;
}

bool UpdateManager::previousReleaseWasLessOrEqualToVersion(const QString& version) const
{
    return compareVersion(m_previous, version) <= 0;
}

bool UpdateManager::isUpgrade() const
{
    // A first start (nothing remembered), the same version and a downgrade are not upgrades.
    return !m_previous.isEmpty() && compareVersion(m_previous, m_current) < 0;
}

bool UpdateManager::taskIsDue(const QString& version) const
{
    // Due when previous < version <= current: upgrading from 1.0 to 2.0 runs tasks for 1.5 and
    // 2.0, but not for 1.0 or 2.1.
    return isUpgrade() && compareVersion(m_previous, version) < 0 && compareVersion(version, m_current) <= 0;
}

bool UpdateManager::upgradeCrossesMilestone() const
{
    for (const QString& milestone : m_milestones)
        if (taskIsDue(milestone))
            return true;
    return false;
}

void UpdateManager::addTaskAfterLaunch(const QString& version, std::function<void()> task)
{
    m_launchTasks.append({ version, std::move(task) });
}

void UpdateManager::addTaskAfterConnecting(
    const QString& version, std::function<void(KVTelephonyConnection*)> task)
{
    m_connectTasks.append({ version, std::move(task) });
}

void UpdateManager::performUpdateTasksAfterApplicationDidFinishLaunching()
{
    // The flag is set before the loop, so a second call does nothing, even for tasks added after
    // the first.
    if (m_launchTasksDone)
        return;
    m_launchTasksDone = true;
    for (const auto& [version, task] : std::as_const(m_launchTasks)) {
        if (!taskIsDue(version))
            continue;
        KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceSoftwareUpdate),
            "running the task for users of versions before %@", version);
        task();
    }
    // The notice comes after the launch tasks, and only when one was set.
    if (upgradeCrossesMilestone() && m_milestoneNotice) {
        KVLog::logSelf(KV_SELF, true, KVLogCondition::always(),
            "upgraded from %@ to %@: showing the important changes", m_previous, m_current);
        m_milestoneNotice();
    }
}

void UpdateManager::performUpdateTasksAfterConnectingTelephonyConnection(KVTelephonyConnection* connection)
{
    // Null connections are ignored; a connection ID already seen is logged as connected again and
    // runs no task a second time.
    if (!connection)
        return;
    KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceSoftwareUpdate), "(%@) connected%@",
        connection->name(), m_connectionsDone.contains(connection->connectionID()) ? " again" : "");
    if (m_connectionsDone.contains(connection->connectionID()))
        return;
    m_connectionsDone.insert(connection->connectionID());
    for (const auto& [version, task] : std::as_const(m_connectTasks)) {
        if (!taskIsDue(version))
            continue;
        KVLog::logSelf(KV_SELF, true, KVLogCondition::traceKey(kTraceSoftwareUpdate),
            "running the connection task for users of versions before %@ on %@", version, connection->name());
        task(connection);
    }
}
