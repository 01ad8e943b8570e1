/*
 * Reads vCard files into File results, each holding the stamp, the compact cards, their searched
 * texts and at most one problem line. read() shares the given stamps among threads through one
 * atomic counter; each thread reuses one buffer while readOne() opens a file, takes its stamp from
 * the open descriptor, reads it whole within the size limit, parses it and pairs every record's
 * card with its searched text. photoOfCard() later reads back only the byte range stored in a
 * record and checks that the card found there is still the same one.
 */
#include "contacts/AddressBookReader.h"

#include "contacts/AddressBookIndex.h"
#include "contacts/VCardParser.h"

#include "KVFoundation/KVFileDescriptor.h"

#include <QFile>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kMaxReadThreads = 16;
// Fewer files are not worth a thread.
constexpr qsizetype kFilesPerThread = 128;

using KV::FileDescriptor;

// Reads up to `wanted` bytes at `at`; answers how many came (the file's end
// may come first), -1 on an error.
qint64 readUpTo(int fd, char* at, qint64 wanted)
{
    qint64 got = 0;
    while (got < wanted) {
        const ssize_t n = ::read(fd, at + got, size_t(wanted - got));
        // An interrupted call is retried; any other error answers -1 even when some bytes had
        // already come.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        // Zero means the end of the file, so getting fewer bytes than wanted is a normal result.
        if (n == 0)
            break;
        got += n;
    }
    return got;
}

// The whole file into buffer, at most kMaxFileSize + 1 bytes; false on a
// read error (errno tells it).
bool readWhole(int fd, qint64 expectedSize, QByteArray& buffer)
{
    // Asked for one byte more than the file holds, to see that it grew
    // since it was looked at.
    const qint64 expected = std::clamp<qint64>(expectedSize, 0, AddressBookReader::kMaxFileSize);
    buffer.resize(expected + 1);
    qint64 got = readUpTo(fd, buffer.data(), expected + 1);
    // Example: the stamp says 1000 bytes, so 1001 are asked for; if all 1001 came, the file grew,
    // and reading goes on up to kMaxFileSize + 1 bytes. When expected is already the limit, the
    // one extra byte alone shows the file is too large, which readOne() checks.
    if (got > expected && expected < AddressBookReader::kMaxFileSize) {
        buffer.resize(AddressBookReader::kMaxFileSize + 1);
        const qint64 more = readUpTo(fd, buffer.data() + got, buffer.size() - got);
        got = more < 0 ? -1 : got + more;
    }
    // On an error the buffer is left empty; otherwise it is cut to exactly the bytes that came.
    buffer.resize(std::max<qint64>(got, 0));
    return got >= 0;
}

QString sizeProblem()
{
    return QStringLiteral("larger than %1 MB, skipped").arg(AddressBookReader::kMaxFileSize / (1024 * 1024));
}

} // namespace

