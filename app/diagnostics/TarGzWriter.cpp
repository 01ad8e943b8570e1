/*
 * Builds a POSIX ustar archive in memory and gzips it. addFile appends a 512-byte header block,
 * the content and zero padding up to the next block boundary to one buffer. finish compresses a
 * copy of that buffer with two zero blocks appended as the end marker, so it can be called more
 * than once, and entries added after a call appear in the next result.
 */
#include "diagnostics/TarGzWriter.h"

#include <zlib.h>

#include <cstring>

namespace {

constexpr qsizetype kBlock = 512;

// An octal number in a fixed-width header field, NUL-terminated.
void putOctal(char* field, int width, quint64 value)
{
    // Example: width 8 and value 0600 give the digits "600", padded to "0000600", which fill seven
    // bytes ahead of the NUL.
    const QByteArray digits = QByteArray::number(value, 8).rightJustified(width - 1, '0');
    std::memcpy(field, digits.constData(), size_t(width - 1));
    field[width - 1] = '\0';
}

QByteArray gzip(const QByteArray& data)
{
    z_stream stream {};
    // windowBits 15 + 16: a gzip wrapper instead of the zlib one.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return QByteArray();
    // deflateBound sizes the buffer for the whole input, so one deflate call with Z_FINISH can
    // complete the stream; any result other than Z_STREAM_END yields an empty array.
    QByteArray out(qsizetype(deflateBound(&stream, uLong(data.size()))), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.truncate(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return result == Z_STREAM_END ? out : QByteArray();
}

} // namespace

bool TarGzWriter::addFile(const QString& path, const QByteArray& content, const QDateTime& modified)
{
    const QByteArray name = path.toUtf8();
    if (name.isEmpty() || name.size() > 100 || name.startsWith('/') || path.split(u'/').contains(QStringLiteral("..")))
        return false;
    char header[kBlock] = {};
    std::memcpy(header, name.constData(), size_t(name.size()));
    putOctal(header + 100, 8, 0600);
    putOctal(header + 108, 8, 0);
    putOctal(header + 116, 8, 0);
    putOctal(header + 124, 12, quint64(content.size()));
    putOctal(header + 136, 12, quint64(qMax<qint64>(0, modified.toSecsSinceEpoch())));
    header[156] = '0';
    std::memcpy(header + 257, "ustar", 6);
    std::memcpy(header + 263, "00", 2);
    // The checksum is taken with its own field read as blanks.
    std::memset(header + 148, ' ', 8);
    // The sum covers all 512 header bytes, and putOctal with width 7 writes six digits and a NUL,
    // so the field ends with a space at byte 155.
    quint32 sum = 0;
    for (unsigned char c : header)
        sum += c;
    putOctal(header + 148, 7, sum);
    header[155] = ' ';
    m_tar.append(header, kBlock);
    m_tar.append(content);
    // Example: 700 bytes of content leave 700 % 512 = 188, so 324 zero bytes follow; an exact
    // multiple of 512 gets (512 - 0) % 512 = 0.
    m_tar.append(QByteArray((kBlock - content.size() % kBlock) % kBlock, '\0'));
    return true;
}

QByteArray TarGzWriter::finish() const
{
    return gzip(m_tar + QByteArray(2 * kBlock, '\0'));
}
