/*
 * Holds the cards of the address-book files in a vector of slots indexed by id, with a free list
 * for reuse, a path-ordered map whose entries head a chain of their file's slots, a multimap from
 * UID hash to ids, and the search index. refresh() takes one of three paths: a full readFolders()
 * on the first call, walkFolders() when a folder changed, or updateFiles() for the paths the watch
 * named plus links whose stamp changed. All three end in replaceFiles(), which removes the old
 * cards of every gone or reread file before inserting the new ones. Answers come from the index,
 * drop group cards and are sorted into card order.
 */
#include "contacts/AddressBookStore.h"

#include "contacts/AddressBookFolderWatch.h"
#include "contacts/AddressBookReader.h"
#include "contacts/VCardParser.h"

#include <QFile>

#include <algorithm>
#include <functional>
#include <optional>
#include <malloc.h>
#include <string_view>
#include <sys/stat.h>

namespace {

// The multimap is keyed by this hash only, so every lookup compares the UID or the id again.
size_t uidHash(std::string_view uid)
{
    return std::hash<std::string_view>()(uid);
}

std::string_view utf8View(const QByteArray& bytes)
{
    return { bytes.constData(), size_t(bytes.size()) };
}

std::string digitsOf(std::string_view number)
{
    // Keeps only ASCII digits: "+49 (30) 12-3" gives "4930123".
    std::string digits;
    for (const char c : number) {
        if (c >= '0' && c <= '9')
            digits.push_back(c);
    }
    return digits;
}

// What a reading of many files leaves behind (parser garbage in the heaps of
// the reading threads) goes back to the system.
void releaseFreedMemory()
{
    malloc_trim(0);
}

// The path's file as the folder walk would take it: a plain file (also
// behind a link); nothing otherwise.
std::optional<AddressBookFileStamp> vcardFileNow(const QByteArray& path)
{
    struct stat link
    {
    };
    struct stat info
    {
    };
    // lstat gives the link flag; stat follows a link and requires a regular file behind it, so a
    // dangling link or a directory answers nothing.
    if (::lstat(path.constData(), &link) != 0 || ::stat(path.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    AddressBookFileStamp stamp = AddressBookFolderScanner::stamp(path);
    stamp.isLink = S_ISLNK(link.st_mode);
    return stamp;
}

} // namespace

AddressBookStore::AddressBookStore(const QStringList& folders)
    : m_folders(folders), m_watch(std::make_unique<AddressBookFolderWatch>())
{ }

AddressBookStore::~AddressBookStore() = default;

void AddressBookStore::setFolders(const QStringList& folders)
{
    if (folders == m_folders)
        return;
    m_folders = folders;
    m_loaded = false; // the next refresh reads them
}

int AddressBookStore::changeNotifier() const
{
    return m_watch->fileDescriptor();
}

bool AddressBookStore::refresh(QStringList* problems)
{
    m_lastRefresh = {};
    // The first refresh answers true even when the folders held no file.
    if (!m_loaded) {
        readFolders(problems);
        return true;
    }
    // m_walkWanted may have been set by watchFolders() during the previous walk.
    bool walk = m_walkWanted;
    AddressBookFolderWatch::Changes changes = m_watch->takeChanges();
    walk = walk || changes.foldersChanged;
    for (const AddressBookFileStamp& folder : std::as_const(m_unwatchedFolders))
        walk = walk || !AddressBookFolderScanner::stamp(folder.path).sameFileAs(folder);
    if (walk)
        return walkFolders(problems);
    // A link with no entry or with a stamp that no longer matches joins the named files, so
    // updateFiles() reads it again.
    for (const QByteArray& link : std::as_const(m_links)) {
        const auto entry = m_files.find(link);
        if (entry == m_files.end() || !AddressBookFolderScanner::stamp(link).sameFileAs(entry->second.stamp))
            changes.files.insert(link);
    }
    // With no named files nothing is read and false is answered.
    return !changes.files.isEmpty() && updateFiles(changes.files, problems);
}

// The first reading, or one after the folders were changed: everything anew.
void AddressBookStore::readFolders(QStringList* problems)
{
    AddressBookScan scan = AddressBookFolderScanner::scan(m_folders, false);
    noteFolderProblems(scan, problems);
    watchFolders(scan.folders);
    // Everything is emptied first, so slot ids start again from 0 with no free slots to reuse.
    m_files.clear();
    m_slots.clear();
    m_freeSlots.clear();
    m_cardCount = 0;
    m_uids.clear();
    m_index.clear();
    m_links.clear();
    // Files sorted by path, read in that order and given ascending new ids make ids follow card
    // order; replaceFiles() clears m_idsInCardOrder whenever cards are added, so it is set again
    // below.
    std::sort(scan.files.begin(), scan.files.end(),
        [](const AddressBookFileStamp& a, const AddressBookFileStamp& b) { return a.path < b.path; });
    replaceFiles({}, scan.files, problems);
    m_idsInCardOrder = true;
    m_anyFolderReadable = scan.anyFolderReadable;
    m_loaded = true;
    m_lastRefresh.walkedFolders = true;
    releaseFreedMemory();
}

// A folder changed (or the watch lost track): the files that differ from
// the ones read, the new ones and the gone ones.
bool AddressBookStore::walkFolders(QStringList* problems)
{
    // Cleared before the scan; watchFolders() sets it again if a folder changed before its watch
    // began.
    m_walkWanted = false;
    const AddressBookScan scan = AddressBookFolderScanner::scan(m_folders, true);
    noteFolderProblems(scan, problems);
    watchFolders(scan.folders);
    QSet<QByteArray> present;
    QList<AddressBookFileStamp> toRead;
    for (const AddressBookFileStamp& file : scan.files) {
        present.insert(file.path);
        const auto entry = m_files.find(file.path);
        // A file is read when it is new or its stamp differs from the one kept.
        if (entry == m_files.end() || !entry->second.stamp.sameFileAs(file))
            toRead.append(file);
    }
    QList<QByteArray> gone;
    for (const auto& [path, entry] : m_files) {
        if (!present.contains(path))
            gone.append(path);
    }
    // A change in whether any folder is readable counts as a change even when no file differs.
    const bool changed = replaceFiles(gone, toRead, problems) || scan.anyFolderReadable != m_anyFolderReadable;
    m_anyFolderReadable = scan.anyFolderReadable;
    m_lastRefresh.walkedFolders = true;
    if (toRead.size() > 1000)
        releaseFreedMemory();
    return changed;
}

// The files the watch named: read again when they differ from the ones
// read, dropped when they have gone.
bool AddressBookStore::updateFiles(const QSet<QByteArray>& paths, QStringList* problems)
{
    QList<QByteArray> sorted(paths.begin(), paths.end());
    std::sort(sorted.begin(), sorted.end());
    QList<QByteArray> gone;
    QList<AddressBookFileStamp> toRead;
    for (const QByteArray& path : std::as_const(sorted)) {
        const std::optional<AddressBookFileStamp> now = vcardFileNow(path);
        const auto entry = m_files.find(path);
        if (!now) {
            if (entry != m_files.end())
                gone.append(path);
        } else if (entry == m_files.end()) {
            // New files are taken only below the file limit; changed files already counted are
            // always read again.
            if (qsizetype(m_files.size()) < AddressBookFolderScanner::kMaximumFiles)
                toRead.append(*now);
        } else if (!entry->second.stamp.sameFileAs(*now)) {
            toRead.append(*now);
        }
    }
    return replaceFiles(gone, toRead, problems);
}

void AddressBookStore::noteFolderProblems(const AddressBookScan& scan, QStringList* problems)
{
    QSet<QString> folderProblems;
    // A problem line is reported only when it was absent from the previous scan; as the set is
    // replaced each time, a problem that goes away and comes back is reported again.
    for (const QString& problem : scan.problems) {
        folderProblems.insert(problem);
        if (!m_reportedFolderProblems.contains(problem) && problems)
            problems->append(problem);
    }
    m_reportedFolderProblems = folderProblems;
}

void AddressBookStore::watchFolders(const QList<AddressBookFileStamp>& folders)
{
    QSet<QByteArray> watched;
    m_unwatchedFolders.clear();
    for (const AddressBookFileStamp& folder : folders) {
        // A folder with a negative size, or one beyond the watch limit, or one the watch refuses,
        // is checked by its stamp instead.
        const bool watch = folder.size >= 0 && watched.size() < AddressBookFolderScanner::kMaximumWatchedFolders
            && m_watch->watch(folder.path);
        if (watch)
            watched.insert(folder.path);
        else
            m_unwatchedFolders.append(folder);
        // Changed since it was walked, before its watch began: walk again.
        m_walkWanted = m_walkWanted || !AddressBookFolderScanner::stamp(folder.path).sameFileAs(folder);
    }
    m_watch->keepOnly(watched);
}

bool AddressBookStore::replaceFiles(
    const QList<QByteArray>& gone, const QList<AddressBookFileStamp>& toRead, QStringList* problems)
{
    if (gone.isEmpty() && toRead.isEmpty())
        return false;
    // Files are read before anything is removed; a reread file's old cards are removed by its path
    // below.
    std::vector<AddressBookReader::File> read = AddressBookReader::read(toRead);
    m_lastRefresh.filesRead += qsizetype(read.size());
    QList<QByteArray> replaced = gone;
    for (const AddressBookReader::File& file : read)
        replaced.append(file.stamp.path);
    removeFiles(replaced);

    std::vector<std::pair<int, const std::string*>> added;
    for (AddressBookReader::File& file : read) {
        if (problems)
            problems->append(file.problems);
        // A file that vanished before it could be opened leaves no entry; one with a problem keeps
        // an entry without cards, so it is not read again until its stamp changes.
        if (file.stamp.size < 0 && file.problems.isEmpty())
            continue; // gone before it was read
        const QByteArray path = file.stamp.path;
        if (file.stamp.isLink)
            m_links.insert(path);
        // The path lives only as the map key; slots point to that key, whose address stays fixed
        // while the entry is in the std::map.
        file.stamp.path = QByteArray();
        auto [entry, inserted] = m_files.insert_or_assign(path, FileEntry { file.stamp, -1 });
        int previous = -1;
        for (size_t i = 0; i < file.cards.size(); ++i) {
            // newSlot() may move the slots: they are named by id, not address.
            const int id = newSlot();
            Slot& slot = m_slots[size_t(id)];
            slot = { std::move(file.cards[i]), &entry->first, quint32(i), -1 };
            (previous < 0 ? entry->second.firstSlot : m_slots[size_t(previous)].nextInFile) = id;
            previous = id;
            m_uids.emplace(uidHash(slot.card.uid()), id);
            // The text pointer points into read, which lives until the index has taken the
            // additions.
            added.emplace_back(id, &file.searchedTexts[i]);
        }
    }
    // The slots are in place now (their vector no longer grows).
    // New ids follow no order (a reading of all folders gives them in order).
    m_idsInCardOrder = m_idsInCardOrder && added.empty();
    std::vector<AddressBookIndex::Addition> additions;
    additions.reserve(added.size());
    for (const auto& [id, text] : added)
        additions.push_back({ id, &m_slots[size_t(id)].card, *text });
    m_index.apply({}, additions);
    return true;
}

void AddressBookStore::removeFiles(const QList<QByteArray>& paths)
{
    std::vector<AddressBookIndex::Removal> removals;
    std::vector<std::map<QByteArray, FileEntry>::iterator> entries;
    for (const QByteArray& path : paths) {
        const auto entry = m_files.find(path);
        if (entry == m_files.end())
            continue;
        entries.push_back(entry);
        for (int id = entry->second.firstSlot; id >= 0; id = m_slots[size_t(id)].nextInFile)
            removals.push_back({ id, &m_slots[size_t(id)].card });
    }
    // The index is told first, while the slots still hold the cards the removals point to.
    m_index.apply(removals, {});
    for (const AddressBookIndex::Removal& removal : removals) {
        Slot& slot = m_slots[size_t(removal.id)];
        auto [first, last] = m_uids.equal_range(uidHash(slot.card.uid()));
        // Several ids may share a hash; only the entry of this id is erased.
        for (auto it = first; it != last; ++it) {
            if (it->second == removal.id) {
                m_uids.erase(it);
                break;
            }
        }
        // An emptied slot holds a null card, which groupNames() skips.
        slot = Slot();
        m_freeSlots.push_back(removal.id);
        --m_cardCount;
    }
    // Entries are erased last, since slots pointed to their keys until they were cleared above.
    for (const auto& entry : entries) {
        m_links.remove(entry->first);
        m_files.erase(entry);
    }
}

int AddressBookStore::newSlot()
{
    // The count rises here for every card and falls in removeFiles() for every removed one.
    ++m_cardCount;
    if (!m_freeSlots.empty()) {
        // Freed ids are reused last-freed first before the vector grows.
        const int id = m_freeSlots.back();
        m_freeSlots.pop_back();
        return id;
    }
    m_slots.emplace_back();
    return int(m_slots.size()) - 1;
}

// --- answers ----------------------------------------------------------------------

bool AddressBookStore::isBefore(int a, int b) const
{
    const Slot& first = m_slots[size_t(a)];
    const Slot& second = m_slots[size_t(b)];
    // Slots of different files compare by path, those of one file by their place in it.
    if (first.file != second.file)
        return *first.file < *second.file;
    return first.position < second.position;
}

void AddressBookStore::sortInCardOrder(QList<int>& ids) const
{
    // When ids were given in card order, plain integer order is card order, and no slot needs
    // looking at.
    if (m_idsInCardOrder)
        std::sort(ids.begin(), ids.end());
    else
        std::sort(ids.begin(), ids.end(), [this](int a, int b) { return isBefore(a, b); });
}

VCardRecord AddressBookStore::record(int id) const
{
    const Slot& slot = m_slots[size_t(id)];
    VCardRecord record = slot.card.record();
    // Only cards with a picture get the file, place and byte range that
    // AddressBookReader::photoOfCard() needs.
    if (slot.card.hasPhoto()) {
        record.photoFile = QFile::decodeName(*slot.file);
        record.photoCard = int(slot.position);
        record.photoCardOffset = slot.card.photoCardOffset();
        record.photoCardLength = slot.card.photoCardLength();
    }
    return record;
}

QList<int> AddressBookStore::people() const
{
    QList<int> result;
    result.reserve(m_cardCount);
    // The map runs in path order and each chain in file order, so the result is in card order
    // without a sort.
    for (const auto& [path, entry] : m_files) {
        for (int id = entry.firstSlot; id >= 0; id = m_slots[size_t(id)].nextInFile) {
            if (!isGroup(id))
                result.append(id);
        }
    }
    return result;
}

QList<int> AddressBookStore::recordsWithNumberSuffix(QStringView digits) const
{
    QList<int> result = m_index.recordsWithNumberSuffix(digits);
    const std::string suffix = digitsOf(utf8View(digits.toUtf8()));
    // The index tells numbers apart by their last digits only.
    const bool checkNumbers = suffix.size() > size_t(AddressBookIndex::kKeyDigits);
    result.removeIf([&](int id) {
        if (isGroup(id))
            return true;
        if (!checkNumbers)
            return false;
        const AddressBookCard& card = m_slots[size_t(id)].card;
        for (quint32 i = 0; i < card.phoneCount(); ++i) {
            if (std::string_view(digitsOf(card.phoneNumber(i))).ends_with(suffix))
                return false;
        }
        return true;
    });
    sortInCardOrder(result);
    return result;
}

QList<int> AddressBookStore::recordsMatchingWords(const QStringList& words) const
{
    QList<int> result = m_index.recordsMatchingWords(words);
    result.removeIf([this](int id) { return isGroup(id); });
    sortInCardOrder(result);
    return result;
}

int AddressBookStore::recordWithUid(const QString& uid) const
{
    const QByteArray wanted = uid.toUtf8();
    int found = -1;
    auto [first, last] = m_uids.equal_range(uidHash(utf8View(wanted)));
    for (auto it = first; it != last; ++it) {
        // A later duplicate wins; all are still found by their numbers and names.
        if (m_slots[size_t(it->second)].card.uid() == utf8View(wanted) && (found < 0 || isBefore(found, it->second)))
            found = it->second;
    }
    return found;
}

QStringList AddressBookStore::groupNames() const
{
    QSet<QString> names;
    // Freed slots are in the vector too; their null cards are skipped. The names come from a set,
    // so their order is not fixed.
    for (const Slot& slot : m_slots) {
        if (slot.card.isNull())
            continue;
        if (slot.card.isGroup())
            names.insert(slot.card.formattedName().trimmed());
        for (const QString& category : slot.card.categories())
            names.insert(category);
    }
    return QStringList(names.begin(), names.end());
}

QList<int> AddressBookStore::membersOfGroup(const QString& name) const
{
    QSet<QByteArray> memberUids;
    for (const Slot& slot : m_slots) {
        // Members of a group card are found by UID; any card listing the name among its categories
        // is a member as well.
        if (slot.card.isGroup() && slot.card.formattedName().trimmed() == name) {
            for (const QString& uid : slot.card.memberUids())
                memberUids.insert(uid.toUtf8());
        }
    }
    QList<int> result;
    for (int id : people()) {
        const AddressBookCard& card = m_slots[size_t(id)].card;
        const std::string_view uid = card.uid();
        if (card.categories().contains(name) || memberUids.contains(QByteArray(uid.data(), qsizetype(uid.size()))))
            result.append(id);
    }
    return result;
}