AddressBookReader::File AddressBookReader::readOne(const AddressBookFileStamp& wanted, QByteArray& buffer)
{
    File file;
    file.stamp = wanted;
    const QString path = QFile::decodeName(wanted.path);
    const auto report = [&](const QString& text) { file.problems.append(QStringLiteral("%1: %2").arg(path, text)); };
    const FileDescriptor fd(::open(wanted.path.constData(), O_RDONLY | O_CLOEXEC));
    // A file that cannot be opened gets a stamp taken from its path again; the store skips it as
    // gone when that stamp's size is below zero and no problem was reported, which is why ENOENT
    // adds no line.
    if (fd.get() < 0) {
        const int error = errno;
        file.stamp = AddressBookFolderScanner::stamp(wanted.path);
        file.stamp.isLink = wanted.isLink;
        if (error != ENOENT)
            report(QString::fromLocal8Bit(std::strerror(error)));
        return file;
    }
    // The stamp comes from the open descriptor, so it describes the bytes read below, not the
    // earlier folder scan.
    file.stamp = AddressBookFolderScanner::stampOfOpenFile(wanted.path, fd.get());
    file.stamp.isLink = wanted.isLink;
    if (file.stamp.size > kMaxFileSize) {
        report(sizeProblem());
        return file;
    }
    if (!readWhole(fd.get(), file.stamp.size, buffer)) {
        report(QString::fromLocal8Bit(std::strerror(errno)));
        return file;
    }
    // Checked again after reading, for a file that grew past the limit after its stamp was taken.
    if (buffer.size() > kMaxFileSize) {
        report(sizeProblem());
        return file;
    }
    VCardParseResult parsed = VCardParser::parse(buffer, path, VCardParser::Photos::LeaveInFile);
    if (!parsed.problems.isEmpty())
        report(parsed.problems.join(QLatin1String("; ")));
    file.cards.reserve(size_t(parsed.records.size()));
    file.searchedTexts.reserve(size_t(parsed.records.size()));
    // Texts and cards are appended in the same order, so index i of each belongs to the same
    // record; the store relies on this pairing.
    for (const VCardRecord& record : std::as_const(parsed.records)) {
        file.searchedTexts.push_back(AddressBookIndex::searchedText(record));
        file.cards.emplace_back(record);
    }
    return file;
}

std::vector<AddressBookReader::File> AddressBookReader::read(const QList<AddressBookFileStamp>& files)
{
    // Every index is claimed by exactly one thread through the atomic counter, so each result slot
    // is written once without a lock.
    std::vector<File> results(size_t(files.size()));
    std::atomic<qsizetype> next { 0 };
    auto work = [&] {
        QByteArray buffer;
        for (qsizetype i = next++; i < files.size(); i = next++)
            results[size_t(i)] = readOne(files.at(i), buffer);
    };
    // Example: 300 files give 300 / 128 + 1 = 3 threads, fewer if the system has fewer cores;
    // under 128 files the calling thread works alone.
    const int threads = int(std::min<qsizetype>(
        { qsizetype(QThread::idealThreadCount()), kMaxReadThreads, files.size() / kFilesPerThread + 1 }));
    std::vector<std::thread> helpers;
    for (int t = 1; t < threads; ++t)
        helpers.emplace_back(work);
    // The calling thread works too, so only threads - 1 helpers are started.
    work();
    for (std::thread& helper : helpers)
        helper.join();
    return results;
}

QByteArray AddressBookReader::photoOfCard(const VCardRecord& record)
{
    if (record.photoCard < 0 || record.photoCardOffset < 0 || record.photoCardLength <= 0
        || record.photoCardLength > kMaxFileSize)
        return QByteArray();
    const FileDescriptor fd(::open(QFile::encodeName(record.photoFile).constData(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return QByteArray();
    QByteArray block(record.photoCardLength, Qt::Uninitialized);
    qint64 got = 0;
    while (got < block.size()) {
        // pread reads at offset + got without moving the file position, and loops until the card's
        // whole block has come.
        const ssize_t n = ::pread(fd.get(), block.data() + got, size_t(block.size() - got), record.photoCardOffset + got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return QByteArray(); // the file is shorter now: it changed, and is read again
        got += n;
    }
    const QList<VCardRecord> records = VCardParser::parse(block, record.photoFile).records;
    if (records.size() != 1)
        return QByteArray();
    // A card without UID line is named by its place in the file; parsed
    // alone it is the file's first.
    const QString& uid = records.first().uid;
    const QString generatedUid = record.photoFile + QLatin1Char('#') + QString::number(record.photoCard + 1);
    // Example: the record is the fifth card of a file without UID lines, so its UID is "path#5";
    // parsed alone, the same card becomes "path#1", and the two are taken as the same card.
    const bool sameCard = uid == record.uid
        || (record.uid == generatedUid && uid == record.photoFile + QStringLiteral("#1"));
    return sameCard ? records.first().photo : QByteArray();
}
