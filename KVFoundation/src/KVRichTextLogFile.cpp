/*
 * Appends coloured entries to a log kept on disk as a complete RTF document. The file is the fixed
 * header (font table and a colour table built from the palette), one group per entry, and a
 * closing brace. append writes each new entry over that final brace and adds a fresh one, so the
 * file on disk always ends as a complete document. Writers serialise on an exclusive flock. A file
 * that fails the header and brace check is renamed to .broken, and a new document is started in
 * its place.
 */
#include "KVFoundation/KVRichTextLogFile.h"

#include "KVFoundation/KVFileDescriptor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using KV::FileDescriptor;

// Retries after EINTR and after partial writes, advancing the offset, until every byte is written
// or an error stops it; errno then holds the cause.
bool writeAllAt(int fd, const QByteArray& bytes, off_t offset)
{
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::pwrite(fd, p, size_t(left), offset);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += written;
        left -= written;
        offset += written;
    }
    return true;
}

// A read error or end of file stops early, and the result is shortened to the bytes actually read,
// so a comparison against expected content then fails.
QByteArray readAt(int fd, qsizetype size, off_t offset)
{
    QByteArray bytes(size, '\0');
    qsizetype got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, bytes.data() + got, size_t(size - got), offset + got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    bytes.truncate(got);
    return bytes;
}

QString systemError()
{
    // Reads errno, so it must be called right after the failing call.
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

const QList<KVRichTextLogFile::NamedColor>& KVRichTextLogFile::palette()
{
    // The colours of the platform palette's class-level accessors
    // (blackColor, blueColor, ...).
    static const QList<NamedColor> colors = {
        { "black", 0, 0, 0 },
        { "blue", 0, 0, 255 },
        { "brown", 153, 102, 51 },
        { "cyan", 0, 255, 255 },
        { "darkGray", 85, 85, 85 },
        { "gray", 128, 128, 128 },
        { "green", 0, 255, 0 },
        { "lightGray", 170, 170, 170 },
        { "magenta", 255, 0, 255 },
        { "orange", 255, 128, 0 },
        { "purple", 128, 0, 128 },
        { "red", 255, 0, 0 },
        { "white", 255, 255, 255 },
        { "yellow", 255, 255, 0 },
    };
    return colors;
}

int KVRichTextLogFile::paletteIndexOfColorName(const QString& name)
{
    QString bare = name.trimmed();
    // A trailing "Color" is dropped and case is ignored, so "redColor" and "RED" both give 11. An
    // unknown name gives 0, which is black.
    if (bare.endsWith(QLatin1String("Color")))
        bare.chop(5);
    const QList<NamedColor>& colors = palette();
    for (qsizetype i = 0; i < colors.size(); ++i)
        if (bare.compare(QLatin1String(colors[i].name), Qt::CaseInsensitive) == 0)
            return int(i);
    return 0;
}

QByteArray KVRichTextLogFile::header()
{
    static const QByteArray text = [] {
        QByteArray h = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fmodern\\fcharset0 Monospace;}}\n"
                       "{\\colortbl;";
        for (const NamedColor& c : palette())
            h += "\\red" + QByteArray::number(c.red) + "\\green" + QByteArray::number(c.green) + "\\blue"
                + QByteArray::number(c.blue) + ';';
        h += "}\n\\f0\\fs20\n";
        return h;
    }();
    return text;
}

QByteArray KVRichTextLogFile::paragraph(const QString& text, int paletteIndex)
{
    // The colour table starts with the "auto" entry, so palette index i is \cf(i+1).
    QByteArray out = "{\\cf" + QByteArray::number(paletteIndex + 1) + ' ';
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // RTF's three special characters are escaped with a backslash; other control characters
        // are dropped.
        if (u == u'\\' || u == u'{' || u == u'}') {
            out += '\\';
            out += char(u);
        } else if (u == u'\n') {
            out += "\\line ";
        } else if (u == u'\t') {
            out += "\\tab ";
        } else if (u < 0x20 || u == 0x7f) {
            continue;
        } else if (u < 0x80) {
            out += char(u);
        } else {
            // \uN takes a signed 16-bit number, followed by what readers
            // without Unicode show: "?", written as \'3f because some readers
            // skip the rest of the word after a literal one.
            out += "\\u" + QByteArray::number(qint16(u)) + "\\'3f";
        }
    }
    out += "}\\par\n";
    return out;
}

KVRichTextLogFile::KVRichTextLogFile(const QString& path) : m_path(path) { }

bool KVRichTextLogFile::append(const QString& text, int paletteIndex)
{
    const QString folder = QFileInfo(m_path).absolutePath();
    // The folder is created on every call, so a log folder removed at run time is recreated.
    if (!QDir().mkpath(folder)) {
        m_error = QStringLiteral("cannot create the folder %1").arg(folder);
        return false;
    }
    const QByteArray path = QFile::encodeName(m_path);
    const QByteArray entry = paragraph(text, paletteIndex);
    // A second round after a damaged file was moved aside, or after another
    // process did so while this one waited for the lock.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // The file is created with mode 0600 if absent; appendLocked then fills the new, empty
        // file.
        FileDescriptor fd(::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
        if (fd.get() < 0) {
            m_error = systemError();
            return false;
        }
        int locked;
        // Blocks until any other writer releases the lock, retrying on EINTR.
        while ((locked = ::flock(fd.get(), LOCK_EX)) != 0 && errno == EINTR) { }
        struct stat opened;
        struct stat named;
        if (locked != 0 || ::fstat(fd.get(), &opened) != 0) {
            m_error = systemError();
            return false;
        }
        // If the name no longer points at the locked file, because another process renamed or
        // replaced it during the wait, the loop reopens the file by name.
        if (::stat(path.constData(), &named) != 0 || named.st_ino != opened.st_ino
            || named.st_dev != opened.st_dev)
            continue;
        switch (appendLocked(fd.get(), opened.st_size, entry)) {
        case Outcome::Written:
            return true;
        case Outcome::Failed:
            m_error = systemError();
            return false;
        case Outcome::NotADocument:
            if (::rename(path.constData(), QFile::encodeName(m_path + QStringLiteral(".broken")).constData())
                != 0) {
                m_error = systemError();
                return false;
            }
            // Once the damaged file has been moved aside, replacing any earlier .broken file, the
            // next round creates a new document under the original name. Three rounds without
            // success end in the error below.
            continue;
        }
    }
    m_error = QStringLiteral("the file keeps being replaced");
    return false;
}

KVRichTextLogFile::Outcome KVRichTextLogFile::appendLocked(int fd, qint64 size, const QByteArray& entry)
{
    const QByteArray head = header();
    // An empty file gets the header, the entry and the closing brace in one write.
    if (size == 0)
        return writeAllAt(fd, head + entry + '}', 0) ? Outcome::Written : Outcome::Failed;
    // A file no longer than the header, not starting with it, or not ending in '}' is not treated
    // as this document.
    if (size <= head.size() || readAt(fd, head.size(), 0) != head || readAt(fd, 1, size - 1) != "}")
        return Outcome::NotADocument;
    // Writing at size − 1 overwrites the old closing brace, and the entry is followed by its own.
    if (writeAllAt(fd, entry + '}', size - 1))
        return Outcome::Written;
    // A short write (a full disk): put the document back as it was.
    const int error = errno;
    // The file is cut back to its old length and '}' is rewritten at its end. errno is saved
    // around these calls so the caller reports the original failure.
    if (::ftruncate(fd, size) == 0)
        writeAllAt(fd, "}", size - 1);
    errno = error;
    return Outcome::Failed;
}
