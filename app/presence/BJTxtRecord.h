#pragma once

// The TXT record of a presence service as "key=value" entries (RFC 6763):
// encoding a dictionary of texts for publishing, decoding what a peer sent
// into a dictionary of texts. Peers are untrusted: the decoder keeps only
// entries with a non-empty key and a value that is valid UTF-8.

#include <QByteArrayList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace BJTxtRecord {

// The TXT format's limit for one key=value entry.
inline constexpr qsizetype kMaxEntryBytes = 255;

struct Encoded
{
    QByteArrayList entries;
    // Keys whose value had to be shortened to fit into one entry.
    QStringList shortenedKeys;
    // Keys left out because the key alone does not fit.
    QStringList droppedKeys;
};

// One entry per key (in key order); a value that makes its entry longer than
// 255 bytes is cut at a character boundary so the entry fits.
Encoded encode(const QVariantMap& record);

struct Decoded
{
    QVariantMap record;
    // An entry with an empty key was met (and not taken).
    bool hadInvalidKey = false;
    // Keys whose value was not valid UTF-8 (and not taken).
    QStringList invalidValueKeys;
};

// A value is its bytes up to the first zero byte; an entry without "=" is a
// key with the empty text; of several entries with one key the first counts.
Decoded decode(const QByteArrayList& entries);

// Equal records give equal keys: the entries' bytes in hexadecimal.
QByteArray reportText(const QByteArrayList& entries);

} // namespace BJTxtRecord
