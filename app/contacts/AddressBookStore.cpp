#include "contacts/AddressBookStore.h"

#include "contacts/VCardParser.h"

#include <QFile>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <thread>

AddressBookStore::AddressBookStore(const QStringList& folders) : m_folders(folders)
{ }

void AddressBookStore::setFolders(const QStringList& folders)
{
    if (folders == m_folders)
        return;
    m_folders = folders;
    m_folderStamps.clear(); // forces the next refresh
    m_loaded = false;
}

bool AddressBookStore::needsRefresh() const
{
    if (!m_loaded)
        return true;
    for (const AddressBookFileStamp& folder : m_folderStamps) {
        if (!AddressBookFolderScanner::stamp(folder.path).sameFileAs(folder))
            return true;
    }
    if (m_files.size() > size_t(kFileCheckLimit))
        return false;
    for (const auto& [path, entry] : m_files) {
        if (!AddressBookFolderScanner::stamp(path).sameFileAs(entry.stamp))
            return true;
    }
    return false;
}

bool AddressBookStore::refresh(QStringList* problems)
{
    const AddressBookScan scan = AddressBookFolderScanner::scan(m_folders);
    bool changed = !m_loaded;
    QSet<QString> folderProblems;
    for (const QString& problem : scan.problems) {
        folderProblems.insert(problem);
        if (!m_reportedFolderProblems.contains(problem) && problems)
            problems->append(problem);
    }
    m_reportedFolderProblems = folderProblems;

    std::map<QString, FileEntry> files;
    QList<AddressBookFileStamp> toRead;
    for (const AddressBookFileStamp& stamp : scan.files) {
        auto old = m_files.find(stamp.path);
        if (old != m_files.end() && old->second.stamp.sameFileAs(stamp))
            files.emplace(stamp.path, std::move(old->second));
        else
            toRead.append(stamp);
    }
    changed = changed || !toRead.isEmpty();
    for (ReadResult& read : readFiles(toRead)) {
        if (problems)
            problems->append(read.problems);
        files.emplace(read.entry.stamp.path, std::move(read.entry));
    }
    changed = changed || files.size() != m_files.size();
    m_files = std::move(files);
    m_folderStamps = scan.folders;
    m_anyFolderReadable = scan.anyFolderReadable;
    m_loaded = true;
    if (changed)
        rebuildIndexes();
    return changed;
}

// Parsing dominates a first load (a vdir holds one file per person), so the
// files are read by a few threads; the results keep the order of the files.
std::vector<AddressBookStore::ReadResult> AddressBookStore::readFiles(
    const QList<AddressBookFileStamp>& stamps)
{
    std::vector<ReadResult> results(size_t(stamps.size()));
    std::atomic<qsizetype> next { 0 };
    auto work = [&] {
        for (qsizetype i = next++; i < stamps.size(); i = next++)
            results[size_t(i)].entry = readFile(stamps.at(i), &results[size_t(i)].problems);
    };
    const int threads
        = int(std::min<qsizetype>({ QThread::idealThreadCount(), kMaxReadThreads, stamps.size() / 256 + 1 }));
    std::vector<std::thread> helpers;
    for (int t = 1; t < threads; ++t)
        helpers.emplace_back(work);
    work();
    for (std::thread& helper : helpers)
        helper.join();
    return results;
}

AddressBookStore::FileEntry AddressBookStore::readFile(
    const AddressBookFileStamp& stamp, QStringList* problems)
{
    FileEntry entry { stamp, {} };
    auto report = [&](const QString& text) {
        if (problems)
            problems->append(QStringLiteral("%1: %2").arg(stamp.path, text));
    };
    if (stamp.size > kMaxFileSize) {
        report(QStringLiteral("larger than %1 MB, skipped").arg(kMaxFileSize / (1024 * 1024)));
        return entry;
    }
    QFile file(stamp.path);
    if (!file.open(QIODevice::ReadOnly)) {
        report(file.errorString());
        return entry;
    }
    // Asked for no more than the file holds: read(n) reserves n bytes first,
    // and reserving the size limit for every small card costs a mapping of
    // 32 MB per file.
    const qint64 expected = std::min<qint64>(file.size(), kMaxFileSize);
    QByteArray bytes = file.read(expected + 1);
    if (bytes.size() > expected && expected < kMaxFileSize)
        bytes += file.read(kMaxFileSize + 1 - bytes.size()); // grown since it was looked at
    if (bytes.size() > kMaxFileSize) {
        report(QStringLiteral("larger than %1 MB, skipped").arg(kMaxFileSize / (1024 * 1024)));
        return entry;
    }
    VCardParseResult parsed = VCardParser::parse(bytes, stamp.path);
    if (!parsed.problems.isEmpty())
        report(parsed.problems.join(QLatin1String("; ")));
    entry.records = std::move(parsed.records);
    return entry;
}

void AddressBookStore::rebuildIndexes()
{
    m_records.clear();
    m_uids.clear();
    for (const auto& [path, entry] : m_files) {
        for (const VCardRecord& record : entry.records)
            m_records.push_back(&record);
    }
    for (size_t index = 0; index < m_records.size(); ++index)
        m_uids.insert(m_records[index]->uid, int(index)); // a later duplicate wins; all are still found
    m_index.rebuild(m_records);
}

QStringList AddressBookStore::watchPaths() const
{
    QStringList paths;
    for (const AddressBookFileStamp& folder : m_folderStamps) {
        if (paths.size() >= AddressBookFolderScanner::kMaximumWatchedFolders)
            break;
        if (folder.size >= 0)
            paths.append(folder.path);
    }
    if (m_files.size() <= size_t(kFileCheckLimit)) {
        for (const auto& [path, entry] : m_files)
            paths.append(path);
    }
    return paths;
}

QList<int> AddressBookStore::people() const
{
    QList<int> result;
    result.reserve(count());
    for (int index = 0; index < count(); ++index) {
        if (!record(index).isGroup)
            result.append(index);
    }
    return result;
}

QList<int> AddressBookStore::recordsWithNumberSuffix(QStringView digits) const
{
    QList<int> result = m_index.recordsWithNumberSuffix(digits);
    result.removeIf([this](int index) { return record(index).isGroup; });
    return result;
}

QList<int> AddressBookStore::recordsMatchingWords(const QStringList& words) const
{
    QList<int> result = m_index.recordsMatchingWords(words);
    result.removeIf([this](int index) { return record(index).isGroup; });
    return result;
}

int AddressBookStore::recordWithUid(const QString& uid) const
{
    return m_uids.value(uid, -1);
}

QStringList AddressBookStore::groupNames() const
{
    QSet<QString> names;
    for (const VCardRecord* card : m_records) {
        if (card->isGroup)
            names.insert(card->formattedName.trimmed());
        for (const QString& category : card->categories)
            names.insert(category);
    }
    return QStringList(names.begin(), names.end());
}

QList<int> AddressBookStore::membersOfGroup(const QString& name) const
{
    QSet<QString> memberUids;
    for (const VCardRecord* card : m_records) {
        if (card->isGroup && card->formattedName.trimmed() == name) {
            for (const QString& uid : card->memberUids)
                memberUids.insert(uid);
        }
    }
    QList<int> result;
    for (int index = 0; index < count(); ++index) {
        const VCardRecord& card = record(index);
        if (!card.isGroup && (card.categories.contains(name) || memberUids.contains(card.uid)))
            result.append(index);
    }
    return result;
}
