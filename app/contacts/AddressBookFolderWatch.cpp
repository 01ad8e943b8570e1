#include "contacts/AddressBookFolderWatch.h"

#include "contacts/AddressBookFolderScanner.h"

#include <QList>

#include <cerrno>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Writers that close the file, renames into and out of the folder,
// removals; creations only to see links and folders (a plain file that is
// created is still being written: its close follows).
constexpr quint32 kEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_CREATE | IN_ATTRIB
    | IN_DELETE_SELF | IN_MOVE_SELF;

bool isFolderLink(const QByteArray& path)
{
    struct stat link
    {
    };
    struct stat target
    {
    };
    return ::lstat(path.constData(), &link) == 0 && S_ISLNK(link.st_mode) && ::stat(path.constData(), &target) == 0
        && S_ISDIR(target.st_mode);
}

// A file that appears with its content at once: a link, or a second name
// of a file that exists.
bool appearsComplete(const QByteArray& path)
{
    struct stat info
    {
    };
    return ::lstat(path.constData(), &info) == 0 && (S_ISLNK(info.st_mode) || info.st_nlink > 1);
}

} // namespace

AddressBookFolderWatch::AddressBookFolderWatch() : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
{ }

AddressBookFolderWatch::~AddressBookFolderWatch()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool AddressBookFolderWatch::watch(const QByteArray& folder)
{
    if (m_fd < 0)
        return false;
    if (m_watches.contains(folder))
        return true;
    const int watch = inotify_add_watch(m_fd, folder.constData(), kEvents | IN_ONLYDIR);
    if (watch < 0)
        return false;
    // Two names of one folder (a link) share the watch: the last one names it.
    m_watches.remove(m_folders.value(watch));
    m_folders.insert(watch, folder);
    m_watches.insert(folder, watch);
    return true;
}

void AddressBookFolderWatch::keepOnly(const QSet<QByteArray>& folders)
{
    const QList<QByteArray> watched = m_watches.keys();
    for (const QByteArray& folder : watched) {
        if (folders.contains(folder))
            continue;
        const int watch = m_watches.take(folder);
        m_folders.remove(watch);
        inotify_rm_watch(m_fd, watch);
    }
}

bool AddressBookFolderWatch::hasChanges() const
{
    if (m_fd < 0)
        return false;
    pollfd ready { m_fd, POLLIN, 0 };
    return ::poll(&ready, 1, 0) > 0;
}

AddressBookFolderWatch::Changes AddressBookFolderWatch::takeChanges()
{
    Changes changes;
    if (m_fd < 0)
        return changes;
    alignas(inotify_event) char buffer[64 * 1024];
    while (true) {
        const ssize_t length = ::read(m_fd, buffer, sizeof buffer);
        if (length <= 0) {
            if (length < 0 && errno == EINTR)
                continue;
            break;
        }
        for (ssize_t offset = 0; offset < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            addEvent(changes, event->wd, event->mask, event->len > 0 ? event->name : nullptr);
            offset += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
    return changes;
}

void AddressBookFolderWatch::addEvent(Changes& changes, int watch, quint32 mask, const char* name)
{
    // A watch removed by keepOnly() ends without news.
    if (mask & IN_IGNORED) {
        if (m_folders.contains(watch)) {
            m_watches.remove(m_folders.take(watch));
            changes.foldersChanged = true;
        }
        return;
    }
    if (mask & (IN_Q_OVERFLOW | IN_DELETE_SELF | IN_MOVE_SELF)) {
        changes.foldersChanged = true;
        return;
    }
    const auto folder = m_folders.constFind(watch);
    if (!name || name[0] == '.' || folder == m_folders.cend())
        return;
    const QByteArray path = *folder + '/' + name;
    if (mask & IN_ISDIR) {
        changes.foldersChanged = true;
        return;
    }
    if (!AddressBookFolderScanner::isVCardName(name)) {
        // A link to a folder that came or went.
        if (((mask & (IN_CREATE | IN_MOVED_TO)) && isFolderLink(path))
            || ((mask & (IN_DELETE | IN_MOVED_FROM)) && m_watches.contains(path)))
            changes.foldersChanged = true;
        return;
    }
    if ((mask & IN_CREATE) && !appearsComplete(path))
        return;
    changes.files.insert(path);
}
